#pragma once
// Reader for DAT files: clrmamepro text (the No-Intro dump lists and the
// metadata lists that join publisher, release year and serial to a ROM by
// CRC-32) and Logiqx XML. Both are read as a stream: a game is handed over as
// soon as its block ends and only the fields this program uses are kept, so
// memory follows the games kept, not the size of the text. Malformed input is
// refused with one message naming the file, the line and what was wrong.

#include <QByteArray>
#include <QString>
#include <QVector>

#include <cstdint>
#include <functional>

class QIODevice;

struct DatRom {
    QString name;
    bool hasSize = false;
    uint32_t size = 0;
    bool hasCrc = false;
    uint32_t crc = 0;
    QByteArray md5;  // 16 raw bytes, or empty when the DAT gives none
    QByteArray sha1; // 20 raw bytes, or empty when the DAT gives none
    QByteArray sha256; // 32 raw bytes, or empty when the DAT gives none
    QString serial;
};

struct DatGame {
    int line = 0; // where the game's block starts
    QString name;
    QString comment;
    QString region;
    QString serial;
    QString publisher;
    QString releaseYear;
    QVector<DatRom> roms;
};

// From the clrmamepro header block or the XML <header>; empty when absent.
struct DatHeader {
    QString name;
    QString version;
};

struct DatFile {
    QString fileName;
    QString name;
    QString version;
    QVector<DatGame> games;
};

// Limits on what a DAT may hold; anything beyond them is refused.
constexpr int kDatMaxFileBytes = 64 * 1024 * 1024;
constexpr int kDatMaxFieldBytes = 4096;
constexpr int kDatMaxNesting = 8;
// A Logiqx element has a dozen attributes at most; the XML reader's cost per
// element grows with the square of their count.
constexpr int kDatMaxAttributes = 64;
constexpr int kDatMaxRoms = 1 << 18;

// Receives each game of a DAT in file order.
using DatGameSink = std::function<void(DatGame &game)>;

// Reads a DAT from `device`, clrmamepro or Logiqx XML (told apart by the first
// character that is not a blank). `fileName` only names the input in
// messages. Games go to `sink` while reading; on failure the sink may have
// received games of the refused file, which the caller must drop. Returns
// false with `error` set to "<fileName>:<line>: <what>".
bool read_dat(QIODevice *device, const QString &fileName, DatHeader *header, const DatGameSink &sink,
              QString *error);

// Parses `text` whole; on failure `out` is left untouched.
bool parse_dat(const QByteArray &text, const QString &fileName, DatFile *out, QString *error);

// Reads and parses the file at `path`; messages name it by `displayName`, or
// by its file name without the folder when that is empty.
bool load_dat_file(const QString &path, DatFile *out, QString *error, const QString &displayName = QString());

// The same for a file read as a stream (see read_dat).
bool stream_dat_file(const QString &path, const QString &displayName, DatHeader *header, const DatGameSink &sink,
                     QString *error);

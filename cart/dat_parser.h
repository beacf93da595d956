#pragma once
// Reader for clrmamepro DAT files (the No-Intro dump lists and the metadata
// lists that join publisher, release year and serial to a ROM by CRC-32).
// Malformed input is refused with one message naming the file, the line and
// what was wrong; nothing of a refused file is kept.

#include <QByteArray>
#include <QString>
#include <QVector>

#include <cstdint>

struct DatRom {
    QString name;
    bool hasSize = false;
    uint32_t size = 0;
    bool hasCrc = false;
    uint32_t crc = 0;
    QByteArray md5;  // 16 raw bytes, or empty when the DAT gives none
    QByteArray sha1; // 20 raw bytes, or empty when the DAT gives none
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

struct DatFile {
    QString fileName;
    // From the clrmamepro header block; empty when absent.
    QString name;
    QString version;
    QVector<DatGame> games;
};

// Limits on what a DAT may hold; anything beyond them is refused.
constexpr int kDatMaxFileBytes = 64 * 1024 * 1024;
constexpr int kDatMaxFieldBytes = 4096;
constexpr int kDatMaxNesting = 8;

// Parses `text`; `fileName` only names the input in messages. On failure
// returns false, sets `error` to "<fileName>:<line>: <what>" and leaves
// `out` untouched.
bool parse_dat(const QByteArray &text, const QString &fileName, DatFile *out, QString *error);

// Reads and parses the file at `path` (messages name the file without its
// folder).
bool load_dat_file(const QString &path, DatFile *out, QString *error);

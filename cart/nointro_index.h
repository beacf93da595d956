#pragma once
// The compact form of one DAT that the No-Intro database reads: one fixed
// record per rom and one pool of texts, in a single byte block that is used
// as it is, without building objects per rom. Building it parses the DAT; a
// cache file per DAT, keyed by the DAT's path, size and modification time and
// by the format's version, lets later runs skip the parse. A block is checked
// whole (length, bounds of every text, checksum) before anything of it is
// used; a cache file that does not pass is rebuilt.

#include <QByteArray>
#include <QString>
#include <QVector>

#include <cstdint>

struct IndexedRom {
    enum Flag : uint8_t { HasSize = 1, HasCrc = 2, HasMd5 = 4, HasSha1 = 8, HasSha256 = 16 };
    uint8_t flags = 0;
    uint32_t size = 0;
    uint32_t crc = 0;
    uint8_t md5[16] = {};
    uint8_t sha1[20] = {};
    uint8_t sha256[32] = {};
    // Texts: offsets into the index's pool, 0 for none.
    uint32_t name = 0; // the game's name, or its comment when it has none
    uint32_t romName = 0;
    uint32_t region = 0;
    uint32_t serial = 0; // the game's
    uint32_t romSerial = 0;
    uint32_t publisher = 0;
    uint32_t releaseYear = 0;
    // The product codes (serial_product_code) of serial and romSerial.
    uint32_t serialCode = 0;
    uint32_t romSerialCode = 0;
};

// What a cache file must match to stand for the DAT at `path`.
struct DatStamp {
    QString path; // absolute
    int64_t size = -1;
    int64_t mtimeMs = 0;
};

DatStamp dat_stamp(const QString &path);

// An index being built: roms and texts appended, then serialized.
struct DatIndexBuilder {
    QString error; // set when the DAT was refused: "<file>:<line>: <what>"
    QString version;
    QVector<IndexedRom> roms;
    // Texts, each a 16-bit little-endian length and that many UTF-8 bytes;
    // offset 0 holds the empty text.
    QByteArray strings = QByteArray(2, '\0');

    uint32_t addText(const QString &text);
    QByteArray serialize(const DatStamp &stamp) const;
};

// A checked index, read in place from its bytes.
class DatIndex {
public:
    // False, leaving the index empty, unless `bytes` is a whole, consistent
    // index of the DAT that `stamp` describes.
    bool read(const QByteArray &bytes, const DatStamp &stamp);
    // The same for a cache file.
    bool readFile(const QString &path, const DatStamp &stamp);

    QString error() const { return m_error; }
    QString version() const { return m_version; }
    int romCount() const { return m_romCount; }
    IndexedRom rom(int i) const;
    QString text(uint32_t offset) const;
    // The text at `offset` equals `utf8`; cheaper than text() for scanning.
    bool textEquals(uint32_t offset, const QByteArray &utf8) const;

private:
    QByteArray m_bytes;
    const char *m_records = nullptr;
    const char *m_strings = nullptr;
    int m_stringBytes = 0;
    int m_romCount = 0;
    QString m_error;
    QString m_version;
};

// Parses the DAT at `path`; `displayName` names it in the error.
DatIndexBuilder build_dat_index(const QString &path, const QString &displayName);

// The cache file of the DAT at `path` in `cacheDirectory`.
QString dat_index_cache_path(const QString &cacheDirectory, const QString &path);

// The cache folder, made for the user alone (mode 0700) when missing and
// closed to others when it is not; false when it cannot be had or is not a
// folder of the user's own (the index is then not cached).
bool private_folder(const QString &path);
// Writes a cache file through a new file beside it and a rename.
bool write_cache_file(const QString &path, const QByteArray &bytes);

// The index of the DAT at `path`: from its cache file in `cacheDirectory`
// when that is current and sound, otherwise built and written there (when
// `cacheDirectory` is not empty and can be written).
DatIndex load_dat_index(const QString &path, const QString &displayName, const QString &cacheDirectory);

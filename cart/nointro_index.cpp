/*
 * Packs a DAT into one checksummed byte block and answers lookups straight from that block.
 * load_dat_index() tries the cache file first; failing that, build_dat_index() parses the DAT into
 * records and a text pool, serialize() lays them out, and DatIndex::read() checks the result just
 * as it checks a cached one. The block holds header, records, texts and checksum in that order,
 * with little-endian integers, so writer and reader must change together. After a successful
 * read(), rom(), text() and textEquals() decode through pointers into the kept bytes.
 */
#include "cart/nointro_index.h"

#include "cart/dat_parser.h"
#include "cart/nointro.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QtEndian>

#include <zlib.h>

#include <cstring>

namespace {

const char kMagic[8] = {'M', 'D', 'R', 'N', 'I', 'D', 'X', '\n'};
// Raised whenever the layout or the meaning of a field changes.
constexpr uint32_t kFormatVersion = 2;
constexpr int kTextCount = 9;
// 77 bytes of flags, numbers and digests plus 9 text offsets of 4 bytes make 113 bytes a record.
// serialize() and decode() must both follow any change here.
constexpr int kRecordBytes = 1 + 4 + 4 + 16 + 20 + 32 + 4 * kTextCount;
// Where a record's texts start.
constexpr int kRecordTexts = 1 + 4 + 4 + 16 + 20 + 32;
// The largest length the 16-bit prefix of a text can hold.
constexpr int kMaxTextBytes = 0xFFFF;

class Writer {
public:
    void u8(uint8_t v) { m_bytes.append(char(v)); }
    void u32(uint32_t v)
    {
        char b[4];
        qToLittleEndian(v, b);
        m_bytes.append(b, 4);
    }
    void i64(int64_t v)
    {
        char b[8];
        qToLittleEndian(v, b);
        m_bytes.append(b, 8);
    }
    void raw(const void *data, int n) { m_bytes.append(static_cast<const char *>(data), n); }
    void blob(const QByteArray &b)
    {
        u32(uint32_t(b.size()));
        m_bytes.append(b);
    }
    QByteArray &bytes() { return m_bytes; }

private:
    QByteArray m_bytes;
};

// Reads from a buffer that may be anything; every read checks its bounds.
class Reader {
public:
    explicit Reader(const QByteArray &bytes) : m_data(bytes.constData()), m_size(bytes.size()) {}

    // Compares with the bytes left instead of adding n to the position, which could overflow. With
    // 2 bytes left, take(4) fails and moves neither *at nor the position.
    bool take(int n, const char **at)
    {
        if (n < 0 || m_size - m_pos < n)
            return false;
        *at = m_data + m_pos;
        m_pos += n;
        return true;
    }
    bool u8(uint8_t *v)
    {
        const char *p;
        // The comma expression assigns only after a successful take and yields true even when the
        // value read is 0.
        return take(1, &p) && (*v = uint8_t(*p), true);
    }
    bool u32(uint32_t *v)
    {
        const char *p;
        return take(4, &p) && (*v = qFromLittleEndian<uint32_t>(p), true);
    }
    bool i64(int64_t *v)
    {
        const char *p;
        return take(8, &p) && (*v = qFromLittleEndian<int64_t>(p), true);
    }
    bool blob(int limit, QByteArray *out)
    {
        uint32_t n = 0;
        const char *p;
        // The limit is tested before n becomes an int, so a huge length cannot turn negative.
        if (!u32(&n) || n > uint32_t(limit) || !take(int(n), &p))
            return false;
        *out = QByteArray(p, int(n));
        return true;
    }
    int position() const { return m_pos; }
    bool atEnd() const { return m_pos == m_size; }

private:
    // Borrowed: the bytes must outlive the reader and every pointer take() hands out.
    const char *m_data;
    int m_size;
    int m_pos = 0;
};

// The order of this array is the order of the offsets in a stored record, for writing and reading
// alike; reordering it makes existing cache files mean something else. i runs from 0 to kTextCount
// - 1.
uint32_t *texts(IndexedRom &rom, int i)
{
    uint32_t *const fields[kTextCount] = {&rom.name,      &rom.romName,     &rom.region,
                                          &rom.serial,    &rom.romSerial,   &rom.publisher,
                                          &rom.releaseYear, &rom.serialCode, &rom.romSerialCode};
    return fields[i];
}

// p needs no alignment: records are 113 bytes apart, so their fields fall on odd addresses too,
// which memcpy and qFromLittleEndian allow.
IndexedRom decode(const char *p)
{
    IndexedRom rom;
    rom.flags = uint8_t(p[0]);
    rom.size = qFromLittleEndian<uint32_t>(p + 1);
    rom.crc = qFromLittleEndian<uint32_t>(p + 5);
    std::memcpy(rom.md5, p + 9, 16);
    std::memcpy(rom.sha1, p + 25, 20);
    std::memcpy(rom.sha256, p + 45, 32);
    for (int i = 0; i < kTextCount; ++i)
        *texts(rom, i) = qFromLittleEndian<uint32_t>(p + kRecordTexts + 4 * i);
    return rom;
}

// Tells whether a length prefix and its text fit in the pool. In a pool of 10 bytes, a text of
// length 3 at offset 6 fails, as only 2 bytes follow its prefix. A size of 0 fails before
// `strings` is touched, so an empty index may pass nullptr.
bool validText(const char *strings, int size, uint32_t offset)
{
    if (offset > uint32_t(size) || size - int(offset) < 2)
        return false;
    const uint16_t length = qFromLittleEndian<uint16_t>(strings + offset);
    return size - int(offset) - 2 >= int(length);
}

uint32_t checksum(const QByteArray &bytes, int length)
{
    return uint32_t(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(bytes.constData()), uInt(length)));
}

} // namespace

// An empty text costs nothing: it shares offset 0. Others are appended without a search for
// duplicates; in a new pool "USA" lands at offset 2 as 03 00 55 53 41 and the next text at 7. The
// cut counts UTF-8 bytes, not characters.
uint32_t DatIndexBuilder::addText(const QString &text)
{
    if (text.isEmpty())
        return 0;
    const QByteArray utf8 = text.toUtf8().left(kMaxTextBytes);
    const uint32_t offset = uint32_t(strings.size());
    char length[2];
    qToLittleEndian(uint16_t(utf8.size()), length);
    strings.append(length, 2);
    strings.append(utf8);
    return offset;
}

// A missing DAT, or a path that is no file, keeps size -1, which load_dat_index() takes as a
// reason to bypass the cache. An empty file has size 0 and counts as present.
DatStamp dat_stamp(const QString &path)
{
    const QFileInfo info(path);
    DatStamp stamp;
    stamp.path = info.absoluteFilePath();
    if (info.isFile()) {
        stamp.size = info.size();
        stamp.mtimeMs = info.lastModified().toMSecsSinceEpoch();
    }
    return stamp;
}

DatIndexBuilder build_dat_index(const QString &path, const QString &displayName)
{
    DatIndexBuilder index;
    DatHeader header;
    QString error;
    const bool ok = stream_dat_file(path, displayName, &header, [&index](DatGame &game) {
        for (const DatRom &rom : qAsConst(game.roms)) {
            IndexedRom r;
            // A digest of the wrong length counts as absent: its flag stays clear and its bytes
            // stay zero. The copies below rely on these flags for their sizes.
            r.flags = (rom.hasSize ? IndexedRom::HasSize : 0) | (rom.hasCrc ? IndexedRom::HasCrc : 0)
                | (rom.md5.size() == 16 ? IndexedRom::HasMd5 : 0) | (rom.sha1.size() == 20 ? IndexedRom::HasSha1 : 0)
                | (rom.sha256.size() == 32 ? IndexedRom::HasSha256 : 0);
            r.size = rom.size;
            r.crc = rom.crc;
            if (r.flags & IndexedRom::HasMd5)
                std::memcpy(r.md5, rom.md5.constData(), 16);
            if (r.flags & IndexedRom::HasSha1)
                std::memcpy(r.sha1, rom.sha1.constData(), 20);
            if (r.flags & IndexedRom::HasSha256)
                std::memcpy(r.sha256, rom.sha256.constData(), 32);
            // A game without a name goes by its comment, and without that by the rom's own name.
            r.name = index.addText(game.name.isEmpty() ? (game.comment.isEmpty() ? rom.name : game.comment)
                                                       : game.name);
            r.romName = index.addText(rom.name);
            r.region = index.addText(game.region);
            r.serial = index.addText(game.serial);
            r.romSerial = index.addText(rom.serial);
            r.publisher = index.addText(game.publisher);
            r.releaseYear = index.addText(game.releaseYear);
            // Cache files carry the results of serial_product_code(), so a change in what it
            // returns needs a new kFormatVersion to reach DATs already cached.
            r.serialCode = index.addText(serial_product_code(game.serial));
            r.romSerialCode = index.addText(serial_product_code(rom.serial));
            index.roms.append(r);
        }
    }, &error);
    if (!ok) {
        // Nothing of a refused DAT is kept.
        index = DatIndexBuilder();
        // A refusal is an index too, with no roms and an error. It is serialized and cached like
        // any other, so an unchanged bad DAT is not parsed again.
        index.error = error;
        return index;
    }
    index.version = header.version;
    return index;
}

QByteArray DatIndexBuilder::serialize(const DatStamp &stamp) const
{
    Writer w;
    w.raw(kMagic, sizeof kMagic);
    w.u32(kFormatVersion);
    w.i64(stamp.size);
    w.i64(stamp.mtimeMs);
    w.blob(stamp.path.toUtf8());
    w.blob(error.toUtf8());
    w.blob(version.toUtf8());
    w.u32(uint32_t(roms.size()));
    w.u32(uint32_t(strings.size()));
    // A copy, because texts() hands out pointers to non-const fields.
    for (IndexedRom rom : roms) {
        w.u8(rom.flags);
        w.u32(rom.size);
        w.u32(rom.crc);
        w.raw(rom.md5, 16);
        w.raw(rom.sha1, 20);
        w.raw(rom.sha256, 32);
        for (int i = 0; i < kTextCount; ++i)
            w.u32(*texts(rom, i));
    }
    w.raw(strings.constData(), strings.size());
    // Covers every byte before it; the sum is taken before u32() appends it.
    w.u32(checksum(w.bytes(), w.bytes().size()));
    return w.bytes();
}

// Clears the index first, works on locals and sets the members only after the last check, so every
// early return leaves it empty.
bool DatIndex::read(const QByteArray &bytes, const DatStamp &stamp)
{
    *this = DatIndex();
    if (bytes.size() < int(sizeof kMagic) + 4 || std::memcmp(bytes.constData(), kMagic, sizeof kMagic) != 0)
        return false;
    // The checksum first: nothing below is trusted before it holds.
    const int body = bytes.size() - 4;
    if (qFromLittleEndian<uint32_t>(bytes.constData() + body) != checksum(bytes, body))
        return false;
    // fromRawData() wraps the bytes without copying, so `records` and `strings` below point into
    // the caller's buffer, not into the temporary.
    Reader r(QByteArray::fromRawData(bytes.constData(), body));
    const char *magic;
    uint32_t format = 0, romCount = 0, stringBytes = 0;
    int64_t size = 0, mtime = 0;
    QByteArray path, error, version;
    // The reads run in the order serialize() writes, and the chain stops at a foreign format
    // before any field whose place may differ.
    if (!r.take(sizeof kMagic, &magic) || !r.u32(&format) || format != kFormatVersion || !r.i64(&size)
        || !r.i64(&mtime) || !r.blob(kDatMaxFileBytes, &path) || !r.blob(kDatMaxFileBytes, &error)
        || !r.blob(kDatMaxFieldBytes * 4, &version) || !r.u32(&romCount) || !r.u32(&stringBytes))
        return false;
    if (size != stamp.size || mtime != stamp.mtimeMs || QString::fromUtf8(path) != stamp.path)
        return false;
    // Both counts are bounded before they are cast to int and multiplied. The pool has at least
    // the 2 bytes of the empty text.
    if (romCount > uint32_t(kDatMaxRoms) || stringBytes < 2 || stringBytes > uint32_t(kDatMaxFileBytes) * 2)
        return false;
    const char *records;
    const char *strings;
    if (!r.take(int(romCount) * kRecordBytes, &records) || !r.take(int(stringBytes), &strings) || !r.atEnd())
        return false;
    if (strings[0] != '\0' || strings[1] != '\0')
        return false;
    for (int n = 0; n < int(romCount); ++n) {
        const char *p = records + n * kRecordBytes + kRecordTexts;
        for (int i = 0; i < kTextCount; ++i) {
            if (!validText(strings, int(stringBytes), qFromLittleEndian<uint32_t>(p + 4 * i)))
                return false;
        }
    }
    // QByteArray shares its buffer on copying, so the pointers stay valid while m_bytes is held,
    // also in copies of this object. Modifying m_bytes could detach it and leave them dangling.
    m_bytes = bytes;
    m_records = records;
    m_strings = strings;
    m_stringBytes = int(stringBytes);
    m_romCount = int(romCount);
    m_error = QString::fromUtf8(error);
    m_version = QString::fromUtf8(version);
    return true;
}

// i must be from 0 to romCount() - 1; it is not checked here.
IndexedRom DatIndex::rom(int i) const
{
    return decode(m_records + i * kRecordBytes);
}

QString DatIndex::text(uint32_t offset) const
{
    if (!validText(m_strings, m_stringBytes, offset))
        return QString();
    return QString::fromUtf8(m_strings + offset + 2, qFromLittleEndian<uint16_t>(m_strings + offset));
}

// Compares exact bytes, so case matters. An empty `utf8` matches offset 0.
bool DatIndex::textEquals(uint32_t offset, const QByteArray &utf8) const
{
    if (!validText(m_strings, m_stringBytes, offset))
        return false;
    const uint16_t length = qFromLittleEndian<uint16_t>(m_strings + offset);
    return length == utf8.size() && std::memcmp(m_strings + offset + 2, utf8.constData(), length) == 0;
}

// Hashing the absolute path gives a relative and an absolute spelling the same file. The name
// keeps 24 hex digits (96 bits); should two paths ever share it, the full path in the block tells
// them apart.
QString dat_index_cache_path(const QString &cacheDirectory, const QString &path)
{
    const QByteArray key = QCryptographicHash::hash(QFileInfo(path).absoluteFilePath().toUtf8(),
                                                    QCryptographicHash::Sha1).toHex().left(24);
    return cacheDirectory + QStringLiteral("/nointro-") + QString::fromLatin1(key) + QStringLiteral(".idx");
}

DatIndex load_dat_index(const QString &path, const QString &displayName, const QString &cacheDirectory)
{
    const DatStamp stamp = dat_stamp(path);
    DatIndex index;
    const QString cachePath = cacheDirectory.isEmpty() ? QString() : dat_index_cache_path(cacheDirectory, path);
    if (!cachePath.isEmpty() && stamp.size >= 0 && index.readFile(cachePath, stamp))
        return index;
    const QByteArray bytes = build_dat_index(path, displayName).serialize(stamp);
    index.read(bytes, stamp);
    // The DAT may have changed while it was read; such an index is not kept.
    const DatStamp after = dat_stamp(path);
    // private_folder() comes last because it may create the folder, which is pointless when
    // nothing will be stored. A failed write is ignored: it only costs another parse next time.
    if (!cachePath.isEmpty() && stamp.size >= 0 && after.size == stamp.size && after.mtimeMs == stamp.mtimeMs
        && private_folder(cacheDirectory))
        write_cache_file(cachePath, bytes);
    return index;
}

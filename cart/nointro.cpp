/*
 * Finds the No-Intro entries of a dump or a serial across several DATs. The first lookup makes
 * data() load each DAT's index and sort the DATs newest first; later lookups walk these indexes in
 * that order, so the first hit comes from the newest list. A lookup that returns entries passes
 * the position of a hit to entry(), which builds the full record once and keeps it, so returned
 * pointers last as long as the database. Files for the shared database have to be added before
 * shared() first creates it.
 */
#include "cart/nointro.h"

#include "cart/data_dir.h"
#include "cart/nointro_index.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

namespace {

// Plain ASCII on purpose: QChar's own test for upper case also accepts letters of other scripts.
bool isAsciiUpper(QChar c)
{
    return c >= QLatin1Char('A') && c <= QLatin1Char('Z');
}

bool isAsciiUpperOrDigit(QChar c)
{
    return isAsciiUpper(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

} // namespace

// Cuts a serial down to its product code in a fixed order: type, blanks, revision, remaining
// hyphens. "GM T-50086 -01" becomes "T-50086 -01", "T-50086-01", "T-50086" and at last "T50086".
QString serial_product_code(const QString &serial)
{
    QString text = serial.trimmed().toUpper();
    // The header's type ("GM", "AI", ...) and its blank.
    if (text.size() >= 3 && isAsciiUpper(text[0]) && isAsciiUpper(text[1]) && text[2].isSpace())
        text.remove(0, 3);
    // Blanks go before the revision is looked for, since one may stand between the number and its
    // hyphen.
    QString code;
    for (QChar c : qAsConst(text)) {
        if (!c.isSpace())
            code.append(c);
    }
    // The revision: the last two characters after one or more hyphens.
    int n = code.size();
    // Four characters at least, so that something stands before the hyphen and the two revision
    // characters.
    if (n >= 4 && isAsciiUpperOrDigit(code[n - 1]) && isAsciiUpperOrDigit(code[n - 2]) && code[n - 3] == QLatin1Char('-')) {
        n -= 3;
        while (n > 0 && code[n - 1] == QLatin1Char('-'))
            --n;
        // If only hyphens stand before the revision, nothing is cut: "--01" keeps its digits and
        // gives "01".
        if (n > 0)
            code.truncate(n);
    }
    // Only now may the other hyphens go, because the test above finds the revision by its hyphen.
    code.remove(QLatin1Char('-'));
    // Placeholders such as "00000000-00" or "T-XXXXX-00" name no product.
    for (QChar c : qAsConst(code)) {
        // One digit other than 0 is enough to make a product number; "00000000" has none and ends
        // as the empty string.
        if (c >= QLatin1Char('1') && c <= QLatin1Char('9'))
            return code;
    }
    return QString();
}

// Unlike the product code, this form keeps the revision and single hyphens, and it does not reject
// placeholders.
QString whole_serial(const QString &serial)
{
    QString text = serial.trimmed().toUpper();
    if (text.size() >= 3 && isAsciiUpper(text[0]) && isAsciiUpper(text[1]) && text[2].isSpace())
        text.remove(0, 3);
    QString whole;
    for (QChar c : qAsConst(text)) {
        // The test looks at what was already written, not at the previous input character, so a
        // blank inside a run of hyphens does not split it: "T- -50086-01" gives "T-50086-01".
        if (c.isSpace() || (c == QLatin1Char('-') && whole.endsWith(QLatin1Char('-'))))
            continue;
        whole.append(c);
    }
    // A serial of nothing but hyphens ends up empty here.
    while (whole.endsWith(QLatin1Char('-')))
        whole.chop(1);
    return whole;
}

NoIntroDatabase::NoIntroDatabase(const QString &directory)
    : m_directories{directory}
{
}

NoIntroDatabase::NoIntroDatabase(const QStringList &directories, const QStringList &files,
                                 const QString &cacheDirectory)
    : m_directories(directories), m_files(files), m_cacheDirectory(cacheDirectory)
{
}

namespace {

// Guards both the list and the flag below, which have to be read and changed together.
std::mutex sharedFilesMutex;
QStringList sharedFiles;
bool sharedCreated = false;

// Copies the list and closes it under one lock, so a file added from another thread is either in
// the copy or refused, never accepted and then lost.
QStringList takeSharedFiles()
{
    const std::lock_guard<std::mutex> lock(sharedFilesMutex);
    sharedCreated = true;
    return sharedFiles;
}

QString underBase(UserBase base, const char *path)
{
    // An empty base stays empty; with the path appended it would become a folder at the file
    // system's root.
    const QString folder = user_base_dir(base);
    return folder.isEmpty() ? QString() : folder + QLatin1String(path);
}

// DAT versions are dates written in several ways ("2026.08.01",
// "20240101-000000"); their digits compare in date order.
QString versionKey(const QString &version)
{
    // The keys are compared as strings: "2026.08.01" gives "20260801", which sorts after
    // "20240101000000" at the fourth digit whatever the lengths. A version without digits gives an
    // empty key and counts as the oldest.
    QString digits;
    for (QChar c : version) {
        if (c.isDigit())
            digits.append(c);
    }
    return digits;
}

bool isDumpEntry(const IndexedRom &rom)
{
    // Metadata lists name a ROM by CRC-32 alone; dump lists give its size too.
    return (rom.flags & IndexedRom::HasSize) && (rom.flags & IndexedRom::HasCrc);
}

} // namespace

NoIntroDatabase &NoIntroDatabase::shared()
{
    // The static's initializer runs once, even with several threads calling, and the folder notes
    // are added inside it, before any caller holds the reference.
    static NoIntroDatabase &database = []() -> NoIntroDatabase & {
        static NoIntroDatabase made({defaultDirectory(), userDirectory()}, takeSharedFiles(), defaultCacheDirectory());
        // Where the environment names no folder of the user's, nothing is
        // made in a guessed one; the lines say what that leaves out.
        if (made.m_directories.value(1).isEmpty())
            made.m_folderNotes << QStringLiteral("No-Intro: no folder of your own DATs is read: %1")
                                      .arg(user_base_missing(UserBase::Data));
        if (made.m_cacheDirectory.isEmpty())
            made.m_folderNotes << QStringLiteral("No-Intro: the DATs' indexes are not cached, so each start reads "
                                                 "them in full: %1")
                                      .arg(user_base_missing(UserBase::Cache));
        return made;
    }();
    return database;
}

bool NoIntroDatabase::addSharedDatFile(const QString &path)
{
    const std::lock_guard<std::mutex> lock(sharedFilesMutex);
    if (sharedCreated)
        return false;
    sharedFiles.append(path);
    return true;
}

QString NoIntroDatabase::defaultDirectory()
{
    return program_data_dir() + QStringLiteral("/data/nointro");
}

QString NoIntroDatabase::userDirectory()
{
    return underBase(UserBase::Data, "/mdreader/nointro");
}

QString NoIntroDatabase::defaultCacheDirectory()
{
    return underBase(UserBase::Cache, "/mdreader");
}

struct NoIntroDatabase::Dat {
    QString source; // the file name
    DatIndex index;
};

// What one load yields. Apart from the map of made entries, nothing in it changes after data() has
// published it.
struct NoIntroDatabase::Data {
    std::vector<Dat> dats; // newest first
    QStringList errors;
    int entryCount = 0;
    // The entries handed out so far, made from the indexes on first demand.
    mutable std::mutex madeMutex;
    // Keyed by the DAT's position after sorting and the ROM's position within it. Each entry has
    // its own allocation, so pointers handed out stay valid while the map grows.
    mutable std::map<std::pair<int, int>, std::unique_ptr<NoIntroEntry>> made;
};

// Loads on the first call and returns the same data afterwards; threads that arrive during the
// load wait for it to end.
const NoIntroDatabase::Data &NoIntroDatabase::data() const
{
    std::call_once(m_loadOnce, [this] {
        QStringList paths;
        for (const QString &directory : m_directories) {
            // QDir takes an empty path for the working directory, whose DATs would then be read by
            // mistake.
            if (directory.isEmpty())
                continue;
            const QDir dir(directory);
            // Sorted by name, so the reading order, which decides between DATs of equal version,
            // does not depend on the file system.
            const QStringList names = dir.entryList({QStringLiteral("*.dat"), QStringLiteral("*.xml")}, QDir::Files,
                                                    QDir::Name);
            for (const QString &name : names)
                paths.append(dir.filePath(name));
        }
        paths += m_files;

        auto data = std::make_shared<Data>();
        // One DAT at a time is parsed, and only when its cached index is
        // missing or stale; what is kept of it is its compact index.
        QSet<QString> seen;
        for (const QString &path : qAsConst(paths)) {
            // A DAT that lies in one of the folders and is also named singly is read once, at its
            // first place in the order.
            const QString absolute = QFileInfo(path).absoluteFilePath();
            if (seen.contains(absolute))
                continue;
            seen.insert(absolute);
            Dat dat{QFileInfo(path).fileName(), load_dat_index(path, path, m_cacheDirectory)};
            // An unreadable DAT costs only its own entries: its message is kept and the loop goes
            // on.
            if (!dat.index.error().isEmpty()) {
                data->errors.append(dat.index.error());
                continue;
            }
            // Counts per DAT, so a ROM listed in two DATs counts twice.
            for (int i = 0; i < dat.index.romCount(); ++i)
                data->entryCount += isDumpEntry(dat.index.rom(i)) ? 1 : 0;
            data->dats.push_back(std::move(dat));
        }
        // The newest list first, so that its entries win; among equals, in
        // reading order.
        std::stable_sort(data->dats.begin(), data->dats.end(), [](const Dat &a, const Dat &b) {
            // The positions after this sort are the DAT numbers that entry() takes and keys its
            // map by, so the vector must not be reordered later.
            return versionKey(a.index.version()) > versionKey(b.index.version());
        });
        m_data = std::move(data);
    });
    return *m_data;
}

int NoIntroDatabase::entryCount() const
{
    return data().entryCount;
}

QStringList NoIntroDatabase::loadErrors() const
{
    return data().errors;
}

QStringList NoIntroDatabase::folderNotes() const
{
    return m_folderNotes;
}

// Builds the record of one ROM on first demand. The lock is held throughout, so two threads asking
// for the same ROM get the same object; the price is that the first request for each ROM walks
// every DAT while others wait.
const NoIntroEntry *NoIntroDatabase::entry(int dat, int rom) const
{
    const Data &d = data();
    const std::lock_guard<std::mutex> lock(d.madeMutex);
    // Looking up a new key creates an empty slot, which is filled only at the end.
    std::unique_ptr<NoIntroEntry> &slot = d.made[{dat, rom}];
    if (slot)
        return slot.get();
    const DatIndex &index = d.dats[size_t(dat)].index;
    const IndexedRom r = index.rom(rom);
    auto entry = std::make_unique<NoIntroEntry>();
    entry->name = index.text(r.name);
    entry->romName = index.text(r.romName);
    entry->region = index.text(r.region);
    // The game's serial comes first, then the ROM's own, unless both are the same text.
    for (uint32_t serial : {r.serial, r.romSerial}) {
        const QString text = index.text(serial);
        if (!text.isEmpty() && !entry->serials.contains(text))
            entry->serials.append(text);
    }
    entry->size = r.size;
    entry->crc = r.crc;
    // The flags tell which digests were listed; an unlisted one stays empty.
    if (r.flags & IndexedRom::HasMd5)
        entry->md5 = QByteArray(reinterpret_cast<const char *>(r.md5), 16);
    if (r.flags & IndexedRom::HasSha1)
        entry->sha1 = QByteArray(reinterpret_cast<const char *>(r.sha1), 20);
    if (r.flags & IndexedRom::HasSha256)
        entry->sha256 = QByteArray(reinterpret_cast<const char *>(r.sha256), 32);
    entry->source = d.dats[size_t(dat)].source;
    // Publisher, release year and further serials join by CRC-32 from every
    // list, the newest first.
    for (const Dat &other : d.dats) {
        // The ROM's own DAT takes part like the others, so a newer list's publisher or year wins
        // over its own.
        for (int i = 0; i < other.index.romCount(); ++i) {
            const IndexedRom o = other.index.rom(i);
            // Sizes cannot be compared here, since metadata lists give none.
            if (!(o.flags & IndexedRom::HasCrc) || o.crc != r.crc)
                continue;
            if (entry->publisher.isEmpty())
                entry->publisher = other.index.text(o.publisher);
            if (entry->releaseYear.isEmpty())
                entry->releaseYear = other.index.text(o.releaseYear);
            const QString serial = other.index.text(o.serial);
            // Serials are taken only from ROMs without a size, the metadata lists' kind; those of
            // other dump lists are not merged in.
            if (!(o.flags & IndexedRom::HasSize) && !serial.isEmpty() && !entry->serials.contains(serial))
                entry->serials.append(serial);
        }
    }
    slot = std::move(entry);
    return slot.get();
}

const NoIntroEntry *NoIntroDatabase::findBySha1(const QByteArray &sha1) const
{
    const Data &d = data();
    // The comparison below reads 20 bytes, so any other length is turned away first.
    if (sha1.size() != 20)
        return nullptr;
    for (size_t k = 0; k < d.dats.size(); ++k) {
        const DatIndex &index = d.dats[k].index;
        for (int i = 0; i < index.romCount(); ++i) {
            const IndexedRom r = index.rom(i);
            if (isDumpEntry(r) && (r.flags & IndexedRom::HasSha1) && std::memcmp(r.sha1, sha1.constData(), 20) == 0)
                return entry(int(k), i);
        }
    }
    return nullptr;
}

namespace {

// The strongest hash `rom` lists.
MatchHash strongestHash(const IndexedRom &rom)
{
    // Has to agree with the order of MatchHash, which findDump() uses to rank matches.
    if (rom.flags & IndexedRom::HasSha256)
        return MatchHash::Sha256;
    if (rom.flags & IndexedRom::HasSha1)
        return MatchHash::Sha1;
    if (rom.flags & IndexedRom::HasMd5)
        return MatchHash::Md5;
    return MatchHash::Crc32;
}

// A digest that was not computed is empty and matches nothing.
bool sameDigest(const uint8_t *listed, const QByteArray &computed, int length)
{
    return computed.size() == length && std::memcmp(listed, computed.constData(), size_t(length)) == 0;
}

// Whether `rom` is the dump of `hashes` by the strongest hash it lists, and its size.
bool listsDump(const IndexedRom &rom, const FileHashes &hashes)
{
    // Compared in 64 bits, so the size of a file of 4 GiB or more is not cut down to a listed one.
    if (!isDumpEntry(rom) || int64_t(rom.size) != hashes.size)
        return false;
    // Only the strongest listed hash counts. With an entry that lists SHA-1, a dump of equal
    // CRC-32 but different SHA-1 is no match, and the weaker hash is not tried.
    switch (strongestHash(rom)) {
    case MatchHash::Sha256:
        return sameDigest(rom.sha256, hashes.sha256, 32);
    case MatchHash::Sha1:
        return sameDigest(rom.sha1, hashes.sha1, 20);
    case MatchHash::Md5:
        return sameDigest(rom.md5, hashes.md5, 16);
    case MatchHash::Crc32:
        break;
    }
    return rom.crc == hashes.crc32;
}

} // namespace

const NoIntroEntry *NoIntroDatabase::findDump(const FileHashes &hashes, MatchHash *matchedBy) const
{
    // The search cannot stop at the first match, because an older DAT may match by a stronger
    // hash: SHA-256 in the second DAT beats MD5 in the first.
    const Data &d = data();
    const NoIntroEntry *found = nullptr;
    MatchHash foundBy = MatchHash::Crc32;
    for (size_t k = 0; k < d.dats.size(); ++k) {
        const DatIndex &index = d.dats[k].index;
        for (int i = 0; i < index.romCount(); ++i) {
            const IndexedRom r = index.rom(i);
            if (!listsDump(r, hashes))
                continue;
            // The newest DAT's entry among those of the strongest hash.
            const MatchHash by = strongestHash(r);
            // Equal strength does not replace the earlier find, which keeps the newer DAT's entry.
            // The test for no find yet lets a CRC-32 match in, as it is not greater than the
            // starting value.
            if (!found || by > foundBy) {
                found = entry(int(k), i);
                foundBy = by;
            }
        }
    }
    // Without a match the caller's variable keeps its old value.
    if (found && matchedBy)
        *matchedBy = foundBy;
    return found;
}

// Keeps an entry from each DAT that lists the ROM, where findBySerial() would merge them.
QVector<const NoIntroEntry *> NoIntroDatabase::findByCrc(uint32_t crc, uint32_t size) const
{
    const Data &d = data();
    QVector<const NoIntroEntry *> found;
    for (size_t k = 0; k < d.dats.size(); ++k) {
        const DatIndex &index = d.dats[k].index;
        for (int i = 0; i < index.romCount(); ++i) {
            const IndexedRom r = index.rom(i);
            if (isDumpEntry(r) && r.crc == crc && r.size == size)
                found.append(entry(int(k), i));
        }
    }
    return found;
}

QVector<const NoIntroEntry *> NoIntroDatabase::findBySerial(const QString &serial) const
{
    const Data &d = data();
    QVector<const NoIntroEntry *> found;
    // The serial is reduced just once and compared as UTF-8 with the codes in the indexes. A
    // placeholder has no code and finds nothing.
    const QByteArray code = serial_product_code(serial).toUtf8();
    if (code.isEmpty())
        return found;
    // The ROMs that a metadata list files under the serial.
    QSet<uint32_t> listedCrcs;
    // This pass has to cover all DATs before dump entries are chosen, since a metadata list may be
    // sorted behind the dump list whose ROMs it files.
    for (const Dat &dat : d.dats) {
        for (int i = 0; i < dat.index.romCount(); ++i) {
            const IndexedRom r = dat.index.rom(i);
            if (!(r.flags & IndexedRom::HasSize) && (r.flags & IndexedRom::HasCrc)
                && dat.index.textEquals(r.serialCode, code))
                listedCrcs.insert(r.crc);
        }
    }
    // The same ROM listed by more than one DAT is one candidate.
    QSet<QByteArray> seen;
    for (size_t k = 0; k < d.dats.size(); ++k) {
        const DatIndex &index = d.dats[k].index;
        for (int i = 0; i < index.romCount(); ++i) {
            const IndexedRom r = index.rom(i);
            if (!isDumpEntry(r)
                || !(index.textEquals(r.serialCode, code) || index.textEquals(r.romSerialCode, code)
                     || listedCrcs.contains(r.crc)))
                continue;
            // The key is the raw SHA-1 or, where none is listed, CRC-32 and size, such as
            // "1a2b3c4d/524288".
            const QByteArray key = (r.flags & IndexedRom::HasSha1)
                ? QByteArray(reinterpret_cast<const char *>(r.sha1), 20)
                : QByteArray::number(r.crc, 16) + '/' + QByteArray::number(r.size);
            if (seen.contains(key))
                continue;
            // The DATs run from newest to oldest, so the copy that is kept is the newest one's.
            seen.insert(key);
            found.append(entry(int(k), i));
        }
    }
    return found;
}

const NoIntroEntry *NoIntroDatabase::findByName(const QString &name) const
{
    const Data &d = data();
    const QByteArray utf8 = name.toUtf8();
    if (utf8.isEmpty())
        return nullptr;
    for (size_t k = 0; k < d.dats.size(); ++k) {
        const DatIndex &index = d.dats[k].index;
        for (int i = 0; i < index.romCount(); ++i) {
            const IndexedRom r = index.rom(i);
            // The whole name has to agree, region group included.
            if (isDumpEntry(r) && index.textEquals(r.name, utf8))
                return entry(int(k), i);
        }
    }
    return nullptr;
}

// Compares serials with their revision, so "T-50086-01" does not count the sizes of "T-50086-02".
uint32_t NoIntroDatabase::largestSizeOfWholeSerial(const QString &serial) const
{
    const Data &d = data();
    const QString whole = whole_serial(serial);
    uint32_t largest = 0;
    // An empty form would equal that of entries without a serial, so it is not looked up.
    if (whole.isEmpty())
        return largest;
    for (const Dat &dat : d.dats) {
        for (int i = 0; i < dat.index.romCount(); ++i) {
            const IndexedRom r = dat.index.rom(i);
            // The size is tested before the serials, so their texts are normalized only for ROMs
            // that could raise the result.
            if (isDumpEntry(r) && r.size > largest
                && (whole_serial(dat.index.text(r.serial)) == whole
                    || whole_serial(dat.index.text(r.romSerial)) == whole))
                largest = r.size;
        }
    }
    return largest;
}

QVector<uint32_t> NoIntroDatabase::dumpSizes() const
{
    const Data &d = data();
    QVector<uint32_t> sizes;
    for (const Dat &dat : d.dats) {
        for (int i = 0; i < dat.index.romCount(); ++i) {
            const IndexedRom r = dat.index.rom(i);
            if (isDumpEntry(r))
                sizes.append(r.size);
        }
    }
    // std::unique drops only neighbouring repeats, so the sort has to come first: 524288, 1048576,
    // 524288 would otherwise keep all three.
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    return sizes;
}

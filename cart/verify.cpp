/*
 * Checks a ROM image against its own header and the No-Intro database, and words the findings as
 * console lines. Small readers each take a pointer and a size and refuse an image too short for
 * their header field. verify_dump gathers their results and the digests into a VerifyReport,
 * asking the database by hash first and by serial only when no hash matched.
 * verify_report_messages then works from that report alone, without the image.
 */
#include "cart/verify.h"

#include "cart/options.h"

#include <QCoreApplication>
#include <QCryptographicHash>

#include <algorithm>

namespace {

// Some serials stand for dozens of entries; a console line names a few.
constexpr int kMaxListedEntries = 5;

QString tr(const char *text)
{
    return QCoreApplication::translate("VerifyReport", text);
}

QString hex16(uint16_t value)
{
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
}

QString sizeInKb(uint32_t size)
{
    // The division drops the remainder: 1536 bytes show as 1KB, and fewer than 1024 as 0KB.
    return QString::number(size / 1024) + QStringLiteral("KB");
}

} // namespace

QByteArray rom_sha1(const uint8_t *data, int size)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    // Without data the result is the SHA-1 of an empty input, not an empty array.
    if (size > 0)
        hash.addData(reinterpret_cast<const char *>(data), size);
    return hash.result();
}

uint16_t header_checksum(const uint8_t *data, int size)
{
    // The sum may pass 16 bits, and the cut at the end takes it modulo 65536: the words 0xFFFF and
    // 0x0002 add up to 0x10001 and give 0x0001.
    uint32_t sum = 0;
    int i = kChecksumStart;
    for (; i + 1 < size; i += 2)
        sum += (uint32_t(data[i]) << 8) | data[i + 1];
    if (i < size)
        sum += uint32_t(data[i]) << 8;
    return uint16_t(sum);
}

bool stored_header_checksum(const uint8_t *data, int size, uint16_t *value)
{
    // The word ends before 0x190, so the image needs at least 400 bytes; `value` is left alone
    // when it is shorter.
    if (size < kHeaderChecksumOffset + 2)
        return false;
    *value = uint16_t((data[kHeaderChecksumOffset] << 8) | data[kHeaderChecksumOffset + 1]);
    return true;
}

QString header_serial(const uint8_t *data, int size)
{
    if (size < kHeaderSerialOffset + kHeaderSerialLength)
        return QString();
    const QByteArray field(reinterpret_cast<const char *>(data + kHeaderSerialOffset), kHeaderSerialLength);
    // The field is ASCII; a zero byte ends it early on some cartridges.
    const int end = field.indexOf('\0');
    return QString::fromLatin1(end < 0 ? field : field.left(end)).simplified();
}

bool header_rom_size(const uint8_t *data, int size, uint32_t *value)
{
    // The end address is the later of the two fields read, so this one check covers both: the
    // image needs 0x1A8 (424) bytes.
    if (size < kHeaderRomEndOffset + 4)
        return false;
    const auto word = [data](int at) {
        // Each byte is widened before its shift; as a plain int, a byte of 0x80 or more moved up
        // by 24 would not fit.
        return (uint32_t(data[at]) << 24) | (uint32_t(data[at + 1]) << 16) | (uint32_t(data[at + 2]) << 8)
            | uint32_t(data[at + 3]);
    };
    const uint32_t end = word(kHeaderRomEndOffset);
    // The end address is that of the last byte, so 0x000FFFFF means 0x100000 bytes. The upper
    // limit also keeps `end + 1` from wrapping to 0 for 0xFFFFFFFF.
    if (word(kHeaderRomStartOffset) != 0 || end == 0 || end >= 0x80000000u)
        return false;
    *value = end + 1;
    return true;
}

VerifyReport verify_dump(const uint8_t *data, int size, const NoIntroDatabase &database)
{
    return verify_dump(data, size, rom_digests(data, qMax(size, 0)), database);
}

VerifyReport verify_dump(const uint8_t *data, int size, const RomDigests &digests, const NoIntroDatabase &database)
{
    VerifyReport report;
    // A negative size would turn into a huge number in the unsigned dumpSize.
    size = qMax(size, 0);
    report.crc32 = digests.crc32;
    report.sha1 = digests.sha1;
    report.md5 = digests.md5;
    report.sha256 = digests.sha256;
    report.blankByte = digests.blankByte;
    report.hasHeader = stored_header_checksum(data, size, &report.storedChecksum);
    report.computedChecksum = digests.headerSum;
    report.dumpSize = uint32_t(size);
    // A blank image has no header to take a size from.
    report.hasHeaderRomSize = report.blankByte < 0 && header_rom_size(data, size, &report.headerRomSize);
    report.databaseDirectories = database.directories();
    report.databaseDirectory = database.directory();
    report.databaseErrors = database.loadErrors();
    report.databaseNotes = database.folderNotes();
    report.databaseAvailable = database.entryCount() > 0;
    // hashes() is built from the report's own fields, so dumpSize and the four digests must be set
    // before this call.
    if (const NoIntroEntry *entry = database.findDump(report.hashes(), &report.matchedBy)) {
        report.verified = true;
        // The entry is copied, so the report can be read without going back to the database.
        report.match = *entry;
    }
    report.headerSerial = report.blankByte < 0 ? header_serial(data, size) : QString();
    // `expected` is filled only for a dump that no hash matched. Entries found here make
    // pointsAtBadDump() true: the database knows the serial, but not these contents.
    if (!report.verified) {
        for (const NoIntroEntry *entry : database.findBySerial(report.headerSerial))
            report.expected.append(*entry);
    }
    return report;
}

QVector<VerifyLine> verify_report_messages(const VerifyReport &report, bool databaseErrors)
{
    QVector<VerifyLine> lines;
    const auto info = [&lines](const QString &text) { lines.append({false, text}); };
    const auto warn = [&lines](const QString &text) { lines.append({true, text}); };
    for (const QString &line : hash_lines(report.hashes()))
        info(line);
    // Tested before hasHeader, which a blank image can also set when it is long enough; its
    // checksum would say nothing.
    if (report.blankByte >= 0) {
        const QString byte = QStringLiteral("%1").arg(report.blankByte, 2, 16, QLatin1Char('0')).toUpper();
        warn(tr("Blank image: every byte is 0x%1; no cartridge data was read.").arg(byte));
    } else if (report.hasHeader) {
        if (report.checksumOk())
            info(tr("Header checksum OK"));
        else
            warn(tr("Header checksum mismatch: header %1, computed %2")
                     .arg(hex16(report.storedChecksum), hex16(report.computedChecksum)));
    }
    if (databaseErrors) {
        for (const QString &line : database_error_lines(report.databaseErrors, report.databaseNotes))
            warn(line);
    }
    // A hash match ends the report here, so a verified dump gets no likely causes or expected
    // entries, even after a checksum warning above.
    if (report.verified) {
        info(tr("No-Intro: %1 verified").arg(report.match.name));
        info(tr("No-Intro: matched by %1, the strongest hash the entry lists.").arg(match_hash_name(report.matchedBy)));
        return lines;
    }
    QStringList folders = report.databaseDirectories;
    // A folder that could not be named (no home folder) is not listed.
    folders.removeAll(QString());
    if (!report.databaseAvailable)
        warn(tr("No-Intro: no database found in %1").arg(folders.join(QStringLiteral(", "))));
    else if (!report.pointsAtBadDump())
        info(tr("No-Intro: the database does not list this cartridge."));
    else
        warn(tr("No-Intro: no database entry matches this dump."));
    // An image that is merely absent from the database, with nothing else against it, gets no list
    // of causes.
    if (!report.pointsAtBadDump())
        return lines;
    if (report.sizeDiffersFromHeader())
        warn(tr("Header ROM size: %1 bytes, the dump has %2 bytes.").arg(report.headerRomSize).arg(report.dumpSize));
    if (report.blankByte >= 0)
        warn(tr("Likely causes: no cartridge inserted or not seated, dirty contacts, "
                "or a mapper script that did not read the cartridge."));
    else
        warn(tr("Likely causes: wrong ROM size or mapper type chosen, dirty contacts, "
                "or a cartridge the database does not list."));
    // With 8 expected entries, five are named and the line after the loop counts the other 3.
    const int shown = std::min<int>(report.expected.size(), kMaxListedEntries);
    for (int i = 0; i < shown; ++i) {
        const NoIntroEntry &entry = report.expected[i];
        warn(tr("Expected for %1: %2 (%3 bytes)").arg(report.headerSerial, entry.name, QString::number(entry.size)));
    }
    if (report.expected.size() > shown)
        warn(tr("Expected for %1: %2 more entries").arg(report.headerSerial).arg(report.expected.size() - shown));
    return lines;
}

QStringList verify_report_lines(const VerifyReport &report)
{
    QStringList lines;
    for (const VerifyLine &line : verify_report_messages(report))
        lines << line.text;
    return lines;
}

QStringList database_error_lines(const QStringList &errors, const QStringList &notes)
{
    QStringList lines;
    for (const QString &error : errors)
        lines << tr("No-Intro: skipped %1").arg(error);
    return lines + notes;
}

QString database_info_line(const QVector<const NoIntroEntry *> &candidates)
{
    if (candidates.isEmpty())
        return QString();
    if (candidates.size() == 1)
        return tr("Database: %1 (%2)").arg(candidates.first()->name, sizeInKb(candidates.first()->size));
    QStringList names;
    const int shown = std::min<int>(candidates.size(), kMaxListedEntries);
    for (int i = 0; i < shown; ++i)
        names << QStringLiteral("%1 (%2)").arg(candidates[i]->name, sizeInKb(candidates[i]->size));
    // The count joins the names as a last item: 7 candidates give five names and "2 more".
    if (candidates.size() > shown)
        names << tr("%1 more").arg(candidates.size() - shown);
    return tr("Database candidates: %1").arg(names.join(QStringLiteral(", ")));
}


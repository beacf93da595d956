#include "cart/verify.h"

#include "cart/identify.h"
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
    return QString::number(size / 1024) + QStringLiteral("KB");
}

} // namespace

QByteArray rom_sha1(const uint8_t *data, int size)
{
    QCryptographicHash hash(QCryptographicHash::Sha1);
    if (size > 0)
        hash.addData(reinterpret_cast<const char *>(data), size);
    return hash.result();
}

uint16_t header_checksum(const uint8_t *data, int size)
{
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

VerifyReport verify_dump(const uint8_t *data, int size, const NoIntroDatabase &database)
{
    VerifyReport report;
    report.crc32 = cart_crc32(data, size);
    report.sha1 = rom_sha1(data, size);
    report.hasHeader = stored_header_checksum(data, size, &report.storedChecksum);
    report.computedChecksum = header_checksum(data, size);
    report.databaseDirectory = database.directory();
    report.databaseAvailable = database.entryCount() > 0;
    if (const NoIntroEntry *entry = database.findDump(report.sha1, report.crc32, uint32_t(qMax(size, 0)))) {
        report.verified = true;
        report.match = *entry;
    }
    report.headerSerial = header_serial(data, size);
    if (!report.verified) {
        for (const NoIntroEntry *entry : database.findBySerial(report.headerSerial))
            report.expected.append(*entry);
    }
    return report;
}

QStringList verify_report_lines(const VerifyReport &report)
{
    QStringList lines;
    lines << tr("CRC32: ") + QStringLiteral("%1").arg(report.crc32, 8, 16, QLatin1Char('0')).toUpper();
    lines << tr("SHA-1: ") + QString::fromLatin1(report.sha1.toHex().toUpper());
    if (report.hasHeader) {
        if (report.checksumOk())
            lines << tr("Header checksum OK");
        else
            lines << tr("Header checksum mismatch: header %1, computed %2")
                         .arg(hex16(report.storedChecksum), hex16(report.computedChecksum));
    }
    if (!report.databaseAvailable) {
        lines << tr("No-Intro: no database found in %1").arg(report.databaseDirectory);
        return lines;
    }
    if (report.verified) {
        lines << tr("No-Intro: %1 verified").arg(report.match.name);
        return lines;
    }
    lines << tr("No-Intro: no database entry matches this dump.");
    lines << tr("Likely causes: wrong ROM size or mapper type chosen, dirty contacts, "
                "or a cartridge the database does not list.");
    const int shown = std::min<int>(report.expected.size(), kMaxListedEntries);
    for (int i = 0; i < shown; ++i) {
        const NoIntroEntry &entry = report.expected[i];
        lines << tr("Expected for %1: %2 (%3 bytes)").arg(report.headerSerial, entry.name, QString::number(entry.size));
    }
    if (report.expected.size() > shown)
        lines << tr("Expected for %1: %2 more entries").arg(report.headerSerial).arg(report.expected.size() - shown);
    return lines;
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
    if (candidates.size() > shown)
        names << tr("%1 more").arg(candidates.size() - shown);
    return tr("Database candidates: %1").arg(names.join(QStringLiteral(", ")));
}

int32_t preset_rom_size(const QVector<const NoIntroEntry *> &candidates)
{
    if (candidates.isEmpty())
        return 0;
    const uint32_t size = candidates.first()->size;
    for (const NoIntroEntry *entry : candidates) {
        if (entry->size != size)
            return 0;
    }
    if (size > 0x7FFFFFFFu || !find_option_by_value(kRomSizes, int32_t(size)))
        return 0;
    return int32_t(size);
}

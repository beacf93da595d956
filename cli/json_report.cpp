/*
 * Turns an identification report, a verification report or a file's hashes into JSON objects. The
 * small converters for text, settings rows and sizes give either a value or JSON null, and the two
 * report builders assemble their objects from them, so a key stays present when its value is
 * unknown. verification_json() starts from the object digests_json() makes and adds the results of
 * the checks. The functions keep no changing state and need no order of calls. QJsonObject sorts
 * its keys, so the order of fields in this code does not show in the output.
 */
#include "cli/json_report.h"

#include <QJsonArray>

const char *const kJsonSchema = "mdreader-cli/1";

namespace {

// `digits` is a minimum width filled with zeros: hex(0x1A4, 4) gives "01A4", and a longer value
// keeps all its digits. No 0x prefix is added.
QString hex(uint32_t value, int digits)
{
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

// A serial is printable ASCII; anything else (an empty slot reads 0xFF) is
// no serial at all.
QJsonValue serial_json(const QString &serial)
{
    // The test runs on the untrimmed text, so a single control character, even at the end, makes
    // the whole serial null. An empty serial passes the loop and becomes null in text_json().
    for (QChar c : serial) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return QJsonValue();
    }
    return text_json(serial);
}

// The addresses are null only for SaveKind::None, the byte counts for every kind that is_sram()
// rejects, so a save that is not RAM can have a range without sizes.
QJsonObject save_json(const SaveInfo &save)
{
    const bool sram = is_sram(save.kind);
    return QJsonObject{{QStringLiteral("kind"), QLatin1String(save_kind_name(save.kind))},
                       {QStringLiteral("start"), save.kind == SaveKind::None ? QJsonValue() : QJsonValue(hex(save.start, 6))},
                       {QStringLiteral("end"), save.kind == SaveKind::None ? QJsonValue() : QJsonValue(hex(save.end, 6))},
                       {QStringLiteral("ramBytes"), sram ? QJsonValue(qint64(save.ramBytes)) : QJsonValue()},
                       {QStringLiteral("busBytes"), sram ? QJsonValue(qint64(save.busBytes)) : QJsonValue()}};
}

} // namespace

QJsonValue text_json(const QString &text)
{
    // Only the ends are trimmed; blanks between words stay as they are.
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? QJsonValue() : QJsonValue(trimmed);
}

QJsonValue option_json(const OptionItem *item)
{
    if (!item)
        return QJsonValue();
    return QJsonObject{{QStringLiteral("name"), QString::fromLatin1(item->name)},
                       {QStringLiteral("bytes"), item->value}};
}

QJsonValue size_json(uint32_t bytes)
{
    if (bytes == 0)
        return QJsonValue();
    // Both tables are searched, and the ROM row wins where both hold the size. A size in neither
    // keeps its byte count and gets a null name.
    const OptionItem *rom = find_option_by_value(kRomSizes, int32_t(bytes));
    const OptionItem *save = find_option_by_value(kSavSizes, int32_t(bytes));
    const OptionItem *row = rom ? rom : save;
    return QJsonObject{{QStringLiteral("name"), row ? QJsonValue(QString::fromLatin1(row->name)) : QJsonValue()},
                       {QStringLiteral("bytes"), qint64(bytes)}};
}

QJsonValue mapper_json(const OptionItem *item)
{
    return item ? QJsonValue(QString::fromLatin1(item->name)) : QJsonValue();
}

QJsonObject identification_json(const InfoReport &report)
{
    // Indexed by report.outcome, so the strings must stay in the order of the InfoReport outcomes.
    // A new outcome needs its string here, or the lookup would run past the array's end.
    static const char *const outcomes[] = {"no-device", "init-failed", "read-failed", "not-identified",
                                           "identified", "reader-busy"};
    // The reader's label and firmware tag need only a reader, so a failed read can still report
    // them; the cartridge, serial and save need a full identification.
    const bool deviceFound = report.outcome != InfoReport::NoDevice;
    const bool identified = report.outcome == InfoReport::Identified;
    QJsonValue cart;
    if (identified) {
        cart = QJsonObject{{QStringLiteral("title"), text_json(QString::fromUtf8(report.cart.title))},
                           {QStringLiteral("year"), text_json(QString::fromUtf8(report.cart.year))},
                           {QStringLiteral("publisher"), text_json(QString::fromUtf8(report.cart.publisher))},
                           {QStringLiteral("altTitle"), text_json(QString::fromUtf8(report.cart.altTitle))},
                           {QStringLiteral("size"), report.cart.size},
                           {QStringLiteral("fromHeader"), report.fromHeader}};
    }
    // Without matches this stays an empty array, not null.
    QJsonArray matches;
    for (const NoIntroEntry &entry : report.databaseMatches) {
        matches.append(QJsonObject{{QStringLiteral("name"), text_json(entry.name)},
                                   {QStringLiteral("size"), qint64(entry.size)}});
    }
    // Preset 0 is looked up like any other mapper value; only a negative one means none. The size
    // presets below need a value above 0, since a cast of -1 would become 4294967295 bytes.
    const OptionItem *mapper = report.mapperPreset >= 0 ? find_option_by_value(kMmcTypes, report.mapperPreset)
                                                        : nullptr;
    return QJsonObject{
        {QStringLiteral("outcome"), QLatin1String(outcomes[report.outcome])},
        {QStringLiteral("volumeLabel"), deviceFound ? text_json(report.volumeLabel) : QJsonValue()},
        {QStringLiteral("firmwareTag"), deviceFound ? text_json(report.firmwareTag) : QJsonValue()},
        {QStringLiteral("cartridge"), cart},
        // Without an identification the bytes at the header's place mean nothing.
        {QStringLiteral("headerSerial"), identified ? serial_json(report.headerSerial) : QJsonValue()},
        {QStringLiteral("databaseMatches"), matches},
        {QStringLiteral("save"), identified ? save_json(report.save) : QJsonValue()},
        {QStringLiteral("presets"),
         QJsonObject{{QStringLiteral("romSize"), size_json(report.romSizePreset > 0 ? uint32_t(report.romSizePreset) : 0)},
                     {QStringLiteral("mapper"), mapper_json(mapper)},
                     {QStringLiteral("saveSize"),
                      size_json(report.savSizePreset > 0 ? uint32_t(report.savSizePreset) : 0)}}},
    };
}

QJsonObject verification_json(const VerifyReport &report)
{
    const QJsonObject checksum{
        {QStringLiteral("stored"), report.hasHeader ? QJsonValue(hex(report.storedChecksum, 4)) : QJsonValue()},
        {QStringLiteral("computed"), hex(report.computedChecksum, 4)},
        {QStringLiteral("ok"), report.checksumOk()}};
    // The digests form the base object, and the check's fields are inserted beside them at the
    // same level.
    QJsonObject verification = digests_json(report.hashes());
    verification.insert(QStringLiteral("headerChecksum"), checksum);
    verification.insert(QStringLiteral("headerSerial"), serial_json(report.headerSerial));
    verification.insert(QStringLiteral("noIntroAvailable"), report.databaseAvailable);
    // A null name can mean an unknown dump or no database to ask; noIntroAvailable tells the two
    // apart.
    verification.insert(QStringLiteral("noIntro"), report.verified ? text_json(report.match.name) : QJsonValue());
    verification.insert(QStringLiteral("noIntroMatchedBy"),
                        report.verified ? QJsonValue(QLatin1String(match_hash_key(report.matchedBy))) : QJsonValue());
    return verification;
}

QJsonObject digests_json(const FileHashes &hashes)
{
    return QJsonObject{{QStringLiteral("crc32"), crc32_hex(hashes.crc32)},
                       {QStringLiteral("sha1"), digest_hex(hashes.sha1)},
                       {QStringLiteral("md5"), digest_hex(hashes.md5)},
                       {QStringLiteral("sha256"), digest_hex(hashes.sha256)},
                       {QStringLiteral("size"), qint64(hashes.size)}};
}

/*
 * Turns the outcome of a finished dump into a plain-text report, one "key: value" line per fact.
 * dump_report_text fixes the order of the lines, and the helpers before it each word one value
 * from the result, the plan or the identification, with a phrase of their own for what is not
 * known. Nothing here touches the reader or a file: hashes, header and check results must already
 * be in the DumpResult. Text from the cartridge, the reader, file names and database entries
 * passes through visible_text or visible_text_of_utf8 before it is shown.
 */
#include "workers/dump_report.h"

#include "cart/boards.h"
#include "cart/dump_name.h"
#include "cart/entry_choice.h"
#include "cart/verify.h"
#include "cart/visible_text.h"
#include "workers/dump_run.h"

#include <QFileInfo>
#include <QStringList>

namespace {

// Where the header keeps its domestic and overseas names.
constexpr int kHeaderDomesticNameOffset = 0x120;
constexpr int kHeaderOverseasNameOffset = 0x150;
// Both name fields have this length: the domestic one fills 0x120 to 0x14F and ends right where
// the overseas one begins.
constexpr int kHeaderNameLength = 48;

// Four upper-case digits without a prefix, padded with zeros: 0x1a2 gives "01A2".
QString hex16(uint16_t value)
{
    return QStringLiteral("%1").arg(value, 4, 16, QLatin1Char('0')).toUpper();
}

// A header field as the cartridge holds it, blanks trimmed, shown as text:
// "(blank)" when nothing is left.
QString header_text(const QByteArray &header, int offset, int length)
{
    // simplified() also shrinks runs of blanks inside the field to one space, so "GAME     TWO   "
    // is shown as "GAME TWO".
    const QByteArray field = header.mid(offset, length).simplified();
    return field.isEmpty() ? QStringLiteral("(blank)") : visible_text_of_utf8(field);
}

// The revision the header's serial ends in ("GM T-50086 -02": 02).
QString serial_version(const QString &serial)
{
    // The last dash counts, since the number itself may hold one: "GM T-50086 -02" is cut before
    // "02", not before "50086". No dash, or nothing after it, ends in the "none" text.
    const int dash = serial.lastIndexOf(QLatin1Char('-'));
    const QString version = dash < 0 ? QString() : serial.mid(dash + 1).trimmed();
    return version.isEmpty() ? QStringLiteral("none in the serial") : visible_text(version);
}

// A ROM dump is judged by its own bytes, stored against computed checksum, and never falls back on
// the identification. A save dump holds no ROM header, so it can only quote what the
// identification read.
QString checksum_line(const DumpResult &result, const std::optional<InfoReport> &identification, bool rom)
{
    if (rom && result.romCheck.hasHeader) {
        const VerifyReport &check = result.romCheck;
        return QStringLiteral("%1, %2 over the file (computed %3)")
            .arg(hex16(check.storedChecksum), check.checksumOk() ? QStringLiteral("right") : QStringLiteral("wrong"),
                 hex16(check.computedChecksum));
    }
    if (rom)
        return QStringLiteral("none: the file is too short to hold one");
    if (identification && identification->outcome == InfoReport::Identified)
        return QStringLiteral("%1 (not checked: a save dump does not read the ROM)")
            .arg(hex16(identification->headerChecksum));
    return QStringLiteral("unknown");
}

// The tests run from the least known to the most: the board's fields are used only after the
// outcome and hasBoard vouch for them.
QString board_line(const std::optional<InfoReport> &identification)
{
    if (!identification || identification->outcome != InfoReport::Identified)
        return QStringLiteral("unknown: the cartridge was not identified before the dump");
    if (!identification->hasBoard)
        return QStringLiteral("none that the board table or the bus names");
    if (identification->boardOnBus)
        return board_description(identification->board.board) + QStringLiteral(", recognised by the bus");
    return board_description(identification->board.board) + QStringLiteral(", board table: ")
        + visible_text(identification->board.source);
}

// Only the script's file name is given, not its folder. plan.mapper may be null when the user
// supplied the script, so it is tested before its name is used.
QString mapper_line(const DumpPlan &plan)
{
    const QString script = visible_text(QFileInfo(plan.script).fileName());
    return plan.mapper ? QStringLiteral("%1, script %2").arg(QLatin1String(plan.mapper->name), script)
                       : QStringLiteral("script %1").arg(script);
}

QString database_line(const DumpResult &result, bool rom)
{
    if (!rom)
        return QStringLiteral("not looked up: the database lists ROMs, not saves");
    const VerifyReport &check = result.romCheck;
    if (check.verified)
        return QStringLiteral("%1, matched by %2, the strongest hash the entry lists")
            .arg(visible_text(check.match.name), match_hash_name(check.matchedBy));
    // Kept apart from the last answer: without a database, a missing match says nothing about the
    // bytes.
    if (!check.databaseAvailable)
        return QStringLiteral("no database was found");
    return QStringLiteral("the database does not list these bytes");
}

// A negative firstDifference means that no byte differed; 0 is a real position, the first byte.
QString second_read_line(const DumpResult &result)
{
    if (!result.readTwice)
        return QStringLiteral("none was made");
    // A dump whose reads differ is no dump and has no report.
    return result.firstDifference < 0 ? QStringLiteral("both reads are identical")
                                      : QStringLiteral("the reads differ first at 0x%1")
                                            .arg(QString::number(result.firstDifference, 16).toUpper());
}

QString reader_line(const DumpResult &result)
{
    const QString label = result.readerLabel.isEmpty() ? QStringLiteral("(no label)") : visible_text(result.readerLabel);
    const QString firmware =
        result.readerFirmware.isEmpty() ? QStringLiteral("unknown") : visible_text(result.readerFirmware);
    return QStringLiteral("%1, firmware %2").arg(label, firmware);
}

} // namespace

// The suffix is added, not swapped for the old one, so "game.bin" and "game.srm" get separate
// reports, "game.bin.txt" and "game.srm.txt".
QString report_path_beside(const QString &dumpPath)
{
    return dumpPath + QStringLiteral(".txt");
}

// The version is joined on at compile time, so MDREADER_VERSION has to be a string literal.
QString report_program()
{
    return QStringLiteral("mdreader " MDREADER_VERSION);
}

// The caller passes the time in, so the same arguments give the same text.
QByteArray dump_report_text(const DumpResult &result, const DumpPlan &plan,
                            const std::optional<InfoReport> &identification, const QDateTime &utc)
{
    const bool rom = plan.operation == Operation::RomDump;
    const FileHashes &hashes = result.hashes;
    const QByteArray &header = result.header;
    const auto line = [](const QString &key, const QString &value) { return key + QStringLiteral(": ") + value; };
    QStringList lines{rom ? QStringLiteral("mdreader ROM dump report") : QStringLiteral("mdreader save dump report"),
                      QString()};
    lines << line(QStringLiteral("File"), visible_text(QFileInfo(result.file).fileName()))
          << line(QStringLiteral("Size"), QStringLiteral("%1 bytes").arg(hashes.size))
          << line(QStringLiteral("CRC32"), crc32_hex(hashes.crc32)) << line(QStringLiteral("MD5"), digest_hex(hashes.md5))
          << line(QStringLiteral("SHA-1"), digest_hex(hashes.sha1))
          << line(QStringLiteral("SHA-256"), digest_hex(hashes.sha256)) << QString();
    // The fields lie at fixed offsets, so a header shorter than this is not shown in part: one
    // line replaces all five.
    if (header.size() >= kSlotHeaderBytes) {
        const QString serial = header_serial(reinterpret_cast<const uint8_t *>(header.constData()), header.size());
        lines << line(QStringLiteral("Header title"), header_text(header, kHeaderOverseasNameOffset, kHeaderNameLength))
              << line(QStringLiteral("Header domestic title"),
                      header_text(header, kHeaderDomesticNameOffset, kHeaderNameLength))
              << line(QStringLiteral("Header serial"),
                      serial.isEmpty() ? QStringLiteral("(blank)") : visible_text(serial))
              << line(QStringLiteral("Header region"), header_text(header, kHeaderRegionOffset, kHeaderRegionLength))
              << line(QStringLiteral("Header version"), serial_version(serial));
    } else {
        lines << line(QStringLiteral("Header"), QStringLiteral("unknown: the cartridge's header was not read"));
    }
    lines << line(QStringLiteral("Header checksum"), checksum_line(result, identification, rom))
          << line(QStringLiteral("Board"), board_line(identification))
          << line(QStringLiteral("Mapper"), mapper_line(plan));
    if (!rom)
        lines << line(QStringLiteral("Save layout"), QLatin1String(save_layout_name(plan.saveLayout)));
    // The verdict is a line of its own without a key. An empty string in the list becomes a blank
    // line between the blocks.
    lines << QString() << visible_text(result.verdictLine) << line(QStringLiteral("No-Intro"), database_line(result, rom))
          << line(QStringLiteral("Second read"), second_read_line(result)) << QString()
          << line(QStringLiteral("Reader"), reader_line(result))
          << line(QStringLiteral("Program"), report_program())
          << line(QStringLiteral("Date"), utc.toUTC().toString(Qt::ISODate));
    // join() puts line feeds only between lines, so the last one gets its own here.
    return (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
}

#include "workers/info_report.h"

#include "cart/dump_name.h"
#include "cart/options.h"
#include "cart/sizes.h"
#include "cart/tables.h"
#include "cart/verify.h"
#include "cart/visible_text.h"
#include "device/reader_link.h"
#include "device/reader_session.h"
#include "workers/reader_busy.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstring>

namespace {

// The report's texts are its own, whichever front end shows them.
QString tr(const char *text)
{
    return QCoreApplication::translate("InfoReport", text);
}

uint32_t read_be32(const uint8_t *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// The checksum covers the identification read only, not the whole ROM.
bool in_builtin_tables(uint32_t crc)
{
    for (int i = 0; i < game_table_count; ++i) {
        if (game_table[i].crc == crc)
            return true;
    }
    for (int i = 0; i < title_table_count; ++i) {
        if (title_table[i].crc == crc)
            return true;
    }
    return false;
}

// The header's serial and what the database knows under it: one message when
// it knows anything, after one for each DAT the database had to skip.
void look_up_serial(const uint8_t *data, const NoIntroDatabase *database, InfoReport &report,
                    const InfoSink &sink)
{
    report.headerSerial = header_serial(data, kCartIdentifyBytes);
    report.headerChecksum = uint16_t(data[0x18E] << 8 | data[0x18F]);
    if (!database)
        return;
    for (const QString &line : database_error_lines(database->loadErrors(), database->folderNotes()))
        sink(MessageKind::Warning, visible_text(line));
    if (report.headerSerial.isEmpty())
        return;
    const QVector<const NoIntroEntry *> candidates = database->findBySerial(report.headerSerial);
    for (const NoIntroEntry *entry : candidates)
        report.databaseMatches.append(*entry);
    const QString line = database_info_line(candidates);
    if (!line.isEmpty())
        sink(MessageKind::Information, visible_text(line));
}

// What the board table says of the cartridge: its board, and the save memory
// its header lacks or misstates; first, as for the DATs, a line for each row
// or file of the table that was skipped.
void take_board(const uint8_t *data, InfoReport &report, const InfoSink &sink)
{
    const BoardTable &table = BoardTable::shared();
    for (const QString &line : table.reportLines())
        sink(MessageKind::Warning, visible_text(line));
    const uint32_t firstLong = uint32_t(data[0]) << 24 | uint32_t(data[1]) << 16 | uint32_t(data[2]) << 8 | data[3];
    const BoardFacts *row = table.find(report.headerSerial, report.headerChecksum, firstLong);
    if (!row)
        return;
    report.hasBoard = true;
    report.board = *row;
    QString line = tr("Board: ") + board_description(row->board);
    if (!row->chip.isEmpty())
        line += QStringLiteral(" (%1, %2 bytes)").arg(row->chip).arg(row->saveBytes);
    if (row->fram)
        line += tr(", FRAM");
    sink(MessageKind::Information, visible_text(line + tr(" — board table: ") + row->source));
    if (!row->saveGiven)
        return;
    const SaveInfo &given = row->save;
    const bool same = given.kind == report.save.kind && given.start == report.save.start && given.end == report.save.end;
    if (same || given.kind == SaveKind::Eeprom) {
        report.save.kind = given.kind == SaveKind::Eeprom ? SaveKind::Eeprom : report.save.kind;
        return;
    }
    report.save = given;
    report.savTypePreset = sav_types[0].value;
    report.savSizePreset = given.panelSize;
    sink(MessageKind::Information,
         tr("Save memory (board table; the header says otherwise): %1 from 0x%2 to 0x%3, %4 bytes")
             .arg(QLatin1String(save_kind_name(given.kind)), QString::number(given.start, 16).toUpper(),
                  QString::number(given.end, 16).toUpper())
             .arg(given.ramBytes));
}

// A board the table does not name but the bus shows: a Realtec board's
// boot block repeating over the ROM area (cart/boards.h). The first repeat
// came with the first read; the others cost a short read each, made only
// when the one before matched.
void recognise_board_on_bus(ReaderLink &link, const uint8_t *start, int length, InfoReport &report,
                            const InfoSink &sink)
{
    const BusRead read = [&link](uint32_t address, uint8_t *out, int bytes) {
        return link.read(address, out, uint32_t(bytes)) == bytes;
    };
    if (!bus_shows_realtec_boot_block(start, length, read))
        return;
    report.hasBoard = true;
    report.boardOnBus = true;
    report.board = BoardFacts();
    report.board.serial = report.headerSerial;
    report.board.board = Board::Realtec;
    report.board.source = tr("the bus");
    QStringList places;
    for (const uint32_t at : kBootBlockRepeats)
        places << QStringLiteral("0x") + QString::number(at, 16).toUpper();
    sink(MessageKind::Information,
         tr("Board: ") + board_description(Board::Realtec)
             + tr(" — recognised by the bus: the vectors and header at 0 show again at %1, as a Realtec board's "
                  "8KB boot block does at power-on")
                   .arg(places.join(QStringLiteral(", "))));
}

// Which database entry the header names (entry_choice.h), and the line that
// says how, when it had more than one to choose from.
void choose_database_entry(const uint8_t *data, const NoIntroDatabase *database, InfoReport &report,
                           const InfoSink &sink)
{
    // A row for the serial and this header checksum names its cartridge.
    const NoIntroEntry *boardEntry = report.hasBoard && report.board.hasChecksum && database
        ? database->findByName(report.board.title)
        : nullptr;
    report.entryChoice = choose_entry(report.databaseMatches, header_keys(data, kCartIdentifyBytes), boardEntry);
    const QString line = entry_choice_line(report.entryChoice, report.databaseMatches.size());
    // That the ROM tells is worth a line only where a save is to be named.
    const bool aboutSave = report.entryChoice.romTells();
    if (!line.isEmpty() && (!aboutSave || report.save.kind != SaveKind::None))
        sink(MessageKind::Information, visible_text(line));
}

// The read that the header's size and the database's entries call for, or
// the bus where the header's size is not to be trusted: its serial names no
// product (a placeholder, or none), or its ROM range is no size a ROM can
// have and the database does not list the serial.
void plan_rom_read(InfoReport &report, const NoIntroDatabase *database, const InfoSink &sink)
{
    uint32_t header = uint32_t(report.romSizePreset);
    // What a Realtec board shows at power-on is its boot block's header, not
    // the ROM's; every Realtec cartridge holds 512 KiB.
    constexpr uint32_t kRealtecRom = 0x80000;
    if (report.hasBoard && report.board.board == Board::Realtec && header != kRealtecRom) {
        header = kRealtecRom;
        report.romSizePreset = int32_t(header);
        sink(MessageKind::Information, tr("Realtec boards hold 512KB: a dump reads that much."));
    }
    if (header < kMinRomSize || header > kMaxRomSize)
        header = 0;
    // A built-in table's size is the cartridge's, whatever its header says.
    const bool namesProduct = !report.fromHeader || !serial_product_code(report.headerSerial).isEmpty();
    const uint32_t saveStart = is_sram(report.save.kind) ? report.save.start : 0;
    const bool listed = std::any_of(report.databaseMatches.begin(), report.databaseMatches.end(),
                                    [](const NoIntroEntry &entry) {
                                        return entry.size >= kMinRomSize && entry.size <= kMaxRomSize;
                                    });
    if (namesProduct && (header || listed)) {
        report.romSizePlan = plan_rom_size(header, report.databaseMatches, saveStart);
        const RomSizePlan &plan = report.romSizePlan;
        if (plan.readSize > header && !plan.probe) {
            report.romSizePreset = int32_t(plan.readSize);
            sink(MessageKind::Information,
                 (header ? tr("The database lists this serial at up to %1KB: a dump reads that much and keeps what "
                              "the database knows.")
                         : tr("The header's ROM range is no size a ROM can have: a dump reads the %1KB the database "
                              "lists for this serial at most and keeps what the database knows."))
                     .arg(plan.readSize / 1024));
        }
        return;
    }
    // Past the linear space a mapper's ROM may go on, as far as the database
    // lists a ROM under the header's own serial, a placeholder's too.
    constexpr uint32_t kLinearSpace = 4u << 20;
    const uint32_t largest =
        header == kLinearSpace && database ? database->largestSizeOfWholeSerial(report.headerSerial) : 0;
    report.romSizePlan =
        plan_rom_size_by_bus(header, database ? database->dumpSizes() : QVector<uint32_t>(), largest, saveStart);
    report.romSizePreset = int32_t(report.romSizePlan.readSize);
    sink(MessageKind::Information,
         (namesProduct ? tr("The header's ROM range is no size a ROM can have, and the database does not list its "
                            "serial: a dump reads %1KB and ends where the data does, or at a length the database "
                            "knows.")
                       : tr("The header's serial names no product, so its ROM size is not taken on trust: a dump "
                            "reads %1KB and ends where the data does, or at a length the database knows."))
             .arg(report.romSizePlan.readSize / 1024));
}

// Whole KiB are shown as such, the rest in bytes: 8192 gives "8KB", 512 gives "512 bytes".
QString size_text(uint32_t bytes)
{
    return bytes % 1024 == 0 ? QString::number(bytes / 1024) + tr("KB") : QString::number(bytes) + tr(" bytes");
}

// The line that says what the header declares about save memory, and the
// save type and size it presets.
QString take_save_info(const uint8_t *data, InfoReport &report)
{
    // `save` refers to the report's own copy, filled in the same statement. None and Unknown
    // return with both save presets still -1; EEPROM sets the type but no size.
    const SaveInfo &save = report.save = read_save_info(data, kCartIdentifyBytes);
    QString what;
    switch (save.kind) {
    case SaveKind::None:
        return tr("Save memory: none");
    case SaveKind::Unknown:
        return tr("Save memory: unknown (") + save.reason + tr(")");
    case SaveKind::Eeprom:
        report.savTypePreset = sav_types[1].value;
        return tr("Save memory: serial EEPROM");
    // The three SRAM kinds differ only in wording and share the presets and the line built after
    // the switch.
    case SaveKind::SramOdd: what = tr("SRAM odd bytes"); break;
    case SaveKind::SramEven: what = tr("SRAM even bytes"); break;
    case SaveKind::SramBoth: what = tr("SRAM both bytes"); break;
    }
    report.savTypePreset = sav_types[0].value;
    report.savSizePreset = save.panelSize;
    return tr("Save memory: ") + what + tr(", ") + size_text(save.ramBytes) + tr(" (bus image ")
        + size_text(save.busBytes) + tr(")");
}

} // namespace

InfoReport run_info_report(const InfoSink &sink, const NoIntroDatabase *database, ReaderLink &link,
                           ReaderSession *session)
{
    InfoReport report;
    // The first 8 KiB, and the vectors and header of a boot block that
    // repeats right after it, in one read.
    static_assert(kBootBlockRepeats[0] == kCartIdentifyBytes, "the first repeat follows the first 8 KiB");
    alignas(4096) uint8_t work[kCartIdentifyBytes + kBootBlockProbeBytes];
    std::memset(work, 0, sizeof work);

    switch (link.open(session)) {
    case ReaderLink::Opened::NotFound:
        sink(MessageKind::Failure, tr("Can not found dump device."));
        return report;
    case ReaderLink::Opened::Busy:
        report.outcome = InfoReport::ReaderBusy;
        sink(MessageKind::Failure, reader_busy_line(link.lock()));
        return report;
    case ReaderLink::Opened::Found:
        break;
    }
    sink(MessageKind::Information, tr("--Device information--"));
    const QByteArray label = QByteArray::fromStdString(link.label());
    report.volumeLabel = QString::fromUtf8(label);
    sink(MessageKind::Information, tr("Driver label: ") + visible_text_of_utf8(label));
    const QByteArray tag = QByteArray::fromStdString(link.firmwareTag());
    report.firmwareTag = QString::fromUtf8(tag);
    sink(MessageKind::Information, tr("Device firmware: ") + visible_text_of_utf8(tag));
    sink(MessageKind::Information, tr("\r\n"));

    if (!link.initialise()) {
        report.outcome = InfoReport::InitFailed;
        sink(MessageKind::Failure, tr("Initialize device error."));
        return report;
    }
    const int got = link.read(0, work, sizeof work);
    if (got < kCartIdentifyBytes) {
        report.outcome = InfoReport::ReadFailed;
        sink(MessageKind::Failure, tr("Read ROM error."));
        return report;
    }

    report.slotHeader = QByteArray(reinterpret_cast<const char *>(work), kSlotHeaderBytes);
    CartInfo cart;
    const int size = identify_cartridge(work, &cart);
    if (size == 0 && !identify_unsized_header(work, &cart)) {
        report.outcome = InfoReport::NotIdentified;
        report.reader = link.binding().identity_only();
        sink(MessageKind::Failure, tr("Can not auto detect cartridge information."));
        sink(MessageKind::Information, tr("Make sure:"));
        sink(MessageKind::Information, tr(" 1.Insert a MD/GENS cartridge."));
        sink(MessageKind::Information, tr(" 2.Turn off anti-virus software."));
        sink(MessageKind::Information, tr(" 3.Cartrodge damaged or dirty."));
        sink(MessageKind::Information, tr(" 4.Unknow cartridge(Try to set by yourself)."));
        sink(MessageKind::Information, tr(" 5.Click <info> again to retry."));
        look_up_serial(work, database, report, sink);
        sink.sectionBreak();
        return report;
    }

    report.outcome = InfoReport::Identified;
    report.reader = link.binding().identity_only();
    report.cart = cart;
    report.overseasName = header_overseas_name(QByteArray(reinterpret_cast<const char *>(work), kCartIdentifyBytes));
    report.fromHeader = !in_builtin_tables(cart_crc32(work, kCartIdentifyBytes));
    report.romSizePreset = size;
    sink(MessageKind::Information, tr("--MD/GENS Cartridge information--"));
    sink(MessageKind::Information, tr("Title: ") + visible_text_of_utf8(cart.title));
    sink(MessageKind::Information, tr("Year: ") + visible_text_of_utf8(cart.year));
    sink(MessageKind::Information, tr("Publisher: ") + visible_text_of_utf8(cart.publisher));
    sink(MessageKind::Information, tr("Alt Title: ") + visible_text_of_utf8(cart.altTitle));
    sink(MessageKind::Information,
         size ? tr("Size: ") + QString::number(size / 1024) + tr("KB")
              : tr("Size: none a ROM can have (the header's ROM range is 0x%1 to 0x%2)")
                    .arg(QString::number(read_be32(work + kHeaderRomStartOffset), 16).toUpper(),
                         QString::number(read_be32(work + kHeaderRomEndOffset), 16).toUpper()));
    sink(MessageKind::Information, take_save_info(work, report));
    look_up_serial(work, database, report, sink);
    take_board(work, report, sink);
    if (!report.hasBoard)
        recognise_board_on_bus(link, work, got, report, sink);
    choose_database_entry(work, database, report, sink);
    plan_rom_read(report, database, sink);
    sink.sectionBreak();
    // A header or a DAT may claim any size up to 2 GiB; a dump reads 1 KiB to
    // 32 MiB, so a claim outside that presets no size.
    const uint32_t claimed = uint32_t(report.romSizePreset);
    if (claimed < kMinRomSize || claimed > kMaxRomSize)
        report.romSizePreset = -1;
    // The mapper follows the size the dump will use: above 4 MiB (40 Mbit
    // included) only the SSF2 mapper reaches all of it.
    report.mapperPreset = report.romSizePreset < 0 ? mmc_types[0].value : mapper_for_rom_size(claimed);
    return report;
}

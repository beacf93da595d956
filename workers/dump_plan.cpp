/*
 * Turns the user's settings and an optional identification report into a DumpPlan: size, mapper,
 * script, name and, for a write, the converted data and a backup path. plan_dump() hands the work
 * to plan_rom() or plan_save(), which fill the same plan in place; plan_save() passes an EEPROM
 * save on to plan_eeprom_save(). plan_write_input() has to come after them, because it measures
 * the file against the size and save kind they settled. A planning step that cannot go on puts the
 * reason in plan.problem and returns false, and plan.ok is set only at the very end.
 */
#include "workers/dump_plan.h"

#include "cart/sizes.h"
#include "cart/verify.h"
#include "script/mapper_choice.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Prefers the name the option list gives a size; one the list does not have falls back to its
// count, so an unlisted 1000 would read "1000 bytes".
QString size_text(uint32_t bytes, OptionList list)
{
    if (const OptionItem *item = find_option_by_value(list, int32_t(bytes)))
        return QString::fromLatin1(item->name);
    return QStringLiteral("%1 bytes").arg(bytes);
}

// A negative value means that no mapper was chosen and gives null, so plan.mapper can stay null
// until a later step fills it in.
const OptionItem *mapper_item(int value)
{
    return value < 0 ? nullptr : find_option_by_value(kMmcTypes, value);
}

// A script from the user settles how the cartridge is read, so the mapper is open only when both
// are absent.
bool needs_mapper(const DumpSettings &settings)
{
    return settings.mapper < 0 && settings.script.isEmpty();
}

// Takes a null report too, so that callers can dereference the report once this has returned true.
bool identified(const InfoReport *report)
{
    return report && report->outcome == InfoReport::Identified;
}

// The database entry the cartridge's header names, when it names one.
const NoIntroEntry *header_entry(const InfoReport *report)
{
    return identified(report) ? report->entryChoice.entry() : nullptr;
}

// Two entries come out as "Using A and B from C."; an empty list, when the user gave every value,
// adds no note.
void take_note(DumpPlan &plan, const QStringList &taken, const QString &source)
{
    if (!taken.isEmpty())
        plan.notes << QStringLiteral("Using %1 from %2.").arg(taken.join(QStringLiteral(" and ")), source);
}

// The script of the board the table names, unless the user chose a mapper
// type or a script. True when the board has one.
bool take_board_script(const DumpSettings &settings, const InfoReport *report, const QString &programDir,
                       DumpPlan &plan)
{
    // The test looks at the user's settings and not at plan.mapper, so a mapper the plan filled in
    // by itself does not keep the board's script out.
    if (!identified(report) || !report->hasBoard || !needs_mapper(settings))
        return false;
    const QString file = board_script_file(report->board.board);
    // A board without a script leaves plan.script empty, and plan_dump() then falls back to the
    // mapper's script.
    if (file.isEmpty())
        return false;
    plan.script = programDir + QStringLiteral("/mapper/") + file;
    plan.notes << QStringLiteral("Using the script %1 for the %2 board (%3).")
                      .arg(file, board_description(report->board.board),
                           report->boardOnBus ? QStringLiteral("recognised by the bus: its 8 KiB boot block repeats "
                                                               "over the ROM area")
                                              : QStringLiteral("board table"));
    return true;
}

// The settings come first and the identification fills what they leave open. With a size and a
// mapper or script given, the report is not looked at; without an identified report, whatever is
// open is named in plan.problem. A size of 0 means that none was given.
bool plan_rom(const DumpSettings &settings, const InfoReport *report, const QString &programDir, DumpPlan &plan)
{
    const bool needMapper = needs_mapper(settings);
    plan.size = settings.romSize;
    if (plan.size && !needMapper)
        return true;
    QStringList taken;
    if (identified(report)) {
        if (!plan.size) {
            // Must be caught before the cast below, where -1 would turn into a size of 4294967295
            // bytes.
            if (report->romSizePreset < 0) {
                plan.problem = QStringLiteral("The cartridge's size is not one a dump can read (1 KiB to 32 MiB): "
                                              "give --rom-size.");
                return false;
            }
            plan.size = uint32_t(report->romSizePreset);
            taken << QStringLiteral("ROM size %1").arg(size_text(plan.size, kRomSizes));
            // The read may go past the size, and the dump end before it.
            if (report->romSizePlan.readSize) {
                plan.romSize = report->romSizePlan;
                // Replaced only after the note took its text: the note names the preset, while the
                // read and the mapper choice below go by readSize.
                plan.size = plan.romSize.readSize;
            }
        }
        if (needMapper) {
            // The size the dump uses decides: above 4 MiB only SSF2 reaches it all.
            const int bySize = mapper_for_rom_size(plan.size);
            // The first entry of mmc_types counts as "the size asks for nothing special": only
            // then does the identification's mapper stand, otherwise the size overrules it. The
            // value must be one kMmcTypes lists, since the item is dereferenced right after.
            plan.mapper = mapper_item(bySize != mmc_types[0].value ? bySize : report->mapperPreset);
            taken << QStringLiteral("mapper %1").arg(QLatin1String(plan.mapper->name));
        }
        take_note(plan, taken, QStringLiteral("the cartridge's identification"));
        take_board_script(settings, report, programDir, plan);
        // Only a script of the user's silences these notes; a mapper type chosen by the user does
        // not.
        if (report->hasBoard && settings.script.isEmpty()) {
            switch (report->board.board) {
            case Board::PierSolar:
                plan.notes << QStringLiteral("The board table names a %1 board, for which no mapper script exists "
                                             "yet: the ROM is read as plain ROM and may be incomplete.")
                                  .arg(board_description(report->board.board));
                break;
            case Board::Svp:
                plan.notes << QStringLiteral("The SVP chip sits beside the ROM, not in front of it: the ROM reads as "
                                             "plain ROM.");
                break;
            default:
                break;
            }
        }
        return true;
    }
    // Never what a panel shows from an earlier cartridge: the user says.
    QStringList missing;
    // The return at the top took the case where nothing is open, so at least one entry is added
    // here and the joined text is not empty.
    if (!plan.size)
        missing << (settings.choicesInPanel ? QStringLiteral("the ROM size") : QStringLiteral("--rom-size"));
    if (needMapper)
        missing << (settings.choicesInPanel ? QStringLiteral("the mapper type") : QStringLiteral("--mapper"));
    uint32_t claimed = 0;
    // The conditional yields a temporary, and binding it to a const reference keeps it alive for
    // the raw pointer handed to header_rom_size().
    const QByteArray &header = report ? report->slotHeader : QByteArray();
    const QString hint = header_rom_size(reinterpret_cast<const uint8_t *>(header.constData()), header.size(), &claimed)
        ? QStringLiteral(" Its header claims %1 bytes.").arg(claimed)
        : QString();
    // The same refusal in two wordings: one names the panel's choices, the other the command
    // line's options, matching the entries in missing.
    plan.problem = settings.choicesInPanel
        ? QStringLiteral("The cartridge was not identified, so the dump cannot be set up from it: choose %1 in the "
                         "settings panel, then press Dump again.%2")
              .arg(missing.join(QStringLiteral(" and ")), hint)
        : QStringLiteral("The cartridge was not identified, so the dump cannot be set up from it: give %1.%2")
              .arg(missing.join(QStringLiteral(" and ")), hint);
    return false;
}

// A serial EEPROM's save: its bytes in address order, read by the board's script.
bool plan_eeprom_save(const DumpSettings &settings, const InfoReport *report, const QString &programDir,
                      DumpPlan &plan)
{
    // Comes ahead of the script test, so a board of this kind is refused even if it has a script.
    // A mapper or script from the user makes needs_mapper() false and passes both tests.
    if (report->hasBoard && board_save_needs_byte_writes(report->board.board) && needs_mapper(settings)) {
        plan.problem = QStringLiteral("The cartridge keeps its save in a serial EEPROM on a %1 board, which clocks "
                                      "the chip with byte writes; this reader makes 16-bit writes only (on this "
                                      "board the switch between ROM and EEPROM), so the save can be neither read "
                                      "nor written through it. Nothing was read or written.")
                           .arg(board_description(report->board.board));
        return false;
    }
    // Looks at the board alone. A mapper or script from the user lets the plan go on without a
    // table row, so hasBoard has to be tested again before the row is used below.
    const bool scripted = report->hasBoard && !board_script_file(report->board.board).isEmpty();
    if (!scripted && needs_mapper(settings)) {
        plan.problem = report->hasBoard
            ? QStringLiteral("The cartridge keeps its save in a serial EEPROM on a %1 board, which no mapper "
                             "script reads yet.")
                  .arg(board_description(report->board.board))
            : QStringLiteral("The header declares a serial EEPROM, but the board table has no row for serial "
                             "%1 that says how it is wired: add one to %2.")
                  .arg(report->headerSerial.trimmed(), BoardTable::userFileNamed());
        return false;
    }
    // A size from the user skips the table altogether, its 64 KiB limit included.
    if (!plan.size) {
        if (!report->hasBoard || !report->board.saveBytes) {
            plan.problem = QStringLiteral("The board table does not give the EEPROM's size: give --save-size.");
            return false;
        }
        // A user's row may say anything; no serial EEPROM of a cartridge is larger.
        constexpr uint32_t kLargestEeprom = 64 * 1024;
        // A row of 65536 bytes still passes; 65537 is refused.
        if (report->board.saveBytes > kLargestEeprom) {
            plan.problem = QStringLiteral("The board table gives the EEPROM %1 bytes; a cartridge's serial EEPROM "
                                          "holds at most 64 KiB: correct the row for serial %2.")
                               .arg(report->board.saveBytes)
                               .arg(report->headerSerial.trimmed());
            return false;
        }
        plan.size = report->board.saveBytes;
        plan.notes << QStringLiteral("Using save size %1 bytes (%2) from the board table.")
                          .arg(plan.size)
                          .arg(report->board.chip);
    }
    if (settings.saveLayout != SaveLayout::Bus)
        plan.notes << QStringLiteral("An EEPROM save is kept as its bytes in address order; the save layout %1 "
                                     "is for save RAM and does not apply.")
                          .arg(QLatin1String(save_layout_name(settings.saveLayout)));
    // Replaces the layout plan_save() copied from the settings, so the note above is the only
    // trace of another choice.
    plan.saveLayout = SaveLayout::Bus;
    if (needs_mapper(settings)) {
        // If the mapper is still open here, the test for a script above has passed, so
        // take_board_script() finds one and this mapper does not pick the script.
        plan.mapper = mapper_item(report->mapperPreset);
        take_board_script(settings, report, programDir, plan);
    }
    return true;
}

// Handles three cases in turn: an identified cartridge, a report without an identification, and no
// report. Only the first knows the save's kind, base and switch; the other two leave those fields
// of the plan as they were.
bool plan_save(const DumpSettings &settings, const InfoReport *report, const QString &programDir, DumpPlan &plan)
{
    const bool needMapper = needs_mapper(settings);
    plan.size = settings.saveSize;
    plan.saveLayout = settings.saveLayout;
    QStringList taken;
    if (identified(report)) {
        // Filled in before the EEPROM branch returns: plan_eeprom_save() does not set them, and
        // the file conversion, the backup's suffix and the save's name depend on the kind.
        plan.saveKind = report->save.kind;
        plan.saveBase = report->save.base;
        if (report->hasBoard)
            plan.saveSwitch = board_save_switch(report->board.board);
        if (report->save.kind == SaveKind::Eeprom)
            return plan_eeprom_save(settings, report, programDir, plan);
        // Stands before the size is looked at, so that giving a size does not get a write past it.
        // A read goes on, and for a header that declares no save it needs a size from the user.
        if (settings.operation == Operation::SaveWrite
            && (report->save.kind == SaveKind::None || report->save.kind == SaveKind::Unknown)) {
            // Never guessed: a size given does not say what the memory is.
            plan.problem = QStringLiteral("The cartridge declares no save memory that could be written (%1), so "
                                          "nothing was written. If it has one all the same, add a row for serial %2 "
                                          "to %3 that says what it is and where it sits.")
                               .arg(report->save.kind == SaveKind::None ? QStringLiteral("its header has none")
                                                                       : report->save.reason,
                                    report->headerSerial.trimmed(), BoardTable::userFileNamed());
            return false;
        }
        if (!plan.size) {
            if (report->save.kind == SaveKind::None) {
                plan.problem = QStringLiteral("The cartridge's header declares no save memory: give --save-size "
                                              "to read the save area anyway.");
                return false;
            }
            if (!is_sram(report->save.kind)) {
                plan.problem = QStringLiteral("The header's save memory fields make no sense (%1): give "
                                              "--save-size.")
                                   .arg(report->save.reason);
                return false;
            }
            // A dump reads the settings panel's size that holds the save; a
            // write takes exactly the save's bus image, which the file's
            // layouts are measured against, in whole 16-bit words (a save
            // that ends on an even byte takes the word's other byte too).
            plan.size = report->save.panelSize > 0 && settings.operation != Operation::SaveWrite
                ? uint32_t(report->save.panelSize)
                : settings.operation == Operation::SaveWrite ? (report->save.busBytes + 1) & ~1u
                                                             : report->save.busBytes;
            // For a write the size was rounded up to an even count: 8191 gives (8191 + 1) & ~1 =
            // 8192, while 8192 stays 8192 because the low bit of 8193 is dropped. A dump without a
            // panel size takes busBytes unrounded.
            taken << QStringLiteral("save size %1").arg(size_text(plan.size, kSavSizes));
        } else if (report->save.kind == SaveKind::None) {
            // Only a dump with a size from the user gets here, since a write to a cartridge
            // without declared save memory was refused above.
            plan.readsUndeclaredSave = true;
        }
        if (needMapper) {
            // The size has no say in this choice, unlike in plan_rom().
            plan.mapper = mapper_item(report->mapperPreset);
            taken << QStringLiteral("mapper %1").arg(QLatin1String(plan.mapper->name));
        }
        take_note(plan, taken, QStringLiteral("the cartridge's identification"));
        take_board_script(settings, report, programDir, plan);
        return true;
    }
    // Without a report neither size nor layout is tested. This relies on
    // plan_needs_identification(), which lets a save dump go without one only when a size, the bus
    // layout, an output and a mapper or script are all given.
    if (report) {
        // Read, but not identified: nothing is known of its save memory.
        if (!plan.size) {
            plan.problem = settings.choicesInPanel
                ? QStringLiteral("The cartridge was not identified, so its save memory is not known: choose the save "
                                 "size in the settings panel, then press Read RAM again.")
                : QStringLiteral("The cartridge was not identified, so its save memory is not known: give "
                                 "--save-size.");
            return false;
        }
        if (settings.saveLayout != SaveLayout::Bus) {
            plan.problem = QStringLiteral("The cartridge was not identified, so the save layout %1 cannot be "
                                          "made: use --save-layout bus.")
                               .arg(QLatin1String(save_layout_name(settings.saveLayout)));
            return false;
        }
    }
    if (needMapper) {
        // Save RAM is switched the same way on every mapper type.
        plan.mapper = mapper_item(mmc_types[0].value);
        plan.notes << QStringLiteral("Using mapper %1, the default for a cartridge that was not identified.")
                          .arg(QLatin1String(plan.mapper->name));
    }
    return true;
}

// The save file to write, as the bus image the cartridge's save takes, and
// the backup's name in the backups folder beside it.
bool plan_write_input(const DumpSettings &settings, const QByteArray &content, DumpPlan &plan)
{
    // The file's bytes are already in content; its path serves only for the messages and for the
    // backup's folder and name.
    const QFileInfo info(settings.input);
    QString reason;
    // Null when the user named no layout. The layout used comes back in plan.inputLayout either
    // way, and the note below tells the two cases apart.
    const SaveLayout *forced = settings.saveLayoutGiven ? &settings.saveLayout : nullptr;
    if (!bus_image_of_file(content, plan.saveKind, plan.size, forced, &plan.writeImage, &plan.inputLayout, &reason)) {
        plan.problem = QStringLiteral("%1 is no save of this cartridge: %2. Nothing was written.")
                           .arg(settings.input, reason);
        return false;
    }
    const QString suffix = plan.saveKind == SaveKind::Eeprom ? QStringLiteral(".eep") : QStringLiteral(".srm");
    // The stamp is taken when the plan is made, not when the write starts. It is in UTC, so names
    // sort by time across clock changes, and it has no colons, which Windows file names cannot
    // hold. completeBaseName() drops only the last suffix: Game.v1.srm is backed up under a name
    // starting with Game.v1.backup-.
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    // In a folder of their own, so that backups never crowd the saves or
    // get picked for a save by a file dialog or an emulator.
    plan.backup = info.absoluteDir().filePath(QStringLiteral("backups/") + info.completeBaseName()
                                              + QStringLiteral(".backup-") + stamp + suffix);
    plan.notes << (forced ? QStringLiteral("The file is taken as a save in the %1 layout, as given (%2 bytes).")
                          : QStringLiteral("The file holds the save in the %1 layout (%2 bytes)."))
                      .arg(QLatin1String(save_layout_name(plan.inputLayout)))
                      .arg(content.size());
    return true;
}

} // namespace

// Names a save from the report alone, by the same save_dump_name() that plan_dump() uses. A report
// that is not identified gives no entry, an empty header name and no save kind.
OutputName planned_save_name(const InfoReport &report)
{
    return save_dump_name(header_entry(&report), identified(&report) ? report.overseasName : QString(),
                          identified(&report) ? report.save.kind : SaveKind::None);
}

// Tells whether plan_dump() needs a report for these settings. A save write always does, because
// plan_dump() refuses one for a cartridge that was not identified.
bool plan_needs_identification(const DumpSettings &settings)
{
    // Without a mapper type or script of the user's, the board decides the script.
    if (needs_mapper(settings) || settings.operation == Operation::SaveWrite)
        return true;
    if (settings.operation == Operation::RomDump)
        return !settings.romSize;
    // Each of these three leaves something to the report: the size, the conversion to another
    // layout, or the name of the file.
    return !settings.saveSize || settings.saveLayout != SaveLayout::Bus || settings.output.isEmpty();
}

// On success problem is left untouched; on failure it is written without a null check, so the
// caller has to pass a valid pointer.
bool read_save_input(const QString &path, QByteArray *content, QString *problem)
{
    QString why;
    if (read_save_file(path, content, &why))
        return true;
    *problem = QStringLiteral("%1 cannot be written to the cartridge: %2. Nothing was written.").arg(path, why);
    return false;
}

bool operation_from_number(int number, Operation *operation, QString *problem)
{
    // 1 has no operation and ends, like other unlisted numbers, in the failure below, with
    // *operation unchanged.
    switch (number) {
    case 0: *operation = Operation::RomDump; return true;
    case 2: *operation = Operation::SaveDump; return true;
    case 3: *operation = Operation::SaveWrite; return true;
    }
    *problem = QStringLiteral("Unknow operate!");
    return false;
}

// Goes from refusals to size and mapper, then the file to write, then script and name. A null
// report is allowed, and input is used for a save write only. An early return hands back a partly
// filled plan, so ok has to be looked at before the other fields.
DumpPlan plan_dump(const DumpSettings &settings, const InfoReport *report, const QString &programDir,
                   const QByteArray &input)
{
    DumpPlan plan;
    plan.operation = settings.operation;
    // Stays null for a user's script without a mapper type, since the planning steps choose a
    // mapper only when needs_mapper() holds.
    plan.mapper = mapper_item(settings.mapper);
    // A report that found no cartridge to read has said why.
    if (report && report->outcome != InfoReport::Identified && report->outcome != InfoReport::NotIdentified)
        return plan;
    const bool rom = settings.operation == Operation::RomDump;
    // What the save memory is must be known to write it: never guessed.
    if (settings.operation == Operation::SaveWrite && !identified(report)) {
        plan.problem = QStringLiteral("The cartridge was not identified, so its save memory is not known: nothing was "
                                      "written. Seat the cartridge again; info shows what is read of it.");
        return plan;
    }
    if (!(rom ? plan_rom(settings, report, programDir, plan) : plan_save(settings, report, programDir, plan)))
        return plan;
    if (settings.operation == Operation::SaveWrite && !plan_write_input(settings, input, plan))
        return plan;
    // The user's script comes first, then the board's, then the mapper's. The order matters: with
    // a script and no mapper type plan.mapper can be null, and the last branch dereferences it.
    if (!settings.script.isEmpty())
        plan.script = QFileInfo(settings.script).absoluteFilePath();
    else if (plan.script.isEmpty())
        plan.script = mapper_script_path(programDir, plan.mapper->value);
    const QString header = identified(report) ? report->overseasName : QString();
    plan.name = rom ? rom_dump_name(header_entry(report), header)
                    : save_dump_name(header_entry(report), header, plan.saveKind);
    // A save is named like its ROM; where only the ROM tells which entry that
    // is, the dump reads it first, with the script a ROM dump would run.
    plan.nameReadsRom = settings.operation == Operation::SaveDump && settings.output.isEmpty()
        && settings.script.isEmpty() && identified(report)
        && (report->entryChoice.romTells() || (report->romSizePlan.fromBus && !header_entry(report)));
    plan.ok = true;
    return plan;
}

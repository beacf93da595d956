#include "cli/dump_command.h"

#include "cart/data_dir.h"
#include "cart/nointro.h"
#include "cart/save_layout.h"
#include "cart/sizes.h"
#include "cli/json_report.h"
#include "cli/memory_output.h"
#include "cli/output_name.h"
#include "cli/worker_run.h"
#include "device/device.h"
#include "device/reader_session.h"
#include "script/mapper_choice.h"
#include "workers/famicom_thread.h"
#include "workers/info_report.h"
#include "workers/output_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace {

QString tr_main(const char *text)
{
    return QCoreApplication::translate("MainTab", text);
}

QString save_file_error(const QString &path, const QString &reason)
{
    return FamicomThread::tr("Save file error.") + QLatin1Char(' ') + path + QLatin1String(": ") + reason;
}

QString system_reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

constexpr int64_t kBytesEqual = -1;

// The first offset at which two reads differ, or kBytesEqual. The shorter one
// differs where it ends.
int64_t first_difference(const QByteArray &x, const QByteArray &y)
{
    const int common = qMin(x.size(), y.size());
    for (int i = 0; i < common; ++i) {
        if (x[i] != y[i])
            return i;
    }
    return x.size() == y.size() ? kBytesEqual : common;
}

struct DumpPlan {
    const OptionItem *mapper = nullptr;
    uint32_t size = 0;
    QString script;
    SaveKind saveKind = SaveKind::None; // what the header declares, when it was read
    QString headerName;                 // the header's overseas name, when it was read
    ReaderBinding identified;           // the reader of the identification, when it ran
};

QString size_text(uint32_t bytes, OptionList list)
{
    if (const OptionItem *item = find_option_by_value(list, int32_t(bytes)))
        return QString::fromLatin1(item->name);
    return QStringLiteral("%1 bytes").arg(bytes);
}

InfoReport run_report(ConsoleOutput &out, QJsonObject &json, DumpPlan &plan)
{
    const InfoReport report = run_info_report([&out](const QString &message) { out.message(message); },
                                              &NoIntroDatabase::shared());
    // The dump is sized for this cartridge: it reads this reader or nothing.
    plan.identified = device_binding;
    json[QStringLiteral("identification")] = identification_json(report);
    return report;
}

// Fills what the user left out of a ROM dump from the cartridge's
// identification.
bool complete_rom_plan(const CliRequest &request, ConsoleOutput &out, QJsonObject &json, DumpPlan &plan)
{
    const bool needMapper = !plan.mapper && request.script.isEmpty();
    if (plan.size && !needMapper)
        return true;
    const InfoReport report = run_report(out, json, plan);
    if (report.outcome == InfoReport::NotIdentified) {
        QStringList missing;
        if (!plan.size)
            missing << QStringLiteral("--rom-size");
        if (needMapper)
            missing << QStringLiteral("--mapper");
        out.problem(QStringLiteral("The cartridge was not identified, so the dump cannot be set up from it: give %1.")
                        .arg(missing.join(QStringLiteral(" and "))));
        return false;
    }
    if (report.outcome != InfoReport::Identified)
        return false;
    QStringList taken;
    if (!plan.size) {
        if (report.romSizePreset < 0) {
            out.problem(QStringLiteral("The cartridge's size is not one a dump can read (1 KiB to 32 MiB): "
                                       "give --rom-size."));
            return false;
        }
        plan.size = uint32_t(report.romSizePreset);
        taken << QStringLiteral("ROM size %1").arg(size_text(plan.size, kRomSizes));
    }
    if (needMapper) {
        // The size the dump uses decides: above 4 MiB only SSF2 reaches it all.
        const int bySize = mapper_for_rom_size(plan.size);
        plan.mapper = find_option_by_value(kMmcTypes, bySize != mmc_types[0].value ? bySize : report.mapperPreset);
        taken << QStringLiteral("mapper %1").arg(QLatin1String(plan.mapper->name));
    }
    out.note(QStringLiteral("Using %1 from the cartridge's identification.").arg(taken.join(QStringLiteral(" and "))));
    return true;
}

// Fills what the user left out of a save dump: the size from the header's
// save memory fields, which a layout other than the bus image and a name of
// the cartridge's own need too.
bool complete_save_plan(const CliRequest &request, ConsoleOutput &out, QJsonObject &json, DumpPlan &plan)
{
    const bool needMapper = !plan.mapper && request.script.isEmpty();
    const bool needHeader = !plan.size || request.saveLayout != SaveLayout::Bus || request.output.isEmpty();
    QStringList taken;
    if (needHeader) {
        const InfoReport report = run_report(out, json, plan);
        if (report.outcome != InfoReport::Identified && report.outcome != InfoReport::NotIdentified)
            return false;
        if (report.outcome == InfoReport::NotIdentified) {
            if (!plan.size) {
                out.problem(QStringLiteral("The cartridge was not identified, so its save memory is not known: "
                                           "give --save-size."));
                return false;
            }
            if (request.saveLayout != SaveLayout::Bus) {
                out.problem(QStringLiteral("The cartridge was not identified, so the save layout %1 cannot be "
                                           "made: use --save-layout bus.")
                                .arg(QLatin1String(save_layout_name(request.saveLayout))));
                return false;
            }
        } else {
            plan.saveKind = report.save.kind;
            plan.headerName = report.overseasName;
            if (report.save.kind == SaveKind::Eeprom) {
                out.problem(QStringLiteral("serial EEPROM saves are not supported yet"));
                return false;
            }
            if (!plan.size) {
                if (report.save.kind == SaveKind::None) {
                    out.problem(QStringLiteral("The cartridge's header declares no save memory: give --save-size "
                                               "to read the save area anyway."));
                    return false;
                }
                if (!is_sram(report.save.kind)) {
                    out.problem(QStringLiteral("The header's save memory fields make no sense (%1): give "
                                               "--save-size.")
                                    .arg(report.save.reason));
                    return false;
                }
                plan.size = report.save.panelSize > 0 ? uint32_t(report.save.panelSize) : report.save.busBytes;
                taken << QStringLiteral("save size %1").arg(size_text(plan.size, kSavSizes));
            }
            if (needMapper) {
                plan.mapper = find_option_by_value(kMmcTypes, report.mapperPreset);
                taken << QStringLiteral("mapper %1").arg(QLatin1String(plan.mapper->name));
            }
            if (!taken.isEmpty()) {
                out.note(QStringLiteral("Using %1 from the cartridge's identification.")
                             .arg(taken.join(QStringLiteral(" and "))));
            }
        }
    }
    if (!plan.mapper && needMapper) {
        plan.mapper = &mmc_types[0];
        out.note(QStringLiteral("Using mapper %1, the settings panel's defaults.").arg(QLatin1String(plan.mapper->name)));
    }
    return true;
}

// One read into memory; fills `bytes`.
bool read_once(FamicomThread &worker, const QString &label, ConsoleOutput &out, QByteArray &bytes)
{
    const MemoryOutput stage("mdreader-dump");
    if (!stage.isValid()) {
        out.problem(QStringLiteral("Can not hold the dump in memory: %1").arg(system_reason(errno)));
        return false;
    }
    worker.outputPath = stage.path();
    if (!run_dump_worker(worker, out, label))
        return false;
    if (!stage.contents(bytes)) {
        out.problem(QStringLiteral("Can not read the dump back from memory."));
        return false;
    }
    return true;
}

// Two reads into memory; `bytes` is the first one, filled only when the
// second matches it, so differing reads write no file. The first read alone
// is checked, into `check`.
bool read_twice(FamicomThread &worker, ConsoleOutput &out, QJsonObject &json, QByteArray &bytes,
                VerifyReport &check, bool &checked)
{
    QByteArray first;
    QByteArray second;
    worker.checkRomDump = true;
    if (!read_once(worker, QStringLiteral("Dumping ROM"), out, first) || stop_signal())
        return false;
    checked = worker.hasVerification;
    check = worker.verification;
    out.note(QStringLiteral("Reading the cartridge a second time to compare."));
    worker.checkRomDump = false;
    if (!read_once(worker, QStringLiteral("Reading again"), out, second))
        return false;
    const int64_t difference = first_difference(first, second);
    json[QStringLiteral("verifyRead")] = QJsonObject{
        {QStringLiteral("identical"), difference == kBytesEqual},
        {QStringLiteral("firstDifference"), difference == kBytesEqual ? QJsonValue() : QJsonValue(qint64(difference))}};
    if (difference != kBytesEqual) {
        out.problem(QStringLiteral("Verify read failed: the two reads differ first at address 0x%1.")
                        .arg(QStringLiteral("%1").arg(difference, 6, 16, QLatin1Char('0')).toUpper()));
        return false;
    }
    out.note(QStringLiteral("Verify read: both reads are identical."));
    bytes = first;
    return true;
}

// The bus image in `bytes` in another layout.
bool apply_layout(QByteArray &bytes, SaveKind kind, SaveLayout layout, ConsoleOutput &out)
{
    QByteArray shaped;
    QString reason;
    if (!apply_save_layout(bytes, kind, layout, &shaped, &reason)) {
        out.problem(QStringLiteral("The save layout %1 cannot be made: %2.")
                        .arg(QLatin1String(save_layout_name(layout)), reason));
        return false;
    }
    bytes = shaped;
    out.note(QStringLiteral("Save layout %1: %2 bytes.").arg(QLatin1String(save_layout_name(layout))).arg(bytes.size()));
    return true;
}

// A file of a name still to be chosen can be made in the current folder.
bool check_current_folder(ConsoleOutput &out)
{
    if (access(".", W_OK | X_OK) == 0)
        return true;
    out.problem(save_file_error(QDir::currentPath(), system_reason(errno)));
    return false;
}

// A name of the cartridge's own in the current folder for a finished dump;
// fills `path`. An existing file is kept unless `force`.
bool name_dump(const QString &noIntroName, const QString &headerName, const QString &suffix, bool force,
               ConsoleOutput &out, QString &path)
{
    const OutputName chosen = choose_output_name(noIntroName, headerName, suffix);
    path = QDir::current().absoluteFilePath(chosen.name);
    const QFileInfo target(path);
    if ((target.exists() || target.isSymLink()) && !force) {
        out.problem(QStringLiteral("%1 exists and was kept: give --force to replace it, or another name with -o.")
                        .arg(chosen.name));
        return false;
    }
    out.note(QStringLiteral("Named after %1: %2").arg(chosen.source, chosen.name));
    return true;
}

} // namespace

bool run_dump(const CliRequest &request, ConsoleOutput &out, QJsonObject &json)
{
    const bool rom = request.command == CliCommand::DumpRom;
    // Where the file goes is checked before the reader is touched.
    const bool named = !request.output.isEmpty();
    if (named) {
        OutputTarget target;
        QString reason;
        if (!resolve_output(request.output, target, reason)) {
            out.problem(save_file_error(request.output, reason));
            return false;
        }
    } else if (!check_current_folder(out)) {
        return false;
    }

    // The identification, every read and the check of the dump are one
    // operation on the reader: nobody else may have it in between.
    const ReaderSession session;
    DumpPlan plan;
    plan.mapper = request.mapper;
    plan.size = rom ? request.romSize : request.saveSize;
    const bool planned = rom ? complete_rom_plan(request, out, json, plan)
                             : complete_save_plan(request, out, json, plan);
    json[QStringLiteral("mapper")] = mapper_json(plan.mapper);
    json[rom ? QStringLiteral("romSize") : QStringLiteral("saveSize")] = size_json(plan.size);
    if (!rom)
        json[QStringLiteral("saveLayout")] = QLatin1String(save_layout_name(request.saveLayout));
    if (!planned)
        return false;

    plan.script = request.script.isEmpty()
        ? mapper_script_path(program_data_dir(), plan.mapper->value)
        : QFileInfo(request.script).absoluteFilePath();
    json[QStringLiteral("script")] = plan.script;
    if (!QFileInfo(plan.script).isFile()) {
        out.problem(tr_main("Not exists script file :"));
        out.problem(plan.script);
        out.setReason(QStringLiteral("no such script file: %1").arg(plan.script));
        return false;
    }

    FamicomThread worker;
    worker.scriptPath = plan.script;
    worker.operation = rom ? RomDump : SaveDump;
    worker.romSize = rom ? plan.size : uint32_t(rom_sizes[0].value);
    worker.saveSize = rom ? uint32_t(sav_sizes[0].value) : plan.size;
    worker.outputPath = request.output;
    worker.expectedReader = plan.identified;
    const QString label = rom ? QStringLiteral("Dumping ROM") : QStringLiteral("Dumping save");
    if (named) {
        json[QStringLiteral("file")] = request.output;
        out.note(tr_main("Reading data from ROM to file:\n") + request.output);
    } else {
        out.note(QStringLiteral("Reading into memory; the file is named once the dump is done."));
    }

    const bool reshape = !rom && request.saveLayout != SaveLayout::Bus;
    const bool twice = rom && request.verifyRead;
    if (named && !reshape && !twice) {
        // The worker writes the file itself.
        const bool ok = run_dump_worker(worker, out, label);
        json[QStringLiteral("verification")] = ok && worker.hasVerification
            ? QJsonValue(verification_json(worker.verification)) : QJsonValue();
        return ok;
    }

    // A dump that is read twice, reshaped or named afterwards is read into
    // memory first and written once it is final.
    VerifyReport check;
    bool checked = false;
    QByteArray bytes;
    bool ok;
    if (twice) {
        ok = read_twice(worker, out, json, bytes, check, checked);
    } else {
        ok = read_once(worker, label, out, bytes);
        checked = worker.hasVerification;
        check = worker.verification;
    }
    if (ok && reshape)
        ok = apply_layout(bytes, plan.saveKind, request.saveLayout, out);
    QString path = request.output;
    if (ok && !named) {
        const QString header = rom ? header_overseas_name(bytes.left(0x200)) : plan.headerName;
        ok = name_dump(checked && check.verified ? check.match.name : QString(), header,
                       rom ? QStringLiteral(".md") : QStringLiteral(".srm"), request.force, out, path);
    }
    if (ok) {
        // A name of the cartridge's own is checked before the dump and given
        // only while still free: a file made there meanwhile is kept too.
        const bool keep = !named && !request.force;
        QString reason;
        const SignalsWait whole;
        ok = write_output(path, bytes.constData(), bytes.size(), reason,
                          keep ? ExistingOutput::Keep : ExistingOutput::Replace);
        if (!ok && keep && reason == system_reason(EEXIST))
            reason += QStringLiteral("; give --force to replace it, or another name with -o");
        if (!ok)
            out.problem(save_file_error(path, reason));
        else if (!named)
            json[QStringLiteral("file")] = path;
    }
    json[QStringLiteral("verification")] = ok && checked ? QJsonValue(verification_json(check)) : QJsonValue();
    return ok;
}

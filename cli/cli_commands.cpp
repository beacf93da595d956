#include "cli/cli_commands.h"

#include "cart/data_dir.h"
#include "cart/nointro.h"
#include "cli/cli_options.h"
#include "cli/console_output.h"
#include "cli/json_report.h"
#include "cli/reader_hint.h"
#include "script/mapper_choice.h"
#include "workers/famicom_thread.h"
#include "workers/info_report.h"
#include "workers/output_file.h"
#include "workers/update_thread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <limits>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What Ctrl-C reaches: the dump worker running now, or the firmware update.
std::atomic<FamicomThread *> activeWorker{nullptr};
std::atomic<bool> updateRunning{false};
std::atomic<bool> interrupted{false};

void on_interrupt(int)
{
    // SA_RESETHAND has put the default action back: a second Ctrl-C ends the
    // program whatever runs.
    if (FamicomThread *worker = activeWorker.load()) {
        worker->cancelRequested = 1;
        interrupted = true;
        return;
    }
    if (updateRunning.load()) {
        static const char text[] = "\nStopping a firmware update now can leave the reader in its boot loader; "
                                   "press Ctrl-C again to stop anyway, then run the update again.\n";
        ssize_t unused = write(STDERR_FILENO, text, sizeof text - 1);
        (void)unused;
        return;
    }
    raise(SIGINT);
}

QString tr_main(const char *text)
{
    return QCoreApplication::translate("MainTab", text);
}

QString hex(uint32_t value, int digits)
{
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

InfoReport run_report(ConsoleOutput &out)
{
    return run_info_report([&out](const QString &message) { out.message(message); },
                           &NoIntroDatabase::shared());
}

// One run of the dump worker, its signals printed in order as they arrive.
bool run_worker(FamicomThread &worker, ConsoleOutput &out, const QString &label)
{
    const int64_t total = worker.operation == RomDump ? worker.romSize : worker.saveSize;
    ProgressMeter meter(out.progressWanted(), label, ProgressMeter::Bytes, total);
    out.setMeter(&meter);
    int verdict = 0;
    QEventLoop loop;
    QObject::connect(&worker, &FamicomThread::log, &loop, [&out](const QString &text) { out.message(text); });
    QObject::connect(&worker, &FamicomThread::set_progress, &loop,
                     [&meter](int ile, int max) { meter.update(ile, max); });
    QObject::connect(&worker, &FamicomThread::error, &loop, [&verdict](int err) { verdict = err; });
    QObject::connect(&worker, &QThread::finished, &loop, &QEventLoop::quit);
    activeWorker = &worker;
    worker.startOperation();
    // A Ctrl-C that came just before the start cleared its request still counts.
    if (interrupted)
        worker.cancelRequested = 1;
    loop.exec();
    activeWorker = nullptr;
    meter.finish();
    out.setMeter(nullptr);
    return verdict == 1;
}

// An anonymous file in memory that a dump writes to through its
// /proc/self/fd name: nothing is ever left on disk, whatever ends the program.
class MemoryOutput
{
public:
    explicit MemoryOutput(const char *name) : fd(memfd_create(name, MFD_CLOEXEC)) {}
    ~MemoryOutput()
    {
        if (fd >= 0)
            close(fd);
    }
    MemoryOutput(const MemoryOutput &) = delete;
    MemoryOutput &operator=(const MemoryOutput &) = delete;

    bool isValid() const { return fd >= 0; }
    QString path() const { return QStringLiteral("/proc/self/fd/%1").arg(fd); }
    // Everything written so far; false when it cannot be read back.
    bool contents(QByteArray &bytes) const
    {
        struct stat st;
        if (fstat(fd, &st) != 0 || st.st_size > std::numeric_limits<int>::max())
            return false;
        bytes.resize(int(st.st_size));
        qint64 done = 0;
        while (done < st.st_size) {
            const ssize_t n = pread(fd, bytes.data() + done, size_t(st.st_size - done), done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            done += n;
        }
        return true;
    }

private:
    int fd;
};

constexpr int64_t kFilesEqual = -1;

// The first offset at which two dumps differ, or kFilesEqual. The shorter one
// differs where it ends.
int64_t first_difference(const QByteArray &x, const QByteArray &y)
{
    const int common = qMin(x.size(), y.size());
    for (int i = 0; i < common; ++i) {
        if (x[i] != y[i])
            return i;
    }
    return x.size() == y.size() ? kFilesEqual : common;
}

QString save_error(const QString &output, const QString &reason)
{
    return FamicomThread::tr("Save file error.") + QLatin1Char(' ') + output + QLatin1String(": ") + reason;
}

struct DumpPlan {
    const OptionItem *mapper = nullptr;
    const OptionItem *size = nullptr;
    QString script;
};

// Fills what the user left out: for a ROM dump from the cartridge's
// identification, for a save dump from the settings panel's defaults.
bool complete_plan(const CliRequest &request, ConsoleOutput &out, QJsonObject &json, DumpPlan &plan)
{
    const bool rom = request.command == CliCommand::DumpRom;
    plan.mapper = request.mapper;
    plan.size = rom ? request.romSize : request.saveSize;
    const bool needMapper = !plan.mapper && request.script.isEmpty();
    if (!rom) {
        QStringList taken;
        if (!plan.size) {
            plan.size = &sav_sizes[0];
            taken << QStringLiteral("save size %1").arg(QLatin1String(plan.size->name));
        }
        if (needMapper) {
            plan.mapper = &mmc_types[0];
            taken << QStringLiteral("mapper %1").arg(QLatin1String(plan.mapper->name));
        }
        if (!taken.isEmpty())
            out.note(QStringLiteral("Using %1, the settings panel's defaults.").arg(taken.join(QStringLiteral(" and "))));
        return true;
    }
    if (plan.size && !needMapper)
        return true;

    const InfoReport report = run_report(out);
    json[QStringLiteral("identification")] = identification_json(report);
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
        plan.size = find_option_by_value(kRomSizes, report.romSizePreset);
        if (!plan.size) {
            out.problem(QStringLiteral("The cartridge's size, %1 bytes, is not one of the ROM sizes offered: "
                                       "give --rom-size (%2).")
                            .arg(report.romSizePreset)
                            .arg(option_names(kRomSizes)));
            return false;
        }
        taken << QStringLiteral("ROM size %1").arg(QLatin1String(plan.size->name));
    }
    if (needMapper) {
        plan.mapper = find_option_by_value(kMmcTypes, report.mapperPreset);
        taken << QStringLiteral("mapper %1").arg(QLatin1String(plan.mapper->name));
    }
    out.note(QStringLiteral("Using %1 from the cartridge's identification.").arg(taken.join(QStringLiteral(" and "))));
    return true;
}

// Two reads into memory; the output is written only when they match, so
// differing reads leave no file behind.
bool dump_twice(FamicomThread &worker, const QString &output, ConsoleOutput &out, QJsonObject &json)
{
    OutputTarget target;
    QString reason;
    if (!resolve_output(output, target, reason)) {
        out.problem(save_error(output, reason));
        return false;
    }
    const MemoryOutput first("mdreader-first-read");
    const MemoryOutput second("mdreader-second-read");
    if (!first.isValid() || !second.isValid()) {
        out.problem(save_error(output, QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    // The first read is the one kept: it alone is checked.
    worker.outputPath = first.path();
    worker.checkRomDump = true;
    if (!run_worker(worker, out, QStringLiteral("Dumping ROM")) || interrupted)
        return false;
    if (worker.hasVerification)
        json[QStringLiteral("verification")] = verification_json(worker.verification);
    out.note(QStringLiteral("Reading the cartridge a second time to compare."));
    worker.outputPath = second.path();
    worker.checkRomDump = false;
    if (!run_worker(worker, out, QStringLiteral("Reading again")))
        return false;
    QByteArray x, y;
    if (!first.contents(x) || !second.contents(y)) {
        out.problem(QStringLiteral("Can not read the two dumps back to compare them."));
        return false;
    }
    const int64_t difference = first_difference(x, y);
    json[QStringLiteral("verifyRead")] = QJsonObject{
        {QStringLiteral("identical"), difference == kFilesEqual},
        {QStringLiteral("firstDifference"), difference == kFilesEqual ? QJsonValue() : QJsonValue(qint64(difference))}};
    if (difference != kFilesEqual) {
        out.problem(QStringLiteral("Verify read failed: the two reads differ first at address 0x%1.")
                        .arg(hex(uint32_t(difference), 6)));
        return false;
    }
    if (!write_output(output, x.constData(), x.size(), reason)) {
        out.problem(save_error(output, reason));
        return false;
    }
    out.note(QStringLiteral("Verify read: both reads are identical."));
    return true;
}

bool run_dump(const CliRequest &request, ConsoleOutput &out, QJsonObject &json)
{
    const bool rom = request.command == CliCommand::DumpRom;
    DumpPlan plan;
    const bool planned = complete_plan(request, out, json, plan);
    json[QStringLiteral("mapper")] = mapper_json(plan.mapper);
    json[rom ? QStringLiteral("romSize") : QStringLiteral("saveSize")] = option_json(plan.size);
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
    worker.romSize = uint32_t(rom ? plan.size->value : rom_sizes[0].value);
    worker.saveSize = uint32_t(rom ? sav_sizes[0].value : plan.size->value);
    json[QStringLiteral("file")] = request.output;
    out.note(tr_main("Reading data from ROM to file:\n") + request.output);

    bool ok;
    if (rom && request.verifyRead) {
        ok = dump_twice(worker, request.output, out, json);
    } else {
        worker.outputPath = request.output;
        ok = run_worker(worker, out, rom ? QStringLiteral("Dumping ROM") : QStringLiteral("Dumping save"));
    }
    if (!ok)
        json[QStringLiteral("verification")] = QJsonValue();
    else if (worker.hasVerification)
        json[QStringLiteral("verification")] = verification_json(worker.verification);
    return ok;
}

bool run_update(ConsoleOutput &out)
{
    UpdateThread worker;
    ProgressMeter meter(out.progressWanted(), QStringLiteral("Updating firmware"), ProgressMeter::Banks, 25);
    out.setMeter(&meter);
    int verdict = 0;
    QEventLoop loop;
    QObject::connect(&worker, &UpdateThread::log, &loop, [&out](const QString &text) { out.message(text); });
    QObject::connect(&worker, &UpdateThread::set_progress, &loop,
                     [&meter](int ile, int max) { meter.update(ile, max); });
    QObject::connect(&worker, &UpdateThread::error, &loop, [&verdict](int err) { verdict = err; });
    QObject::connect(&worker, &QThread::finished, &loop, &QEventLoop::quit);
    updateRunning = true;
    worker.start();
    loop.exec();
    updateRunning = false;
    meter.finish();
    out.setMeter(nullptr);
    return verdict == 1;
}

} // namespace

void install_interrupt_handler()
{
    struct sigaction action = {};
    action.sa_handler = on_interrupt;
    action.sa_flags = SA_RESETHAND | SA_NODEFER | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

int run_cli_request(const CliRequest &request)
{
    ConsoleOutput out(request.quiet, request.json);
    QJsonObject json{{QStringLiteral("schema"), QLatin1String(kJsonSchema)},
                     {QStringLiteral("operation"), command_name(request.command)},
                     {QStringLiteral("mapper"), QJsonValue()},
                     {QStringLiteral("romSize"), QJsonValue()},
                     {QStringLiteral("saveSize"), QJsonValue()},
                     {QStringLiteral("script"), QJsonValue()},
                     {QStringLiteral("identification"), QJsonValue()},
                     {QStringLiteral("file"), QJsonValue()},
                     {QStringLiteral("verification"), QJsonValue()},
                     {QStringLiteral("verifyRead"), QJsonValue()},
                     {QStringLiteral("simulate"), text_json(request.simulate)}};

    bool ok = false;
    switch (request.command) {
    case CliCommand::Info: {
        const InfoReport report = run_report(out);
        json[QStringLiteral("identification")] = identification_json(report);
        ok = report.outcome == InfoReport::Identified;
        break;
    }
    case CliCommand::DumpRom:
    case CliCommand::DumpSave:
        ok = run_dump(request, out, json);
        if (interrupted && !ok)
            out.problem(QStringLiteral("Interrupted: no file was written."));
        out.verdict(ok);
        break;
    case CliCommand::Update:
        ok = run_update(out);
        out.verdict(ok);
        break;
    case CliCommand::None:
        break;
    }

    out.finish(ok, !ok && is_no_reader_line(out.reason()) ? no_reader_hint() : QStringList());
    if (request.json) {
        json[QStringLiteral("result")] = ok ? QStringLiteral("success")
                                            : interrupted ? QStringLiteral("interrupted") : QStringLiteral("failure");
        json[QStringLiteral("log")] = QJsonArray::fromStringList(out.lines());
        json[QStringLiteral("error")] = ok ? QJsonValue() : QJsonValue(out.reason());
        const QByteArray text = QJsonDocument(json).toJson(QJsonDocument::Indented);
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        std::fflush(stdout);
    }
    // The shell's status of a program ended by Ctrl-C.
    if (interrupted && !ok)
        return 128 + SIGINT;
    return ok ? 0 : 1;
}

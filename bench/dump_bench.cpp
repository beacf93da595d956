// mdreader-bench: figures of the dump path for scripts/bench. Not a test: it
// measures and prints, it asserts nothing.
//
//   mdreader-bench dump SCRIPT SIZE OUT [CART]
//       One ROM dump of SIZE bytes into OUT with the real worker and SCRIPT.
//       With CART (a cartridge string, see sim/cartridge.h) against a
//       simulated reader in the process, otherwise against the reader the
//       device link finds. Prints "verdict=V seconds=S mib_per_s=R".
//   mdreader-bench hook LINES
//       Runs a script loop of LINES passes in a VM whose owner the
//       interpreter polls for a cancel request and in one without an owner.
//       Prints both times and the cost per pass.
//
// Every run ends with "peak_rss_kib=N".

#include "script/script_host.h"
#include "sim/sim_platform.h"
#include "workers/dump_job.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: mdreader-bench dump SCRIPT SIZE OUT [CART]\n"
                         "       mdreader-bench hook LINES\n");
    return 2;
}

int dump(const QStringList &args)
{
    if (args.size() < 3 || args.size() > 4)
        return usage();
    if (args.size() == 4) {
        std::string error;
        if (!sim::install_simulated_reader(args[3].toStdString(), &error)) {
            std::fprintf(stderr, "mdreader-bench: %s\n", error.c_str());
            return 1;
        }
    }
    DumpJob job;
    bool succeeded = false;
    QObject::connect(
        &job, &DumpJob::finished, &job, [&](Outcome outcome) { succeeded = outcome == Outcome::Succeeded; },
        Qt::DirectConnection);
    QObject::connect(&job, &DumpJob::log, &job,
                     [](MessageKind, const QString &text) { std::fprintf(stderr, "%s\n", qPrintable(text)); },
                     Qt::DirectConnection);
    job.settings.script = args[0];
    job.settings.romSize = args[1].toUInt();
    job.settings.output = args[2];
    job.settings.operation = Operation::RomDump;

    QElapsedTimer timer;
    timer.start();
    job.startDump();
    job.wait();
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::printf("verdict=%d seconds=%.4f mib_per_s=%.1f\n", succeeded ? 1 : 0, seconds,
                job.settings.romSize / 1048576.0 / seconds);
    return succeeded ? 0 : 1;
}

class SilentOwner : public ScriptOwner
{
public:
    int32_t scriptRoom() const override { return 0; }
    int32_t scriptRead(uint32_t, uint32_t) override { return 0; }
    int32_t scriptWrite(const int32_t *, const int32_t *, int) override { return 0; }
    int32_t scriptReadByte(uint32_t) override { return -1; }
    int32_t scriptAppend(const uint8_t *, uint32_t) override { return 0; }
    void scriptLog(const std::string &) override {}
    void scriptError(const std::string &) override {}
    bool scriptCancelRequested() const override { return false; }
};

double run_loop(ScriptOwner *owner, const QString &path)
{
    HSQUIRRELVM v = create_script_vm(owner);
    QElapsedTimer timer;
    timer.start();
    const SQRESULT result = run_script_file(v, path.toStdString());
    const double seconds = timer.nsecsElapsed() / 1e9;
    close_script_vm(v);
    return SQ_SUCCEEDED(result) ? seconds : -1;
}

int hook(const QStringList &args)
{
    if (args.size() != 1)
        return usage();
    const qint64 lines = args[0].toLongLong();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("loop.nut"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    file.write("local n = 0;\nwhile (n < " + QByteArray::number(lines) + ") {\n    n++;\n}\n");
    file.close();

    SilentOwner owner;
    const double with = run_loop(&owner, path);
    const double without = run_loop(nullptr, path);
    if (with < 0 || without < 0)
        return 1;
    std::printf("passes=%lld with_poll_s=%.4f without_poll_s=%.4f ns_per_pass=%.2f\n",
                static_cast<long long>(lines), with, without, (with - without) * 1e9 / lines);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return usage();
    const QString command = args.takeFirst();
    if (command != QLatin1String("dump") && command != QLatin1String("hook"))
        return usage();
    const int status = command == QLatin1String("dump") ? dump(args) : hook(args);
    rusage resources{};
    getrusage(RUSAGE_SELF, &resources);
    std::printf("peak_rss_kib=%ld\n", resources.ru_maxrss);
    return status;
}

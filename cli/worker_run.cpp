#include "cli/worker_run.h"

#include "workers/famicom_thread.h"
#include "workers/update_thread.h"

#include <QEventLoop>

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace {

// What Ctrl-C reaches: the dump worker running now, or the firmware update.
std::atomic<FamicomThread *> activeWorker{nullptr};
std::atomic<bool> updateRunning{false};
std::atomic<bool> interruptSeen{false};

void on_interrupt(int)
{
    // SA_RESETHAND has put the default action back: a second Ctrl-C ends the
    // program whatever runs.
    if (FamicomThread *worker = activeWorker.load()) {
        worker->cancelRequested = 1;
        interruptSeen = true;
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

} // namespace

void install_interrupt_handler()
{
    struct sigaction action = {};
    action.sa_handler = on_interrupt;
    action.sa_flags = SA_RESETHAND | SA_NODEFER | SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

bool interrupted()
{
    return interruptSeen.load();
}

bool run_dump_worker(FamicomThread &worker, ConsoleOutput &out, const QString &label)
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
    if (interruptSeen)
        worker.cancelRequested = 1;
    loop.exec();
    activeWorker = nullptr;
    meter.finish();
    out.setMeter(nullptr);
    return verdict == 1;
}

bool run_update_worker(ConsoleOutput &out)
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

#include "cli/worker_run.h"

#include "workers/famicom_thread.h"
#include "workers/update_thread.h"

#include <QEventLoop>

#include <atomic>
#include <csignal>
#include <unistd.h>

namespace {

// What a stop signal reaches: the dump worker running now, the firmware
// update, or a step that must end before the program may (writing the file).
std::atomic<FamicomThread *> activeWorker{nullptr};
std::atomic<bool> updateRunning{false};
std::atomic<int> deferDepth{0};
// The first stop signal, 0 for none; a later one ends the program.
std::atomic<int> firstSignal{0};
// The signal that stops the operation once the step running now is over; 0
// while none does (a firmware update goes on after its warning).
std::atomic<int> stopping{0};
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void end_now(int sig)
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(sig, &action, nullptr);
    raise(sig);
}

void say(const char *text, size_t length)
{
    ssize_t unused = write(STDERR_FILENO, text, length);
    (void)unused;
}

void on_stop_signal(int sig)
{
    int none = 0;
    // A second signal ends the program whatever runs: the conventional way
    // out of something that takes too long.
    if (!firstSignal.compare_exchange_strong(none, sig)) {
        end_now(sig);
        return;
    }
    if (FamicomThread *worker = activeWorker.load()) {
        stopping = sig;
        worker->cancelRequested = 1;
        return;
    }
    if (deferDepth.load() > 0) {
        stopping = sig;
        return;
    }
    if (updateRunning.load()) {
        if (sig == SIGINT) {
            static const char text[] = "\nStopping a firmware update now can leave the reader in its boot loader; "
                                       "press Ctrl-C again to stop anyway, then run the update again.\n";
            say(text, sizeof text - 1);
        } else {
            static const char text[] = "\nStopping a firmware update now can leave the reader in its boot loader; "
                                       "the update goes on: send the signal again to stop anyway, then run the "
                                       "update again.\n";
            say(text, sizeof text - 1);
        }
        return;
    }
    end_now(sig);
}

// While `loop` runs, the worker's console lines go to `out`, its progress to
// `meter` and its verdict to `verdict`; its end ends the loop.
template <typename Worker>
void follow(Worker &worker, QEventLoop &loop, ConsoleOutput &out, ProgressMeter &meter, int &verdict)
{
    QObject::connect(&worker, &Worker::log, &loop, [&out](const QString &text) { out.message(text); });
    QObject::connect(&worker, &Worker::set_progress, &loop, [&meter](int ile, int max) { meter.update(ile, max); });
    QObject::connect(&worker, &Worker::error, &loop, [&verdict](int err) { verdict = err; });
    QObject::connect(&worker, &QThread::finished, &loop, &QEventLoop::quit);
}

} // namespace

void install_interrupt_handler()
{
    struct sigaction action = {};
    action.sa_handler = on_stop_signal;
    action.sa_flags = SA_NODEFER | SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int sig : kStopSignals)
        sigaction(sig, &action, nullptr);
}

int stop_signal()
{
    return stopping.load();
}

SignalsWait::SignalsWait()
{
    ++deferDepth;
}

SignalsWait::~SignalsWait()
{
    --deferDepth;
}

bool run_dump_worker(FamicomThread &worker, ConsoleOutput &out, const QString &label)
{
    const int64_t total = worker.operation == RomDump ? worker.romSize : worker.saveSize;
    ProgressMeter meter(out.progressWanted(), label, ProgressMeter::Bytes, total);
    out.setMeter(&meter);
    int verdict = 0;
    QEventLoop loop;
    follow(worker, loop, out, meter, verdict);
    activeWorker = &worker;
    worker.startOperation();
    // A signal that came just before the start cleared its request still counts.
    if (stopping.load())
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
    follow(worker, loop, out, meter, verdict);
    updateRunning = true;
    worker.start();
    loop.exec();
    updateRunning = false;
    meter.finish();
    out.setMeter(nullptr);
    return verdict == 1;
}

#include "cli/worker_run.h"

#include "cli/stop_handler.h"

#include "workers/dump_job.h"
#include "workers/update_thread.h"

#include <QEventLoop>

#include <atomic>
#include <csignal>
#include <memory>

namespace {

// What a stop signal reaches: the dump job running now, which writes a file
// it has begun to write whole, or the firmware update.
std::atomic<DumpJob *> activeWorker{nullptr};
std::atomic<bool> updateRunning{false};
// The first stop signal, 0 for none; a later one ends the program.
std::atomic<int> firstSignal{0};
// The signal that stops the operation once the step running now is over; 0
// while none does (a firmware update goes on after its warning).
std::atomic<int> stopping{0};
// A wait between operations that a stop signal ends, as it ends a dump.
std::atomic<bool> waitStoppable{false};

void on_stop_signal(int sig)
{
    int none = 0;
    // A second signal ends the program whatever runs: the conventional way
    // out of something that takes too long.
    if (!firstSignal.compare_exchange_strong(none, sig)) {
        end_by_signal(sig);
        return;
    }
    if (DumpJob *worker = activeWorker.load()) {
        stopping = sig;
        worker->cancelRequested = 1;
        return;
    }
    if (waitStoppable.load()) {
        stopping = sig;
        return;
    }
    if (updateRunning.load()) {
        if (sig == SIGINT) {
            static const char text[] = "\nStopping a firmware update now can leave the reader in its boot loader; "
                                       "press Ctrl-C again to stop anyway, then run the update again.\n";
            say_from_handler(text, sizeof text - 1);
        } else {
            static const char text[] = "\nStopping a firmware update now can leave the reader in its boot loader; "
                                       "the update goes on: send the signal again to stop anyway, then run the "
                                       "update again.\n";
            say_from_handler(text, sizeof text - 1);
        }
        return;
    }
    end_by_signal(sig);
}

// While `loop` runs, the worker's messages go to `out` and its end ends the
// loop.
template <typename Worker>
void follow(Worker &worker, QEventLoop &loop, ConsoleOutput &out)
{
    QObject::connect(&worker, &Worker::log, &loop,
                     [&out](MessageKind kind, const QString &text) { out.message(kind, text); });
    QObject::connect(&worker, &QThread::finished, &loop, &QEventLoop::quit);
}

} // namespace

void install_interrupt_handler()
{
    // A fresh count: signals that came to an earlier run in this process
    // (a test program runs several) are not the first of this one.
    firstSignal = 0;
    stopping = 0;
    install_stop_handler(on_stop_signal);
}

StoppableWait::StoppableWait()
{
    waitStoppable = true;
}

StoppableWait::~StoppableWait()
{
    waitStoppable = false;
}

int stop_signal()
{
    return stopping.load();
}

Outcome run_dump_job(DumpJob &job, ConsoleOutput &out)
{
    std::unique_ptr<ProgressMeter> meter;
    Outcome outcome = Outcome::Failed;
    QEventLoop loop;
    follow(job, loop, out);
    QObject::connect(&job, &DumpJob::sectionBreak, &loop, [&out] { out.rule(); });
    QObject::connect(&job, &DumpJob::readStarted, &loop, [&](const QString &label) {
        out.setMeter(nullptr);
        meter = std::make_unique<ProgressMeter>(out.progressWanted(), label, ProgressMeter::Bytes, job.plan().size);
        out.setMeter(meter.get());
    });
    QObject::connect(&job, &DumpJob::set_progress, &loop, [&meter](int ile, int max) {
        if (meter)
            meter->update(ile, max);
    });
    QObject::connect(&job, &DumpJob::finished, &loop, [&outcome](Outcome ended) { outcome = ended; });
    activeWorker = &job;
    job.startDump();
    // A signal that came just before the start cleared its request still counts.
    if (stopping.load())
        job.cancelRequested = 1;
    loop.exec();
    activeWorker = nullptr;
    // The lines that end the dump take the bar's place.
    if (meter)
        meter->clear();
    out.setMeter(nullptr);
    return outcome;
}

Outcome run_update_worker(ConsoleOutput &out, bool *noReader, const UpdateThread::Confirmation &confirmation,
                          const UpdateThread::Sleeper &sleeper)
{
    UpdateThread worker;
    worker.set_sleeper(sleeper);
    Outcome outcome = Outcome::Failed;
    QEventLoop loop;
    // Asked on this thread, after the worker's messages before it, which
    // the loop delivers first.
    worker.set_confirmation([&](const UpdateOffer &offer) {
        bool yes = false;
        QMetaObject::invokeMethod(
            &loop,
            [&] {
                updateRunning = false;
                yes = confirmation(offer);
                updateRunning = true;
            },
            Qt::BlockingQueuedConnection);
        return yes;
    });
    ProgressMeter meter(out.progressWanted(), QStringLiteral("Updating firmware"), ProgressMeter::Banks, 25);
    out.setMeter(&meter);
    follow(worker, loop, out);
    QObject::connect(&worker, &UpdateThread::set_progress, &loop,
                     [&meter](int ile, int max) { meter.update(ile, max); });
    QObject::connect(&worker, &UpdateThread::finished, &loop, [&outcome](Outcome ended) { outcome = ended; });
    updateRunning = true;
    worker.start();
    loop.exec();
    updateRunning = false;
    *noReader = worker.readerMissing();
    meter.clear();
    out.setMeter(nullptr);
    return outcome;
}

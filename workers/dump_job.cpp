#include "workers/dump_job.h"

#include "cart/data_dir.h"
#include "device/platform.h"
#include "device/reader_link.h"
#include "device/reader_session.h"

#include <cstdio>
#include <cstdlib>

namespace {

// A cancelled script stops within a fraction of a second; a run that is
// still going after this is stuck outside the interpreter (a reader that
// does not answer).
constexpr unsigned long kStopWaitMs = 5000;

} // namespace

// The run's events as the job's signals, emitted on the run's thread.
class DumpJob::Events : public DumpEvents {
public:
    explicit Events(DumpJob &job) : job(job) {}
    void message(MessageKind kind, const QString &text) override { emit job.log(kind, text); }
    void sectionBreak() override { emit job.sectionBreak(); }
    void progress(int done, int total) override { emit job.set_progress(done, total); }
    void readStarted(const QString &label) override { emit job.readStarted(label); }

private:
    DumpJob &job;
};

DumpJob::DumpJob(QObject *parent) : QThread(parent), programDir(program_data_dir())
{
    register_message_kind();
    register_outcome();
}

DumpJob::~DumpJob()
{
    canceled();
    if (!wait(kStopWaitMs)) {
        // The run still uses this object; destroying it under the thread
        // would be worse than ending here.
        std::fputs("mdreader: the cartridge operation did not stop; ending the program\n", stderr);
        std::fflush(nullptr);
        std::_Exit(EXIT_FAILURE);
    }
}

void DumpJob::canceled()
{
    cancelRequested = 1;
}

void DumpJob::startPlan()
{
    begin(Phase::Plan);
}

void DumpJob::startPlannedDump(const QString &output)
{
    m_plannedOutput = output;
    begin(Phase::PlannedDump);
}

void DumpJob::startDump()
{
    begin(Phase::Dump);
}

void DumpJob::begin(Phase phase)
{
    // Cleared before the thread starts, not when run() begins: a Cancel
    // pressed in between must not be lost.
    cancelRequested = 0;
    m_phase = phase;
    setStackSize(kScriptStackSize);
    start(QThread::NormalPriority);
}

QByteArray DumpJob::dumpedBytes() const
{
    return m_run ? m_run->dumpedBytes() : QByteArray();
}

void DumpJob::run()
{
    // The identification, every read and the check of the dump are one
    // operation on the reader: nobody else may have it in between.
    ReaderSession session(readersInUse.get());
    // The reader's drive may be ejected between operations: the link lets
    // go of it when the run ends.
    ReaderLink link(current_platform());
    Events events(*this);
    DumpRun run(events, link, &session, cancelRequested, database ? *database : NoIntroDatabase::shared(),
                programDir);
    m_run = &run;
    if (m_phase == Phase::Plan) {
        const bool ok = run.plan(settings, identification);
        m_planned = ok ? std::optional<PlannedDump>(run.planned()) : std::nullopt;
        identification = run.usedIdentification();
        m_plan = run.currentPlan();
        m_result = run.result();
        m_ranSettings = run.usedSettings();
        m_run = nullptr;
        emit planned(ok);
        return;
    }
    Outcome outcome = Outcome::Failed;
    if (m_phase == Phase::PlannedDump && m_planned) {
        outcome = run.dump(*m_planned, m_plannedOutput);
    } else if (m_phase == Phase::PlannedDump) {
        run.say(MessageKind::Failure, DumpRun::tr("There is no plan to run: plan the dump first."));
        events.progress(1, 1);
    } else {
        outcome = run.dump(settings, identification);
    }
    m_planned.reset();
    // A run keeps the identification it made.
    identification = run.usedIdentification();
    m_plan = run.currentPlan();
    m_result = run.result();
    m_ranSettings = run.usedSettings();
    // The buffer is still there for a look from the run's thread at the end.
    emit finished(outcome);
    m_run = nullptr;
}

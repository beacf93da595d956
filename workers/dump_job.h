#pragma once
// A dump (dump_run.h) on a thread of its own, for the front ends: the
// window, whose page stays responsive, and the command line, whose signal
// handler can cancel it. A front end fills the settings, starts it, shows
// its signals and presents its result. One run per start; the same job is
// started again for the next operation.

#include "workers/dump_run.h"

#include <QThread>

#include <atomic>
#include <memory>
#include <optional>

class ReadersInUse;

class DumpJob : public QThread
{
    Q_OBJECT

public:
    explicit DumpJob(QObject *parent = nullptr);
    // Stops a running script and waits a bounded time for the run to end;
    // a run that does not end by then (stuck outside the interpreter) ends
    // the process, since the run still uses this object.
    ~DumpJob() override;

    // Set before each start.
    DumpSettings settings;
    // An identification of the inserted cartridge at hand; the job makes one
    // itself when the settings need one and none is given. A run keeps the
    // one it made here.
    std::optional<InfoReport> identification;
    // The No-Intro database used; the program's shared one when null.
    const NoIntroDatabase *database = nullptr;
    // The folder whose mapper/ holds the scripts: program_data_dir() unless set.
    QString programDir;
    // Told of each search for the reader and of the reader found, until the
    // run ends; nothing is told when null. Set before the first start.
    std::shared_ptr<ReadersInUse> readersInUse;

    // Plans the dump (identifying the cartridge first when needed) and ends
    // with planned(): the window shows the plan and asks for the file.
    void startPlan();
    // The dump of the plan the last startPlan() made, into `output` (empty:
    // a name of the cartridge's own; a save write has none); ends with
    // finished(). Settings changed since the plan do not count.
    void startPlannedDump(const QString &output);
    // The whole dump from the settings; ends with finished(Outcome).
    void startDump();

    // The plan of the last run, once planned() came; from the run's thread,
    // the running one.
    const DumpPlan &plan() const { return m_run ? m_run->currentPlan() : m_plan; }
    // The result of the last dump. Read it once the run has ended.
    const DumpResult &result() const { return m_result; }
    // The settings the last run worked from: a planned dump's, with the
    // output it was given.
    const DumpSettings &ranSettings() const { return m_ranSettings; }

    // The bytes of the running read's buffer, from the run's thread while
    // it holds them; empty otherwise.
    QByteArray dumpedBytes() const;

    // Set by canceled() on the GUI thread or a signal handler, polled by the
    // running script's VM; cleared by every start.
    std::atomic<int> cancelRequested{0};

signals:
    void log(MessageKind kind, QString text);
    void set_progress(int ile, int max);
    // The break that closes the section of the identification's report.
    void sectionBreak();
    // The plan is made (ok) or cannot be (its reasons were logged).
    void planned(bool ok);
    // A script run on the cartridge starts; `label` says what it does
    // ("Dumping ROM", "Reading again", "Writing save", ...).
    void readStarted(QString label);
    // How the dump ended: a failure that came after a Cancel is Cancelled.
    // The last signal of every dump.
    void finished(Outcome outcome);

public slots:
    void canceled();

protected:
    void run() override;

private:
    class Events;
    enum class Phase { Plan, PlannedDump, Dump };

    void begin(Phase phase);

    Phase m_phase = Phase::Dump;
    DumpPlan m_plan;
    DumpResult m_result;
    DumpSettings m_ranSettings;
    // What the last startPlan() made, for startPlannedDump().
    std::optional<PlannedDump> m_planned;
    QString m_plannedOutput;
    // The running run, on its thread.
    DumpRun *m_run = nullptr;
};

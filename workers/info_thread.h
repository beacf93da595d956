#pragma once
// The cartridge information report on a thread of its own, so that a reader
// that is slow to answer, and the first read of the No-Intro database, never
// hold up the window. One report per run; its messages arrive as signals.

#include "workers/info_report.h"

#include <QThread>

#include <memory>

class ReadersInUse;

class InfoThread : public QThread
{
    Q_OBJECT

public:
    explicit InfoThread(QObject *parent = nullptr);

    // The database the report looks serials up in; the program's shared one
    // when null.
    const NoIntroDatabase *database = nullptr;
    // Told of the report's search for the reader and of the reader found,
    // until the run ends; nothing is told when null. Set before the first
    // start.
    std::shared_ptr<ReadersInUse> readersInUse;

    // The last run's report. Read it once the run has ended.
    const InfoReport &report() const { return lastReport; }

signals:
    // One message of the report, plain text.
    void log(MessageKind kind, QString text);
    // The break that closes the report's section.
    void sectionBreak();

protected:
    void run() override;

private:
    InfoReport lastReport;
};

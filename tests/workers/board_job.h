#pragma once
// A dump job against a cartridge on one of the simulator's boards, in the
// program's own process, run as a front end runs one command: each run
// starts from its settings with nothing kept from the run before, its files
// in the case's folder, against a database of the case's own DAT.

#include "support/cartridge_images.h"
#include "support/simulated_job.h"

#include "cart/nointro.h"
#include "cart/save_layout.h"

#include <QTemporaryDir>

#include <memory>

class BoardJob : public SimulatedJobTest
{
protected:
    void SetUp() override
    {
        SimulatedJobTest::SetUp();
        ASSERT_TRUE(datDir.isValid());
        list(QByteArray());
    }

    // The database: one DAT of these games.
    void list(const QByteArray &games)
    {
        write_file(datDir.filePath(QStringLiteral("case.dat")), games);
        database = std::make_unique<NoIntroDatabase>(datDir.path());
    }

    // A run with no options but what the case set in job.settings: the
    // operation, into `output` (empty: a name of the cartridge's own in the
    // case's folder). False when it did not end in time.
    bool run(Operation operation, const QString &output = QString())
    {
        job.settings.operation = operation;
        job.settings.output = output;
        job.settings.folder = dir.path();
        job.identification.reset();
        job.database = database.get();
        return runJob();
    }

    // A run with no options at all.
    bool dump(Operation operation, const QString &output = QString())
    {
        job.settings = DumpSettings();
        return run(operation, output);
    }

    QTemporaryDir datDir;
    std::unique_ptr<NoIntroDatabase> database;
};

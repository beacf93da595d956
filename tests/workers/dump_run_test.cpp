// A dump run on the calling thread, with no thread or event loop of its own,
// and a plan that holds from the moment it is shown to the dump that runs it.

#include "device/reader_link.h"
#include "device/reader_session.h"
#include "support/simulated_job.h"
#include "workers/dump_run.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>

#include <atomic>

namespace {

// Every event in the order the run told it.
class RecordedEvents : public DumpEvents {
public:
    void message(MessageKind, const QString &text) override { seen << QStringLiteral("log:") + text; }
    void sectionBreak() override { seen << QStringLiteral("break"); }
    void progress(int done, int total) override
    {
        if (done == total)
            seen << QStringLiteral("progress:%1/%2").arg(done).arg(total);
    }
    void readStarted(const QString &label) override { seen << QStringLiteral("read:") + label; }

    QStringList seen;
};

QByteArray file_bytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class Run : public SimulatedJobTest {};

TEST_F(Run, DumpsOnTheCallingThread)
{
    auto reader = insert(cartridge("plain:1M:3"));
    RecordedEvents events;
    ReaderSession session;
    ReaderLink link(current_platform());
    std::atomic<int> cancel{0};
    DumpRun run(events, link, &session, cancel, NoIntroDatabase::shared(), job.programDir);
    DumpSettings settings;
    settings.operation = Operation::RomDump;
    settings.output = dir.filePath(QStringLiteral("game.md"));
    EXPECT_EQ(run.dump(settings, std::nullopt), Outcome::Succeeded) << events.seen.join('\n').toStdString();
    EXPECT_TRUE(run.result().ok);
    EXPECT_EQ(file_bytes(settings.output), QByteArray(reinterpret_cast<const char *>(reader->cartridge().rom().data()),
                                                      int(reader->cartridge().rom().size())));
    EXPECT_TRUE(events.seen.contains(QStringLiteral("read:Dumping ROM"))) << events.seen.join('\n').toStdString();
    EXPECT_TRUE(events.seen.contains(QStringLiteral("break")));
    EXPECT_EQ(events.seen.last(), QStringLiteral("progress:1/1"));
    ASSERT_TRUE(run.usedIdentification());
    EXPECT_EQ(run.usedIdentification()->outcome, InfoReport::Identified);
}

// What the window showed runs, whatever the settings say by then: only the
// output is given afterwards.
TEST_F(Run, APlannedDumpRunsThePlanShown)
{
    auto reader = insert(cartridge("plain:1M:4"));
    job.settings.operation = Operation::RomDump;
    job.startPlan();
    ASSERT_TRUE(job.wait(60000));
    ASSERT_TRUE(job.plan().ok) << transcript().toStdString();
    const uint32_t shown = job.plan().size;
    ASSERT_GE(shown, 1u << 20);
    // Changed after the plan was shown: not what runs.
    job.settings.romSize = 128 * 1024;
    job.settings.operation = Operation::SaveDump;
    const QString output = dir.filePath(QStringLiteral("chosen.md"));
    job.startPlannedDump(output);
    ASSERT_TRUE(job.wait(60000));
    EXPECT_TRUE(job.result().ok) << transcript().toStdString();
    EXPECT_EQ(job.plan().size, shown);
    EXPECT_EQ(job.plan().operation, Operation::RomDump);
    EXPECT_EQ(file_bytes(output), QByteArray(reinterpret_cast<const char *>(reader->cartridge().rom().data()),
                                             int(reader->cartridge().rom().size())));
}

TEST_F(Run, APlannedDumpWithoutAPlanFails)
{
    insert(cartridge("plain:1M"));
    job.startPlannedDump(dir.filePath(QStringLiteral("x.md")));
    ASSERT_TRUE(job.wait(60000));
    EXPECT_FALSE(job.result().ok);
    EXPECT_TRUE(logs.contains(QStringLiteral("There is no plan to run: plan the dump first.")))
        << transcript().toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("x.md"))));
}

} // namespace

int main(int argc, char **argv)
{
    // The program's folder (the mapper scripts beside it) is the
    // application's.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

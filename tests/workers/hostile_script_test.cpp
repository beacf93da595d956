// The dump job (the window's worker) against mapper scripts that once crashed
// or held the program: every one ends in a failed dump with its reason, on
// its own or soon after a cancel, and leaves no file.

#include "device/boot_link.h"
#include "device/reader_link.h"
#include "script/script_process.h"
#include "sim/sim_platform.h"
#include "support/case_name.h"
#include "support/hostile_scripts.h"
#include "support/outcome_name.h"
#include "workers/dump_job.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>

namespace {

// Runs scripts that misbehave through a DumpJob and checks how the dump ends. The fixture installs
// a simulated platform whose one reader holds a plain 1 MiB cartridge; the platform must be set
// before the job starts. The test writes the script to a temporary folder, connects to the job's
// signals, starts it and waits. The log handler cancels the job at the first line beginning with
// "started", and afterwards the verdict, the log and the folder's listing are compared with what
// the script's table row expects.
class HostileScripts : public ::testing::TestWithParam<HostileScript>
{
protected:
    void SetUp() override
    {
        platform = std::make_unique<sim::SimPlatform>();
        set_platform(platform.get());
        ASSERT_TRUE(dir.isValid());
        sim::Cartridge cartridge;
        ASSERT_TRUE(sim::Cartridge::parse("plain:1M", cartridge, nullptr));
        platform->add_reader(std::make_shared<sim::Reader>(cartridge));
    }

    // Runs before the fixture's members are destroyed, so the global pointer is cleared while the
    // platform still exists.
    void TearDown() override { set_platform(nullptr); }

    // QDir::System adds FIFOs and other special files, Hidden adds dot files, so such leftovers
    // show up too.
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden); }

    std::unique_ptr<sim::SimPlatform> platform;
    QTemporaryDir dir;
    DumpJob job;
};

TEST_P(HostileScripts, EndInAFailureWithItsReasonAndNoFile)
{
    const HostileScript &c = GetParam();
    const QString script = dir.filePath(QStringLiteral("hostile.nut"));
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(hostile_source(c, dir.path()));
    file.close();
    ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("fifo"))).constData(), 0600), 0);
    // Taken once the script and the FIFO exist but before the dump, so an out.md left behind makes
    // the lists differ.
    const QStringList before = files();

    std::mutex mutex;
    QStringList lines;
    std::atomic<bool> started{false};
    QElapsedTimer sinceCancel;
    // The direct connection runs this in the emitting thread; a queued call would wait for an
    // event loop while the test blocks in wait().
    QObject::connect(&job, &DumpJob::log, &job, [&](MessageKind, const QString &text) {
        std::lock_guard<std::mutex> lock(mutex);
        lines << text;
        if (!started && text.startsWith(QLatin1String("started"))) {
            started = true;
            sinceCancel.start();
            job.canceled();
        }
    }, Qt::DirectConnection);
    std::optional<Outcome> verdict;
    QObject::connect(&job, &DumpJob::finished, &job, [&](Outcome outcome) { verdict = outcome; }, Qt::DirectConnection);
    job.settings.script = script;
    job.settings.output = dir.filePath(QStringLiteral("out.md"));
    job.settings.operation = Operation::RomDump;
    job.settings.romSize = 1u << 20;
    job.startDump();
    ASSERT_TRUE(job.wait(120000));

    std::lock_guard<std::mutex> lock(mutex);
    const QString all = lines.join(QLatin1Char('\n'));
    // A script stopped by the cancel ends the dump as cancelled.
    EXPECT_EQ(verdict, needs_cancel(c) ? Outcome::Cancelled : Outcome::Failed) << all.toStdString();
    if (needs_cancel(c)) {
        // Must hold before elapsed() is read, because the timer starts only in the handler.
        ASSERT_TRUE(started) << all.toStdString();
        // The script's process is ended 1 s after the cancel at the latest.
        EXPECT_LT(sinceCancel.elapsed(), kScriptStopGraceMs + 2000);
        EXPECT_TRUE(lines.contains(QStringLiteral("Operation cancelled."))) << all.toStdString();
    } else {
        EXPECT_TRUE(all.contains(QLatin1String(c.reason))) << all.toStdString();
        EXPECT_FALSE(all.contains(QLatin1String("ended with signal"))) << all.toStdString();
    }
    EXPECT_EQ(files(), before);
}

INSTANTIATE_TEST_SUITE_P(Table, HostileScripts, ::testing::ValuesIn(hostile_scripts()),
                         [](const ::testing::TestParamInfo<HostileScript> &info) { return case_name(info.param.name); });

} // namespace

// One command, one lock: a second mdreader-cli asking for the reader while a
// dump sized by the cartridge's identification and read twice runs is turned
// away at every step, also between the steps, and has the reader once the
// command has ended. The command runs in this process on a reader mounted by
// mdreader-sim, so the second one is asked at exactly those moments.

#include "cli/cli_commands.h"
#include "cli/command_line.h"
#include "support/forwarding_platform.h"
#include "support/sim_mount.h"

#include "sim/cartridge.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

extern char *program_invocation_short_name;

namespace {

struct SecondRun {
    int exitCode = -1;
    QString err;
};

// Runs `mdreader-cli --reader DIR info` each time the command opens the
// reader's data file for a read, which it does once per read after the
// identification; counts the command's searches.
class SecondCommand : public ForwardingPlatform {
public:
    SecondCommand(Platform &inner, std::string reader, std::string errFile)
        : ForwardingPlatform(inner), reader(std::move(reader)), errFile(std::move(errFile)) {}

    std::vector<std::string> volumes() override
    {
        ++searches;
        return inner.volumes();
    }
    std::unique_ptr<UncachedFile> open_uncached(const std::string &path) override
    {
        runs.push_back(runInfo());
        return inner.open_uncached(path);
    }

    SecondRun runInfo() const
    {
        const std::string command = std::string("'") + MDREADER_CLI_EXE + "' --reader '" + reader
            + "' info >/dev/null 2>'" + errFile + "'";
        const int status = std::system(command.c_str());
        SecondRun run;
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        QFile err(QString::fromStdString(errFile));
        if (err.open(QIODevice::ReadOnly))
            run.err = QString::fromLocal8Bit(err.readAll());
        return run;
    }

    int searches = 0;
    std::vector<SecondRun> runs;

private:
    std::string reader;
    std::string errFile;
};

using CliLockTest = SimMountTest;

TEST_F(CliLockTest, SecondCommandIsTurnedAwayBetweenTheSteps)
{
    int argc = 1;
    char name[] = "cli_mount_tests";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());

    mount({"--cart", "ssf2:5M"});
    if (IsSkipped() || HasFatalFailure())
        return;
    setenv("MDREADER_VOLUMES", dir.c_str(), 1);
    SecondCommand second(installed_platform(), dir, work.filePath(QStringLiteral("err")).toStdString());
    set_platform(&second);

    const QString out = work.filePath(QStringLiteral("game.md"));
    const CliParse parsed = parse_command_line({QStringLiteral("dump-rom"), QStringLiteral("--verify-read"),
                                                QStringLiteral("--quiet"), QStringLiteral("-o"), out});
    ASSERT_TRUE(parsed.ok) << parsed.error.toStdString();
    EXPECT_EQ(run_cli_request(parsed.request), 0);
    set_platform(nullptr);

    sim::Cartridge cartridge;
    std::string error;
    ASSERT_TRUE(sim::Cartridge::parse("ssf2:5M", cartridge, &error)) << error;
    QFile dumped(out);
    ASSERT_TRUE(dumped.open(QIODevice::ReadOnly));
    EXPECT_EQ(dumped.readAll(),
              QByteArray(reinterpret_cast<const char *>(cartridge.rom().data()), int(cartridge.rom().size())));

    // One search, and the reader held from it through the first read and
    // the second.
    EXPECT_EQ(second.searches, 1);
    EXPECT_GE(second.runs.size(), 2u);
    const QString busy = QStringLiteral("mdreader-cli: The reader is busy: %1 (pid %2) is using it; try again "
                                        "when it has ended.\n")
                             .arg(QString::fromLocal8Bit(program_invocation_short_name))
                             .arg(getpid());
    for (const SecondRun &run : second.runs) {
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.err.toStdString(), busy.toStdString());
    }
    const SecondRun after = second.runInfo();
    EXPECT_EQ(after.exitCode, 0) << after.err.toStdString();
}

} // namespace

// mdreader-cli's firmware update, run in the test's process against the
// simulated reader with the update's fixed waits recorded instead of slept:
// the transcript and progress of an update, and a stop signal during one,
// which only warns. Each test runs in a process of its own (ctest), so the
// one signal a test sends is that process's first.

#include "cli/cli_commands.h"
#include "cli/command_line.h"
#include "cli/worker_run.h"
#include "sim/sim_platform.h"

#include <QCoreApplication>
#include <QStringList>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <ostream>
#include <pty.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct UpdateRun {
    int status = -1;
    QStringList out;
    std::string err;
    std::vector<int> waits; // the fixed waits, in milliseconds
    std::string tagAfter;   // the reader's firmware tag once the run has ended
    bool inBootLoaderAfter = false;
};

// Standard input from /dev/null while it lives: nobody at a terminal.
class NoTerminal
{
public:
    NoTerminal() : saved(dup(STDIN_FILENO))
    {
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        close(null);
    }
    ~NoTerminal()
    {
        dup2(saved, STDIN_FILENO);
        close(saved);
    }
    NoTerminal(const NoTerminal &) = delete;
    NoTerminal &operator=(const NoTerminal &) = delete;

private:
    int saved;
};

// Standard input from a terminal, which has `typed` waiting, while it lives.
class Terminal
{
public:
    explicit Terminal(const char *typed) : saved(dup(STDIN_FILENO))
    {
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
            return;
        dup2(slave, STDIN_FILENO);
        ssize_t unused = write(master, typed, strlen(typed));
        (void)unused;
    }
    ~Terminal()
    {
        dup2(saved, STDIN_FILENO);
        close(saved);
        if (master >= 0) {
            close(master);
            close(slave);
        }
    }
    Terminal(const Terminal &) = delete;
    Terminal &operator=(const Terminal &) = delete;
    bool ok() const { return master >= 0; }

private:
    int saved;
    int master = -1;
    int slave = -1;
};

// `onWait` runs at every fixed wait, before it is recorded. `options` follow
// "update"; the reader's commands end up in `commands` when given.
template <typename OnWait>
UpdateRun run_update(OnWait onWait, const QStringList &options = {QStringLiteral("--yes")},
                     size_t *commands = nullptr, const sim::ReaderOptions &readerOptions = sim::ReaderOptions())
{
    UpdateRun run;
    std::string error;
    const std::shared_ptr<sim::Reader> reader = sim::install_simulated_reader("plain:1M", readerOptions, &error);
    EXPECT_TRUE(reader) << error;
    const CliParse parsed = parse_command_line(QStringList{QStringLiteral("update")} + options);
    EXPECT_TRUE(parsed.ok) << parsed.error.toStdString();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    run.status = run_cli_request(parsed.request, [&run, &onWait](int ms) {
        onWait(run.waits);
        run.waits.push_back(ms);
    });
    run.out = QString::fromStdString(testing::internal::GetCapturedStdout()).split('\n', Qt::SkipEmptyParts);
    run.err = testing::internal::GetCapturedStderr();
    if (commands)
        *commands = reader->command_log().size();
    run.tagAfter = reader->firmware_tag();
    run.inBootLoaderAfter = reader->in_bootloader();
    sim::uninstall_simulated_reader();
    return run;
}

TEST(CliUpdate, TranscriptProgressAndWaits)
{
    const UpdateRun run = run_update([](const std::vector<int> &) {});
    EXPECT_EQ(run.status, 0) << run.err;
    const QStringList &lines = run.out;
    EXPECT_EQ(lines.mid(0, 3), QStringList({QStringLiteral("Start Update firmware."),
                                            QStringLiteral("Device: GEN_PCB02_FW305"),
                                            QStringLiteral("Firmware of this package: GEN_PCB02_FW307")}));
    const int first = lines.indexOf(QStringLiteral("Update success for bank: 24"));
    const int last = lines.indexOf(QStringLiteral("Update success for bank: 0"));
    EXPECT_LT(lines.indexOf(QStringLiteral("System reboot....0s")), first);
    EXPECT_EQ(last, first + 24);
    EXPECT_EQ(lines.mid(last + 1), QStringList({QStringLiteral("Update firmware successful."),
                                                QStringLiteral(">Success!"),
                                                QStringLiteral("----------------------------------------")}));
    EXPECT_NE(run.err.find("Updating firmware: 100% (25 of 25 banks)\n"), std::string::npos) << run.err;
    // Five seconds for the restart into the boot loader, then an erase wait
    // for bank 0, erased first, and one for each bank written. The reader
    // that restarts into the new firmware is looked for at once.
    std::vector<int> expected(5, 1000);
    expected.insert(expected.end(), 26, 100);
    EXPECT_EQ(run.waits, expected);
}

// With nobody at a terminal to answer, the update needs --yes (or --dry-run)
// and says so before the reader is touched; a dry run prints both firmware
// versions and what it would do, and sends nothing.
TEST(CliUpdate, AsksOrNeedsYesOrOnlySays)
{
    NoTerminal noTerminal;
    size_t commands = 99;
    const UpdateRun refused = run_update([](const std::vector<int> &) {}, {}, &commands);
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(refused.out.isEmpty());
    EXPECT_NE(refused.err.find("mdreader-cli: update asks before it starts, and standard input is not a terminal: "
                               "give --yes"),
              std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find("Try 'mdreader-cli update --help'."), std::string::npos) << refused.err;
    EXPECT_EQ(commands, 0u);

    const UpdateRun dry = run_update([](const std::vector<int> &) {}, {QStringLiteral("--dry-run")}, &commands);
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(commands, 0u);
    EXPECT_TRUE(dry.waits.empty());
    EXPECT_EQ(dry.out,
              QStringList({QStringLiteral("Start Update firmware."), QStringLiteral("Device: GEN_PCB02_FW305"),
                           QStringLiteral("Firmware of this package: GEN_PCB02_FW307"),
                           QStringLiteral("Dry run: the update would restart the reader into its boot loader, "
                                          "rewrite and check the flash banks that differ from GEN_PCB02_FW307's, "
                                          "and restart it with GEN_PCB02_FW307."),
                           QStringLiteral("The update was not started; nothing was sent to the reader."),
                           QStringLiteral("----------------------------------------")}));

    const UpdateRun agreed = run_update([](const std::vector<int> &) {}, {QStringLiteral("-y")});
    EXPECT_EQ(agreed.status, 0) << agreed.err;
    EXPECT_TRUE(agreed.out.contains(QStringLiteral("Update firmware successful.")));
}

struct AnswerCase {
    const char *name;
    const char *typed;
    bool updated;
};

void PrintTo(const AnswerCase &c, std::ostream *os)
{
    *os << c.name;
}

// On a terminal the update asks, naming both firmware versions, and goes on
// only for a yes; anything else sends nothing.
class CliUpdateQuestion : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(CliUpdateQuestion, GoesOnOnlyForAYes)
{
    const AnswerCase &c = GetParam();
    Terminal terminal(c.typed);
    ASSERT_TRUE(terminal.ok());
    size_t commands = 0;
    const UpdateRun run = run_update([](const std::vector<int> &) {}, {}, &commands);
    EXPECT_NE(run.err.find("Update the reader's firmware from GEN_PCB02_FW305 to GEN_PCB02_FW307? Do not unplug "
                           "the reader until it has ended. [y/N] "),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(run.out.contains(QStringLiteral("Firmware of this package: GEN_PCB02_FW307")));
    if (c.updated) {
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_TRUE(run.out.contains(QStringLiteral("Update firmware successful.")));
    } else {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(commands, 0u);
        EXPECT_FALSE(run.out.contains(QStringLiteral(">Success!")));
        EXPECT_NE(run.err.find("mdreader-cli: the update was not agreed to; nothing was sent to the reader\n"),
                  std::string::npos)
            << run.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, CliUpdateQuestion,
                         ::testing::Values(AnswerCase{"Yes", "y\n", true}, AnswerCase{"YesInFull", "Yes\n", true},
                                           AnswerCase{"No", "n\n", false}, AnswerCase{"Empty", "\n", false},
                                           AnswerCase{"Other", "update\n", false},
                                           AnswerCase{"EndOfInput", "\x04", false}),
                         [](const ::testing::TestParamInfo<AnswerCase> &info) { return std::string(info.param.name); });

// A reader in a boot loader the package cannot update is offered only a
// restart into its application: a dry run says so and sends nothing; on a
// terminal the question names the boot loader, and a yes brings the
// application back, which is still no update (status 1).
TEST(CliUpdate, ForeignBootLoaderIsOfferedItsApplication)
{
    sim::ReaderOptions foreign;
    foreign.startInBootloader = true;
    foreign.bootTag = "BOOT_GEN290";
    const QString cannot = QStringLiteral("This package cannot update the reader's boot loader BOOT_GEN290.");
    size_t commands = 99;
    const UpdateRun dry =
        run_update([](const std::vector<int> &) {}, {QStringLiteral("--dry-run")}, &commands, foreign);
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(commands, 0u);
    EXPECT_EQ(dry.out.mid(3), QStringList({cannot,
                                           QStringLiteral("Dry run: the update would clear the reader's boot flag and "
                                                          "restart it into its application firmware, and write "
                                                          "nothing."),
                                           QStringLiteral("The update was not started; nothing was sent to the "
                                                          "reader."),
                                           QStringLiteral("----------------------------------------")}));
    EXPECT_TRUE(dry.inBootLoaderAfter);

    Terminal terminal("y\n");
    ASSERT_TRUE(terminal.ok());
    const UpdateRun run = run_update([](const std::vector<int> &) {}, {}, &commands, foreign);
    EXPECT_NE(run.err.find("Restart the reader from its boot loader BOOT_GEN290 into its application firmware? "
                           "Nothing is written. [y/N] "),
              std::string::npos)
        << run.err;
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out.mid(3), QStringList({cannot,
                                           QStringLiteral("The reader was restarted into its application firmware "
                                                          "GEN_PCB02_FW305; nothing was written."),
                                           QStringLiteral(">Operation failure."),
                                           QStringLiteral("----------------------------------------")}));
    EXPECT_NE(run.err.find("mdreader-cli: " + cannot.toStdString() + "\n"), std::string::npos) << run.err;
    EXPECT_EQ(commands, 2u) << "the cleared flag and the restart";
    EXPECT_FALSE(run.inBootLoaderAfter);
    EXPECT_EQ(run.tagAfter, "GEN_PCB02_FW305");
}

// SIGTERM or SIGHUP during an update only warns: stopping then could leave
// the reader in its boot loader, so the update goes on to its end.
class CliUpdateSignal : public ::testing::TestWithParam<int> {};

TEST_P(CliUpdateSignal, OneStopSignalOnlyWarns)
{
    install_interrupt_handler();
    const int sig = GetParam();
    // The signal comes while the reader restarts into its boot loader.
    const UpdateRun run = run_update([sig](const std::vector<int> &waits) {
        if (waits.size() == 1)
            std::raise(sig);
    });
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.out.contains(QStringLiteral("Update firmware successful.")));
    EXPECT_NE(run.err.find("Stopping a firmware update now can leave the reader in its boot loader; the update "
                           "goes on"),
              std::string::npos)
        << run.err;
}

INSTANTIATE_TEST_SUITE_P(Signals, CliUpdateSignal, ::testing::Values(SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return std::string(info.param == SIGTERM ? "Sigterm" : "Sighup");
                         });

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

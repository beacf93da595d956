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
#include <string>
#include <vector>

namespace {

struct UpdateRun {
    int status = -1;
    QStringList out;
    std::string err;
    std::vector<int> waits; // the fixed waits, in milliseconds
};

// `onWait` runs at every fixed wait, before it is recorded.
template <typename OnWait>
UpdateRun run_update(OnWait onWait)
{
    UpdateRun run;
    std::string error;
    EXPECT_TRUE(sim::install_simulated_reader("plain:1M", &error)) << error;
    const CliParse parsed = parse_command_line({QStringLiteral("update")});
    EXPECT_TRUE(parsed.ok) << parsed.error.toStdString();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    run.status = run_cli_request(parsed.request, [&run, &onWait](int ms) {
        onWait(run.waits);
        run.waits.push_back(ms);
    });
    run.out = QString::fromStdString(testing::internal::GetCapturedStdout()).split('\n', Qt::SkipEmptyParts);
    run.err = testing::internal::GetCapturedStderr();
    sim::uninstall_simulated_reader();
    return run;
}

TEST(CliUpdate, TranscriptProgressAndWaits)
{
    const UpdateRun run = run_update([](const std::vector<int> &) {});
    EXPECT_EQ(run.status, 0) << run.err;
    const QStringList &lines = run.out;
    EXPECT_EQ(lines.mid(0, 2), QStringList({QStringLiteral("Start Update firmware."),
                                            QStringLiteral("Device: GEN_PCB02_FW305")}));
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

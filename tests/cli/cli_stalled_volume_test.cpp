// mdreader-cli with a volume whose filesystem's program stops (SIGSTOP) while
// it serves a read, the request already taken from the kernel, so that the
// read waits on the program itself: the CLI gives that volume up within the
// answer limit, says what it found or why it failed, and ends, its exit
// status returned to the test's waitpid, while the stopped program still
// holds the read. Each case runs under a ctest time limit, and a stopped
// program goes on (SIGCONT) however the case ends.

#include "support/sim_mount.h"
#include "support/stopped_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// How long the program waits for a volume's answer.
constexpr seconds kAnswerLimit{5};
// Room for a loaded machine on top of a limit.
constexpr seconds kSlack{3};

// One run of mdreader-cli, its stdout and stderr read together as they come.
// Ended and reaped when the case is over, whatever it saw.
class CliProcess {
public:
    CliProcess(const std::vector<std::string> &arguments, const std::string &volumes)
    {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return;
        std::vector<std::string> args{MDREADER_CLI_EXE};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char *> argv;
        for (std::string &arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        std::vector<std::string> variables{"MDREADER_VOLUMES=" + volumes};
        for (char **variable = environ; *variable; ++variable) {
            if (std::string(*variable).rfind("MDREADER_VOLUMES=", 0) != 0)
                variables.push_back(*variable);
        }
        std::vector<char *> envp;
        for (std::string &variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        if (posix_spawn(&pid, MDREADER_CLI_EXE, &actions, nullptr, argv.data(), envp.data()) != 0)
            pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        reading = out[0];
    }

    ~CliProcess()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (reading >= 0)
            close(reading);
    }

    CliProcess(const CliProcess &) = delete;
    CliProcess &operator=(const CliProcess &) = delete;

    bool started() const { return pid > 0; }

    // Reads until `text` has come, or the deadline: when it came.
    bool wait_for_text(const std::string &text, Clock::time_point deadline, Clock::time_point &when)
    {
        while (output.find(text) == std::string::npos) {
            if (Clock::now() >= deadline || !read_some(deadline))
                return false;
        }
        when = Clock::now();
        return true;
    }

    // Waits until the program has ended (waitpid returned), or the deadline.
    bool wait_for_exit(Clock::time_point deadline, int &status)
    {
        while (Clock::now() < deadline) {
            const pid_t got = waitpid(pid, &status, WNOHANG);
            if (got == pid) {
                pid = 0;
                return true;
            }
            read_some(Clock::now() + milliseconds(10));
        }
        return false;
    }

    std::string output;

private:
    // Reads what has come, waiting at most until `deadline`; false once the
    // output has ended.
    bool read_some(Clock::time_point deadline)
    {
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
        pollfd watch{reading, POLLIN, 0};
        if (poll(&watch, 1, int(std::max<long long>(left, 0))) <= 0)
            return true;
        char chunk[4096];
        const ssize_t n = read(reading, chunk, sizeof chunk);
        if (n <= 0)
            return false;
        output.append(chunk, size_t(n));
        return true;
    }

    pid_t pid = 0;
    int reading = -1;
};

class CliStalledVolume : public SimMountTest {
protected:
    void TearDown() override
    {
        SimMountTest::TearDown();
        std::swap(dir, firstDir);
        std::swap(child, firstChild);
        unmount();
    }

    // Mounts `first` and, when given, `second` after it. `firstDir` and
    // `firstChild` are the first's, `dir` and `child` the second's. Check
    // IsSkipped() and HasFatalFailure() after the call.
    void mount_volumes(const std::vector<std::string> &first, const std::vector<std::string> &second = {})
    {
        mount(first);
        std::swap(dir, firstDir);
        std::swap(child, firstChild);
        if (IsSkipped() || HasFatalFailure() || second.empty())
            return;
        mount(second);
    }

    std::string firstDir;
    pid_t firstChild = 0;
};

// The first of two volumes stops in the search's read of its marker: the
// reader behind it is found and named within the limit, and the program
// ends with success right after, while the first volume is still stopped.
TEST_F(CliStalledVolume, SearchFindsTheNextReaderAndEnds)
{
    mount_volumes({"--cart", "plain:1M", "--read-delay-us", "3000000"}, {"--cart", "plain:2M"});
    if (IsSkipped() || HasFatalFailure())
        return;
    CliProcess cli({"info"}, firstDir + ":" + dir);
    ASSERT_TRUE(cli.started());
    ASSERT_TRUE(wait_until_serving_a_read(firstChild, seconds(20))) << cli.output;
    const StoppedProcess stopped(firstChild);
    ASSERT_TRUE(stopped.stopped());
    const auto stoppedAt = Clock::now();

    // The second reader's cartridge, 2 MiB, not the first one's.
    Clock::time_point reported;
    ASSERT_TRUE(cli.wait_for_text("Size: 2048KB", stoppedAt + kAnswerLimit + kSlack, reported)) << cli.output;
    int status = 0;
    ASSERT_TRUE(cli.wait_for_exit(reported + kAnswerLimit, status))
        << "the program did not end while the first volume was stopped:\n" << cli.output;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << "\n" << cli.output;
    EXPECT_EQ(cli.output.find("none holding a reader"), std::string::npos) << cli.output;
    EXPECT_EQ(process_state(firstChild), 'T');
}

// The reader's volume stops in the middle of the dump, in a read of
// DUMP.ROM: the dump fails within the limit, saying that the reader stopped
// answering, writes no file, and the program ends with failure right after.
TEST_F(CliStalledVolume, DumpFailsAndEnds)
{
    mount_volumes({"--cart", "plain:4M", "--read-delay-us", "300000"});
    if (IsSkipped() || HasFatalFailure())
        return;
    // In the test program's own home folder, removed when it ends.
    const std::string output = std::string(std::getenv("HOME")) + "/stalled.md";
    CliProcess cli({"dump-rom", "-o", output}, firstDir);
    ASSERT_TRUE(cli.started());
    // Past the first 1 MiB, the next read of DUMP.ROM is the one stopped in.
    Clock::time_point dumping;
    ASSERT_TRUE(cli.wait_for_text("Dumping ROM: ", Clock::now() + seconds(30), dumping)) << cli.output;
    ASSERT_TRUE(wait_until_serving_a_read(firstChild, seconds(20))) << cli.output;
    const StoppedProcess stopped(firstChild);
    ASSERT_TRUE(stopped.stopped());
    const auto stoppedAt = Clock::now();

    Clock::time_point failed;
    ASSERT_TRUE(cli.wait_for_text("The reader stopped answering at 0x", stoppedAt + kAnswerLimit + kSlack, failed))
        << cli.output;
    int status = 0;
    ASSERT_TRUE(cli.wait_for_exit(failed + kAnswerLimit, status))
        << "the program did not end while its reader was stopped:\n" << cli.output;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "status " << status << "\n" << cli.output;
    struct stat st;
    EXPECT_NE(stat(output.c_str(), &st), 0) << "a failed dump left " << output;
    EXPECT_EQ(process_state(firstChild), 'T');
}

} // namespace

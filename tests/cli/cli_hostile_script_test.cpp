// mdreader-cli against mapper scripts that once crashed or held it, under a
// 4 GiB address-space cap: each dump fails with its reason and status 1, or
// ends within moments of Ctrl-C with status 130, leaving no file; none ends
// by a signal. The print flood goes into a pipe that nobody reads.

#include "cli_fixture.h"
#include "support/case_name.h"
#include "support/hostile_scripts.h"

#include "script/script_process.h"

#include <QElapsedTimer>
#include <QRegularExpression>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr rlim_t kAddressSpaceCap = rlim_t(4) << 30;

class CliHostileScripts : public ::testing::TestWithParam<HostileScript>
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString path(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
    QStringList files() const { return QDir(dir.path()).entryList(QDir::Files | QDir::System | QDir::Hidden); }

    // Starts the dump with stdout to `out` and stderr to a file, under the cap.
    pid_t start(const QString &script, int out)
    {
        const QByteArray program = MDREADER_CLI_EXE;
        const QByteArray scriptArg = QFile::encodeName(script);
        const QByteArray output = QFile::encodeName(path("out.md"));
        const QByteArray errors = QFile::encodeName(errPath);
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The sanitizers reserve terabytes of address space up front.
            if (!kSanitized) {
                const rlimit cap{kAddressSpaceCap, kAddressSpaceCap};
                ::setrlimit(RLIMIT_AS, &cap);
            }
            const int err = ::open(errors.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            ::dup2(out, STDOUT_FILENO);
            ::dup2(err, STDERR_FILENO);
            ::setenv("MDREADER_VOLUMES", "", 1);
            const char *argv[] = {program.constData(), "--simulate", "plain:1M", "dump-rom", "--rom-size", "8 Mbit",
                                  "--script", scriptArg.constData(), "-o", output.constData(), nullptr};
            ::execv(argv[0], const_cast<char **>(argv));
            ::_exit(127);
        }
        return pid;
    }

    QTemporaryDir dir;
    QString errPath = QDir::temp().filePath(QStringLiteral("mdreader-hostile-%1.err").arg(::getpid()));
};

// Waits for `pid` up to `ms`; false when it is still running.
bool wait_for(pid_t pid, int ms, int &status)
{
    for (int waited = 0; waited <= ms; waited += 5) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST_P(CliHostileScripts, FailWithTheirReasonNoFileAndNoSignal)
{
    const HostileScript &c = GetParam();
    const QString script = path("hostile.nut");
    write_file(script, hostile_source(c, dir.path()));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("fifo")).constData(), 0600), 0);
    const QStringList before = files();
    const bool flood = QByteArray(c.name) == "a print flood";

    // The flood's stdout is a pipe that is never read; the others' a file.
    int pipeEnds[2] = {-1, -1};
    const QString outPath = QDir::temp().filePath(QStringLiteral("mdreader-hostile-%1.out").arg(::getpid()));
    int out;
    if (flood) {
        ASSERT_EQ(::pipe(pipeEnds), 0);
        out = pipeEnds[1];
    } else {
        out = ::open(QFile::encodeName(outPath).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(out, 0);
    }
    const pid_t pid = start(script, out);
    ASSERT_GT(pid, 0);
    ::close(out);

    int status = 0;
    bool ended = false;
    if (needs_cancel(c)) {
        // Ctrl-C once the script runs: its first line has come.
        bool started = false;
        for (int waited = 0; waited < 30000 && !started; waited += 10) {
            if (flood) {
                pollfd ready{pipeEnds[0], POLLIN, 0};
                started = ::poll(&ready, 1, 10) == 1;
            } else {
                started = read_file(outPath).contains("started");
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        ASSERT_TRUE(started) << read_file(outPath).toStdString();
        // The flood runs on for a while, far past what the console shows.
        if (flood)
            std::this_thread::sleep_for(std::chrono::seconds(1));
        QElapsedTimer sinceCancel;
        sinceCancel.start();
        ::kill(pid, SIGINT);
        ended = wait_for(pid, 30000, status);
        EXPECT_LT(sinceCancel.elapsed(), 1000 + 2000);
    } else {
        ended = wait_for(pid, 120000, status);
    }
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    QString stdoutText = QString::fromUtf8(read_file(outPath));
    if (flood) {
        // What the flood left in the pipe: the shown lines and the count of the rest.
        ::fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK);
        QByteArray piped;
        char chunk[4096];
        for (ssize_t got; (got = ::read(pipeEnds[0], chunk, sizeof chunk)) > 0;)
            piped.append(chunk, int(got));
        stdoutText = QString::fromUtf8(piped);
    }
    const QString stderrText = QString::fromUtf8(read_file(errPath));
    if (pipeEnds[0] >= 0)
        ::close(pipeEnds[0]);
    QFile::remove(outPath);
    QFile::remove(errPath);

    ASSERT_TRUE(ended);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status) << "\n" << stderrText.toStdString();
    if (needs_cancel(c)) {
        EXPECT_EQ(WEXITSTATUS(status), 130) << stderrText.toStdString();
        EXPECT_TRUE(stderrText.contains(QLatin1String("Interrupted: no file was written."))) << stderrText.toStdString();
        if (flood) {
            EXPECT_EQ(stdoutText.count(QStringLiteral("started flooding the console")), kShownScriptLines);
            EXPECT_TRUE(stdoutText.contains(QRegularExpression(QStringLiteral("… [0-9,]+ lines not shown"))))
                << stdoutText.right(400).toStdString();
        }
    } else {
        EXPECT_EQ(WEXITSTATUS(status), 1) << stderrText.toStdString();
        EXPECT_TRUE(stdoutText.contains(QLatin1String(c.reason))) << stdoutText.toStdString();
        EXPECT_FALSE(stdoutText.contains(QLatin1String("ended with signal"))) << stdoutText.toStdString();
    }
    EXPECT_EQ(files(), before);
}

INSTANTIATE_TEST_SUITE_P(Table, CliHostileScripts, ::testing::ValuesIn(hostile_scripts()),
                         [](const ::testing::TestParamInfo<HostileScript> &info) { return case_name(info.param.name); });

} // namespace

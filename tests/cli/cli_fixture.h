#pragma once
// mdreader-cli run as a child process against its built-in simulated reader.
// MDREADER_VOLUMES is set empty for every run, so the machine's own drives
// never take part: without --simulate there is no reader at all. The
// including target defines MDREADER_CLI_EXE.

#include "support/cartridge_images.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <functional>
#include <ostream>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Readable values in failure messages.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

inline const QString kRule = QStringLiteral("----------------------------------------");

struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;
    QByteArray outBytes; // stdout as it came, for a dump written there
    QByteArray errBytes; // stderr as it came

    QStringList outLines() const { return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    QStringList errLines() const { return err.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
};

// The index of `line` in `lines` at or after `from`, -1 when absent.
inline int find_line(const QStringList &lines, const QString &line, int from = 0)
{
    return lines.indexOf(line, from);
}

// The lines of a device trace (--trace FILE) that touched the reader's
// files: a read, a write or an open of one. Finding volumes and looking at
// them (volumes, removable, regular, mount, ...) is no access.
inline QStringList reader_accesses(const QString &trace)
{
    QStringList touched;
    for (const QString &line : QString::fromUtf8(read_file(trace)).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString call = line.section(QLatin1Char(' '), 1, 1);
        if (call == QLatin1String("read") || call == QLatin1String("write") || call == QLatin1String("open"))
            touched << line;
    }
    return touched;
}

// Runs mdreader-cli (or `program`) with `arguments` in `folder`; the exit
// code is -1 when it ended by a signal or did not end within `timeoutMs` (it
// is then killed).
inline CliRun run_cli(const QStringList &arguments, const QProcessEnvironment &environment, const QString &folder,
                      int timeoutMs, const QString &program = QStringLiteral(MDREADER_CLI_EXE))
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    CliRun result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.outBytes = process.readAllStandardOutput();
    result.out = QString::fromLocal8Bit(result.outBytes);
    result.errBytes = process.readAllStandardError();
    result.err = QString::fromLocal8Bit(result.errBytes);
    return result;
}

// What is typed on the terminal once it has shown `shown` (everything so
// far); nothing while it returns nothing.
using TerminalReply = std::function<QByteArray(const QByteArray &shown)>;

// Runs mdreader-cli on a terminal `columns` wide (stdin, stdout and stderr
// all on it), with `typed` waiting as input, and `reply`'s text typed as the
// output goes on; `out` gets everything the terminal showed. The exit code
// is -1 when it ended by a signal or did not end within `timeoutMs` (it is
// then killed).
inline CliRun run_cli_on_terminal(const QStringList &arguments, const QProcessEnvironment &environment,
                                  const QString &folder, int columns, const QByteArray &typed = QByteArray(),
                                  int timeoutMs = 60000, const TerminalReply &reply = TerminalReply())
{
    std::vector<QByteArray> words{QByteArray(MDREADER_CLI_EXE)};
    for (const QString &argument : arguments)
        words.push_back(QFile::encodeName(argument));
    std::vector<QByteArray> variables;
    for (const QString &entry : environment.toStringList())
        variables.push_back(entry.toLocal8Bit());
    std::vector<char *> argv, envp;
    for (QByteArray &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    for (QByteArray &variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    const QByteArray where = QFile::encodeName(folder);

    winsize size = {};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    int master = -1;
    CliRun result;
    const pid_t child = forkpty(&master, nullptr, nullptr, &size);
    if (child < 0)
        return result;
    if (child == 0) {
        if (chdir(where.constData()) == 0)
            execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (!typed.isEmpty() && write(master, typed.constData(), size_t(typed.size())) < 0)
        return result;
    QByteArray shown;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        pollfd ready = {master, POLLIN, 0};
        const int left = int(qMax<qint64>(0, timeoutMs - clock.elapsed()));
        if (poll(&ready, 1, qMin(left, 1000)) > 0) {
            char buffer[4096];
            const ssize_t got = read(master, buffer, sizeof buffer);
            if (got > 0) {
                shown.append(buffer, int(got));
                const QByteArray answer = reply ? reply(shown) : QByteArray();
                if (!answer.isEmpty() && write(master, answer.constData(), size_t(answer.size())) < 0) {
                    kill(child, SIGKILL);
                    break;
                }
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            break; // EIO: the child and its terminal are gone
        }
        if (clock.elapsed() >= timeoutMs) {
            kill(child, SIGKILL);
            break;
        }
    }
    int status = 0;
    waitpid(child, &status, 0);
    close(master);
    result.exitCode = WIFEXITED(status) && clock.elapsed() < timeoutMs ? WEXITSTATUS(status) : -1;
    result.out = QString::fromLocal8Bit(shown);
    return result;
}

// What a terminal showed of the progress bar: each drawing of it, after the
// \r and the erase that start one, up to the next line or drawing. (The same
// erase also clears the bar before a line of the transcript.)
inline QStringList bar_drawings(const QString &shown)
{
    const QRegularExpression bar(QStringLiteral(" \\[[#.]*\\]"));
    QStringList drawings;
    for (const QString &chunk : shown.split(QStringLiteral("\r\033[K")).mid(1)) {
        const QString drawing = chunk.section(QRegularExpression(QStringLiteral("[\r\n]")), 0, 0);
        if (drawing.contains(bar))
            drawings << drawing;
    }
    return drawings;
}

class CliTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        environment.insert(QStringLiteral("MDREADER_VOLUMES"), QString());
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    CliRun run(const QStringList &arguments, int timeoutMs = 60000) const
    {
        return run_cli(arguments, environment, dir.path(), timeoutMs);
    }

    CliRun runOnTerminal(const QStringList &arguments, int columns, const QByteArray &typed = QByteArray()) const
    {
        return run_cli_on_terminal(arguments, environment, dir.path(), columns, typed);
    }

    // The files in the test's folder, to see that nothing was left behind.
    QStringList files() const
    {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir dir;
    // The children's environment; a test may add to it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
};


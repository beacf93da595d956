// mdreader-cli stopped by a signal: a dump cancels and leaves nothing of its
// own, and a file being written is finished first. A firmware update that
// goes on: cli_update_test.cpp.

#include "cli_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QVector>

#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// Ctrl-C cancels the dump: no file, the shell's status for an interrupt.
TEST_F(CliTest, InterruptCancelsTheDumpAndExitsWith130)
{
    const QString script = path(QStringLiteral("endless.nut"));
    write_file(script, "function cpu_dump(d, size, unused)\n"
                       "{\n"
                       "    print(\"waiting for Ctrl-C\");\n"
                       "    local n = 0;\n"
                       "    while (true) {\n"
                       "        n = n + 1;\n"
                       "    }\n"
                       "}\n");
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MDREADER_VOLUMES"), QString());
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(MDREADER_CLI_EXE),
                  {QStringLiteral("--simulate"), QStringLiteral("plain:1M"), QStringLiteral("dump-rom"),
                   QStringLiteral("--rom-size"), QStringLiteral("1 Mbit"), QStringLiteral("--script"), script,
                   QStringLiteral("-o"), path(QStringLiteral("game.md"))});
    QByteArray out;
    while (!out.contains("waiting for Ctrl-C") && process.waitForReadyRead(30000))
        out += process.readAllStandardOutput();
    ASSERT_TRUE(out.contains("waiting for Ctrl-C")) << out.toStdString();
    ::kill(pid_t(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(30000));
    out += process.readAllStandardOutput();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 130);
    EXPECT_TRUE(out.contains("Interrupted: no file was written.")) << out.toStdString();
    EXPECT_TRUE(QString::fromLocal8Bit(process.readAllStandardError())
                    .contains(QStringLiteral("mdreader-cli: Interrupted: no file was written.")));
    EXPECT_EQ(files(), QStringList({QStringLiteral("endless.nut")}));
}

// A dump that reads its first piece, says "reading" and then runs until it
// is stopped, so a signal always finds it reading.
const QByteArray kSlowDumpScript = "function cpu_dump(d, size, unused)\n"
                                   "{\n"
                                   "    cpu_read(d, 0, 0x8000);\n"
                                   "    print(\"reading\");\n"
                                   "    while (true) {}\n"
                                   "}\n";

// Ended by a signal in the middle of a verified dump, the program leaves no
// temporary file anywhere and no output.
TEST_F(CliTest, VerifyReadEndedBySignalLeavesNothing)
{
    const QString script = path(QStringLiteral("slow.nut"));
    write_file(script, kSlowDumpScript);
    struct SignalCase {
        const char *name;
        QVector<int> sent;
    };
    for (const SignalCase &c : {SignalCase{"SIGTERM", {SIGTERM}}, SignalCase{"SIGHUP", {SIGHUP}},
                                SignalCase{"SIGINT twice", {SIGINT, SIGINT}}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir temporary;
        ASSERT_TRUE(temporary.isValid());
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MDREADER_VOLUMES"), QString());
        env.insert(QStringLiteral("TMPDIR"), temporary.path());
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir.path());
        process.start(QStringLiteral(MDREADER_CLI_EXE),
                      {QStringLiteral("--simulate"), QStringLiteral("plain:1M"), QStringLiteral("dump-rom"),
                       QStringLiteral("--verify-read"), QStringLiteral("--rom-size"), QStringLiteral("8 Mbit"),
                       QStringLiteral("--script"), script, QStringLiteral("-o"), path(QStringLiteral("game.md"))});
        ASSERT_TRUE(process.waitForStarted());
        QByteArray seen;
        while (!seen.contains("reading") && process.waitForReadyRead(30000))
            seen += process.readAllStandardOutput();
        ASSERT_TRUE(seen.contains("reading"));
        // Signalled by its own pid, and only while it runs: a pid of 0 would
        // reach the whole process group.
        const pid_t pid = pid_t(process.processId());
        ASSERT_GT(pid, 0);
        for (int sig : c.sent) {
            if (process.state() != QProcess::Running)
                break;
            ASSERT_EQ(kill(pid, sig), 0);
            process.waitForFinished(200);
        }
        ASSERT_TRUE(process.state() == QProcess::NotRunning || process.waitForFinished(30000));
        EXPECT_EQ(files(), QStringList({QStringLiteral("slow.nut")}));
        EXPECT_TRUE(QDir(temporary.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    }
}

// A stop signal while the cartridge is read cancels the dump and keeps the
// file that was there; one while the file is written lets the writing end
// first, so the file is whole. Either way the status is 128 + the signal and
// nothing of the program's own is left in the folder.
TEST_F(CliTest, StopSignalsEndCleanlyWhileReadingAndWhileWriting)
{
    const QString script = path(QStringLiteral("slow.nut"));
    write_file(script, kSlowDumpScript);
    const QByteArray old("the file that was here");
    struct Case {
        const char *name;
        int sig;
        bool whileWriting;
    };
    const Case cases[] = {{"SIGINT reading", SIGINT, false},  {"SIGTERM reading", SIGTERM, false},
                          {"SIGHUP reading", SIGHUP, false},  {"SIGINT writing", SIGINT, true},
                          {"SIGTERM writing", SIGTERM, true}, {"SIGHUP writing", SIGHUP, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = path(QStringLiteral("game.md"));
        QFile::remove(target);
        QStringList arguments{QStringLiteral("--simulate"), QStringLiteral("plain:1M"), QStringLiteral("dump-rom"),
                              QStringLiteral("--verify-read"), QStringLiteral("--rom-size"), QStringLiteral("8 Mbit"),
                              QStringLiteral("-o"), target};
        // Writing: a FIFO that is open for reading but not read holds the
        // program inside its write until the test reads, whatever the timing.
        int fifo = -1;
        if (c.whileWriting) {
            ASSERT_EQ(mkfifo(QFile::encodeName(target).constData(), 0600), 0);
            fifo = open(QFile::encodeName(target).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(fifo, 0);
        } else {
            write_file(target, old);
            arguments << QStringLiteral("--script") << script;
        }
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MDREADER_VOLUMES"), QString());
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(MDREADER_CLI_EXE), arguments);
        ASSERT_TRUE(process.waitForStarted());
        const pid_t pid = pid_t(process.processId());
        ASSERT_GT(pid, 0);
        if (c.whileWriting) {
            int pending = 0;
            while (pending == 0 && process.state() == QProcess::Running) {
                process.waitForFinished(20);
                ASSERT_EQ(ioctl(fifo, FIONREAD, &pending), 0);
            }
            ASSERT_GT(pending, 0) << "the program ended before writing";
        } else {
            QByteArray seen;
            while (!seen.contains("reading") && process.waitForReadyRead(30000))
                seen += process.readAllStandardOutput();
            ASSERT_TRUE(seen.contains("reading"));
        }
        ASSERT_EQ(kill(pid, c.sig), 0);
        QByteArray received;
        if (fifo >= 0) {
            fcntl(fifo, F_SETFL, fcntl(fifo, F_GETFL) & ~O_NONBLOCK);
            char buffer[65536];
            ssize_t n;
            while ((n = read(fifo, buffer, sizeof buffer)) > 0)
                received.append(buffer, int(n));
            close(fifo);
        }
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 128 + c.sig);
        if (c.whileWriting)
            EXPECT_EQ(received, rom_of("plain:1M"));
        else
            EXPECT_EQ(read_file(target), old);
        // The FIFO too: everything there, of any kind, hidden or not.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                                             QDir::Name),
                  QStringList({QStringLiteral("game.md"), QStringLiteral("slow.nut")}));
    }
}

} // namespace

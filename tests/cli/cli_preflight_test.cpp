// Where -o leads, resolved as the write will resolve it, before the reader
// is touched: a terminal behind any name is refused as "-o -" is, and a name
// that leads to stdout is held to the rules of "-o -" (the transcript on
// stderr, no --json beside it, refused when stdout is closed).

#include "cli_fixture.h"
#include "support/case_name.h"

#include <QFile>

#include <ostream>

namespace {

struct TerminalCase {
    const char *name;
    const char *output; // "@link" for a symlink in the test's folder to /dev/stdout
    const char *advice; // after "would write the dump's bytes to the terminal: "; null: not refused
};

void PrintTo(const TerminalCase &c, std::ostream *out)
{
    *out << c.name;
}

const TerminalCase kTerminalCases[] = {
    {"dash", "-", "send stdout to a file or a pipe"},
    {"/dev/stdout", "/dev/stdout", "send stdout to a file or a pipe"},
    {"/dev/fd/1", "/dev/fd/1", "send stdout to a file or a pipe"},
    {"/proc/self/fd/1", "/proc/self/fd/1", "send stdout to a file or a pipe"},
    {"a symlink to /dev/stdout", "@link", "send stdout to a file or a pipe"},
    {"/dev/stderr", "/dev/stderr", "name a file or a pipe"},
    {"the controlling terminal", "/dev/tty", "name a file or a pipe"},
    {"a character device that is none", "/dev/null", nullptr},
};

class TerminalOutput : public CliTest, public ::testing::WithParamInterface<TerminalCase> {};

TEST_P(TerminalOutput, RefusedBeforeTheReaderIsTouched)
{
    const TerminalCase &c = GetParam();
    QString output = QLatin1String(c.output);
    if (output == QLatin1String("@link")) {
        output = path(QStringLiteral("to-stdout"));
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/stdout"), output));
    }
    const QString trace = path(QStringLiteral("device.trace"));
    const CliRun result = runOnTerminal({QStringLiteral("--simulate"), QStringLiteral("plain:1M"),
                                         QStringLiteral("--trace"), trace, QStringLiteral("dump-rom"),
                                         QStringLiteral("--rom-size"), QStringLiteral("1 MiB"), QStringLiteral("--mapper"),
                                         QStringLiteral("NORMAL"), QStringLiteral("-o"), output},
                                        200);
    if (!c.advice) {
        EXPECT_EQ(result.exitCode, 0) << result.out.toStdString();
        EXPECT_FALSE(reader_accesses(trace).isEmpty());
        return;
    }
    EXPECT_EQ(result.exitCode, 2) << result.out.toStdString();
    const QString line = QStringLiteral("mdreader-cli: -o %1 would write the dump's bytes to the terminal: %2")
                             .arg(output, QLatin1String(c.advice));
    EXPECT_TRUE(result.out.split(QStringLiteral("\r\n")).contains(line)) << result.out.toStdString();
    EXPECT_FALSE(result.out.contains(QStringLiteral("Start dump rom"))) << result.out.toStdString();
    EXPECT_EQ(reader_accesses(trace), QStringList());
}

INSTANTIATE_TEST_SUITE_P(Names, TerminalOutput, ::testing::ValuesIn(kTerminalCases),
                         [](const ::testing::TestParamInfo<TerminalCase> &info) { return case_name(info.param.name); });

// /dev/stdout is "-" by another name: the dump alone on stdout, byte for
// byte; --json refused beside it; refused when stdout is closed.
TEST_F(CliTest, StdoutByNameIsDash)
{
    const QStringList dump = {QStringLiteral("--simulate"), QStringLiteral("plain:1M"), QStringLiteral("dump-rom"),
                              QStringLiteral("-o"), QStringLiteral("/dev/stdout")};
    const CliRun piped = run(dump);
    EXPECT_EQ(piped.exitCode, 0) << piped.err.toStdString();
    EXPECT_EQ(piped.outBytes, rom_of("plain:1M"));
    EXPECT_TRUE(piped.errLines().contains(QStringLiteral(">Success!"))) << piped.err.toStdString();

    const CliRun json = run(dump + QStringList{QStringLiteral("--json")});
    EXPECT_EQ(json.exitCode, 2);
    EXPECT_TRUE(json.out.isEmpty());
    EXPECT_TRUE(json.err.startsWith(
        QLatin1String("mdreader-cli: -o /dev/stdout writes the dump to stdout, where --json would write too")))
        << json.err.toStdString();

    const QStringList shell = {QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$@\" >&-"),
                               QStringLiteral(MDREADER_CLI_EXE)};
    const CliRun closed = run_cli(shell + dump, environment, dir.path(), 60000, QStringLiteral("sh"));
    EXPECT_EQ(closed.exitCode, 2);
    EXPECT_TRUE(closed.err.startsWith(QLatin1String("mdreader-cli: -o /dev/stdout: standard output is closed")))
        << closed.err.toStdString();
}

} // namespace

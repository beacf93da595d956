// The user's own files met by mdreader-cli as the DATs are: a board table
// that is a FIFO, too large or holds a bad row is skipped with its file (and
// line) in the Info report and once on stderr, and nothing hangs.

#include "cli_fixture.h"
#include "support/case_name.h"

#include <QDir>
#include <QFileInfo>

#include <functional>
#include <ostream>
#include <sys/stat.h>

namespace {

QByteArray board_rows(int count, const QByteArray &board)
{
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += "T-" + QByteArray::number(200000 + i) + "-00\t" + board + "\t\t\t\t\t\tGame\tme\n";
    return text;
}

struct BoardFileCase {
    const char *name;
    std::function<void(const QString &path)> make;
    const char *line; // after "Board table: skipped <path>"; null: none
};

void PrintTo(const BoardFileCase &c, std::ostream *out)
{
    *out << c.name;
}

const BoardFileCase kBoardFileCases[] = {
    {"FIFO", [](const QString &path) { ASSERT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0); },
     ": not a regular file"},
    {"4 MiB", [](const QString &path) { write_file(path, QByteArray(4 << 20, '#')); }, ": larger than 1 MiB"},
    {"an unknown board", [](const QString &path) { write_file(path, board_rows(1, "plain") + board_rows(1, "tv")); },
     ":2: unknown board 'tv'"},
    {"20,000 good rows", [](const QString &path) { write_file(path, board_rows(20000, "plain")); }, nullptr},
};

class UserBoardFile : public CliTest, public ::testing::WithParamInterface<BoardFileCase> {};

TEST_P(UserBoardFile, NamedInTheReportAndOnceOnStderr)
{
    const BoardFileCase &c = GetParam();
    const QString table = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/mdreader/boards.tsv");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(table).path()));
    c.make(table);
    if (HasFatalFailure())
        return;
    // The bound only guards against a hang: a FIFO held Info for good, a
    // large table for minutes.
    const CliRun result =
        run({QStringLiteral("--simulate"), QStringLiteral("plain:1M"), QStringLiteral("info")}, 30000);
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_TRUE(result.out.contains(QStringLiteral("Size: 1024KB"))) << result.out.toStdString();
    const QStringList shown = result.outLines().filter(QStringLiteral("Board table"));
    const QStringList told = result.errLines().filter(QStringLiteral("Board table"));
    if (!c.line) {
        EXPECT_TRUE(shown.isEmpty() && told.isEmpty()) << result.out.toStdString() << result.err.toStdString();
        return;
    }
    const QString line = QStringLiteral("Board table: skipped ") + table + QLatin1String(c.line);
    EXPECT_EQ(shown, QStringList{line}) << result.out.toStdString();
    EXPECT_EQ(told, QStringList{QStringLiteral("mdreader-cli: ") + line}) << result.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Files, UserBoardFile, ::testing::ValuesIn(kBoardFileCases),
                         [](const ::testing::TestParamInfo<BoardFileCase> &info) {
                             return case_name(info.param.name);
                         });

} // namespace

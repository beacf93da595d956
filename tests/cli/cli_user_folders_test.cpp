// mdreader-cli where the environment names no folder of the user's: no
// cache or data folder is made anywhere (not "//.cache", not one under the
// current folder for a relative HOME), and one line on stderr says what
// that leaves out; the dump itself succeeds.

#include "cli_fixture.h"
#include "support/case_name.h"

#include <QDir>
#include <QFileInfo>

namespace {

struct FolderCase {
    const char *name;
    const char *home; // null: unset; "@" for an absolute folder of the test's own
    const char *own;  // XDG_DATA_HOME and XDG_CACHE_HOME; null: unset
    bool named;       // the environment names the folders
};

const FolderCase kFolderCases[] = {
    {"HOME unset", nullptr, nullptr, false},
    {"HOME empty", "", nullptr, false},
    {"HOME relative", "home", nullptr, false},
    {"HOME and own folders relative", "home", "own", false},
    {"own folders relative beside an absolute HOME", "@", "own", true},
};

void PrintTo(const FolderCase &c, std::ostream *out)
{
    *out << c.name;
}

class NoUserFolders : public CliTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(NoUserFolders, NothingMadeAndOneLineSaysSo)
{
    const FolderCase &c = GetParam();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString absoluteHome = home.path();
    environment.remove(QStringLiteral("HOME"));
    if (c.home)
        environment.insert(QStringLiteral("HOME"), QLatin1String(c.home) == QLatin1String("@") ? absoluteHome
                                                                                               : QLatin1String(c.home));
    for (const QString &variable : {QStringLiteral("XDG_DATA_HOME"), QStringLiteral("XDG_CACHE_HOME"),
                                    QStringLiteral("XDG_CONFIG_HOME")}) {
        environment.remove(variable);
        if (c.own)
            environment.insert(variable, QLatin1String(c.own));
    }
    // The root's own folder, which Qt took for an unset HOME: only a folder
    // that was not there before can tell.
    const QString rootCache = QStringLiteral("/.cache/mdreader");
    const bool rootCacheBefore = QFileInfo::exists(rootCache);

    const CliRun result = run({QStringLiteral("--simulate"), QStringLiteral("plain:1M"), QStringLiteral("dump-rom"),
                               QStringLiteral("-o"), QStringLiteral("game.md")});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("game.md"), QStringLiteral("game.md.txt")}));
    if (!rootCacheBefore) {
        EXPECT_FALSE(QFileInfo::exists(rootCache));
    }
    const QString cacheLine = QStringLiteral("mdreader-cli: No-Intro: the DATs' indexes are not cached, so each "
                                             "start reads them in full: neither XDG_CACHE_HOME nor HOME names an "
                                             "absolute folder");
    const QString dataLine = QStringLiteral("mdreader-cli: No-Intro: no folder of your own DATs is read: neither "
                                            "XDG_DATA_HOME nor HOME names an absolute folder");
    EXPECT_EQ(result.errLines().count(cacheLine), c.named ? 0 : 1) << result.err.toStdString();
    EXPECT_EQ(result.errLines().count(dataLine), c.named ? 0 : 1) << result.err.toStdString();
    const QString boardLine = QStringLiteral("mdreader-cli: Board table: no rows of your own are read: neither "
                                             "XDG_DATA_HOME nor HOME names an absolute folder");
    EXPECT_EQ(result.errLines().count(boardLine), c.named ? 0 : 1) << result.err.toStdString();
    // With HOME absolute the relative variables are ignored, not taken from the current folder.
    if (c.named) {
        EXPECT_FALSE(QDir(absoluteHome + QStringLiteral("/.cache/mdreader")).isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Environments, NoUserFolders, ::testing::ValuesIn(kFolderCases),
                         [](const ::testing::TestParamInfo<FolderCase> &info) { return case_name(info.param.name); });

} // namespace

// Where the programs look for mapper/ and data/: beside themselves first,
// then in the installed data folder relative to their own. Where the user's
// own folders are: by the XDG base directory rules, or none.

#include "cart/boards.h"
#include "cart/data_dir.h"
#include "cart/nointro.h"
#include "support/case_name.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct DataDirCase {
    const char *name;
    QStringList folders; // created under the temporary root
    QString want;        // expected data folder, relative to the root
};

class DataDir : public ::testing::TestWithParam<DataDirCase> {};

TEST_P(DataDir, FoundFromTheProgramsFolder)
{
    const DataDirCase &c = GetParam();
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QDir dir(root.path());
    for (const QString &folder : c.folders)
        ASSERT_TRUE(dir.mkpath(folder));
    const QString programDir = root.filePath(QStringLiteral("prefix/bin"));
    EXPECT_EQ(data_dir_for(programDir), QDir::cleanPath(root.filePath(c.want)));
}

// The installed folder, relative to the root, as the build's install layout
// puts it.
const QString kInstalled = QDir::cleanPath(QStringLiteral("prefix/bin/" MDREADER_DATA_FROM_BIN));

INSTANTIATE_TEST_SUITE_P(
    Layouts, DataDir,
    ::testing::Values(
        // A build tree or a portable copy: mapper/ beside the program.
        DataDirCase{"BesideTheProgram", {"prefix/bin/mapper"}, "prefix/bin"},
        // Beside the program wins over an installed copy.
        DataDirCase{"BesideWinsOverInstalled", {"prefix/bin/mapper", kInstalled + "/mapper"}, "prefix/bin"},
        DataDirCase{"Installed", {"prefix/bin", kInstalled + "/mapper", kInstalled + "/data/nointro"},
                    kInstalled},
        // Neither: the program's folder, where a missing script is then reported.
        DataDirCase{"Nowhere", {"prefix/bin"}, "prefix/bin"},
        // A data/ folder alone beside the program is not the program's data.
        DataDirCase{"OnlyDataBeside", {"prefix/bin/data", kInstalled + "/mapper"}, kInstalled}),
    [](const ::testing::TestParamInfo<DataDirCase> &info) { return std::string(info.param.name); });

} // namespace

namespace {

// Sets or unsets a variable for one case, and puts it back.
class ScopedVariable {
public:
    ScopedVariable(const char *name, const char *value) : name(name), old(qgetenv(name)), had(qEnvironmentVariableIsSet(name))
    {
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~ScopedVariable()
    {
        if (had)
            qputenv(name, old);
        else
            qunsetenv(name);
    }
    ScopedVariable(const ScopedVariable &) = delete;
    ScopedVariable &operator=(const ScopedVariable &) = delete;

private:
    const char *name;
    QByteArray old;
    bool had;
};

struct BaseCase {
    const char *name;
    const char *own;  // XDG_CACHE_HOME, XDG_DATA_HOME or XDG_CONFIG_HOME; null: unset
    const char *home; // null: unset
    const char *data, *config, *cache; // the folders expected, empty for none
};

const BaseCase kBaseCases[] = {
    {"own folders", "/x/own", "/x/home", "/x/own", "/x/own", "/x/own"},
    {"own folders unset", nullptr, "/x/home", "/x/home/.local/share", "/x/home/.config", "/x/home/.cache"},
    {"own folders empty", "", "/x/home", "/x/home/.local/share", "/x/home/.config", "/x/home/.cache"},
    {"own folders relative", "own", "/x/home", "/x/home/.local/share", "/x/home/.config", "/x/home/.cache"},
    {"HOME unset", nullptr, nullptr, "", "", ""},
    {"HOME empty", nullptr, "", "", "", ""},
    {"HOME relative", nullptr, "home", "", "", ""},
    {"both relative", "own", "home", "", "", ""},
    {"HOME unset, own folders set", "/x/own", nullptr, "/x/own", "/x/own", "/x/own"},
    {"HOME the root", nullptr, "/", "/.local/share", "/.config", "/.cache"},
    {"HOME with a trailing slash", nullptr, "/x/home/", "/x/home/.local/share", "/x/home/.config", "/x/home/.cache"},
};

void PrintTo(const BaseCase &c, std::ostream *out)
{
    *out << c.name;
}

class UserBaseFolders : public ::testing::TestWithParam<BaseCase> {};

TEST_P(UserBaseFolders, FollowTheRulesAsWritten)
{
    const BaseCase &c = GetParam();
    const ScopedVariable home("HOME", c.home);
    const ScopedVariable data("XDG_DATA_HOME", c.own);
    const ScopedVariable config("XDG_CONFIG_HOME", c.own);
    const ScopedVariable cache("XDG_CACHE_HOME", c.own);
    EXPECT_EQ(user_base_dir(UserBase::Data), QString::fromLatin1(c.data));
    EXPECT_EQ(user_base_dir(UserBase::Config), QString::fromLatin1(c.config));
    EXPECT_EQ(user_base_dir(UserBase::Cache), QString::fromLatin1(c.cache));
    // What lives in them has no folder either where the base has none.
    const bool none = QString::fromLatin1(c.data).isEmpty();
    EXPECT_EQ(NoIntroDatabase::userDirectory().isEmpty(), none) << NoIntroDatabase::userDirectory().toStdString();
    EXPECT_EQ(NoIntroDatabase::defaultCacheDirectory().isEmpty(), none);
    EXPECT_EQ(BoardTable::userFile().isEmpty(), none);
    EXPECT_EQ(BoardTable::userFileNamed().contains(QStringLiteral("neither XDG_DATA_HOME nor HOME")), none)
        << BoardTable::userFileNamed().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Environments, UserBaseFolders, ::testing::ValuesIn(kBaseCases),
                         [](const ::testing::TestParamInfo<BaseCase> &info) { return case_name(info.param.name); });

} // namespace

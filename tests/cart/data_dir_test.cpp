// Where the programs look for mapper/ and data/: beside themselves first,
// then in the installed data folder relative to their own.

#include "cart/data_dir.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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

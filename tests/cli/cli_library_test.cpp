// Where a dump named after the cartridge goes: a folder named with -o, or
// the library's ROM and save folders, instead of the current folder.

#include "cli_fixture.h"

#include <QDir>

namespace {

// Runs dumps on a simulated cartridge with the output sent to named folders, and checks by exact
// folder listing where the files land. Each listing includes hidden files, so a stray one would
// fail the comparison, and is sorted by name, so a dump comes before its report. The second test
// names a folder that does not exist and expects a failure that creates nothing.
QStringList files_in(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

TEST_F(CliTest, NamedDumpsGoWhereTheirFolderIsNamed)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("roms")));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("saves")));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("other")));
    const QString rom = QStringLiteral("SIM PLAIN 1M SEED 1.md");
    const QString save = QStringLiteral("SIM SRAM 1M SEED 1.srm");
    struct Case {
        const char *name;
        QStringList arguments;
        QString folder; // where the file is, relative to the test's folder
        QString file;
    };
    const Case cases[] = {
        {"-o DIR/", {"--simulate", "plain:1M", "dump-rom", "-o", path("roms") + "/"}, "roms", rom},
        {"-o naming a folder", {"--simulate", "plain:1M", "dump-rom", "-o", path("other")}, "other", rom},
        {"--rom-dir", {"--simulate", "plain:1M", "dump-rom", "--rom-dir", path("roms")}, "roms", rom},
        {"--save-dir", {"--simulate", "sram:1M", "dump-save", "--save-dir", path("saves")}, "saves", save},
        {"-o over --rom-dir", {"--simulate", "plain:1M", "dump-rom", "--rom-dir", path("roms"), "-o", path("other") + "/"},
         "other", rom},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Several cases write the same file name to the same folder. Without this emptying, the
        // --rom-dir case would pass on what the "-o DIR/" case left in roms.
        for (const QString &sub : {QStringLiteral("roms"), QStringLiteral("saves"), QStringLiteral("other")}) {
            for (const QString &file : files_in(path(sub)))
                QFile::remove(path(sub) + QLatin1Char('/') + file);
        }
        const CliRun result = run(c.arguments);
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        // The dump and its report beside it.
        EXPECT_EQ(files_in(path(c.folder)), (QStringList{c.file, c.file + QStringLiteral(".txt")}));
        // With a folder named, the dump must leave nothing in the test's own folder, which is
        // where the command runs.
        EXPECT_TRUE(files().isEmpty()) << files().join(QLatin1Char(' ')).toStdString();
    }
}

TEST_F(CliTest, AFolderThatIsNotThereFailsTheDump)
{
    const CliRun result = run({QStringLiteral("--simulate"), QStringLiteral("plain:1M"), QStringLiteral("dump-rom"),
                               QStringLiteral("-o"), path(QStringLiteral("nowhere")) + QLatin1Char('/')});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.contains(QStringLiteral("No such file or directory"))) << result.err.toStdString();
    // The trailing slash makes the name a folder. The dump must neither create that folder nor
    // fall back to a file called nowhere.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("nowhere"))));
    EXPECT_TRUE(files().isEmpty());
}

} // namespace

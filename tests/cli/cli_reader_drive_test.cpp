// A dump's file on the reader's own drive, through an mdreader-sim mount:
// refused before the reader is touched (the device trace shows no read or
// write of its files), whichever way the path leads there; a file beside
// the drive is written as ever.

#include "cli_fixture.h"
#include "support/case_name.h"
#include "support/sim_mount.h"

#include <QDir>
#include <QFile>

#include <cstdlib>
#include <ostream>

namespace {

// Runs a ROM dump against a mounted reader once per row of a table, each row leading the output
// onto the drive or beside it by another route. The test turns the row's short paths into real
// ones, runs the command with a device trace, takes the mounts down, and only then judges the
// result. A refused row must leave an empty trace and one error line, and the accepted row a
// correct file.
struct DriveCase {
    const char *name;
    const char *output;   // "@" stands for the mount point, "~" for the test's folder; null: no -o
    const char *folder;   // where the program runs, the same way
    bool refused;
    bool bound = false;   // the drive is also bind-mounted at ~/bound, which a line then names
};

void PrintTo(const DriveCase &c, std::ostream *out)
{
    *out << c.name;
}

// The row without -o runs inside the drive, so the dump would land in the current folder. Its
// trace must be empty too, so the refusal cannot wait for a name read from the cartridge.
const DriveCase kDriveCases[] = {
    {"-o in the drive's root", "@/game.md", "~", true},
    {"-o through a symlink to the drive", "~/to-reader/game.md", "~", true},
    {"-o a symlink that leads onto the drive", "~/link.md", "~", true},
    {"a name of the cartridge's own in the drive", nullptr, "@", true},
    {"-o on a bind mount of the drive", "~/bound/game.md", "~", true, true},
    {"-o beside the drive", "~/game.md", "~", false},
};

class ReaderDriveOutput : public SimMountTest, public ::testing::WithParamInterface<DriveCase>
{
protected:
    void SetUp() override { ASSERT_TRUE(work.isValid()); }
    QString place(const char *text) const
    {
        // Only the first character is replaced: "@/game.md" becomes the mount point plus
        // "/game.md", and "@" alone the mount point itself. The text must not be null, so a row
        // without -o never passes its output here.
        QString name = QLatin1String(text);
        if (name.startsWith(QLatin1Char('@')))
            return QString::fromStdString(dir) + name.mid(1);
        return work.path() + name.mid(1);
    }
    QTemporaryDir work;
};

TEST_P(ReaderDriveOutput, RefusedBeforeTheReaderIsTouched)
{
    const DriveCase &c = GetParam();
    mount({"--cart", "plain:1M"});
    // A skip or fatal failure inside mount() returns from that call alone, so the test has to stop
    // itself.
    if (IsSkipped() || HasFatalFailure())
        return;
    const QString mountPoint = QString::fromStdString(dir);
    ASSERT_TRUE(QFile::link(mountPoint, work.filePath(QStringLiteral("to-reader"))));
    ASSERT_TRUE(QFile::link(mountPoint + QStringLiteral("/game.md"), work.filePath(QStringLiteral("link.md"))));
    const QString bound = work.filePath(QStringLiteral("bound"));
    if (c.bound) {
        ASSERT_TRUE(QDir().mkdir(bound));
        const QString bind = QStringLiteral("mount --bind '%1' '%2' 2>/dev/null").arg(mountPoint, bound);
        if (std::system(bind.toLocal8Bit().constData()) != 0)
            GTEST_SKIP() << "cannot bind-mount here (needs root)";
    }

    const QString trace = work.filePath(QStringLiteral("device.trace"));
    // Size and mapper are given, so no identification runs before the dump.
    QStringList arguments{QStringLiteral("--reader"), mountPoint, QStringLiteral("--trace"), trace,
                          QStringLiteral("dump-rom"), QStringLiteral("--rom-size"), QStringLiteral("1 MiB"),
                          QStringLiteral("--mapper"), QStringLiteral("NORMAL")};
    if (c.output)
        arguments << QStringLiteral("-o") << place(c.output);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MDREADER_VOLUMES"), QString());
    const CliRun result = run_cli(arguments, environment, place(c.folder), 120000);
    const QStringList touched = reader_accesses(trace);
    // Released before the checks, since a failed ASSERT returns early. Left mounted, it would also
    // be entered when the temporary folder is deleted.
    if (c.bound) {
        EXPECT_EQ(std::system(QStringLiteral("umount '%1'").arg(bound).toLocal8Bit().constData()), 0);
    }
    unmount();

    if (!c.refused) {
        EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
        EXPECT_FALSE(touched.isEmpty());
        EXPECT_EQ(read_file(place(c.output)), rom_of("plain:1M"));
        return;
    }
    EXPECT_EQ(result.exitCode, 1) << result.err.toStdString();
    // The message names the mount the path ends up on: the bind mount for that row, and the mount
    // point itself for the symlink rows, not the link.
    const QString reason = QStringLiteral(": it is on the reader's own drive (%1), which holds the reader's files "
                                          "alone: choose a folder elsewhere")
                               .arg(c.bound ? bound : mountPoint);
    const QStringList own = result.errLines().filter(QStringLiteral("mdreader-cli: "));
    // Fatal on purpose, because first() below needs a non-empty list.
    ASSERT_EQ(own.size(), 1) << result.err.toStdString();
    EXPECT_TRUE(own.first().startsWith(QStringLiteral("mdreader-cli: Save file error. "))) << own.first().toStdString();
    EXPECT_TRUE(own.first().endsWith(reason)) << own.first().toStdString();
    EXPECT_FALSE(result.out.contains(QStringLiteral("Start dump rom"))) << result.out.toStdString();
    EXPECT_EQ(touched, QStringList());
}

INSTANTIATE_TEST_SUITE_P(Paths, ReaderDriveOutput, ::testing::ValuesIn(kDriveCases),
                         [](const ::testing::TestParamInfo<DriveCase> &info) { return case_name(info.param.name); });

} // namespace

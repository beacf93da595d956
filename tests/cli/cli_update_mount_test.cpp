// mdreader-cli's firmware update on a terminal, against readers that
// mdreader-sim mounts on folders named by MDREADER_VOLUMES, as a user's
// drives are: what happens to the mounts while the question waits (the
// reader pulled, another one plugged in, the same one plugged back with
// other firmware or the same) and a foreign boot loader, each with the
// lines, the exit status and the state the reader is left in, read through
// its own files.

#include "cli_fixture.h"

#include <QFileInfo>

#include <chrono>
#include <dirent.h>
#include <spawn.h>
#include <sys/stat.h>
#include <thread>

extern char **environ;

namespace {

// A folder that a reader is plugged into (mdreader-sim mounted on it) and
// pulled out of (the mount ended), as often as a test likes.
class ReaderSlot {
public:
    ReaderSlot()
    {
        char folder[] = "/tmp/mdreader-update-XXXXXX";
        if (mkdtemp(folder))
            dir = folder;
    }
    ~ReaderSlot()
    {
        pull();
        if (!dir.empty())
            rmdir(dir.c_str());
    }
    ReaderSlot(const ReaderSlot &) = delete;
    ReaderSlot &operator=(const ReaderSlot &) = delete;

    // Mounts a reader with `args` (after "mount DIR"); false, with the
    // reason, when it did not come up within 20 s.
    bool plug(std::vector<std::string> args, std::string &error)
    {
#ifdef MDREADER_SIM_EXE
        args.insert(args.begin(), {MDREADER_SIM_EXE, "mount", dir});
        std::vector<char *> argv;
        for (std::string &arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&child, MDREADER_SIM_EXE, nullptr, nullptr, argv.data(), environ) != 0) {
            child = 0;
            error = "mdreader-sim could not be started";
            return false;
        }
        for (int i = 0; i < 2000; ++i) {
            if (has_marker())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        error = "mdreader-sim did not mount " + dir;
#else
        (void)args;
        error = "mdreader-sim was not built";
#endif
        return false;
    }

    // Ends the mount: the folder is bare again.
    void pull()
    {
        if (child <= 0)
            return;
        kill(child, SIGTERM);
        int status = 0;
        waitpid(child, &status, 0);
        child = 0;
    }

    bool has_marker() const
    {
        struct stat st;
        return stat((dir + "/V-DRIVER.DMP").c_str(), &st) == 0;
    }
    // The firmware tag the mounted reader shows, up to its first NUL.
    std::string tag() const
    {
        const QByteArray marker = read_file(QString::fromStdString(dir + "/V-DRIVER.DMP"));
        if (marker.size() < 0x8010)
            return std::string();
        const QByteArray tag = marker.mid(0x8000, 16);
        return tag.left(tag.indexOf('\0') < 0 ? 16 : tag.indexOf('\0')).toStdString();
    }
    // Bytes the last batch of CMD.CMD held: 0 when nothing was ever sent.
    qint64 commands_sent() const { return QFileInfo(QString::fromStdString(dir + "/CMD.CMD")).size(); }
    // The bare folder's entries: none unless something was created there.
    int entries() const
    {
        int count = 0;
        if (DIR *folder = opendir(dir.c_str())) {
            while (dirent *entry = readdir(folder))
                count += std::string(entry->d_name) != "." && std::string(entry->d_name) != "..";
            closedir(folder);
        }
        return count;
    }

    std::string dir;

private:
    pid_t child = 0;
};

enum class Meanwhile {
    Nothing,
    Pulled,                 // the reader is pulled out
    OtherReaderPlugged,     // pulled, and another reader is plugged into the second slot
    BackWithOtherFirmware,  // pulled and plugged back into its slot running GEN_PCB02_FW306
    BackAsItWas,            // pulled and plugged back into its slot as it was
};

struct MountCase {
    const char *name;
    std::vector<std::string> reader; // mdreader-sim's options for the first slot
    const char *question;
    Meanwhile meanwhile;
    int exitCode;
    // The terminal's last lines before the verdict, and stderr's reason (its
    // last line; empty on success). "{second}" stands for the second slot's folder.
    std::vector<QString> ending;
    const char *reason;
    const char *tagAfter;            // the first slot's reader afterwards; empty: none is plugged in
};

void PrintTo(const MountCase &c, std::ostream *out)
{
    *out << c.name;
}

const char *const kCannotUpdate = "This package cannot update the reader's boot loader BOOT_GEN290.";
const char *const kUpdateQuestion = "Update the reader's firmware from GEN_PCB02_FW305 to GEN_PCB02_FW307? Do not "
                                    "unplug the reader until it has ended. [y/N] ";

// The terminal's text as lines, as it shows them in the end: without the
// progress display, which is redrawn over itself.
QStringList terminal_lines(QString shown)
{
    shown.remove(QStringLiteral("\033[K"));
    QStringList lines;
    for (QString line : shown.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const QString last = line.section(QLatin1Char('\r'), -1, -1).trimmed();
        if (!last.isEmpty() && !last.startsWith(QStringLiteral("Updating firmware [")))
            lines << last;
    }
    return lines;
}

class CliUpdateThroughMounts : public ::testing::TestWithParam<MountCase> {};

TEST_P(CliUpdateThroughMounts, TellsWhatBecameOfTheReader)
{
    const MountCase &c = GetParam();
#ifndef MDREADER_SIM_EXE
    GTEST_SKIP() << "mdreader-sim was not built (libfuse3 missing)";
#endif
    if (access("/dev/fuse", R_OK | W_OK) != 0)
        GTEST_SKIP() << "no usable /dev/fuse on this machine, so nothing can be mounted";
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    ReaderSlot first;
    ReaderSlot second;
    ASSERT_FALSE(first.dir.empty() || second.dir.empty());
    std::string error;
    std::vector<std::string> args = {"--cart", "none"};
    args.insert(args.end(), c.reader.begin(), c.reader.end());
    ASSERT_TRUE(first.plug(args, error)) << error;

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MDREADER_VOLUMES"), QString::fromStdString(first.dir + ":" + second.dir));
    bool asked = false;
    const TerminalReply answer = [&](const QByteArray &shown) {
        if (asked || !shown.contains(c.question))
            return QByteArray();
        asked = true;
        switch (c.meanwhile) {
        case Meanwhile::Nothing:
            break;
        case Meanwhile::Pulled:
            first.pull();
            break;
        case Meanwhile::OtherReaderPlugged:
            first.pull();
            if (!second.plug({"--cart", "none", "--firmware-version", "306"}, error))
                ADD_FAILURE() << error;
            break;
        case Meanwhile::BackWithOtherFirmware:
        case Meanwhile::BackAsItWas:
            first.pull();
            args = {"--cart", "none", "--firmware-version",
                    c.meanwhile == Meanwhile::BackAsItWas ? "305" : "306"};
            if (!first.plug(args, error))
                ADD_FAILURE() << error;
            break;
        }
        return QByteArray("y\n");
    };
    const CliRun run = run_cli_on_terminal({QStringLiteral("update")}, environment, work.path(), 100, QByteArray(),
                                           120000, answer);
    const QStringList lines = terminal_lines(run.out);
    const std::string transcript = lines.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(asked) << transcript;
    EXPECT_EQ(run.exitCode, c.exitCode) << transcript;

    // The ending, then the verdict and its rule; a failure's first reason on stderr last.
    const QString secondFolder = QString::fromStdString(second.dir);
    QStringList ending(c.ending.begin(), c.ending.end());
    ending.replaceInStrings(QStringLiteral("{second}"), secondFolder);
    const QString verdict = c.exitCode == 0 ? QStringLiteral(">Success!") : QStringLiteral(">Operation failure.");
    const int at = lines.indexOf(verdict);
    ASSERT_GE(at, int(ending.size())) << transcript;
    EXPECT_EQ(lines.mid(at - int(ending.size()), int(ending.size())), ending) << transcript;
    EXPECT_EQ(lines.value(at + 1), kRule) << transcript;
    if (c.exitCode != 0) {
        const QString reason = QString::fromUtf8(c.reason).replace(QStringLiteral("{second}"), secondFolder);
        EXPECT_EQ(lines.last(), QStringLiteral("mdreader-cli: ") + reason) << transcript;
    }

    if (std::string(c.tagAfter).empty()) {
        EXPECT_EQ(first.entries(), 0) << "something was created in the bare mount point";
    } else {
        EXPECT_EQ(first.tag(), c.tagAfter);
    }
    if (c.meanwhile == Meanwhile::BackWithOtherFirmware) {
        EXPECT_EQ(first.commands_sent(), 0) << "nothing is sent to a reader that runs other firmware";
    }
    if (c.meanwhile == Meanwhile::OtherReaderPlugged) {
        EXPECT_EQ(second.tag(), "GEN_PCB02_FW306");
        EXPECT_EQ(second.commands_sent(), 0) << "nothing is sent to a reader nobody asked about";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Question, CliUpdateThroughMounts,
    ::testing::Values(
        MountCase{"Pulled", {}, kUpdateQuestion, Meanwhile::Pulled, 1,
                  {QStringLiteral("The reader stopped answering while the question was open; nothing was sent to "
                                  "it."),
                   QStringLiteral("Plug it in again and run the update again.")},
                  "The reader stopped answering while the question was open; nothing was sent to it.", ""},
        MountCase{"OtherReaderPlugged", {}, kUpdateQuestion, Meanwhile::OtherReaderPlugged, 1,
                  {QStringLiteral("The reader stopped answering while the question was open, and the reader "
                                  "connected now is another one (GEN_PCB02_FW306 at {second}); nothing was sent to "
                                  "either."),
                   QStringLiteral("Run the update again to be asked about the reader connected now.")},
                  "The reader stopped answering while the question was open, and the reader connected now is "
                  "another one (GEN_PCB02_FW306 at {second}); nothing was sent to either.",
                  ""},
        MountCase{"BackWithOtherFirmware", {}, kUpdateQuestion, Meanwhile::BackWithOtherFirmware, 1,
                  {QStringLiteral("The reader now runs GEN_PCB02_FW306, not GEN_PCB02_FW305 as when asked; nothing "
                                  "was sent to it."),
                   QStringLiteral("Run the update again to be asked about the firmware it runs now.")},
                  "The reader now runs GEN_PCB02_FW306, not GEN_PCB02_FW305 as when asked; nothing was sent to it.",
                  "GEN_PCB02_FW306"},
        MountCase{"BackAsItWas", {}, kUpdateQuestion, Meanwhile::BackAsItWas, 0,
                  {QStringLiteral("Update success for bank: 0"), QStringLiteral("Update firmware successful.")}, "",
                  "GEN_PCB02_FW307"},
        MountCase{"ForeignBootLoader", {"--boot-tag", "BOOT_GEN290"}, kUpdateQuestion, Meanwhile::Nothing, 1,
                  {QStringLiteral("This package cannot update the reader's boot loader BOOT_GEN290."),
                   QStringLiteral("The reader was restarted into its application firmware GEN_PCB02_FW305; nothing "
                                  "was written.")},
                  kCannotUpdate, "GEN_PCB02_FW305"},
        MountCase{"FoundInAForeignBootLoader",
                  {"--boot", "--boot-tag", "BOOT_GEN290"},
                  "Restart the reader from its boot loader BOOT_GEN290 into its application firmware? Nothing is "
                  "written. [y/N] ",
                  Meanwhile::Nothing, 1,
                  {QStringLiteral("Restart the reader from its boot loader BOOT_GEN290 into its application "
                                  "firmware? Nothing is written. [y/N] y"),
                   QStringLiteral("The reader was restarted into its application firmware GEN_PCB02_FW305; nothing "
                                  "was written.")},
                  kCannotUpdate, "GEN_PCB02_FW305"}),
    [](const ::testing::TestParamInfo<MountCase> &info) { return std::string(info.param.name); });

} // namespace

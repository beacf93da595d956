// The reader's folder taken away while an operation uses it: swapped for
// another folder by two renames in mid-dump, or lazily unmounted during a
// stream of commands. Every command goes through the handle on the folder
// the reader was found in, so none lands anywhere else, and the operation
// fails instead of ending in success.

#include "cart/md_bus.h"
#include "device/boot_link.h"
#include "device/reader_link.h"
#include "support/outcome_name.h"
#include "support/sim_mount.h"
#include "workers/dump_job.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

bool exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

void write_bytes(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// A folder that a dump takes for a reader: the marker with a firmware tag,
// and a data file of `size` bytes.
void make_reader_folder(const std::string &folder, size_t size)
{
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    std::string marker(0x8400, '\0');
    std::memcpy(&marker[0x8000], "GEN_PCB02_FW305", 15);
    write_bytes(folder + "/V-DRIVER.DMP", marker);
    write_bytes(folder + "/DUMP.ROM", std::string(size, 'R'));
}

// Two renames, in mid-dump, put another folder where the reader's was: the
// command that follows is refused, nothing is written into the folder that
// took its place, and the dump fails without a file.
TEST(MovedFolder, SwappedInMidDump)
{
    QTemporaryDir top;
    ASSERT_TRUE(top.isValid());
    const std::string base = top.path().toStdString();
    const std::string reader = base + "/READER";
    const std::string other = base + "/OTHER";
    make_reader_folder(reader, 0x20000);
    make_reader_folder(other, 0x20000);
    setenv("MDREADER_VOLUMES", reader.c_str(), 1);
    set_platform(nullptr);

    const QString script = top.filePath(QStringLiteral("swap.nut"));
    {
        QFile file(script);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("function cpu_dump(d, size, unused)\n{\n"
                   "    cpu_read(d, 0, 0x10000);\n"
                   "    print(\"swap now\");\n"
                   "    cpu_write(d, 0xA130F1, 1);\n"
                   "    cpu_read(d, 0x10000, 0x10000);\n}\n");
    }
    DumpJob job;
    QStringList lines;
    std::optional<Outcome> verdict;
    QObject::connect(&job, &DumpJob::log, &job,
                     [&](MessageKind, const QString &line) {
                         lines << line;
                         // On the job's thread, between a read and the next command.
                         if (line == QLatin1String("swap now")) {
                             ASSERT_EQ(rename(reader.c_str(), (base + "/AWAY").c_str()), 0);
                             ASSERT_EQ(rename(other.c_str(), reader.c_str()), 0);
                         }
                     },
                     Qt::DirectConnection);
    QObject::connect(&job, &DumpJob::finished, &job, [&](Outcome outcome) { verdict = outcome; }, Qt::DirectConnection);
    job.settings.script = script;
    job.settings.romSize = 0x20000;
    job.settings.output = top.filePath(QStringLiteral("out.md"));
    job.startDump();
    ASSERT_TRUE(job.wait(60000));
    unsetenv("MDREADER_VOLUMES");

    EXPECT_EQ(verdict, Outcome::Failed) << lines.join('|').toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("swap now")));
    // The folder now at the reader's place got no command, the reader's own
    // only the initialise.
    EXPECT_FALSE(exists(reader + "/CMD.CMD"));
    EXPECT_TRUE(exists(base + "/AWAY/CMD.CMD"));
    EXPECT_FALSE(QFile::exists(job.settings.output));
}

using LazyUnmount = SimMountTest;

// The reader's filesystem is lazily unmounted while commands stream to it:
// once it is gone from its mount point, every command is refused, and none
// creates CMD.CMD in the folder the mount point shows now.
TEST_F(LazyUnmount, CommandsNeverLandUnderTheMountPoint)
{
    mount({"--cart", "plain:1M"});
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_TRUE(link->find());
    ASSERT_TRUE(link->initialise());
    std::atomic<bool> unmounted{false};
    std::thread unmounter([this, &unmounted] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::string command = "fusermount3 -u -z '" + dir + "'";
        unmounted = std::system(command.c_str()) == 0;
    });
    int refused = 0;
    for (int i = 0; i < 400 && (refused == 0 || !unmounted); ++i) {
        const int32_t address = md_bus::kSaveControl;
        const int32_t value = i & 1;
        if (link->write(&address, &value, 1) == 0)
            ++refused;
    }
    unmounter.join();
    ASSERT_TRUE(unmounted);
    link->release();
    EXPECT_GT(refused, 0);
    EXPECT_FALSE(exists(dir + "/CMD.CMD"));
    // The filesystem went with its mount: the simulator ends, and the mount
    // point is an empty folder again.
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    child = 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

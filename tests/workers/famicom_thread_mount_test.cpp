// One dump end to end through the filesystem: mdreader-sim serves the reader
// as a mount, which the Linux platform finds through MDREADER_VOLUMES and
// reads with O_DIRECT, as it would a real reader's drive.

#include "device/device.h"
#include "device/platform.h"
#include "script/mapper_choice.h"
#include "sim/cartridge.h"
#include "workers/famicom_thread.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Passed to posix_spawn, so mdreader-sim runs with this process's environment.
extern char **environ;

namespace {

// A test calls mount() first. It records the directory and the process as soon as each exists, so
// TearDown can undo a mount that stopped halfway.
class MountedDump : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The pid stays 0 when nothing was spawned, and kill(0, SIGTERM) would signal the test's
        // own process group.
        if (child > 0) {
            kill(child, SIGTERM);
            int status = 0;
            // The process must be gone before the rmdir, which fails on a directory that is still
            // a mount point.
            waitpid(child, &status, 0);
        }
        if (!mountPoint.empty())
            rmdir(mountPoint.c_str());
        unsetenv("MDREADER_VOLUMES");
        set_platform(nullptr);
    }

    void mount(const std::string &cart)
    {
#ifndef MDREADER_SIM_EXE
        GTEST_SKIP() << "mdreader-sim was not built (libfuse3 missing)";
#else
        if (access("/dev/fuse", R_OK | W_OK) != 0)
            GTEST_SKIP() << "no usable /dev/fuse here, so nothing can be mounted";
        char pattern[] = "/tmp/mdreader-dump-XXXXXX";
        // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable array.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        mountPoint = pattern;
        std::vector<std::string> args = {MDREADER_SIM_EXE, "mount", mountPoint, "--cart", cart};
        std::vector<char *> argv;
        for (std::string &arg : args)
            argv.push_back(arg.data());
        // posix_spawn finds the end of the list by this null. The pointers lead into args, which
        // must not change before the call.
        argv.push_back(nullptr);
        ASSERT_EQ(posix_spawn(&child, MDREADER_SIM_EXE, nullptr, nullptr, argv.data(), environ), 0);
        // The marker file appears once the filesystem is up; 20 s at most.
        const std::string marker = mountPoint + "/" + kMarkerFile;
        struct stat info;
        for (int i = 0; i < 2000 && stat(marker.c_str(), &info) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_EQ(stat(marker.c_str(), &info), 0) << "mdreader-sim did not mount " << mountPoint;
        setenv("MDREADER_VOLUMES", mountPoint.c_str(), 1);
        set_platform(nullptr);
#endif
    }

    std::string mountPoint;
    pid_t child = 0;
};

TEST_F(MountedDump, Ssf2RomThroughTheMount)
{
    mount("ssf2:5M:3");
    // A skip or a failed ASSERT inside mount() returns from mount() only, so the test has to stop
    // itself here.
    if (IsSkipped() || HasFatalFailure())
        return;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    FamicomThread thread;
    int verdict = -1;
    // Runs in the emitting thread. This thread blocks in wait() without an event loop, so a queued
    // call would not arrive before the check. A verdict still at -1 means no signal came.
    QObject::connect(&thread, &FamicomThread::error, &thread, [&](int err) { verdict = err; }, Qt::DirectConnection);
    thread.scriptPath = mapper_script_path(QCoreApplication::applicationDirPath(), 1);
    thread.outputPath = dir.filePath(QStringLiteral("ssf2.md"));
    thread.operation = RomDump;
    thread.romSize = 5u << 20;
    thread.saveSize = 32768;
    thread.startOperation();
    ASSERT_TRUE(thread.wait(120000));
    EXPECT_EQ(verdict, 1);

    // Built from the same kind, size and number as "ssf2:5M:3", so the expected bytes do not pass
    // through the mount. 5u << 20 is 5,242,880 bytes.
    const std::vector<uint8_t> rom = sim::Cartridge::synthetic(sim::CartKind::Ssf2, 5u << 20, 3).rom();
    QFile file(thread.outputPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == QByteArray(reinterpret_cast<const char *>(rom.data()), int(rom.size())));
}

} // namespace

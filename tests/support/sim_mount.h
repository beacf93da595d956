#pragma once
// A fixture that runs mdreader-sim as a child process and mounts the
// simulated reader on a temporary directory, which the device link then finds
// through MDREADER_VOLUMES and the Linux platform, exactly as it would find a
// real reader's drive. The test is skipped, with the reason, where FUSE or
// mdreader-sim is missing. The including target defines MDREADER_SIM_EXE.

#include "device/boot_link.h"
#include "device/reader_link.h"
#include "device/platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char **environ;

class SimMountTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        unmount();
        unsetenv("MDREADER_VOLUMES");
        set_platform(nullptr);
    }

    // Mounts the simulator with `args` (after "mount DIR"). Check
    // IsSkipped() and HasFatalFailure() after the call.
    void mount(std::vector<std::string> args)
    {
#ifndef MDREADER_SIM_EXE
        (void)args;
        GTEST_SKIP() << "mdreader-sim was not built (libfuse3 missing)";
#else
        if (access("/dev/fuse", R_OK | W_OK) != 0)
            GTEST_SKIP() << "no usable /dev/fuse on this machine, so nothing can be mounted";
        char templ[] = "/tmp/mdreader-mount-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        dir = templ;

        args.insert(args.begin(), {MDREADER_SIM_EXE, "mount", dir});
        std::vector<char *> argv;
        for (std::string &arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        ASSERT_EQ(posix_spawn(&child, MDREADER_SIM_EXE, nullptr, nullptr, argv.data(), environ), 0);

        // The marker appears once the filesystem is up. Bounded: 20 s.
        const std::string marker = dir + "/V-DRIVER.DMP";
        struct stat st;
        for (int i = 0; i < 2000 && stat(marker.c_str(), &st) != 0; ++i) {
            int status = 0;
            if (waitpid(child, &status, WNOHANG) == child) {
                child = 0;
                FAIL() << "mdreader-sim ended before mounting (status " << status << ")";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(stat(marker.c_str(), &st), 0) << "mdreader-sim did not mount " << dir;
        setenv("MDREADER_VOLUMES", dir.c_str(), 1);
        set_platform(nullptr);
        link = std::make_unique<ReaderLink>(current_platform());
        boot = std::make_unique<BootLink>(current_platform());
#endif
    }

    void unmount()
    {
        // The case's operations are over: the folder handle on the reader is
        // let go of before its filesystem goes.
        if (link)
            link->release();
        if (boot)
            boot->release();
        if (child > 0) {
            kill(child, SIGTERM);
            int status = 0;
            waitpid(child, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
            child = 0;
        }
        if (!dir.empty()) {
            EXPECT_EQ(rmdir(dir.c_str()), 0) << "the mount point was left mounted or not empty";
            dir.clear();
        }
    }

    std::string dir;
    pid_t child = 0;
    // Links to the mounted reader, for the case's own reads and commands.
    std::unique_ptr<ReaderLink> link;
    std::unique_ptr<BootLink> boot;
};

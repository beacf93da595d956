// One operation per reader: the lock is exclusive within the process and
// across processes, names its holder, and trusts nothing it finds in the
// lock folder.

#include "device/reader_lock.h"
#include "device/reader_session.h"
#include "support/lock_holder_process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

extern char *program_invocation_short_name;

namespace {

class ReaderLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char runtime[] = "/tmp/mdreader-runtime-XXXXXX";
        ASSERT_NE(mkdtemp(runtime), nullptr);
        runtimeDir = runtime;
        const char *old = std::getenv("XDG_RUNTIME_DIR");
        hadOld = old != nullptr;
        if (old)
            oldValue = old;
        setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
        for (const char *name : {"/A", "/B"}) {
            roots.push_back(runtimeDir + name);
            ASSERT_EQ(mkdir(roots.back().c_str(), 0755), 0);
        }
    }
    void TearDown() override
    {
        if (hadOld)
            setenv("XDG_RUNTIME_DIR", oldValue.c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        const std::string command = "rm -rf '" + runtimeDir + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    std::string runtimeDir;
    std::vector<std::string> roots;
    bool hadOld = false;
    std::string oldValue;
};

TEST_F(ReaderLockTest, SecondOperationInTheProcessIsRefusedAtOnce)
{
    {
        const ReaderLock first(roots[0]);
        ASSERT_TRUE(first.held()) << first.failure();
        EXPECT_EQ(ReaderLock::lock_path(roots[0]).rfind(runtimeDir + "/mdreader-reader-", 0), 0u);

        const ReaderLock second(roots[0]);
        EXPECT_FALSE(second.held());
        EXPECT_TRUE(second.isBusy());
        EXPECT_EQ(second.holderPid(), long(getpid()));
        EXPECT_EQ(second.holderName(), program_invocation_short_name);

        // Another reader is another lock.
        const ReaderLock other(roots[1]);
        EXPECT_TRUE(other.held());
        EXPECT_NE(ReaderLock::lock_path(roots[0]), ReaderLock::lock_path(roots[1]));
    }
    // Released, the lock leaves no file behind.
    EXPECT_NE(access(ReaderLock::lock_path(roots[0]).c_str(), F_OK), 0);
    const ReaderLock again(roots[0]);
    EXPECT_TRUE(again.held());
}

TEST_F(ReaderLockTest, SecondProcessIsRefusedAndNamed)
{
    LockHolderProcess holder;
    ASSERT_TRUE(holder.start(roots[0]));
    {
        const ReaderLock mine(roots[0]);
        EXPECT_FALSE(mine.held());
        EXPECT_TRUE(mine.isBusy());
        EXPECT_EQ(mine.holderPid(), long(holder.pid()));
        EXPECT_EQ(mine.holderName(), "lock_holder");
    }

    // The lock goes with the process.
    ASSERT_TRUE(holder.release());
    const ReaderLock after(roots[0]);
    EXPECT_TRUE(after.held()) << after.failure();
}

// A command of several operations keeps the reader from its first claim to
// its end; without a session each claim is an operation of its own.
TEST_F(ReaderLockTest, SessionKeepsTheReaderBetweenOperations)
{
    struct SessionCase {
        const char *name;
        bool session;
    };
    for (const SessionCase c : {SessionCase{"inside a session", true}, SessionCase{"without a session", false}}) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ReaderSession> session;
        if (c.session)
            session = std::make_unique<ReaderSession>();
        {
            const ReaderClaim first(roots[0], session.get());
            ASSERT_TRUE(first.held()) << first.lock().failure();
            // Two operations of one command at once share the lock; two of
            // the window's pages exclude each other.
            const ReaderClaim nested(roots[0], session.get());
            EXPECT_EQ(nested.held(), c.session);
            EXPECT_EQ(nested.lock().isBusy(), !c.session);
        }
        // Between two operations.
        LockHolderProcess second;
        EXPECT_EQ(second.start(roots[0]), !c.session);
        ASSERT_TRUE(second.release());
        {
            const ReaderClaim next(roots[0], session.get());
            EXPECT_TRUE(next.held()) << next.lock().failure();
            // Another reader is locked apart, and kept too.
            const ReaderClaim other(roots[1], session.get());
            EXPECT_TRUE(other.held());
        }
        LockHolderProcess elsewhere;
        EXPECT_EQ(elsewhere.start(roots[1]), !c.session);
        ASSERT_TRUE(elsewhere.release());
        session.reset();
        // Once the command has ended, the reader is free again.
        const ReaderLock after(roots[0]);
        EXPECT_TRUE(after.held()) << after.failure();
    }
}

// Someone who can write to the lock folder plants a symlink or a FIFO under
// the lock's name: the lock is refused, and nothing is written through it.
TEST_F(ReaderLockTest, PlantedLockFilesAreNotFollowed)
{
    const std::string victim = runtimeDir + "/victim";
    {
        std::ofstream out(victim);
        out << "keep";
    }
    struct PlantCase {
        const char *name;
        int (*plant)(const std::string &lockPath, const std::string &victim);
    };
    const PlantCase cases[] = {
        {"symlink", [](const std::string &lock, const std::string &target) {
             return symlink(target.c_str(), lock.c_str());
         }},
        {"FIFO", [](const std::string &lock, const std::string &) { return mkfifo(lock.c_str(), 0600); }},
    };
    for (const PlantCase &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string lockPath = ReaderLock::lock_path(roots[1]);
        unlink(lockPath.c_str());
        ASSERT_EQ(c.plant(lockPath, victim), 0);
        const ReaderLock lock(roots[1]);
        EXPECT_FALSE(lock.held());
        EXPECT_FALSE(lock.isBusy());
        EXPECT_NE(lock.failure().find(lockPath), std::string::npos) << lock.failure();
        std::ifstream in(victim);
        std::string text;
        in >> text;
        EXPECT_EQ(text, "keep");
    }
}

} // namespace

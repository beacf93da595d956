// One operation per reader: the lock is exclusive within the process and
// across processes, names its holder, and trusts nothing it finds in the
// lock folder.

#include "device/reader_lock.h"
#include "device/reader_session.h"
#include "support/case_name.h"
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

        const ReaderLock second(roots[0]);
        EXPECT_FALSE(second.held());
        EXPECT_TRUE(second.isBusy());
        EXPECT_EQ(second.holderPid(), long(getpid()));
        EXPECT_EQ(second.holderName(), program_invocation_short_name);

        // Another reader is another lock.
        const ReaderLock other(roots[1]);
        EXPECT_TRUE(other.held());
    }
    // Nothing is left behind: not in the reader's folder, nor in the
    // runtime folder.
    EXPECT_EQ(std::system(("test -z \"$(ls -A '" + roots[0] + "')\"").c_str()), 0);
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
            EXPECT_TRUE(next.held()) << next.lock().failure() << " held by " << next.lock().holderPid() << " "
                                     << next.lock().holderName();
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

// The lock is the reader's own folder: a second process meets it whatever
// its runtime folder (another session's, none as under sudo or cron) and
// whatever its user.
struct ElsewhereCase {
    const char *name;
    const char *runtime; // XDG_RUNTIME_DIR of the holder; null: unset
    const char *user;    // the holder runs as this user; null: as this one
};

class LockElsewhere : public ReaderLockTest, public ::testing::WithParamInterface<ElsewhereCase> {};

TEST_P(LockElsewhere, SecondProcessIsRefused)
{
    const ElsewhereCase &c = GetParam();
    if (c.user && getuid() != 0)
        GTEST_SKIP() << "running as another user needs root";
    // Everybody may look into the reader's folder, as into a mounted drive.
    ASSERT_EQ(chmod(runtimeDir.c_str(), 0755), 0);
    std::string other;
    if (c.runtime) {
        other = runtimeDir + "/" + c.runtime;
        ASSERT_EQ(mkdir(other.c_str(), 0700), 0);
        setenv("XDG_RUNTIME_DIR", other.c_str(), 1);
    } else {
        unsetenv("XDG_RUNTIME_DIR");
    }
    LockHolderProcess holder;
    const bool started = c.user ? holder.start(roots[0], c.user) : holder.start(roots[0]);
    setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
    ASSERT_TRUE(started);
    const ReaderLock mine(roots[0]);
    EXPECT_FALSE(mine.held());
    EXPECT_TRUE(mine.isBusy());
    EXPECT_GT(mine.holderPid(), 0);
    ASSERT_TRUE(holder.release());
    const ReaderLock after(roots[0]);
    EXPECT_TRUE(after.held()) << after.failure();
}

INSTANTIATE_TEST_SUITE_P(Holders, LockElsewhere,
                         ::testing::Values(ElsewhereCase{"another session", "session", nullptr},
                                           ElsewhereCase{"no runtime folder", nullptr, nullptr},
                                           ElsewhereCase{"another user", nullptr, "nobody"}),
                         [](const ::testing::TestParamInfo<ElsewhereCase> &info) {
                             return case_name(info.param.name);
                         });

} // namespace

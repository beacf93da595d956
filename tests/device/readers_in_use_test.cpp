// The readers an operation uses, as another thread looking at the volumes
// sees them: no look during a search, a search only after the look under
// way, and the reader found left alone, at its root and wherever it comes
// back, until the operation's session ends.

#include "device/reader_binding.h"
#include "device/reader_session.h"
#include "device/readers_in_use.h"
#include "sim/sim_platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

using Look = ReadersInUse::Look;

class ReadersInUseTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        first = platform.add_reader(std::make_shared<sim::Reader>());
        second = platform.add_reader(std::make_shared<sim::Reader>());
        ASSERT_TRUE(firstReader.bind(platform, first));
    }

    // What a look at `root` is told now; a look begun is ended at once.
    Look lookAt(const std::string &root)
    {
        const Look look = readers.begin_look(root);
        if (look == Look::Begun)
            readers.end_look();
        return look;
    }

    VolumeIdentity identityOf(const std::string &root)
    {
        VolumeIdentity identity;
        EXPECT_TRUE(platform.volume_identity(root, identity)) << root;
        return identity;
    }

    sim::SimPlatform platform;
    ReadersInUse readers;
    std::string first;
    std::string second;
    ReaderBinding firstReader;
};

// A search waits for the look under way; once counted, no look begins.
TEST_F(ReadersInUseTest, SearchBeginsAfterTheLookUnderWay)
{
    ASSERT_EQ(readers.begin_look(second), Look::Begun);
    std::atomic<bool> searching{false};
    std::thread operation([&] {
        readers.begin_search();
        searching = true;
    });
    // Counted at once, it refuses every new look while it waits.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (readers.wait_for_no_search(0) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_FALSE(readers.wait_for_no_search(0));
    EXPECT_FALSE(searching);
    readers.end_look();
    operation.join();
    EXPECT_TRUE(searching);
    EXPECT_EQ(lookAt(second), Look::Searching);
    readers.end_search();
    EXPECT_TRUE(readers.wait_for_no_search(0));
    EXPECT_EQ(lookAt(second), Look::Begun);
}

// A reader in use is refused at its root; a volume that is the same reader
// come back elsewhere may be it, another reader is not.
TEST_F(ReadersInUseTest, ReaderInUseIsLeftAloneWhereverItIs)
{
    EXPECT_FALSE(readers.any_in_use());
    const uint64_t number = readers.use(firstReader);
    EXPECT_TRUE(readers.any_in_use());
    EXPECT_TRUE(readers.in_use_at(first));
    EXPECT_EQ(lookAt(first), Look::InUse);
    EXPECT_EQ(lookAt(second), Look::Begun);
    EXPECT_FALSE(readers.may_be_in_use(identityOf(second)));
    ASSERT_TRUE(platform.hide_volume(first, 0, true));
    const std::string back = platform.volumes().front();
    ASSERT_NE(back, first);
    EXPECT_TRUE(readers.may_be_in_use(identityOf(back)));
    EXPECT_EQ(lookAt(back), Look::Begun);

    readers.release(number);
    EXPECT_EQ(readers.releases(), 1u);
    EXPECT_FALSE(readers.any_in_use());
    EXPECT_FALSE(readers.in_use_at(first));
    EXPECT_FALSE(readers.may_be_in_use(identityOf(back)));
}

// A session tells each search and the reader it found, once however often it
// is found, until the session ends; a search that finds nothing ends with
// its scope.
TEST_F(ReadersInUseTest, SessionTellsSearchesAndReadersFound)
{
    {
        ReaderSession session(&readers);
        {
            ReaderSearch search(&session);
            EXPECT_EQ(lookAt(second), Look::Searching);
        }
        EXPECT_EQ(lookAt(first), Look::Begun);
        for (int search = 0; search < 2; ++search) {
            ReaderSearch again(&session);
            EXPECT_EQ(lookAt(second), Look::Searching);
            again.found(firstReader);
            EXPECT_EQ(lookAt(second), Look::Begun);
            EXPECT_EQ(lookAt(first), Look::InUse);
        }
        EXPECT_EQ(lookAt(first), Look::InUse);
        EXPECT_EQ(readers.releases(), 0u);
    }
    EXPECT_EQ(readers.releases(), 1u);
    EXPECT_EQ(lookAt(first), Look::Begun);

    // Without a ReadersInUse, or without a session, nothing is told.
    ReaderSession alone;
    ReaderSearch search(&alone);
    ReaderSearch sessionless(nullptr);
    search.found(firstReader);
    EXPECT_EQ(lookAt(first), Look::Begun);
}

} // namespace

// The bounded calls of the Windows platform: a call that does not come back
// within the limit gives its volume up for the search, the next search
// gives it one more limit, and its late answer lands nowhere.

#include "device/windows_volume_calls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <windows.h>

namespace {

using Clock = std::chrono::steady_clock;

// A call that waits for `release` (a manual-reset event) before it ends.
std::function<void()> waiting_call(HANDLE release, std::shared_ptr<std::atomic<int>> ended)
{
    return [release, ended] {
        WaitForSingleObject(release, INFINITE);
        ++*ended;
    };
}

class VolumeCallsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        calls.set_limit(std::chrono::milliseconds(200));
    }
    void TearDown() override
    {
        SetEvent(release);
        CloseHandle(release);
    }

    VolumeCalls calls;
    HANDLE release = nullptr;
    std::shared_ptr<std::atomic<int>> ended = std::make_shared<std::atomic<int>>(0);
};

TEST_F(VolumeCallsTest, ACallInTimeAnswers)
{
    int value = 0;
    EXPECT_TRUE(calls.run("E:", [&value] { value = 42; }));
    EXPECT_EQ(value, 42);
    EXPECT_FALSE(calls.given_up("E:"));
}

TEST_F(VolumeCallsTest, AStuckCallGivesTheVolumeUpForTheSearch)
{
    const auto start = Clock::now();
    EXPECT_FALSE(calls.run("E:", waiting_call(release, ended)));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_TRUE(calls.given_up("E:"));
    EXPECT_EQ(calls.owed_calls(), 1u);
    // Within the search a later call fails at once, and starts nothing.
    bool ran = false;
    const auto again = Clock::now();
    EXPECT_FALSE(calls.run("E:", [&ran] { ran = true; }));
    EXPECT_LT(Clock::now() - again, std::chrono::milliseconds(150));
    EXPECT_FALSE(ran);
    // Another volume is not held up.
    EXPECT_TRUE(calls.run("F:", [] {}));
}

TEST_F(VolumeCallsTest, ANewSearchWaitsOneMoreLimitForTheOwedCall)
{
    EXPECT_FALSE(calls.run("E:", waiting_call(release, ended)));
    calls.new_search();
    EXPECT_FALSE(calls.given_up("E:"));
    // The owed call comes back within the new search's limit: the next call runs.
    std::thread late([this] {
        Sleep(50);
        SetEvent(release);
    });
    bool ran = false;
    EXPECT_TRUE(calls.run("E:", [&ran] { ran = true; }));
    late.join();
    EXPECT_TRUE(ran);
    EXPECT_EQ(ended->load(), 1);
    EXPECT_EQ(calls.owed_calls(), 0u);
}

TEST_F(VolumeCallsTest, AnOwedCallStillStuckInTheNextSearchIsGivenUpAgain)
{
    EXPECT_FALSE(calls.run("E:", waiting_call(release, ended)));
    calls.new_search();
    bool ran = false;
    EXPECT_FALSE(calls.run("E:", [&ran] { ran = true; }));
    EXPECT_FALSE(ran);
    EXPECT_TRUE(calls.given_up("E:"));
}

} // namespace

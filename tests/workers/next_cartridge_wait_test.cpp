// The shelf's wait for the next cartridge on its own thread: it ends with a
// cartridge other than those dumped, takes the one in the slot for the one
// just dumped when the dump could not tell it, and Cancel ends it at once.

#include "workers/next_cartridge_wait.h"

#include "device/platform.h"
#include "sim/cartridge.h"
#include "sim/sim_platform.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

sim::Cartridge cartridge(const char *cart)
{
    sim::Cartridge made;
    std::string error;
    EXPECT_TRUE(sim::Cartridge::parse(cart, made, &error)) << error;
    return made;
}

QByteArray header_of(const sim::Cartridge &cart)
{
    return QByteArray(reinterpret_cast<const char *>(cart.rom().data()), 512);
}

class NextCartridgeWaitTest : public testing::Test
{
protected:
    void SetUp() override
    {
        reader = std::make_shared<sim::Reader>(first, sim::ReaderOptions());
        platform.add_reader(reader);
        set_platform(&platform);
        wait.pollMs = 10;
    }
    void TearDown() override
    {
        wait.cancel();
        wait.wait();
        set_platform(nullptr);
    }

    const sim::Cartridge first = cartridge("plain:512K:1");
    const sim::Cartridge second = cartridge("plain:1M:2");
    sim::SimPlatform platform;
    std::shared_ptr<sim::Reader> reader;
    NextCartridgeWait wait;
};

TEST_F(NextCartridgeWaitTest, EndsWithTheNextCartridge)
{
    wait.startWaiting({}, header_of(first));
    // The one just dumped, left in, is no next cartridge.
    EXPECT_FALSE(wait.wait(300));
    reader->insert(second);
    ASSERT_TRUE(wait.wait(10000));
    EXPECT_TRUE(wait.found());
    EXPECT_EQ(wait.next().bytes, header_of(second));
}

TEST_F(NextCartridgeWaitTest, TheSlotCountsAsDumpedWhenTheDumpCouldNotTell)
{
    wait.startWaiting({}, QByteArray());
    EXPECT_FALSE(wait.wait(300));
    reader->insert(second);
    ASSERT_TRUE(wait.wait(10000));
    EXPECT_EQ(wait.next().bytes, header_of(second));
}

TEST_F(NextCartridgeWaitTest, CancelEndsItAtOnce)
{
    wait.pollMs = 60000;
    wait.startWaiting({header_of(second)}, header_of(first));
    EXPECT_FALSE(wait.wait(100));
    // A minute between looks: only the cancel ends the pause this soon.
    wait.cancel();
    ASSERT_TRUE(wait.wait(5000));
    EXPECT_FALSE(wait.found());
}

} // namespace

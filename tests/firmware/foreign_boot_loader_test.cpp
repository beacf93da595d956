// A reader whose boot loader the package cannot update, met after the
// restart into it or found running it: the update clears the boot flag and
// restarts the reader into its application, sends the two again while the
// boot loader still answers, and says where the reader is and what to do.

#include "update_fixture.h"

#include "support/forwarding_platform.h"

namespace {

using namespace update_test;

const char *const kCannotUpdate = "This package cannot update the reader's boot loader BOOT_GEN290.";
const char *const kBackInApplication =
    "The reader was restarted into its application firmware GEN_PCB02_FW305; nothing was written.";
const char *const kStillThere = "The reader is still in its boot loader BOOT_GEN290; nothing was written.";
const char *const kRunAgainLeaves = "Unplugging it does not bring it out while its boot flag is set; running the "
                                    "update again restarts it into its application firmware.";

// A boot loader that takes the restart command and never restarts.
class RestartSwallowed : public ForwardingPlatform {
public:
    RestartSwallowed(Platform &inner, sim::Reader &reader) : ForwardingPlatform(inner), reader(reader) {}

    uint32_t write_durable(const std::string &path, const void *buffer, uint32_t length) override
    {
        const std::string file = protocol::kCommandFile;
        const bool restart = length >= protocol::kBlockBytes && path.size() >= file.size()
                             && path.compare(path.size() - file.size(), file.size(), file) == 0
                             && protocol::decode(static_cast<const uint8_t *>(buffer)).is(protocol::BootCode::Restart);
        if (restart && reader.in_bootloader()) {
            ++swallowed;
            return length;
        }
        return inner.write_durable(path, buffer, length);
    }

    int swallowed = 0;

private:
    sim::Reader &reader;
};

enum class Trouble {
    None,
    LostFlagClear,    // the first block that clears the boot flag is lost
    LeaveRefused,     // the reader takes no command after the restart into its boot loader
    GoneAfterLeave,   // its files go with the restart into its application
    NeverRestarts,    // the boot loader takes every restart and stays
};

struct ForeignCase {
    const char *name;
    const char *bootTag;
    bool foundThere;      // the reader runs that boot loader when the update starts
    Trouble trouble;
    const char *reason;   // the line before the last
    const char *last;
    uint64_t restarts;    // restarts the reader carried out
    bool inApplication;   // where the reader is after the run, plugged in again
    bool nextRunLeaves;   // a next run, without the trouble, ends with the reader in its application
};

void PrintTo(const ForeignCase &c, std::ostream *out)
{
    *out << c.name;
}

class ForeignBootLoader : public UpdateThreadTest, public ::testing::WithParamInterface<ForeignCase> {};

TEST_P(ForeignBootLoader, IsLeftForTheApplicationWhereverTheReaderAllows)
{
    const ForeignCase &c = GetParam();
    sim::ReaderOptions options;
    options.bootTag = c.bootTag;
    options.startInBootloader = c.foundThere;
    auto reader = add_reader(options);
    const std::vector<uint8_t> imageBefore = reader->application_image();
    RestartSwallowed swallowing(platform, *reader);
    // CMD.CMD's writes: four checksum queries, the boot flag, the restart,
    // then the cleared flag and the restart out of the boot loader.
    sim::Faults faults;
    switch (c.trouble) {
    case Trouble::None: break;
    case Trouble::LostFlagClear: faults.dropCommand = 7; break;
    case Trouble::LeaveRefused: faults.commandReadOnlyAfter = 6; break;
    // Reads and writes of the reader's files: the identity twice, four
    // queries, the flag, the restart, the look after it, the cleared flag
    // and the restart out of the boot loader.
    case Trouble::GoneAfterLeave: faults.unplugAfterAccesses = 15; break;
    case Trouble::NeverRestarts: set_platform(&swallowing); break;
    }
    reader->set_faults(faults);
    std::vector<UpdateOffer::Action> asked;
    confirmation = [&asked](const UpdateOffer &offer) {
        asked.push_back(offer.action);
        return true;
    };
    run_update();

    EXPECT_EQ(asked, std::vector<UpdateOffer::Action>{c.foundThere ? UpdateOffer::Action::RestartIntoApplication
                                                                    : UpdateOffer::Action::Update});
    EXPECT_EQ(events.back(), "finished Failed");
    const std::vector<std::string> lines = logged();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[lines.size() - 2], c.reason);
    EXPECT_EQ(lines.back(), c.last);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Start update firmware."), 0);
    EXPECT_EQ(reader->counters().restarts, c.restarts);
    EXPECT_EQ(reader->counters().erases + reader->counters().flashWrites, 0u);
    EXPECT_EQ(reader->application_image(), imageBefore);
    if (c.trouble == Trouble::NeverRestarts) {
        EXPECT_EQ(swallowing.swallowed, 3) << "the restart goes out three times, then the update says so";
    }
    if (c.foundThere) {
        const std::vector<sim::CommandRecord> log = reader->command_log();
        ASSERT_EQ(codes(log), (std::vector<uint8_t>{kSetFlag, kRestart})) << "nothing but the way out is sent";
        EXPECT_EQ(log[0].address, 0u) << "the flag is cleared";
    }

    reader->set_faults(sim::Faults());
    EXPECT_EQ(!reader->in_bootloader(), c.inApplication);

    set_platform(&platform);
    events.clear();
    run_update();
    EXPECT_EQ(events.back(), "finished Failed");
    EXPECT_EQ(reader->application_image(), imageBefore);
    if (c.nextRunLeaves) {
        EXPECT_FALSE(reader->in_bootloader());
        EXPECT_EQ(reader->firmware_tag(), "GEN_PCB02_FW305");
        EXPECT_EQ(logged().back(), kBackInApplication);
    } else {
        EXPECT_TRUE(reader->in_bootloader());
        EXPECT_EQ(logged().back(), "Device not support.");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Update, ForeignBootLoader,
    ::testing::Values(
        ForeignCase{"MetAfterTheRestart", "BOOT_GEN290", false, Trouble::None, kCannotUpdate, kBackInApplication, 2,
                    true, true},
        ForeignCase{"FlagClearLost", "BOOT_GEN290", false, Trouble::LostFlagClear, kCannotUpdate,
                    kBackInApplication, 3, true, true},
        ForeignCase{"LeaveRefused", "BOOT_GEN290", false, Trouble::LeaveRefused, kStillThere, kRunAgainLeaves, 1,
                    false, true},
        ForeignCase{"GoneAfterLeaving", "BOOT_GEN290", false, Trouble::GoneAfterLeave,
                    "The reader stopped answering after its restart into its application firmware; nothing was "
                    "written, and it may still be in its boot loader.",
                    kRunAgainLeaves, 2, true, true},
        ForeignCase{"NeverRestarts", "BOOT_GEN290", false, Trouble::NeverRestarts, kStillThere, kRunAgainLeaves, 1,
                    false, true},
        ForeignCase{"TagWithoutBootPrefix", "OTHERBOOT", false, Trouble::LeaveRefused,
                    "The reader is still in its boot loader OTHERBOOT; nothing was written.",
                    "Unplugging it does not bring it out while its boot flag is set, and a later update does not "
                    "know its boot loader's tag, so it cannot restart it from there.",
                    1, false, false},
        ForeignCase{"FoundThere", "BOOT_GEN290", true, Trouble::None, kCannotUpdate, kBackInApplication, 1, true,
                    true}),
    [](const ::testing::TestParamInfo<ForeignCase> &info) { return std::string(info.param.name); });

// Found in that boot loader, the reader is asked about before anything is
// sent, and a no leaves it there untouched.
TEST_F(UpdateThreadTest, ReaderFoundInAForeignBootLoaderIsAskedFirst)
{
    sim::ReaderOptions options;
    options.bootTag = "BOOT_GEN290";
    options.startInBootloader = true;
    auto reader = add_reader(options);
    std::vector<UpdateOffer> offers;
    confirmation = [&](const UpdateOffer &offer) {
        offers.push_back(offer);
        EXPECT_TRUE(reader->command_log().empty());
        return false;
    };
    run_update();

    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(offers[0].action, UpdateOffer::Action::RestartIntoApplication);
    EXPECT_EQ(offers[0].readerFirmware, QStringLiteral("BOOT_GEN290"));
    EXPECT_EQ(logged(), (std::vector<std::string>{"Start Update firmware.", "Device: BOOT_GEN290",
                                                  "Firmware of this package: GEN_PCB02_FW307", kCannotUpdate,
                                                  "The update was not started; nothing was sent to the reader."}));
    EXPECT_EQ(events.back(), "finished Declined");
    EXPECT_TRUE(reader->command_log().empty());
    EXPECT_TRUE(reader->in_bootloader());
}

} // namespace

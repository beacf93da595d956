// The update finds its reader again after the question: whatever changed
// while the question was open, it goes on only with the reader it asked
// about, running the firmware it asked about, and otherwise says what it
// found and sends nothing to any reader. A reader that stops answering at
// any step is said to have stopped answering, where and in what state,
// never read as a verdict on its boot loader or its banks.

#include "update_fixture.h"

#include "device/protocol.h"
#include "firmware/firmware_package.h"
#include "support/command_blocks.h"
#include "support/forwarding_platform.h"

#include <map>

namespace {

using namespace update_test;

const char *const kStoppedWhileAsked =
    "The reader stopped answering while the question was open; nothing was sent to it.";
const char *const kPlugInAgain = "Plug it in again and run the update again.";
const char *const kNowRunsOther = "Run the update again to be asked about the firmware it runs now.";
const char *const kAgain = "Running the update again is safe.";
const char *const kSuccess = "Update firmware successful.";

// Shows a volume as hanging on another one's USB port: the same reader
// plugged back in, wherever its drive is mounted now.
class SamePort : public ForwardingPlatform {
public:
    using ForwardingPlatform::ForwardingPlatform;

    void put_on_port(const std::string &root, const std::string &usbPath) { ports[root] = usbPath; }

    bool volume_identity(const std::string &root, VolumeIdentity &identity) override
    {
        if (!inner.volume_identity(root, identity))
            return false;
        const auto port = ports.find(root);
        if (port != ports.end())
            identity.usbPath = port->second;
        return true;
    }

private:
    std::map<std::string, std::string> ports;
};

// Commands as another program would send them to the reader.
void send_to(sim::Reader &reader, const std::vector<protocol::Command> &commands)
{
    const std::vector<uint8_t> batch = command_blocks::framed_batch(commands);
    ASSERT_EQ(batch.size(), commands.size() * protocol::kBlockBytes);
    ASSERT_EQ(reader.write_file(protocol::kCommandFile, batch.data(), static_cast<uint32_t>(batch.size())),
              static_cast<int64_t>(batch.size()));
}

sim::ReaderOptions running(int version)
{
    sim::ReaderOptions options;
    options.firmwareVersion = version;
    return options;
}

enum class Meanwhile {
    Nothing,
    Unplugged,              // its files are gone; its volume is still listed
    VolumeGone,             // its volume is gone from the list
    OtherReaderInstead,     // it is pulled and another reader is plugged in
    OtherReaderBeside,      // another reader is plugged in, listed first; it stays
    Replugged,              // pulled and plugged back in, mounted elsewhere
    ReplugOtherFirmware,    // pulled and plugged back into its port running other firmware
    RestartedIntoBootLoader // another program restarted it into its boot loader
};

struct MeanwhileCase {
    const char *name;
    Meanwhile meanwhile;
    Outcome outcome;
    const char *reason; // the line before the last; "{root}" stands for the other reader's root
    const char *last;
};

void PrintTo(const MeanwhileCase &c, std::ostream *out)
{
    *out << c.name;
}

class UpdateWhileAsked : public UpdateThreadTest, public ::testing::WithParamInterface<MeanwhileCase> {};

TEST_P(UpdateWhileAsked, GoesOnOnlyWithTheReaderItAskedAbout)
{
    const MeanwhileCase &c = GetParam();
    SamePort ports(platform);
    set_platform(&ports);
    auto reader = add_reader();
    const std::string root = platform.root_of(reader);
    VolumeIdentity plugged;
    ASSERT_TRUE(platform.volume_identity(root, plugged));
    std::shared_ptr<sim::Reader> other;
    size_t commandsWhenAsked = 99;
    confirmation = [&](const UpdateOffer &offer) {
        EXPECT_EQ(offer.readerFirmware, QStringLiteral("GEN_PCB02_FW305"));
        commandsWhenAsked = reader->command_log().size();
        switch (c.meanwhile) {
        case Meanwhile::Nothing:
            break;
        case Meanwhile::Unplugged:
            reader->set_unplugged(true);
            break;
        case Meanwhile::VolumeGone:
            platform.remove_volume(root);
            break;
        case Meanwhile::OtherReaderInstead:
            platform.remove_volume(root);
            other = add_reader(running(306));
            break;
        case Meanwhile::OtherReaderBeside:
            other = add_reader(running(306));
            platform.move_volume(platform.root_of(other), 0);
            break;
        case Meanwhile::Replugged:
            platform.hide_volume(root, 0, true);
            break;
        case Meanwhile::ReplugOtherFirmware:
            platform.remove_volume(root);
            other = add_reader(running(306));
            ports.put_on_port(platform.root_of(other), plugged.usbPath);
            break;
        case Meanwhile::RestartedIntoBootLoader:
            send_to(*reader, {protocol::boot_flag_command(1), protocol::boot_command(protocol::BootCode::Restart)});
            reader->clear_log();
            break;
        }
        return true;
    };
    run_update();

    EXPECT_EQ(commandsWhenAsked, 0u) << "nothing is sent before the answer";
    EXPECT_EQ(events.back(), "finished " + outcome_name(c.outcome));
    const std::vector<std::string> lines = logged();
    ASSERT_GE(lines.size(), 2u);
    std::string reason = c.reason;
    const size_t at = reason.find("{root}");
    if (at != std::string::npos)
        reason.replace(at, 6, platform.root_of(other));
    EXPECT_EQ(lines[lines.size() - 2], reason);
    EXPECT_EQ(lines.back(), c.last);

    if (c.outcome == Outcome::Succeeded) {
        EXPECT_EQ(reader->firmware_tag(), "GEN_PCB02_FW307");
        EXPECT_FALSE(reader->in_bootloader());
    } else {
        EXPECT_TRUE(reader->command_log().empty()) << "nothing is sent to the reader asked about";
        EXPECT_EQ(reader->counters().erases + reader->counters().flashWrites, 0u);
    }
    if (other) {
        EXPECT_TRUE(other->command_log().empty()) << "nothing is sent to a reader nobody asked about";
        EXPECT_EQ(other->firmware_tag(), "GEN_PCB02_FW306");
    }
    // Only another program's restart leaves a reader in its boot loader,
    // and the next update takes it from there (below).
    EXPECT_EQ(reader->in_bootloader(), c.meanwhile == Meanwhile::RestartedIntoBootLoader);
}

INSTANTIATE_TEST_SUITE_P(
    Question, UpdateWhileAsked,
    ::testing::Values(
        MeanwhileCase{"Nothing", Meanwhile::Nothing, Outcome::Succeeded, "Update success for bank: 0", kSuccess},
        MeanwhileCase{"Unplugged", Meanwhile::Unplugged, Outcome::Failed, kStoppedWhileAsked, kPlugInAgain},
        MeanwhileCase{"VolumeGone", Meanwhile::VolumeGone, Outcome::Failed, kStoppedWhileAsked, kPlugInAgain},
        MeanwhileCase{"OtherReaderInstead", Meanwhile::OtherReaderInstead, Outcome::Failed,
                      "The reader stopped answering while the question was open, and the reader connected now is "
                      "another one (GEN_PCB02_FW306 at {root}); nothing was sent to either.",
                      "Run the update again to be asked about the reader connected now."},
        MeanwhileCase{"OtherReaderBeside", Meanwhile::OtherReaderBeside, Outcome::Succeeded,
                      "Update success for bank: 0", kSuccess},
        MeanwhileCase{"Replugged", Meanwhile::Replugged, Outcome::Succeeded, "Update success for bank: 0", kSuccess},
        MeanwhileCase{"ReplugOtherFirmware", Meanwhile::ReplugOtherFirmware, Outcome::Failed,
                      "The reader now runs GEN_PCB02_FW306, not GEN_PCB02_FW305 as when asked; nothing was sent "
                      "to it.",
                      kNowRunsOther},
        MeanwhileCase{"RestartedIntoBootLoader", Meanwhile::RestartedIntoBootLoader, Outcome::Failed,
                      "The reader now runs BOOT_GEN301, not GEN_PCB02_FW305 as when asked; nothing was sent to it.",
                      kNowRunsOther}),
    [](const ::testing::TestParamInfo<MeanwhileCase> &info) { return std::string(info.param.name); });

TEST_F(UpdateThreadTest, ReaderRestartedWhileAskedIsUpdatedByTheNextRun)
{
    auto reader = add_reader();
    confirmation = [&](const UpdateOffer &) {
        send_to(*reader, {protocol::boot_flag_command(1), protocol::boot_command(protocol::BootCode::Restart)});
        return true;
    };
    run_update();
    ASSERT_EQ(events.back(), "finished Failed");
    ASSERT_TRUE(reader->in_bootloader());

    confirmation = [](const UpdateOffer &offer) { return offer.readerFirmware == QStringLiteral("BOOT_GEN301"); };
    events.clear();
    run_update();
    EXPECT_EQ(events.back(), "finished Succeeded");
    EXPECT_EQ(reader->firmware_tag(), "GEN_PCB02_FW307");
    EXPECT_FALSE(reader->in_bootloader());
}

struct SilenceCase {
    const char *name;
    // The reader's files go once this many reads and writes of them have
    // succeeded after the answer: the look for it, then four checksum
    // queries (a write and a read each), the boot flag and the restart, the
    // look after it, the update init, the erase of bank 0, then for bank 24
    // a query, an erase, a write and a query.
    int accesses;
    const char *reason;
    bool inBootLoader; // where the reader is when it is plugged in again
};

void PrintTo(const SilenceCase &c, std::ostream *out)
{
    *out << c.name;
}

class UpdateUntilSilence : public UpdateThreadTest, public ::testing::WithParamInterface<SilenceCase> {};

TEST_P(UpdateUntilSilence, SaysWhereTheReaderStoppedAnsweringAndTheNextRunFinishes)
{
    const SilenceCase &c = GetParam();
    auto reader = add_reader();
    const std::vector<uint8_t> package(firmware_image, firmware_image + kFirmwareImageSize);
    confirmation = [&](const UpdateOffer &) {
        sim::Faults faults;
        faults.unplugAfterAccesses = c.accesses;
        reader->set_faults(faults);
        return true;
    };
    run_update();

    EXPECT_EQ(events.back(), "finished Failed");
    const std::vector<std::string> lines = logged();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], c.reason);
    EXPECT_EQ(lines.back(), kAgain);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Bootloader not support"), 0);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string &line) { return line.rfind("Error Write Firmware", 0) == 0; }),
              0);
    EXPECT_FALSE(reader->bricked());
    EXPECT_EQ(reader->in_bootloader(), c.inBootLoader);

    reader->set_faults(sim::Faults());
    confirmation = nullptr;
    events.clear();
    run_update();
    EXPECT_EQ(events.back(), "finished Succeeded");
    EXPECT_EQ(reader->firmware_tag(), "GEN_PCB02_FW307");
    EXPECT_FALSE(reader->in_bootloader());
    EXPECT_EQ(reader->application_image(), package);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, UpdateUntilSilence,
    ::testing::Values(
        SilenceCase{"BootLoaderCheck", 3,
                    "The reader stopped answering while its boot loader was checked; it was not restarted and "
                    "nothing was written.",
                    false},
        SilenceCase{"Restart", 11,
                    "The reader stopped answering after its restart into its boot loader, where it may be now; "
                    "nothing was written.",
                    true},
        SilenceCase{"BankQuery", 14,
                    "The reader stopped answering at bank 24; it was left in its boot loader, with its "
                    "application firmware incomplete.",
                    true},
        SilenceCase{"BankWritten", 18,
                    "The reader stopped answering at bank 24; it was left in its boot loader, with its "
                    "application firmware incomplete.",
                    true}),
    [](const ::testing::TestParamInfo<SilenceCase> &info) { return std::string(info.param.name); });

} // namespace

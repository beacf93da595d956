// The firmware update worker against the simulated reader: every exit of a
// run, the tag rules, the bank loop and the waits it asks for.

#include "update_fixture.h"

#include "device/reader_lock.h"
#include "firmware/firmware_package.h"
#include "support/forwarding_platform.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace update_test;

// A simulated reader whose boot loader block at `address` answers a checksum
// other than the real one: the answer to a query for that block is altered
// on its way back through the marker file.
class OtherBootLoader : public ForwardingPlatform {
public:
    // The wrapper holds no reader of its own; it forwards to the platform given here and must be
    // passed to set_platform before the run, otherwise the worker goes past it. The address is
    // that of one block, such as 0x08000400 for block 1.
    OtherBootLoader(Platform &inner, uint32_t address) : ForwardingPlatform(inner), address(address) {}

    uint32_t read_uncached(const std::string &path, void *buffer, uint32_t length, int64_t offset) override
    {
        // The real read comes first, so the reader behaves as usual and only the copy in the
        // caller's buffer can be altered. Its length and the data of other reads go back
        // unchanged.
        const uint32_t got = inner.read_uncached(path, buffer, length, offset);
        // Flipping the lowest bit gives a value that differs from the true one, whatever that is:
        // 0x3A becomes 0x3B. Short reads are left alone, as are reads at other offsets or of other
        // files.
        if (queried && offset == protocol::kChecksumAnswerOffset && got >= 2 && ends_with(path, protocol::kMarkerFile))
            static_cast<uint8_t *>(buffer)[0] ^= 0x01;
        return got;
    }
    uint32_t write_durable(const std::string &path, const void *buffer, uint32_t length) override
    {
        // The length test comes first because decode needs a whole block in the buffer. Only the
        // first block of a write is looked at, which is enough to recognise a checksum query sent
        // on its own.
        if (length >= protocol::kBlockBytes && ends_with(path, protocol::kCommandFile)) {
            const protocol::Command command = protocol::decode(static_cast<const uint8_t *>(buffer));
            queried = command.is(protocol::BootCode::Checksum) && command.address == address;
        } else {
            // A write to any other file, or one shorter than a block, ends the alteration, so a
            // later answer is not changed because of an old query.
            queried = false;
        }
        // The command reaches the reader as it was sent. Its command log therefore still shows the
        // query, which lets a test count the blocks that were asked.
        return inner.write_durable(path, buffer, length);
    }

private:
    // Paths arrive with the volume's root in front, so only their end is compared with the
    // protocol's file name. The size test keeps the subtraction from wrapping round when the path
    // is the shorter one.
    static bool ends_with(const std::string &s, const std::string &tail)
    {
        return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
    }

    uint32_t address;
    // Links a write to the reads that follow it. It stays set until the next write, so an answer
    // read several times is altered each time in the same way.
    bool queried = false;
};


// These are entries of `events`, not just log lines: each one-second wait is recorded before the
// line that shows the seconds left. Since whole event lists are compared, a reader that answers at
// the first look must cause no further wait here.
const std::vector<std::string> kRestartLines = {
    "log Try reboot to bootloader please wait....",
    "log System reboot, please wait 5 s....",
    "wait 1000", "log System reboot....4s",
    "wait 1000", "log System reboot....3s",
    "wait 1000", "log System reboot....2s",
    "wait 1000", "log System reboot....1s",
    "wait 1000", "log System reboot....0s",
};

TEST_F(UpdateThreadTest, UpdatesAnOlderApplicationBankByBankAndRestartsIntoIt)
{
    auto reader = add_reader();
    run_update();

    std::vector<std::string> expected = {"log Start Update firmware.", "log Device: GEN_PCB02_FW305",
                                         "log Firmware of this package: GEN_PCB02_FW307"};
    expected.insert(expected.end(), kRestartLines.begin(), kRestartLines.end());
    // The wait at the end belongs to the erase of bank 0 that comes before the bank loop; the
    // loop's own erase waits are added below.
    expected.insert(expected.end(), {"log Start update firmware.", "log Updating...", "wait 100"});
    // Banks are written from the highest down while progress counts up: bank 24 gives 1/25, bank 0
    // gives 25/25. Bank 0 was erased before the loop and is filled last.
    for (int bank = 24, done = 1; bank >= 0; --bank, ++done) {
        expected.insert(expected.end(), {"wait 100", "log Update success for bank: " + std::to_string(bank),
                                         "progress " + std::to_string(done) + "/25"});
    }
    expected.insert(expected.end(), {"log Update firmware successful.", "progress 100/100", "finished Succeeded"});
    // The whole list is compared, so an extra wait, a missing line or two events that swapped
    // places fail the test.
    EXPECT_EQ(events, expected);

    EXPECT_FALSE(reader->in_bootloader());
    EXPECT_EQ(reader->firmware_tag(), "GEN_PCB02_FW307");
    EXPECT_EQ(reader->application_image(),
              std::vector<uint8_t>(firmware_image, firmware_image + kFirmwareImageSize));
}

TEST_F(UpdateThreadTest, SendsTheCommandsInTheirOrder)
{
    auto reader = add_reader();
    run_update();

    const std::vector<sim::CommandRecord> log = reader->command_log();
    // The fixed start takes log entries 0 to 7: four checksum queries, the boot flag, the restart,
    // the update init and the erase of bank 0. The indexes used further down rest on this layout.
    std::vector<uint8_t> expected = {kChecksum, kChecksum, kChecksum, kChecksum, kSetFlag, kRestart,
                                     kUpdateInit, kErase};
    // Each bank takes seven commands: a query whether it already matches, the erase, four writes
    // and a query that verifies it. With 8 before and 2 after, the log holds 8 + 25 * 7 + 2 = 185
    // entries.
    for (int bank = 24; bank >= 0; --bank)
        expected.insert(expected.end(), {kChecksum, kErase, kWrite, kWrite, kWrite, kWrite, kChecksum});
    expected.insert(expected.end(), {kSetFlag, kRestart});
    // This must stop the test on a mismatch, because the checks below index the log by position.
    ASSERT_EQ(codes(log), expected);

    // The boot loader's blocks are 1024 bytes apart, from 0x08000000 to 0x08000C00, all below the
    // first application bank at 0x08004000.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(log[static_cast<size_t>(i)].address, 0x08000000u + static_cast<uint32_t>(i) * 1024u);
    // The flag travels in byte 4, the second byte of the address field.
    EXPECT_EQ(log[4].address, 0x100u);
    EXPECT_EQ(log[7].address, bank_address(0));
    // `at` is the log index of a bank's first command: 8 for bank 24, 15 for bank 23, and 176 for
    // bank 0.
    for (int bank = 24, at = 8; bank >= 0; --bank, at += 7) {
        for (int k = 0; k < 7; ++k) {
            // Commands 2 to 5 of a bank are its writes, each 256 bytes further on; queries and the
            // erase use the bank's start. Bank 24 starts at 0x0800A000, so its writes go to
            // 0x0800A000, 0x0800A100, 0x0800A200 and 0x0800A300.
            const uint32_t chunk = (k >= 2 && k <= 5) ? static_cast<uint32_t>(k - 2) * 256u : 0u;
            EXPECT_EQ(log[static_cast<size_t>(at + k)].address, bank_address(bank) + chunk)
                << "bank " << bank << ", command " << k;
        }
    }
    // The entry before the final restart is the boot flag with value 0. It has to be cleared
    // before that restart for the reader to start its application instead of the boot loader.
    EXPECT_EQ(log[log.size() - 2].address, 0u);
}

// This test runs the worker itself instead of through run_update, because it needs to know how
// many commands the reader had received at each wait, which `events` does not hold.
TEST_F(UpdateThreadTest, EachEraseIsFollowedByAHundredMillisecondWait)
{
    auto reader = add_reader();
    std::vector<std::pair<int, size_t>> waits;
    {
        UpdateThread thread;
        // The pair is the length of the wait and the size of the command log at that moment. The
        // sleeper runs on the worker's thread; the vector is read only after the thread has ended.
        thread.set_sleeper([&](int ms) { waits.emplace_back(ms, reader->command_log().size()); });
        thread.start();
        ASSERT_TRUE(thread.wait());
    }
    const std::vector<sim::CommandRecord> log = reader->command_log();
    const auto erases = std::count_if(log.begin(), log.end(),
                                      [](const sim::CommandRecord &r) { return r.code == kErase; });
    // One erase of bank 0 before the loop and one for each of the 25 banks in it.
    ASSERT_EQ(erases, 26);
    // Five one-second waits for the restart plus one wait per erase make 31. An extra or missing
    // wait anywhere shows up here.
    ASSERT_EQ(waits.size(), static_cast<size_t>(5 + erases));
    for (size_t i = 0; i < waits.size(); ++i) {
        // The last command the reader had received when the wait began. The first five waits find
        // the log at six entries, so they look at entry 5, the restart.
        const sim::CommandRecord &last = log[waits[i].second - 1];
        if (i < 5) {
            EXPECT_EQ(waits[i].first, 1000);
            EXPECT_EQ(last.code, kRestart);
        } else {
            EXPECT_EQ(waits[i].first, 100);
            EXPECT_EQ(last.code, kErase) << "wait " << i;
        }
    }
}

TEST_F(UpdateThreadTest, NoDeviceEndsWithFailure)
{
    // A volume that is no reader, so the list of volumes is not empty and the worker has to look
    // at it and pass over it.
    sim::PlainVolume stick;
    platform.add_volume(stick);
    run_update();
    EXPECT_EQ(events, (std::vector<std::string>{"log Start Update firmware.", "log Can not found device Driver.",
                                                "progress 1/1", "finished Failed"}));
}

// Only the start of the line is matched, since the firmware tag and the rest of the sentence
// follow it.
const char *const kRestartedIntoApplication = "The reader was restarted into its application firmware ";

// `lastLine` is more than an expected text: the test derives from it which of three endings to
// check, which are updated, restarted into the application, or turned away without a command.
struct TagCase {
    const char *name;
    std::string tag;
    const char *lastLine;
    Outcome outcome;
};

// GoogleTest finds this overload through the type's namespace and prints the case's name in its
// messages instead of the raw bytes of the struct.
void PrintTo(const TagCase &c, std::ostream *out)
{
    *out << c.name;
}

class UpdateThreadTags : public UpdateThreadTest, public ::testing::WithParamInterface<TagCase> {};

TEST_P(UpdateThreadTags, DecideFromTheTag)
{
    const TagCase &c = GetParam();
    sim::ReaderOptions options;
    options.startTag = c.tag;
    auto reader = add_reader(options);
    run_update();

    const std::vector<std::string> lines = logged();
    ASSERT_GE(lines.size(), 2u);
    // c_str() cuts the tag at its first zero byte, so what is compared is the tag as a C string.
    EXPECT_EQ(lines[1], "Device: " + std::string(c.tag.c_str()));
    EXPECT_EQ(lines.back(), c.lastLine);
    const bool updated = std::string(c.lastLine) == "Update firmware successful.";
    const bool restarted = std::string(c.lastLine).rfind(kRestartedIntoApplication, 0) == 0;
    // A run that flashed ends its progress at 100/100, one that did not at 1/1. That does not
    // follow the outcome: a reader already up to date succeeds with 1/1.
    const std::string progress = updated ? "progress 100/100" : "progress 1/1";
    EXPECT_EQ(tail(2), (std::vector<std::string>{progress, "finished " + outcome_name(c.outcome)}));
    if (updated) {
        EXPECT_EQ(reader->firmware_tag(), "GEN_PCB02_FW307");
    } else if (restarted) {
        // Only the cleared flag and the restart, which brought the application back.
        EXPECT_EQ(codes(reader->command_log()), (std::vector<uint8_t>{kSetFlag, kRestart}));
        // Value 0 in the address field means the flag was cleared, not set, so the restart that
        // follows leads to the application.
        EXPECT_EQ(reader->command_log()[0].address, 0u);
        EXPECT_FALSE(reader->in_bootloader());
    } else {
        EXPECT_TRUE(reader->command_log().empty()) << "a device turned away is not touched";
    }
}

// Versions are compared as numbers: 1000 counts as newer than 307, although as text it sorts
// before it. An older version is accepted only if its first digit is 3, so 3, 30 and 306 are
// updated while 50 and 299 are turned away; 999 passes because it is newer. Bytes after
// BOOT_GEN301 do not matter, but BOOT_GEN300 is refused and sent back to its application.
INSTANTIATE_TEST_SUITE_P(
    Tags, UpdateThreadTags,
    ::testing::Values(
        TagCase{"Current", "GEN_PCB02_FW307", "Device not need update firmware.", Outcome::Succeeded},
        TagCase{"Newer", "GEN_PCB02_FW999", "Device not need update firmware.", Outcome::Succeeded},
        TagCase{"NewerFourDigits", "GEN_PCB02_FW1000", "Device not need update firmware.", Outcome::Succeeded},
        TagCase{"Older", "GEN_PCB02_FW306", "Update firmware successful.", Outcome::Succeeded},
        TagCase{"OneDigitThree", "GEN_PCB02_FW3", "Update firmware successful.", Outcome::Succeeded},
        TagCase{"TwoDigitsThirty", "GEN_PCB02_FW30", "Update firmware successful.", Outcome::Succeeded},
        TagCase{"OlderOtherFirstDigit", "GEN_PCB02_FW299", "Device not support.", Outcome::Failed},
        TagCase{"TwoDigitsFifty", "GEN_PCB02_FW50", "Device not support.", Outcome::Failed},
        TagCase{"NoDigits", "GEN_PCB02_FW", "Device not support.", Outcome::Failed},
        TagCase{"LettersAfterPrefix", "GEN_PCB02_FWX307", "Device not support.", Outcome::Failed},
        TagCase{"OtherBoard", "GEN_PCB03_FW305", "Device not support.", Outcome::Failed},
        TagCase{"BootLoaderWithTrailingBytes", "BOOT_GEN301-r2", "Update firmware successful.", Outcome::Succeeded},
        TagCase{"OtherBootLoader", "BOOT_GEN300",
                "The reader was restarted into its application firmware GEN_PCB02_FW305; nothing was written.",
                Outcome::Failed}),
    [](const ::testing::TestParamInfo<TagCase> &info) { return std::string(info.param.name); });

// A reader already in its boot loader is not flashed at once; it goes through the same restart and
// five-second countdown as one that runs its application.
TEST_F(UpdateThreadTest, BootLoaderTagStillRestartsAndWaits)
{
    sim::ReaderOptions options;
    options.startInBootloader = true;
    add_reader(options);
    run_update();

    const std::vector<std::string> lines = logged();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], "Device: BOOT_GEN301");
    EXPECT_EQ(std::count(events.begin(), events.end(), "wait 1000"), 5);
    EXPECT_EQ(lines.back(), "Update firmware successful.");
}

// The parameter is the index, 0 to 3, of the boot loader block whose checksum answer is altered.
class UpdateThreadBootLoader : public UpdateThreadTest, public ::testing::WithParamInterface<int> {};

TEST_P(UpdateThreadBootLoader, OneDifferingBlockTurnsTheDeviceAwayUntouched)
{
    const int differing = GetParam();
    auto reader = add_reader();
    const std::vector<uint8_t> imageBefore = reader->application_image();
    // Index 2 gives 0x08000800. The reader is added to the inner platform first, and the wrapper
    // then takes that platform's place for the worker.
    OtherBootLoader other(platform, 0x08000000u + static_cast<uint32_t>(differing) * 1024u);
    set_platform(&other);
    run_update();

    EXPECT_EQ(events, (std::vector<std::string>{"log Start Update firmware.", "log Device: GEN_PCB02_FW305",
                                                "log Firmware of this package: GEN_PCB02_FW307",
                                                "log Bootloader not support", "progress 1/1", "finished Failed"}));
    const std::vector<sim::CommandRecord> log = reader->command_log();
    // Even when block 0 is the one that differs, the other three are still queried; the verdict
    // falls after the last answer.
    ASSERT_EQ(log.size(), 4u) << "all four blocks are asked, and nothing else is sent";
    for (size_t i = 0; i < log.size(); ++i) {
        EXPECT_EQ(log[i].code, kChecksum);
        EXPECT_EQ(log[i].address, 0x08000000u + static_cast<uint32_t>(i) * 1024u);
    }
    EXPECT_EQ(reader->application_image(), imageBefore);
    EXPECT_EQ(reader->firmware_tag(), "GEN_PCB02_FW305");
    EXPECT_EQ(reader->counters().restarts, 0u);
}

INSTANTIATE_TEST_SUITE_P(Blocks, UpdateThreadBootLoader, ::testing::Values(0, 1, 2, 3));

TEST_F(UpdateThreadTest, UpdateInitThatCannotBeSentEndsWithFailure)
{
    auto reader = add_reader();
    sim::Faults faults;
    // Four checksum queries, the boot flag and the restart get through.
    faults.commandReadOnlyAfter = 6;
    reader->set_faults(faults);
    run_update();

    std::vector<std::string> expected = {"log Start Update firmware.", "log Device: GEN_PCB02_FW305",
                                         "log Firmware of this package: GEN_PCB02_FW307"};
    expected.insert(expected.end(), kRestartLines.begin(), kRestartLines.end());
    // The run ends before "Updating..." and before any erase wait, yet its progress goes to
    // 100/100, unlike the other failures, which end at 1/1.
    expected.insert(expected.end(),
                    {"log Start update firmware.", "log Update init error.", "progress 100/100", "finished Failed"});
    EXPECT_EQ(events, expected);
    // The restart had already succeeded, so the reader stays in its boot loader. With no erase
    // done, its application is still whole.
    EXPECT_TRUE(reader->in_bootloader());
    EXPECT_EQ(reader->counters().erases, 0u);
}

TEST_F(UpdateThreadTest, BankThatNeverVerifiesStopsTheLoopWithoutRestart)
{
    auto reader = add_reader();
    sim::Faults faults;
    // The loop starts at bank 24, so four banks, 24 to 21, succeed before this one.
    faults.failingBank = 20;
    reader->set_faults(faults);
    run_update();

    const std::vector<std::string> lines = logged();
    const std::vector<std::string> lastLines(lines.end() - 6, lines.end());
    EXPECT_EQ(lastLines, (std::vector<std::string>{
                             "Update success for bank: 24", "Update success for bank: 23",
                             "Update success for bank: 22", "Update success for bank: 21",
                             "Error Write Firmware: 20", "Upgrade firmware failed!"}));
    EXPECT_EQ(tail(3), (std::vector<std::string>{"log Upgrade firmware failed!", "progress 1/1", "finished Failed"}));
    // Progress moves only once a bank is verified: four banks done gives 4/25, and the failing
    // fifth must not give 5/25.
    EXPECT_EQ(std::count(events.begin(), events.end(), "progress 4/25"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "progress 5/25"), 0);

    // Nothing after the update init addresses a bank below 20 except the
    // erase of bank 0 before the loop, and no restart follows.
    const std::vector<sim::CommandRecord> log = reader->command_log();
    const auto init = std::find_if(log.begin(), log.end(),
                                   [](const sim::CommandRecord &r) { return r.code == kUpdateInit; });
    ASSERT_NE(init, log.end());
    // The erase of bank 0 directly follows the update init. The loop below starts two entries
    // after the init to leave it out, as its address lies below bank 20.
    ASSERT_EQ((init + 1)->code, kErase);
    for (auto it = init + 2; it != log.end(); ++it) {
        EXPECT_NE(it->code, kRestart);
        EXPECT_NE(it->code, kSetFlag);
        EXPECT_GE(it->address, bank_address(20));
    }
    // The last thing sent is the query that found bank 20 wrong, so the loop stops on a verdict
    // and does not go on to bank 19.
    EXPECT_EQ(log.back().code, kChecksum);
    EXPECT_EQ(log.back().address, bank_address(20));
    // The application is incomplete at this point; staying in the boot loader is what lets a later
    // run finish the job.
    EXPECT_TRUE(reader->in_bootloader());
}

TEST_F(UpdateThreadTest, OnlyTheErasedBankZeroIsWrittenWhenTheOthersMatch)
{
    sim::ReaderOptions options;
    options.startTag = "GEN_PCB02_FW306";
    // The flash already holds the package's image while the tag still says 306, so the update is
    // not skipped, yet 24 of the 25 banks match at their first query.
    options.applicationImage.assign(firmware_image, firmware_image + kFirmwareImageSize);
    auto reader = add_reader(options);
    run_update();

    const std::vector<std::string> lines = logged();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string &l) { return l.rfind("Update success for bank: ", 0) == 0; }),
              1);
    std::vector<std::string> expected = {"log Updating...", "wait 100"};
    // A bank that matches yields a progress event only: no erase, hence no wait, and no success
    // line. Bank 0 is the exception because it was erased before the loop.
    for (int done = 1; done <= 24; ++done)
        expected.push_back("progress " + std::to_string(done) + "/25");
    expected.insert(expected.end(), {"wait 100", "log Update success for bank: 0", "progress 25/25",
                                     "log Update firmware successful.", "progress 100/100", "finished Succeeded"});
    EXPECT_EQ(tail(expected.size()), expected);

    const std::vector<sim::CommandRecord> log = reader->command_log();
    // One bank of 1024 bytes goes out as four writes of 256 bytes, so four writes mean one bank.
    EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const sim::CommandRecord &r) { return r.code == kWrite; }),
              4);
    EXPECT_EQ(reader->firmware_tag(), "GEN_PCB02_FW307");
}

TEST_F(UpdateThreadTest, DeviceLeftInItsBootLoaderIsUpdatedByTheNextRun)
{
    auto reader = add_reader();
    sim::Faults faults;
    // Banks 24 to 4 are written before the failure, so the next run meets a reader with a partly
    // written application.
    faults.failingBank = 3;
    reader->set_faults(faults);
    run_update();
    ASSERT_EQ(events.back(), "finished Failed");

    reader->set_faults(sim::Faults());
    // `events` grows across runs; without this, logged() would still return the first run's lines
    // and lines[1] would be the old tag.
    events.clear();
    run_update();
    const std::vector<std::string> lines = logged();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[1], "Device: BOOT_GEN301");
    EXPECT_EQ(events.back(), "finished Succeeded");
    EXPECT_EQ(reader->firmware_tag(), "GEN_PCB02_FW307");
}

} // namespace

namespace {

using namespace update_test;

// The test turns each value into a reader fault, a replug on the platform or a reader option. All
// are set up before the first run except GoneAfterFinalRestart, which is armed during it.
enum class Trouble {
    LostFlagBlock,        // the set-flag block never reaches the reader
    LostRestartBlock,     // the restart block never reaches the reader
    MissingAfterRestart,  // the drive does not come back within the wait
    BackElsewhere,        // the drive comes back at another mount point
    BackAfterAWhile,      // the drive comes back at its own place, remounted
    ForeignBootLoader,    // the boot loader answers with another tag
    LostFinalRestart,     // the last block, restart into the new firmware, is lost
    RefusedFinalRestart,  // the reader takes no command after the cleared flag
    GoneAfterFinalRestart, // the drive does not come back after the restart into the new firmware
};

// `flashed` and `again` are independent: a refused final restart has both, since the image is
// complete but not started. `again` is compared only for failed runs, so it stays false in the
// successful cases.
struct TroubleCase {
    const char *name;
    Trouble trouble;
    Outcome outcome;      // how the first run ended
    const char *reason;       // its console line before the last
    const char *lastLine;     // its last console line
    bool flashed;             // whether the first run rewrote the application
    bool again;               // whether it says that running it again is safe
    bool inApplication;       // whether it leaves the reader in an application, its boot flag clear
    bool secondRunCompletes;  // whether a second run, the trouble gone, ends with the new firmware
};

// Kept apart from the text below because the reader still answers here: it is known to run its
// application, while after silence its state is unknown.
const char *const kNotInBootLoader = "The reader did not restart into its boot loader; nothing was written.";
const char *const kSilentAfterRestart =
    "The reader stopped answering after its restart into its boot loader, where it may be now; nothing was written.";
const char *const kAgain = "Running the update again is safe.";

void PrintTo(const TroubleCase &c, std::ostream *out)
{
    *out << c.name;
}

class UpdateThroughTrouble : public UpdateThreadTest, public ::testing::WithParamInterface<TroubleCase> {};

TEST_P(UpdateThroughTrouble, NeverFlashesTheRunningApplicationAndTellsTheTruth)
{
    const TroubleCase &c = GetParam();
    sim::ReaderOptions options;
    // This is a property of the reader, not a fault, so it outlasts the reset before the second
    // run. That is why this case alone fails twice.
    if (c.trouble == Trouble::ForeignBootLoader)
        options.bootTag = "BOOT_GEN290";
    auto reader = add_reader(options);
    const std::string root = platform.root_of(reader);
    const std::vector<uint8_t> imageBefore = reader->application_image();
    const std::vector<uint8_t> package(firmware_image, firmware_image + kFirmwareImageSize);

    // Four checksum queries come first, then the flag and the restart; the
    // whole update is 110 writes of CMD.CMD, the last two the cleared flag
    // and the restart.
    sim::Faults faults;
    // The fault counters count writes of the command file, not blocks: a bank's four write blocks
    // go out in one file write. That gives 8 + 25 * 4 + 2 = 110 writes, against 185 commands in
    // the log. Write 5 is the boot flag, 6 the restart.
    switch (c.trouble) {
    case Trouble::LostFlagBlock: faults.dropCommand = 5; break;
    case Trouble::LostRestartBlock: faults.dropCommand = 6; break;
    case Trouble::MissingAfterRestart: platform.replug_on_restart(root, 1000, false); break;
    // The last argument decides where the drive returns: true for a new mount point, false for its
    // old one. Both cases return within the wait, unlike the one armed with 1000.
    case Trouble::BackElsewhere: platform.replug_on_restart(root, 3, true); break;
    case Trouble::BackAfterAWhile: platform.replug_on_restart(root, 2, false); break;
    case Trouble::ForeignBootLoader: break;
    case Trouble::LostFinalRestart: faults.dropCommand = 110; break;
    // The first 109 writes get through, the last of them the cleared flag; write 110, the restart,
    // is refused. The reader is left in its boot loader with a complete new image.
    case Trouble::RefusedFinalRestart: faults.commandReadOnlyAfter = 109; break;
    case Trouble::GoneAfterFinalRestart:
        // Every erase wait comes after the restart into the boot loader.
        onWait = [&](int ms) {
            // Arming this before the run would catch the restart into the boot loader and repeat
            // MissingAfterRestart. At an erase wait that restart is over, so the next one is the
            // restart into the new firmware.
            if (ms == 100)
                platform.replug_on_restart(root, 1000, false);
        };
        break;
    }
    reader->set_faults(faults);
    run_update();
    // The hook would otherwise arm the trouble again during the second run, which has to go
    // without it.
    onWait = nullptr;

    EXPECT_FALSE(reader->bricked());
    EXPECT_EQ(events.back(), "finished " + outcome_name(c.outcome));
    const std::vector<std::string> lines = logged();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], c.reason);
    EXPECT_EQ(lines.back(), c.lastLine);
    if (c.outcome == Outcome::Failed) {
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Running the update again is safe."), c.again ? 1 : 0);
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "Update firmware successful."), 0);
    }
    // Both halves matter. A reader running its application with the flag still set would enter the
    // boot loader at its next restart; one in the boot loader with the flag cleared, as after a
    // refused final restart, is not in an application either.
    EXPECT_EQ(!reader->in_bootloader() && !reader->boot_flag(), c.inApplication);
    EXPECT_EQ(reader->application_image(), c.flashed ? package : imageBefore);
    // Equal images alone would not show an erase followed by writing the same data back, so the
    // counters are checked as well.
    if (!c.flashed) {
        EXPECT_EQ(reader->counters().erases, 0u);
        EXPECT_EQ(reader->counters().flashWrites, 0u);
    }
    if (c.outcome == Outcome::Succeeded) {
        EXPECT_EQ(reader->firmware_tag(), "GEN_PCB02_FW307");
    }

    // The trouble passes (the user plugs the reader in again) and the update
    // is run once more.
    reader->set_faults(sim::Faults());
    // The drive may have moved or may still be hidden. root_of gives an empty string for a hidden
    // one, so the root from before the run is used then.
    const std::string now = platform.root_of(reader);
    const std::string where = now.empty() ? root : now;   // a hidden volume keeps its last root
    // First the armed replug is switched off, then the volume is shown again at the same mount.
    // Left armed, the replug would strike at the second run's restart.
    platform.replug_on_restart(where, -1, false);
    platform.hide_volume(where, 0, false);
    events.clear();
    run_update();
    EXPECT_FALSE(reader->bricked());
    if (c.secondRunCompletes) {
        EXPECT_EQ(events.back(), "finished Succeeded");
        EXPECT_EQ(reader->firmware_tag(), "GEN_PCB02_FW307");
        EXPECT_FALSE(reader->in_bootloader());
        EXPECT_EQ(reader->application_image(), package);
    } else {
        // Only the foreign boot loader comes here: the second run is refused like the first, and
        // the reader again ends in its old application with its image unchanged.
        EXPECT_EQ(events.back(), "finished Failed");
        EXPECT_EQ(reader->application_image(), imageBefore);
        EXPECT_FALSE(reader->in_bootloader());
    }
}

// When the flag block is lost, the restart just brings the application back. When the restart
// block is lost, the flag did arrive, so the run has to clear it again for `inApplication` to
// hold. GoneAfterFinalRestart counts as in its application too: the reader did start the new
// firmware, and only its drive stays away.
INSTANTIATE_TEST_SUITE_P(
    Link, UpdateThroughTrouble,
    ::testing::Values(
        TroubleCase{"LostFlagBlock", Trouble::LostFlagBlock, Outcome::Failed, kNotInBootLoader, kAgain, false, true,
                    true, true},
        TroubleCase{"LostRestartBlock", Trouble::LostRestartBlock, Outcome::Failed, kNotInBootLoader, kAgain, false,
                    true, true, true},
        TroubleCase{"MissingAfterRestart", Trouble::MissingAfterRestart, Outcome::Failed, kSilentAfterRestart, kAgain,
                    false, true, false, true},
        TroubleCase{"BackElsewhere", Trouble::BackElsewhere, Outcome::Succeeded, "Update success for bank: 0",
                    "Update firmware successful.", true, false, true, true},
        TroubleCase{"BackAfterAWhile", Trouble::BackAfterAWhile, Outcome::Succeeded, "Update success for bank: 0",
                    "Update firmware successful.", true, false, true, true},
        TroubleCase{"ForeignBootLoader", Trouble::ForeignBootLoader, Outcome::Failed,
                    "This package cannot update the reader's boot loader BOOT_GEN290.",
                    "The reader was restarted into its application firmware GEN_PCB02_FW305; nothing was written.",
                    false, false, true, false},
        // The restart goes again while the boot loader answers.
        TroubleCase{"LostFinalRestart", Trouble::LostFinalRestart, Outcome::Succeeded, "Update success for bank: 0",
                    "Update firmware successful.", true, false, true, true},
        TroubleCase{"RefusedFinalRestart", Trouble::RefusedFinalRestart, Outcome::Failed,
                    "The new firmware is written and verified, but the reader could not be told to start it.", kAgain,
                    true, true, false, true},
        TroubleCase{"GoneAfterFinalRestart", Trouble::GoneAfterFinalRestart, Outcome::Failed,
                    "The new firmware is written and verified, but the reader did not come back with it.", kAgain,
                    true, true, true, true}),
    [](const ::testing::TestParamInfo<TroubleCase> &info) { return std::string(info.param.name); });

// Every look at the list of volumes takes `lookMs` on the test's clock: a
// volume that answers only at the answer limit, or not at all.
class SlowLooks : public ForwardingPlatform {
public:
    SlowLooks(Platform &inner, qint64 &now, int lookMs) : ForwardingPlatform(inner), now(now), lookMs(lookMs) {}

    std::vector<std::string> volumes() override
    {
        // The time passes before the list is returned, so the worker sees a look as having taken
        // that long when it next reads the clock.
        now += lookMs;
        return inner.volumes();
    }

private:
    // A reference to the fixture's own counter, which run_update's sleeper also moves on. Looks
    // and waits therefore add up on one clock, and no real time is spent.
    qint64 &now;
    int lookMs;
};

struct SlowLookCase {
    const char *name;
    int lookMs;
    long polls;   // the waits between looks before the reader is given up
};

void PrintTo(const SlowLookCase &c, std::ostream *out)
{
    *out << c.name;
}

class UpdateWaitByTheClock : public UpdateThreadTest, public ::testing::WithParamInterface<SlowLookCase> {};

// The reader does not come back after the restart into its boot loader: the
// wait for it ends after ten seconds by the clock, however long each look
// takes, and nothing is written.
TEST_P(UpdateWaitByTheClock, GivesUpTheReaderAfterTenSeconds)
{
    const SlowLookCase &c = GetParam();
    auto reader = add_reader();
    // The drive stays away for far longer than the worker waits, so the run has to end by its time
    // limit.
    platform.replug_on_restart(platform.root_of(reader), 1000, false);
    SlowLooks slow(platform, now, c.lookMs);
    set_platform(&slow);
    // Without this the worker would read the system's clock, on which the simulated waits and
    // looks take next to no time.
    clock = [this] { return now; };
    run_update();
    // `slow` is a local object and goes away when the test body ends, before TearDown runs, so the
    // fixture's platform is put back first.
    set_platform(&platform);

    // The pause between two looks is 250 ms. The countdown's waits are 1000 ms and the erase waits
    // 100 ms, so neither is counted.
    EXPECT_EQ(std::count(events.begin(), events.end(), "wait 250"), c.polls);
    const std::vector<std::string> lines = logged();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], kSilentAfterRestart);
    EXPECT_EQ(events.back(), "finished Failed");
    EXPECT_EQ(reader->counters().erases, 0u);
}

// Instant looks leave the whole limit to the pauses: 10000 / 250 = 40. A look of 5000 ms leaves
// room for one pause, as the second look ends at 10250 ms. A first look of 12000 ms is already
// past the limit, so no pause follows.
INSTANTIATE_TEST_SUITE_P(
    Clock, UpdateWaitByTheClock,
    ::testing::Values(SlowLookCase{"Instant", 0, 40},
                      // Looks at 0 and 5250 ms; the second ends past the ten seconds.
                      SlowLookCase{"AtTheAnswerLimit", 5000, 1},
                      SlowLookCase{"OneLookTakesLonger", 12000, 0}),
    [](const ::testing::TestParamInfo<SlowLookCase> &info) { return std::string(info.param.name); });

// The reader comes back at another mount after its restart into the boot
// loader: the update holds it there before its first erase, so another
// operation that finds it during the bank writes is refused; and one that
// holds it there first stops the update before anything is erased.
TEST_F(UpdateThreadTest, LockFollowsTheReaderToItsNewMount)
{
    auto reader = add_reader();
    const std::string root = platform.root_of(reader);
    // The drive comes back at another mount point, so a lock taken on the old root would no longer
    // cover the reader.
    platform.replug_on_restart(root, 3, true);
    int refused = 0;
    int probes = 0;
    onWait = [&](int ms) {
        const std::string now = platform.root_of(reader);
        // Only erase waits at the new mount are probed. During the countdown and the search for
        // the reader, the update need not hold the new root yet.
        if (ms != 100 || now.empty() || now == root)
            return;
        ++probes;
        // A second lock on the same root, tried while the update is paused in its wait. It is
        // released when the hook returns, so it could not block the update later even if it were
        // granted.
        const ReaderLock other(now);
        // Counts one only when the lock was not granted and the reason given is that the reader is
        // busy; a lock that failed for another reason does not count.
        refused += !other.held() && other.isBusy();
    };
    run_update();
    onWait = nullptr;
    EXPECT_EQ(events.back(), "finished Succeeded");
    // Without this the comparison below would hold as 0 == 0 if the drive had never moved or no
    // erase wait had come.
    EXPECT_GT(probes, 0);
    EXPECT_EQ(refused, probes);
}

TEST_F(UpdateThreadTest, ReaderTakenAtItsNewMountStopsTheUpdateBeforeAnyErase)
{
    auto reader = add_reader();
    const std::string root = platform.root_of(reader);
    platform.replug_on_restart(root, 3, true);
    // Declared outside the hook so that the lock, once taken, is held until the test ends and not
    // just for one wait.
    std::unique_ptr<ReaderLock> intruder;
    // Every wait is used here, not only the erase waits, so that the lock is taken at the first
    // wait that finds the drive at its new mount, before the update claims it.
    onWait = [&](int) {
        const std::string now = platform.root_of(reader);
        if (!intruder && !now.empty() && now != root)
            intruder = std::make_unique<ReaderLock>(now);
    };
    run_update();
    onWait = nullptr;
    // Confirms that the other side really got the lock; otherwise a run that failed for some other
    // reason could pass for the one tested.
    ASSERT_TRUE(intruder && intruder->held());
    EXPECT_EQ(events.back(), "finished Failed");
    EXPECT_EQ(reader->counters().erases, 0u);
    const std::vector<std::string> lines = logged();
    ASSERT_GE(lines.size(), 2u);
    // Only the beginning is compared, and the whole line is printed when it differs.
    EXPECT_EQ(lines[lines.size() - 2].rfind("The reader is busy", 0), 0u) << lines[lines.size() - 2];
    EXPECT_EQ(lines.back(), "Running the update again is safe.");
}

} // namespace

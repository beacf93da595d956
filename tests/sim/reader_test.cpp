/*
 * Drives sim::Reader, the simulated cartridge reader, by writing framed command blocks to CMD.CMD
 * and then checking DUMP.ROM, the marker file, the flash, the counters or the command log for what
 * was carried out. Small helpers build one block apiece; send joins them into one write and read
 * hands back the bytes that arrived. Order matters: the cartridge appears in DUMP.ROM only after
 * an initialise command, flash commands need the boot loader running, and the boot flag decides
 * what the next restart starts. A fresh Reader is built for each test or table row, so no state
 * carries over.
 */
#include "sim/reader.h"

#include "device/protocol.h"
#include "support/command_blocks.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using command_blocks::Block;
using command_blocks::block_of;
using protocol::BootCode;
using protocol::CartridgeCode;
using protocol::kCommandFile;
using protocol::kDataFile;
using protocol::kMarkerFile;

Block initialise_command()
{
    return block_of(protocol::cartridge_command(CartridgeCode::Initialise));
}

// One 16-bit write of `value` to a cartridge bus address.
Block bus_write(uint32_t address, uint16_t value)
{
    // The third argument is a count of one 16-bit word, not of bytes. Register writes, such as
    // those to 0xA130F1, and save RAM writes both go through here.
    return block_of(protocol::cartridge_command(CartridgeCode::BusWrite, address, 1, value));
}

Block boot_block(BootCode code, uint32_t address = 0)
{
    return block_of(protocol::boot_command(code, address));
}

Block set_flag(uint8_t flag)
{
    return block_of(protocol::boot_flag_command(flag));
}

// Programs `count` bytes at a flash address. The command carries the count, and the bytes
// themselves follow in the same block from kWriteDataOffset. The copy has no bounds check, so
// callers keep the payload within the block; 256 bytes is the largest used here.
Block flash_write(uint32_t address, const uint8_t *data, uint16_t count)
{
    Block block = block_of(protocol::boot_command(BootCode::Write, address, count));
    // The payload has to be in place before send frames the block, since framing comes last and
    // must cover it.
    std::memcpy(block.data() + protocol::kWriteDataOffset, data, count);
    return block;
}

// Frames the blocks and sends them as one write of CMD.CMD.
int64_t send(sim::Reader &reader, const std::vector<Block> &blocks)
{
    // The result is the number of bytes the reader accepted, 512 per block, or -1. It does not
    // tell whether a command was obeyed: ignored and dropped blocks count as accepted too.
    const Block batch = command_blocks::framed_batch(blocks);
    return reader.write_file(kCommandFile, batch.data(), static_cast<uint32_t>(batch.size()));
}

// Shrinks the result to what was really delivered, so a short read gives a shorter block. A failed
// read and an empty one both come back empty; a test that must tell -1 from 0 calls read_file
// itself.
Block read(sim::Reader &reader, const char *file, uint64_t offset, uint32_t length)
{
    Block out(length);
    const int64_t got = reader.read_file(file, offset, out.data(), length);
    out.resize(got < 0 ? 0 : static_cast<size_t>(got));
    return out;
}

sim::Reader make_reader(const char *cartText, sim::ReaderOptions options = sim::ReaderOptions())
{
    sim::Cartridge cart;
    std::string error;
    // EXPECT rather than ASSERT, because ASSERT leaves with a bare return, which a function
    // returning a Reader cannot use.
    EXPECT_TRUE(sim::Cartridge::parse(cartText, cart, &error)) << error;
    return sim::Reader(cart, options);
}

// A reader whose application was told to initialise, so DUMP.ROM shows the
// cartridge.
void initialise(sim::Reader &reader)
{
    EXPECT_EQ(send(reader, {initialise_command()}), 512);
}

// Flash erase and write are carried out only while the boot loader runs, so the flash tests start
// here and save themselves the flag and the restart.
sim::Reader bootloader_reader()
{
    sim::ReaderOptions options;
    options.startInBootloader = true;
    return make_reader("plain:1M", options);
}

TEST(ReaderFiles, SizesAndIdentity)
{
    sim::Reader reader = make_reader("plain:1M");
    EXPECT_EQ(reader.file_size(protocol::kMarkerFile), 0x8400);
    EXPECT_EQ(reader.file_size(protocol::kDataFile), 0x80000000ll);
    // The command file always looks empty, though it takes writes; -1 is kept for names the reader
    // does not have.
    EXPECT_EQ(reader.file_size(protocol::kCommandFile), 0);
    EXPECT_EQ(reader.file_size("OTHER.TXT"), -1);
    const Block identity = read(reader, protocol::kMarkerFile, 0x8000, 1024);
    ASSERT_EQ(identity.size(), 1024u);
    // Building the string from a bare pointer stops at the first zero byte, so this also checks
    // that the tag is zero-terminated within the block.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(identity.data())), "GEN_PCB02_FW305");
    // The file ends at 0x8400, so of the 0x200 bytes asked for at 0x8300 only 0x100 exist. A read
    // across the end is cut short, not refused.
    EXPECT_EQ(read(reader, protocol::kMarkerFile, 0x8300, 0x200).size(), 0x100u);
}

TEST(ReaderBus, EmptySlotAndRomEnd)
{
    sim::Reader empty = make_reader("none");
    initialise(empty);
    // With no cartridge, an initialised reader still serves the read in full, filled with 0xFF.
    EXPECT_EQ(read(empty, protocol::kDataFile, 0, 4), Block(4, 0xFF));
    sim::Reader reader = make_reader("plain:512K");
    initialise(reader);
    const Block rom = reader.cartridge().rom();
    // 512K ends at 0x80000, so this is the last word of the ROM, and the next read starts on the
    // first byte past it. Both reads beyond the ROM give full-length 0xFF instead of a failure.
    EXPECT_EQ(read(reader, protocol::kDataFile, 0x7FFFE, 2), Block(rom.end() - 2, rom.end()));
    EXPECT_EQ(read(reader, protocol::kDataFile, 0x80000, 4), Block(4, 0xFF));
    EXPECT_EQ(read(reader, protocol::kDataFile, 0x500000, 2), Block(2, 0xFF));
}

// The mapper splits the first 4M into eight windows of 0x80000 bytes. The register of window n is
// at 0xA130F1 + 2n, so 0xA130FD belongs to window 6 and 0xA130F3 to window 1. This 5M ROM has ten
// pages, 0 to 9, so the last two can be seen only by moving a window.
TEST(ReaderBus, Ssf2PagesSelectedThroughTheRegisters)
{
    sim::Reader reader = make_reader("ssf2:5M");
    initialise(reader);
    const Block rom = reader.cartridge().rom();
    // Pages 8 and 9 into windows 6 and 7; the word address of a register
    // works as well as its odd byte address.
    ASSERT_EQ(send(reader, {bus_write(0xA130FD, 8), bus_write(0xA130FE, 0x1209)}), 1024);
    EXPECT_EQ(reader.ssf2_page(6), 8);
    // The value written was 0x1209, yet the page is 9: the upper byte of the word plays no part.
    EXPECT_EQ(reader.ssf2_page(7), 9);
    // Windows 6 and 7 start at 0x300000, and page 8 starts at 8 * 0x80000 = 0x400000 in the ROM.
    // The two pages are therefore read as one run of 0x100000 bytes, up to the end of the ROM.
    EXPECT_EQ(read(reader, protocol::kDataFile, 0x300000, 0x100000), Block(rom.begin() + 0x400000, rom.end()));
    EXPECT_EQ(read(reader, protocol::kDataFile, 0, 0x300000), Block(rom.begin(), rom.begin() + 0x300000));

    // A page past the ROM reads 0xFF; window 0 cannot be moved.
    ASSERT_EQ(send(reader, {bus_write(0xA130F3, 20), bus_write(0xA130F1, 0)}), 1024);
    EXPECT_EQ(read(reader, kDataFile, 0x80000, 16), Block(16, 0xFF));
    EXPECT_EQ(reader.ssf2_page(0), 0);

    // The cartridge keeps its pages through initialise and restart, as a
    // real one does until it loses power.
    ASSERT_EQ(send(reader, {initialise_command(), boot_block(BootCode::Restart)}), 1024);
    EXPECT_EQ(reader.ssf2_page(1), 20);
    EXPECT_EQ(reader.ssf2_page(7), 9);
    // Power loss puts back the default map, where window n shows page n.
    reader.power_cycle();
    for (int window = 0; window < 8; ++window)
        EXPECT_EQ(reader.ssf2_page(window), window);
}

TEST(ReaderBus, PagesAreIgnoredWithoutTheMapper)
{
    sim::Reader reader = make_reader("plain:4M");
    initialise(reader);
    const Block rom = reader.cartridge().rom();
    // Had the write been honoured, window 1 would show page 5, the ROM from 0x280000, instead of
    // the ROM's own bytes at 0x80000.
    ASSERT_EQ(send(reader, {bus_write(0xA130F3, 5)}), 512);
    EXPECT_EQ(read(reader, kDataFile, 0x80000, 64), Block(rom.begin() + 0x80000, rom.begin() + 0x80000 + 64));
}

// Genesis Plus GX (core/cart_hw/sram.c, md_cart.c), BlastEm and PicoDrive map
// save RAM only while bit 0 of 0xA130F1 is set, on small ROMs too, and take
// writes only while bit 1 is clear.
TEST(ReaderBus, SaveRamOfSmallCartridgesIsMappedByA130F1Too)
{
    sim::Reader reader = make_reader("sram:1M");
    initialise(reader);
    // This copy, taken before any write, holds the untouched save contents that later reads are
    // compared with.
    const sim::Cartridge cart = reader.cartridge();
    // A 1M ROM ends well below 0x200000, so with the save RAM switched off nothing answers there
    // and the range reads 0xFF.
    EXPECT_EQ(read(reader, protocol::kDataFile, 0x200000, 0x8000), Block(0x8000, 0xFF));
    // Switched off, a write does not reach it.
    ASSERT_EQ(send(reader, {bus_write(0x200002, 0xAB5C)}), 512);
    EXPECT_EQ(reader.cartridge().save(), cart.save());
    ASSERT_EQ(send(reader, {bus_write(0xA130F1, 1)}), 512);
    // Matching the first copy also proves that the write made while the RAM was switched off left
    // no trace that shows up later.
    EXPECT_EQ(read(reader, kDataFile, 0x200000, 0x8000), cart.save_bus_image());
    // The save RAM takes 0x8000 bytes of the bus; the first address after it is open again.
    EXPECT_EQ(read(reader, kDataFile, 0x208000, 4), Block(4, 0xFF));
    // A 16-bit write stores its low byte on the odd address.
    ASSERT_EQ(send(reader, {bus_write(0x200002, 0xAB5C)}), 512);
    // Save bytes sit on odd addresses only: 0x200001 is index 0 and 0x200003, the low half of the
    // word at 0x200002, is index 1. The upper byte 0xAB is lost, and even addresses read 0xFF.
    EXPECT_EQ(reader.cartridge().save()[1], 0x5C);
    EXPECT_EQ(read(reader, protocol::kDataFile, 0x200002, 2), Block({0xFF, 0x5C}));
    // Write protected, it keeps what it holds.
    ASSERT_EQ(send(reader, {bus_write(0xA130F1, 3)}), 512);
    ASSERT_EQ(send(reader, {bus_write(0x200002, 0x0011)}), 512);
    EXPECT_EQ(reader.cartridge().save()[1], 0x5C);
}

TEST(ReaderBus, SaveRamOfLargeCartridgesIsMappedByA130F1)
{
    sim::Reader reader = make_reader("sram:4M");
    initialise(reader);
    const sim::Cartridge cart = reader.cartridge();
    // A 4M ROM has data of its own at 0x200000, so here the register chooses which of two things
    // is seen. On a small cartridge it chooses between save RAM and nothing.
    const Block romView(cart.rom().begin() + 0x200000, cart.rom().begin() + 0x208000);
    EXPECT_EQ(read(reader, kDataFile, 0x200000, 0x8000), romView);
    ASSERT_EQ(send(reader, {bus_write(0xA130F1, 1)}), 512);
    EXPECT_TRUE(reader.save_ram_mapped());
    EXPECT_EQ(read(reader, kDataFile, 0x200000, 0x8000), cart.save_bus_image());
    ASSERT_EQ(send(reader, {bus_write(0xA130F1, 0)}), 512);
    EXPECT_EQ(read(reader, kDataFile, 0x200000, 0x8000), romView);
    // Initialise leaves it switched on; only power off switches it off.
    ASSERT_EQ(send(reader, {bus_write(0xA130F1, 1), initialise_command()}), 1024);
    EXPECT_TRUE(reader.save_ram_mapped());
    EXPECT_EQ(read(reader, protocol::kDataFile, 0x200000, 0x8000), cart.save_bus_image());
    reader.power_cycle();
    EXPECT_FALSE(reader.save_ram_mapped());
}

TEST(ReaderCommands, MalformedBlocksAreIgnoredAndCounted)
{
    sim::Reader reader = make_reader("plain:1M");
    // Three whole blocks and a tail of 100 bytes. The tail is too short to be a block and must be
    // rejected by itself, without harm to the good block before it.
    Block batch(512 * 3 + 100, 0);
    Block good = initialise_command();
    // Stamped by hand because this batch goes straight to write_file: the damage has to come after
    // the framing, which send would do itself.
    ASSERT_TRUE(protocol::stamp_blocks(good.data(), protocol::kBlockBytes));
    Block badCrc = good;
    // One flipped bit in a stamped block is enough to have it rejected.
    badCrc[protocol::kBlockBytes - 1] ^= 1;
    Block badLead = good;
    badLead[0] = static_cast<uint8_t>(protocol::kLeadByte + 1);
    std::copy(badCrc.begin(), badCrc.end(), batch.begin());
    std::copy(badLead.begin(), badLead.end(), batch.begin() + 512);
    std::copy(good.begin(), good.end(), batch.begin() + 1024);
    ASSERT_EQ(reader.write_file(protocol::kCommandFile, batch.data(), static_cast<uint32_t>(batch.size())),
              static_cast<int64_t>(batch.size()));
    const sim::ReaderCounters counters = reader.counters();
    // The three are the flipped bit, the wrong lead byte and the 100-byte tail. The write still
    // reports the full length, so the counters are the one sign that something was refused.
    EXPECT_EQ(counters.blocksRejected, 3u);
    EXPECT_EQ(counters.blocksExecuted, 1u);
    EXPECT_TRUE(reader.initialised());

    // An unknown code of the cartridge class, and a known code in an unknown class.
    const Block unknownCode = block_of(protocol::Command{uint8_t(protocol::CommandClass::Cartridge), 0x77});
    const Block unknownClass = block_of(protocol::Command{0x42, uint8_t(CartridgeCode::Initialise)});
    // These blocks are framed correctly, so they are not rejected; they are ignored because no
    // command matches.
    ASSERT_EQ(send(reader, {unknownCode, unknownClass}), 1024);
    EXPECT_EQ(reader.counters().ignoredCommands, 2u);
    // The log holds well-formed blocks whether or not they were understood: the good initialise
    // and these two. The three rejected pieces are not in it.
    EXPECT_EQ(reader.command_log().size(), 3u);
}

TEST(ReaderFlash, EraseWriteChecksumAndRestart)
{
    sim::Reader reader = bootloader_reader();
    const uint32_t bank = reader_flash::kAppBase + 3 * reader_flash::kBankSize;
    ASSERT_EQ(send(reader, {boot_block(BootCode::Erase, bank)}), 512);
    EXPECT_EQ(reader.flash(bank, reader_flash::kBankSize), Block(reader_flash::kBankSize, 0xFF));

    // NOR flash: a write only clears bits.
    const uint8_t first[2] = {0x0F, 0xF0};
    const uint8_t second[2] = {0x3C, 0x3C};
    ASSERT_EQ(send(reader, {flash_write(bank, first, 2), flash_write(bank, second, 2)}), 1024);
    // Programming ANDs the new byte with the old one: 0x0F & 0x3C = 0x0C and 0xF0 & 0x3C = 0x30.
    // To get a set bit back, the bank has to be erased.
    EXPECT_EQ(reader.flash(bank, 2), Block({0x0C, 0x30}));

    // The address need not be the start of a bank: bank + 5 asks for the checksum of the whole
    // bank that holds it.
    ASSERT_EQ(send(reader, {boot_block(BootCode::Checksum, bank + 5)}), 512);
    const Block content = reader.flash(bank, reader_flash::kBankSize);
    const uint16_t expected = reader_flash::bank_checksum(content.data(), content.size());
    // The answer comes back through the marker file, two bytes with the low one first.
    EXPECT_EQ(read(reader, kMarkerFile, protocol::kChecksumAnswerOffset, 2),
              Block({static_cast<uint8_t>(expected), static_cast<uint8_t>(expected >> 8)}));

    // The boot loader protects itself.
    const Block boot = reader.flash(reader_flash::kFlashBase, reader_flash::kBankSize);
    ASSERT_EQ(send(reader, {boot_block(BootCode::Erase, reader_flash::kFlashBase),
                            flash_write(reader_flash::kFlashBase, first, 2)}),
              1024);
    EXPECT_EQ(reader.flash(reader_flash::kFlashBase, reader_flash::kBankSize), boot);

    // Out-of-range writes are ignored.
    const uint8_t many[256] = {};
    // Twenty bytes starting ten before the end of the application area would run ten past it.
    ASSERT_EQ(send(reader, {flash_write(reader_flash::kAppBase + reader_flash::kAppSize - 10, many, 20)}), 512);
    // The erase and the write aimed at the boot loader make two, and this write is the third.
    EXPECT_EQ(reader.counters().ignoredCommands, 3u);
}

TEST(ReaderFlash, RestartSwitchesBetweenBootLoaderAndApplication)
{
    sim::Reader reader = make_reader("plain:1M");
    EXPECT_EQ(reader.firmware_tag(), "GEN_PCB02_FW305");
    // The flag must come before the restart in the batch, because the restart reads it to choose
    // what to run: 1 stays in the boot loader, 0 goes on to the application.
    ASSERT_EQ(send(reader, {set_flag(1), boot_block(BootCode::Restart)}), 1024);
    EXPECT_TRUE(reader.in_bootloader());
    EXPECT_EQ(reader.firmware_tag(), "BOOT_GEN301");
    // Sixteen bytes may hold no terminating zero, so the length is given: the tag has 11
    // characters. The temporary block lives until the end of the whole expression, long enough for
    // the string to copy from it.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(read(reader, protocol::kMarkerFile, 0x8000, 16).data()), 11), "BOOT_GEN301");

    // Cartridge commands belong to the application.
    ASSERT_EQ(send(reader, {initialise_command()}), 512);
    EXPECT_FALSE(reader.initialised());

    // A new application image with a new tag, then back into the application.
    std::vector<uint8_t> image = sim::default_application_image(307);
    std::vector<Block> blocks;
    // A bank holds 1024 bytes and is filled by four writes of 256. Its erase has to come first,
    // since a write can only clear bits and would otherwise mix the new image with the old one.
    for (uint32_t b = 0; b < reader_flash::kAppBanks; ++b) {
        blocks.push_back(boot_block(BootCode::Erase, reader_flash::kAppBase + b * reader_flash::kBankSize));
        for (uint32_t c = 0; c < 4; ++c)
            blocks.push_back(flash_write(reader_flash::kAppBase + b * reader_flash::kBankSize + c * 256, image.data() + b * 1024 + c * 256, 256));
    }
    blocks.push_back(set_flag(0));
    blocks.push_back(boot_block(BootCode::Restart));
    // The whole update travels as one batch, which must stay within sim::kMaxCommandFileSize or
    // the reader refuses it with -1.
    ASSERT_GT(send(reader, blocks), 0);
    EXPECT_EQ(reader.application_image(), image);
    EXPECT_FALSE(reader.in_bootloader());
    EXPECT_EQ(reader.firmware_tag(), "GEN_PCB02_FW307");
}

TEST(ReaderFlash, BlankApplicationKeepsTheBootLoaderRunning)
{
    sim::Reader reader = bootloader_reader();
    // Flag 0 asks for the application, but its first bank has just been erased, so the restart has
    // nothing to start and falls back to the boot loader.
    ASSERT_EQ(send(reader, {boot_block(BootCode::Erase, reader_flash::kAppBase), set_flag(0),
                            boot_block(BootCode::Restart)}),
              1536);
    EXPECT_TRUE(reader.in_bootloader());
    EXPECT_EQ(reader.firmware_tag(), "BOOT_GEN301");
}

TEST(ReaderOptionsTest, StartStateAndLoadedImage)
{
    sim::ReaderOptions options;
    options.startInBootloader = true;
    options.applicationImage = sim::default_application_image(307);
    sim::Reader boot = make_reader("none", options);
    EXPECT_EQ(boot.firmware_tag(), "BOOT_GEN301");
    // The image is placed in flash even when the reader starts in the boot loader, where its tag
    // is not the one shown.
    EXPECT_EQ(boot.application_image(), options.applicationImage);

    sim::ReaderOptions tagged;
    tagged.startTag = "BOOT_GEN301 and then some";
    // The start tag is cut to 16 characters, counting the trailing space.
    EXPECT_EQ(make_reader("none", tagged).firmware_tag(), "BOOT_GEN301 and ");
}

TEST(ReaderFaults, EachFaultDoesWhatItSays)
{
    sim::Reader reader = bootloader_reader();
    sim::Faults faults;
    faults.failingBank = 2;
    // This counts writes of the command file, not blocks. The erase and the write below share one
    // send, so with the next two sends they use up the three, and the fourth fails.
    faults.commandReadOnlyAfter = 3;
    reader.set_faults(faults);
    const uint32_t bank = reader_flash::kAppBase + 2 * reader_flash::kBankSize;
    const uint8_t zeros[4] = {};
    ASSERT_EQ(send(reader, {boot_block(BootCode::Erase, bank), flash_write(bank, zeros, 4)}), 1024);
    // Zeros in a healthy bank would read back as zeros; 0xFF shows that the failing bank did not
    // take the write.
    EXPECT_EQ(reader.flash(bank, 4), Block(4, 0xFF));
    ASSERT_EQ(send(reader, {boot_block(BootCode::UpdateInit)}), 512);
    ASSERT_EQ(send(reader, {boot_block(BootCode::UpdateInit)}), 512);
    EXPECT_EQ(send(reader, {boot_block(BootCode::UpdateInit)}), -1);

    // Starting from a fresh Faults also clears the earlier bank and read-only faults.
    faults = sim::Faults();
    faults.unplugAfterDataReads = 2;
    reader.set_faults(faults);
    EXPECT_EQ(read(reader, protocol::kDataFile, 0, 16).size(), 16u);
    EXPECT_EQ(read(reader, protocol::kDataFile, 0, 16).size(), 16u);
    // Once the second read has been served, the whole drive is gone, the marker file included,
    // until set_unplugged(false) brings it back.
    EXPECT_FALSE(reader.has_file(protocol::kDataFile));
    EXPECT_EQ(reader.file_size(protocol::kMarkerFile), -1);
    EXPECT_EQ(read(reader, protocol::kMarkerFile, 0x8000, 16).size(), 0u);
    reader.set_unplugged(false);
    EXPECT_TRUE(reader.has_file(protocol::kDataFile));

    faults = sim::Faults();
    faults.dataFailFrom = 0x1000;
    faults.readDelayUs = 10;
    reader.set_faults(faults);
    // The part before the failing offset is still delivered: 0x1000 - 0xFF0 = 0x10 bytes.
    EXPECT_EQ(read(reader, protocol::kDataFile, 0xFF0, 0x100).size(), 0x10u);
    // Starting at the failing offset is an error even for zero bytes. read_file is called directly
    // because read would turn -1 into an empty block.
    EXPECT_EQ(reader.read_file(protocol::kDataFile, 0x1000, nullptr, 0), -1);
}

// What DUMP.ROM shows in each state of the reader: the cartridge only after
// the application was told to initialise.
TEST(ReaderStrictness, DumpRomServesTheCartridgeOnlyAfterInitialise)
{
    struct Case {
        const char *name;
        bool startInBootloader;
        std::vector<Block> commands;
        bool cartridgeVisible;
    };
    // An initialise counts only if the application was running when it arrived, and any restart
    // undoes it. The write to 0xA130F1 shows that no other cartridge command can stand in for it.
    const std::vector<Case> cases = {
        {"fresh application", false, {}, false},
        {"initialised application", false, {initialise_command()}, true},
        {"a write but no initialise", false, {bus_write(0xA130F1, 0)}, false},
        {"restarted after initialise", false, {initialise_command(), boot_block(BootCode::Restart)}, false},
        {"restarted, initialised again", false,
         {initialise_command(), boot_block(BootCode::Restart), initialise_command()}, true},
        {"boot loader told to initialise", true, {initialise_command()}, false},
        {"boot loader after an application initialise", false,
         {initialise_command(), set_flag(1), boot_block(BootCode::Restart), initialise_command()}, false},
    };
    for (const Case &c : cases) {
        sim::ReaderOptions options;
        options.startInBootloader = c.startInBootloader;
        sim::Reader reader = make_reader("plain:1M", options);
        const Block rom = reader.cartridge().rom();
        if (!c.commands.empty()) {
            ASSERT_GT(send(reader, c.commands), 0) << c.name;
        }
        const Block head = read(reader, protocol::kDataFile, 0, 4096);
        // A hidden cartridge does not make the read fail: all 4096 bytes arrive, filled with 0xFF.
        EXPECT_EQ(head, c.cartridgeVisible ? Block(rom.begin(), rom.begin() + 4096) : Block(4096, 0xFF)) << c.name;
        EXPECT_EQ(reader.initialised(), c.cartridgeVisible) << c.name;
    }
}

// Flash commands reaching the running application are refused; an erase
// takes the reader down until it is power-cycled, and the application
// survives it untouched.
TEST(ReaderStrictness, FlashCommandsWhileTheApplicationRuns)
{
    const uint8_t zeros[256] = {};
    struct Case {
        const char *name;
        std::vector<Block> blocks;
        bool bricks;
    };
    // Every row holds exactly one refused command. An update init is not counted as one, and
    // whatever follows the erase in the third row never runs because the reader is already down.
    const std::vector<Case> cases = {
        {"write data",
         {boot_block(BootCode::UpdateInit), flash_write(reader_flash::kAppBase + 0x400, zeros, 256)}, false},
        {"erase", {boot_block(BootCode::Erase, reader_flash::kAppBase + 0x400)}, true},
        {"erase after update init, then a restart",
         {boot_block(BootCode::UpdateInit), boot_block(BootCode::Erase, reader_flash::kAppBase), set_flag(1),
          boot_block(BootCode::Restart)},
         true},
        {"erase of a boot loader bank", {boot_block(BootCode::Erase, reader_flash::kFlashBase)}, false},
    };
    for (const Case &c : cases) {
        sim::Reader reader = make_reader("plain:1M");
        const Block app = reader.application_image();
        // The batch is accepted in full even when a block in the middle takes the reader down; the
        // failure shows from the next access on.
        ASSERT_EQ(send(reader, c.blocks), static_cast<int64_t>(512 * c.blocks.size())) << c.name;
        EXPECT_EQ(reader.application_image(), app) << c.name;
        EXPECT_EQ(reader.counters().refusedFlashCommands, 1u) << c.name;
        EXPECT_EQ(reader.counters().erases + reader.counters().flashWrites, 0u) << c.name;
        EXPECT_EQ(reader.bricked(), c.bricks) << c.name;
        EXPECT_EQ(reader.has_file(kMarkerFile), !c.bricks) << c.name;
        EXPECT_EQ(read(reader, kMarkerFile, 0x8000, 16).empty(), c.bricks) << c.name;
        // The boot flag is not set in the rows that survive, so this restart leads back to the
        // application.
        EXPECT_EQ(send(reader, {boot_block(BootCode::Restart)}), c.bricks ? -1 : 512) << c.name;

        reader.power_cycle();
        EXPECT_FALSE(reader.bricked()) << c.name;
        EXPECT_FALSE(reader.in_bootloader()) << c.name << ": nothing after the erase was carried out";
        EXPECT_EQ(reader.firmware_tag(), "GEN_PCB02_FW305") << c.name;
        EXPECT_EQ(read(reader, protocol::kDataFile, 0, 16), Block(16, 0xFF)) << c.name << ": not initialised after power-up";
    }
}

TEST(ReaderStrictness, ForeignBootLoaderTag)
{
    sim::ReaderOptions options;
    options.bootTag = "BOOT_OTHER999";
    sim::Reader reader = make_reader("plain:1M", options);
    EXPECT_EQ(reader.firmware_tag(), "GEN_PCB02_FW305");
    ASSERT_EQ(send(reader, {set_flag(1), boot_block(BootCode::Restart)}), 1024);
    EXPECT_TRUE(reader.in_bootloader());
    // All 13 characters of the tag are compared, so the marker file must show the tag given in the
    // options and not the built-in one.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(read(reader, protocol::kMarkerFile, 0x8000, 16).data()), 13),
              "BOOT_OTHER999");
}

// A write of CMD.CMD is bounded, and so is the log the reader keeps.
TEST(ReaderStrictness, CommandFileAndLogAreBounded)
{
    sim::Reader reader = make_reader("plain:1M");
    // One block over the limit. The batch is refused as a whole, so not even its first initialise
    // takes effect, and it counts as a failed access and not as a batch.
    std::vector<Block> tooMany(sim::kMaxCommandFileSize / 512 + 1, initialise_command());
    EXPECT_EQ(send(reader, tooMany), -1);
    EXPECT_FALSE(reader.initialised());
    EXPECT_EQ(reader.counters().batches, 0u);
    EXPECT_EQ(reader.counters().failedAccesses, 1u);

    const std::vector<Block> full(sim::kMaxCommandFileSize / 512, bus_write(0xA130F1, 0));
    // The division rounds down, so one extra batch covers the remainder and the second pushes the
    // log past its limit by at least a full batch.
    const size_t batches = sim::kCommandLogLimit / full.size() + 2;
    for (size_t i = 0; i < batches; ++i)
        ASSERT_EQ(send(reader, full), static_cast<int64_t>(sim::kMaxCommandFileSize));
    ASSERT_EQ(send(reader, {boot_block(BootCode::UpdateInit)}), 512);
    const std::vector<sim::CommandRecord> log = reader.command_log();
    EXPECT_EQ(log.size(), sim::kCommandLogLimit);
    EXPECT_TRUE(log.back().is(BootCode::UpdateInit)) << "the latest block is kept";
    // The counter keeps counting after the log is full; the added one is the update init.
    EXPECT_EQ(reader.counters().blocksExecuted, batches * full.size() + 1);
}

// The counting faults: each counts from set_faults, and 0 lets nothing
// through.
TEST(ReaderFaults, CountingFaults)
{
    struct Case {
        const char *fault;
        // Accesses in order: 'm' marker read, 'd' DUMP.ROM read, 'w' a write of
        // CMD.CMD (an update init); '+' expects success, '-' failure.
        const char *script;
        uint64_t dropped;
    };
    // With a data-read limit of 2, marker reads and writes in between are free, and the drive goes
    // after the second 'd'. An access limit counts all three kinds. The dropped write still
    // reports success, so only the counter gives it away.
    const std::vector<Case> cases = {
        {"unplug-after-reads=0", "m+w+d-m-", 0},
        {"unplug-after-reads=2", "d+m+w+d+m-d-", 0},
        {"unplug-after-access=0", "m-d-", 0},
        {"unplug-after-access=3", "m+w+d+m-w-", 0},
        {"drop-cmd=2", "w+w+w+m+", 1},
    };
    for (const Case &c : cases) {
        sim::Reader reader = make_reader("plain:1M");
        sim::Faults faults;
        std::string error;
        ASSERT_TRUE(sim::parse_fault(c.fault, faults, &error)) << error;
        reader.set_faults(faults);
        std::string seen;
        // A step is two characters, the access and its expected outcome. The loop uses the first
        // and builds its own string of outcomes, so one comparison shows where a script went
        // wrong.
        for (const char *step = c.script; *step; step += 2) {
            int64_t result = -1;
            Block buffer(512);
            if (*step == 'm')
                result = reader.read_file(protocol::kMarkerFile, 0x8000, buffer.data(), 512);
            else if (*step == 'd')
                result = reader.read_file(protocol::kDataFile, 0, buffer.data(), 512);
            else
                result = send(reader, {boot_block(BootCode::UpdateInit)});
            seen += *step;
            seen += result > 0 ? '+' : '-';
        }
        EXPECT_EQ(seen, c.script) << c.fault;
        EXPECT_EQ(reader.counters().droppedBatches, c.dropped) << c.fault;
    }

    // A dropped batch is accepted but never carried out.
    sim::Reader reader = make_reader("plain:1M");
    sim::Faults faults;
    // Counted from 1: the first batch after set_faults is lost, and the second goes through as
    // usual.
    faults.dropCommand = 1;
    reader.set_faults(faults);
    ASSERT_EQ(send(reader, {initialise_command()}), 512);
    EXPECT_FALSE(reader.initialised());
    ASSERT_EQ(send(reader, {initialise_command()}), 512);
    EXPECT_TRUE(reader.initialised());
}

// After a restart the drive is gone for a number of look-ups, then back with
// the firmware the restart chose.
TEST(ReaderFaults, ReplugAfterRestart)
{
    sim::Reader reader = make_reader("plain:1M");
    sim::Faults faults;
    faults.replugAfterRestart = 3;
    reader.set_faults(faults);
    ASSERT_TRUE(reader.has_file(kMarkerFile)) << "nothing happens before a restart";
    ASSERT_EQ(send(reader, {set_flag(1), boot_block(BootCode::Restart)}), 1024);
    // The three look-ups are this has_file, the file_size and the failed write: any kind of access
    // uses one up. update_started asks the object, not the drive, and uses none.
    EXPECT_FALSE(reader.has_file(kMarkerFile));
    EXPECT_EQ(reader.file_size(kMarkerFile), -1);
    EXPECT_EQ(send(reader, {boot_block(BootCode::UpdateInit)}), -1);
    EXPECT_FALSE(reader.update_started());
    ASSERT_TRUE(reader.has_file(protocol::kMarkerFile));
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(read(reader, protocol::kMarkerFile, 0x8000, 16).data()), 11),
              "BOOT_GEN301");
}

} // namespace

// Every board the simulator models, dumped with no options in the program's
// own process: the cartridge sits on the simulator's model of its board (as
// mdreader-sim mount --board puts it), the board table or the bus names the
// board, the dump picks its script, and the board's model answers.

#include "board_job.h"
#include "device/reader_link.h"
#include "support/case_name.h"

#include "workers/info_report.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

enum Lane { Odd, Even, Both };

// Save memory of each kind, the header's fields where they are right, the
// board table's where the header lacks them, each with a save of known bytes.
struct SaveCase {
    const char *name;
    QByteArray rom;
    const char *board;
    Lane lane;
    int ramBytes;   // the save RAM's own bytes
    int fileBytes;  // the file: the bus image from 0x200000, in the panel's save size that holds it
};

void PrintTo(const SaveCase &c, std::ostream *out)
{
    *out << c.name;
}

QByteArray base_rom()
{
    return rom_of("plain:1M");
}

std::vector<SaveCase> save_cases()
{
    return {
        {"odd lane by the header", with_save_fields(base_rom(), 0xF8, 0x200001, 0x203FFF), "sram-odd:8K", Odd, 8192,
         16384},
        {"even lane by the header", with_save_fields(base_rom(), 0xB0, 0x200000, 0x203FFE), "sram-even:8K", Even, 8192,
         16384},
        {"both lanes by the header", with_save_fields(base_rom(), 0xE0, 0x200000, 0x201FFF), "sram-both:8K", Both,
         8192, 16384},
        {"fields missing, odd lane by the board table",
         with_serial(without_save_fields(base_rom()), "GM T-50286 -00"), "sram-odd:8K", Odd, 8192, 16384},
        {"fields missing, both lanes by the board table",
         with_serial(without_save_fields(base_rom()), "GM T-50216 -00"), "sram-both:32K", Both, 32768, 32768},
        {"FRAM by the board table", with_serial(without_save_fields(base_rom()), "GM MK-1079 -00"), "fram", Odd, 512,
         16384},
    };
}

class SaveKinds : public BoardJob, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SaveKinds, DumpedWholeWithNoOptions)
{
    const SaveCase &c = GetParam();
    QByteArray save(c.ramBytes, 0);
    for (int i = 0; i < save.size(); ++i)
        save[i] = char(i * 37 + 11);
    insert(cartridge(romFile(c.rom), c.board, save));

    const QString out = dir.filePath(QStringLiteral("save.srm"));
    ASSERT_TRUE(dump(Operation::SaveDump, out));
    EXPECT_TRUE(job.result().ok) << transcript().toStdString();

    // The RAM's bytes on their lane, the empty bus between and after them.
    QByteArray expected(c.fileBytes, char(0xFF));
    for (int i = 0; i < c.fileBytes; ++i) {
        const int index = c.lane == Both ? i : i / 2;
        if (index < c.ramBytes && (c.lane == Both || (i & 1) == (c.lane == Odd ? 1 : 0)))
            expected[i] = save[index];
    }
    EXPECT_TRUE(read_file(out) == expected) << "size " << read_file(out).size() << "\n" << transcript().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, SaveKinds, ::testing::ValuesIn(save_cases()),
                         [](const ::testing::TestParamInfo<SaveCase> &info) { return case_name(info.param.name); });

// ROMs on their boards against a DAT that knows what it knows: the dump ends
// where the database says.
struct RomCase {
    const char *name;
    const char *cart;     // the synthetic cartridge the image starts from
    uint32_t real;        // bytes of it in the image
    uint32_t claimed;     // what its header says
    const char *board;
    bool listed;          // the DAT lists the real image under its serial
    uint32_t dumped;
    const char *absent;   // a text the transcript must not hold, or null
};

void PrintTo(const RomCase &c, std::ostream *out)
{
    *out << c.name;
}

const RomCase kRomCases[] = {
    {"header right", "plain:4M", 1u << 20, 1u << 20, "plain", true, 1u << 20, nullptr},
    {"header too small", "plain:4M", 2u << 20, 1536u << 10, "plain", true, 2u << 20, nullptr},
    {"header too large, ROM mirrored", "plain:4M", 1u << 20, 2u << 20, "mirror", true, 1u << 20, nullptr},
    {"unknown, ROM mirrored past the header", "plain:4M", 1u << 20, 1u << 20, "mirror", false, 1u << 20,
     "answers beyond"},
    {"SSF2 5 MiB under a 4 MiB header", "ssf2:5M", 5u << 20, 4u << 20, "plain", true, 5u << 20, nullptr},
};

class RomKinds : public BoardJob, public ::testing::WithParamInterface<RomCase> {};

TEST_P(RomKinds, DumpedRightWithNoOptions)
{
    const RomCase &c = GetParam();
    const QByteArray rom = claiming_size(with_serial(rom_of(c.cart).left(int(c.real)), "GM T-77002 -00"), c.claimed);
    list(c.listed ? dat_entry(QStringLiteral("Board Case (USA)"), "T-77002", uint32_t(rom.size()),
                              crc_of(rom, uint32_t(rom.size())))
                  : QByteArray());
    insert(cartridge(romFile(rom), c.board));

    const QString out = dir.filePath(QStringLiteral("rom.md"));
    ASSERT_TRUE(dump(Operation::RomDump, out));
    EXPECT_TRUE(job.result().ok) << transcript().toStdString();
    const QByteArray dumped = read_file(out);
    EXPECT_EQ(uint32_t(dumped.size()), c.dumped) << transcript().toStdString();
    EXPECT_TRUE(dumped == rom.left(int(c.dumped)));
    EXPECT_EQ(transcript().contains(QStringLiteral("Board Case (USA) verified")), c.listed)
        << transcript().toStdString();
    if (c.absent) {
        EXPECT_FALSE(transcript().contains(QLatin1String(c.absent))) << transcript().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RomKinds, ::testing::ValuesIn(kRomCases),
                         [](const ::testing::TestParamInfo<RomCase> &info) { return case_name(info.param.name); });

// A serial EEPROM on each wiring, each chip size the library has; the
// 24C65, the largest, on a wiring that can read it.
struct EepromCase {
    const char *name;
    const char *serial;   // a header serial the board table lists
    const char *board;    // the simulator's board
    int bytes;
    const char *rom;
};

void PrintTo(const EepromCase &c, std::ostream *out)
{
    *out << c.name;
}

const EepromCase kEepromCases[] = {
    {"Sega X24C01", "GM MK-1215 -00", "eeprom-sega", 128, "plain:1M"},
    {"EA X24C01", "GM T-50396 -00", "eeprom-ea", 128, "plain:1M"},
    {"Acclaim 16M X24C02", "GM T-081326-00", "eeprom-acclaim-16m", 256, "plain:2M"},
    {"Codemasters 24C08", "GM T-120106-00", "eeprom-codemasters:24C08", 1024, "plain:1M"},
};

class EepromBoards : public BoardJob, public ::testing::WithParamInterface<EepromCase> {};

TEST_P(EepromBoards, SaveReadWholeAndRomUntouched)
{
    const EepromCase &c = GetParam();
    const QByteArray rom = with_serial(rom_of(c.rom), c.serial);
    QByteArray save(c.bytes, 0);
    for (int i = 0; i < save.size(); ++i)
        save[i] = char(i * 29 + (i >> 8) + 5);
    insert(cartridge(romFile(rom), c.board, save));

    ASSERT_TRUE(dump(Operation::SaveDump));
    EXPECT_TRUE(job.result().ok) << transcript().toStdString();
    const QStringList written = QDir(dir.path()).entryList({QStringLiteral("*.eep")});
    ASSERT_EQ(written.size(), 1) << transcript().toStdString();
    EXPECT_TRUE(read_file(dir.filePath(written.first())) == save) << transcript().toStdString();

    // The ROM reads whole after it: a board that switches the chip over ROM
    // has switched it back.
    const QString romOut = dir.filePath(QStringLiteral("rom.md"));
    ASSERT_TRUE(dump(Operation::RomDump, romOut));
    EXPECT_TRUE(job.result().ok) << transcript().toStdString();
    EXPECT_TRUE(read_file(romOut) == rom);
}

INSTANTIATE_TEST_SUITE_P(Table, EepromBoards, ::testing::ValuesIn(kEepromCases),
                         [](const ::testing::TestParamInfo<EepromCase> &info) { return case_name(info.param.name); });

// Acclaim's 32 Mbit boards: a 16-bit write in 0x200000-0x2FFFFF is their
// switch between ROM and EEPROM, and only byte writes clock the chip
// (Genesis Plus GX, eeprom_i2c.c), which this reader cannot make. The ROM
// dumps whole with no options even after a program left the chip switched
// over the ROM; the save is refused, saying why, and no file is written.
struct AcclaimCase {
    const char *name;
    const char *serial;
    const char *board;
    int bytes;
};

void PrintTo(const AcclaimCase &c, std::ostream *out)
{
    *out << c.name;
}

const AcclaimCase kAcclaimCases[] = {
    {"NFL Quarterback Club 24C02", "GM T-081276-00", "eeprom-acclaim-32m:24C02", 256},
    {"NFL Quarterback Club 96 24C16", "GM T-081586-00", "eeprom-acclaim-32m:24C16", 2048},
    {"Frank Thomas 24C65", "GM T-81476 -00", "eeprom-acclaim-32m:24C65", 8192},
};

class Acclaim32M : public BoardJob, public ::testing::WithParamInterface<AcclaimCase> {};

TEST_P(Acclaim32M, RomWholeAfterTheChipWasSwitchedInSaveRefused)
{
    const AcclaimCase &c = GetParam();
    const QByteArray rom = with_serial(rom_of("plain:4M"), c.serial);
    insert(cartridge(romFile(rom), c.board, QByteArray(c.bytes, char(0x3C))));

    // A program of the user's switches the chip over the ROM and reads it there.
    const QString switcher = dir.filePath(QStringLiteral("chip-in.nut"));
    write_file(switcher, "function cpu_dump(d, size, unused)\n{\n    cpu_write(d, 0x200000, 0);\n"
                         "    cpu_read(d, 0x200000, size);\n}\n");
    const QString shownFile = dir.filePath(QStringLiteral("shown.bin"));
    job.settings.script = switcher;
    job.settings.romSize = 1024;
    ASSERT_TRUE(run(Operation::RomDump, shownFile));
    ASSERT_TRUE(job.result().ok) << transcript().toStdString();
    const QByteArray shown = read_file(shownFile);
    ASSERT_EQ(shown.size(), 1024);
    EXPECT_TRUE(shown != rom.mid(0x200000, 1024)) << "the chip was not switched over the ROM";
    EXPECT_EQ(shown.at(1), char(1)) << "the released data line on D0 of the odd bytes";

    const QString romOut = dir.filePath(QStringLiteral("rom.md"));
    ASSERT_TRUE(dump(Operation::RomDump, romOut));
    EXPECT_TRUE(job.result().ok) << transcript().toStdString();
    EXPECT_TRUE(transcript().contains(QStringLiteral("Using the script eeprom-acclaim-32m.nut")))
        << transcript().toStdString();
    EXPECT_TRUE(read_file(romOut) == rom);

    const QString saveOut = dir.filePath(QStringLiteral("save.eep"));
    ASSERT_TRUE(dump(Operation::SaveDump, saveOut));
    EXPECT_FALSE(job.result().ok) << transcript().toStdString();
    EXPECT_TRUE(reason().contains(QStringLiteral("clocks the chip with byte writes; this reader makes 16-bit writes "
                                                  "only")))
        << reason().toStdString();
    EXPECT_FALSE(QFileInfo::exists(saveOut));

    // The board's script, named outright, refuses the same.
    job.settings.script = QCoreApplication::applicationDirPath() + QStringLiteral("/mapper/eeprom-acclaim-32m.nut");
    ASSERT_TRUE(run(Operation::SaveDump, saveOut));
    EXPECT_FALSE(job.result().ok) << transcript().toStdString();
    EXPECT_TRUE(transcript().contains(QStringLiteral("its save cannot be read or written through this reader")))
        << transcript().toStdString();
    EXPECT_FALSE(QFileInfo::exists(saveOut));
}

INSTANTIATE_TEST_SUITE_P(Table, Acclaim32M, ::testing::ValuesIn(kAcclaimCases),
                         [](const ::testing::TestParamInfo<AcclaimCase> &info) { return case_name(info.param.name); });

// A serial EEPROM read on a wiring where no chip answers (another board's,
// or none): the read fails naming the wiring tried, never a save of zeros.
struct WiringCase {
    const char *name;
    const char *serial; // picks the script and its wiring through the board table
    const char *board;  // what the cartridge really is
    const char *wiring;
};

void PrintTo(const WiringCase &c, std::ostream *out)
{
    *out << c.name;
}

const WiringCase kWiringCases[] = {
    {"EA wiring on a Sega board", "GM T-50396 -00", "eeprom-sega", "EA wiring"},
    {"Sega wiring on an EA board", "GM MK-1215 -00", "eeprom-ea", "Sega wiring"},
    {"Acclaim 16M wiring on a Sega board", "GM T-081326-00", "eeprom-sega", "Acclaim 16M wiring"},
    {"Codemasters wiring without a chip", "GM T-120106-00", "plain", "Codemasters wiring"},
};

class EepromWirings : public BoardJob, public ::testing::WithParamInterface<WiringCase> {};

TEST_P(EepromWirings, NoChipThereFailsNamingTheWiring)
{
    const WiringCase &c = GetParam();
    insert(cartridge(romFile(with_serial(rom_of("plain:1M"), c.serial)), c.board));
    const QString out = dir.filePath(QStringLiteral("s.eep"));
    ASSERT_TRUE(dump(Operation::SaveDump, out));
    EXPECT_FALSE(job.result().ok) << transcript().toStdString();
    EXPECT_TRUE(reason().contains(QStringLiteral("no EEPROM answered on the %1").arg(QLatin1String(c.wiring))))
        << reason().toStdString();
    EXPECT_FALSE(QFileInfo::exists(out));
}

INSTANTIATE_TEST_SUITE_P(Table, EepromWirings, ::testing::ValuesIn(kWiringCases),
                         [](const ::testing::TestParamInfo<WiringCase> &info) { return case_name(info.param.name); });

// Sonic & Knuckles alone and with each Sonic on top: the combined images the
// database lists, cut from one read of the bus.
struct LockOnCase {
    const char *name;
    const char *top;      // the synthetic cartridge on top, or null
    bool lockOnRom;       // the image holds S&K's lock-on ROM after the top cartridge
    uint32_t dumped;
    bool verified;
};

void PrintTo(const LockOnCase &c, std::ostream *out)
{
    *out << c.name;
}

const LockOnCase kLockOnCases[] = {
    {"alone", nullptr, false, 2u << 20, false},
    {"with Sonic 1", "plain:512K", false, 2560u << 10, true},
    {"with Sonic 2", "plain:1M", true, 3328u << 10, true},
    {"with Sonic 3", "plain:2M", false, 4u << 20, true},
    // A cartridge the database does not know on top: what it answers is kept.
    {"with an unknown cartridge", "plain:512K:9", false, 2560u << 10, false},
};

class LockOn : public BoardJob, public ::testing::WithParamInterface<LockOnCase> {};

TEST_P(LockOn, DumpGivesTheCombinedImage)
{
    const LockOnCase &c = GetParam();
    const QByteArray knuckles = claiming_size(with_serial(rom_of("plain:4M").left(2 << 20), "GM MK-1563 -00"), 2u << 20);
    const QByteArray lockOnRom = rom_of("ssf2:5M").mid(4 << 20, 256 << 10);
    const QByteArray sonic1 = rom_of("plain:512K");
    const QByteArray sonic2 = rom_of("plain:1M");
    const QByteArray sonic3 = rom_of("plain:2M");
    const QByteArray pairs[] = {knuckles + sonic1, knuckles + sonic2 + lockOnRom, knuckles + sonic3};
    const char *names[] = {"Sonic & Knuckles + Sonic The Hedgehog (World) (Lock-On)",
                           "Sonic & Knuckles + Sonic The Hedgehog 2 (World) (Lock-On)",
                           "Sonic & Knuckles + Sonic 3 (World) (Lock-On)"};
    QByteArray dat;
    for (int i = 0; i < 3; ++i)
        dat += dat_entry(QLatin1String(names[i]), "MK-1563-00", uint32_t(pairs[i].size()),
                         crc_of(pairs[i], uint32_t(pairs[i].size())));
    list(dat);

    std::string board = "lock-on";
    QByteArray expected = knuckles;
    if (c.top) {
        const QByteArray top = rom_of(c.top);
        board += ":" + romFile(top, QStringLiteral("top.bin"));
        expected += top + (c.lockOnRom ? lockOnRom : QByteArray());
    }
    insert(cartridge(romFile(knuckles + lockOnRom, QStringLiteral("sk.bin")), board));

    const QString out = dir.filePath(QStringLiteral("rom.md"));
    ASSERT_TRUE(dump(Operation::RomDump, out));
    EXPECT_TRUE(job.result().ok) << transcript().toStdString();
    EXPECT_TRUE(transcript().contains(QStringLiteral("Using the script lock-on.nut"))) << transcript().toStdString();
    const QByteArray dumped = read_file(out);
    EXPECT_EQ(uint32_t(dumped.size()), c.dumped) << transcript().toStdString();
    EXPECT_TRUE(dumped == expected.left(int(c.dumped)));
    EXPECT_EQ(transcript().contains(QStringLiteral("(Lock-On) verified")), c.verified) << transcript().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, LockOn, ::testing::ValuesIn(kLockOnCases),
                         [](const ::testing::TestParamInfo<LockOnCase> &info) { return case_name(info.param.name); });

// Sonic 3: its FRAM is off the bus at power-on, the 2 MiB ROM repeating
// where it sits (Genesis Plus GX, md_cart.c md_cart_init). The ROM dumps
// whole and verified, and the save read switches the FRAM on first.
TEST_F(BoardJob, SonicThreeRomAndTheFramHiddenAtPowerOn)
{
    const QByteArray rom = with_serial(without_save_fields(rom_of("plain:2M")), "GM MK-1079 -00");
    list(dat_entry(QStringLiteral("Sonic The Hedgehog 3 (Europe)"), "MK-1079-00", uint32_t(rom.size()),
                   crc_of(rom, uint32_t(rom.size()))));
    QByteArray fram(512, 0);
    for (int i = 0; i < fram.size(); ++i)
        fram[i] = char(i * 13 + 7);
    insert(cartridge(romFile(rom), "fram", fram));

    const QString romOut = dir.filePath(QStringLiteral("rom.md"));
    ASSERT_TRUE(dump(Operation::RomDump, romOut));
    EXPECT_TRUE(job.result().ok) << transcript().toStdString();
    EXPECT_TRUE(read_file(romOut) == rom) << transcript().toStdString();
    EXPECT_TRUE(transcript().contains(QStringLiteral("Sonic The Hedgehog 3 (Europe) verified")))
        << transcript().toStdString();

    const QString saveOut = dir.filePath(QStringLiteral("save.srm"));
    ASSERT_TRUE(dump(Operation::SaveDump, saveOut));
    EXPECT_TRUE(job.result().ok) << transcript().toStdString();
    const QByteArray save = read_file(saveOut);
    ASSERT_GE(save.size(), 2 * fram.size()) << transcript().toStdString();
    for (int i = 0; i < fram.size(); ++i) {
        EXPECT_EQ(save.at(2 * i + 1), fram.at(i)) << "FRAM byte " << i;
        EXPECT_EQ(save.at(2 * i), char(0xFF)) << "even byte " << i;
    }
}

// The scripts that put a cartridge into its plain state write the SSF2 page
// registers too, and S&K's latch takes D0 of any write to 0xA130xx (MAME
// sk.cpp): the plain state ends with save RAM off at 0xA130F1, so the latch
// is clear after it and the top cartridge answers at 0x300000.
TEST_F(BoardJob, LockOnThroughThePlainScriptGivesTheTopCartridge)
{
    const QByteArray knuckles = claiming_size(with_serial(rom_of("plain:4M").left(2 << 20), "GM MK-1563 -00"), 2u << 20);
    const QByteArray lockOnRom = rom_of("ssf2:5M").mid(4 << 20, 256 << 10);
    const QByteArray sonic3 = rom_of("plain:2M");
    insert(cartridge(romFile(knuckles + lockOnRom, QStringLiteral("sk.bin")),
                     "lock-on:" + romFile(sonic3, QStringLiteral("top.bin"))));

    const QString out = dir.filePath(QStringLiteral("rom.md"));
    job.settings.script = QCoreApplication::applicationDirPath() + QStringLiteral("/mapper/normal.nut");
    job.settings.romSize = 4u << 20;
    ASSERT_TRUE(run(Operation::RomDump, out));
    EXPECT_TRUE(job.result().ok) << transcript().toStdString();
    EXPECT_TRUE(read_file(out) == knuckles + sonic3) << transcript().toStdString();
}

// Realtec cartridges: no row of the board table can name them, and the bus
// does (an 8 KiB boot block repeating over the ROM area at power-on, its own
// header at 0x100). The dump maps the ROM with the sequence Genesis Plus GX,
// MAME and BlastEm all accept and reads it whole.
struct RealtecCase {
    const char *name;    // the No-Intro name the DAT gives the image
    const char *cart;    // the synthetic ROM
    const char *serial;  // what the boot block's header holds at 0x180
    uint32_t claimed;    // the ROM size the boot block's header claims
};

void PrintTo(const RealtecCase &c, std::ostream *out)
{
    *out << c.name;
}

const RealtecCase kRealtecCases[] = {
    {"Earth Defense (USA, Taiwan) (En)", "plain:512K:21", "              ", 0x80000},
    {"Funny World & Balloon Boy (USA)", "plain:512K:22", "GM WISEGAME-11", 0x80000},
    {"Tom Clown (Taiwan) (En)", "plain:512K:23", "GM 00000000-00", 0x2000},
};

class Realtec : public BoardJob, public ::testing::WithParamInterface<RealtecCase> {};

TEST_P(Realtec, RecognisedByTheBusAndDumpedWithNoOptions)
{
    const RealtecCase &c = GetParam();
    QByteArray rom = rom_of(c.cart);
    const QByteArray boot = claiming_size(with_serial(rom.left(0x2000), c.serial), c.claimed);
    rom.replace(0x7E000, 0x2000, boot);
    list(dat_entry(QLatin1String(c.name), "", uint32_t(rom.size()), crc_of(rom, uint32_t(rom.size()))));
    insert(cartridge(romFile(rom), "realtec"));

    const QString out = dir.filePath(QStringLiteral("rom.md"));
    ASSERT_TRUE(dump(Operation::RomDump, out));
    EXPECT_TRUE(job.result().ok) << transcript().toStdString();
    EXPECT_TRUE(transcript().contains(QStringLiteral("Board: Realtec mapper — recognised by the bus: the vectors and "
                                                     "header at 0 show again at 0x2000, 0x1FE000, 0x3FE000")))
        << transcript().toStdString();
    EXPECT_TRUE(transcript().contains(QStringLiteral("Using the script realtec.nut for the Realtec mapper board "
                                                     "(recognised by the bus: its 8 KiB boot block repeats over the "
                                                     "ROM area).")))
        << transcript().toStdString();
    EXPECT_TRUE(read_file(out) == rom) << read_file(out).size();
    EXPECT_TRUE(transcript().contains(QStringLiteral("No-Intro: %1 verified").arg(QLatin1String(c.name))))
        << transcript().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, Realtec, ::testing::ValuesIn(kRealtecCases),
                         [](const ::testing::TestParamInfo<RealtecCase> &info) { return case_name(info.param.name); });

// A plain cartridge is not taken for one: its first 8 KiB does not repeat.
TEST_F(BoardJob, PlainCartridgeIsNoRealtec)
{
    insert(cartridge(romFile(rom_of("plain:512K")), "mirror"));
    QStringList lines;
    ReaderLink link(current_platform());
    const InfoReport report =
        run_info_report({[&lines](MessageKind, const QString &line) { lines << line; }, [] {}}, database.get(), link);
    EXPECT_EQ(report.outcome, InfoReport::Identified) << lines.join('\n').toStdString();
    EXPECT_FALSE(report.boardOnBus);
    EXPECT_FALSE(lines.join('\n').contains(QStringLiteral("Realtec"))) << lines.join('\n').toStdString();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

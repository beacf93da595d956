// Cartridges whose boards need a script of their own, dumped with no
// options through the mdreader-sim mount, one case of each board family:
// the board table names the board, the dump picks its script, and the
// simulator's model of the board answers. Every wiring, chip and board of
// each family runs in the program's own process
// (tests/workers/board_dump_test.cpp).

#include "cli_fixture.h"
#include "support/case_name.h"
#include "support/sim_mount.h"

#include <QFileInfo>

namespace {

class BoardScript : public SimMountTest
{
protected:
    void SetUp() override { ASSERT_TRUE(work.isValid()); }

    CliRun cli(const QStringList &arguments)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("MDREADER_VOLUMES"), QString());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), work.filePath(QStringLiteral("data")));
        return run_cli(QStringList{QStringLiteral("--reader"), QString::fromStdString(dir)} + arguments, environment,
                       work.path(), 120000);
    }

    QTemporaryDir work;
};

// A serial EEPROM.
struct EepromCase {
    const char *name;
    const char *serial;   // a header serial the board table lists
    const char *board;    // the simulator's board
    // The chip's whole capacity and the exact length of the expected file: a 24C65 holds 64 Kbit,
    // so 8192 bytes.
    int bytes;
    const char *rom;
};

const EepromCase kEepromCases[] = {
    {"Sega X24C01", "GM MK-1215 -00", "eeprom-sega", 128, "plain:1M"},
};

void PrintTo(const EepromCase &c, std::ostream *out)
{
    *out << c.name;
}

class EepromBoards : public BoardScript, public ::testing::WithParamInterface<EepromCase> {};

TEST_P(EepromBoards, SaveReadWholeAndRomUntouched)
{
    const EepromCase &c = GetParam();
    const QByteArray rom = with_serial(rom_of(c.rom), c.serial);
    const QString romFile = work.filePath(QStringLiteral("cart.bin"));
    write_file(romFile, rom);
    QByteArray save(c.bytes, 0);
    // Since 29 * 256 is a multiple of 256, the first term alone would repeat every 256 bytes and
    // hide a read that wraps to the wrong page. Adding i >> 8 tells the pages apart: byte 0 is 5,
    // byte 256 is 6.
    for (int i = 0; i < save.size(); ++i)
        save[i] = char(i * 29 + (i >> 8) + 5);
    write_file(work.filePath(QStringLiteral("save.bin")), save);
    mount({"--cart", romFile.toStdString(), "--board", c.board, "--save",
           work.filePath(QStringLiteral("save.bin")).toStdString()});
    // A skip or fatal failure inside mount() ends only mount() itself, so the caller has to look
    // for it.
    if (IsSkipped() || HasFatalFailure())
        return;

    const CliRun saved = cli({QStringLiteral("dump-save")});
    EXPECT_EQ(saved.exitCode, 0) << saved.out.toStdString() << saved.err.toStdString();
    const QStringList written = QDir(work.path()).entryList({QStringLiteral("*.eep")});
    ASSERT_EQ(written.size(), 1) << saved.out.toStdString();
    EXPECT_TRUE(read_file(work.filePath(written.first())) == save) << saved.out.toStdString();

    // The ROM reads whole after it: a board that switches the chip over ROM
    // has switched it back.
    const QString romOut = work.filePath(QStringLiteral("rom.md"));
    const CliRun dumped = cli({QStringLiteral("dump-rom"), QStringLiteral("-o"), romOut});
    EXPECT_EQ(dumped.exitCode, 0) << dumped.out.toStdString() << dumped.err.toStdString();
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

const AcclaimCase kAcclaimCases[] = {
    {"NFL Quarterback Club 24C02", "GM T-081276-00", "eeprom-acclaim-32m:24C02", 256},
};

void PrintTo(const AcclaimCase &c, std::ostream *out)
{
    *out << c.name;
}

class Acclaim32M : public BoardScript, public ::testing::WithParamInterface<AcclaimCase> {};

TEST_P(Acclaim32M, RomWholeAfterTheChipWasSwitchedInSaveRefused)
{
    const AcclaimCase &c = GetParam();
    const QByteArray rom = with_serial(rom_of("plain:4M"), c.serial);
    write_file(work.filePath(QStringLiteral("cart.bin")), rom);
    write_file(work.filePath(QStringLiteral("save.bin")), QByteArray(c.bytes, char(0x3C)));
    mount({"--cart", work.filePath(QStringLiteral("cart.bin")).toStdString(), "--board", c.board, "--save",
           work.filePath(QStringLiteral("save.bin")).toStdString()});
    if (IsSkipped() || HasFatalFailure())
        return;

    // A program of the user's switches the chip over the ROM and reads it there.
    const QString switcher = work.filePath(QStringLiteral("chip-in.nut"));
    write_file(switcher, "function cpu_dump(d, size, unused)\n{\n    cpu_write(d, 0x200000, 0);\n"
                         "    cpu_read(d, 0x200000, size);\n}\n");
    const QString shownFile = work.filePath(QStringLiteral("shown.bin"));
    const CliRun switched = cli({QStringLiteral("dump-rom"), QStringLiteral("--script"), switcher,
                                 QStringLiteral("--rom-size"), QStringLiteral("1 KiB"), QStringLiteral("-o"), shownFile});
    ASSERT_EQ(switched.exitCode, 0) << switched.out.toStdString() << switched.err.toStdString();
    const QByteArray shown = read_file(shownFile);
    ASSERT_EQ(shown.size(), 1024);
    EXPECT_TRUE(shown != rom.mid(0x200000, 1024)) << "the chip was not switched over the ROM";
    EXPECT_EQ(shown.at(1), char(1)) << "the released data line on D0 of the odd bytes";

    const QString romOut = work.filePath(QStringLiteral("rom.md"));
    const CliRun dumped = cli({QStringLiteral("dump-rom"), QStringLiteral("-o"), romOut});
    EXPECT_EQ(dumped.exitCode, 0) << dumped.out.toStdString() << dumped.err.toStdString();
    EXPECT_TRUE(dumped.out.contains(QStringLiteral("Using the script eeprom-acclaim-32m.nut"))) << dumped.out.toStdString();
    EXPECT_TRUE(read_file(romOut) == rom);

    const QString saveOut = work.filePath(QStringLiteral("save.eep"));
    const CliRun saved = cli({QStringLiteral("dump-save"), QStringLiteral("-o"), saveOut});
    EXPECT_EQ(saved.exitCode, 1) << saved.out.toStdString();
    EXPECT_TRUE(saved.err.contains(QStringLiteral("clocks the chip with byte writes; this reader makes 16-bit writes "
                                                  "only")))
        << saved.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(saveOut));

    // The board's script, named outright, refuses the same.
    const QString script = QFileInfo(QStringLiteral(MDREADER_CLI_EXE)).dir().filePath(
        QStringLiteral("mapper/eeprom-acclaim-32m.nut"));
    const CliRun scripted = cli({QStringLiteral("dump-save"), QStringLiteral("--script"), script, QStringLiteral("-o"),
                                 saveOut});
    EXPECT_EQ(scripted.exitCode, 1) << scripted.out.toStdString();
    EXPECT_TRUE(scripted.out.contains(QStringLiteral("its save cannot be read or written through this reader")))
        << scripted.out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(saveOut));
}

INSTANTIATE_TEST_SUITE_P(Table, Acclaim32M, ::testing::ValuesIn(kAcclaimCases),
                         [](const ::testing::TestParamInfo<AcclaimCase> &info) { return case_name(info.param.name); });

// Sonic & Knuckles with Sonic 2 on top: the combined image the database
// lists, cut from one read of the bus.
struct LockOnCase {
    const char *name;
    const char *top;      // the synthetic cartridge on top, or null
    bool lockOnRom;       // the image holds S&K's lock-on ROM after the top cartridge
    uint32_t dumped;
    // False for the cartridge alone: the DAT the test writes lists just the three combined images.
    bool verified;
};

const LockOnCase kLockOnCases[] = {
    {"with Sonic 2", "plain:1M", true, 3328u << 10, true},
};

void PrintTo(const LockOnCase &c, std::ostream *out)
{
    *out << c.name;
}

class LockOn : public BoardScript, public ::testing::WithParamInterface<LockOnCase> {};

TEST_P(LockOn, DumpGivesTheCombinedImage)
{
    const LockOnCase &c = GetParam();
    const QByteArray knuckles = claiming_size(with_serial(rom_of("plain:4M").left(2 << 20), "GM MK-1563 -00"), 2u << 20);
    const QByteArray lockOnRom = rom_of("ssf2:5M").mid(4 << 20, 256 << 10);
    write_file(work.filePath(QStringLiteral("sk.bin")), knuckles + lockOnRom);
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
    write_file(work.filePath(QStringLiteral("sk.dat")), dat);

    std::string board = "lock-on";
    QByteArray expected = knuckles;
    if (c.top) {
        const QByteArray top = rom_of(c.top);
        write_file(work.filePath(QStringLiteral("top.bin")), top);
        board += ":" + work.filePath(QStringLiteral("top.bin")).toStdString();
        expected += top + (c.lockOnRom ? lockOnRom : QByteArray());
    }
    mount({"--cart", work.filePath(QStringLiteral("sk.bin")).toStdString(), "--board", board});
    if (IsSkipped() || HasFatalFailure())
        return;

    const QString out = work.filePath(QStringLiteral("rom.md"));
    const CliRun result = cli({QStringLiteral("--dat"), work.filePath(QStringLiteral("sk.dat")),
                               QStringLiteral("dump-rom"), QStringLiteral("-o"), out});
    EXPECT_EQ(result.exitCode, 0) << result.out.toStdString() << result.err.toStdString();
    EXPECT_TRUE(result.out.contains(QStringLiteral("Using the script lock-on.nut"))) << result.out.toStdString();
    const QByteArray dumped = read_file(out);
    EXPECT_EQ(uint32_t(dumped.size()), c.dumped) << result.out.toStdString();
    EXPECT_TRUE(dumped == expected.left(int(c.dumped)));
    EXPECT_EQ(result.out.contains(QStringLiteral("(Lock-On) verified")), c.verified) << result.out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, LockOn, ::testing::ValuesIn(kLockOnCases),
                         [](const ::testing::TestParamInfo<LockOnCase> &info) { return case_name(info.param.name); });

// A Realtec cartridge named by the user's own board table: its boot block's
// header, 512 KiB read through the bank registers.
TEST_F(BoardScript, RealtecFromTheUsersBoardTable)
{
    QByteArray rom = rom_of("plain:512K");
    const QByteArray boot = claiming_size(with_serial(rom.left(0x2000), "GM T-77003 -00"), 0x2000);
    // The boot block goes to the last 8 KiB, 0x7E000 + 0x2000 = 0x80000, and replaces as many
    // bytes as it holds, so the image stays 512 KiB. The image's start keeps its old header, not
    // the one with the serial the table row names.
    rom.replace(0x7E000, 0x2000, boot);
    write_file(work.filePath(QStringLiteral("realtec.bin")), rom);
    QDir().mkpath(work.filePath(QStringLiteral("data/mdreader")));
    // The tabs hold the places of five empty columns, and losing one would shift the title. The
    // serial is written as T-77003-00, without the header's leading GM and the space before the
    // dash.
    write_file(work.filePath(QStringLiteral("data/mdreader/boards.tsv")),
               "T-77003-00\trealtec\t\t\t\t\t\tA Realtec Game (USA)\tmy cartridge\n");
    mount({"--cart", work.filePath(QStringLiteral("realtec.bin")).toStdString(), "--board", "realtec"});
    if (IsSkipped() || HasFatalFailure())
        return;

    const QString out = work.filePath(QStringLiteral("rom.md"));
    const CliRun result = cli({QStringLiteral("dump-rom"), QStringLiteral("-o"), out});
    EXPECT_EQ(result.exitCode, 0) << result.out.toStdString() << result.err.toStdString();
    EXPECT_TRUE(result.out.contains(QStringLiteral("Board: Realtec mapper"))) << result.out.toStdString();
    // The boot header claims only 8 KiB, so the 512 KiB must come from the board and not from the
    // header.
    EXPECT_TRUE(result.out.contains(QStringLiteral("Realtec boards hold 512KB"))) << result.out.toStdString();
    EXPECT_TRUE(read_file(out) == rom) << read_file(out).size();
}

} // namespace

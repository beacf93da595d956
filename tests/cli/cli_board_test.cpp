// Save RAM and ROM boards dumped with no options through the mdreader-sim
// mount, one case of each board family: the cartridge sits on the
// simulator's model of its board. Every kind of each family is dumped in
// the program's own process (tests/workers/board_dump_test.cpp).

#include "cli_fixture.h"
#include "support/case_name.h"
#include "support/sim_mount.h"

#include <QFileInfo>

namespace {

enum Lane { Odd, Even, Both };

struct SaveCase {
    const char *name;
    QByteArray rom;
    const char *board;
    Lane lane;
    int ramBytes;   // the save RAM's own bytes
    int fileBytes;  // the file: the bus image from 0x200000, in the panel's save size that holds it
};

QByteArray base_rom()
{
    return rom_of("plain:1M");
}

std::vector<SaveCase> save_cases()
{
    return {
        {"odd lane by the header", with_save_fields(base_rom(), 0xF8, 0x200001, 0x203FFF), "sram-odd:8K", Odd, 8192,
         16384},
        {"FRAM by the board table", with_serial(without_save_fields(base_rom()), "GM MK-1079 -00"), "fram", Odd, 512,
         16384},
    };
}

class SaveKinds : public SimMountTest, public ::testing::WithParamInterface<SaveCase>
{
protected:
    void SetUp() override { ASSERT_TRUE(work.isValid()); }
    QTemporaryDir work;
};

TEST_P(SaveKinds, DumpedWholeWithNoOptions)
{
    const SaveCase &c = GetParam();
    const QString romFile = work.filePath(QStringLiteral("cart.bin"));
    const QString saveFile = work.filePath(QStringLiteral("save.bin"));
    write_file(romFile, c.rom);
    QByteArray save(c.ramBytes, 0);
    for (int i = 0; i < save.size(); ++i)
        save[i] = char(i * 37 + 11);
    write_file(saveFile, save);
    mount({"--cart", romFile.toStdString(), "--board", c.board, "--save", saveFile.toStdString()});
    if (IsSkipped() || HasFatalFailure())
        return;

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MDREADER_VOLUMES"), QString());
    const QString out = work.filePath(QStringLiteral("save.srm"));
    const CliRun result = run_cli({QStringLiteral("--reader"), QString::fromStdString(dir), QStringLiteral("dump-save"),
                                   QStringLiteral("-o"), out},
                                  environment, work.path(), 120000);
    EXPECT_EQ(result.exitCode, 0) << result.out.toStdString() << result.err.toStdString();

    // The RAM's bytes on their lane, the empty bus between and after them.
    QByteArray expected(c.fileBytes, char(0xFF));
    for (int i = 0; i < c.fileBytes; ++i) {
        const int index = c.lane == Both ? i : i / 2;
        if (index < c.ramBytes && (c.lane == Both || (i & 1) == (c.lane == Odd ? 1 : 0)))
            expected[i] = save[index];
    }
    EXPECT_TRUE(read_file(out) == expected) << "size " << read_file(out).size() << "\n" << result.out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, SaveKinds, ::testing::ValuesIn(save_cases()),
                         [](const ::testing::TestParamInfo<SaveCase> &info) { return case_name(info.param.name); });

// ROMs dumped with no options through the mount, on their boards, against
// a DAT that knows what it knows: the dump ends where the database says.
struct RomCase {
    const char *name;
    const char *cart;     // the synthetic cartridge the image starts from
    uint32_t real;        // bytes of it in the image
    uint32_t claimed;     // what its header says
    const char *board;
    bool listed;          // the DAT lists the real image under its serial
    uint32_t dumped;
};

const RomCase kRomCases[] = {
    {"header too large, ROM mirrored", "plain:4M", 1u << 20, 2u << 20, "mirror", true, 1u << 20},
    {"SSF2 5 MiB under a 4 MiB header", "ssf2:5M", 5u << 20, 4u << 20, "plain", true, 5u << 20},
};

class RomKinds : public SimMountTest, public ::testing::WithParamInterface<RomCase>
{
protected:
    void SetUp() override { ASSERT_TRUE(work.isValid()); }
    QTemporaryDir work;
};

TEST_P(RomKinds, DumpedRightWithNoOptions)
{
    const RomCase &c = GetParam();
    const QByteArray rom = claiming_size(with_serial(rom_of(c.cart).left(int(c.real)), "GM T-77002 -00"), c.claimed);
    const QString romFile = work.filePath(QStringLiteral("cart.bin"));
    write_file(romFile, rom);
    const QByteArray dat = c.listed ? dat_entry(QStringLiteral("Board Case (USA)"), "T-77002", uint32_t(rom.size()),
                                                crc_of(rom, uint32_t(rom.size())))
                                    : QByteArray();
    write_file(work.filePath(QStringLiteral("board.dat")), dat);
    mount({"--cart", romFile.toStdString(), "--board", c.board});
    if (IsSkipped() || HasFatalFailure())
        return;

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MDREADER_VOLUMES"), QString());
    const QString out = work.filePath(QStringLiteral("rom.md"));
    const CliRun result =
        run_cli({QStringLiteral("--reader"), QString::fromStdString(dir), QStringLiteral("--dat"),
                 work.filePath(QStringLiteral("board.dat")), QStringLiteral("dump-rom"), QStringLiteral("-o"), out},
                environment, work.path(), 120000);
    EXPECT_EQ(result.exitCode, 0) << result.out.toStdString() << result.err.toStdString();
    const QByteArray dumped = read_file(out);
    EXPECT_EQ(uint32_t(dumped.size()), c.dumped) << result.out.toStdString();
    EXPECT_TRUE(dumped == rom.left(int(c.dumped)));
    EXPECT_EQ(result.out.contains(QStringLiteral("Board Case (USA) verified")), c.listed) << result.out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, RomKinds, ::testing::ValuesIn(kRomCases),
                         [](const ::testing::TestParamInfo<RomCase> &info) { return case_name(info.param.name); });

} // namespace

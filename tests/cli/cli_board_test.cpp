// Every kind of save memory dumped with no options, through the mdreader-sim
// mount: the header's fields where they are right, the board table's where
// the header lacks them; each cartridge sits on the simulator's model of its
// board, with a save of known bytes.

#include "cli_fixture.h"
#include "support/case_name.h"
#include "support/sim_mount.h"

#include <QFileInfo>

namespace {

QByteArray with_serial(QByteArray rom, const QByteArray &serial)
{
    rom.replace(0x180, serial.size(), serial);
    return rom;
}

void put_be32(QByteArray &rom, int offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        rom[offset + i] = char(value >> (24 - 8 * i));
}

// A header's save fields: "RA", the type bytes, the range.
QByteArray with_save_fields(QByteArray rom, uint8_t flags, uint32_t start, uint32_t end)
{
    rom[0x1B0] = 'R';
    rom[0x1B1] = 'A';
    rom[0x1B2] = char(flags);
    rom[0x1B3] = 0x20;
    put_be32(rom, 0x1B4, start);
    put_be32(rom, 0x1B8, end);
    return rom;
}

// The header with no save fields at all.
QByteArray without_save_fields(QByteArray rom)
{
    rom.replace(0x1B0, 12, QByteArray(12, ' '));
    return rom;
}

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

} // namespace

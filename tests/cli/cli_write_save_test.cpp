// write-save through the mdreader-sim mount, one case of each kind of save
// memory: read back equal, with the save that was there kept as the backup.
// Every layout, every kind and the ways a write fails run in the program's
// own process (tests/workers/board_save_write_test.cpp).

#include "support/case_name.h"
#include "write_save_fixture.h"

#include <QDir>
#include <QFileInfo>

namespace {

// One row of the table. The header in `rom`, the `board`, the `lane` and `ramBytes` describe the
// same save memory and have to be changed together, since the expected bytes are computed from the
// lane and the size.
struct WriteCase {
    const char *name;
    QByteArray rom;
    const char *board;
    Lane lane;
    int ramBytes;
    const char *layout;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// WriteCase.
void PrintTo(const WriteCase &c, std::ostream *out)
{
    *out << c.name;
}

QByteArray base_rom()
{
    return rom_of("plain:1M");
}

std::vector<WriteCase> write_cases()
{
    return {
        {"odd lane from a bus image", with_save_fields(base_rom(), 0xF8, 0x200001, 0x203FFF), "sram-odd:8K", Lane::Odd,
         8192, "bus"},
        {"Sega EEPROM", with_serial(base_rom(), "GM MK-1215 -00"), "eeprom-sega", Lane::Raw, 128, "compact"},
    };
}

class WriteLayouts : public WriteSave, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteLayouts, WrittenReadBackAndBackedUp)
{
    const WriteCase &c = GetParam();
    // Two seeds keep the old save and the new one apart, so a backup of the wrong one is noticed.
    const QByteArray old = pattern(c.ramBytes, 3);
    const QByteArray wanted = pattern(c.ramBytes, 7);
    mountWith(c.rom, c.board, old);
    if (IsSkipped() || HasFatalFailure())
        return;
    const QString input = work.filePath(QStringLiteral("new.sav"));
    write_file(input, file_of(wanted, c.lane, QLatin1String(c.layout)));

    const CliRun result = writeSave(input);
    EXPECT_EQ(result.exitCode, 0) << result.out.toStdString() << result.err.toStdString();
    EXPECT_TRUE(result.out.contains(QStringLiteral("read back the same"))) << result.out.toStdString();
    const QStringList found = backups();
    // Has to be an ASSERT: found.first() below needs a non-empty list.
    ASSERT_EQ(found.size(), 1) << result.out.toStdString();
    EXPECT_TRUE(found.first().endsWith(c.lane == Lane::Raw ? QStringLiteral(".eep") : QStringLiteral(".srm")));
    // The backup is expected in bus form whatever layout the input had: 8192 bytes of odd-lane RAM
    // give a 16384-byte backup even when the input was compact.
    EXPECT_TRUE(read_file(work.filePath(found.first())) == bus_of(old, c.lane));
    // The backup's name comes before the write starts.
    EXPECT_LT(result.out.indexOf(found.first()), result.out.indexOf(QStringLiteral("Start write save...")));
    // Checks the simulated chip itself, not the command's own word that it read back the same. It
    // comes last because it unmounts.
    EXPECT_TRUE(saveAfter() == wanted);
}

// GoogleTest refuses duplicate test names, so row names have to stay distinct after case_name.
INSTANTIATE_TEST_SUITE_P(Table, WriteLayouts, ::testing::ValuesIn(write_cases()),
                         [](const ::testing::TestParamInfo<WriteCase> &info) { return case_name(info.param.name); });

} // namespace

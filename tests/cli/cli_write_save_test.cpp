// write-save through the mdreader-sim mount: a save in each layout to each
// kind of save memory, read back equal, with the save that was there kept as
// the backup; and the ways a write fails.

#include "support/case_name.h"
#include "write_save_fixture.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

struct WriteCase {
    const char *name;
    QByteArray rom;
    const char *board;
    Lane lane;
    int ramBytes;
    const char *layout;
};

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
    const QByteArray odd = with_save_fields(base_rom(), 0xF8, 0x200001, 0x203FFF);
    return {
        {"odd lane from a bus image", odd, "sram-odd:8K", Lane::Odd, 8192, "bus"},
        {"odd lane from compact", odd, "sram-odd:8K", Lane::Odd, 8192, "compact"},
        {"odd lane from doubled", odd, "sram-odd:8K", Lane::Odd, 8192, "doubled"},
        {"odd lane from padded", odd, "sram-odd:8K", Lane::Odd, 8192, "padded"},
        {"even lane from compact", with_save_fields(base_rom(), 0xB0, 0x200000, 0x203FFE), "sram-even:8K",
         Lane::Even, 8192, "compact"},
        {"both lanes from a bus image", with_save_fields(base_rom(), 0xE0, 0x200000, 0x201FFF), "sram-both:8K",
         Lane::Both, 8192, "bus"},
        {"SSF2 cartridge, odd lane", with_save_fields(rom_of("ssf2:5M"), 0xF8, 0x200001, 0x203FFF), "sram-odd:8K",
         Lane::Odd, 8192, "compact"},
        {"FRAM from compact", with_serial(without_save_fields(base_rom()), "GM MK-1079 -00"), "fram", Lane::Odd, 512,
         "compact"},
        {"Sega EEPROM", with_serial(base_rom(), "GM MK-1215 -00"), "eeprom-sega", Lane::Raw, 128, "compact"},
        {"Codemasters EEPROM", with_serial(base_rom(), "GM T-120106-00"), "eeprom-codemasters:24C08", Lane::Raw,
         1024, "compact"},
    };
}

class WriteLayouts : public WriteSave, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteLayouts, WrittenReadBackAndBackedUp)
{
    const WriteCase &c = GetParam();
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
    ASSERT_EQ(found.size(), 1) << result.out.toStdString();
    EXPECT_TRUE(found.first().endsWith(c.lane == Lane::Raw ? QStringLiteral(".eep") : QStringLiteral(".srm")));
    EXPECT_TRUE(read_file(work.filePath(found.first())) == bus_of(old, c.lane));
    // The backup's name comes before the write starts.
    EXPECT_LT(result.out.indexOf(found.first()), result.out.indexOf(QStringLiteral("Start write save...")));
    EXPECT_TRUE(saveAfter() == wanted);
}

INSTANTIATE_TEST_SUITE_P(Table, WriteLayouts, ::testing::ValuesIn(write_cases()),
                         [](const ::testing::TestParamInfo<WriteCase> &info) { return case_name(info.param.name); });

// An Acclaim 32M board clocks its EEPROM with byte writes only (Genesis Plus
// GX, eeprom_i2c.c), which this reader cannot make: a write is refused
// saying why, and the chip keeps its bytes.
TEST_F(WriteSave, Acclaim32MIsRefusedUntouched)
{
    const QByteArray old = pattern(256, 3);
    mountWith(with_serial(base_rom(), "GM T-081276-00"), "eeprom-acclaim-32m:24C02", old);
    if (IsSkipped() || HasFatalFailure())
        return;
    const QString input = work.filePath(QStringLiteral("new.eep"));
    write_file(input, pattern(256, 7));
    const CliRun result = writeSave(input);
    EXPECT_EQ(result.exitCode, 1) << result.out.toStdString();
    EXPECT_TRUE(result.err.contains(QStringLiteral("clocks the chip with byte writes; this reader makes 16-bit writes "
                                                   "only")))
        << result.err.toStdString();
    EXPECT_FALSE(result.out.contains(QStringLiteral("Start dump save"))) << result.out.toStdString();
    EXPECT_TRUE(backups().isEmpty());
    EXPECT_TRUE(saveAfter() == old);
}

// A write the cartridge loses and a bit that does not take: exit 1 with the
// address, and the backup to restore from.
TEST_F(WriteSave, LostWritesFailWithTheAddress)
{
    const QByteArray rom = with_save_fields(base_rom(), 0xF8, 0x200001, 0x203FFF);
    // Bit 0 of RAM byte 8 (bus address 0x200011) sticks at 0: what was there
    // has it clear, what is written has it set.
    QByteArray old = pattern(8192, 3);
    old[8] = char(old[8] & 0xFE);
    QByteArray wanted = pattern(8192, 7);
    wanted[8] = char(0x5B);
    const struct {
        const char *fault;
        const char *address;
    } faults[] = {
        {"stuck-save-bit=0x200011", "bus address 0x200011"},
        {"drop-save-write=100", "bus address 0x"},
    };
    for (const auto &f : faults) {
        SCOPED_TRACE(f.fault);
        for (const QString &file : backups())
            QFile::remove(work.filePath(file));
        mountWith(rom, "sram-odd:8K", old, {"--fault", f.fault});
        if (IsSkipped() || HasFatalFailure())
            return;
        const QString input = work.filePath(QStringLiteral("new.srm"));
        write_file(input, wanted);
        const CliRun result = writeSave(input);
        EXPECT_EQ(result.exitCode, 1) << result.out.toStdString();
        const QStringList found = backups();
        ASSERT_EQ(found.size(), 1);
        EXPECT_TRUE(result.err.contains(QLatin1String(f.address))) << result.err.toStdString();
        EXPECT_TRUE(result.err.contains(found.first())) << result.err.toStdString();
        EXPECT_TRUE(read_file(work.filePath(found.first())) == bus_of(old, Lane::Odd));
        unmount();
    }
}

// A file that fits no layout of the cartridge's save is refused before the
// cartridge is touched: no backup, the save as it was.
TEST_F(WriteSave, WrongSizeIsRefusedUntouched)
{
    const QByteArray old = pattern(8192, 3);
    mountWith(with_save_fields(base_rom(), 0xF8, 0x200001, 0x203FFF), "sram-odd:8K", old);
    if (IsSkipped() || HasFatalFailure())
        return;
    const QString input = work.filePath(QStringLiteral("new.srm"));
    write_file(input, QByteArray(1000, 'x'));
    const CliRun result = writeSave(input);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(result.err.contains(QStringLiteral("the file holds 1000 bytes; this cartridge's save (8192 bytes of "
                                                   "8-bit RAM) takes 8192 (compact), 16384 (bus or doubled) or "
                                                   "65536 (padded)")))
        << result.err.toStdString();
    EXPECT_FALSE(result.out.contains(QStringLiteral("Start dump save"))) << result.out.toStdString();
    EXPECT_TRUE(backups().isEmpty());
    EXPECT_TRUE(saveAfter() == old);
}

// A file that fits a layout only in part is refused untouched, with what it
// could be; --save-layout says which it is.
TEST_F(WriteSave, PartlyFittingFileNeedsItsLayoutGiven)
{
    const QByteArray rom = with_save_fields(base_rom(), 0xF8, 0x200001, 0x203FFF);
    const QByteArray old = pattern(8192, 3);
    // A 64 KiB doubled save of a 32 KiB RAM: as padded for this 8 KiB RAM,
    // its first 16 KiB are equal pairs, the rest is not the padding.
    const QByteArray other = pattern(0x8000, 7);
    QByteArray doubled;
    for (char byte : other)
        doubled.append(byte).append(byte);
    const QString input = work.filePath(QStringLiteral("new.srm"));
    write_file(input, doubled);

    mountWith(rom, "sram-odd:8K", old);
    if (IsSkipped() || HasFatalFailure())
        return;
    const CliRun refused = writeSave(input);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("it has the size of a padded save of this cartridge, but as a "
                                                    "padded save, the padding from offset 0x4000 is not 0xFF")))
        << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains(QStringLiteral("give --save-layout"))) << refused.err.toStdString();
    EXPECT_FALSE(refused.out.contains(QStringLiteral("Start dump save"))) << refused.out.toStdString();
    EXPECT_TRUE(backups().isEmpty());
    EXPECT_TRUE(saveAfter() == old);

    mountWith(rom, "sram-odd:8K", old);
    const CliRun given = writeSave(input, {QStringLiteral("--save-layout"), QStringLiteral("padded")});
    EXPECT_EQ(given.exitCode, 0) << given.out.toStdString() << given.err.toStdString();
    EXPECT_TRUE(given.out.contains(QStringLiteral("The file is taken as a save in the padded layout, as given "
                                                  "(65536 bytes).")))
        << given.out.toStdString();
    EXPECT_TRUE(saveAfter() == other.left(8192));
}

// What cannot be a save, and a cartridge without save memory, are refused
// with their own reasons; the input's before the reader is touched at all.
TEST_F(WriteSave, RefusedWithReasonsOfTheirOwn)
{
    const QByteArray old = pattern(8192, 3);
    mountWith(with_save_fields(base_rom(), 0xF8, 0x200001, 0x203FFF), "sram-odd:8K", old);
    if (IsSkipped() || HasFatalFailure())
        return;
    const QString fifo = work.filePath(QStringLiteral("pipe.srm"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString huge = work.filePath(QStringLiteral("huge.srm"));
    {
        QFile file(huge);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(qint64(5) << 30));
    }
    const struct {
        const char *name;
        QString input;
        QString reason;
    } cases[] = {
        {"a FIFO", fifo, QStringLiteral("it is not a regular file (a FIFO, a device or a socket)")},
        {"5 GiB", huge, QStringLiteral("it holds 5368709120 bytes, more than any save (at most 4194304)")},
        {"a folder", work.path(), QStringLiteral("it is a folder")},
        {"no such file", work.filePath(QStringLiteral("missing.srm")), QStringLiteral("no such file")},
    };
    const QString trace = work.filePath(QStringLiteral("trace.txt"));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const CliRun result = writeSave(c.input, {QStringLiteral("--trace"), trace});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_EQ(result.err, QStringLiteral("mdreader-cli: %1 cannot be written to the cartridge: %2. Nothing was "
                                             "written.\n")
                                  .arg(c.input, c.reason));
        // Not even the reader's folder was looked at.
        EXPECT_FALSE(read_file(trace).contains(QByteArray(dir.c_str())));
    }
    QFile::remove(huge);
    EXPECT_TRUE(saveAfter() == old);

    // No save memory: the advice is one write-save can follow.
    write_file(work.filePath(QStringLiteral("cart.bin")), without_save_fields(base_rom()));
    mount({"--cart", work.filePath(QStringLiteral("cart.bin")).toStdString()});
    if (HasFatalFailure())
        return;
    const QString input = work.filePath(QStringLiteral("new.srm"));
    write_file(input, old);
    const CliRun none = writeSave(input);
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_TRUE(none.err.contains(QStringLiteral("The cartridge declares no save memory that could be written (its "
                                                 "header has none), so nothing was written. If it has one all the "
                                                 "same, add a row for serial")))
        << none.err.toStdString();
    EXPECT_FALSE(none.err.contains(QStringLiteral("--save-size")));
}

} // namespace

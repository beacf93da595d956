// A save written back to each kind of save memory, on the simulator's model
// of its board, in the program's own process: each layout read back equal
// with the save that was there kept as the backup; the ways a write is
// refused or fails; and a command the reader drops at every position the
// write sends one.

#include "board_job.h"
#include "support/case_name.h"
#include "support/save_images.h"

#include "sim/faults.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

QByteArray bytes_of(const std::vector<uint8_t> &bytes)
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size()));
}

class BoardSaveWrite : public BoardJob
{
protected:
    // A reader holding `rom` on `board` with `save` in its save memory and
    // these faults (mdreader-sim's spellings), in place of the reader before.
    void mountWith(const QByteArray &rom, const std::string &board, const QByteArray &save,
                   const std::vector<std::string> &faults = {})
    {
        if (reader) {
            ASSERT_TRUE(platform->remove_volume(platform->root_of(reader)));
        }
        reader = insert(cartridge(romFile(rom), board, save));
        sim::Faults set;
        std::string error;
        for (const std::string &fault : faults)
            ASSERT_TRUE(sim::parse_fault(fault, set, &error)) << error;
        reader->set_faults(set);
        root = platform->root_of(reader);
    }

    // write-save of `file`, in its own layout unless `layout` is given.
    bool writeSave(const QString &file, const QString &layout = QString())
    {
        job.settings = DumpSettings();
        job.settings.input = file;
        if (!layout.isEmpty()) {
            job.settings.saveLayoutGiven = true;
            EXPECT_TRUE(parse_save_layout(layout, &job.settings.saveLayout));
        }
        return run(Operation::SaveWrite);
    }

    QByteArray saveNow() const { return bytes_of(reader->cartridge().save()); }

    // The bus at the save's addresses now.
    QByteArray busNow(int bytes) const
    {
        QByteArray shown(bytes, 0);
        for (int i = 0; i < bytes; ++i)
            shown[i] = char(reader->bus_read(sim::kSaveBase + uint32_t(i)));
        return shown;
    }

    // The backups made, as paths below the folder: they go in backups/
    // beside the save written.
    QStringList backups() const
    {
        QStringList found;
        for (const QString &name :
             QDir(dir.filePath(QStringLiteral("backups"))).entryList({QStringLiteral("new.backup-*")}, QDir::Files))
            found << QStringLiteral("backups/") + name;
        return found;
    }

    void removeBackups() const
    {
        for (const QString &file : backups())
            QFile::remove(dir.filePath(file));
    }

    std::shared_ptr<sim::Reader> reader;
    std::string root;
};

QByteArray base_rom()
{
    return rom_of("plain:1M");
}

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

class WriteLayouts : public BoardSaveWrite, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(WriteLayouts, WrittenReadBackAndBackedUp)
{
    const WriteCase &c = GetParam();
    const QByteArray old = pattern(c.ramBytes, 3);
    const QByteArray wanted = pattern(c.ramBytes, 7);
    mountWith(c.rom, c.board, old);
    const QString input = dir.filePath(QStringLiteral("new.sav"));
    write_file(input, file_of(wanted, c.lane, QLatin1String(c.layout)));

    ASSERT_TRUE(writeSave(input));
    EXPECT_TRUE(job.result().ok) << transcript().toStdString();
    EXPECT_TRUE(transcript().contains(QStringLiteral("read back the same"))) << transcript().toStdString();
    const QStringList found = backups();
    ASSERT_EQ(found.size(), 1) << transcript().toStdString();
    EXPECT_TRUE(found.first().endsWith(c.lane == Lane::Raw ? QStringLiteral(".eep") : QStringLiteral(".srm")));
    EXPECT_TRUE(read_file(dir.filePath(found.first())) == bus_of(old, c.lane));
    // The backup's name comes before the write starts.
    EXPECT_LT(transcript().indexOf(found.first()), transcript().indexOf(QStringLiteral("Start write save...")));
    EXPECT_TRUE(saveNow() == wanted);
}

INSTANTIATE_TEST_SUITE_P(Table, WriteLayouts, ::testing::ValuesIn(write_cases()),
                         [](const ::testing::TestParamInfo<WriteCase> &info) { return case_name(info.param.name); });

// An Acclaim 32M board clocks its EEPROM with byte writes only (Genesis Plus
// GX, eeprom_i2c.c), which this reader cannot make: a write is refused
// saying why, and the chip keeps its bytes.
TEST_F(BoardSaveWrite, Acclaim32MIsRefusedUntouched)
{
    const QByteArray old = pattern(256, 3);
    mountWith(with_serial(base_rom(), "GM T-081276-00"), "eeprom-acclaim-32m:24C02", old);
    const QString input = dir.filePath(QStringLiteral("new.eep"));
    write_file(input, pattern(256, 7));
    ASSERT_TRUE(writeSave(input));
    EXPECT_FALSE(job.result().ok);
    EXPECT_TRUE(reason().contains(QStringLiteral("clocks the chip with byte writes; this reader makes 16-bit writes "
                                                 "only")))
        << reason().toStdString();
    EXPECT_FALSE(transcript().contains(QStringLiteral("Start dump save"))) << transcript().toStdString();
    EXPECT_TRUE(backups().isEmpty());
    EXPECT_TRUE(saveNow() == old);
}

// A write the cartridge loses and a bit that does not take: a failure with
// the address, and the backup to restore from.
TEST_F(BoardSaveWrite, LostWritesFailWithTheAddress)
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
    const QString input = dir.filePath(QStringLiteral("new.srm"));
    write_file(input, wanted);
    for (const auto &f : faults) {
        SCOPED_TRACE(f.fault);
        removeBackups();
        mountWith(rom, "sram-odd:8K", old, {f.fault});
        ASSERT_TRUE(writeSave(input));
        EXPECT_FALSE(job.result().ok) << transcript().toStdString();
        const QStringList found = backups();
        ASSERT_EQ(found.size(), 1);
        EXPECT_TRUE(reason().contains(QLatin1String(f.address))) << reason().toStdString();
        EXPECT_TRUE(reason().contains(found.first())) << reason().toStdString();
        EXPECT_TRUE(read_file(dir.filePath(found.first())) == bus_of(old, Lane::Odd));
    }
}

// A file that fits no layout of the cartridge's save is refused before the
// cartridge is touched: no backup, the save as it was.
TEST_F(BoardSaveWrite, WrongSizeIsRefusedUntouched)
{
    const QByteArray old = pattern(8192, 3);
    mountWith(with_save_fields(base_rom(), 0xF8, 0x200001, 0x203FFF), "sram-odd:8K", old);
    const QString input = dir.filePath(QStringLiteral("new.srm"));
    write_file(input, QByteArray(1000, 'x'));
    ASSERT_TRUE(writeSave(input));
    EXPECT_FALSE(job.result().ok);
    EXPECT_TRUE(reason().contains(QStringLiteral("the file holds 1000 bytes; this cartridge's save (8192 bytes of "
                                                 "8-bit RAM) takes 8192 (compact), 16384 (bus or doubled) or "
                                                 "65536 (padded)")))
        << reason().toStdString();
    EXPECT_FALSE(transcript().contains(QStringLiteral("Start dump save"))) << transcript().toStdString();
    EXPECT_TRUE(backups().isEmpty());
    EXPECT_TRUE(saveNow() == old);
}

// A file that fits a layout only in part is refused untouched, with what it
// could be; the layout given says which it is.
TEST_F(BoardSaveWrite, PartlyFittingFileNeedsItsLayoutGiven)
{
    const QByteArray rom = with_save_fields(base_rom(), 0xF8, 0x200001, 0x203FFF);
    const QByteArray old = pattern(8192, 3);
    // A 64 KiB doubled save of a 32 KiB RAM: as padded for this 8 KiB RAM,
    // its first 16 KiB are equal pairs, the rest is not the padding.
    const QByteArray other = pattern(0x8000, 7);
    QByteArray doubled;
    for (char byte : other)
        doubled.append(byte).append(byte);
    const QString input = dir.filePath(QStringLiteral("new.srm"));
    write_file(input, doubled);

    mountWith(rom, "sram-odd:8K", old);
    ASSERT_TRUE(writeSave(input));
    EXPECT_FALSE(job.result().ok);
    EXPECT_TRUE(reason().contains(QStringLiteral("it has the size of a padded save of this cartridge, but as a "
                                                 "padded save, the padding from offset 0x4000 is not 0xFF")))
        << reason().toStdString();
    EXPECT_TRUE(reason().contains(QStringLiteral("give --save-layout"))) << reason().toStdString();
    EXPECT_FALSE(transcript().contains(QStringLiteral("Start dump save"))) << transcript().toStdString();
    EXPECT_TRUE(backups().isEmpty());
    EXPECT_TRUE(saveNow() == old);

    mountWith(rom, "sram-odd:8K", old);
    ASSERT_TRUE(writeSave(input, QStringLiteral("padded")));
    EXPECT_TRUE(job.result().ok) << transcript().toStdString();
    EXPECT_TRUE(transcript().contains(QStringLiteral("The file is taken as a save in the padded layout, as given "
                                                     "(65536 bytes).")))
        << transcript().toStdString();
    EXPECT_TRUE(saveNow() == other.left(8192));
}

// What cannot be a save, and a cartridge without save memory, are refused
// with their own reasons; the input's before the reader is touched at all.
TEST_F(BoardSaveWrite, RefusedWithReasonsOfTheirOwn)
{
    const QByteArray old = pattern(8192, 3);
    mountWith(with_save_fields(base_rom(), 0xF8, 0x200001, 0x203FFF), "sram-odd:8K", old);
    const QString fifo = dir.filePath(QStringLiteral("pipe.srm"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString huge = dir.filePath(QStringLiteral("huge.srm"));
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
        {"a folder", dir.path(), QStringLiteral("it is a folder")},
        {"no such file", dir.filePath(QStringLiteral("missing.srm")), QStringLiteral("no such file")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t callsBefore = platform->calls_on(root);
        ASSERT_TRUE(writeSave(c.input));
        EXPECT_FALSE(job.result().ok);
        EXPECT_EQ(reason(), QStringLiteral("%1 cannot be written to the cartridge: %2. Nothing was written.")
                                .arg(c.input, c.reason));
        // Not even the reader's folder was looked at.
        EXPECT_EQ(platform->calls_on(root), callsBefore);
    }
    QFile::remove(huge);
    EXPECT_TRUE(saveNow() == old);

    // No save memory: the advice is one write-save can follow.
    mountWith(without_save_fields(base_rom()), std::string(), QByteArray());
    const QString input = dir.filePath(QStringLiteral("new.srm"));
    write_file(input, old);
    ASSERT_TRUE(writeSave(input));
    EXPECT_FALSE(job.result().ok);
    EXPECT_TRUE(reason().contains(QStringLiteral("The cartridge declares no save memory that could be written (its "
                                                 "header has none), so nothing was written. If it has one all the "
                                                 "same, add a row for serial")))
        << reason().toStdString();
    EXPECT_FALSE(reason().contains(QStringLiteral("--save-size")));
}

// One command the reader drops, at every position the write sends one:
// whatever is lost, the write succeeds only with the new save in the
// cartridge, and otherwise the save that was there is untouched or kept in a
// backup the reason names; a backup always holds that save, never the ROM or
// the empty bus; and save RAM ends switched off.
struct DropCase {
    const char *name;
    QByteArray rom;
    const char *board;
    Lane lane;
    int ramBytes;
    // Every position for save RAM; an EEPROM's thousands of commands are
    // sampled.
    bool sampled;
};

void PrintTo(const DropCase &c, std::ostream *out)
{
    *out << c.name;
}

std::vector<DropCase> drop_cases()
{
    return {
        {"odd lane, 1 MiB ROM", with_save_fields(rom_of("plain:1M"), 0xF8, 0x200001, 0x2007FF), "sram-odd:1K",
         Lane::Odd, 1024, false},
        {"odd lane, 4 MiB ROM", with_save_fields(rom_of("plain:4M"), 0xF8, 0x200001, 0x2007FF), "sram-odd:1K",
         Lane::Odd, 1024, false},
        {"even lane, 2 MiB ROM", with_save_fields(rom_of("plain:2M"), 0xB0, 0x200000, 0x2007FE), "sram-even:1K",
         Lane::Even, 1024, false},
        {"both lanes, 3 MiB ROM", with_save_fields(rom_of("plain:3M"), 0xE0, 0x200000, 0x2007FF), "sram-both:2K",
         Lane::Both, 2048, false},
        {"SSF2 cartridge, odd lane", with_save_fields(rom_of("ssf2:5M"), 0xF8, 0x200001, 0x2007FF), "sram-odd:1K",
         Lane::Odd, 1024, false},
        {"FRAM", with_serial(without_save_fields(rom_of("plain:1M")), "GM MK-1079 -00"), "fram", Lane::Odd, 512,
         false},
        {"Sega EEPROM", with_serial(rom_of("plain:1M"), "GM MK-1215 -00"), "eeprom-sega", Lane::Raw, 128, true},
    };
}

class DroppedCommands : public BoardSaveWrite, public ::testing::WithParamInterface<DropCase> {};

TEST_P(DroppedCommands, NeverCostTheSave)
{
    const DropCase &c = GetParam();
    const QByteArray old = pattern(c.ramBytes, 3);
    const QByteArray wanted = pattern(c.ramBytes, 7);
    const QByteArray oldImage = bus_of(old, c.lane);
    const QString input = dir.filePath(QStringLiteral("new.sav"));
    write_file(input, wanted);

    // How many commands a write of this save sends.
    mountWith(c.rom, c.board, old);
    ASSERT_TRUE(writeSave(input));
    ASSERT_TRUE(job.result().ok) << transcript().toStdString();
    ASSERT_TRUE(saveNow() == wanted);
    const int commands = int(reader->counters().batches);
    ASSERT_GT(commands, 10);
    removeBackups();

    // Sampled: the first and last dozen (the backup's start, the read
    // back's end) and twenty between, one in each stretch.
    std::vector<int> positions;
    const int stride = c.sampled ? qMax(1, commands / 20) : 1;
    for (int n = 1; n <= commands; ++n) {
        if (!c.sampled || n <= 12 || n > commands - 12 || n % stride == stride / 2)
            positions.push_back(n);
    }
    for (int n : positions) {
        SCOPED_TRACE("drop-cmd=" + std::to_string(n) + " of " + std::to_string(commands));
        mountWith(c.rom, c.board, old, {"drop-cmd=" + std::to_string(n)});
        ASSERT_TRUE(writeSave(input));
        const QString told = transcript() + QLatin1Char('\n') + reason();
        if (c.lane != Lane::Raw) {
            EXPECT_TRUE(busNow(oldImage.size()) == bus_with_save_off(c.rom, oldImage.size(), board_repeats_rom(c.board)))
                << "save RAM was left on\n" << told.toStdString();
        }
        const QStringList found = backups();
        const QByteArray after = saveNow();
        // A backup holds the save that was there, whatever was dropped.
        for (const QString &file : found)
            EXPECT_TRUE(read_file(dir.filePath(file)) == oldImage) << file.toStdString();
        if (job.result().ok) {
            EXPECT_TRUE(after == wanted) << told.toStdString();
        } else if (found.isEmpty()) {
            EXPECT_TRUE(after == old) << told.toStdString();
            EXPECT_FALSE(transcript().contains(QStringLiteral("Start write save..."))) << told.toStdString();
            EXPECT_TRUE(reason().contains(QStringLiteral("nothing was written"), Qt::CaseInsensitive))
                << reason().toStdString();
        } else {
            ASSERT_EQ(found.size(), 1);
            EXPECT_TRUE(reason().contains(found.first())) << reason().toStdString();
        }
        removeBackups();
    }
}

INSTANTIATE_TEST_SUITE_P(Table, DroppedCommands, ::testing::ValuesIn(drop_cases()),
                         [](const ::testing::TestParamInfo<DropCase> &info) { return case_name(info.param.name); });

} // namespace

// Boards that keep their save RAM away from 0x200000 (sim/boards/relocated_save.h),
// with no options: the board table names the board and the save's range, the
// board's script reads the bus image from where the save sits, the file is
// named like the ROM, and the verdict says what shows the save came from the
// save memory: the board's own register, or, where the save RAM is always on,
// nothing. A save written back is read back equal, the old one kept.

#include "board_job.h"
#include "support/case_name.h"
#include "support/save_images.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

struct RelocatedCase {
    const char *name;      // the No-Intro name the DAT gives the ROM
    const char *cart;      // the synthetic ROM it starts from
    uint32_t romBytes;
    const char *serial;
    int checksum;          // the header checksum the cartridge carries, or -1 for the one it has
    const char *board;     // the simulator's board
    const char *script;
    int ramBytes;
    uint32_t base;         // where the file's bus image starts
    int fileBytes;
    bool alwaysOn;         // no register switches the save RAM
};

void PrintTo(const RelocatedCase &c, std::ostream *out)
{
    *out << c.name;
}

const RelocatedCase kCases[] = {
    {"HardBall '95 (USA)", "plain:4M", 3u << 20, "GM T-119176-00", -1, "hardball95", "hardball95.nut", 32768,
     0x300000, 0x10000, true},
    {"Beggar Prince (USA, Europe) (Rev 1) (Super Fighter Team)", "plain:4M:2", 4u << 20, "GM SF-001", 0x3E08,
     "sf-001", "sf-001.nut", 32768, 0x3C0000, 0x10000, false},
    {"Beggar Prince (USA, Europe) (Super Fighter Team)", "plain:4M:3", 4u << 20, "GM SF-001", -1, "sf-001-early",
     "sf-001-early.nut", 32768, 0x400000, 0x10000, true},
    {"Legend of Wukong (USA, Europe) (Super Fighter Team)", "plain:4M:4", 0x220000, "GM SF-002", -1, "sf-002",
     "sf-002.nut", 8192, 0x3C0000, 0x4000, true},
};

// The cartridge's ROM: its serial, no save fields (the headers' are missing
// or wrong), and the checksum it carries.
QByteArray rom_for(const RelocatedCase &c)
{
    const QByteArray serial = QByteArray(c.serial).leftJustified(14, ' ');
    QByteArray rom = claiming_size(with_serial(without_save_fields(rom_of(c.cart).left(int(c.romBytes))), serial),
                                   c.romBytes);
    if (c.checksum >= 0) {
        rom[0x18E] = char(c.checksum >> 8);
        rom[0x18F] = char(c.checksum);
    }
    return rom;
}

class RelocatedSave : public BoardJob, public ::testing::WithParamInterface<RelocatedCase>
{
protected:
    // The DAT lists every case's ROM, so that the two Beggar Prince
    // revisions share a serial as they do in No-Intro's.
    void SetUp() override
    {
        BoardJob::SetUp();
        QByteArray dat;
        for (const RelocatedCase &c : kCases) {
            const QByteArray rom = rom_for(c);
            dat += dat_entry(QLatin1String(c.name), c.serial + 3, uint32_t(rom.size()), crc_of(rom, uint32_t(rom.size())));
        }
        list(dat);
    }
};

TEST_P(RelocatedSave, DumpedWhereItSitsNamedLikeTheRom)
{
    const RelocatedCase &c = GetParam();
    const QByteArray rom = rom_for(c);
    const QByteArray save = pattern(c.ramBytes, 5);
    insert(cartridge(romFile(rom), c.board, save));

    ASSERT_TRUE(dump(Operation::SaveDump));
    EXPECT_TRUE(job.result().ok) << transcript().toStdString();
    EXPECT_TRUE(transcript().contains(QStringLiteral("Using the script %1").arg(QLatin1String(c.script))))
        << transcript().toStdString();
    const QString named = QLatin1String(c.name) + QStringLiteral(".srm");
    ASSERT_TRUE(QFileInfo::exists(dir.filePath(named))) << QDir(dir.path()).entryList().join(' ').toStdString()
                                                        << "\n" << transcript().toStdString();
    QByteArray expected = bus_of(save, Lane::Odd);
    expected = expected.repeated(c.fileBytes / expected.size() + 1).left(c.fileBytes);
    EXPECT_TRUE(read_file(dir.filePath(named)) == expected) << transcript().toStdString();
    if (c.alwaysOn) {
        EXPECT_TRUE(transcript().contains(QStringLiteral("keeps its save RAM on the bus at all times, so nothing "
                                                         "shows that it came from the save memory")))
            << transcript().toStdString();
        EXPECT_FALSE(transcript().contains(QStringLiteral("Verdict: consistent"))) << transcript().toStdString();
    } else {
        EXPECT_TRUE(transcript().contains(QStringLiteral("so the save came from the save memory")))
            << transcript().toStdString();
        EXPECT_TRUE(transcript().contains(QStringLiteral("Verdict: consistent"))) << transcript().toStdString();
    }

    // The ROM reads whole after it, and is named as the database names it:
    // a board that switched its save over the ROM switched it back.
    ASSERT_TRUE(dump(Operation::RomDump));
    EXPECT_TRUE(job.result().ok) << transcript().toStdString();
    const QStringList roms = QDir(dir.path()).entryList({QStringLiteral("*.md")});
    ASSERT_EQ(roms.size(), 1) << transcript().toStdString();
    EXPECT_EQ(roms.first(), QLatin1String(c.name) + QStringLiteral(".md"));
    EXPECT_TRUE(read_file(dir.filePath(roms.first())) == rom);
}

TEST_P(RelocatedSave, WrittenReadBackAndBackedUp)
{
    const RelocatedCase &c = GetParam();
    const QByteArray old = pattern(c.ramBytes, 3);
    const QByteArray wanted = pattern(c.ramBytes, 7);
    std::shared_ptr<sim::Reader> reader = insert(cartridge(romFile(rom_for(c)), c.board, old));
    const QString input = dir.filePath(QStringLiteral("new.srm"));
    write_file(input, wanted);

    job.settings = DumpSettings();
    job.settings.input = input;
    ASSERT_TRUE(run(Operation::SaveWrite));
    EXPECT_TRUE(job.result().ok) << transcript().toStdString();
    EXPECT_TRUE(transcript().contains(QStringLiteral("read back the same"))) << transcript().toStdString();
    const QDir backupFolder(dir.filePath(QStringLiteral("backups")));
    const QStringList backups = backupFolder.entryList({QStringLiteral("new.backup-*.srm")}, QDir::Files);
    ASSERT_EQ(backups.size(), 1) << transcript().toStdString();
    QByteArray oldImage = bus_of(old, Lane::Odd);
    oldImage = oldImage.repeated(c.fileBytes / oldImage.size() + 1).left(c.fileBytes);
    EXPECT_TRUE(read_file(backupFolder.filePath(backups.first())) == oldImage) << transcript().toStdString();
    const sim::Cartridge now = reader->cartridge();
    EXPECT_TRUE(QByteArray(reinterpret_cast<const char *>(now.save().data()), int(now.save().size())) == wanted);
}

INSTANTIATE_TEST_SUITE_P(Table, RelocatedSave, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RelocatedCase> &info) { return case_name(info.param.name); });

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

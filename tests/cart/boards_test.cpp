// The board table: its rows, its mistakes, and the user's rows over the
// shipped ones.

#include "cart/boards.h"
#include "cart/identify.h"
#include "support/case_name.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <vector>
#include <ostream>
#include <sys/stat.h>

namespace {

// Feeds small tab-separated files to BoardTable and checks the rows it finds and the mistakes it
// reports. The first test writes a shipped and a user table with write(), loads both in that
// order, looks cartridges up by serial and checksum, and then goes through the collected errors.
// Bad rows are reported while the good ones stay usable. The second test loads the real table and
// expects no errors.
void write(const QString &path, const QByteArray &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

TEST(BoardTable, RowsByProductCodeWithTheirSaveMemory)
{
    QTemporaryDir dir;
    const QString shipped = dir.filePath(QStringLiteral("boards.tsv"));
    const QString user = dir.filePath(QStringLiteral("user.tsv"));
    write(shipped, "# comment\n"
                   "T-50396-00\teeprom-ea\teeprom\t\t\tX24C01\t128\tNHLPA Hockey 93\tGPGX\n"
                   "T-50286-00\tplain\tsram-odd\t0x200001\t0x203FFF\t\t\tBuck Rogers\tOSCR\n"
                   "T-50216-00\tplain\tsram-both\t0x200001\t0x207FFF\t\t\tStarflight\tOSCR\n"
                   "MK-1079-00\tplain\tfram\t0x200001\t0x2003FF\t\t512\tSonic 3\tMAME\n"
                   "T-1\tflying-saucer\t\t\t\t\t\tBad board\tnone\n"
                   "T-2\tplain\tsram-odd\t0x200001\t0x1FFFFF\t\t\tBad range\tnone\n"
                   "T-3\tplain\n"
                   "MK-1229-00\tsvp\t\t\t\t\t\tVirtua Racing\tMAME\n"
                   "00000000-00@168B\teeprom-codemasters\teeprom\t\t\t24C08\t1024\tMilitary\tGPGX\n"
                   "00000000-00@165E\teeprom-codemasters\teeprom\t\t\t24C16\t2048\tMM96\tGPGX\n"
                   "00000000-00@16\tplain\t\t\t\t\t\tBad checksum\tnone\n");
    write(user, "MK-1229-00\tplain\t\t\t\t\t\tVirtua Racing (mine)\tme\n");
    const BoardTable table({shipped, user, dir.filePath(QStringLiteral("missing.tsv"))});

    const BoardFacts *ea = table.find(QStringLiteral("GM T-50396 -01"), 0x1234, 0);
    ASSERT_NE(ea, nullptr);
    EXPECT_EQ(ea->board, Board::EepromEa);
    EXPECT_TRUE(board_has_eeprom(ea->board));
    EXPECT_EQ(ea->save.kind, SaveKind::Eeprom);
    EXPECT_EQ(ea->chip, QStringLiteral("X24C01"));
    EXPECT_EQ(ea->saveBytes, 128u);

    const BoardFacts *buck = table.find(QStringLiteral("GM T-50286 -00"), 0x1234, 0);
    ASSERT_NE(buck, nullptr);
    EXPECT_TRUE(buck->saveGiven);
    EXPECT_EQ(buck->save.kind, SaveKind::SramOdd);
    EXPECT_EQ(buck->save.ramBytes, 8192u);
    EXPECT_EQ(buck->save.busBytes, 16384u);

    const BoardFacts *both = table.find(QStringLiteral("GM T-50216 -00"), 0x1234, 0);
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(both->save.kind, SaveKind::SramBoth);
    EXPECT_EQ(both->save.ramBytes, 0x7FFFu);

    const BoardFacts *sonic = table.find(QStringLiteral("GM MK-1079 -00"), 0x1234, 0);
    ASSERT_NE(sonic, nullptr);
    EXPECT_TRUE(sonic->fram);
    EXPECT_EQ(sonic->save.ramBytes, 512u);

    // The user's row wins.
    const BoardFacts *vr = table.find(QStringLiteral("GM MK-1229 -00"), 0x1234, 0);
    ASSERT_NE(vr, nullptr);
    EXPECT_EQ(vr->board, Board::Plain);
    EXPECT_EQ(vr->source, QStringLiteral("me"));

    // A shared serial: the checksum tells the rows apart, and no other checksum matches.
    const BoardFacts *military = table.find(QStringLiteral("GM 00000000-00"), 0x168B, 0);
    const BoardFacts *mm96 = table.find(QStringLiteral("GM 00000000-00"), 0x165E, 0);
    ASSERT_NE(military, nullptr);
    ASSERT_NE(mm96, nullptr);
    EXPECT_EQ(military->saveBytes, 1024u);
    EXPECT_EQ(mm96->saveBytes, 2048u);
    EXPECT_EQ(mm96->serial, QStringLiteral("00000000-00"));
    EXPECT_EQ(table.find(QStringLiteral("GM 00000000-00"), 0x1234, 0), nullptr);
    EXPECT_EQ(table.find(QStringLiteral("GM T-99999 -00"), 0x1234, 0), nullptr);
    const QStringList errors = table.errors();
    ASSERT_EQ(errors.size(), 4) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(errors[0].endsWith(QStringLiteral(":6: unknown board 'flying-saucer'"))) << errors[0].toStdString();
    EXPECT_TRUE(errors[1].contains(QStringLiteral(":7: "))) << errors[1].toStdString();
    EXPECT_TRUE(errors[2].endsWith(QStringLiteral(":8: 2 columns, not 9"))) << errors[2].toStdString();
    EXPECT_TRUE(errors[3].endsWith(QStringLiteral(":12: the checksum after '@' is not four hex digits")))
        << errors[3].toStdString();
}

// What the bus shows at power-on, as a function of the address, for
// bus_shows_realtec_boot_block.
struct BusCase {
    const char *name;
    std::function<uint8_t(uint32_t)> bus;
    bool realtec;
    int reads; // the short reads it took beyond the first 8 KiB and a half KiB
};

uint8_t rom_byte(uint32_t at)
{
    const uint32_t header = at % 0x2000;
    if (header >= 0x100 && header < 0x104)
        return uint8_t("SEGA"[header - 0x100]);
    return uint8_t(at * 7 + (at >> 9) + 1);
}

TEST(BusRecognition, RealtecBootBlockRepeatingOverTheRomArea)
{
    const BusCase cases[] = {
        // Genesis Plus GX md_cart_reset: the 8 KiB block at ROM 0x7E000 at every 8 KiB of 0-0x3FFFFF.
        {"Realtec boot block", [](uint32_t a) { return rom_byte(0x7E000 + a % 0x2000); }, true, 2},
        {"a 512 KiB ROM", [](uint32_t a) { return a < 0x80000 ? rom_byte(a) : uint8_t(0xFF); }, false, 0},
        {"a 512 KiB ROM mirrored", [](uint32_t a) { return rom_byte(a % 0x80000); }, false, 0},
        {"8 KiB repeating over the first 2 MiB only",
         [](uint32_t a) { return a < 0x200000 ? rom_byte(a % 0x2000) : uint8_t(0xFF); }, false, 2},
        {"8 KiB repeating, but no header at 0x100",
         [](uint32_t a) { return a % 0x2000 == 0x100 ? uint8_t(0) : rom_byte(a % 0x2000); }, false, 0},
        {"an empty slot", [](uint32_t) { return uint8_t(0xFF); }, false, 0},
    };
    for (const BusCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> start(kCartIdentifyBytes + kBootBlockProbeBytes);
        for (uint32_t a = 0; a < start.size(); ++a)
            start[a] = c.bus(a);
        int reads = 0;
        const BusRead read = [&](uint32_t address, uint8_t *out, int length) {
            ++reads;
            for (int i = 0; i < length; ++i)
                out[i] = c.bus(address + uint32_t(i));
            return true;
        };
        EXPECT_EQ(bus_shows_realtec_boot_block(start.data(), int(start.size()), read), c.realtec);
        EXPECT_EQ(reads, c.reads);
    }
}

// A read the reader cuts short tells nothing: no board.
TEST(BusRecognition, ShortReadIsNoBootBlock)
{
    std::vector<uint8_t> start(kCartIdentifyBytes + kBootBlockProbeBytes);
    for (uint32_t a = 0; a < start.size(); ++a)
        start[a] = rom_byte(a % 0x2000);
    const BusRead failing = [](uint32_t, uint8_t *, int) { return false; };
    EXPECT_FALSE(bus_shows_realtec_boot_block(start.data(), int(start.size()), failing));
    // With only the first 8 KiB, the first repeat is read too.
    int reads = 0;
    const BusRead read = [&](uint32_t address, uint8_t *out, int length) {
        ++reads;
        for (int i = 0; i < length; ++i)
            out[i] = rom_byte((address + uint32_t(i)) % 0x2000);
        return true;
    };
    EXPECT_TRUE(bus_shows_realtec_boot_block(start.data(), kCartIdentifyBytes, read));
    EXPECT_EQ(reads, 3);
}

// Boards that keep save RAM away from 0x200000: the row's range is measured
// from where the board's bus image starts, may lie past the ROM area, and
// must be given; a range outside the board's is refused.
TEST(BoardTable, RelocatedSaveMeasuredFromTheBoardsBase)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("boards.tsv"));
    write(path, "T-119176-00\thardball95\tsram-odd\t0x300001\t0x30FFFF\t\t32768\tHardBall '95\tMAME\n"
                "SF-001\tsf-001-early\tsram-odd\t0x400001\t0x40FFFF\t\t32768\tBeggar Prince\tGPGX\n"
                "T-4\thardball95\t\t\t\t\t\tNo range\tnone\n"
                "T-5\tsf-002\tsram-odd\t0x200001\t0x203FFF\t\t\tBelow its base\tnone\n"
                "T-6\tplain\tsram-odd\t0x400001\t0x40FFFF\t\t\tPast the ROM area\tnone\n");
    const BoardTable table({path});

    const BoardFacts *hardball = table.find(QStringLiteral("GM T-119176-00"), 0, 0);
    ASSERT_NE(hardball, nullptr);
    EXPECT_EQ(hardball->save.kind, SaveKind::SramOdd);
    EXPECT_EQ(hardball->save.base, 0x300000u);
    EXPECT_EQ(hardball->save.ramBytes, 32768u);
    EXPECT_EQ(hardball->save.busBytes, 0x10000u);
    EXPECT_EQ(hardball->save.panelSize, 0x10000);
    EXPECT_FALSE(board_save_switch(hardball->board).exists);

    const BoardFacts *beggar = table.find(QStringLiteral("GM SF-001"), 0, 0);
    ASSERT_NE(beggar, nullptr);
    EXPECT_EQ(beggar->save.base, 0x400000u);
    EXPECT_EQ(beggar->save.busBytes, 0x10000u);
    EXPECT_EQ(board_script_file(beggar->board), QStringLiteral("sf-001-early.nut"));

    const SaveSwitch sf001 = board_save_switch(Board::Sf001);
    EXPECT_TRUE(sf001.exists);
    EXPECT_EQ(sf001.control, 0x000E00u);
    EXPECT_EQ(sf001.on, 0x80);
    EXPECT_EQ(sf001.off, 0);

    EXPECT_EQ(table.size(), 2);
    EXPECT_EQ(table.errors(),
              QStringList({path + QStringLiteral(":3: a hardball95 board's row gives its save RAM's range"),
                           path + QStringLiteral(":4: the save RAM start 0x200001 is outside 0x3C0000 to 0x7FFFFF"),
                           path + QStringLiteral(":5: the save RAM start 0x400001 is outside 0x200000 to 0x3FFFFF")}));
}

// A user's file is anything: each case is read at once, skipped or kept
// row by row, and says what was wrong with the file and line.
struct HostileTableCase {
    const char *name;
    std::function<void(const QString &path)> make;
    int rows;             // rows kept
    QStringList errors;   // each after "<path>"
};

void PrintTo(const HostileTableCase &c, std::ostream *out)
{
    *out << c.name;
}

QByteArray rows(int count, const QByteArray &board)
{
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += "T-" + QByteArray::number(100000 + i) + "-00\t" + board + "\t\t\t\t\t\tGame\tme\n";
    return text;
}

std::vector<HostileTableCase> hostile_table_cases()
{
    return {
        {"FIFO", [](const QString &path) { ASSERT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0); }, 0,
         {QStringLiteral(": not a regular file")}},
        {"folder", [](const QString &path) { ASSERT_TRUE(QDir().mkdir(path)); }, 0,
         {QStringLiteral(": not a regular file")}},
        {"larger than the bound", [](const QString &path) { write(path, rows(1, "plain") + QByteArray(1 << 20, '#')); },
         0, {QStringLiteral(": larger than 1 MiB")}},
        {"at the bound", [](const QString &path) {
             const QByteArray row = rows(1, "plain");
             write(path, row + QByteArray((1 << 20) - row.size(), '\n'));
         }, 1, {}},
        {"an unknown board", [](const QString &path) { write(path, rows(2, "plain") + rows(1, "warp-drive")); }, 2,
         {QStringLiteral(":3: unknown board 'warp-drive'")}},
        {"many bad rows, counted past 20", [](const QString &path) { write(path, rows(25, "nope")); }, 0,
         [] {
             QStringList errors;
             for (int line = 1; line <= 20; ++line)
                 errors << QStringLiteral(":%1: unknown board 'nope'").arg(line);
             return errors << QStringLiteral(": 5 more rows");
         }()},
    };
}

class HostileTable : public ::testing::TestWithParam<HostileTableCase> {};

TEST_P(HostileTable, SkippedWithFileAndLine)
{
    const HostileTableCase &c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("boards.tsv"));
    c.make(path);
    if (HasFatalFailure())
        return;
    const BoardTable table({path});
    EXPECT_EQ(table.size(), c.rows);
    QStringList expected;
    for (const QString &error : c.errors)
        expected << path + error;
    EXPECT_EQ(table.errors(), expected);
    QStringList shown;
    for (const QString &error : expected)
        shown << QStringLiteral("Board table: skipped ") + error;
    EXPECT_EQ(table.reportLines(), shown);
}

INSTANTIATE_TEST_SUITE_P(Files, HostileTable, ::testing::ValuesIn(hostile_table_cases()),
                         [](const ::testing::TestParamInfo<HostileTableCase> &info) {
                             return case_name(info.param.name);
                         });

// 20,000 rows, each serial twice (the second wins): merged by key, not row
// against row, which took 48 s. The bound only guards against a hang.
TEST(BoardTable, ManyRowsMergedByKey)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("boards.tsv"));
    write(path, rows(10000, "plain") + rows(10000, "svp"));
    QElapsedTimer clock;
    clock.start();
    const BoardTable table({path});
    EXPECT_LT(clock.elapsed(), 20000);
    EXPECT_EQ(table.size(), 10000);
    EXPECT_TRUE(table.errors().isEmpty());
    for (const char *serial : {"GM T-100000 -00", "GM T-104321 -00", "GM T-109999 -01"}) {
        const BoardFacts *row = table.find(QLatin1String(serial), 0, 0);
        ASSERT_NE(row, nullptr) << serial;
        EXPECT_EQ(row->board, Board::Svp) << serial;
    }
    EXPECT_EQ(table.find(QStringLiteral("GM T-110000 -00"), 0, 0), nullptr);
}

// The shipped table reads without a mistake.
TEST(BoardTable, ShippedTableIsClean)
{
    const BoardTable table({QStringLiteral(MDREADER_BOARDS_TSV)});
    // A file that cannot be found gives no error, so without a minimum size this test would pass
    // with nothing read.
    EXPECT_GT(table.size(), 40);
    EXPECT_TRUE(table.errors().isEmpty()) << table.errors().join(QLatin1Char('\n')).toStdString();
}

// Cartridges that share the serial and the header checksum are told apart
// by the ROM's first long word (Genesis Plus GX eeprom_i2c.c: Micro
// Machines Military and Super Skidmarks, 0x168B; Micro Machines 96 and Pete
// Sampras Tennis's prototype, 0x165E).
TEST(BoardTable, FirstLongWordTellsRowsOfOneChecksumApart)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("boards.tsv"));
    write(file, "00000000-00@168B/444E4C44\teeprom-codemasters\teeprom\t\t\t24C08\t1024\tMilitary\tGPGX\n"
                "00000000-00@168B/FFFFFFFC\tplain\t\t\t\t\t\tSkidmarks\tGPGX\n"
                "00000000-00@165E\teeprom-codemasters\teeprom\t\t\t24C16\t2048\tMM96\tGPGX\n"
                "00000000-00@165E/FFFFFFFC\tplain\t\t\t\t\t\tSampras\tGPGX\n"
                "00000000-00@168B/FFFC\tplain\t\t\t\t\t\tShort\tnone\n"
                "00000000-00@168B/\tplain\t\t\t\t\t\tEmpty\tnone\n");
    const BoardTable table({file});
    const struct {
        uint16_t checksum;
        uint32_t firstLong;
        const char *title; // null: no row
    } cases[] = {
        {0x168B, 0x444E4C44, "Military"},
        {0x168B, 0xFFFFFFFC, "Skidmarks"},
        {0x168B, 0x00FF8000, nullptr},   // neither's first long word: no row answers for it
        {0x165E, 0xFFFFFFFC, "Sampras"}, // the first long word wins over the checksum alone
        {0x165E, 0x444E4C44, "MM96"},
        {0x1234, 0x444E4C44, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title ? c.title : "none");
        const BoardFacts *row = table.find(QStringLiteral("GM 00000000-00"), c.checksum, c.firstLong);
        if (!c.title) {
            EXPECT_EQ(row, nullptr);
            continue;
        }
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->title, QLatin1String(c.title));
    }
    const QStringList errors = table.errors();
    ASSERT_EQ(errors.size(), 2) << errors.join(QLatin1Char('\n')).toStdString();
    for (const QString &error : errors)
        EXPECT_TRUE(error.endsWith(QStringLiteral("the first long word after '/' is not eight hex digits")))
            << error.toStdString();

    // The shipped table: Super Skidmarks is no Micro Machines Military.
    const BoardTable shipped({QStringLiteral(MDREADER_BOARDS_TSV)});
    const BoardFacts *skidmarks = shipped.find(QStringLiteral("GM 00000000-00"), 0x168B, 0xFFFFFFFC);
    const BoardFacts *military = shipped.find(QStringLiteral("GM 00000000-00"), 0x168B, 0x444E4C44);
    ASSERT_NE(skidmarks, nullptr);
    ASSERT_NE(military, nullptr);
    EXPECT_EQ(skidmarks->board, Board::Plain);
    EXPECT_FALSE(skidmarks->saveGiven);
    EXPECT_EQ(military->board, Board::EepromCodemasters);
}

// Shipped rows where the sources disagree on the chip take Genesis Plus GX's
// (eeprom_i2c.c), and the second Micro Machines 96 is found by its own
// checksum (PicoDrive carthw.cfg).
TEST(BoardTable, ShippedChipsWhereSourcesDisagree)
{
    const BoardTable table({QStringLiteral(MDREADER_BOARDS_TSV)});
    const struct {
        const char *serial;
        uint16_t checksum;
        const char *chip;
        uint32_t bytes;
    } rows[] = {
        {"GM T-81406 -00", 0x1234, "24C04", 512}, // NBA Jam TE: GPGX, BlastEm (MAME 24C02)
        {"GM T-120096-50", 0x1234, "24C16", 2048}, // Micro Machines 2: GPGX (MAME, PicoDrive 24C08)
        {"GM 00000000-00", 0x2C41, "24C16", 2048}, // Micro Machines 96 Rev 1: PicoDrive
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.serial);
        const BoardFacts *found = table.find(QLatin1String(row.serial), row.checksum, 0);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->chip, QLatin1String(row.chip));
        EXPECT_EQ(found->saveBytes, row.bytes);
    }
}

} // namespace

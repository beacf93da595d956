// How long a ROM dump is when nothing but the cartridge decides: the header's
// size, the sizes the database lists for its serial, and the CRC-32 of what
// was read. One cartridge image per case, with a header that may misstate its
// size, and a DAT that knows what it knows.

#include "cli_fixture.h"
#include "support/case_name.h"

#include <QRegularExpression>

namespace {

constexpr uint32_t KiB = 1024;
constexpr uint32_t MiB = 1024 * 1024;

// A synthetic plain cartridge of `real` bytes whose header claims `claimed`
// bytes and the serial `serial`.
QByteArray cartridge(uint32_t real, uint32_t claimed, const QByteArray &serial = "GM T-77001 -00")
{
    return claiming_size(with_serial(rom_of("plain:4M").left(int(real)), serial), claimed);
}

struct SizeCase {
    const char *name;
    uint32_t real;      // bytes the cartridge answers with before the empty bus
    uint32_t claimed;   // what its header says
    // The DAT's entries: name and length; the CRC-32 is of that many bytes of
    // the cartridge, unless `foreign` (another ROM of that serial).
    struct Entry {
        const char *name;
        uint32_t size;
        bool foreign;
    };
    QVector<Entry> entries;
    uint32_t dumped;     // the file's length
    const char *line;    // a line the dump must show, or null
    bool verified;       // the database knows the file
};

const SizeCase kCases[] = {
    {"header right", 1 * MiB, 1 * MiB, {{"Right (USA)", 1 * MiB, false}}, 1 * MiB, nullptr, true},
    {"header too small", 2 * MiB, 1536 * KiB, {{"Small Header (Europe)", 2 * MiB, false}}, 2 * MiB,
     "The database lists this serial at up to 2048KB", true},
    {"header too large", 1 * MiB, 2 * MiB, {{"Large Header (Japan)", 1 * MiB, false}}, 1 * MiB,
     "The database knows the first 1 MiB as Large Header (Japan); the header says 2 MiB.", true},
    {"serial shared with a larger beta", 1 * MiB, 1 * MiB,
     {{"Shared (USA)", 1 * MiB, false}, {"Shared (USA) (Beta)", 2 * MiB, true}}, 1 * MiB, nullptr, true},
    {"serial alone never shrinks the header", 1536 * KiB, 1536 * KiB, {{"Other (USA)", 1 * MiB, true}}, 1536 * KiB,
     nullptr, false},
    {"a larger size that does not match", 1 * MiB, 1 * MiB, {{"Bigger (USA)", 2 * MiB, true}}, 1 * MiB,
     "No size the database lists for this serial matches what was read; the dump keeps the header's size (1 MiB).",
     false},
    {"unknown, the bus empty past the header", 1 * MiB, 1 * MiB, {}, 1 * MiB, nullptr, false},
    {"unknown, answering past the header", 1 * MiB + 256 * KiB, 1 * MiB, {}, 1 * MiB,
     "The cartridge answers beyond its header's size (1 MiB)", false},
};

class RomSizes : public CliTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(RomSizes, DumpEndsWhereTheDatabaseSays)
{
    const SizeCase &c = GetParam();
    const QByteArray rom = cartridge(c.real, c.claimed);
    write_file(path(QStringLiteral("cart.bin")), rom);
    QByteArray dat;
    for (const SizeCase::Entry &entry : c.entries)
        dat += dat_entry(QString::fromLatin1(entry.name), "T-77001", entry.size,
                         entry.foreign ? 0x12345678u : crc_of(rom, entry.size));
    write_file(path(QStringLiteral("sizes.dat")), dat);

    const QString out = path(QStringLiteral("dump.md"));
    const CliRun result = run({QStringLiteral("--simulate"), path(QStringLiteral("cart.bin")), QStringLiteral("--dat"),
                               path(QStringLiteral("sizes.dat")), QStringLiteral("dump-rom"), QStringLiteral("-o"),
                               out});
    EXPECT_EQ(result.exitCode, 0) << result.out.toStdString() << result.err.toStdString();
    const QByteArray dumped = read_file(out);
    EXPECT_EQ(uint32_t(dumped.size()), c.dumped) << result.out.toStdString();
    EXPECT_TRUE(dumped == rom.left(int(c.dumped)));
    if (c.line) {
        EXPECT_TRUE(result.out.contains(QLatin1String(c.line)) || result.err.contains(QLatin1String(c.line)))
            << result.out.toStdString();
    }
    EXPECT_EQ(result.out.contains(QRegularExpression(QStringLiteral("^No-Intro: .* verified$"), QRegularExpression::MultilineOption)), c.verified)
        << result.out.toStdString();
}

// The board table speaks where the header cannot: Info names the board and
// the save memory a header lacks; a save dump of a serial EEPROM reads it
// with the board's script, which fails cleanly on a cartridge without one.
TEST_F(CliTest, BoardTableNamesBoardAndSave)
{
    write_file(path(QStringLiteral("buck.bin")), cartridge(1 * MiB, 1 * MiB, "GM T-50286 -00"));
    const CliRun info = run({QStringLiteral("--simulate"), path(QStringLiteral("buck.bin")), QStringLiteral("info")});
    EXPECT_EQ(info.exitCode, 0) << info.err.toStdString();
    EXPECT_TRUE(info.out.contains(
        QStringLiteral("Save memory (board table; the header says otherwise): sram-odd from 0x200001 to 0x203FFF, "
                       "8192 bytes")))
        << info.out.toStdString();

    write_file(path(QStringLiteral("nhl.bin")), cartridge(512 * KiB, 512 * KiB, "GM T-50396 -00"));
    const CliRun save = run({QStringLiteral("--simulate"), path(QStringLiteral("nhl.bin")), QStringLiteral("dump-save"),
                             QStringLiteral("-o"), path(QStringLiteral("nhl.eep"))});
    EXPECT_EQ(save.exitCode, 1);
    EXPECT_TRUE(save.out.contains(QStringLiteral("Board: serial EEPROM, EA wiring (X24C01, 128 bytes)")))
        << save.out.toStdString();
    EXPECT_TRUE(save.out.contains(QStringLiteral("Using the script eeprom-ea.nut for the serial EEPROM, EA wiring board "
                                                 "(board table).")))
        << save.out.toStdString();
    EXPECT_TRUE(save.err.contains(QStringLiteral("no EEPROM answered on the EA wiring (SDA D7 and SCL D6 of 0x200000, "
                                                 "SDA read on D7 of 0x200001): its address was not acknowledged")))
        << save.err.toStdString();
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("nhl.eep"))));

    // A user's row that claims an EEPROM no cartridge has is refused before anything is read.
    const QString userTable = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/mdreader/boards.tsv");
    QDir().mkpath(QFileInfo(userTable).path());
    write_file(userTable, "T-50396-00\teeprom-ea\teeprom\t\t\tX24C01\t4000000000\tNHLPA\tme\n");
    const CliRun huge = run({QStringLiteral("--simulate"), path(QStringLiteral("nhl.bin")), QStringLiteral("dump-save"),
                             QStringLiteral("-o"), path(QStringLiteral("nhl.eep"))});
    QFile::remove(userTable);
    EXPECT_EQ(huge.exitCode, 1);
    EXPECT_TRUE(huge.err.contains(QStringLiteral("The board table gives the EEPROM 4000000000 bytes")))
        << huge.err.toStdString();
    EXPECT_FALSE(huge.out.contains(QStringLiteral("Start dump save"))) << huge.out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, RomSizes, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SizeCase> &info) { return case_name(info.param.name); });

} // namespace

// The Info report against the simulated reader in the process: each way it
// can end, the cartridge lines, the presets it hands to the settings panel and
// the database line for the header's serial.

#include "cart/forge_crc.h"
#include "device/sim_fixture.h"
#include "support/case_name.h"
#include "device/reader_link.h"
#include "workers/info_report.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

// Puts a simulated reader in place, runs the Info report once and compares the whole list of
// printed lines and the returned presets with what is expected. A test calls add_reader or add_rom
// first, since run() reports on whatever is there, then run() refills the shared list of lines.
// Most expected lists are joined from the same pieces: the device block, the header's lines and
// the closing rule. Tables of cases feed the parameterized tests. PrintTo makes gtest show text in
// a failed comparison, and stays in the global namespace because gtest looks it up in QString's
// own.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

const QStringList deviceBlock{"--Device information--", "Driver label: MD READER",
                              "Device firmware: GEN_PCB02_FW305", "\r\n"};
// How the lines below record the break that closes the report's section.
const QString sectionBreak = QStringLiteral("[section break]");

// Copies the characters without the terminating zero, so the filler after a short field stays.
// Nothing checks the range: offset plus length must lie inside the ROM.
void put_text(std::vector<uint8_t> &rom, size_t offset, const char *text)
{
    std::memcpy(&rom[offset], text, std::strlen(text));
}

void put_be32(std::vector<uint8_t> &rom, size_t offset, uint32_t value)
{
    // The most significant byte goes first: 0x0003FFFF is stored as 00 03 FF FF.
    for (int i = 0; i < 4; ++i)
        rom[offset + size_t(i)] = uint8_t(value >> (24 - 8 * i));
}

// The first 8 KiB of a cartridge that only its header names: the ROM range
// 0..end and the serial; the rest of the header is readable text.
std::vector<uint8_t> header_rom(uint32_t end, const char *serial)
{
    std::vector<uint8_t> rom(kCartIdentifyBytes, 0x4E);
    // Blanks the header, 0x100 to 0x1FF, so that short fields are padded with spaces, as
    // header_lines expects. The blanks at 0x1B0 also mean that no save RAM is declared, hence
    // "Save memory: none". The block must be at least 0x200 bytes long for this.
    std::memset(&rom[0x100], ' ', 0x100);
    put_text(rom, 0x100, "SEGA GENESIS");
    // Eight characters with the trailing blank, which fill the field right up to the date at
    // 0x118. The blank shows again in the Publisher line.
    put_text(rom, 0x110, "(C)ACME ");
    put_text(rom, 0x118, "1994.JUL");
    put_text(rom, 0x120, "TEST CARTRIDGE");
    put_text(rom, 0x180, serial);
    put_be32(rom, 0x1A0, 0);
    // The end is the address of the last byte, not the size: 0x1FFFF stands for 128 KB.
    put_be32(rom, 0x1A4, end);
    return rom;
}

// The report keeps the padding of the header's fields: the title is 16 wide, so 12 letters and 4
// blanks, and the other title 48 wide, so 14 letters and 34 blanks. The closing rule is left to
// the caller, because database lines can come before it.
QStringList header_lines(uint32_t sizeKb)
{
    return {"--MD/GENS Cartridge information--",
            "Title: SEGA GENESIS    ",
            "Year: 1994.JUL",
            "Publisher: (C)ACME ",
            "Alt Title: TEST CARTRIDGE" + QString(48 - 14, QLatin1Char(' ')),
            QStringLiteral("Size: %1KB").arg(sizeKb), "Save memory: none"};
}

// header_rom with the save RAM fields at 0x1B0.
std::vector<uint8_t> header_rom_with_save(uint8_t type, uint8_t kind, uint32_t start, uint32_t end)
{
    // The ROM ends at 256 KB, well below the save ranges around 0x200000 that the cases use, so
    // the two never overlap.
    std::vector<uint8_t> rom = header_rom(0x3FFFF, "GM T-99125 -00");
    put_text(rom, 0x1B0, "RA");
    rom[0x1B2] = type;
    rom[0x1B3] = kind;
    put_be32(rom, 0x1B4, start);
    put_be32(rom, 0x1B8, end);
    return rom;
}

// Builds one game entry in clrmamepro's text form. The size is written in decimal and the CRC
// exactly as passed, so the caller gives it as hex digits.
QByteArray dat_game(const char *name, const char *serial, uint32_t size, const char *crc)
{
    return QByteArray("game (\n\tname \"") + name + "\"\n\tserial \"" + serial + "\"\n\trom ( name \"x.md\" size "
        + QByteArray::number(size) + " crc " + crc + " )\n)\n";
}

class InfoReportTest : public SimulatedDrives {
protected:
    void SetUp() override
    {
        // The base class sets up first. A failed assertion in SetUp keeps the test body from
        // running without its folder.
        SimulatedDrives::SetUp();
        ASSERT_TRUE(files.isValid());
    }

    InfoReport run(const NoIntroDatabase *database = nullptr)
    {
        lines.clear();
        ReaderLink link(current_platform());
        return run_info_report({[this](MessageKind, const QString &message) { lines << message; },
                                [this] { lines << sectionBreak; }},
                               database, link);
    }

    // A reader holding a cartridge whose ROM file is `rom`.
    std::shared_ptr<sim::Reader> add_rom(const std::vector<uint8_t> &rom)
    {
        // The counter gives each cartridge its own file, starting at cart1.md, so a later call
        // does not overwrite the ROM of an earlier reader.
        const QString path = files.filePath(QStringLiteral("cart%1.md").arg(++romFiles));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char *>(rom.data()), qint64(rom.size()));
        // Closing flushes the buffered bytes, so the file is complete before its path goes to the
        // reader.
        file.close();
        return add_reader(path.toStdString());
    }

    // A database of one DAT in its own folder.
    NoIntroDatabase &database(const QByteArray &dat)
    {
        const QString dir = files.filePath(QStringLiteral("db"));
        EXPECT_TRUE(QDir().mkpath(dir));
        QFile file(dir + QStringLiteral("/test.dat"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("clrmamepro ( name \"MD\" version \"2024.01.01\" )\n" + dat);
        file.close();
        // The fixture owns the database. A second call rewrites the same DAT and replaces the
        // object, so a reference from an earlier call must not be used after it.
        db = std::make_unique<NoIntroDatabase>(dir);
        return *db;
    }

    // Declared before the database, so it is destroyed after it and the folder outlives the object
    // that was given its path.
    QTemporaryDir files;
    int romFiles = 0;
    std::unique_ptr<NoIntroDatabase> db;
    QStringList lines;
};

TEST_F(InfoReportTest, NoReaderGivesExactlyOneLine)
{
    const InfoReport report = run();
    EXPECT_EQ(lines, QStringList{"Can not found dump device."});
    EXPECT_EQ(report.outcome, InfoReport::NoDevice);
    // -1 means that the report has nothing to preset; 0 is a real choice, as the mapper cases
    // show.
    EXPECT_EQ(report.romSizePreset, -1);
    EXPECT_EQ(report.mapperPreset, -1);
}

// The reader's label and tag are its own bytes: shown with every byte that
// is no visible text written out, reported as text.
TEST_F(InfoReportTest, ReadersLabelAndTagAreShownByteForByte)
{
    sim::ReaderOptions options;
    options.startTag = "GEN\x1B[2J\xFF\xE2\x80\xAE";
    add_reader("plain:1M", options, "MD\x07\xC3\xA9\xFE\xE2\x81\xA6");
    const InfoReport report = run();
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[1], QString::fromUtf8("Driver label: MD\\x07\xC3\xA9\\xFE\\u2066"));
    EXPECT_EQ(lines[2], QStringLiteral("Device firmware: GEN\\x1B[2J\\xFF\\u202E"));
    EXPECT_EQ(report.volumeLabel, QString::fromUtf8("MD\x07\xC3\xA9\xFE\xE2\x81\xA6"));
    EXPECT_EQ(report.firmwareTag, QString::fromUtf8("GEN\x1B[2J\xFF\xE2\x80\xAE"));
}

struct DeviceFailureCase {
    const char *fault;
    const char *line;
    InfoReport::Outcome outcome;
};

// The texts are fault specifications for parse_fault. Both read faults begin inside the 8 KiB
// identify block, 0 to 0x1FFF; the second hits only its last byte, so a block that is short by one
// byte must also end the report.
const DeviceFailureCase kDeviceFailureCases[] = {
    {"cmd-readonly", "Initialize device error.", InfoReport::InitFailed},
    {"dump-fail-from=0x1000", "Read ROM error.", InfoReport::ReadFailed},
    {"dump-fail-from=0x1FFF", "Read ROM error.", InfoReport::ReadFailed},
};

// The fixture already derives from gtest's Test, so only WithParamInterface is added;
// TestWithParam would bring in a second Test base.
class DeviceFailures : public InfoReportTest, public ::testing::WithParamInterface<DeviceFailureCase> {};

TEST_P(DeviceFailures, StopAfterTheDeviceBlock)
{
    const DeviceFailureCase &c = GetParam();
    auto reader = add_reader("plain:1M");
    sim::Faults faults;
    std::string error;
    // A misspelt fault must stop the test here, otherwise a healthy reader would be tested.
    ASSERT_TRUE(sim::parse_fault(c.fault, faults, &error)) << error;
    reader->set_faults(faults);

    const InfoReport report = run();
    EXPECT_EQ(lines, deviceBlock + QStringList{c.line});
    EXPECT_EQ(report.outcome, c.outcome);
    EXPECT_EQ(report.romSizePreset, -1);
    EXPECT_EQ(report.mapperPreset, -1);
}

// The fault texts contain characters such as '-' and '=', which gtest does not accept in test
// names, so they go through case_name.
INSTANTIATE_TEST_SUITE_P(Faults, DeviceFailures, ::testing::ValuesIn(kDeviceFailureCases),
                         [](const ::testing::TestParamInfo<DeviceFailureCase> &info) { return case_name(info.param.fault); });

struct TableRowCase {
    uint32_t crc;
    const char *title;
    const char *year;
    const char *publisher;
    const char *sizeLine;
    int32_t romSizePreset;
    int mapperPreset;
};

// The size preset is the size line in bytes: 3072 KB is 0x300000. That fits without a mapper,
// while the rows of 5 and 8 MiB need mapper 1.
const TableRowCase kTableRowCases[] = {
    {0x7A237D3A, "6-Pak (USA)", "1995", "Sega", "Size: 3072KB", 0x300000, 0},
    {0x9EFC4EA0, "Super Street Fighter II - The New Challengers (Euro)", "1994", "Capcom", "Size: 5120KB",
     0x500000, 1},
    // 8 MiB is not among the panel's ROM sizes (the window keeps its
    // choice); a dump of it needs the SSF2 mapper.
    {0xC83FB73F, "Pier Solar and the Great Architects (World, Rev. C)", "2010", "WaterMelon",
     "Size: 8192KB", 0x800000, 1},
};

class TableRows : public InfoReportTest, public ::testing::WithParamInterface<TableRowCase> {};

TEST_P(TableRows, NameTheCartridgeAndPresetTheDump)
{
    const TableRowCase &c = GetParam();
    add_rom(block_with_crc(c.crc));

    const InfoReport report = run();
    const QStringList cartLines{"--MD/GENS Cartridge information--", QStringLiteral("Title: ") + c.title,
                                QStringLiteral("Year: ") + c.year, QStringLiteral("Publisher: ") + c.publisher,
                                "Alt Title: ", c.sizeLine, "Save memory: none", sectionBreak};
    EXPECT_EQ(lines, deviceBlock + cartLines);
    EXPECT_EQ(report.outcome, InfoReport::Identified);
    EXPECT_FALSE(report.fromHeader);
    EXPECT_EQ(report.romSizePreset, c.romSizePreset);
    EXPECT_EQ(report.mapperPreset, c.mapperPreset);
}

INSTANTIATE_TEST_SUITE_P(Rows, TableRows, ::testing::ValuesIn(kTableRowCases),
                         [](const ::testing::TestParamInfo<TableRowCase> &info) { return case_name(info.param.title); });

// The header's size is preset when a dump can read it (1 KiB to 32 MiB); a
// larger or smaller claim is still shown, and the bus tells the size: the
// dump reads the cartridge's linear space.
struct HeaderSizeCase {
    uint32_t end;
    uint32_t sizeKb;
    int32_t romSizePreset;
    int mapperPreset;
    bool fromBus;
};

const HeaderSizeCase kHeaderSizeCases[] = {
    {0x1FFFF, 128, 0x20000, 0, false},
    {0x1BFFFF, 1792, 0x1C0000, 0, false},
    {0x3FF, 1, 0x400, 0, false},
    {0x7FFFFF, 8192, 0x800000, 1, false},
    {0x1FFFFFF, 32768, 0x2000000, 1, false},
    {0x2000000, 32768, 0x400000, 0, true},
    {0x7FFFFFFE, 2097151, 0x400000, 0, true},
    {0x1FE, 0, 0x400000, 0, true},
};

class HeaderOnlyCartridges : public InfoReportTest, public ::testing::WithParamInterface<HeaderSizeCase> {};

TEST_P(HeaderOnlyCartridges, Sizes)
{
    const HeaderSizeCase &c = GetParam();
    add_rom(header_rom(c.end, "GM T-99120 -00"));
    const InfoReport report = run();
    const QStringList busLine{
        "The header's ROM range is no size a ROM can have, and the database does not list its serial: a dump reads "
        "4096KB and ends where the data does, or at a length the database knows."};
    EXPECT_EQ(lines, deviceBlock + header_lines(c.sizeKb) + (c.fromBus ? busLine : QStringList()) + QStringList{sectionBreak});
    EXPECT_EQ(report.romSizePlan.fromBus, c.fromBus);
    EXPECT_TRUE(report.fromHeader);
    EXPECT_EQ(report.romSizePreset, c.romSizePreset);
    EXPECT_EQ(report.mapperPreset, c.mapperPreset);
}

INSTANTIATE_TEST_SUITE_P(Ends, HeaderOnlyCartridges, ::testing::ValuesIn(kHeaderSizeCases),
                         [](const ::testing::TestParamInfo<HeaderSizeCase> &info) { return "End" + std::to_string(info.param.end); });

// The header's save RAM fields give a line and preset the save type and the
// panel save size that holds the bus image.
struct SaveMemoryCase {
    const char *what;
    std::vector<uint8_t> rom; // empty: the synthetic cartridge `cart`
    const char *cart;
    const char *line;
    // 0 selects SRAM and 1 serial EEPROM; -1 leaves the choice alone, for no save memory or an
    // unknown one.
    int savTypePreset;
    int32_t savSizePreset;
    SaveKind kind;
};

// Odd-byte RAM uses every second bus address: 0x200001 to 0x2003FF holds 512 bytes in a 1 KB bus
// image, and the preset is the larger panel size 0x4000. RAM on both bytes has an image equal to
// its size. An EEPROM presets the type but no size, and a range that makes no sense presets
// neither.
const SaveMemoryCase kSaveMemoryCases[] = {
    {"synthetic save RAM", {}, "sram:2M", "Save memory: SRAM odd bytes, 16KB (bus image 32KB)", 0, 0x8000,
     SaveKind::SramOdd},
    {"no save RAM", {}, "plain:2M", "Save memory: none", -1, -1, SaveKind::None},
    {"small odd RAM", header_rom_with_save(0xF8, 0x20, 0x200001, 0x2003FF), nullptr,
     "Save memory: SRAM odd bytes, 512 bytes (bus image 1KB)", 0, 0x4000, SaveKind::SramOdd},
    {"16-bit RAM of 64 KiB", header_rom_with_save(0xE0, 0x20, 0x200000, 0x20FFFF), nullptr,
     "Save memory: SRAM both bytes, 64KB (bus image 64KB)", 0, 0x10000, SaveKind::SramBoth},
    {"serial EEPROM", header_rom_with_save(0xE8, 0x40, 0x200001, 0x200001), nullptr,
     "Save memory: serial EEPROM", 1, -1, SaveKind::Eeprom},
    {"end before start", header_rom_with_save(0xF8, 0x20, 0x207FFF, 0x200001), nullptr,
     "Save memory: unknown (the save RAM ends at 0x200001, before its start 0x207FFF)", -1, -1,
     SaveKind::Unknown},
    {"absurd size", header_rom_with_save(0xF8, 0x20, 0x200001, 0x3FFFFF), nullptr,
     "Save memory: unknown (the save RAM range 0x200001 to 0x3FFFFF spans 2048 KiB of bus, more than 128 KiB)",
     -1, -1, SaveKind::Unknown},
};

class SaveMemory : public InfoReportTest, public ::testing::WithParamInterface<SaveMemoryCase> {};

TEST_P(SaveMemory, LineAndPresets)
{
    const SaveMemoryCase &c = GetParam();
    // An empty ROM selects the cartridge specification. In the other rows that pointer is null, so
    // it must not be read there.
    if (c.rom.empty())
        add_reader(c.cart);
    else
        add_rom(c.rom);

    const InfoReport report = run();
    ASSERT_EQ(report.outcome, InfoReport::Identified) << lines.join(QLatin1Char('|')).toStdString();
    // The save line follows the size line.
    const int sizeLine = lines.indexOf(QRegularExpression(QStringLiteral("Size: .*")));
    // Without a size line the index is -1, and the next check would compare the report's first
    // line instead.
    ASSERT_GE(sizeLine, 0);
    EXPECT_EQ(lines.value(sizeLine + 1), QString::fromLatin1(c.line));
    EXPECT_EQ(report.save.kind, c.kind);
    EXPECT_EQ(report.savTypePreset, c.savTypePreset);
    EXPECT_EQ(report.savSizePreset, c.savSizePreset);
}

INSTANTIATE_TEST_SUITE_P(Headers, SaveMemory, ::testing::ValuesIn(kSaveMemoryCases),
                         [](const ::testing::TestParamInfo<SaveMemoryCase> &info) { return case_name(info.param.what); });

TEST_F(InfoReportTest, UnknownCartridgeGetsTheAdvice)
{
    add_reader("none");
    const InfoReport report = run();
    const QStringList advice{"Can not auto detect cartridge information.", "Make sure:",
                             " 1.Insert a MD/GENS cartridge.", " 2.Turn off anti-virus software.",
                             " 3.Cartrodge damaged or dirty.", " 4.Unknow cartridge(Try to set by yourself).",
                             " 5.Click <info> again to retry.", sectionBreak};
    EXPECT_EQ(lines, deviceBlock + advice);
    EXPECT_EQ(report.outcome, InfoReport::NotIdentified);
    EXPECT_EQ(report.romSizePreset, -1);
    EXPECT_EQ(report.mapperPreset, -1);
    EXPECT_EQ(report.savTypePreset, -1);
    EXPECT_EQ(report.savSizePreset, -1);
}

// The database speaks only about the header's serial; a dump reads the
// largest size a cartridge entry of the serial has, the header's at least,
// and may end at any of them.
struct SerialCase {
    const char *serial;
    QStringList databaseLines;
    int32_t romSizePreset;
    int mapperPreset;
    // The sizes at which the dump may end, in ascending order; the header's own size is among them
    // in each row.
    QVector<uint32_t> cuts;
};

// The header's serials carry "GM " and a revision that the DAT's lack, so "GM T-99123 -00" must
// match "T-99123". A single entry is announced as "Database:", several as candidates.
const SerialCase kSerialCases[] = {
    // The header says 4 MiB, the one entry 5 MiB: the dump reads 5 MiB with SSF2.
    {"GM T-99123 -00",
     {"Database: Known Game (USA) (5120KB)",
      "The database lists this serial at up to 5120KB: a dump reads that much and keeps what the database knows."},
     0x500000, 1, {0x400000, 0x500000}},
    // Smaller entries never shrink the read below the header's size.
    {"GM T-99124 -00", {"Database candidates: Twin Game (USA) (1024KB), Twin Game (USA) (Rev 1) (2048KB)"}, 0x400000,
     0, {0x100000, 0x200000, 0x400000}},
    // A beta of another size does not count while a cartridge has the serial.
    {"GM T-99125 -00", {"Database candidates: Solo Game (USA) (1024KB), Solo Game (USA) (Beta) (8192KB)"}, 0x400000,
     0, {0x100000, 0x400000}},
};

class DatabaseLine : public InfoReportTest, public ::testing::WithParamInterface<SerialCase> {};

TEST_P(DatabaseLine, AndSizeForTheHeaderSerial)
{
    const NoIntroDatabase &db = database(dat_game("Known Game (USA)", "T-99123", 0x500000, "11111111")
                                         + dat_game("Twin Game (USA)", "T-99124", 0x100000, "22222222")
                                         + dat_game("Twin Game (USA) (Rev 1)", "T-99124", 0x200000, "33333333")
                                         + dat_game("Solo Game (USA)", "T-99125", 0x100000, "44444444")
                                         + dat_game("Solo Game (USA) (Beta)", "T-99125", 0x800000, "55555555"));
    const SerialCase &c = GetParam();
    add_rom(header_rom(0x3FFFFF, c.serial));

    const InfoReport report = run(&db);
    EXPECT_EQ(lines, deviceBlock + header_lines(4096) + c.databaseLines + QStringList{sectionBreak});
    EXPECT_EQ(report.romSizePreset, c.romSizePreset);
    EXPECT_EQ(report.mapperPreset, c.mapperPreset);
    EXPECT_EQ(report.romSizePlan.cuts, c.cuts);
    EXPECT_FALSE(report.romSizePlan.probe);
}

INSTANTIATE_TEST_SUITE_P(Serials, DatabaseLine, ::testing::ValuesIn(kSerialCases),
                         [](const ::testing::TestParamInfo<SerialCase> &info) { return case_name(info.param.serial); });

// The line that says which entry of its serial the header names, or that a
// save dump reads the ROM to tell; none where the header names none and the
// cartridge keeps no save to name.
struct EntryLineCase {
    const char *what;
    const char *serial;
    bool save;
    const char *line; // null: no line on the choice
    const char *entry; // what the header names; null: none
};

const EntryLineCase kEntryLineCases[] = {
    {"the revision", "GM T-99126 -01", false,
     "The header tells which: Pair Game (USA) (Rev 1) (by its serial T-99126-01).", "Pair Game (USA) (Rev 1)"},
    {"a beta shares the serial", "GM T-99126 -00", true,
     "The header leaves 2 entries: a save dump reads the ROM to tell which, so that the save is named like it.",
     nullptr},
    {"nothing to name", "GM T-99126 -00", false, nullptr, nullptr},
    {"a placeholder serial", "GM 00000000-00", true,
     "The header's serial names no product: a save dump reads the ROM to be named like it.", nullptr},
};

class EntryLine : public InfoReportTest, public ::testing::WithParamInterface<EntryLineCase> {};

TEST_P(EntryLine, SaysWhatTheHeaderNames)
{
    const EntryLineCase &c = GetParam();
    const NoIntroDatabase &db = database(dat_game("Pair Game (USA)", "T-99126-00", 0x40000, "11111111")
                                         + dat_game("Pair Game (USA) (Rev 1)", "T-99126-01", 0x40000, "22222222")
                                         + dat_game("Pair Game (USA) (Beta)", "T-99126-00", 0x40000, "33333333"));
    std::vector<uint8_t> rom = header_rom(0x3FFFF, c.serial);
    if (c.save) {
        put_text(rom, 0x1B0, "RA");
        rom[0x1B2] = 0xF8;
        rom[0x1B3] = 0x20;
        put_be32(rom, 0x1B4, 0x200001);
        put_be32(rom, 0x1B8, 0x203FFF);
    }
    add_rom(rom);
    const InfoReport report = run(&db);
    ASSERT_EQ(report.outcome, InfoReport::Identified);
    const QStringList said =
        lines.filter(QRegularExpression(QStringLiteral("^The header( tells| leaves|'s serial names no product:)")));
    EXPECT_EQ(said, c.line ? QStringList{QString::fromLatin1(c.line)} : QStringList());
    const NoIntroEntry *named = report.entryChoice.entry();
    EXPECT_EQ(named ? named->name : QString(), QString::fromLatin1(c.entry));
}

INSTANTIATE_TEST_SUITE_P(Headers, EntryLine, ::testing::ValuesIn(kEntryLineCases),
                         [](const ::testing::TestParamInfo<EntryLineCase> &info) { return case_name(info.param.what); });

} // namespace

// A save is named after the ROM its cartridge holds, as that ROM's dump is,
// and a header whose size cannot be trusted is sized by the bus: dumps with
// no options, in the program's own process against the simulated reader,
// with a DAT of the test's own.

#include "device/boot_link.h"
#include "device/reader_link.h"
#include "sim/boards.h"
#include "sim/sim_platform.h"
#include "workers/dump_job.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

constexpr uint32_t K = 1024;
constexpr uint32_t M = 1024 * 1024;

void put_be32(std::vector<uint8_t> &rom, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        rom[offset + size_t(i)] = uint8_t(value >> (24 - 8 * i));
}

void put_text(std::vector<uint8_t> &rom, size_t offset, size_t length, const char *text)
{
    std::memset(&rom[offset], ' ', length);
    std::memcpy(&rom[offset], text, std::min(std::strlen(text), length));
}

// Makes the header checksum `wanted` right by the first word of the body.
void make_checksum(std::vector<uint8_t> &rom, uint16_t wanted)
{
    const uint16_t first = uint16_t(rom[0x200] << 8 | rom[0x201]);
    const uint16_t word = uint16_t(first + wanted - sim::header_checksum(rom));
    rom[0x200] = uint8_t(word >> 8);
    rom[0x201] = uint8_t(word);
    rom[0x18E] = uint8_t(wanted >> 8);
    rom[0x18F] = uint8_t(wanted);
}

struct Header {
    const char *serial = "";
    const char *region = "JUE";
    bool saveRam = true;          // "RA" for 16 KiB of save RAM on the odd bytes
    int64_t romEnd = -1;          // the header's ROM end; -1: the image's size
    int checksum = -1;            // a checksum the header must carry; -1: the bytes' own
};

// A ROM of `size` bytes of its own (`seed`) named QUEST in its header, with
// `header`'s fields and a right checksum; `data` bytes of it are data, the
// rest the empty bus.
std::vector<uint8_t> rom_image(uint32_t size, uint32_t seed, const Header &header, uint32_t data = 0)
{
    std::vector<uint8_t> rom = sim::Cartridge::synthetic(sim::CartKind::Sram, size, seed).rom();
    if (data)
        std::fill(rom.begin() + data, rom.end(), 0xFF);
    put_text(rom, 0x150, 48, "QUEST");
    put_text(rom, 0x180, 14, header.serial);
    put_be32(rom, 0x1A4, header.romEnd < 0 ? size - 1 : uint32_t(header.romEnd));
    if (!header.saveRam)
        put_text(rom, 0x1B0, 12, "");
    put_text(rom, 0x1F0, 16, header.region);
    make_checksum(rom, header.checksum < 0 ? sim::header_checksum(rom) : uint16_t(header.checksum));
    return rom;
}

QByteArray hex(const QByteArray &raw)
{
    return raw.toHex().toUpper();
}

struct Listed {
    const char *name;
    const char *serial;
    const char *region;
    std::vector<uint8_t> rom;
};

struct Dumped {
    bool ok = false;
    QString file;   // the name of the file written
    qint64 size = -1;
    bool readRomFirst = false; // a save dump that read the ROM to be named
    QStringList logs;
};

class SaveNames : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(datDir.isValid());
        ASSERT_TRUE(outDir.isValid());
    }

    // The database: one DAT listing these ROMs.
    void list(const std::vector<Listed> &entries)
    {
        QByteArray dat = "clrmamepro (\n\tname \"Test\"\n\tversion \"2030.01.01\"\n)\n";
        for (const Listed &e : entries) {
            const QByteArray bytes(reinterpret_cast<const char *>(e.rom.data()), int(e.rom.size()));
            const uint32_t crc = uint32_t(crc32(0, e.rom.data(), uInt(e.rom.size())));
            dat += QByteArray("game (\n\tname \"") + e.name + "\"\n\tregion \"" + e.region + "\"\n\tserial \""
                + e.serial + "\"\n\trom ( name \"" + e.name + ".md\" size " + QByteArray::number(qulonglong(e.rom.size()))
                + " crc " + QByteArray::number(crc, 16).rightJustified(8, '0').toUpper() + " sha1 "
                + hex(QCryptographicHash::hash(bytes, QCryptographicHash::Sha1)) + " )\n)\n";
        }
        QFile file(datDir.filePath(QStringLiteral("test.dat")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(dat);
        file.close();
        database = std::make_unique<NoIntroDatabase>(datDir.path());
    }

    // One dump with no options of a cartridge holding `rom`, on `board`
    // (none: the plain board, with the save RAM its header declares).
    Dumped dump(const std::vector<uint8_t> &rom, Operation operation, const char *board = nullptr)
    {
        Dumped run;
        const QString romFile = datDir.filePath(QStringLiteral("slot.bin"));
        QFile file(romFile);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return run;
        file.write(reinterpret_cast<const char *>(rom.data()), qint64(rom.size()));
        file.close();
        sim::Cartridge cartridge;
        std::string error;
        EXPECT_TRUE(sim::Cartridge::parse(romFile.toStdString(), cartridge, &error)) << error;
        if (board) {
            EXPECT_TRUE(sim::apply_board(board, cartridge, &error)) << error;
        }
        for (size_t i = 0; i < cartridge.save().size(); ++i)
            cartridge.save()[i] = uint8_t(i * 5 + 3);
        sim::SimPlatform platform;
        set_platform(&platform);
        platform.add_reader(std::make_shared<sim::Reader>(cartridge));
        {
            DumpJob job;
            job.database = database.get();
            job.settings.operation = operation;
            job.settings.folder = outDir.path();
            QObject::connect(&job, &DumpJob::log, &job,
                             [&run](MessageKind, const QString &text) { run.logs << text; }, Qt::DirectConnection);
            job.startDump();
            EXPECT_TRUE(job.wait(60000));
            run.ok = job.result().ok;
            const QFileInfo written(job.result().file);
            run.file = written.fileName();
            run.size = written.size();
            if (run.ok)
                QFile::remove(job.result().file);
        }
        set_platform(nullptr);
        run.readRomFirst = !run.logs.filter(QStringLiteral("reading the ROM (")).isEmpty();
        return run;
    }

    QTemporaryDir datDir;
    QTemporaryDir outDir;
    std::unique_ptr<NoIntroDatabase> database;
};

// One game's entries share a product code: revisions with serials of their
// own, a region and a beta sharing the first serial, a console's re-release
// sharing the revision's. The header names what it can; where it cannot, the
// save dump reads the ROM, whose bytes tell; either way the save has the name
// the ROM's own dump gets.
TEST_F(SaveNames, RevisionsRegionsAndBetasOfOneSerialAreToldApart)
{
    const std::vector<uint8_t> usa = rom_image(512 * K, 1, {"GM T-81234-00", "U"});
    const std::vector<uint8_t> rev1 = rom_image(512 * K, 2, {"GM T-81234 -01", "U"});
    const std::vector<uint8_t> europe = rom_image(512 * K, 3, {"GM T-81234-50", "E"});
    const std::vector<uint8_t> japan = rom_image(512 * K, 4, {"GM T-81234-00", "J"});
    const std::vector<uint8_t> beta = rom_image(512 * K, 5, {"GM T-81234-00", "U"});
    const std::vector<uint8_t> console = rom_image(512 * K, 6, {"GM T-81234-01", "U"});
    const std::vector<uint8_t> unlisted = rom_image(512 * K, 7, {"GM T-81234-00", "U"});
    list({{"Quest (USA)", "T-81234-00", "USA", usa},
          {"Quest (USA) (Rev 1)", "T-81234-01", "USA", rev1},
          {"Quest (Europe)", "T-81234-50", "Europe", europe},
          {"Quest (Japan)", "T-81234-00", "Japan", japan},
          {"Quest (USA) (Beta)", "T-81234-00", "USA", beta},
          {"Quest (USA) (Rev 1) (Virtual Console)", "T-81234-01", "USA", console}});
    const struct {
        const char *what;
        const std::vector<uint8_t> &rom;
        QString name;
        bool romTells;
    } cases[] = {
        {"the revision's serial; a re-release is no cartridge", rev1, QStringLiteral("Quest (USA) (Rev 1)"), false},
        {"a serial of its own", europe, QStringLiteral("Quest (Europe)"), false},
        {"the region field among one serial's entries", japan, QStringLiteral("Quest (Japan)"), false},
        {"serial and region shared with a beta: the ROM's CRC tells", usa, QStringLiteral("Quest (USA)"), true},
        {"the beta itself", beta, QStringLiteral("Quest (USA) (Beta)"), true},
        {"bytes the database does not list: the header's name", unlisted, QStringLiteral("QUEST"), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Dumped save = dump(c.rom, Operation::SaveDump);
        ASSERT_TRUE(save.ok) << save.logs.join('\n').toStdString();
        EXPECT_EQ(save.file, c.name + QStringLiteral(".srm"));
        EXPECT_EQ(save.readRomFirst, c.romTells) << save.logs.join('\n').toStdString();
        const Dumped rom = dump(c.rom, Operation::RomDump);
        ASSERT_TRUE(rom.ok) << rom.logs.join('\n').toStdString();
        EXPECT_EQ(rom.file, c.name + QStringLiteral(".md"));
    }
}

// Codemasters' cartridges share one generic serial and region; the board
// table names each by its header checksum, and so does the save's name, with
// no read of the ROM. A generic serial the table does not know leaves the
// ROM to tell. The ROM dumps, sized by the bus, are named the same.
TEST_F(SaveNames, TheHeaderChecksumTellsGenericSerialsApart)
{
    const Header generic{"GM 00000000-00", "E", false};
    Header tournament = generic;
    tournament.checksum = 0x165E;
    Header military = generic;
    military.checksum = 0x168B;
    Header other{"GM 00000000-00", "E", true};
    // The board table's rows for them name the ROM's first long word too
    // (0x444E4C44, as Genesis Plus GX tells them from Super Skidmarks).
    const auto withFirstLong = [](std::vector<uint8_t> rom) {
        const uint8_t word[] = {0x44, 0x4E, 0x4C, 0x44};
        std::copy(std::begin(word), std::end(word), rom.begin());
        return rom;
    };
    const std::vector<uint8_t> tournamentRom = withFirstLong(rom_image(512 * K, 11, tournament));
    const std::vector<uint8_t> militaryRom = withFirstLong(rom_image(512 * K, 12, military));
    const std::vector<uint8_t> otherRom = rom_image(512 * K, 13, other);
    list({{"Micro Machines - Turbo Tournament 96 (Europe) (J-Cart)", "00000000-00", "Europe", tournamentRom},
          {"Micro Machines - Military (Europe) (J-Cart)", "00000000-00", "Europe", militaryRom},
          {"Generic Game (Europe)", "00000000-00", "Europe", otherRom}});
    const struct {
        const char *what;
        const std::vector<uint8_t> &rom;
        const char *board;
        QString save;
        bool romTells;
        QString romName;
    } cases[] = {
        {"checksum 0x165E", tournamentRom, "eeprom-codemasters:24C16",
         QStringLiteral("Micro Machines - Turbo Tournament 96 (Europe) (J-Cart).eep"), false,
         QStringLiteral("Micro Machines - Turbo Tournament 96 (Europe) (J-Cart).md")},
        {"checksum 0x168B", militaryRom, "eeprom-codemasters:24C08",
         QStringLiteral("Micro Machines - Military (Europe) (J-Cart).eep"), false,
         QStringLiteral("Micro Machines - Military (Europe) (J-Cart).md")},
        {"a checksum no row names", otherRom, nullptr, QStringLiteral("Generic Game (Europe).srm"), true,
         QStringLiteral("Generic Game (Europe).md")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Dumped save = dump(c.rom, Operation::SaveDump, c.board);
        ASSERT_TRUE(save.ok) << save.logs.join('\n').toStdString();
        EXPECT_EQ(save.file, c.save);
        EXPECT_EQ(save.readRomFirst, c.romTells) << save.logs.join('\n').toStdString();
        const Dumped rom = dump(c.rom, Operation::RomDump, c.board);
        ASSERT_TRUE(rom.ok) << rom.logs.join('\n').toStdString();
        EXPECT_EQ(rom.file, c.romName);
        EXPECT_EQ(rom.size, qint64(c.rom.size()));
    }
}

// A serial of zeros or none, a ROM end of zero or past any bus: the size is
// the bus's and the database's, not the header's.
TEST_F(SaveNames, PlaceholderSerialsAndImpossibleHeadersAreSizedByTheBus)
{
    const std::vector<uint8_t> military = rom_image(M, 21, {"GM 00000000-00", "E", false, 128 * K - 1});
    const std::vector<uint8_t> galactic = rom_image(2 * M, 22, {"", "JUE", false, M - 1});
    const std::vector<uint8_t> listedSerial = rom_image(M, 23, {"GM T-77010-00", "U", false, 0});
    const std::vector<uint8_t> unlisted = rom_image(M, 24, {"GM T-77011-00", "U", false, 0});
    const std::vector<uint8_t> padded = rom_image(M, 25, {"GM 00000000-00", "U", false, 0xFFFFFFFF}, 768 * K);
    list({{"Military Game (Europe)", "00000000-00", "Europe", military},
          {"Galactic Game (World)", "", "", galactic},
          {"Listed Game (USA)", "T-77010-00", "USA", listedSerial},
          // Another length, so that a cut at the data's own end must come from the bus.
          {"Unrelated Game (USA)", "T-77012-00", "USA", rom_image(3 * M, 26, {"GM T-77012-00", "U", false})}});
    const struct {
        const char *what;
        const std::vector<uint8_t> &rom;
        QString file;
        qint64 size;
    } cases[] = {
        {"a serial of zeros, the header 128 KiB of 1 MiB", military, QStringLiteral("Military Game (Europe).md"), M},
        {"no serial, the header 1 MiB of 2 MiB", galactic, QStringLiteral("Galactic Game (World).md"), 2 * M},
        {"a ROM end of zero, the serial listed", listedSerial, QStringLiteral("Listed Game (USA).md"), M},
        {"a ROM end of zero, nothing listed", unlisted, QStringLiteral("QUEST.md"), M},
        {"a ROM end past any bus, 768 KiB of data", padded, QStringLiteral("QUEST.md"), 768 * K},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Dumped rom = dump(c.rom, Operation::RomDump);
        ASSERT_TRUE(rom.ok) << rom.logs.join('\n').toStdString();
        EXPECT_EQ(rom.file, c.file);
        EXPECT_EQ(rom.size, c.size);
    }
    // The save of a cartridge with a placeholder serial is named like its ROM.
    const std::vector<uint8_t> saved = rom_image(M, 27, {"GM 00000000-00", "E", true, 128 * K - 1});
    list({{"Saved Game (Europe)", "00000000-00", "Europe", saved}});
    const Dumped save = dump(saved, Operation::SaveDump);
    ASSERT_TRUE(save.ok) << save.logs.join('\n').toStdString();
    EXPECT_EQ(save.file, QStringLiteral("Saved Game (Europe).srm"));
    EXPECT_TRUE(save.readRomFirst);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

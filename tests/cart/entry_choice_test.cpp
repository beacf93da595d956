// Which database entry a cartridge's header names among those of its
// serial's product code, and when only its ROM can tell.

#include "cart/entry_choice.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

NoIntroEntry entry(const char *name, const char *serial, const char *region = "")
{
    NoIntroEntry e;
    e.name = QString::fromLatin1(name);
    e.serials = QStringList{QString::fromLatin1(serial)};
    e.region = QString::fromLatin1(region);
    e.size = 0x100000;
    return e;
}

HeaderKeys keys(const char *serial, const char *region, uint16_t checksum = 0x1234)
{
    HeaderKeys k;
    k.serial = QString::fromLatin1(serial);
    k.regionField = QString::fromLatin1(region);
    k.checksum = checksum;
    return k;
}

QStringList names(const QVector<NoIntroEntry> &entries)
{
    QStringList list;
    for (const NoIntroEntry &e : entries)
        list << e.name;
    return list;
}

// One game's entries as a DAT lists them: revisions with their own serials,
// a region that shares the first one's, a beta and a sample sharing it too,
// and re-releases on consoles that carry the revision's serial.
const QVector<NoIntroEntry> kFamily = {
    entry("Quest (USA)", "T-81234-00", "USA"),
    entry("Quest (USA) (Rev 1)", "T-81234-01", "USA"),
    entry("Quest (Europe)", "T-81234-50", "Europe"),
    entry("Quest (Japan)", "T-81234-00", "Japan"),
    entry("Quest (USA) (Beta)", "T-81234-00"),
    entry("Quest (USA, Europe) (Sample)", "T-81234 -00"),
    entry("Quest (USA) (Virtual Console)", "T-81234-01", "USA"),
    entry("Quest (Japan) (Mega Drive Mini)", "T-81234-02", "Japan"),
};

TEST(EntryChoice, TheHeaderTellsRevisionsRegionsAndBetasApartAsFarAsItCan)
{
    const struct {
        const char *what;
        HeaderKeys header;
        QStringList left;
        bool romTells;
    } cases[] = {
        {"the revision's serial, the re-release dropped", keys("GM T-81234-01", "U"), {"Quest (USA) (Rev 1)"}, false},
        {"the serial with a blank before its revision", keys("GM T-81234 -50", "E"), {"Quest (Europe)"}, false},
        {"the region field among one serial's entries", keys("GM T-81234-00", "J"), {"Quest (Japan)"}, false},
        {"a region in the later hexadecimal form", keys("GM T-81234-00", "1"), {"Quest (Japan)"}, false},
        {"a beta and a sample share serial and region", keys("GM T-81234-00", "U"),
         {"Quest (USA)", "Quest (USA) (Beta)", "Quest (USA, Europe) (Sample)"}, true},
        {"every region names none", keys("GM T-81234-00", "JUE"),
         {"Quest (USA)", "Quest (Japan)", "Quest (USA) (Beta)", "Quest (USA, Europe) (Sample)"}, true},
        // No entry lists this revision: the serial narrows nothing.
        {"a revision no entry lists", keys("GM T-81234-03", "E"),
         {"Quest (Europe)", "Quest (USA, Europe) (Sample)"}, true},
        // Only a re-release is left: a cartridge is none, so the ROM tells.
        {"only a console's re-release", keys("GM T-81234-02", "J"), {"Quest (Japan) (Mega Drive Mini)"}, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const EntryChoice choice = choose_entry(kFamily, c.header, nullptr);
        EXPECT_EQ(names(choice.candidates), c.left);
        EXPECT_EQ(choice.romTells(), c.romTells);
        EXPECT_EQ(choice.entry() != nullptr, !c.romTells);
    }
}

TEST(EntryChoice, TheBoardTablesEntryForTheChecksumDecides)
{
    // Codemasters' cartridges share one generic serial; the board table
    // names each by its header checksum.
    const NoIntroEntry military = entry("Micro Machines - Military (Europe) (J-Cart)", "00000000-00", "Europe");
    const EntryChoice named = choose_entry({}, keys("GM 00000000-00", "E", 0x168B), &military);
    ASSERT_NE(named.entry(), nullptr);
    EXPECT_EQ(named.entry()->name, military.name);
    EXPECT_FALSE(named.romTells());
    EXPECT_EQ(named.clues, QStringList{QStringLiteral("its header checksum 0x168B, which the board table names")});

    // Without a row for it, a placeholder serial leaves nothing to go by.
    const EntryChoice unnamed = choose_entry({}, keys("GM 00000000-00", "E", 0x165E), nullptr);
    EXPECT_TRUE(unnamed.placeholderSerial);
    EXPECT_TRUE(unnamed.candidates.isEmpty());
    EXPECT_TRUE(unnamed.romTells());
    EXPECT_FALSE(entry_choice_line(unnamed, 0).isEmpty());

    // A serial the database does not list is no placeholder: nothing to read for.
    const EntryChoice unlisted = choose_entry({}, keys("GM T-99999-00", "U"), nullptr);
    EXPECT_FALSE(unlisted.romTells());
    EXPECT_TRUE(entry_choice_line(unlisted, 0).isEmpty());
}

TEST(EntryChoice, RegionFieldsAndEntryRegionsNameMarkets)
{
    const struct {
        const char *field;
        unsigned markets;
    } fields[] = {
        {"JUE", kEveryMarket},
        {"U", MarketAmericas},
        {"E", MarketEurope},
        {"JU", MarketJapan | MarketAmericas},
        {"4", MarketAmericas},
        {"8", MarketEurope},
        {"5", MarketJapan | MarketAmericas},
        {"F", kEveryMarket},
        {"", 0},
        {"XYZ", 0},
    };
    for (const auto &c : fields)
        EXPECT_EQ(region_field_markets(QString::fromLatin1(c.field)), c.markets) << c.field;

    const struct {
        const char *name;
        const char *region;
        unsigned markets;
    } entries[] = {
        {"A (USA, Europe)", "", MarketAmericas | MarketEurope},
        {"A (World)", "", kEveryMarket},
        {"A (Japan, Korea) (En)", "", MarketJapan},
        {"A (Brazil)", "", MarketAmericas | MarketEurope},
        {"A (Germany) (Beta)", "", MarketEurope},
        {"A (En,Fr)", "USA", MarketAmericas},
        {"A", "", 0},
    };
    for (const auto &c : entries) {
        NoIntroEntry e;
        e.name = QString::fromLatin1(c.name);
        e.region = QString::fromLatin1(c.region);
        EXPECT_EQ(entry_markets(e), c.markets) << c.name;
    }
}

TEST(EntryChoice, HeaderKeysComeFromTheirFields)
{
    std::vector<uint8_t> header(0x200, ' ');
    std::memcpy(&header[0x180], "GM T-50086 -02", 14);
    header[0x18E] = 0xAB;
    header[0x18F] = 0xCD;
    std::memcpy(&header[0x1F0], "U\x01 ", 3);
    const HeaderKeys k = header_keys(header.data(), int(header.size()));
    EXPECT_EQ(k.serial, QStringLiteral("GM T-50086 -02"));
    EXPECT_EQ(k.checksum, 0xABCD);
    // A byte outside printable ASCII is no region letter.
    EXPECT_EQ(k.regionField, QStringLiteral("U"));
    // Too short to hold the region field: none, and nothing read past the end.
    EXPECT_TRUE(header_keys(header.data(), 0x1F1).regionField.isEmpty());
}

} // namespace

#include "cart/dat_parser.h"

#include <gtest/gtest.h>

namespace {

QString shipped(const char *name)
{
    return QStringLiteral(MDREADER_NOINTRO_DIR "/") + QString::fromUtf8(name);
}

const DatGame *findGame(const DatFile &file, const QString &name)
{
    for (const DatGame &game : file.games) {
        if (game.name == name || game.comment == name)
            return &game;
    }
    return nullptr;
}

} // namespace

TEST(DatParser, ReadsTheShippedFiles)
{
    const struct {
        const char *file;
        int games;
    } cases[] = {
        {"no-intro - Sega - Mega Drive - Genesis.dat", 3365},
        {"no-intro - Sega - 32X.dat", 207},
        {"publisher - Sega - Mega Drive - Genesis.dat", 2568},
        {"releaseyear - Sega - Mega Drive - Genesis.dat", 1732},
        {"serial - Sega - Mega Drive - Genesis.dat", 856},
    };
    for (const auto &c : cases) {
        DatFile file;
        QString error;
        ASSERT_TRUE(load_dat_file(shipped(c.file), &file, &error)) << error.toStdString();
        EXPECT_EQ(file.games.size(), c.games) << c.file;
        EXPECT_EQ(file.fileName, QString::fromUtf8(c.file));
        for (const DatGame &game : file.games) {
            ASSERT_EQ(game.roms.size(), 1) << c.file << " line " << game.line;
            EXPECT_TRUE(game.roms[0].hasCrc) << c.file << " line " << game.line;
        }
    }
}

TEST(DatParser, KnownEntryOfTheMegaDriveList)
{
    DatFile file;
    QString error;
    ASSERT_TRUE(load_dat_file(shipped("no-intro - Sega - Mega Drive - Genesis.dat"), &file, &error));
    EXPECT_EQ(file.name, QStringLiteral("Sega - Mega Drive - Genesis"));
    EXPECT_EQ(file.version, QStringLiteral("2026.08.01"));

    const DatGame *game = findGame(file, QStringLiteral("Sonic The Hedgehog (USA, Europe)"));
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->region, QStringLiteral("USA"));
    EXPECT_EQ(game->serial, QStringLiteral("00001009-00"));
    ASSERT_EQ(game->roms.size(), 1);
    const DatRom &rom = game->roms[0];
    EXPECT_EQ(rom.name, QStringLiteral("Sonic The Hedgehog (USA, Europe).md"));
    EXPECT_TRUE(rom.hasSize);
    EXPECT_EQ(rom.size, 524288u);
    EXPECT_EQ(rom.crc, 0xF9394E97u);
    EXPECT_EQ(rom.md5.toHex().toUpper(), QByteArray("1BC674BE034E43C96B86487AC69D9293"));
    EXPECT_EQ(rom.sha1.toHex().toUpper(), QByteArray("6DDB7DE1E17E7F6CDB88927BD906352030DAA194"));
    EXPECT_EQ(rom.serial, QStringLiteral("00001009-00"));
}

TEST(DatParser, KnownEntryOfThePublisherList)
{
    DatFile file;
    QString error;
    ASSERT_TRUE(load_dat_file(shipped("publisher - Sega - Mega Drive - Genesis.dat"), &file, &error));
    const DatGame *game = findGame(file, QStringLiteral("007 Shitou - The Duel (Japan)"));
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->publisher, QStringLiteral("Domark"));
    ASSERT_EQ(game->roms.size(), 1);
    EXPECT_EQ(game->roms[0].crc, 0xAEB4B262u);
    EXPECT_FALSE(game->roms[0].hasSize);
}

TEST(DatParser, ToleratesLayoutAndUnknownFields)
{
    const QByteArray text =
        "clrmamepro ( name \"Test\" version 1.0 extra ( nested 1 ) )\r\n"
        "\r\n"
        "game (\r\n"
        "\tname \"Two Roms\" clone_of \"x\"\r\n"
        "\trom ( name a.bin size 16 crc 0000ABCD )\r\n"
        "\trom ( name \"b.bin\" size 4294967295 crc ffffffff sha1 "
        "a9993e364706816aba3e25717850c26c9cd0d89d )\r\n"
        ")\r\n"
        "resource ( name \"ignored\" )\r\n"
        "game ( name \"\" rom ( crc 01234567 ) )";
    DatFile file;
    QString error;
    ASSERT_TRUE(parse_dat(text, QStringLiteral("t.dat"), &file, &error)) << error.toStdString();
    EXPECT_EQ(file.name, QStringLiteral("Test"));
    EXPECT_EQ(file.version, QStringLiteral("1.0"));
    ASSERT_EQ(file.games.size(), 2);
    const DatGame &game = file.games[0];
    EXPECT_EQ(game.line, 3);
    EXPECT_EQ(game.name, QStringLiteral("Two Roms"));
    ASSERT_EQ(game.roms.size(), 2);
    EXPECT_EQ(game.roms[0].name, QStringLiteral("a.bin"));
    EXPECT_EQ(game.roms[0].crc, 0x0000ABCDu);
    EXPECT_TRUE(game.roms[0].sha1.isEmpty());
    EXPECT_EQ(game.roms[1].size, 0xFFFFFFFFu);
    EXPECT_EQ(game.roms[1].sha1.size(), 20);
    EXPECT_EQ(file.games[1].line, 9);
    EXPECT_TRUE(file.games[1].name.isEmpty());
}

struct BrokenCase {
    const char *what;
    QByteArray text;
    int line;
    const char *message;
};

TEST(DatParser, RefusesMalformedInput)
{
    const QByteArray longText(kDatMaxFieldBytes + 1, 'x');
    QByteArray deep = "game ";
    for (int i = 0; i < kDatMaxNesting + 1; ++i)
        deep += "( a ";
    const BrokenCase cases[] = {
        {"truncated in a block", "game (\n name \"x\"\n rom ( name \"a\" size 1", 3, "'(' opened on line 3 is not closed"},
        {"truncated after a field name", "game (\n name", 2, "'(' opened on line 1 is not closed"},
        {"truncated in quoted text", "game (\n name \"abc", 2, "quoted text not closed before the end of the file"},
        {"closing parenthesis too many", "game ( name x )\n)", 2, "expected a block name, found ')'"},
        {"block without parenthesis", "game name x", 1, "expected '(' after 'game', found 'name'"},
        {"quoted block name", "\"game\" ( )", 1, "expected a block name, found quoted text"},
        {"quote inside a word", "game ( name ab\"c\" )", 1, "quote inside an unquoted word"},
        {"text after a closing quote", "game ( name \"a\"b )", 1, "text directly after a closing quote"},
        {"quoted text over two lines", "game (\n name \"a\nb\" )", 2, "quoted text not closed on its line"},
        {"quoted field name", "game ( \"name\" x )", 1, "expected a field name, found quoted text"},
        {"field without value", "game (\n name\n)", 3, "field 'name' has no value"},
        {"huge quoted field", "game ( name \"" + longText + "\" )", 1, "field longer than 4096 bytes"},
        {"huge word", "game ( name " + longText + " )", 1, "field longer than 4096 bytes"},
        {"bad hex in crc", "game ( rom ( crc XYZ12345 ) )", 1, "crc is not 8 hexadecimal digits: 'XYZ12345'"},
        {"short crc", "game ( rom ( crc 1234 ) )", 1, "crc is not 8 hexadecimal digits"},
        {"short sha1", "game ( rom ( sha1 A9993E36 ) )", 1, "sha1 is not 40 hexadecimal digits"},
        {"bad md5", "game ( rom ( md5 0123456789abcdef0123456789abcdeg ) )", 1, "md5 is not 32 hexadecimal digits"},
        {"size with letters", "game ( rom ( size 12a ) )", 1, "size is not a byte count below 4 GiB: '12a'"},
        {"size beyond 32 bits", "game ( rom ( size 4294967296 ) )", 1, "size is not a byte count below 4 GiB"},
        {"rom without block", "game ( rom x )", 1, "'rom' must be a block"},
        {"crc given as a block", "game ( rom ( crc ( v 1 ) ) )", 1, "field 'crc' must be a value, not a block"},
        {"blocks nested too deep", deep, 1, "blocks nested more than 8 deep"},
        {"control character", QByteArray("game ( name a\x01 )"), 1, "control character"},
        {"zero byte", QByteArray("game ( name \"a\0b\" )", 19), 1, "control character"},
    };
    for (const BrokenCase &c : cases) {
        DatFile file;
        file.name = QStringLiteral("untouched");
        QString error;
        EXPECT_FALSE(parse_dat(c.text, QStringLiteral("broken.dat"), &file, &error)) << c.what;
        const QString prefix = QStringLiteral("broken.dat:%1: ").arg(c.line);
        EXPECT_TRUE(error.startsWith(prefix)) << c.what << ": " << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.message))) << c.what << ": " << error.toStdString();
        EXPECT_EQ(file.name, QStringLiteral("untouched")) << c.what;
        EXPECT_TRUE(file.games.isEmpty()) << c.what;
    }
}

TEST(DatParser, RefusesOversizedAndUnreadableFiles)
{
    DatFile file;
    QString error;
    EXPECT_FALSE(parse_dat(QByteArray(kDatMaxFileBytes + 1, ' '), QStringLiteral("big.dat"), &file, &error));
    EXPECT_EQ(error, QStringLiteral("big.dat: larger than 64 MiB"));

    EXPECT_FALSE(load_dat_file(QStringLiteral("/nonexistent/missing.dat"), &file, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("missing.dat: cannot be read: "))) << error.toStdString();
}

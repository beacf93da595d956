/*
 * Checks the DAT reader on real shipped lists, on small handwritten texts in clrmamepro and Logiqx
 * XML form, and on huge generated ones. The tests enter at three levels: load_dat_file takes a
 * path, parse_dat takes bytes already in memory, and read_dat pulls from a QIODevice and hands
 * each game to a callback. The first two fill a DatFile, which the tests compare field by field;
 * the refusals check the returned false and the error text, which starts with the file's name and,
 * for mistakes in the content, the line. The huge inputs come from GeneratedDat, a device that
 * makes its bytes on demand and records how far the heap grew while it was read.
 */
#include "cart/dat_parser.h"

#include <QIODevice>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <malloc.h>

namespace {

// Builds the full path of a DAT in the source folder. The macro has to expand to a string literal,
// because it is joined to "/" at compile time.
QString shipped(const char *name)
{
    return QStringLiteral(MDREADER_NOINTRO_DIR "/") + QString::fromUtf8(name);
}

// Looks a game up by its name or its comment, so a caller need not know which of the two a list
// uses for the title. The first match in file order wins. The pointer goes into file.games, so it
// lasts only while that DatFile lives and its list is unchanged; null means no match, and callers
// assert on that before using it.
const DatGame *findGame(const DatFile &file, const QString &name)
{
    for (const DatGame &game : file.games) {
        if (game.name == name || game.comment == name)
            return &game;
    }
    return nullptr;
}

} // namespace

// Pins the number of games in each shipped list, so a parser that drops or splits entries fails
// here. Replacing a shipped DAT with another edition means updating its count too.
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
        // The file was loaded by its full path, yet fileName holds just the last part, without the
        // folder.
        EXPECT_EQ(file.fileName, QString::fromUtf8(c.file));
        for (const DatGame &game : file.games) {
            // An assertion rather than an expectation, since the next line indexes roms[0] and
            // would read past an empty list.
            ASSERT_EQ(game.roms.size(), 1) << c.file << " line " << game.line;
            EXPECT_TRUE(game.roms[0].hasCrc) << c.file << " line " << game.line;
        }
    }
}

// Follows one entry through every kind of field: header text, game text, a decimal size, a
// hexadecimal CRC and the binary hashes. The size 524288 is 512 KiB.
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
    // Hashes are kept as raw bytes, 16 for MD5 and 20 for SHA-1, not as the text in the file.
    // toHex gives lowercase digits, so both sides are brought to uppercase before comparing.
    EXPECT_EQ(rom.md5.toHex().toUpper(), QByteArray("1BC674BE034E43C96B86487AC69D9293"));
    EXPECT_EQ(rom.sha1.toHex().toUpper(), QByteArray("6DDB7DE1E17E7F6CDB88927BD906352030DAA194"));
    EXPECT_EQ(rom.serial, QStringLiteral("00001009-00"));
}

// This list's roms carry a CRC but no size. hasSize keeps "not given" apart from a size that was
// given as 0.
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

// Accepts what real lists vary in: CRLF line ends, blank lines, whole blocks on one line, quoted
// and bare values, hex digits in either case, and no newline at the end. Unknown fields
// (clone_of), unknown nested blocks (extra) and unknown top-level blocks (resource) are skipped
// without an error.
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
    // Three blocks follow the header, but resource is not a game, so two are kept. The second has
    // an empty name and still counts.
    ASSERT_EQ(file.games.size(), 2);
    const DatGame &game = file.games[0];
    EXPECT_EQ(game.line, 3);
    EXPECT_EQ(game.name, QStringLiteral("Two Roms"));
    ASSERT_EQ(game.roms.size(), 2);
    EXPECT_EQ(game.roms[0].name, QStringLiteral("a.bin"));
    EXPECT_EQ(game.roms[0].crc, 0x0000ABCDu);
    EXPECT_TRUE(game.roms[0].sha1.isEmpty());
    // 4294967295 is the largest size that fits 32 bits and must be accepted; one more is refused
    // in RefusesMalformedInput.
    EXPECT_EQ(game.roms[1].size, 0xFFFFFFFFu);
    EXPECT_EQ(game.roms[1].sha1.size(), 20);
    EXPECT_EQ(file.games[1].line, 9);
    EXPECT_TRUE(file.games[1].name.isEmpty());
}

// One malformed input and its expected refusal, used for both the text and the XML form. `line`
// has to match the error's line exactly, while `message` only has to occur somewhere in the error,
// so a case may leave out the tail of a longer message.
struct BrokenCase {
    const char *what;
    QByteArray text;
    int line;
    const char *message;
};

TEST(DatParser, RefusesMalformedInput)
{
    // One byte over the field limit, so the case fails on the limit itself and not merely on
    // something far too large.
    const QByteArray longText(kDatMaxFieldBytes + 1, 'x');
    // Opens one block more than the nesting limit: with a limit of 8 this gives nine "( a " in a
    // row. None is closed, so the depth has to be refused when the ninth opens, before the missing
    // ")" is noticed at the end of the text.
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
        {"sha1 given as sha256", "game ( rom ( sha256 A9993E364706816ABA3E25717850C26C9CD0D89D ) )", 1,
         "sha256 is not 64 hexadecimal digits"},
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
        // A marker set beforehand: a refused DAT must leave the caller's DatFile as it was, with
        // neither a header name nor some of the games written into it.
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
    // Nothing but spaces, one byte over the limit, so only the size can be the reason for the
    // refusal. This error names no line, unlike the ones for malformed content.
    EXPECT_FALSE(parse_dat(QByteArray(kDatMaxFileBytes + 1, ' '), QStringLiteral("big.dat"), &file, &error));
    EXPECT_EQ(error, QStringLiteral("big.dat: larger than 64 MiB"));

    // The error shows the file's last path part, not its folder. What follows "cannot be read: "
    // depends on the reason, so only the start is compared.
    EXPECT_FALSE(load_dat_file(QStringLiteral("/nonexistent/missing.dat"), &file, &error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("missing.dat: cannot be read: "))) << error.toStdString();

    // A folder or a FIFO named like a DAT is not read (a FIFO would block).
    EXPECT_FALSE(load_dat_file(QStringLiteral("/"), &file, &error, QStringLiteral("root.dat")));
    // "/" has no last path part to show, so the call passes the name to use in the error as the
    // fourth argument.
    EXPECT_EQ(error, QStringLiteral("root.dat: cannot be read: not a regular file"));
}

// The same games written as clrmamepro text and as Logiqx XML read alike.
TEST(DatParser, ReadsLogiqxXmlLikeClrMamePro)
{
    // The game's serial and the rom's differ by a space ("T-11111-00" and "T-11111 -00"), so a
    // reader that mixes up the two fields is caught. Beta leaves out the optional fields, so the
    // comparison covers missing values too.
    const QByteArray text =
        "clrmamepro ( name \"Sega - Mega Drive - Genesis\" version \"20240101-000000\" )\n"
        "game (\n name \"Alpha (USA)\"\n comment \"Alpha (USA)\"\n region \"USA\"\n serial \"T-11111-00\"\n"
        " publisher \"Acme\"\n releaseyear \"1993\"\n"
        " rom ( name \"Alpha (USA).md\" size 131072 crc 0A1B2C3D md5 0123456789ABCDEF0123456789ABCDEF "
        "sha1 A9993E364706816ABA3E25717850C26C9CD0D89D sha256 BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD "
        "serial \"T-11111 -00\" )\n)\n"
        "game (\n name \"Beta & Co (Japan)\"\n comment \"Beta & Co (Japan)\"\n"
        " rom ( name \"Beta & Co (Japan).md\" size 262144 crc FFFFFFFF )\n)\n";
    // Carries the same data under Logiqx names: description stands for comment, year for
    // releaseyear, manufacturer for publisher, and the region is an attribute of release. It also
    // holds what must not disturb the result: a UTF-8 byte order mark, a DOCTYPE, the author
    // element, the id and status attributes, lowercase hashes, an escaped ampersand, and a machine
    // element in place of a game.
    const QByteArray xml =
        "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n"
        "<!DOCTYPE datafile PUBLIC \"-//Logiqx//DTD ROM Management Datafile//EN\" "
        "\"http://www.logiqx.com/Dats/datafile.dtd\">\n"
        "<datafile>\n"
        "\t<header>\n\t\t<name>Sega - Mega Drive - Genesis</name>\n\t\t<version>20240101-000000</version>\n"
        "\t\t<author>someone</author>\n\t</header>\n"
        "\t<game name=\"Alpha (USA)\" id=\"0001\">\n"
        "\t\t<description>Alpha (USA)</description>\n"
        "\t\t<year>1993</year>\n\t\t<manufacturer>Acme</manufacturer>\n"
        "\t\t<release name=\"Alpha (USA)\" region=\"USA\"/>\n\t\t<serial>T-11111-00</serial>\n"
        "\t\t<rom name=\"Alpha (USA).md\" size=\"131072\" crc=\"0a1b2c3d\" md5=\"0123456789abcdef0123456789abcdef\" "
        "sha1=\"a9993e364706816aba3e25717850c26c9cd0d89d\" sha256=\"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad\" "
        "serial=\"T-11111 -00\" status=\"verified\"/>\n"
        "\t</game>\n"
        "\t<machine name=\"Beta &amp; Co (Japan)\">\n"
        "\t\t<description>Beta &amp; Co (Japan)</description>\n"
        "\t\t<rom name=\"Beta &amp; Co (Japan).md\" size=\"262144\" crc=\"FFFFFFFF\"/>\n"
        "\t</machine>\n"
        "</datafile>\n";
    DatFile fromText;
    DatFile fromXml;
    QString error;
    ASSERT_TRUE(parse_dat(text, QStringLiteral("t.dat"), &fromText, &error)) << error.toStdString();
    ASSERT_TRUE(parse_dat(xml, QStringLiteral("x.dat"), &fromXml, &error)) << error.toStdString();
    EXPECT_EQ(fromXml.name, fromText.name);
    EXPECT_EQ(fromXml.version, QStringLiteral("20240101-000000"));
    ASSERT_EQ(fromText.games.size(), 2);
    ASSERT_EQ(fromXml.games.size(), 2);
    EXPECT_EQ(fromXml.games[0].line, 9);
    EXPECT_EQ(fromXml.games[1].line, 17);
    for (int i = 0; i < 2; ++i) {
        const DatGame &a = fromText.games[i];
        const DatGame &b = fromXml.games[i];
        EXPECT_EQ(a.name, b.name) << i;
        EXPECT_EQ(a.comment, b.comment) << i;
        EXPECT_EQ(a.region, b.region) << i;
        EXPECT_EQ(a.serial, b.serial) << i;
        EXPECT_EQ(a.publisher, b.publisher) << i;
        EXPECT_EQ(a.releaseYear, b.releaseYear) << i;
        ASSERT_EQ(b.roms.size(), 1) << i;
        const DatRom &ra = a.roms[0];
        const DatRom &rb = b.roms[0];
        EXPECT_EQ(ra.name, rb.name) << i;
        EXPECT_EQ(ra.hasSize, rb.hasSize) << i;
        EXPECT_EQ(ra.size, rb.size) << i;
        EXPECT_EQ(ra.hasCrc, rb.hasCrc) << i;
        EXPECT_EQ(ra.crc, rb.crc) << i;
        EXPECT_EQ(ra.md5, rb.md5) << i;
        EXPECT_EQ(ra.sha1, rb.sha1) << i;
        EXPECT_EQ(ra.sha256, rb.sha256) << i;
        EXPECT_EQ(ra.serial, rb.serial) << i;
    }
    // The loop only shows that both forms agree, which they would also do if both lost a field.
    // These checks pin the actual values.
    EXPECT_EQ(fromXml.games[0].roms[0].sha256.toHex().toUpper(), QByteArray("BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"));
    EXPECT_TRUE(fromXml.games[1].roms[0].sha256.isEmpty());
    EXPECT_EQ(fromXml.games[1].name, QStringLiteral("Beta & Co (Japan)"));

    // The same XML in UTF-16 of either byte order, with its mark, reads alike.
    const QString xmlText = QString::fromUtf8(xml.mid(3)).replace(QStringLiteral("version=\"1.0\""),
                                                                 QStringLiteral("version=\"1.0\" encoding=\"UTF-16\""));
    // xml.mid(3) has cut off the three-byte UTF-8 mark, so the UTF-16 mark put in front here is
    // the only one. The declaration was changed to name UTF-16, to agree with the bytes.
    for (const bool bigEndian : {false, true}) {
        QByteArray utf16 = bigEndian ? QByteArray("\xFE\xFF") : QByteArray("\xFF\xFE");
        for (const QChar c : xmlText) {
            const char high = char(c.unicode() >> 8);
            const char low = char(c.unicode() & 0xFF);
            // Writes each UTF-16 unit as two bytes in the chosen order: '<' (0x003C) becomes 00 3C
            // in big-endian and 3C 00 in little-endian. The explicit length of 1 matters, because
            // the high byte of ASCII text is zero and would be lost if it were taken as a C
            // string.
            utf16 += bigEndian ? QByteArray{&high, 1} + QByteArray{&low, 1} : QByteArray{&low, 1} + QByteArray{&high, 1};
        }
        DatFile fromUtf16;
        ASSERT_TRUE(parse_dat(utf16, QStringLiteral("u.dat"), &fromUtf16, &error)) << bigEndian << error.toStdString();
        ASSERT_EQ(fromUtf16.games.size(), 2) << bigEndian;
        EXPECT_EQ(fromUtf16.name, fromXml.name) << bigEndian;
        EXPECT_EQ(fromUtf16.games[1].name, fromXml.games[1].name) << bigEndian;
        EXPECT_EQ(fromUtf16.games[0].roms[0].sha1, fromXml.games[0].roms[0].sha1) << bigEndian;
    }
}

// `count` attributes a0="x>=" a1="x>=" ...: quoted '=' and '>' are no markup.
QByteArray many_attributes(int count)
{
    // Each value also holds a single quote, which must not end a value opened with a double quote.
    // The running number keeps the names distinct, since a repeated attribute name is an XML error
    // of its own and would hide the limit under test.
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += " a" + QByteArray::number(i) + "=\"x>='\"";
    return text;
}

TEST(DatParser, RefusesMalformedXml)
{
    const QByteArray head = "<?xml version=\"1.0\"?>\n<datafile>\n";
    // The head's datafile element is already one level, so adding as many elements as the limit
    // allows goes one too deep: 1 + 8 = 9.
    QByteArray deep = head;
    for (int i = 0; i < kDatMaxNesting; ++i)
        deep += "<a>";
    const QByteArray longName(kDatMaxFieldBytes + 1, 'x');
    const BrokenCase cases[] = {
        {"not closed", head + "<game name=\"a\">\n<rom name=\"a\"/>\n", 5, "Premature end of document"},
        {"mismatched tag", head + "<game name=\"a\">\n</rom>\n", 4, "Opening and ending tag mismatch"},
        {"wrong root", "<?xml version=\"1.0\"?>\n\n<softwarelist/>", 3, "not a Logiqx DAT: the root element is <softwarelist>"},
        {"bad crc", head + "<game>\n<rom crc=\"XYZ12345\"/></game></datafile>", 4, "crc is not 8 hexadecimal digits: 'XYZ12345'"},
        {"short sha1", head + "<game><rom sha1=\"a9993e36\"/></game></datafile>", 3, "sha1 is not 40 hexadecimal digits"},
        {"bad md5", head + "<game><rom md5=\"0123\"/></game></datafile>", 3, "md5 is not 32 hexadecimal digits"},
        {"short sha256", head + "<game><rom sha256=\"ba7816bf\"/></game></datafile>", 3,
         "sha256 is not 64 hexadecimal digits"},
        {"size with letters", head + "\n<game><rom size=\"12a\"/></game></datafile>", 4, "size is not a byte count below 4 GiB: '12a'"},
        {"size beyond 32 bits", head + "<game><rom size=\"4294967296\"/></game></datafile>", 3, "size is not a byte count"},
        {"huge attribute", head + "<game name=\"" + longName + "\"/></datafile>", 3, "field longer than 4096 bytes"},
        {"huge text", head + "<game><description>" + longName + "</description></game></datafile>", 3, "field longer than 4096 bytes"},
        {"nested too deep", deep, 3, "elements nested more than 8 deep"},
        {"undefined entity", head + "<game name=\"&bogus;\"/></datafile>", 3, "Entity 'bogus' not declared"},
        {"too many attributes", head + "<game name=\"a\">\n<rom " + many_attributes(kDatMaxAttributes + 1) + "/></game></datafile>",
         4, "an element with more than 64 attributes"},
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
    }
}

namespace {

// A DAT made on the fly: `head`, then `unit` repeated `count` times, then
// `tail`. It never exists in memory as a whole; every chunk the parser asks
// for samples the heap, so the test sees the parser's peak use.
class GeneratedDat : public QIODevice {
public:
    // m_total is computed from the members, not from the parameters, which have been moved from by
    // then. That works because C++ initializes members in the order they are declared, so the
    // three parts must stay declared above m_total.
    GeneratedDat(QByteArray head, QByteArray unit, QByteArray tail, qint64 count)
        : m_head(std::move(head)), m_unit(std::move(unit)), m_tail(std::move(tail)),
          m_total(m_head.size() + count * m_unit.size() + m_tail.size())
    {
        // Taken once the three parts are stored, so their own memory does not count as growth.
        m_baseline = heapInUse();
        open(QIODevice::ReadOnly);
    }

    // The values are unsigned, so a peak at or below the baseline is given as 0 instead of
    // wrapping round to a huge number.
    size_t peakGrowth() const { return m_peak > m_baseline ? m_peak - m_baseline : 0; }
    // Counts what was pulled out of the device, including bytes QIODevice may have buffered ahead
    // of the parser. The tests use it to see how early reading stopped.
    qint64 delivered() const { return m_pos; }
    qint64 total() const { return m_total; }

protected:
    // Fills the buffer piece by piece from whichever part m_pos lies in, and may stop in the
    // middle of a unit; the next call resumes there. With a 16-byte head and a 4-byte unit,
    // position 21 gives offset (21 - 16) % 4 = 1, so at most 3 bytes of that unit are copied
    // before the next turn. At the end it returns 0.
    qint64 readData(char *data, qint64 maxSize) override
    {
        // Measured on entry, when the parser still holds whatever it kept from the chunks before.
        m_peak = std::max(m_peak, heapInUse());
        const qint64 tailStart = m_total - m_tail.size();
        qint64 n = 0;
        while (n < maxSize && m_pos < m_total) {
            const QByteArray *part = &m_unit;
            // Assumes the position is within the repeated units. For the head and the tail, offset
            // and left are replaced below, so the value worked out here is not used there.
            qint64 offset = (m_pos - m_head.size()) % m_unit.size();
            qint64 left = std::min<qint64>(m_unit.size() - offset, tailStart - m_pos);
            if (m_pos < m_head.size()) {
                part = &m_head;
                offset = m_pos;
                left = m_head.size() - offset;
            } else if (m_pos >= tailStart) {
                part = &m_tail;
                offset = m_pos - tailStart;
                left = m_tail.size() - offset;
            }
            const qint64 k = std::min(left, maxSize - n);
            std::memcpy(data + n, part->constData() + offset, size_t(k));
            n += k;
            m_pos += k;
        }
        return n;
    }
    // QIODevice declares this pure virtual, so it needs a body; -1 reports that writing is not
    // possible.
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    // glibc's count of malloc bytes in use, for the whole process and not just the parser. Only
    // the difference from the baseline has a meaning, and allocations made elsewhere during a read
    // would be counted as well.
    static size_t heapInUse() { return mallinfo2().uordblks; }

    const QByteArray m_head, m_unit, m_tail;
    const qint64 m_total;
    qint64 m_pos = 0;
    size_t m_baseline = 0;
    size_t m_peak = 0;
};

} // namespace

// 60 MiB of short tokens (and 8 MiB of other shapes): memory stays bounded by what is kept, whatever the
// text's size, and a DAT that would keep too much is refused by its limit.
TEST(DatParser, HugeDatsOfShortTokensStayBounded)
{
    constexpr qint64 kSixtyMiB = 60ll * 1024 * 1024;
    constexpr qint64 kEightMiB = 8ll * 1024 * 1024;
    const struct {
        const char *what;
        qint64 bytes;
        QByteArray head, unit, tail;
        qint64 games; // -1: refused with `message`; -2: one per unit
        size_t heapLimit;
        const char *message;
    } cases[] = {
        {"one block of unknown fields", kSixtyMiB, "game ( name \"x\"\n", "a b\n", " )\n", 1, 4u << 20, ""},
        {"nested unknown blocks", kEightMiB, "game (\n", "a ( b ( c d ) )\n", ")\n", 1, 4u << 20, ""},
        {"games without roms", kEightMiB, "", "game ( name g )\n", "", -2, 4u << 20, ""},
        {"one value repeated", kEightMiB, "game (\n", "name x\n", ")\n", 1, 4u << 20, ""},
        // The roms kept up to the limit are what memory holds.
        {"roms beyond the limit", kEightMiB, "game (\n", "rom ( crc 00000000 )\n", ")\n", -1, 48u << 20,
         "big.dat:262146: more than 262144 roms"},
    };
    for (const auto &c : cases) {
        // Whole units only, so the text may fall a few bytes short of the requested size but never
        // ends in a broken unit.
        const qint64 units = c.bytes / c.unit.size();
        GeneratedDat device(c.head, c.unit, c.tail, units);
        qint64 games = 0;
        QString error;
        // The callback counts the games and keeps none, so the measured growth is what the parser
        // itself holds.
        const bool ok = read_dat(&device, QStringLiteral("big.dat"), nullptr, [&games](DatGame &) { ++games; },
                                 &error);
        EXPECT_EQ(ok, c.games != -1) << c.what << ": " << error.toStdString();
        if (c.games != -1) {
            EXPECT_EQ(games, c.games == -2 ? units : c.games) << c.what;
            // Shows that the text was read to its end, so a low peak cannot come from stopping
            // early.
            EXPECT_EQ(device.delivered(), device.total()) << c.what;
        } else {
            EXPECT_EQ(error, QString::fromUtf8(c.message)) << c.what;
        }
        EXPECT_LT(device.peakGrowth(), c.heapLimit) << c.what;
    }
}

// The XML reader would hold a huge tag or text whole before reporting it: the
// DAT is refused at the first long stretch without markup instead.
TEST(DatParser, HugeXmlTokensStayBounded)
{
    const struct {
        const char *what;
        QByteArray head, unit, tail;
    } cases[] = {
        {"huge attribute", "<?xml version=\"1.0\"?>\n<datafile>\n<game name=\"", "abcdefgh", "\"/></datafile>"},
        {"huge text", "<?xml version=\"1.0\"?>\n<datafile>\n<game><description>", "abcdefgh",
         "</description></game></datafile>"},
    };
    for (const auto &c : cases) {
        GeneratedDat device(c.head, c.unit, c.tail, 60ll * 1024 * 1024 / c.unit.size());
        QString error;
        EXPECT_FALSE(read_dat(&device, QStringLiteral("big.xml"), nullptr, [](DatGame &) {}, &error)) << c.what;
        EXPECT_EQ(error, QStringLiteral("big.xml:3: more than 65536 bytes without markup")) << c.what;
        // Less than 1 MiB of the 60 may be pulled before the refusal, which shows that the check
        // works during reading and not after the whole token has been gathered.
        EXPECT_LT(device.delivered(), 1024 * 1024) << c.what;
        EXPECT_LT(device.peakGrowth(), size_t(4) << 20) << c.what;
    }
}

TEST(DatParser, StopsReadingPastTheSizeLimit)
{
    // The unit is 16 bytes long, so this makes a well-formed DAT 1 MiB over the limit; its size is
    // the only thing wrong with it.
    GeneratedDat device("", "game ( name g )\n", "", (qint64(kDatMaxFileBytes) + 1024 * 1024) / 16);
    QString error;
    EXPECT_FALSE(read_dat(&device, QStringLiteral("big.dat"), nullptr, [](DatGame &) {}, &error));
    EXPECT_EQ(error, QStringLiteral("big.dat: larger than 64 MiB"));
    // The reader may overshoot by up to 64 KiB, since it pulls the text in chunks and notices the
    // excess only after one has arrived. It must not go on to the end of the remaining 1 MiB.
    EXPECT_LE(device.delivered(), qint64(kDatMaxFileBytes) + 64 * 1024);
}

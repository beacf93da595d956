/*
 * Checks how cartridge dumps are looked up in No-Intro DAT files: reading text and XML lists,
 * joining them into one database, finding entries by hash, name or serial, wording the reports,
 * and caching parsed indexes on disk. Most tests write small DATs into a temporary folder, with
 * hashes computed from synthetic ROMs, so that list and dump agree by construction. A
 * NoIntroDatabase is then made over the folder and queried directly or through verify_dump and
 * verify_report_lines. The DATs have to be on disk before the database that reads them is made.
 * The shared database and the environment variables belong to the whole process, so the tests that
 * use them depend on order or restore what they change.
 */
#include "forge_crc.h"

#include "cart/identify.h"
#include "cart/nointro.h"
#include "cart/nointro_index.h"
#include "cart/verify.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include <pwd.h>
#include <unistd.h>

namespace {

// A synthetic ROM of `size` bytes: a pattern from `seed` with the header's
// serial field set.
std::vector<uint8_t> makeRom(int size, uint8_t seed, const char *serial)
{
    std::vector<uint8_t> rom(static_cast<size_t>(size));
    // Since 7 is odd, the pattern runs through all 256 byte values before it repeats, and another
    // seed shifts it. ROMs of one size but different seeds therefore differ in their bytes and
    // their hashes.
    for (size_t i = 0; i < rom.size(); ++i)
        rom[i] = uint8_t(i * 7 + seed);
    // The field is blanked after the pattern is laid down, so a short serial is followed by blanks
    // and not by pattern bytes. The copy below is not capped: `serial` must not be longer than
    // kHeaderSerialLength.
    std::memset(&rom[kHeaderSerialOffset], ' ', kHeaderSerialLength);
    std::memcpy(&rom[kHeaderSerialOffset], serial, std::strlen(serial));
    return rom;
}

// QByteArray::number drops leading zeros, so the digits are filled up to eight: 0xABCD becomes
// 0000ABCD. The report test compares this same text with the CRC32 line, which is why the case
// matters too.
QByteArray crcHex(const std::vector<uint8_t> &rom)
{
    return QByteArray::number(cart_crc32(rom.data(), int(rom.size())), 16).rightJustified(8, '0').toUpper();
}

// rom_sha1 gives the raw digest, the form findBySha1 takes; the hex digits are for the DAT texts
// and the report lines.
QByteArray sha1Hex(const std::vector<uint8_t> &rom)
{
    return rom_sha1(rom.data(), int(rom.size())).toHex().toUpper();
}

// Without the SHA-1 the entry can only be matched by CRC-32 and size, which is how the Gamma
// entries are made.
QByteArray romLine(const std::vector<uint8_t> &rom, bool withSha1)
{
    QByteArray line = "\trom ( name \"x.md\" size " + QByteArray::number(qulonglong(rom.size())) + " crc " + crcHex(rom);
    if (withSha1)
        line += " sha1 " + sha1Hex(rom);
    return line + " )\n";
}

// `rom` goes in as it stands, so it must be a whole line from romLine. Name and serial are put
// between quotes without escaping and must hold none themselves.
QByteArray game(const char *name, const char *serial, const QByteArray &rom)
{
    return QByteArray("game (\n\tname \"") + name + "\"\n\tserial \"" + serial + "\"\n" + rom + ")\n";
}

// Opening for writing alone empties a file that exists, so this also replaces a DAT. The file is
// closed on return, and a reader started afterwards sees all of it. A failed ASSERT leaves only
// this function: the test is marked as failed but its caller goes on.
void writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(text), text.size());
}

// A folder of DATs together with the ROMs they list. The members are initialised before SetUp
// runs, so the ROMs exist when their hashes are written, and GoogleTest makes a new fixture, hence
// a new folder, for each test.
class NoIntroFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each entry serves a case: two Alpha revisions under one product code, two Gammas with
        // the same whole serial but different sizes and no SHA-1, and a serial made of zeros that
        // must not identify a game.
        ASSERT_TRUE(dir.isValid());
        // An older list and a newer one that renames Alpha.
        writeFile(dir.filePath(QStringLiteral("old.dat")),
                  "clrmamepro ( name \"MD\" version \"2020.01.01\" )\n"
                  + game("Alpha (USA)", "T-11111-00", romLine(alpha, true))
                  + game("Alpha (USA) (Rev 1)", "T-11111-01", romLine(alphaRev1, true))
                  + game("Beta (Japan)", "MK-2222-00", romLine(beta, true))
                  + game("Gamma (Europe)", "T-33333-00", romLine(gamma, false))
                  + game("Gamma (Europe) (Rev 1)", "T-33333-00", romLine(gammaBig, false))
                  + game("Placeholder (USA)", "00000000-00", romLine(placeholder, true)));
        // The header's version decides which list is newer. This one has the same Alpha bytes
        // under another name, so lookups should give this name.
        writeFile(dir.filePath(QStringLiteral("new.dat")),
                  "clrmamepro ( name \"MD\" version \"2021.06.01\" )\n"
                  + game("Alpha (USA, Europe)", "T-11111-00", romLine(alpha, true)));
        // These blocks have neither a name nor a size and are joined to the listed ROMs by CRC-32.
        // Alpha's publisher and year come in separate blocks that must both reach the entry, and
        // Beta gains a second serial.
        writeFile(dir.filePath(QStringLiteral("meta.dat")),
                  "game ( comment \"Alpha\" publisher \"Acme\" rom ( crc " + crcHex(alpha) + " ) )\n"
                  "game ( comment \"Alpha\" releaseyear \"1993\" rom ( crc " + crcHex(alpha) + " ) )\n"
                  "game ( comment \"Beta\" serial \"T-44444\" rom ( crc " + crcHex(beta) + " ) )\n");
        // The text ends on its third line inside an open rom block. It must give one error with
        // that line number and not keep the other lists from loading.
        writeFile(dir.filePath(QStringLiteral("broken.dat")), "game (\n name \"x\"\n rom ( size 1");
        // A file with another extension in the folder is to be passed over, without an error of
        // its own.
        writeFile(dir.filePath(QStringLiteral("notes.txt")), "not a DAT");
    }

    // EXPECT is used because ASSERT cannot stand in a function that returns a value. The result
    // may therefore be null, and callers check it before they use it.
    const NoIntroEntry *only(const QVector<const NoIntroEntry *> &found)
    {
        EXPECT_EQ(found.size(), 1);
        return found.isEmpty() ? nullptr : found.first();
    }

    QTemporaryDir dir;
    // The serials are written as in a header, with GM in front and sometimes a blank before the
    // revision, while the DATs above write them without either. A match by serial thus also tests
    // that both forms are brought together.
    const std::vector<uint8_t> alpha = makeRom(0x20000, 1, "GM T-11111 -00");
    const std::vector<uint8_t> alphaRev1 = makeRom(0x20000, 2, "GM T-11111 -01");
    const std::vector<uint8_t> beta = makeRom(0x40000, 3, "GM MK-2222 -00");
    const std::vector<uint8_t> gamma = makeRom(0x20000, 4, "GM T-33333-00");
    // Has Gamma's serial at twice its size, so that a question about the largest size has two
    // answers to choose from.
    const std::vector<uint8_t> gammaBig = makeRom(0x40000, 5, "GM T-33333-00");
    const std::vector<uint8_t> placeholder = makeRom(0x20000, 6, "GM 00000000-00");
};

} // namespace

TEST(SerialProductCode, NormalisesHeaderAndListSerials)
{
    // Blanks around the serial, the GM prefix, the two-digit revision and the hyphens go, and
    // letters become capitals: "GM T-48073 -00" ends as T48073. In "T-48073" the digits after the
    // hyphen are no revision and stay. Leading zeros are kept, but a number made only of zeros or
    // X is a placeholder and gives an empty code.
    const struct {
        const char *serial;
        const char *code;
    } cases[] = {
        {"GM T-48073 -00", "T48073"},
        {"T-48073-00", "T48073"},
        {"T-48073", "T48073"},
        {"  gm t-48073-01 ", "T48073"},
        {"GM 00001009-00", "00001009"},
        {"00001009-00", "00001009"},
        {"GM MK-1239 -00", "MK1239"},
        {"T-12345--00", "T12345"},
        {"GM 95004 JT", "95004JT"},
        {"1717", "1717"},
        {"00000000-00", ""},
        {"MK-0000-00", ""},
        {"T-XXXXX-00", ""},
        {"GM XXXXXXXX-XX", ""},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(serial_product_code(QString::fromLatin1(c.serial)), QString::fromLatin1(c.code)) << c.serial;
}

// The whole serial keeps the revision that tells a game's revisions apart,
// written the way headers and DATs write it.
TEST(WholeSerial, KeepsTheRevision)
{
    // Only the GM prefix, the blanks and surplus hyphens go: "T-49013--03" becomes T-49013-03 and
    // a hyphen at the end is dropped. Unlike the product code, a serial of zeros is kept as it is.
    const struct {
        const char *serial;
        const char *whole;
    } cases[] = {
        {"GM T-50086 -01", "T-50086-01"},
        {"T-50086-01", "T-50086-01"},
        {"T-49013--03", "T-49013-03"},
        {"  gm mk-1079-00 ", "MK-1079-00"},
        {"MK-1307", "MK-1307"},
        {"GM 00000000-00", "00000000-00"},
        {"T-12345-", "T-12345"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(whole_serial(QString::fromLatin1(c.serial)), QString::fromLatin1(c.whole)) << c.serial;
}

// What sizes a dump told by the bus can end at, and the entries named alone.
TEST_F(NoIntroFixture, ListsLengthsAndFindsEntriesByNameAndWholeSerial)
{
    const NoIntroDatabase db(dir.path());
    // Each size appears once and in rising order, however many entries have it.
    EXPECT_EQ(db.dumpSizes(), (QVector<uint32_t>{0x20000, 0x40000}));
    // Gamma has 0x20000 bytes and its Rev 1 has 0x40000 under the same whole serial; the larger
    // one is the answer.
    EXPECT_EQ(db.largestSizeOfWholeSerial(QStringLiteral("GM T-33333 -00")), 0x40000u);
    // A placeholder serial still gives a size here, whereas findBySerial finds nothing for it.
    EXPECT_EQ(db.largestSizeOfWholeSerial(QStringLiteral("GM 00000000-00")), 0x20000u);
    // The revision counts in this lookup: both Gammas are -00, so -01 matches neither and the size
    // is 0.
    EXPECT_EQ(db.largestSizeOfWholeSerial(QStringLiteral("GM T-33333-01")), 0u);
    const NoIntroEntry *named = db.findByName(QStringLiteral("Alpha (USA) (Rev 1)"));
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->crc, cart_crc32(alphaRev1.data(), int(alphaRev1.size())));
    // Names are compared whole; the beginning of a name finds nothing.
    EXPECT_EQ(db.findByName(QStringLiteral("Alpha")), nullptr);
}

TEST_F(NoIntroFixture, LoadsEveryListAndKeepsTheErrors)
{
    const NoIntroDatabase db(dir.path());
    // Six entries from old.dat and one from new.dat. Alpha is counted in both lists, and the
    // metadata blocks add no entries.
    EXPECT_EQ(db.entryCount(), 7);
    ASSERT_EQ(db.loadErrors().size(), 1);
    EXPECT_TRUE(db.loadErrors().first().startsWith(dir.filePath(QStringLiteral("broken.dat:3: "))))
        << db.loadErrors().first().toStdString();
}

TEST_F(NoIntroFixture, FindsDumpsBySha1ThenByCrcAndSize)
{
    const NoIntroDatabase db(dir.path());

    // Listed by both DATs: the newer name wins; metadata joined by CRC-32.
    const NoIntroEntry *entry = db.findBySha1(rom_sha1(alpha.data(), int(alpha.size())));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->name, QStringLiteral("Alpha (USA, Europe)"));
    EXPECT_EQ(entry->source, QStringLiteral("new.dat"));
    EXPECT_EQ(entry->publisher, QStringLiteral("Acme"));
    EXPECT_EQ(entry->releaseYear, QStringLiteral("1993"));

    // Gamma records no SHA-1: found by CRC-32 and size.
    const VerifyReport gammaReport = verify_dump(gamma.data(), int(gamma.size()), db);
    // The entry has no SHA-1 to compare, so agreement in CRC-32 and size is enough to verify it.
    EXPECT_TRUE(gammaReport.verified);
    EXPECT_EQ(gammaReport.match.name, QStringLiteral("Gamma (Europe)"));

    // The same bytes at another size are another dump.
    FileHashes longer = rom_digests(gamma.data(), int64_t(gamma.size())).hashes();
    // The hashes stay Gamma's while the size becomes that of its Rev 1, so a lookup that looked at
    // the checksum or the size alone would find an entry here.
    longer.size = 0x40000;
    EXPECT_EQ(db.findDump(longer), nullptr);
}

TEST_F(NoIntroFixture, SameCrcButOtherSha1IsNoMatch)
{
    // A dump whose CRC-32 and size are Alpha's but whose bytes differ.
    std::vector<uint8_t> fake = makeRom(0x20000, 9, "GM T-11111 -00");
    // Rewrites only the last four bytes, so the header's serial stays readable and seed 9 keeps
    // the rest unlike Alpha.
    forge_crc32(fake, cart_crc32(alpha.data(), int(alpha.size())));
    // Makes sure of the premise: with equal SHA-1 values the dump would rightly be verified and
    // the test would show nothing.
    ASSERT_NE(rom_sha1(fake.data(), int(fake.size())), rom_sha1(alpha.data(), int(alpha.size())));

    const NoIntroDatabase db(dir.path());
    const VerifyReport report = verify_dump(fake.data(), int(fake.size()), db);
    EXPECT_FALSE(report.verified);
    const QStringList lines = verify_report_lines(report);
    EXPECT_TRUE(lines.contains(QStringLiteral("No-Intro: no database entry matches this dump."))) << lines.join('\n').toStdString();
    // With no match, the report names what the header's serial leads to. Both revisions appear
    // although the serial ends in -00, because the candidates are found by product code. 131072 is
    // 0x20000 in decimal.
    EXPECT_TRUE(lines.contains(QStringLiteral("Expected for GM T-11111 -00: Alpha (USA, Europe) (131072 bytes)")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Expected for GM T-11111 -00: Alpha (USA) (Rev 1) (131072 bytes)")));
}

TEST_F(NoIntroFixture, VerifiedDumpReport)
{
    const NoIntroDatabase db(dir.path());
    const VerifyReport report = verify_dump(beta.data(), int(beta.size()), db);
    ASSERT_TRUE(report.verified);
    const QStringList lines = verify_report_lines(report);
    // Stops the test before the fixed positions below are read from a list that is too short. With
    // four lines or more, the two hash lines at the front and the two verdict lines at the end are
    // different lines.
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[lines.size() - 2], QStringLiteral("No-Intro: Beta (Japan) verified"));
    EXPECT_EQ(lines.last(), QStringLiteral("No-Intro: matched by SHA-1, the strongest hash the entry lists."));
    EXPECT_EQ(lines[0], QStringLiteral("CRC32: ") + QString::fromLatin1(crcHex(beta)));
    EXPECT_EQ(lines[1], QStringLiteral("SHA-1: ") + QString::fromLatin1(sha1Hex(beta)));
}

TEST_F(NoIntroFixture, LooksUpHeaderSerials)
{
    const NoIntroDatabase db(dir.path());

    // One candidate, by the list's own serial and by a metadata serial.
    for (const char *serial : {"GM MK-2222 -00", "GM T-44444 -00"}) {
        const NoIntroEntry *entry = only(db.findBySerial(QString::fromLatin1(serial)));
        ASSERT_NE(entry, nullptr) << serial;
        EXPECT_EQ(entry->name, QStringLiteral("Beta (Japan)"));
    }

    // Two revisions; Alpha, listed twice, counts once.
    const QVector<const NoIntroEntry *> alphas = db.findBySerial(QStringLiteral("GM T-11111 -00"));
    // Three entries have this product code, but two of them list the same ROM and are merged under
    // the newer list's name.
    ASSERT_EQ(alphas.size(), 2);
    EXPECT_EQ(alphas[0]->name, QStringLiteral("Alpha (USA, Europe)"));
    EXPECT_EQ(alphas[1]->name, QStringLiteral("Alpha (USA) (Rev 1)"));

    // Placeholder (USA) has exactly this serial, yet its product code is empty, and an empty code
    // must not match.
    EXPECT_TRUE(db.findBySerial(QStringLiteral("GM 00000000-00")).isEmpty());
    EXPECT_TRUE(db.findBySerial(QStringLiteral("GM T-99999 -00")).isEmpty());
}

TEST_F(NoIntroFixture, InfoLine)
{
    const NoIntroDatabase db(dir.path());
    // Within this test the name hides the fixture's ROM of the same name.
    const QVector<const NoIntroEntry *> beta = db.findBySerial(QStringLiteral("GM MK-2222 -00"));
    // The size is shown in units of 1024 bytes: 0x40000 is 262144 bytes, or 256KB.
    EXPECT_EQ(database_info_line(beta), QStringLiteral("Database: Beta (Japan) (256KB)"));

    const QVector<const NoIntroEntry *> alphas = db.findBySerial(QStringLiteral("GM T-11111 -00"));
    EXPECT_EQ(database_info_line(alphas),
              QStringLiteral("Database candidates: Alpha (USA, Europe) (128KB), Alpha (USA) (Rev 1) (128KB)"));
    // Without candidates the line is empty, with no "Database" label left standing.
    EXPECT_EQ(database_info_line({}), QString());
}

// A serial shared by dozens of entries names the first five and counts the rest.
TEST(NoIntroInfoLine, LongCandidateListsAreCut)
{
    // Two more than the line names, so the count at its end has to read 2.
    QVector<NoIntroEntry> entries(7);
    QVector<const NoIntroEntry *> candidates;
    for (int i = 0; i < entries.size(); ++i) {
        entries[i].name = QStringLiteral("Game %1").arg(i);
        entries[i].size = 0x20000;
        // The pointers lead into `entries`, which must not be resized from here on.
        candidates << &entries[i];
    }
    EXPECT_EQ(database_info_line(candidates),
              QStringLiteral("Database candidates: Game 0 (128KB), Game 1 (128KB), Game 2 (128KB), "
                             "Game 3 (128KB), Game 4 (128KB), 2 more"));
}

TEST_F(NoIntroFixture, ConcurrentFirstUseLoadsOnce)
{
    const NoIntroDatabase db(dir.path());
    const QByteArray sha1 = rom_sha1(beta.data(), int(beta.size()));
    // Each thread writes a slot of its own, so the results need no lock; they are read only after
    // all threads have been joined.
    const NoIntroEntry *found[4] = {};
    std::vector<std::thread> threads;
    for (auto &slot : found)
        threads.emplace_back([&db, &sha1, &slot] { slot = db.findBySha1(sha1); });
    for (std::thread &thread : threads)
        thread.join();
    // If the threads had each loaded the lists, the lookups could return entries at different
    // addresses or the count could rise above seven. Comparing pointers, not names, is what makes
    // the first case visible.
    ASSERT_NE(found[0], nullptr);
    for (const NoIntroEntry *entry : found)
        EXPECT_EQ(entry, found[0]);
    EXPECT_EQ(db.entryCount(), 7);
}

TEST(NoIntroDatabase, MissingFolderIsAnEmptyDatabase)
{
    QTemporaryDir dir;
    // The path lies inside a new temporary folder, which makes sure that nothing exists there.
    const QString missing = dir.filePath(QStringLiteral("none"));
    const NoIntroDatabase db(missing);
    EXPECT_EQ(db.entryCount(), 0);
    const std::vector<uint8_t> rom(0x20000, 0);
    const QStringList lines = verify_report_lines(verify_dump(rom.data(), int(rom.size()), db));
    // The filter keeps every line with this label, so the comparison also shows that nothing about
    // a failed match is added. A user without a database is told where it was looked for.
    EXPECT_EQ(lines.filter(QStringLiteral("No-Intro: ")), QStringList{QStringLiteral("No-Intro: no database found in ") + missing});
}

TEST(NoIntroDatabase, ShippedDatabase)
{
    // The build supplies this path as a string literal, which QStringLiteral requires.
    const NoIntroDatabase db(QStringLiteral(MDREADER_NOINTRO_DIR));
    EXPECT_TRUE(db.loadErrors().isEmpty()) << db.loadErrors().join('\n').toStdString();
    // The count is exact and has to be changed together with the shipped lists.
    EXPECT_EQ(db.entryCount(), 3365 + 207);

    // findBySha1 takes the 20 raw bytes, so the 40 digits are converted first.
    const NoIntroEntry *sonic = db.findBySha1(QByteArray::fromHex("6DDB7DE1E17E7F6CDB88927BD906352030DAA194"));
    ASSERT_NE(sonic, nullptr);
    EXPECT_EQ(sonic->name, QStringLiteral("Sonic The Hedgehog (USA, Europe)"));
    EXPECT_EQ(sonic->size, 524288u);

    const QVector<const NoIntroEntry *> duel = db.findBySerial(QStringLiteral("GM T-48073 -00"));
    ASSERT_FALSE(duel.isEmpty());
    EXPECT_EQ(duel.first()->name, QStringLiteral("007 Shitou - The Duel (Japan) (En)"));
    EXPECT_EQ(duel.first()->publisher, QStringLiteral("Domark"));
    EXPECT_EQ(duel.first()->releaseYear, QStringLiteral("1993"));
}

// The shipped folder, the user's folder and DAT files named one by one make
// one database; XML DATs and text DATs alike, the newest winning.
TEST(NoIntroDatabase, ReadsEverySourceAndFormat)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString shipped = root.filePath(QStringLiteral("shipped"));
    const QString user = root.filePath(QStringLiteral("user"));
    ASSERT_TRUE(QDir().mkpath(shipped) && QDir().mkpath(user));
    const std::vector<uint8_t> alpha = makeRom(0x20000, 1, "GM T-11111 -00");
    const std::vector<uint8_t> delta = makeRom(0x20000, 2, "GM T-22222 -00");
    const std::vector<uint8_t> omega = makeRom(0x20000, 3, "GM T-33333 -00");
    writeFile(shipped + QStringLiteral("/md.dat"), "clrmamepro ( version \"2020.01.01\" )\n"
                                                    + game("Alpha (Old Name)", "T-11111-00", romLine(alpha, true)));
    // In XML the values are attributes, and Delta's serial stands on its rom element instead of on
    // the game. The version is also written in another style than the text DAT's 2020.01.01 and
    // still has to count as newer.
    const QByteArray xml = "<?xml version=\"1.0\"?>\n<datafile><header><version>20240101-000000</version></header>\n"
                           "<game name=\"Alpha (USA)\"><rom name=\"a.md\" size=\"131072\" crc=\"" + crcHex(alpha)
        + "\" sha1=\"" + sha1Hex(alpha) + "\"/></game>\n"
                                         "<game name=\"Delta (USA)\"><rom name=\"d.md\" size=\"131072\" crc=\"" + crcHex(delta)
        + "\" sha1=\"" + sha1Hex(delta) + "\" serial=\"T-22222-00\"/></game>\n</datafile>\n";
    writeFile(user + QStringLiteral("/Sega - Mega Drive (20240101-000000).xml"), xml);
    writeFile(user + QStringLiteral("/notes.txt"), "not a DAT");
    // Neither .dat nor .xml: a file that is named outright is read whatever its extension.
    const QString extra = root.filePath(QStringLiteral("mine.datfile"));
    writeFile(extra, game("Omega (Proto)", "T-33333-00", romLine(omega, true)));
    const QString missing = root.filePath(QStringLiteral("missing.dat"));

    // The arguments are the folders, the single files and the cache folder. An empty folder name
    // is allowed and must be ignored.
    const NoIntroDatabase db({shipped, user, QString()}, {extra, missing}, QString());
    const NoIntroDatabase none({shipped + QStringLiteral("/none"), QString(), user + QStringLiteral("/none")}, {},
                               QString());
    const QStringList noneLines = verify_report_lines(verify_dump(alpha.data(), int(alpha.size()), none));
    // The message lists the two folders that were asked for and leaves out the empty name between
    // them.
    EXPECT_TRUE(noneLines.contains(QStringLiteral("No-Intro: no database found in %1/none, %2/none").arg(shipped, user)))
        << noneLines.join('\n').toStdString();
    // Alpha counts twice, once for each list, and Delta and Omega once each.
    EXPECT_EQ(db.entryCount(), 4);
    // A file that was named but cannot be read is an error with the system's reason; notes.txt in
    // the user's folder is none.
    ASSERT_EQ(db.loadErrors().size(), 1);
    EXPECT_TRUE(db.loadErrors().first().startsWith(missing + QStringLiteral(": cannot be read: ")))
        << db.loadErrors().first().toStdString();
    const struct {
        // A reference, so the table does not copy the ROMs; they are declared above it and outlive
        // it.
        const std::vector<uint8_t> &rom;
        const char *name;
    } cases[] = {{alpha, "Alpha (USA)"}, {delta, "Delta (USA)"}, {omega, "Omega (Proto)"}};
    for (const auto &c : cases) {
        const NoIntroEntry *entry = db.findBySha1(rom_sha1(c.rom.data(), int(c.rom.size())));
        ASSERT_NE(entry, nullptr) << c.name;
        EXPECT_EQ(entry->name, QString::fromLatin1(c.name));
    }
    // Also shows that a serial given on the rom element is found like one given on the game.
    const QVector<const NoIntroEntry *> bySerial = db.findBySerial(QStringLiteral("GM T-22222 -00"));
    ASSERT_EQ(bySerial.size(), 1);
    EXPECT_EQ(bySerial[0]->name, QStringLiteral("Delta (USA)"));
}

TEST(NoIntroDatabase, SharedDatFilesOnlyBeforeFirstUse)
{
    const QString path = QStringLiteral("/tmp/extra.dat");
    // This has to come before the first call of shared() in the process, because from then on the
    // list of files is closed. Another test that used the shared database earlier in the same run
    // would make this line fail.
    EXPECT_TRUE(NoIntroDatabase::addSharedDatFile(path));
    EXPECT_TRUE(NoIntroDatabase::shared().files().contains(path));
    // The call above has already used the shared database, so a late file is refused by the return
    // value and does not get into the list.
    EXPECT_FALSE(NoIntroDatabase::addSharedDatFile(QStringLiteral("/tmp/late.dat")));
    EXPECT_FALSE(NoIntroDatabase::shared().files().contains(QStringLiteral("/tmp/late.dat")));
    // The user's folder stands second in the list. value() gives an empty string for a list that
    // is too short, so the test fails there without reading out of range.
    EXPECT_EQ(NoIntroDatabase::shared().directories().value(1), NoIntroDatabase::userDirectory());
    EXPECT_TRUE(NoIntroDatabase::userDirectory().endsWith(QStringLiteral("/mdreader/nointro")));
    EXPECT_TRUE(NoIntroDatabase::defaultCacheDirectory().endsWith(QStringLiteral("/mdreader")));
}

namespace {

// Sets an environment variable for the length of a scope.
class ScopedVariable {
public:
    // The old value is read in the initialiser list, before the body overwrites it. `had` is
    // needed because qgetenv gives an empty value both for a variable set to nothing and for one
    // that is not set.
    ScopedVariable(const char *name, const QString &value)
        : name(name), old(qgetenv(name)), had(qEnvironmentVariableIsSet(name))
    {
        qputenv(name, QFile::encodeName(value));
    }
    // Puts the variable back as it was: one that did not exist is removed, not left behind empty.
    ~ScopedVariable()
    {
        if (had)
            qputenv(name, old);
        else
            qunsetenv(name);
    }
    // A copy would restore the variable a second time and at the wrong moment.
    ScopedVariable(const ScopedVariable &) = delete;
    ScopedVariable &operator=(const ScopedVariable &) = delete;

private:
    // Only the pointer is kept, so the name has to outlive the object, as a string literal does.
    const char *name;
    QByteArray old;
    bool had;
};

} // namespace

// The user's DAT folder and the index cache are where XDG_DATA_HOME and
// XDG_CACHE_HOME say, and the test programs never see the account's own.
TEST(NoIntroDatabase, UserFolderAndCacheFollowXdg)
{
    // The account's home as the system names it, whatever HOME says.
    const passwd *account = getpwuid(getuid());
    // The slash at the end keeps a folder such as /home/anna from counting as inside /home/ann. An
    // account the system does not know gives an empty string, and the check below then passes
    // without comparing.
    const QString accountHome = account ? QFile::decodeName(account->pw_dir) + QLatin1Char('/') : QString();
    for (const QString &folder : {NoIntroDatabase::userDirectory(), NoIntroDatabase::defaultCacheDirectory()})
        EXPECT_TRUE(accountHome.isEmpty() || !folder.startsWith(accountHome)) << folder.toStdString();

    QTemporaryDir data;
    QTemporaryDir cache;
    ASSERT_TRUE(data.isValid() && cache.isValid());
    // Declared after the temporary folders and so destroyed before them: the variables are
    // restored while the folders they name still exist.
    const ScopedVariable dataHome("XDG_DATA_HOME", data.path());
    const ScopedVariable cacheHome("XDG_CACHE_HOME", cache.path());
    const QString user = data.filePath(QStringLiteral("mdreader/nointro"));
    EXPECT_EQ(NoIntroDatabase::userDirectory(), user);
    EXPECT_EQ(NoIntroDatabase::defaultCacheDirectory(), cache.filePath(QStringLiteral("mdreader")));

    const std::vector<uint8_t> rom = makeRom(0x20000, 9, "GM T-99999 -00");
    ASSERT_TRUE(QDir().mkpath(user));
    writeFile(user + QStringLiteral("/mine.dat"), game("Mine (World)", "T-99999-00", romLine(rom, true)));
    // Uses the folders the variables gave, so the lookup below passes through the whole chain from
    // the environment to the DAT and its cache file.
    const NoIntroDatabase db({NoIntroDatabase::userDirectory()}, {}, NoIntroDatabase::defaultCacheDirectory());
    const NoIntroEntry *entry = db.findBySha1(rom_sha1(rom.data(), int(rom.size())));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->name, QStringLiteral("Mine (World)"));
    EXPECT_TRUE(QFileInfo::exists(
        dat_index_cache_path(NoIntroDatabase::defaultCacheDirectory(), user + QStringLiteral("/mine.dat"))));
}

namespace {

// One DAT with one game, and a cache folder beside it. The ROM never changes, only the name it is
// listed under, so the name a lookup returns tells whether the index came from the DAT's present
// text or from the cache.
class IndexCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(QDir().mkpath(datDir) && QDir().mkpath(cacheDir));
        write(QByteArrayLiteral("Alpha (USA)"));
    }

    // The DAT with one game named `name` (a fixed length keeps its size).
    void write(const QByteArray &name)
    {
        writeFile(datPath, game(name.constData(), "T-11111-00", romLine(alpha, true)));
    }

    // The file is opened for reading and writing because writing alone would empty it. Call this
    // after write(), which changes the modification time again.
    void setTime(const QDateTime &when)
    {
        QFile file(datPath);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    }

    // Makes a new database on every call, so nothing is carried over in memory and an old name can
    // only come from the cache file. The result is empty when the ROM is not found.
    QString nameFound() const
    {
        const NoIntroDatabase db({datDir}, {}, cacheDir);
        const NoIntroEntry *entry = db.findBySha1(rom_sha1(alpha.data(), int(alpha.size())));
        return entry ? entry->name : QString();
    }

    QString cacheFile() const { return dat_index_cache_path(cacheDir, datPath); }

    // A file that cannot be opened gives empty bytes, which is why the tests first make sure that
    // the reference copy is not empty.
    QByteArray cacheBytes() const
    {
        QFile file(cacheFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir root;
    // The paths are built from one another in the order in which they are declared; moving datPath
    // above datDir would use a string that is not yet made.
    const QString datDir = root.filePath(QStringLiteral("dats"));
    const QString cacheDir = root.filePath(QStringLiteral("cache/mdreader"));
    const QString datPath = datDir + QStringLiteral("/md.dat");
    const std::vector<uint8_t> alpha = makeRom(0x20000, 1, "GM T-11111 -00");
    // A fixed time, so that a rewritten DAT can be given exactly the stamp it had before.
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1700000000);
};

} // namespace

// A second run reads the DAT's index from the cache: shown by a DAT whose
// text changed behind the same size and time, which only a cache hit misses.
TEST_F(IndexCache, HitWhileSizeAndTimeHoldRebuiltWhenEitherChanges)
{
    setTime(when);
    EXPECT_EQ(nameFound(), QStringLiteral("Alpha (USA)"));
    // Without this check the test could go on with no cache file at all, and the next lookup would
    // fail for another reason.
    ASSERT_TRUE(QFileInfo(cacheFile()).isFile());

    // As long as "Alpha (USA)", so with the time put back neither size nor time gives the change
    // away, and the old name is the expected answer.
    write(QByteArrayLiteral("Alpha (EUR)"));
    setTime(when);
    EXPECT_EQ(nameFound(), QStringLiteral("Alpha (USA)")) << "the cache was not used";

    // Only the time differs now, which must be enough to read the DAT again.
    setTime(when.addSecs(60));
    EXPECT_EQ(nameFound(), QStringLiteral("Alpha (EUR)"));
    // Three characters longer, with the time left as the cached index has it, so this time only
    // the size differs.
    write(QByteArrayLiteral("Alpha (Europe)"));
    setTime(when.addSecs(60));
    EXPECT_EQ(nameFound(), QStringLiteral("Alpha (Europe)")) << "a new size must rebuild";
}

// A damaged or hostile cache file is never trusted: the DAT is read again and
// the cache file replaced by a sound one.
TEST_F(IndexCache, DamagedCacheFilesAreRebuilt)
{
    setTime(when);
    ASSERT_EQ(nameFound(), QStringLiteral("Alpha (USA)"));
    // The bytes of a good cache file, used both as the raw material for the damaged ones and as
    // what each rebuild must produce.
    const QByteArray sound = cacheBytes();
    ASSERT_FALSE(sound.isEmpty());
    // A well-formed index whose text offset points outside its pool, with a
    // checksum that matches, as a hostile writer would make it.
    const DatStamp stamp = dat_stamp(datPath);
    // Serialised with the real DAT's stamp, so neither the stamp nor the checksum gives a reason
    // to refuse it; only a check of the offset against the text pool does.
    DatIndexBuilder hostile;
    hostile.roms.resize(1);
    hostile.roms[0].flags = IndexedRom::HasSize | IndexedRom::HasCrc;
    hostile.roms[0].name = 0x7FFFFFF0;
    // Sound in itself but stamped for another path, so it may not be used for this DAT.
    DatIndexBuilder otherPath;
    otherPath.roms.resize(1);

    // The lambdas change copies, so `sound` stays as it was for the later rows and for the
    // comparison after each lookup.
    const struct {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"cut short", sound.left(sound.size() / 2)},
        {"one byte flipped", [&sound] { QByteArray b = sound; b[b.size() / 2] = char(b[b.size() / 2] ^ 0x20); return b; }()},
        {"other magic", [&sound] { QByteArray b = sound; b[0] = 'X'; return b; }()},
        {"trailing bytes", sound + "junk"},
        {"text offset out of bounds", hostile.serialize(stamp)},
        {"index of another file", otherPath.serialize(dat_stamp(root.filePath(QStringLiteral("x"))))},
        {"random bytes", QByteArray(4096, '\x5A')},
    };
    for (const auto &c : cases) {
        writeFile(cacheFile(), c.bytes);
        EXPECT_EQ(nameFound(), QStringLiteral("Alpha (USA)")) << c.what;
        // Equal bytes show that the file was replaced, and also that the same DAT with the same
        // stamp always serialises alike.
        EXPECT_EQ(cacheBytes(), sound) << c.what;
    }

    // Something that is not a regular file where the cache file belongs.
    ASSERT_TRUE(QFile::remove(cacheFile()));
    ASSERT_TRUE(QDir().mkdir(cacheFile()));
    // Here only the lookup has to succeed; with a folder in the way, whether an index is stored is
    // left open.
    EXPECT_EQ(nameFound(), QStringLiteral("Alpha (USA)"));
}

// Someone who can write to the cache folder plants a symlink under a cache
// file's name: the index is written beside it and renamed over the link,
// whose target is untouched, and a planted link is never read. The cache
// folder is closed to others; one that is not the user's own is not used.
TEST_F(IndexCache, PlantedLinksAreReplacedNotFollowed)
{
    const QString victim = root.filePath(QStringLiteral("victim"));
    writeFile(victim, "precious");
    // SetUp has made the folder but no lookup has run yet, so the name is still free for the link.
    ASSERT_EQ(symlink(QFile::encodeName(victim).constData(), QFile::encodeName(cacheFile()).constData()), 0);
    EXPECT_EQ(nameFound(), QStringLiteral("Alpha (USA)"));
    QFile kept(victim);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("precious"));
    // Both checks are needed: isFile follows a link and would be true for one that still led to
    // the victim.
    EXPECT_FALSE(QFileInfo(cacheFile()).isSymLink());
    EXPECT_TRUE(QFileInfo(cacheFile()).isFile());
    struct stat st;
    ASSERT_EQ(stat(QFile::encodeName(cacheDir).constData(), &st), 0);
    // SetUp made this folder with ordinary permissions, so owner-only access has to come from the
    // lookup above.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Only root may give a folder to another owner, so this part is skipped in an ordinary run.
    // The cache file is removed first; its absence afterwards then shows that nothing was written,
    // while the lookup still answers from the DAT.
    if (geteuid() == 0) {
        ASSERT_TRUE(QFile::remove(cacheFile()));
        ASSERT_EQ(chown(QFile::encodeName(cacheDir).constData(), 65534, 65534), 0);
        EXPECT_EQ(nameFound(), QStringLiteral("Alpha (USA)"));
        EXPECT_FALSE(QFileInfo::exists(cacheFile()));
    }
}

// The index keeps what the database needs of a DAT, through the cache file.
TEST_F(IndexCache, IndexRoundTrip)
{
    // The first game fills the fields that are checked below, and the second has only a comment
    // and a checksum, which shows how absent values are kept.
    writeFile(datPath, "clrmamepro ( version \"2021.06.01\" )\n"
                       "game ( name \"G\" region \"USA\" serial \"T-1\" publisher \"P\" releaseyear \"1999\"\n"
                       "  rom ( name \"g.md\" size 16 crc 0000ABCD md5 0123456789abcdef0123456789abcdef serial \"T-1 -00\" ) )\n"
                       "game ( comment \"Meta only\" rom ( crc 01234567 ) )\n");
    const DatIndexBuilder built = build_dat_index(datPath, datPath);
    ASSERT_TRUE(built.error.isEmpty()) << built.error.toStdString();
    DatIndex read;
    // Reading needs the stamp of the DAT the index was made from and succeeds only if it agrees
    // with the one stored in the bytes.
    ASSERT_TRUE(read.read(built.serialize(dat_stamp(datPath)), dat_stamp(datPath)));
    EXPECT_EQ(read.version(), QStringLiteral("2021.06.01"));
    ASSERT_EQ(read.romCount(), 2);
    const IndexedRom g = read.rom(0);
    // Compared as a whole, so a flag for a SHA-1 or SHA-256 that the DAT does not give would fail
    // as well.
    EXPECT_EQ(g.flags, IndexedRom::HasSize | IndexedRom::HasCrc | IndexedRom::HasMd5);
    EXPECT_EQ(g.size, 16u);
    EXPECT_EQ(g.crc, 0xABCDu);
    // The digest is kept as 16 raw bytes, so it is turned back into the DAT's 32 digits for the
    // comparison.
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(g.md5), 16).toHex(), QByteArray("0123456789abcdef0123456789abcdef"));
    const IndexedRom meta = read.rom(1);
    // Texts are held as offsets and read through the index. The product codes are stored as well:
    // "T-1" and "T-1 -00" both give T1. A field that the DAT leaves out reads as an empty text.
    const struct {
        uint32_t offset;
        const char *text;
    } texts[] = {{g.name, "G"}, {g.romName, "g.md"}, {g.region, "USA"}, {g.serial, "T-1"},
                 {g.romSerial, "T-1 -00"}, {g.publisher, "P"}, {g.releaseYear, "1999"},
                 {g.serialCode, "T1"}, {g.romSerialCode, "T1"}, {meta.name, "Meta only"}, {meta.region, ""}};
    for (const auto &t : texts) {
        EXPECT_EQ(read.text(t.offset), QString::fromUtf8(t.text)) << t.text;
        EXPECT_TRUE(read.textEquals(t.offset, QByteArray(t.text))) << t.text;
    }
    // A longer text that begins with the stored one must not count as equal.
    EXPECT_FALSE(read.textEquals(g.name, "GG"));
    // The flags, not a value of 0, tell that the DAT gave no size.
    EXPECT_EQ(meta.flags, IndexedRom::HasCrc);

    // Refused: the same bytes for another DAT, or with one byte changed.
    DatIndex refused;
    EXPECT_FALSE(refused.read(built.serialize(dat_stamp(datPath)), dat_stamp(root.filePath(QStringLiteral("y")))));
    // A refused read leaves the index empty, not half filled.
    EXPECT_EQ(refused.romCount(), 0);

    // A refused DAT is cached with its message.
    writeFile(datPath, "game (\n rom ( size x ) )");
    const DatIndex refusedDat = load_dat_index(datPath, QStringLiteral("shown.dat"), cacheDir);
    // The message has the name passed for display, not the path of the file, and the line of the
    // faulty value.
    EXPECT_EQ(refusedDat.error(), QStringLiteral("shown.dat:2: size is not a byte count below 4 GiB: 'x'"));
    EXPECT_EQ(refusedDat.romCount(), 0);
    DatIndex cached;
    ASSERT_TRUE(cached.read(cacheBytes(), dat_stamp(datPath)));
    // The cache file is read directly here, so the message must have come from its bytes and not
    // from parsing the DAT again.
    EXPECT_EQ(cached.error(), refusedDat.error());
}

// A dump is matched by the strongest hash each entry lists, and its size: a
// stronger hash that differs makes the entry another ROM whatever the weaker
// ones say, and a match by a stronger hash wins over one by a weaker in any
// DAT. The DATs are read twice, once parsed and once from their cached
// indexes, which must carry every hash alike.
TEST(NoIntroLookup, MatchesByTheStrongestHashTheEntryLists)
{
    const std::vector<uint8_t> rom = makeRom(0x20000, 5, "GM T-12345 -00");
    const QByteArray bytes(reinterpret_cast<const char *>(rom.data()), int(rom.size()));
    // Uses Qt's own hashing, so the expected digests do not depend on rom_digests, whose results
    // are looked up below.
    const auto hex = [&bytes](QCryptographicHash::Algorithm algorithm) {
        return QCryptographicHash::hash(bytes, algorithm).toHex();
    };
    const QByteArray crc = crcHex(rom);
    const QByteArray md5 = hex(QCryptographicHash::Md5);
    const QByteArray sha1 = hex(QCryptographicHash::Sha1);
    const QByteArray sha256 = hex(QCryptographicHash::Sha256);
    // The wrong values have the right number of digits for their kind, 8, 32, 40 and 64, so the
    // DAT still parses and only the comparison can fail.
    const QByteArray otherCrc = "0BADC0DE";
    const QByteArray otherMd5(32, 'a');
    const QByteArray otherSha1(40, 'b');
    const QByteArray otherSha256(64, 'c');
    const QByteArray size = QByteArray::number(int(rom.size()));

    // The rom fields of one entry, clrmamepro's text ("size … crc …"), also
    // written as Logiqx XML attributes when `xml`.
    struct Entry {
        // Pairs of a name and a value with single blanks between them; the XML form below relies
        // on that.
        QByteArray fields;
        bool xml = false;
    };
    // Writes a whole DAT with one game, as text or as XML, and with the version that decides its
    // age.
    const auto dat = [](const char *name, const Entry &entry, const char *version) {
        if (!entry.xml)
            return QByteArray("clrmamepro ( name \"md\" version \"") + version + "\" )\ngame ( name \"" + name
                + "\" rom ( name \"x.md\" " + entry.fields + " ) )\n";
        QByteArray attributes;
        const QList<QByteArray> words = entry.fields.split(' ');
        // Takes the words two at a time, so "size 131072 crc X" becomes size="131072" crc="X". The
        // bound leaves out a last word that has no value.
        for (int i = 0; i + 1 < words.size(); i += 2)
            attributes += " " + words[i] + "=\"" + words[i + 1] + "\"";
        return QByteArray("<?xml version=\"1.0\"?>\n<datafile><header><name>md</name><version>") + version
            + "</version></header><game name=\"" + name + "\"><rom name=\"x.md\"" + attributes + "/></game></datafile>\n";
    };
    const struct {
        const char *what;
        QVector<Entry> entries; // one DAT each, the first the newest
        const char *matched;    // the entry's name, nullptr for none
        // Only looked at when a match is expected; in the nullptr rows it is a filler.
        MatchHash by;
    } cases[] = {
        {"SHA-256 right, the weaker hashes wrong",
         {{"size " + size + " crc " + otherCrc + " md5 " + otherMd5 + " sha1 " + otherSha1 + " sha256 " + sha256}},
         "Entry 0",
         MatchHash::Sha256},
        {"SHA-256 wrong, the weaker hashes right",
         {{"size " + size + " crc " + crc + " md5 " + md5 + " sha1 " + sha1 + " sha256 " + otherSha256}},
         nullptr,
         MatchHash::Crc32},
        {"SHA-1 right, no SHA-256, in XML", {{"size " + size + " crc " + crc + " sha1 " + sha1, true}}, "Entry 0",
         MatchHash::Sha1},
        {"SHA-1 wrong, MD5 and CRC-32 right", {{"size " + size + " crc " + crc + " md5 " + md5 + " sha1 " + otherSha1}},
         nullptr, MatchHash::Crc32},
        {"MD5 right", {{"size " + size + " crc " + otherCrc + " md5 " + md5}}, "Entry 0", MatchHash::Md5},
        {"MD5 wrong, CRC-32 right", {{"size " + size + " crc " + crc + " md5 " + otherMd5}}, nullptr, MatchHash::Crc32},
        {"CRC-32 and size only", {{"size " + size + " crc " + crc}}, "Entry 0", MatchHash::Crc32},
        {"CRC-32 right, another size", {{"size 262144 crc " + crc}}, nullptr, MatchHash::Crc32},
        {"SHA-256 right, another size", {{"size 262144 crc " + crc + " sha256 " + sha256}}, nullptr,
         MatchHash::Crc32},
        {"an older DAT's SHA-256 beats a newer one's CRC-32",
         {{"size " + size + " crc " + crc}, {"size " + size + " crc " + crc + " sha256 " + sha256, true}}, "Entry 1",
         MatchHash::Sha256},
        {"between equals, the newer DAT",
         {{"size " + size + " crc " + crc + " sha1 " + sha1}, {"size " + size + " crc " + crc + " sha1 " + sha1}},
         "Entry 0", MatchHash::Sha1},
    };
    // The digests of the real ROM, the same for each case; what varies is what the DATs claim.
    const FileHashes hashes = rom_digests(rom.data(), int64_t(rom.size())).hashes();
    for (const auto &c : cases) {
        QTemporaryDir datDir;
        // New folders for each case, so the first pass finds an empty cache and cannot use an
        // index from the case before.
        QTemporaryDir cacheDir;
        ASSERT_TRUE(datDir.isValid() && cacheDir.isValid());
        for (int i = 0; i < c.entries.size(); ++i) {
            const QByteArray name = "Entry " + QByteArray::number(i);
            // The first DAT is the newest.
            const QByteArray version = "2026010" + QByteArray::number(9 - i);
            writeFile(datDir.filePath(QStringLiteral("d%1.dat").arg(i)),
                      dat(name.constData(), c.entries[i], version.constData()));
        }
        // The first database parses the DATs and leaves their indexes behind; the second is a new
        // object over the same folders and finds them there.
        for (const char *read : {"parsed", "from the cache"}) {
            const NoIntroDatabase db({datDir.path()}, {}, cacheDir.path());
            ASSERT_TRUE(db.loadErrors().isEmpty()) << c.what << ": " << db.loadErrors().join('\n').toStdString();
            // Starts as the weakest hash, so the rows that expect a stronger one also show that
            // findDump sets it.
            MatchHash by = MatchHash::Crc32;
            const NoIntroEntry *found = db.findDump(hashes, &by);
            if (!c.matched) {
                EXPECT_EQ(found, nullptr) << c.what << ", " << read;
                continue;
            }
            ASSERT_NE(found, nullptr) << c.what << ", " << read;
            EXPECT_EQ(found->name, QLatin1String(c.matched)) << c.what << ", " << read;
            EXPECT_EQ(by, c.by) << c.what << ", " << read;
            // The verification says which hash matched.
            const QStringList lines = verify_report_lines(verify_dump(rom.data(), int(rom.size()), db));
            EXPECT_TRUE(lines.contains(QStringLiteral("No-Intro: matched by %1, the strongest hash the entry lists.")
                                           .arg(match_hash_name(c.by))))
                << c.what << ":\n" << lines.join('\n').toStdString();
        }
        // One cache file for each DAT shows that the first pass did store its indexes and that no
        // extra file was left beside them.
        EXPECT_EQ(QDir(cacheDir.path()).entryList(QDir::Files).size(), c.entries.size()) << c.what;
    }
}

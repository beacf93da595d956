#include "forge_crc.h"

#include "cart/identify.h"
#include "cart/verify.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A ROM of `size` bytes with a patterned header area before 0x200 (which
// the checksum skips) and `body` from 0x200 on.
std::vector<uint8_t> romWithBody(int size, std::initializer_list<uint8_t> body)
{
    // The body is copied without a bounds check, so `size` must be at least 0x200 plus the body's
    // length whenever the body is not empty.
    std::vector<uint8_t> rom(size_t(size), 0);
    // The limit by std::min keeps a ROM shorter than the header in bounds. The pattern is there to
    // be noticed: summed by mistake, the full 0x200 bytes would add 0x7F00 to the result.
    for (int i = 0; i < std::min(size, kChecksumStart); ++i)
        rom[size_t(i)] = uint8_t(0xA5 ^ i);
    size_t at = size_t(kChecksumStart);
    for (uint8_t b : body)
        rom[at++] = b;
    return rom;
}

} // namespace

TEST(HeaderChecksum, SumsBigEndianWordsFrom0x200)
{
    // Worked through: 0x1234 + 0x5678 = 0x68AC. A lone last byte counts as the high half of a
    // word, so 0x56 adds 0x5600 and gives 0x6834. The wrapping case adds 0xFFFF twice and 3, which
    // is 0x20001, and keeps 0x0001.
    const struct {
        const char *what;
        int size;
        std::initializer_list<uint8_t> body;
        uint16_t sum;
    } cases[] = {
        {"no words", 0x200, {}, 0},
        {"shorter than the header", 0x100, {}, 0},
        {"two words", 0x204, {0x12, 0x34, 0x56, 0x78}, 0x68AC},
        {"odd size: last byte is a high byte", 0x203, {0x12, 0x34, 0x56}, 0x6834},
        {"single odd byte", 0x201, {0xAB}, 0xAB00},
        {"sum wraps at 16 bits", 0x206, {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x03}, 0x0001},
    };
    for (const auto &c : cases) {
        const std::vector<uint8_t> rom = romWithBody(c.size, c.body);
        EXPECT_EQ(header_checksum(rom.data(), c.size), c.sum) << c.what;
    }
}

TEST(HeaderChecksum, StoredWordAndReportLines)
{
    std::vector<uint8_t> rom = romWithBody(0x204, {0x12, 0x34, 0x56, 0x78});
    uint16_t stored = 0;
    // The stored word takes up 0x18E and 0x18F. A size of 0x18F ends after its first byte, so
    // there is no whole word to read.
    EXPECT_FALSE(stored_header_checksum(rom.data(), 0x18F, &stored));

    rom[0x18E] = 0x68;
    rom[0x18F] = 0xAC;
    ASSERT_TRUE(stored_header_checksum(rom.data(), int(rom.size()), &stored));
    EXPECT_EQ(stored, 0x68AC);

    // A folder that does not exist yields a database without entries, which keeps the checksum
    // line independent of any DAT file.
    const NoIntroDatabase none(QStringLiteral("/nonexistent"));
    QStringList lines = verify_report_lines(verify_dump(rom.data(), int(rom.size()), none));
    EXPECT_EQ(lines.value(5), QStringLiteral("Header checksum OK"));

    // Only the stored word changes, to 0x680B. It lies before 0x200 and is not part of the sum, so
    // the computed value stays 68AC.
    rom[0x18F] = 0x0B;
    lines = verify_report_lines(verify_dump(rom.data(), int(rom.size()), none));
    EXPECT_EQ(lines.value(5), QStringLiteral("Header checksum mismatch: header 680B, computed 68AC"));
}

TEST(VerifyReport, DigestLines)
{
    std::vector<uint8_t> rom(0x20000, 0x5A);
    // The chosen CRC begins with two zero digits, so the report line shows whether the value is
    // padded to eight. This has to come before the report and the comparison hashes, which must
    // all see the same bytes.
    forge_crc32(rom, 0x00ABCDEF);
    const NoIntroDatabase none(QStringLiteral("/nonexistent"));
    const QStringList lines = verify_report_lines(verify_dump(rom.data(), int(rom.size()), none));
    EXPECT_EQ(lines.value(0), QStringLiteral("CRC32: 00ABCDEF"));
    EXPECT_EQ(lines.value(1), QStringLiteral("SHA-1: ")
                                  + QString::fromLatin1(rom_sha1(rom.data(), int(rom.size())).toHex().toUpper()));
    const QByteArray bytes(reinterpret_cast<const char *>(rom.data()), int(rom.size()));
    EXPECT_EQ(lines.value(2), QStringLiteral("MD5: ")
                                  + QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex().toUpper()));
    EXPECT_EQ(lines.value(3), QStringLiteral("SHA-256: ")
                                  + QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toUpper()));
    EXPECT_EQ(lines.value(4), QStringLiteral("Size: 131072 bytes"));

    // The SHA-1 line above is compared with rom_sha1 itself, which proves only that the two agree.
    // The well-known digest of "abc" ties the function to the standard.
    const char *abc = "abc";
    EXPECT_EQ(rom_sha1(reinterpret_cast<const uint8_t *>(abc), 3).toHex(),
              QByteArray("a9993e364706816aba3e25717850c26c9cd0d89d"));
}

TEST(VerifyReport, HeaderSerialField)
{
    std::vector<uint8_t> rom(0x200, ' ');
    // The field is 14 bytes long, from 0x180 to 0x18D. A run of spaces is expected to shrink to
    // one, while the single space before -00 stays.
    std::memcpy(&rom[0x180], "GM  T-4807 -00", 14);
    EXPECT_EQ(header_serial(rom.data(), int(rom.size())), QStringLiteral("GM T-4807 -00"));
    // The text ends at the NUL; the X bytes behind it are still inside the field and must not show
    // up.
    std::memcpy(&rom[0x180], "GM 1234\0XXXXXX", 14);
    EXPECT_EQ(header_serial(rom.data(), int(rom.size())), QStringLiteral("GM 1234"));
    // At size 0x18D the last byte of the field is missing, and a cut field gives an empty serial
    // instead of a partial one.
    EXPECT_EQ(header_serial(rom.data(), 0x18D), QString());
}

namespace {

// A 128 KiB image with a sound header: serial, ROM range 0 to `headerEnd`,
// and the right checksum word.
std::vector<uint8_t> goodRom(uint32_t headerEnd = 0x1FFFF)
{
    std::vector<uint8_t> rom(0x20000);
    // i * 13 alone repeats every 256 bytes; adding the number of the 512-byte block makes
    // neighbouring blocks differ.
    for (size_t i = 0; i < rom.size(); ++i)
        rom[i] = uint8_t(i * 13 + (i >> 9));
    std::memcpy(&rom[kHeaderSerialOffset], "GM T-55555 -00", kHeaderSerialLength);
    // The range is stored big-endian and its end is the last address, not the size: 0x1FFFF stands
    // for 0x20000 bytes.
    const uint8_t range[8] = {0, 0, 0, 0, uint8_t(headerEnd >> 24), uint8_t(headerEnd >> 16),
                              uint8_t(headerEnd >> 8), uint8_t(headerEnd)};
    std::memcpy(&rom[kHeaderRomStartOffset], range, sizeof range);
    // The sum is taken after the contents are in place. Storing it afterwards does not upset it,
    // because the checksum word lies before 0x200.
    const uint16_t sum = header_checksum(rom.data(), int(rom.size()));
    rom[kHeaderChecksumOffset] = uint8_t(sum >> 8);
    rom[kHeaderChecksumOffset + 1] = uint8_t(sum);
    return rom;
}

QString hexOf(uint32_t value)
{
    // Zero-padded to eight digits, since a DAT whose crc has fewer is skipped: 0x1234 becomes
    // 00001234.
    return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0'));
}

// A DAT entry for `rom` under `serial`; `otherHash` lists a different dump.
QByteArray datGame(const char *name, const char *serial, const std::vector<uint8_t> &rom, bool otherHash)
{
    const QByteArray sha1 = otherHash ? QByteArray(40, '1') : rom_sha1(rom.data(), int(rom.size())).toHex();
    const uint32_t crc = otherHash ? 0x11111111u : cart_crc32(rom.data(), int(rom.size()));
    // Each arg call fills the lowest-numbered markers still open, so the calls must follow the
    // order name and serial, size, crc and sha1.
    return QStringLiteral("game ( name \"%1\" serial \"%2\" rom ( name x.md size %3 crc %4 sha1 %5 ) )\n")
        .arg(QString::fromLatin1(name), QString::fromLatin1(serial))
        .arg(rom.size())
        .arg(hexOf(crc), QString::fromLatin1(sha1))
        .toUtf8();
}

// The ASSERT macros need a function returning void, and a failure leaves only this helper, not the
// calling test. The file is closed on return, so the text is on disk before a database reads the
// folder.
void writeDat(const QString &path, const QByteArray &text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(text), text.size());
}

} // namespace

// The lines after the hashes for each kind of dump: "Likely causes" only
// when something points at a bad dump.
TEST(VerifyReport, LinesTellWhatPointsAtABadDump)
{
    const std::vector<uint8_t> good = goodRom();
    std::vector<uint8_t> badSum = good;
    // Offset 0x1000 is summed as a high byte, so flipping 0x40 shifts the computed sum by 0x4000
    // while the stored word keeps the value of the good ROM.
    badSum[0x1000] ^= 0x40;
    const std::vector<uint8_t> zeros(0x20000, 0x00);
    const std::vector<uint8_t> ones(0x20000, 0xFF);
    // The header claims 0x40000 bytes, 262144, for an image of 131072. The checksum is still
    // right, so the size is the only thing wrong.
    const std::vector<uint8_t> halfOfHeader = goodRom(0x3FFFF);
    const QString causes = QStringLiteral("Likely causes: wrong ROM size or mapper type chosen, dirty contacts, "
                                          "or a cartridge the database does not list.");
    const QString blankCauses = QStringLiteral("Likely causes: no cartridge inserted or not seated, dirty contacts, "
                                               "or a mapper script that did not read the cartridge.");
    const QString noMatch = QStringLiteral("No-Intro: no database entry matches this dump.");
    const QString bySha1 = QStringLiteral("No-Intro: matched by SHA-1, the strongest hash the entry lists.");

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString listing = dir.filePath(QStringLiteral("listing"));
    const QString otherDump = dir.filePath(QStringLiteral("other"));
    const QString broken = dir.filePath(QStringLiteral("broken"));
    const QString empty = dir.filePath(QStringLiteral("empty"));
    for (const QString &folder : {listing, otherDump, broken, empty})
        ASSERT_TRUE(QDir().mkpath(folder));
    writeDat(listing + QStringLiteral("/md.dat"), datGame("Good (World)", "T-55555-00", good, false));
    writeDat(otherDump + QStringLiteral("/md.dat"), datGame("Good (World)", "T-55555-00", good, true));
    writeDat(broken + QStringLiteral("/md.dat"), datGame("Good (World)", "T-55555-00", good, false));
    // The crc stands on the third line of the text, which is the line number the report must name.
    // The sound DAT beside it must still be used.
    writeDat(broken + QStringLiteral("/bad.dat"), "game (\n name x\n rom ( crc 12 ) )\n");

    // The serial lies before 0x200: changing it keeps the checksum right.
    const auto unlistedSerial = [](std::vector<uint8_t> rom) {
        std::memcpy(&rom[kHeaderSerialOffset], "GM T-77777 -00", kHeaderSerialLength);
        return rom;
    };
    const std::vector<uint8_t> unlisted = unlistedSerial(good);
    const std::vector<uint8_t> badSumUnlisted = unlistedSerial(badSum);
    const std::vector<uint8_t> sizeUnlisted = unlistedSerial(halfOfHeader);
    const auto word = [](const std::vector<uint8_t> &rom) {
        return QStringLiteral("%1").arg(header_checksum(rom.data(), int(rom.size())), 4, 16, QLatin1Char('0')).toUpper();
    };

    // `rom` is a reference, so the rows must refer to the named vectors above, which outlive the
    // loop; a temporary would leave it dangling. An unlisted dump with a right checksum gets no
    // causes, but a serial listed with other hashes does. The DAT spells that serial T-55555-00,
    // without the header's GM and space, and it must still match.
    const struct {
        const char *what;
        const std::vector<uint8_t> &rom;
        QString folder;
        QStringList lines;
    } cases[] = {
        {"listed", good, listing, {"Header checksum OK", "No-Intro: Good (World) verified", bySha1}},
        {"good checksum, not listed", unlisted, listing,
         {"Header checksum OK", "No-Intro: the database does not list this cartridge."}},
        {"good checksum, no database", good, empty, {"Header checksum OK", "No-Intro: no database found in " + empty}},
        {"bad checksum, no database", badSum, empty,
         {"Header checksum mismatch: header " + word(good) + ", computed " + word(badSum),
          "No-Intro: no database found in " + empty, causes}},
        {"bad checksum, not listed", badSumUnlisted, listing,
         {"Header checksum mismatch: header " + word(good) + ", computed " + word(badSum), noMatch, causes}},
        {"a DAT that does not load", good, broken,
         {"Header checksum OK", "No-Intro: skipped " + broken + "/bad.dat:3: crc is not 8 hexadecimal digits: '12'",
          "No-Intro: Good (World) verified", bySha1}},
        {"serial listed with another dump", good, otherDump,
         {"Header checksum OK", noMatch, causes, "Expected for GM T-55555 -00: Good (World) (131072 bytes)"}},
        {"size not the header's", sizeUnlisted, listing,
         {"Header checksum OK", noMatch, "Header ROM size: 262144 bytes, the dump has 131072 bytes.", causes}},
        {"blank 0x00", zeros, listing,
         {"Blank image: every byte is 0x00; no cartridge data was read.", noMatch, blankCauses}},
        {"blank 0xFF", ones, listing,
         {"Blank image: every byte is 0xFF; no cartridge data was read.", noMatch, blankCauses}},
    };
    for (const auto &c : cases) {
        const NoIntroDatabase db(c.folder);
        const VerifyReport report = verify_dump(c.rom.data(), int(c.rom.size()), db);
        const QStringList lines = verify_report_lines(report);
        EXPECT_EQ(lines.mid(5), c.lines) << c.what << ":\n" << lines.join('\n').toStdString();
        // The flag must agree with the printed line. For the all-zero image the stored and
        // computed words are both 0, yet it is reported as blank and must not count as a right
        // checksum.
        EXPECT_EQ(report.checksumOk(), c.lines.first() == QLatin1String("Header checksum OK")) << c.what;
    }
}

// Save layouts on a known 32 KiB bus image of 16 KiB of odd-byte save RAM.

#include "cart/save_layout.h"

#include <gtest/gtest.h>

namespace {

// Odd offsets hold RAM byte i (as i * 7 + 3), even offsets the filler 0xFF.
QByteArray odd_bus_image()
{
    // The image is twice the RAM size: RAM byte i lands at 2 * i + 1, so the last one, 0x3FFF,
    // fills offset 0x7FFF exactly.
    QByteArray image(0x8000, char(0xFF));
    for (int i = 0; i < 0x4000; ++i)
        image[2 * i + 1] = char(uint8_t(i * 7 + 3));
    return image;
}

// This is the same formula as in the bus image, so expected values need no stored copy. The cast
// wraps at 256: ram(0) is 3, ram(1) is 10 and ram(0x3FFF) is 0xFC. Neighbouring bytes differ,
// which exposes a shift by one; the pattern repeats every 256 bytes.
uint8_t ram(int i)
{
    return uint8_t(i * 7 + 3);
}

// QByteArray hands out char, which may be signed; without the cast 0xFF could compare as -1
// against an expected 255.
uint8_t at(const QByteArray &bytes, int i)
{
    return uint8_t(bytes.at(i));
}

} // namespace

TEST(SaveLayout, OddByteRamInEveryLayout)
{
    const QByteArray bus = odd_bus_image();
    // The 0x4000 RAM bytes give four sizes: 0x8000 with filler, 0x4000 alone, 0x8000 with each
    // byte twice, and 0x10000 when the doubled form is filled up with 0xFF. Bus and doubled are
    // equally long, so only the sampled bytes tell them apart.
    const struct {
        SaveLayout layout;
        int size;
        // (offset, expected byte) pairs that pin the layout down
        std::vector<std::pair<int, uint8_t>> bytes;
    } cases[] = {
        {SaveLayout::Bus, 0x8000, {{0, 0xFF}, {1, ram(0)}, {2, 0xFF}, {3, ram(1)}, {0x7FFF, ram(0x3FFF)}}},
        {SaveLayout::Compact, 0x4000, {{0, ram(0)}, {1, ram(1)}, {0x1234, ram(0x1234)}, {0x3FFF, ram(0x3FFF)}}},
        {SaveLayout::Doubled, 0x8000,
         {{0, ram(0)}, {1, ram(0)}, {2, ram(1)}, {3, ram(1)}, {0x7FFE, ram(0x3FFF)}, {0x7FFF, ram(0x3FFF)}}},
        {SaveLayout::Padded, 0x10000,
         {{0, ram(0)}, {1, ram(0)}, {0x7FFF, ram(0x3FFF)}, {0x8000, 0xFF}, {0xFFFF, 0xFF}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(save_layout_name(c.layout));
        QByteArray out;
        QString reason;
        ASSERT_TRUE(apply_save_layout(bus, SaveKind::SramOdd, c.layout, &out, &reason)) << reason.toStdString();
        // The size has to be asserted before the samples are read, because at() requires an offset
        // inside the array.
        ASSERT_EQ(out.size(), c.size);
        for (const auto &[offset, value] : c.bytes)
            EXPECT_EQ(at(out, offset), value) << "offset " << offset;
    }
    // Every RAM byte, not just the samples, lands where compact and doubled put it.
    QByteArray compact, doubled;
    ASSERT_TRUE(apply_save_layout(bus, SaveKind::SramOdd, SaveLayout::Compact, &compact, nullptr));
    ASSERT_TRUE(apply_save_layout(bus, SaveKind::SramOdd, SaveLayout::Doubled, &doubled, nullptr));
    for (int i = 0; i < 0x4000; ++i) {
        // ASSERT ends the test at the first wrong byte; EXPECT could report thousands of failures
        // for a single misplaced lane.
        ASSERT_EQ(at(compact, i), ram(i)) << i;
        ASSERT_EQ(at(doubled, 2 * i), ram(i)) << i;
        ASSERT_EQ(at(doubled, 2 * i + 1), ram(i)) << i;
    }
}

TEST(SaveLayout, EvenAndSixteenBitRam)
{
    // The even lane reads 11 22 33 and the odd lane AA BB CC, so a result shows at once which lane
    // was taken. With 16-bit RAM both lanes are data, and compact must equal the whole image. The
    // bus layout picks no lane, which is why it is accepted even for the kinds Unknown and None.
    const QByteArray bus("\x11\xAA\x22\xBB\x33\xCC", 6);
    const struct {
        SaveKind kind;
        SaveLayout layout;
        QByteArray expected;
    } cases[] = {
        {SaveKind::SramEven, SaveLayout::Compact, QByteArray("\x11\x22\x33", 3)},
        {SaveKind::SramEven, SaveLayout::Doubled, QByteArray("\x11\x11\x22\x22\x33\x33", 6)},
        {SaveKind::SramOdd, SaveLayout::Compact, QByteArray("\xAA\xBB\xCC", 3)},
        {SaveKind::SramBoth, SaveLayout::Compact, bus},
        {SaveKind::Unknown, SaveLayout::Bus, bus},
        {SaveKind::None, SaveLayout::Bus, bus},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(save_kind_name(c.kind)) + " " + save_layout_name(c.layout));
        QByteArray out;
        ASSERT_TRUE(apply_save_layout(bus, c.kind, c.layout, &out, nullptr));
        EXPECT_EQ(out, c.expected);
    }
}

TEST(SaveLayout, PaddingNeverCutsALargerSave)
{
    // Taking the odd lane leaves 0x10000 RAM bytes, and doubling them gives 0x20000. That already
    // exceeds the 0x10000 that padding fills up to, so the result must keep its full length.
    QByteArray bus(0x20000, char(0x5A));
    QByteArray out;
    ASSERT_TRUE(apply_save_layout(bus, SaveKind::SramOdd, SaveLayout::Padded, &out, nullptr));
    EXPECT_EQ(out.size(), 0x20000);
}

TEST(SaveLayout, RefusedWithoutAnSramLane)
{
    const QByteArray bus(0x100, char(0x11));
    // Two grounds for refusal are told apart: kinds that offer no SRAM lane to extract, and 16-bit
    // RAM, whose bytes already fill both lanes and so cannot be doubled or padded.
    const struct {
        SaveKind kind;
        SaveLayout layout;
        const char *reasonPart;
    } cases[] = {
        {SaveKind::None, SaveLayout::Compact, "declares no SRAM"},
        {SaveKind::Eeprom, SaveLayout::Doubled, "declares no SRAM"},
        {SaveKind::Unknown, SaveLayout::Padded, "declares no SRAM"},
        {SaveKind::SramBoth, SaveLayout::Doubled, "16-bit"},
        {SaveKind::SramBoth, SaveLayout::Padded, "16-bit"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(save_kind_name(c.kind)) + " " + save_layout_name(c.layout));
        // The output starts with a recognisable value because a refused call must leave the
        // caller's buffer as it was, not empty or half written.
        QByteArray out("untouched");
        QString reason;
        EXPECT_FALSE(apply_save_layout(bus, c.kind, c.layout, &out, &reason));
        EXPECT_EQ(out, QByteArray("untouched"));
        EXPECT_TRUE(reason.contains(QLatin1String(c.reasonPart))) << reason.toStdString();
    }
}

TEST(SaveLayout, NamesRoundTripAndStrangersAreRefused)
{
    for (SaveLayout layout : {SaveLayout::Bus, SaveLayout::Compact, SaveLayout::Doubled, SaveLayout::Padded}) {
        // Starting from Bus means the other three layouts pass only if the parser really writes
        // its result.
        SaveLayout parsed = SaveLayout::Bus;
        ASSERT_TRUE(parse_save_layout(QLatin1String(save_layout_name(layout)), &parsed));
        EXPECT_EQ(parsed, layout);
    }
    // Matching is exact: an empty name, another letter case, an extra letter, a missing letter and
    // a leading space are each refused. The null target shows that a refused name needs nowhere to
    // store a layout.
    for (const char *name : {"", "Bus", "busy", "double", " padded"})
        EXPECT_FALSE(parse_save_layout(QLatin1String(name), nullptr)) << name;
}

namespace {

// 8-bit RAM of `ramBytes` in each layout, its bytes i * 7 + 3.
QByteArray odd_ram(int ramBytes)
{
    QByteArray bytes(ramBytes, 0);
    for (int i = 0; i < ramBytes; ++i)
        bytes[i] = char(ram(i));
    return bytes;
}

// The expected files are built by these small helpers and not by apply_save_layout, so a mistake
// there cannot hide itself here.
QByteArray doubled_of(const QByteArray &bytes)
{
    QByteArray doubled;
    for (char byte : bytes)
        doubled.append(byte).append(byte);
    return doubled;
}

QByteArray bus_of(const QByteArray &bytes, char filler)
{
    QByteArray image(bytes.size() * 2, filler);
    for (int i = 0; i < bytes.size(); ++i)
        image[2 * i + 1] = bytes.at(i);
    return image;
}

} // namespace

// A file to write is taken as a layout only when every byte of it is what
// that layout says: the filler lane one value, the pairs equal, the padding
// 0xFF. What fits only in part is refused with what it could be; a layout
// given by the user settles it.
TEST(SaveLayout, FileToWriteReadOverItsWholeContent)
{
    // For this cartridge a compact file has 0x2000 bytes, a padded one 0x10000, and both a bus
    // image and a doubled save 0x4000. Size alone cannot settle the last two; the content must.
    const QByteArray ramBytes = odd_ram(0x2000); // 8 KiB of RAM: a 16 KiB bus image
    const QByteArray expected = bus_of(ramBytes, char(0xFF));
    // The larger RAM starts with the same bytes as the smaller, so the joined file is exactly a
    // doubled save of 0x8000 bytes: 0x4000 from the first part and 0xC000 from the second. Its
    // length equals that of a padded save, but offset 0x4000 holds 3 instead of 0xFF.
    QByteArray doubledWithTail = doubled_of(ramBytes) + doubled_of(odd_ram(0x8000)).mid(0x4000);
    QByteArray busWithStrayFiller = bus_of(ramBytes, 0);
    // Offset 0x100 is even and so lies in the filler lane; the RAM bytes stay intact, which lets
    // the same file pass later when the layout is given.
    busWithStrayFiller[0x100] = 0x55;
    QByteArray doubledWithStrayPair = doubled_of(ramBytes);
    // Inverting the partner guarantees an unequal pair: offset 0x200 holds 3, so 0x201 becomes
    // 0xFC.
    doubledWithStrayPair[0x201] = char(~doubledWithStrayPair.at(0x200));
    // `given` counts only when `forced` is set, `layout` only for accepted files and `reasonPart`
    // only for refused ones; the other rows carry fillers there.
    struct Case {
        const char *name;
        QByteArray file;
        bool forced;
        SaveLayout given;
        bool accepted;
        SaveLayout layout;
        const char *reasonPart;
    };
    const Case cases[] = {
        {"compact", ramBytes, false, SaveLayout::Bus, true, SaveLayout::Compact, ""},
        {"bus image, 0xFF filler", expected, false, SaveLayout::Bus, true, SaveLayout::Bus, ""},
        {"bus image, 0x00 filler", bus_of(ramBytes, 0), false, SaveLayout::Bus, true, SaveLayout::Bus, ""},
        {"doubled", doubled_of(ramBytes), false, SaveLayout::Bus, true, SaveLayout::Doubled, ""},
        {"padded", doubled_of(ramBytes) + QByteArray(0xC000, char(0xFF)), false, SaveLayout::Bus, true,
         SaveLayout::Padded, ""},
        // A 64 KiB doubled save of a 32 KiB RAM: its first 16 KiB are equal
        // pairs, the rest is not the padding.
        {"a larger cartridge's doubled save", doubledWithTail, false, SaveLayout::Bus, false, SaveLayout::Bus,
         "the padding from offset 0x4000 is not 0xFF"},
        {"bus image with a stray filler byte", busWithStrayFiller, false, SaveLayout::Bus, false, SaveLayout::Bus,
         "changes at offset 0x100"},
        {"doubled with a stray pair", doubledWithStrayPair, false, SaveLayout::Bus, false, SaveLayout::Bus,
         "not in equal pairs (first at offset 0x201)"},
        {"a size of no layout", ramBytes.left(0x1000), false, SaveLayout::Bus, false, SaveLayout::Bus,
         "the file holds 4096 bytes"},
        {"given: bus with a stray filler byte", busWithStrayFiller, true, SaveLayout::Bus, true, SaveLayout::Bus, ""},
        {"given: padded with another tail", doubledWithTail, true, SaveLayout::Padded, true, SaveLayout::Padded, ""},
        {"given: a layout its size does not fit", ramBytes, true, SaveLayout::Doubled, false, SaveLayout::Bus,
         "as a doubled save of this cartridge (8192 bytes of 8-bit RAM) it would hold 16384"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray bus;
        SaveLayout layout = SaveLayout::Bus;
        QString reason;
        // The 0x4000 is the size of the bus image, not of the RAM, which is half of it on the odd
        // lane. A null layout pointer asks for detection from the content.
        const bool accepted =
            bus_image_of_file(c.file, SaveKind::SramOdd, 0x4000, c.forced ? &c.given : nullptr, &bus, &layout, &reason);
        ASSERT_EQ(accepted, c.accepted) << reason.toStdString();
        if (!accepted) {
            EXPECT_TRUE(reason.contains(QLatin1String(c.reasonPart))) << reason.toStdString();
            continue;
        }
        EXPECT_EQ(layout, c.layout);
        // Whatever the file's size, from 0x2000 to 0x10000 bytes, the result is a full bus image.
        // For the padded save with another tail, this means everything from 0x4000 on is left out.
        ASSERT_EQ(bus.size(), 0x4000);
        // The save lane is the RAM, whatever the file's filler was.
        for (int i = 0; i < 0x2000; ++i)
            ASSERT_EQ(at(bus, 2 * i + 1), ram(i)) << i;
    }
}

TEST(SaveLayout, FileToWriteOfOneFormOnly)
{
    const QByteArray eeprom = odd_ram(128);
    QByteArray bus;
    // Padded is a deliberately wrong start, so the check for Bus below proves that the call stored
    // the layout.
    SaveLayout layout = SaveLayout::Padded;
    QString reason;
    EXPECT_TRUE(bus_image_of_file(eeprom, SaveKind::Eeprom, 128, nullptr, &bus, &layout, &reason));
    EXPECT_EQ(bus, eeprom);
    EXPECT_EQ(layout, SaveLayout::Bus);
    // The layout is passed by address, null meaning none given, so each one needs a named
    // variable.
    const SaveLayout doubled = SaveLayout::Doubled;
    EXPECT_FALSE(bus_image_of_file(eeprom, SaveKind::Eeprom, 128, &doubled, &bus, &layout, &reason));
    EXPECT_TRUE(reason.contains(QLatin1String("a serial EEPROM's save is its bytes"))) << reason.toStdString();
    const SaveLayout compact = SaveLayout::Compact;
    EXPECT_TRUE(bus_image_of_file(eeprom, SaveKind::SramBoth, 128, &compact, &bus, &layout, &reason));
    // The same 128 bytes that were accepted above are refused once the cartridge's save is 256
    // bytes: a short file is not filled up.
    EXPECT_FALSE(bus_image_of_file(eeprom, SaveKind::SramBoth, 256, nullptr, &bus, &layout, &reason));
    EXPECT_TRUE(reason.contains(QLatin1String("the file holds 128 bytes; this cartridge's save takes 256")));
}

// Save layouts on a known 32 KiB bus image of 16 KiB of odd-byte save RAM.

#include "cart/save_layout.h"

#include <gtest/gtest.h>

namespace {

// Odd offsets hold RAM byte i (as i * 7 + 3), even offsets the filler 0xFF.
QByteArray odd_bus_image()
{
    // The even offsets are never written again and keep this 0xFF filler.
    QByteArray image(0x8000, char(0xFF));
    for (int i = 0; i < 0x4000; ++i)
        image[2 * i + 1] = char(uint8_t(i * 7 + 3));
    return image;
}

// Gives the expected value of RAM byte i; the formula must stay the same as in odd_bus_image().
uint8_t ram(int i)
{
    return uint8_t(i * 7 + 3);
}

// QByteArray holds plain char, which may be signed; without the cast 0xFF could compare as -1
// instead of 255.
uint8_t at(const QByteArray &bytes, int i)
{
    return uint8_t(bytes.at(i));
}

} // namespace

// RAM byte i sits at bus offset 2 * i + 1. Compact moves it to i, Doubled writes it at both 2 * i
// and 2 * i + 1, and Padded is the doubled image followed by 0xFF up to 0x10000. The last byte,
// 0x3FFF, therefore ends at 0x7FFF in every layout but Compact.
TEST(SaveLayout, OddByteRamInEveryLayout)
{
    const QByteArray bus = odd_bus_image();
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
        // Must hold before the offsets are read, since QByteArray::at() may not be called past the
        // end.
        ASSERT_EQ(out.size(), c.size);
        for (const auto &[offset, value] : c.bytes)
            EXPECT_EQ(at(out, offset), value) << "offset " << offset;
    }
    // Every RAM byte, not just the samples, lands where compact and doubled put it.
    QByteArray compact, doubled;
    // The reason pointer may be null when the caller does not want the text.
    ASSERT_TRUE(apply_save_layout(bus, SaveKind::SramOdd, SaveLayout::Compact, &compact, nullptr));
    ASSERT_TRUE(apply_save_layout(bus, SaveKind::SramOdd, SaveLayout::Doubled, &doubled, nullptr));
    // ASSERT stops at the first wrong byte; EXPECT could print thousands of failures for one
    // shifted image.
    for (int i = 0; i < 0x4000; ++i) {
        ASSERT_EQ(at(compact, i), ram(i)) << i;
        ASSERT_EQ(at(doubled, 2 * i), ram(i)) << i;
        ASSERT_EQ(at(doubled, 2 * i + 1), ram(i)) << i;
    }
}

// From 11 AA 22 BB 33 CC the even lane is 11 22 33 and the odd lane AA BB CC. With 16-bit RAM both
// lanes are data, so Compact has nothing to drop. The Bus layout copies the image for any kind,
// even None and Unknown, because it needs no lane.
TEST(SaveLayout, EvenAndSixteenBitRam)
{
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
        // One operand has to be a std::string, as two C strings cannot be joined with +.
        SCOPED_TRACE(std::string(save_kind_name(c.kind)) + " " + save_layout_name(c.layout));
        QByteArray out;
        ASSERT_TRUE(apply_save_layout(bus, c.kind, c.layout, &out, nullptr));
        EXPECT_EQ(out, c.expected);
    }
}

// The odd lane of 0x20000 bus bytes is 0x10000 bytes of RAM, which doubled is 0x20000 again. That
// is already above the 0x10000 padding target, so the size has to stay and no data may be lost.
TEST(SaveLayout, PaddingNeverCutsALargerSave)
{
    QByteArray bus(0x20000, char(0x5A));
    QByteArray out;
    ASSERT_TRUE(apply_save_layout(bus, SaveKind::SramOdd, SaveLayout::Padded, &out, nullptr));
    EXPECT_EQ(out.size(), 0x20000);
}

// Doubled and Padded need a single lane to repeat: 16-bit RAM has two, and the kinds without SRAM
// have none, which rules out Compact for them as well. The two situations give different reasons.
TEST(SaveLayout, RefusedWithoutAnSramLane)
{
    const QByteArray bus(0x100, char(0x11));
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
        // Filled beforehand to prove that a refusal leaves the caller's output alone.
        QByteArray out("untouched");
        QString reason;
        EXPECT_FALSE(apply_save_layout(bus, c.kind, c.layout, &out, &reason));
        EXPECT_EQ(out, QByteArray("untouched"));
        EXPECT_TRUE(reason.contains(QLatin1String(c.reasonPart))) << reason.toStdString();
    }
}

// Each name must parse back to its own layout, so a new layout needs both its name and its parser
// entry, and a place in this list.
TEST(SaveLayout, NamesRoundTripAndStrangersAreRefused)
{
    for (SaveLayout layout : {SaveLayout::Bus, SaveLayout::Compact, SaveLayout::Doubled, SaveLayout::Padded}) {
        SaveLayout parsed = SaveLayout::Bus;
        ASSERT_TRUE(parse_save_layout(QLatin1String(save_layout_name(layout)), &parsed));
        EXPECT_EQ(parsed, layout);
    }
    // Matching is exact: another case, a longer or shorter word and a leading blank are all
    // refused. The output pointer may be null here, as a refused name stores nothing.
    for (const char *name : {"", "Bus", "busy", "double", " padded"})
        EXPECT_FALSE(parse_save_layout(QLatin1String(name), nullptr)) << name;
}

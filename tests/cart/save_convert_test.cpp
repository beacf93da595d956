// A save moved from one layout to another and back, for every pair of
// layouts and every kind of save RAM, and the files no layout fits.

#include "cart/save_convert.h"

#include <gtest/gtest.h>

#include <QVector>

#include <string>

namespace {

// RAM bytes that no layout's evidence fits by chance: neither one value on a
// lane nor equal pairs.
QByteArray ram_bytes(int count)
{
    QByteArray ram(count, '\0');
    for (int i = 0; i < count; ++i)
        ram[i] = char(i * 7 + 3 + (i >> 8));
    return ram;
}

// The bus image of `ram` as a dump reads it: on one lane of each word for
// 8-bit RAM, 0xFF on the other.
QByteArray bus_of(const QByteArray &ram, SaveKind kind)
{
    if (kind == SaveKind::SramBoth)
        return ram;
    QByteArray bus(ram.size() * 2, char(0xFF));
    for (int i = 0; i < ram.size(); ++i)
        bus[2 * i + (kind == SaveKind::SramOdd ? 1 : 0)] = ram[i];
    return bus;
}

struct KindCase {
    const char *name;
    SaveKind kind;
    QVector<SaveLayout> layouts; // those the kind has
};

void PrintTo(const KindCase &c, std::ostream *out)
{
    *out << c.name;
}

class RoundTrips : public ::testing::TestWithParam<KindCase> {};

TEST_P(RoundTrips, EveryPairOfLayoutsGivesTheSameSave)
{
    const KindCase &c = GetParam();
    const QByteArray bus = bus_of(ram_bytes(0x2000), c.kind);
    for (const SaveLayout from : c.layouts) {
        QByteArray start;
        QString reason;
        ASSERT_TRUE(apply_save_layout(bus, c.kind, from, &start, &reason)) << reason.toStdString();
        for (const SaveLayout to : c.layouts) {
            SCOPED_TRACE(std::string(save_layout_name(from)) + " to " + save_layout_name(to));
            SaveConversion there;
            // A padded save's size leaves its bus image open: it is given.
            const uint32_t size = from == SaveLayout::Padded ? uint32_t(bus.size()) : 0;
            ASSERT_TRUE(convert_save(start, c.kind, size, nullptr, to, &there, &reason)) << reason.toStdString();
            // 16-bit RAM's compact save is its bus image: it reads as one.
            EXPECT_EQ(there.from, c.kind == SaveKind::SramBoth ? SaveLayout::Bus : from);
            EXPECT_EQ(there.busBytes, uint32_t(bus.size()));
            QByteArray expected;
            ASSERT_TRUE(apply_save_layout(bus, c.kind, to, &expected, &reason));
            EXPECT_EQ(there.file, expected);
            SaveConversion back;
            const uint32_t backSize = to == SaveLayout::Padded ? uint32_t(bus.size()) : 0;
            ASSERT_TRUE(convert_save(there.file, c.kind, backSize, nullptr, from, &back, &reason))
                << reason.toStdString();
            EXPECT_EQ(back.file, start);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    SaveConvert, RoundTrips,
    ::testing::Values(
        KindCase{"OddBytes", SaveKind::SramOdd,
                 {SaveLayout::Bus, SaveLayout::Compact, SaveLayout::Doubled, SaveLayout::Padded}},
        KindCase{"EvenBytes", SaveKind::SramEven,
                 {SaveLayout::Bus, SaveLayout::Compact, SaveLayout::Doubled, SaveLayout::Padded}},
        KindCase{"SixteenBit", SaveKind::SramBoth, {SaveLayout::Bus, SaveLayout::Compact}}),
    [](const ::testing::TestParamInfo<KindCase> &info) { return std::string(info.param.name); });

struct RefusedCase {
    const char *name;
    QByteArray file;
    SaveKind kind;
    uint32_t busBytes;
    SaveLayout to;
    const char *reasonHas;
};

void PrintTo(const RefusedCase &c, std::ostream *out)
{
    *out << c.name;
}

class Refused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(Refused, WithTheReason)
{
    const RefusedCase &c = GetParam();
    SaveConversion out;
    QString reason;
    EXPECT_FALSE(convert_save(c.file, c.kind, c.busBytes, nullptr, c.to, &out, &reason));
    EXPECT_TRUE(reason.contains(QLatin1String(c.reasonHas))) << reason.toStdString();
    EXPECT_TRUE(out.file.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    SaveConvert, Refused,
    ::testing::Values(
        RefusedCase{"AnEepromsBytes", ram_bytes(256), SaveKind::Eeprom, 0, SaveLayout::Compact, "EEPROM"},
        RefusedCase{"AnEmptyFile", QByteArray(), SaveKind::SramOdd, 0, SaveLayout::Bus, "empty"},
        RefusedCase{"SixteenBitDoubled", ram_bytes(0x2000), SaveKind::SramBoth, 0, SaveLayout::Doubled,
                    "16-bit"},
        RefusedCase{"ASizeNoSaveOfTheGivenSizeHas", ram_bytes(3000), SaveKind::SramOdd, 0x4000, SaveLayout::Bus,
                    "3000"},
        // One value throughout: a bus image of 8 KiB or a compact save of
        // twice that alike.
        RefusedCase{"ABlankFileOfTwoSizes", QByteArray(0x2000, char(0xFF)), SaveKind::SramOdd, 0,
                    SaveLayout::Compact, "--save-size"}),
    [](const ::testing::TestParamInfo<RefusedCase> &info) { return std::string(info.param.name); });

TEST(SaveConvert, EmulatorsNameTheirLayouts)
{
    struct Name {
        const char *name;
        SaveLayout layout;
    };
    for (const Name &n : {Name{"mednafen", SaveLayout::Bus}, Name{"genesis-plus-gx", SaveLayout::Bus},
                          Name{"blastem", SaveLayout::Compact}, Name{"kega-fusion", SaveLayout::Doubled},
                          Name{"padded", SaveLayout::Padded}}) {
        SaveLayout layout = SaveLayout::Bus;
        EXPECT_TRUE(parse_layout_or_keeper(QLatin1String(n.name), &layout)) << n.name;
        EXPECT_EQ(layout, n.layout) << n.name;
    }
    SaveLayout layout = SaveLayout::Bus;
    EXPECT_FALSE(parse_layout_or_keeper(QStringLiteral("BlastEm"), &layout));
    EXPECT_FALSE(parse_layout_or_keeper(QStringLiteral("zsnes"), &layout));
}

} // namespace

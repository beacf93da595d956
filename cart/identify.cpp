#include "cart/identify.h"

#include "cart/options.h"
#include "cart/tables.h"

#include <zlib.h>

#include <cstring>

namespace {

uint32_t readBigEndian32(const uint8_t *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// A header field's bytes up to its first zero byte or its end. Trailing
// blanks stay.
QByteArray headerText(const uint8_t *data, int offset, int length)
{
    const char *field = reinterpret_cast<const char *>(data + offset);
    return QByteArray(field, int(qstrnlen(field, uint(length))));
}

void fillHeaderTexts(const uint8_t *data, CartInfo *info)
{
    info->year = headerText(data, 0x118, 8);
    info->publisher = headerText(data, 0x110, 8);
    info->altTitle = headerText(data, 0x120, 48);
}

} // namespace

uint32_t cart_crc32(const uint8_t *data, int length)
{
    if (length <= 0)
        return 0;
    // The same CRC-32 as the dump's digests, from the same library.
    return uint32_t(crc32(crc32(0, nullptr, 0), data, uInt(length)));
}

int32_t title_table_rom_size(uint32_t byteCount)
{
    if (byteCount <= 0xA0000u)
        return 0x80000;
    if (byteCount <= 0xC0000u)
        return 0xC0000;
    constexpr int32_t largest = 0x400000;
    int32_t best = largest;
    for (int i = 0; i < kRomSizes.count; ++i) {
        const int32_t value = kRomSizes.items[i].value;
        if (value <= largest && uint32_t(value) >= byteCount && value < best)
            best = value;
    }
    return best;
}

int identify_cartridge(const uint8_t *data, CartInfo *info)
{
    const uint32_t crc = cart_crc32(data, kCartIdentifyBytes);

    for (int i = 0; i < game_table_count; ++i) {
        const GameEntry &row = game_table[i];
        if (row.crc != crc)
            continue;
        info->title = row.title;
        info->year = row.year;
        info->publisher = row.publisher;
        info->altTitle = row.altTitle;
        info->size = int32_t(row.size);
        return info->size;
    }

    for (int i = 0; i < title_table_count; ++i) {
        const TitleEntry &row = title_table[i];
        if (row.crc != crc)
            continue;
        info->title = row.title;
        fillHeaderTexts(data, info);
        info->size = title_table_rom_size(row.size);
        return info->size;
    }

    const uint32_t start = readBigEndian32(data + 0x1A0);
    const uint32_t end = readBigEndian32(data + 0x1A4);
    if (start != 0)
        return 0;
    // An end address of 0x7FFFFFFF would give a size of 2 GiB, which the
    // signed size cannot hold; such a header is as implausible as one with
    // the top bit set.
    if (end == 0 || end >= 0x7FFFFFFFu)
        return 0;
    info->title = headerText(data, 0x100, 16);
    fillHeaderTexts(data, info);
    info->size = int32_t(end + 1);
    return info->size;
}

bool identify_unsized_header(const uint8_t *data, CartInfo *info)
{
    const bool systemNamed = std::memcmp(data + 0x100, "SEGA", 4) == 0 || std::memcmp(data + 0x101, "SEGA", 4) == 0;
    CartInfo sized;
    if (!systemNamed || identify_cartridge(data, &sized) != 0)
        return false;
    info->title = headerText(data, 0x100, 16);
    fillHeaderTexts(data, info);
    info->size = 0;
    return true;
}

/*
 * Turns the save-memory field of a ROM header into a description of the save: its kind, its
 * address range, the RAM bytes it holds and the length of its bus image. The header reader decodes
 * the marker, type and addresses, then hands RAM ranges to save_info_of_range, which can also be
 * called with a range from elsewhere. A range that fails a check comes back as Unknown with a
 * translated reason.
 */
#include "cart/save_info.h"

#include "cart/md_bus.h"
#include "cart/options.h"

#include <QCoreApplication>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("SaveInfo", text);
}

uint32_t be32(const uint8_t *p)
{
    // The casts come before the shifts because a byte promotes to signed int, where a top byte of
    // 0x80 or more would shift into the sign bit.
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

QString hex(uint32_t value)
{
    return QStringLiteral("0x") + QString::number(value, 16).toUpper();
}

// Clears the sizes so that no caller acts on half-computed ones, but keeps start, end and base as
// they were given.
SaveInfo unknown(SaveInfo info, const QString &reason)
{
    info.kind = SaveKind::Unknown;
    info.ramBytes = 0;
    info.busBytes = 0;
    info.panelSize = 0;
    info.reason = reason;
    return info;
}

// The number of addresses of the lane's parity in [start, end].
uint32_t lane_count(uint32_t start, uint32_t end, uint32_t parity)
{
    // Both ends move inward to the lane's parity: odd bytes of 0x200001 to 0x203FFF give 0x3FFE /
    // 2 + 1 = 8192. A lone address of the other parity makes first pass last, hence 0.
    const uint32_t first = (start & 1u) == parity ? start : start + 1;
    const uint32_t last = (end & 1u) == parity ? end : end - 1;
    return first > last ? 0 : (last - first) / 2 + 1;
}

} // namespace

bool is_sram(SaveKind kind)
{
    return kind == SaveKind::SramOdd || kind == SaveKind::SramEven || kind == SaveKind::SramBoth;
}

const char *save_kind_name(SaveKind kind)
{
    switch (kind) {
    case SaveKind::None: return "none";
    case SaveKind::SramOdd: return "sram-odd";
    case SaveKind::SramEven: return "sram-even";
    case SaveKind::SramBoth: return "sram-both";
    case SaveKind::Eeprom: return "eeprom";
    case SaveKind::Unknown: return "unknown";
    }
    return "unknown";
}

SaveInfo read_save_info(const uint8_t *data, int size)
{
    SaveInfo info;
    if (!data || size < kSaveHeaderEnd)
        return info;
    const uint8_t *field = data + kSaveHeaderOffset;
    if (field[0] != 'R' || field[1] != 'A')
        return info;
    // Stored before the type is looked at, so EEPROM and Unknown results carry the raw addresses
    // too.
    info.start = be32(field + 4);
    info.end = be32(field + 8);

    // Byte 0x1B3 tells RAM (0x20) from serial EEPROM (0x40); the EEPROM's
    // addresses are its I/O lines, not a range of bytes.
    const uint8_t flags = field[2];
    // Any value other than 0x40 goes on to be decoded as RAM.
    if (field[3] == 0x40) {
        info.kind = SaveKind::Eeprom;
        return info;
    }
    // Byte 0x1B2, bits 4 and 3: 11 odd bytes, 10 even bytes, 00 both.
    switch ((flags >> 3) & 3u) {
    case 3: info.kind = SaveKind::SramOdd; break;
    case 2: info.kind = SaveKind::SramEven; break;
    case 0: info.kind = SaveKind::SramBoth; break;
    default:
        return unknown(info, tr("the save RAM type byte %1 names no byte lane")
                                 .arg(hex(flags)));
    }

    return save_info_of_range(info.kind, info.start, info.end);
}

SaveInfo save_info_of_range(SaveKind kind, uint32_t start, uint32_t end, uint32_t base, uint32_t areaEnd)
{
    SaveInfo info;
    info.kind = kind;
    info.start = start;
    info.end = end;
    info.base = base;
    if (info.start < base || info.start >= areaEnd)
        return unknown(info, tr("the save RAM start %1 is outside %2 to %3").arg(hex(info.start), hex(base), hex(areaEnd - 1)));
    if (info.end >= areaEnd)
        return unknown(info, tr("the save RAM end %1 is outside %2 to %3").arg(hex(info.end), hex(base), hex(areaEnd - 1)));
    if (info.end < info.start)
        return unknown(info, tr("the save RAM ends at %1, before its start %2")
                                 .arg(hex(info.end), hex(info.start)));

    // From here base <= start <= end < areaEnd holds, so the subtractions below cannot wrap.
    switch (info.kind) {
    case SaveKind::SramOdd: info.ramBytes = lane_count(info.start, info.end, 1); break;
    case SaveKind::SramEven: info.ramBytes = lane_count(info.start, info.end, 0); break;
    default: info.ramBytes = info.end - info.start + 1; break;
    }
    if (info.ramBytes == 0)
        return unknown(info, tr("the save RAM range %1 to %2 holds no byte of its lane")
                                 .arg(hex(info.start), hex(info.end)));

    // The image ends on the last RAM byte; odd-byte RAM ends on an odd address,
    // so its image has an even length even when the header's end is even.
    uint32_t last = info.end;
    if (info.kind == SaveKind::SramOdd)
        last |= 1u;
    // Counted from base, not from start: with base 0x200000, odd RAM ending at 0x203FFE has last
    // 0x203FFF and an image of 16384 bytes.
    info.busBytes = last - base + 1;

    const OptionItem &largest = sav_sizes[kSavSizes.count - 1];
    if (info.busBytes > uint32_t(largest.value))
        return unknown(info, tr("the save RAM range %1 to %2 spans %3 KiB of bus, more than %4 KiB")
                                 .arg(hex(info.start), hex(info.end))
                                 .arg((uint64_t(info.busBytes) + 1023) / 1024)
                                 .arg(largest.value / 1024));
    // Picks the first entry that holds the image, which is the tightest fit only while sav_sizes
    // ascends; the check above relies on the same order.
    for (int i = 0; i < kSavSizes.count; ++i) {
        if (uint32_t(sav_sizes[i].value) >= info.busBytes) {
            info.panelSize = sav_sizes[i].value;
            break;
        }
    }
    return info;
}

/*
 * Table-driven CRC: a 256-entry table built at compile time lets the function take one byte per
 * step, high bit first.
 */
#include "device/crc16.h"

namespace {

struct Crc16Table {
    uint16_t entries[256];
    // Before C++20 a constexpr constructor must initialize entries, hence the zeroing.
    constexpr Crc16Table() : entries()
    {
        for (int i = 0; i < 256; ++i) {
            uint16_t crc = static_cast<uint16_t>(i << 8);
            for (int bit = 0; bit < 8; ++bit)
                crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
            entries[i] = crc;
        }
    }
};
constexpr Crc16Table kCrc16Table;

} // namespace

uint16_t crc16_xmodem(const uint8_t *data, size_t length)
{
    uint16_t crc = 0;
    // From crc 0, byte 0x01 picks entries[1], giving 0x1021; zero length returns 0 without
    // touching data.
    for (size_t i = 0; i < length; ++i)
        crc = static_cast<uint16_t>((crc << 8) ^ kCrc16Table.entries[((crc >> 8) ^ data[i]) & 0xFF]);
    return crc;
}

#include "device/reader_flash.h"

#include "device/crc16.h"

namespace reader_flash {

uint16_t bank_checksum(const uint8_t *bank, size_t length)
{
    return crc16_xmodem(bank, length);
}

void bootloader_bank(int index, uint8_t *out)
{
    // A fixed pseudo-random pattern, different in every bank.
    uint32_t x = 0x9E3779B9u * static_cast<uint32_t>(index + 1);
    for (uint32_t i = 0; i < kBankSize; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        out[i] = static_cast<uint8_t>(x >> 24);
    }
}

} // namespace reader_flash

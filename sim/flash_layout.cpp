/*
 * Computes the CRC of a flash bank and generates the content of the boot loader's banks. Both
 * depend on their arguments alone, so separate callers get identical results.
 */
#include "sim/flash_layout.h"

namespace sim {

uint16_t bank_checksum(const uint8_t *bank, size_t length)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        // Each byte enters at the top, highest bit first. A lone 0x01 gives 0x0100, reaches 0x8000
        // after seven shifts, and the eighth turns it into 0x1021.
        crc ^= static_cast<uint16_t>(bank[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021)
                                 : static_cast<uint16_t>(crc << 1);
    }
    return crc;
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

} // namespace sim

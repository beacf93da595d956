#pragma once
// The simulated reader's flash: what its boot loader holds, where the
// application keeps its tag, and the bank checksum it answers. The firmware
// package's check values are computed at build time with these same functions.

#include <cstddef>
#include <cstdint>

namespace sim {

constexpr uint32_t kFlashBase = 0x08000000;
constexpr uint32_t kBankSize = 1024;
constexpr int kBootBanks = 4;
constexpr uint32_t kAppBase = 0x08004000;
constexpr int kAppBanks = 25;
constexpr uint32_t kAppSize = kAppBanks * kBankSize;
// The application image carries its firmware tag (16 bytes, NUL-padded) here.
constexpr uint32_t kAppTagOffset = 0x200;

// CRC-16/XMODEM over the whole bank.
uint16_t bank_checksum(const uint8_t *bank, size_t length);
// The fixed content of boot loader bank `index` (0 to 3), kBankSize bytes.
void bootloader_bank(int index, uint8_t *out);

} // namespace sim

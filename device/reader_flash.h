#pragma once
// The reader's flash as its boot loader serves it, and the tags its firmware
// gives itself: one definition for the update, the firmware package and the
// simulated reader.

#include <cstddef>
#include <cstdint>

namespace reader_flash {

// The boot loader's banks from here on; the reader refuses to erase them.
constexpr uint32_t kFlashBase = 0x08000000;
constexpr uint32_t kBankSize = 1024;
constexpr int kBootBanks = 4;
// The application's banks.
constexpr uint32_t kAppBase = 0x08004000;
constexpr int kAppBanks = 25;
constexpr uint32_t kAppSize = kAppBanks * kBankSize;
// The application image carries its firmware tag (kTagLength bytes,
// NUL-padded) here.
constexpr uint32_t kAppTagOffset = 0x200;
constexpr size_t kTagLength = 16;
// An application's tag is this prefix and its version number.
constexpr char kApplicationTagPrefix[] = "GEN_PCB02_FW";
constexpr size_t kApplicationTagPrefixLength = sizeof kApplicationTagPrefix - 1;
// The tag the boot loader answers with.
constexpr char kBootLoaderTag[] = "BOOT_GEN301";
constexpr size_t kBootLoaderTagLength = sizeof kBootLoaderTag - 1;
// A tag that begins so, other than kBootLoaderTag's, is taken for a boot
// loader the package cannot update: the update only restarts such a reader
// into its application.
constexpr char kBootLoaderTagPrefix[] = "BOOT_";
constexpr size_t kBootLoaderTagPrefixLength = sizeof kBootLoaderTagPrefix - 1;

// The checksum the reader answers for a bank: CRC-16/XMODEM over it.
uint16_t bank_checksum(const uint8_t *bank, size_t length);
// The content of boot loader bank `index` (0 to kBootBanks - 1), kBankSize
// bytes, as the reader this program knows holds it.
void bootloader_bank(int index, uint8_t *out);

} // namespace reader_flash

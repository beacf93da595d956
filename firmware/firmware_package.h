#pragma once
// The firmware package built into the program: the application firmware it
// carries, its tag, and the checksums the reader reports for its boot loader
// and for every application bank once that bank holds the package's data.
// The data is generated at build time (see README.md); it is only ever read.

#include "device/reader_flash.h"

#include <cstdint>

constexpr int kFirmwareBankSize = int(reader_flash::kBankSize);
constexpr int kFirmwareBanks = reader_flash::kAppBanks;
constexpr int kFirmwareImageSize = kFirmwareBanks * kFirmwareBankSize;
constexpr int kBootCheckBlocks = reader_flash::kBootBanks;

// "GEN_PCB02_FW307", zero-terminated.
extern const char package_tag[16];
// Checksums of the boot loader's first four 1 KiB blocks, from 0x08000000 on.
extern const uint16_t boot_check_values[kBootCheckBlocks];
// Entry j: the checksum of application bank j holding bank j of the image.
extern const uint16_t bank_check_values[kFirmwareBanks];
// Bank j is bytes j*1024 to j*1024+1023 and belongs at 0x08004000 + j*1024.
extern const uint8_t firmware_image[kFirmwareImageSize];

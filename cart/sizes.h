#pragma once
// ROM and save sizes as a user writes them: the settings panel's names
// ("16 Mbit", "32 K"), byte counts in decimal or hexadecimal ("3000000",
// "0x1C0000") and whole numbers with a unit (Mbit, Kbit, MiB, KiB, K; any
// case, blank before the unit optional). MB, KB, Mb and the like are
// refused: in cartridge talk they mean bits as often as bytes.

#include "cart/md_bus.h"

#include <QString>

#include <cstdint>

constexpr uint32_t kMinRomSize = 1024;
constexpr uint32_t kMaxRomSize = 32u << 20;      // 64 pages of 512 KiB
constexpr uint32_t kMaxUnpagedRomSize = 4u << 20; // larger ROMs need the SSF2 mapper
constexpr uint32_t kMinSaveSize = 1024;
constexpr uint32_t kMaxSaveSize = md_bus::kCartAreaEnd - md_bus::kSaveBase; // the bus from 0x200000 to 0x3FFFFF

// true and *bytes set when `text` is a size from 1 KiB to 32 MiB; false and
// *reason (one phrase, no final stop) otherwise. Either pointer may be null.
bool parse_rom_size(const QString &text, uint32_t *bytes, QString *reason);

// The same for save sizes, from 1 KiB to 2 MiB.
bool parse_save_size(const QString &text, uint32_t *bytes, QString *reason);

// The mapper type (mmc_types value) a ROM of `bytes` needs: SSF2 above 4 MiB
// (40 Mbit included), NORMAL otherwise.
int mapper_for_rom_size(uint32_t bytes);

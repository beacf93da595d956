#pragma once
// Test helper: makes a block's CRC-32 any wanted value by rewriting its last
// four bytes, so that a test can build a cartridge with a given checksum.

#include <cstdint>
#include <vector>

void forge_crc32(std::vector<uint8_t> &block, uint32_t target);

// An 8 KiB cartridge start, zero-filled, whose CRC-32 is `crc`.
std::vector<uint8_t> block_with_crc(uint32_t crc);

#include "forge_crc.h"

#include "cart/identify.h"

#include <array>
#include <cassert>

void forge_crc32(std::vector<uint8_t> &block, uint32_t target)
{
    assert(block.size() >= 4);
    std::array<uint32_t, 256> table{};
    std::array<uint8_t, 256> indexByTopByte{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        table[i] = c;
        indexByTopByte[c >> 24] = uint8_t(i);
    }
    const size_t tail = block.size() - 4;
    uint32_t reg = 0xFFFFFFFFu;
    for (size_t i = 0; i < tail; ++i)
        reg = table[(reg ^ block[i]) & 0xFFu] ^ (reg >> 8);

    // Each table entry has a distinct top byte, so every step of the CRC can
    // be run backwards from the wanted final register.
    uint32_t back = target ^ 0xFFFFFFFFu;
    for (int k = 0; k < 4; ++k) {
        const uint8_t index = indexByTopByte[back >> 24];
        back = ((back ^ table[index]) << 8) | index;
    }
    const uint32_t patch = back ^ reg;
    for (int k = 0; k < 4; ++k)
        block[tail + size_t(k)] = uint8_t(patch >> (8 * k));
}

std::vector<uint8_t> block_with_crc(uint32_t crc)
{
    std::vector<uint8_t> block(kCartIdentifyBytes, 0);
    forge_crc32(block, crc);
    return block;
}

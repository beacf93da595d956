/*
 * Maps every read of the ROM area through either the boot block or a repeating run of banks, as
 * chosen by the register writes so far.
 */
#include "sim/boards/realtec.h"

namespace sim {

namespace {

constexpr uint32_t kBootBlock = 0x7E000;
constexpr uint32_t kBootBlockSize = 0x2000;
constexpr uint32_t kBlock = 0x20000;
constexpr uint32_t kRomArea = 0x400000;
constexpr uint32_t kLowRegister = 0x400000;
constexpr uint32_t kBlocksRegister = 0x402000;
constexpr uint32_t kHighRegister = 0x404000;

} // namespace

int Realtec::read(uint32_t address, const std::vector<uint8_t> &rom, const std::vector<uint8_t> &) const
{
    if (address >= kRomArea)
        return -1;
    uint64_t at;
    if (!m_banked) {
        at = kBootBlock + address % kBootBlockSize;
    } else {
        const uint32_t first = (m_high << 2 | m_low) * kBlock;
        // With m_high 1, m_low 2 and two blocks, the run starts at 6 * 0x20000 = 0xC0000, and
        // address 0x50000 reads 0xD0000. m_blocks is never 0 here, since m_banked is set only
        // along with a nonzero count.
        at = uint64_t(first) + address % (m_blocks * kBlock);
    }
    return at < rom.size() ? rom[at] : 0xFF;
}

bool Realtec::write16(uint32_t address, uint16_t value, std::vector<uint8_t> &)
{
    switch (address & ~1u) {
    case kLowRegister:
        m_low = value & 3;
        return true;
    case kHighRegister:
        m_high = value & 7;
        return true;
    case kBlocksRegister:
        // No block would map nothing at all; the board keeps its boot block then.
        if (value & 0x1F) {
            m_blocks = value & 0x1F;
            m_banked = true;
        }
        return true;
    default:
        return false;
    }
}

} // namespace sim

#include "sim/boards/realtec.h"

namespace sim {

namespace {

constexpr uint32_t kBootBlock = 0x7E000;
constexpr uint32_t kBootBlockSize = 0x2000;
constexpr uint32_t kRomDecoded = 0x80000; // the ROM's 19 address bits
constexpr uint32_t kRomArea = 0x400000;
constexpr uint32_t kEnableRegister = 0x400000;
constexpr uint32_t kForcedRegister = 0x402000;
constexpr uint32_t kValuesRegister = 0x404000;
// D0 and D1 of 0x402000 and 0x404000 stand for ROM address bits 17 and 18.
constexpr int kForcedShift = 17;

uint32_t forced_bits(uint16_t value)
{
    return uint32_t(value & 3) << kForcedShift;
}

} // namespace

int Realtec::read(uint32_t address, const std::vector<uint8_t> &rom, const std::vector<uint8_t> &) const
{
    if (address >= kRomArea)
        return -1;
    uint32_t at = kBootBlock + address % kBootBlockSize;
    if (m_mapped)
        at = (address % kRomDecoded & ~m_forced) | (m_forcedValues & m_forced);
    return at < rom.size() ? rom[at] : 0xFF;
}

bool Realtec::write16(uint32_t address, uint16_t value, std::vector<uint8_t> &)
{
    // Once the ROM is mapped the registers count no more (GPGX reads them
    // only when it maps).
    switch (address & ~1u) {
    case kForcedRegister:
        if (!m_mapped)
            m_forced = forced_bits(value);
        return true;
    case kValuesRegister:
        if (!m_mapped)
            m_forcedValues = forced_bits(value);
        return true;
    case kEnableRegister:
        m_mapped = m_mapped || (value & 1);
        return true;
    default:
        return false;
    }
}

} // namespace sim

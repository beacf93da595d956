/*
 * Answers reads from the base ROM, the top cartridge or the patch ROM, choosing by address and by
 * the latch that write16 sets.
 */
#include "sim/boards/lock_on.h"

namespace sim {

namespace {

constexpr uint32_t kOwnRom = 0x200000;
constexpr uint32_t kUpperBase = 0x300000;
constexpr uint32_t kPatchRom = 0x40000;
constexpr uint32_t kWindowEnd = 0x400000;
constexpr uint32_t kTimeBase = 0xA13000;
constexpr uint32_t kTimeSpan = 0x100;

} // namespace

int LockOn::top_read(uint32_t address) const
{
    if (m_top.empty())
        return 0xFF;
    // A 0x180000-byte top decodes 0x200000 bytes, so offsets from 0x180000 up read 0xFF.
    uint64_t decoded = 1;
    while (decoded < m_top.size())
        decoded <<= 1;
    const uint64_t at = address & (decoded - 1);
    return at < m_top.size() ? m_top[at] : 0xFF;
}

int LockOn::read(uint32_t address, const std::vector<uint8_t> &rom, const std::vector<uint8_t> &) const
{
    if (address < kOwnRom)
        return address < rom.size() ? rom[address] : 0xFF;
    if (address >= kWindowEnd)
        return -1;
    if (m_latch && address >= kUpperBase) {
        // With the latch set, 0x345678 lands on image offset 0x205678.
        const uint64_t at = uint64_t(kOwnRom) + (address - kUpperBase) % kPatchRom;
        return at < rom.size() ? rom[at] : 0xFF;
    }
    return top_read(address);
}

bool LockOn::write16(uint32_t address, uint16_t value, std::vector<uint8_t> &)
{
    // Unsigned subtraction wraps below the base, so one comparison checks both bounds.
    if (address - kTimeBase >= kTimeSpan)
        return false;
    m_latch = value & 1;
    return true;
}

} // namespace sim

/*
 * Decodes the 4 MiB cartridge window for two stacked cartridges, with a single register bit
 * choosing what its last quarter shows.
 */
#include "sim/boards/lock_on.h"

namespace sim {

namespace {

constexpr uint32_t kOwnRom = 0x200000;
constexpr uint32_t kTopBase = 0x200000;
constexpr uint32_t kUpperBase = 0x300000;
constexpr uint32_t kUpperRom = 0x40000;
constexpr uint32_t kWindowEnd = 0x400000;
constexpr uint32_t kControl = 0xA130F1;

} // namespace

int LockOn::read(uint32_t address, const std::vector<uint8_t> &rom, const std::vector<uint8_t> &) const
{
    if (address < kOwnRom)
        return address < rom.size() ? rom[address] : 0xFF;
    if (address >= kWindowEnd)
        return -1;
    if (m_upper && address >= kUpperBase) {
        // The lock-on ROM follows the first 2 MiB of the image, so 0x300010 reads image offset
        // 0x200010. Past its 256 KiB the window reads 0xFF, not the top cartridge.
        const uint64_t at = uint64_t(kOwnRom) + (address - kUpperBase);
        return address - kUpperBase < kUpperRom && at < rom.size() ? rom[at] : 0xFF;
    }
    const uint32_t at = address - kTopBase;
    return at < m_top.size() ? m_top[at] : 0xFF;
}

bool LockOn::write16(uint32_t address, uint16_t value, std::vector<uint8_t> &)
{
    if ((address | 1) != kControl)
        return false;
    m_upper = value & 1;
    return true;
}

} // namespace sim

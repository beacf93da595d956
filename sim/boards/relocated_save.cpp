/*
 * Places save RAM at board-specific addresses and switches what the ROM area shows. Each board's
 * read and write16 test the save window first and go through odd_lane_read and odd_lane_write for
 * the byte. Writes to the low 64 KiB can set a mode on Sf001 and Sf002, which their later reads
 * obey. A read of -1 or a write of false means the board does not claim the address.
 */
#include "sim/boards/relocated_save.h"

namespace sim {

namespace {

constexpr int kEmptyBus = 0xFF;
constexpr uint32_t kRomArea = 0x400000;
constexpr uint32_t kRegisterBank = 0x10000; // 0x000000-0x00FFFF

// 8-bit RAM on the odd bytes of a window from `base`: its byte for `address`
// (repeating over the window when it is larger), or the empty bus.
int odd_lane_read(uint32_t address, uint32_t base, const std::vector<uint8_t> &memory)
{
    if (!(address & 1) || memory.empty())
        return kEmptyBus;
    // Halving leaves one cell per odd byte: with 32 KiB behind the window at 0x3C0000, 0x3D0001
    // gives cell 0x8000, which wraps to 0.
    return memory[((address - base) / 2) % memory.size()];
}

void odd_lane_write(uint32_t address, uint32_t base, uint16_t value, std::vector<uint8_t> &memory)
{
    // Only the low byte reaches the 8-bit RAM; clearing A0 makes 0x300002 and 0x300003 both store
    // into cell 1.
    if (!memory.empty())
        memory[(((address & ~1u) - base) / 2) % memory.size()] = uint8_t(value);
}

constexpr uint32_t kHardballSave = 0x300000;
constexpr uint32_t kHardballSaveEnd = 0x310000;

constexpr uint32_t kSf001BankedSave = 0x3C0000;
constexpr uint32_t kSf001EarlySave = 0x400000;
constexpr uint32_t kSf001EarlySaveEnd = 0x410000;
constexpr uint32_t kSf001SwappedRom = 0x380000;
constexpr uint32_t kSf001SwappedSpan = 0x40000;

constexpr uint32_t kSf002Mirror = 0x200000;
constexpr uint32_t kSf002MirrorEnd = 0x3C0000;
constexpr uint32_t kSf002Save = 0x3C0000;
constexpr uint32_t kSf002SaveEnd = 0x3C4000;

int rom_byte(const std::vector<uint8_t> &rom, uint64_t at)
{
    return at < rom.size() ? rom[at] : kEmptyBus;
}

} // namespace

int Hardball95::read(uint32_t address, const std::vector<uint8_t> &, const std::vector<uint8_t> &memory) const
{
    if (address < kHardballSave || address >= kHardballSaveEnd)
        return -1;
    return odd_lane_read(address, kHardballSave, memory);
}

bool Hardball95::write16(uint32_t address, uint16_t value, std::vector<uint8_t> &memory)
{
    if (address < kHardballSave || address >= kHardballSaveEnd)
        return false;
    odd_lane_write(address, kHardballSave, value, memory);
    return true;
}

bool Sf001::save_at(uint32_t address) const
{
    if (m_early)
        return address >= kSf001EarlySave && address < kSf001EarlySaveEnd;
    return m_mode == Mode::Banked && address >= kSf001BankedSave && address < kRomArea;
}

int Sf001::read(uint32_t address, const std::vector<uint8_t> &rom, const std::vector<uint8_t> &memory) const
{
    // This comes before the ROM-area check because the early save lies at 0x400000, and before the
    // Off check because that save answers in every mode.
    if (save_at(address))
        return odd_lane_read(address, m_early ? kSf001EarlySave : kSf001BankedSave, memory);
    if (address >= kRomArea)
        return -1;
    if (m_mode == Mode::Off)
        return kEmptyBus;
    if (m_mode == Mode::Banked && address < kSf001SwappedSpan)
        return rom_byte(rom, uint64_t(kSf001SwappedRom) + address);
    return -1;
}

bool Sf001::write16(uint32_t address, uint16_t value, std::vector<uint8_t> &memory)
{
    if (save_at(address)) {
        odd_lane_write(address, m_early ? kSf001EarlySave : kSf001BankedSave, value, memory);
        return true;
    }
    // 0x0E00 and 0x3E40 both hit the register, 0x0F00 does not.
    if (address >= kRegisterBank || ((address >> 8) & 0xF) != 0xE)
        return false;
    if (!m_locked) {
        // Bit 6 wins over bit 7, so 0xC0 is Off. The lock takes effect after the mode is set, so
        // 0xA0 selects Banked and freezes it; later writes are claimed but change nothing.
        m_mode = value & 0x40 ? Mode::Off : value & 0x80 ? Mode::Banked : Mode::Rom;
        m_locked = value & 0x20;
    }
    return true;
}

int Sf002::read(uint32_t address, const std::vector<uint8_t> &rom, const std::vector<uint8_t> &memory) const
{
    if (address >= kSf002Save && address < kSf002SaveEnd)
        return odd_lane_read(address, kSf002Save, memory);
    if (m_mirrored && address >= kSf002Mirror && address < kSf002MirrorEnd)
        return rom_byte(rom, address - kSf002Mirror);
    return -1;
}

bool Sf002::write16(uint32_t address, uint16_t value, std::vector<uint8_t> &memory)
{
    if (address >= kSf002Save && address < kSf002SaveEnd) {
        odd_lane_write(address, kSf002Save, value, memory);
        return true;
    }
    if (address >= kRegisterBank)
        return false;
    // Each write replaces the flag, so 0x00 undoes 0x80.
    m_mirrored = value & 0x80;
    return true;
}

} // namespace sim

#pragma once
// Realtec's boards (Earth Defense, Funny World & Balloon Boy, Tom Clown,
// Whac-a-Critter): after power-on the 8 KiB boot block at ROM 0x7E000 shows
// at every address of the ROM area. Three registers move the ROM in: 0x400000
// and 0x404000 the low and high bits of the first 128 KiB block, and a write
// to 0x402000 the number of 128 KiB blocks, which then repeat over the area.

#include "sim/board_hardware.h"

namespace sim {

class Realtec final : public BoardHardware {
public:
    int read(uint32_t address, const std::vector<uint8_t> &rom,
             const std::vector<uint8_t> &memory) const override;
    bool write16(uint32_t address, uint16_t value, std::vector<uint8_t> &memory) override;
    void power_on() override { *this = Realtec(); }
    std::unique_ptr<BoardHardware> clone() const override { return std::make_unique<Realtec>(*this); }

private:
    bool m_banked = false;
    uint32_t m_low = 0;
    uint32_t m_high = 0;
    uint32_t m_blocks = 0;
};

} // namespace sim

#pragma once
// Sonic & Knuckles: its own 2 MiB ROM from 0, the cartridge locked on top of
// it from 0x200000 (its ROM, open bus past its end), and the 256 KiB
// lock-on ROM that bit 0 of a write to 0xA130F1 puts at 0x300000 in place of
// the top cartridge's upper half (off after power-on). The cartridge's image
// holds the S&K ROM and, when longer than 2 MiB, the lock-on ROM behind it.

#include "sim/board_hardware.h"

namespace sim {

class LockOn final : public BoardHardware {
public:
    explicit LockOn(std::vector<uint8_t> top) : m_top(std::move(top)) {}

    int read(uint32_t address, const std::vector<uint8_t> &rom,
             const std::vector<uint8_t> &memory) const override;
    bool write16(uint32_t address, uint16_t value, std::vector<uint8_t> &memory) override;
    void power_on() override { m_upper = false; }
    std::unique_ptr<BoardHardware> clone() const override { return std::make_unique<LockOn>(*this); }

private:
    std::vector<uint8_t> m_top;
    bool m_upper = false;
};

} // namespace sim

#pragma once
// Boards that keep their save RAM away from 0x200000 (8-bit RAM on the odd
// bytes; the even bytes read the empty bus). Where the emulators disagree,
// Genesis Plus GX is followed, as everywhere in the simulator.
//
//   hardball95     HardBall '95: 32 KiB at 0x300001-0x30FFFF, on the bus
//                  from power-on, with no register (MAME cart/sram.cpp,
//                  megadrive_rom_hardball95_device; Genesis Plus GX md_cart.c
//                  maps it at power-on above the ROM and its 0xA130F1 handler
//                  touches only 0x200000; MAME's older rom.cpp lets 0xA130F1
//                  switch it, which Gens/GS's note, "does NOT have $A130F1
//                  register", contradicts).
//   sf-001         Super Fighter Team SF-001, Beggar Prince's last revision
//                  (Genesis Plus GX md_cart.c mapper_sf001_w, sram.c): a word
//                  written to 0x000000-0x00FFFF whose address bits 8-11 are
//                  0xE sets the mode: bit 6 no cartridge on the bus (the
//                  empty bus over 0x000000-0x3FFFFF), else bit 7 ROM 0x380000
//                  at 0x000000-0x03FFFF and the save's 32 KiB over the odd
//                  bytes of 0x3C0000-0x3FFFFF (its 64 KiB window four times),
//                  else the ROM as after power-on; bit 5 locks the register
//                  until power-off. MAME (rom.cpp, md_rom_beggarp_device)
//                  puts the save at 0x400000 behind 0xA130F1 for both
//                  revisions; Genesis Plus GX tells them apart by the header
//                  checksum and gives the board no register at 0xA130xx.
//   sf-001-early   SF-001 as the first Beggar Prince cartridges have it: the
//                  same register, and 32 KiB at 0x400001-0x40FFFF, past the
//                  ROM area, always on (Genesis Plus GX sram.c: "older
//                  revisions (use uncommon area)", mapped at power-on).
//   sf-002         Super Fighter Team SF-002, Legend of Wukong (Genesis Plus
//                  GX md_cart.c mapper_sf002_w): a word written to
//                  0x000000-0x00FFFF with bit 7 set shows ROM
//                  0x000000-0x1BFFFF at 0x200000-0x3BFFFF, with it clear the
//                  ROM where it is; 8 KiB at 0x3C0001-0x3C3FFF (MAME rom.cpp
//                  md_rom_wukong_device: the size; Genesis Plus GX takes the
//                  range from the header, which is wrong), always on (Genesis
//                  Plus GX: no register at 0xA130xx; MAME lets 0xA130F1
//                  switch it).

#include "sim/board_hardware.h"

namespace sim {

class Hardball95 final : public BoardHardware {
public:
    int read(uint32_t address, const std::vector<uint8_t> &rom, const std::vector<uint8_t> &memory) const override;
    bool write16(uint32_t address, uint16_t value, std::vector<uint8_t> &memory) override;
    void power_on() override {}
    std::unique_ptr<BoardHardware> clone() const override { return std::make_unique<Hardball95>(*this); }
};

class Sf001 final : public BoardHardware {
public:
    explicit Sf001(bool early) : m_early(early) {}
    int read(uint32_t address, const std::vector<uint8_t> &rom, const std::vector<uint8_t> &memory) const override;
    bool write16(uint32_t address, uint16_t value, std::vector<uint8_t> &memory) override;
    void power_on() override { *this = Sf001(m_early); }
    std::unique_ptr<BoardHardware> clone() const override { return std::make_unique<Sf001>(*this); }

private:
    enum class Mode { Rom, Banked, Off };
    bool save_at(uint32_t address) const;

    bool m_early;
    Mode m_mode = Mode::Rom;
    bool m_locked = false;
};

class Sf002 final : public BoardHardware {
public:
    int read(uint32_t address, const std::vector<uint8_t> &rom, const std::vector<uint8_t> &memory) const override;
    bool write16(uint32_t address, uint16_t value, std::vector<uint8_t> &memory) override;
    void power_on() override { m_mirrored = false; }
    std::unique_ptr<BoardHardware> clone() const override { return std::make_unique<Sf002>(*this); }

private:
    bool m_mirrored = false;
};

// The bytes of save RAM each board carries.
constexpr uint32_t kHardball95SaveBytes = 32 * 1024;
constexpr uint32_t kSf001SaveBytes = 32 * 1024;
constexpr uint32_t kSf002SaveBytes = 8 * 1024;

} // namespace sim

#pragma once
// Realtec's boards (Earth Defense, Funny World & Balloon Boy, Tom Clown,
// Whac-a-Critter; 512 KiB of ROM each), as Genesis Plus GX has them
// (core/cart_hw/md_cart.c: md_cart_reset, mapper_realtec_w):
//   power-on   the 8 KiB boot block at ROM 0x7E000 repeats over the whole
//              ROM area, 0x000000-0x3FFFFF
//   0x402000   D0 and D1: address bits 17 and 18 of the ROM are forced
//              (otherwise they follow the bus's)
//   0x404000   D0 and D1: the values they are forced to
//   0x400000   D0 = 1 maps the ROM: its 512 KiB repeat over the ROM area
//              (bus bits 19-21 reach no ROM pin), the forced bits as the two
//              registers said then; once mapped, nothing changes until the
//              power goes
// Only the low bits of the 16-bit writes the reader makes count, at exactly
// these addresses (the cartridge sees no A0: an odd address is the even
// one). GPGX also resets the 68000 on the first read of 0x100
// (mapper_realtec_r): the console's CPU, not the bus the reader sees.
// Where the others differ: MAME (bus/megadrive/rom.cpp) and BlastEm
// (realtec.c) latch the high byte of a word, take 0x402000 as the number of
// 128 KiB blocks mapped from a bank whose low bits 0x404000 and high bits
// 0x400000 give, and map as the registers are written; PicoDrive
// (carthw.c, after TascoDLX's description) takes byte writes only. GPGX is
// followed because its source says its model was checked against a real
// cartridge and differs from that description.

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
    bool m_mapped = false;
    uint32_t m_forced = 0;       // ROM address bits forced (of 0x60000)
    uint32_t m_forcedValues = 0; // and what they are forced to
};

} // namespace sim

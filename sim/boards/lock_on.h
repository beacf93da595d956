#pragma once
// Sonic & Knuckles, as MAME has its board (src/devices/bus/megadrive/cart/
// sk.cpp: MPR-16910, MPR-16911, a 74HC74 and glue logic, a slot on top):
//   0x000000-0x1FFFFF  S&K's own 2 MiB ROM
//   0x200000-0x3FFFFF  the cartridge locked on top, which gets the address
//                      unchanged, A21 included: a ROM of up to 2 MiB repeats
//                      over the whole 2 MiB (its undecoded lines), a larger
//                      one shows its own upper half there
//   0x300000-0x3FFFFF  while the latch is set, the 256 KiB lock-on (patch)
//                      ROM in place of the top cartridge, repeating four times
//   0xA130xx           the flip-flop is clocked by /TIME and latches D0, so
//                      any write of 0xA13000-0xA130FF sets or clears it
// The flip-flop has no reset input; the S&K program clears it at every boot
// and this model powers up with it clear, as MAME's view and Genesis Plus GX
// (md_cart.c, which maps the lock-on ROM only while 0xA130F1 bit 0 is set)
// both start. Genesis Plus GX and BlastEm latch at 0xA130F1 only and show an
// empty bus past the top cartridge's end; MAME is followed because its model
// is drawn from the board's parts and wiring.
// How a ROM of a size that is no power of two repeats: padded up to the next
// one, as Genesis Plus GX's md_cart_init describes cartridge ROMs.
// The cartridge's image holds the S&K ROM and, when longer than 2 MiB, the
// lock-on ROM behind it.

#include "sim/board_hardware.h"

namespace sim {

class LockOn final : public BoardHardware {
public:
    explicit LockOn(std::vector<uint8_t> top) : m_top(std::move(top)) {}

    int read(uint32_t address, const std::vector<uint8_t> &rom,
             const std::vector<uint8_t> &memory) const override;
    bool write16(uint32_t address, uint16_t value, std::vector<uint8_t> &memory) override;
    void power_on() override { m_latch = false; }
    std::unique_ptr<BoardHardware> clone() const override { return std::make_unique<LockOn>(*this); }

private:
    int top_read(uint32_t address) const;

    std::vector<uint8_t> m_top;
    bool m_latch = false;
};

} // namespace sim

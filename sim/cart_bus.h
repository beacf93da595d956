#pragma once
// The cartridge as the reader's bus sees it: the ROM, the SSF2 page registers
// and the save RAM switch. Like a real cartridge it keeps its registers until
// it loses power (power_on); the reader's initialise does not touch them.
//
// An empty slot reads 0xFF. ROM from address 0 (addresses past the ROM's end
// read 0xFF, or repeat the ROM on a mirroring board, sim/boards.h); only the
// 4 MiB window the 68000 sees is decoded. Save RAM sits on its lane from
// 0x200000 (the odd bytes unless its board says otherwise; the other lane and
// bytes past its end read 0xFF) only while bit 0 of the last write to
// 0xA130F1 is set, on every ROM size (on ROMs over 2 MiB over the upper ROM);
// with it clear the ROM or the empty bus answers there. SSF2 cartridges: a write to 0xA130F3, F5, ..., FF selects
// the 512 KiB page (0 to 63) of window 1 to 7; window 0 always shows page 0;
// pages past the ROM read 0xFF. A write to the save RAM stores the value's
// high byte on the even lane and its low byte on the odd one, unless bit 1
// of the last write to 0xA130F1 protects it.

#include "sim/cartridge.h"

#include <cstdint>

namespace sim {

class CartBus {
public:
    explicit CartBus(Cartridge cartridge = Cartridge());

    // A new cartridge, just powered up.
    void insert(Cartridge cartridge);
    // Power off and on: pages back to identity, save RAM switched off.
    void power_on();

    uint8_t read(uint32_t address) const;
    // `length` bytes from `address` on into `out`, as read() gives them.
    void read_range(uint64_t address, uint8_t *out, uint64_t length) const;
    // A 16-bit write; registers and save RAM take its low byte.
    void write16(uint32_t address, uint16_t value);

    // Save memory faults (sim/faults.h): the Nth write that would change it
    // is lost (-1: none); bit 0 of the byte at `stuckAddress` stays 0.
    void set_save_faults(int64_t dropWrite, int64_t stuckAddress);

    const Cartridge &cartridge() const { return cart; }
    Cartridge &cartridge() { return cart; }
    uint8_t page(int window) const { return window >= 0 && window < 8 ? pages[window] : 0; }
    bool save_switched_on() const { return saveOn; }
    bool save_write_protected() const { return writeProtect; }

private:
    bool save_visible() const;
    void store16(uint32_t address, uint16_t value);

    Cartridge cart;
    uint8_t pages[8] = {};
    bool saveOn = false;
    bool writeProtect = false;
    int64_t dropSaveWrite = -1;
    int64_t stuckSaveAddress = -1;
    int64_t saveWrites = 0;
};

} // namespace sim

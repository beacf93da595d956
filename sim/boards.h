#pragma once
// The boards the simulated reader can hold a cartridge on (mdreader-sim
// mount --board NAME; mdreader-sim boards lists them), modelled from how the
// hardware is published to behave, never from the client's board table.
//   plain           the ROM, an empty bus past its end (the default)
//   mirror          the ROM repeats past its end: address lines left undecoded
//   sram-odd:SIZE   SIZE bytes of 8-bit RAM on the odd bytes from 0x200001
//   sram-even:SIZE  ... on the even bytes from 0x200000
//   sram-both:SIZE  SIZE bytes of 16-bit RAM, both bytes from 0x200000
//   fram            Sonic 3's FRAM: 512 bytes on the odd bytes from 0x200001,
//                   hidden at power-on, the ROM repeating past its end
//   eeprom-sega, eeprom-ea, eeprom-acclaim-16m, eeprom-acclaim-32m,
//   eeprom-codemasters [:CHIP]
//                   a serial EEPROM on that wiring (sim/boards/i2c_eeprom.h);
//                   CHIP X24C01 ... 24C65, the board's usual one by default
//   lock-on[:TOP]   Sonic & Knuckles with the ROM file TOP locked on
//                   (sim/boards/lock_on.h)
//   realtec         Realtec's bank registers and boot block (sim/boards/realtec.h)
//   hardball95, sf-001, sf-001-early, sf-002
//                   save RAM away from 0x200000 (sim/boards/relocated_save.h)
// SIZE is a byte count with an optional K suffix (8K, 32K), at most 1 MiB of bus.

#include "sim/cartridge.h"

#include <string>
#include <vector>

namespace sim {

// Puts the cartridge on the board `name`. false, with a one-line reason,
// for a name that is none of the above.
bool apply_board(const std::string &name, Cartridge &cartridge, std::string *error);

// The cartridge `mdreader-sim mount --cart CART --board NAME` puts in the
// slot, made the same way for a reader in a test's own process: CART (see
// sim/cartridge.h) on the board `board` (empty: plain). false, with a
// one-line reason, when either cannot be used.
bool make_cartridge(const std::string &cart, const std::string &board, Cartridge &out, std::string *error);

// The save memory's first bytes (its own bytes, no bus image), as --save
// gives them; the rest keeps what it holds. false, with a one-line reason,
// when the cartridge has no save memory or less than that.
bool load_save(Cartridge &cartridge, const std::vector<uint8_t> &bytes, std::string *error);

// One line per board: its spelling and what it is.
std::vector<std::string> board_list();

} // namespace sim

#pragma once
// Logic a cartridge's board adds to its ROM and save RAM: a serial EEPROM
// clocked through bus writes, a second cartridge locked on top, bank
// registers. The bus (cart_bus.h) asks the board first; where the board
// does not answer, the ROM and the save RAM do.

#include <cstdint>
#include <memory>
#include <vector>

namespace sim {

class BoardHardware {
public:
    virtual ~BoardHardware() = default;

    // The byte the board puts on the bus at `address`, or -1 where the ROM
    // and the save RAM answer as usual. `rom` is the cartridge's image and
    // `memory` its save memory (an EEPROM's bytes).
    virtual int read(uint32_t address, const std::vector<uint8_t> &rom,
                     const std::vector<uint8_t> &memory) const = 0;
    // A 16-bit write (high byte to the even address). true when the board
    // took it; then nothing else sees it.
    virtual bool write16(uint32_t address, uint16_t value, std::vector<uint8_t> &memory) = 0;
    // Power off and on.
    virtual void power_on() = 0;
    virtual std::unique_ptr<BoardHardware> clone() const = 0;
};

} // namespace sim

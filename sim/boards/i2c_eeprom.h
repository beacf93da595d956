#pragma once
// A serial EEPROM of the 24C family on the cartridge bus, as its data sheets
// and the published board wirings describe it. The chip listens on two lines:
// SCL, the clock, and SDA, data, which the chip samples while SCL rises and
// changes only while SCL is low; SDA falling while SCL is high is a START,
// rising a STOP. After a START it takes a control byte and acknowledges each
// byte it takes by pulling SDA low on the ninth clock:
//   X24C01 (128 B)           7-bit word address and R/W in one byte
//   24C01 to 24C16 (to 2 KiB) 1010 + three high address bits + R/W, then the
//                            low 8 address bits
//   24C32 to 24C65 (to 8 KiB) 1010 + chip address 000 + R/W, then two bytes
// A write stores each data byte at the address, which counts up within the
// chip's page; the STOP after it starts the chip's write cycle, during which
// it acknowledges no control byte (here: the next two). A read sends a byte
// from the address, which counts up through the whole chip, for as long as
// the master acknowledges.
//
// Wirings (the bits of a 16-bit bus write, and the bit that answers a read):
//   sega             word 0x200000: SDA = D0, SCL = D1; read 0x200001 D0
//   ea               word 0x200000: SDA = D7, SCL = D6; read 0x200001 D7
//   acclaim-16m      word 0x200000: SDA = D0, SCL = D1; read 0x200001 D1
//   acclaim-32m      a word write anywhere in 0x200000-0x2FFFFF is the
//                    board's switch: D0 = 0 puts the chip's data line over
//                    the ROM there (D0 of every odd byte; the even bytes, the
//                    high half of the word, read 0), D0 = 1 the ROM back, as
//                    at power-on. SCL and SDA are clocked by byte writes only
//                    (SDA from D0 of a byte to an odd address, SCL from D0 of
//                    one to an even address), which this reader cannot make:
//                    its 16-bit writes never reach the chip.
//                    Genesis Plus GX core/cart_hw/eeprom_i2c.c
//                    (mapper_acclaim_32M_write8/_write16, the LZ95A53 PAL
//                    told apart by /LWR and /UWR). MAME, BlastEm and PicoDrive
//                    have no switch; GPGX is taken because it models the
//                    PAL's strobes, which they leave out.
//   codemasters      words 0x300000-0x37FFFF: SDA = D8, SCL = D9; read
//                    0x380001 D7
// Bits of an answering byte other than the data bit read 0.

#include "sim/board_hardware.h"

#include <string>

namespace sim {

enum class I2cWiring { Sega, Ea, Acclaim16M, Acclaim32M, Codemasters };

struct I2cChip {
    const char *name;
    uint32_t bytes;
    uint32_t page;
    int addressBytes; // 0: X24C01's combined byte; 1: 8 bits + 3 in the control byte; 2: 16 bits
};

// The chip called `name` ("X24C01", "24C02", ... "24C65"), or nullptr.
const I2cChip *find_i2c_chip(const std::string &name);

class I2cEeprom final : public BoardHardware {
public:
    I2cEeprom(I2cWiring wiring, const I2cChip &chip) : m_wiring(wiring), m_chip(chip) {}

    int read(uint32_t address, const std::vector<uint8_t> &rom,
             const std::vector<uint8_t> &memory) const override;
    bool write16(uint32_t address, uint16_t value, std::vector<uint8_t> &memory) override;
    void power_on() override;
    std::unique_ptr<BoardHardware> clone() const override { return std::make_unique<I2cEeprom>(*this); }

private:
    enum class Phase { Idle, Receive, Send };
    enum class Expect { Control, AddressHigh, AddressLow, Data };

    void lines(bool scl, bool sda, std::vector<uint8_t> &memory);
    void rise(bool sda);
    void fall(std::vector<uint8_t> &memory);
    bool take(uint8_t byte, std::vector<uint8_t> &memory);
    void load(const std::vector<uint8_t> &memory);

    I2cWiring m_wiring;
    I2cChip m_chip;
    bool m_scl = true;
    bool m_sda = true;
    bool m_out = true;       // what the chip drives: false pulls SDA low
    bool m_switchedIn = false; // Acclaim 32M: the chip's data line over the ROM
    Phase m_phase = Phase::Idle;
    Expect m_expect = Expect::Control;
    int m_bit = 0;           // clocks of the current byte, 0 to 9
    bool m_acking = false;
    bool m_reading = false;
    bool m_masterAck = false;
    uint8_t m_shift = 0;
    uint8_t m_data = 0;
    uint32_t m_address = 0;
    uint32_t m_high = 0;     // address bits from the control byte or first address byte
    bool m_wrote = false;    // data bytes came since the START
    int m_busy = 0;          // control bytes the write cycle still ignores
};

} // namespace sim

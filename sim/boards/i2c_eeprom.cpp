/*
 * Plays a serial EEPROM one clock edge at a time: write16 picks SCL and SDA out of a bus word for
 * the board's wiring and hands them to lines, which spots START and STOP and passes clock edges to
 * rise and fall. rise only samples and counts; fall acts on the count, calling take for a received
 * byte and load for the next one to send, and sets what the chip drives. read reports the
 * resulting line without moving the state. Stored bytes live in the caller's memory vector.
 */
#include "sim/boards/i2c_eeprom.h"

namespace sim {

namespace {

// Sizes and pages must stay powers of two: take and load wrap addresses by masking with size - 1
// or page - 1, which would skip cells for another value.
constexpr I2cChip kChips[] = {
    {"X24C01", 128, 4, 0},
    {"24C01", 128, 8, 1},
    {"X24C02", 256, 4, 1},
    {"24C02", 256, 8, 1},
    {"24C04", 512, 16, 1},
    {"24C08", 1024, 16, 1},
    {"24C16", 2048, 16, 1},
    {"24C32", 4096, 32, 2},
    {"24C64", 8192, 32, 2},
    {"24C65", 8192, 64, 2},
};

// Control bytes a chip refuses while it stores a page.
constexpr int kWriteCycleControls = 2;
constexpr uint32_t kLowWord = 0x200000;
constexpr uint32_t kLowAnswer = 0x200001;
constexpr uint32_t kAcclaimWindow = 0x200000;
constexpr uint32_t kAcclaimWindowEnd = 0x300000;
constexpr uint32_t kCodemastersWrites = 0x300000;
constexpr uint32_t kCodemastersWritesEnd = 0x380000;
constexpr uint32_t kCodemastersAnswer = 0x380001;

bool bit(uint16_t value, int number)
{
    return (value >> number) & 1;
}

} // namespace

// The match is exact, case included; the pointer leads into the static table and stays valid.
const I2cChip *find_i2c_chip(const std::string &name)
{
    for (const I2cChip &chip : kChips) {
        if (name == chip.name)
            return &chip;
    }
    return nullptr;
}

int I2cEeprom::read(uint32_t address, const std::vector<uint8_t> &, const std::vector<uint8_t> &) const
{
    // The line is low when either side pulls it low.
    const int line = m_sda && m_out ? 1 : 0;
    switch (m_wiring) {
    case I2cWiring::Sega:
        return address == kLowAnswer ? line : -1;
    case I2cWiring::Ea:
        return address == kLowAnswer ? line << 7 : -1;
    case I2cWiring::Acclaim16M:
        return address == kLowAnswer ? line << 1 : -1;
    case I2cWiring::Acclaim32M:
        // GPGX maps the chip's read handlers over all of 0x200000-0x2FFFFF:
        // a word there is the data line in its low byte.
        if (!m_switchedIn || address < kAcclaimWindow || address >= kAcclaimWindowEnd)
            return -1;
        return address & 1 ? line : 0;
    case I2cWiring::Codemasters:
        return address == kCodemastersAnswer ? line << 7 : -1;
    }
    return -1;
}

bool I2cEeprom::write16(uint32_t address, uint16_t value, std::vector<uint8_t> &memory)
{
    const uint32_t word = address & ~1u;
    switch (m_wiring) {
    case I2cWiring::Sega:
    case I2cWiring::Acclaim16M:
        if (word != kLowWord)
            return false;
        lines(bit(value, 1), bit(value, 0), memory);
        return true;
    case I2cWiring::Ea:
        if (word != kLowWord)
            return false;
        lines(bit(value, 6), bit(value, 7), memory);
        return true;
    case I2cWiring::Acclaim32M:
        // Both strobes at once: the PAL's switch, never the chip's lines.
        if (word < kAcclaimWindow || word >= kAcclaimWindowEnd)
            return false;
        m_switchedIn = !bit(value, 0);
        return true;
    case I2cWiring::Codemasters:
        if (word < kCodemastersWrites || word >= kCodemastersWritesEnd)
            return false;
        lines(bit(value, 9), bit(value, 8), memory);
        return true;
    }
    return false;
}

// Puts both lines high again and forgets the address, the write cycle and the Acclaim switch; the
// save memory is passed in by the caller and is not touched.
void I2cEeprom::power_on()
{
    *this = I2cEeprom(m_wiring, m_chip);
}

void I2cEeprom::lines(bool scl, bool sda, std::vector<uint8_t> &memory)
{
    // SDA counts as START or STOP only in a write that leaves SCL high. On the sega wiring, 3 then
    // 2 is a START, while 3 then 0 is just a falling clock.
    if (scl == m_scl) {
        if (scl && sda != m_sda) {
            // SDA moving while the clock is high: START when it falls, STOP when it rises.
            if (sda && m_wrote)
                m_busy = kWriteCycleControls;
            m_wrote = false;
            // m_address is left alone here, so a master can send an address, issue a second START
            // and read from that address.
            m_phase = sda ? Phase::Idle : Phase::Receive;
            m_expect = Expect::Control;
            m_bit = 0;
            m_shift = 0;
            m_acking = false;
            m_out = true;
        }
        m_sda = sda;
        return;
    }
    m_scl = scl;
    m_sda = sda;
    if (scl)
        rise(sda);
    else
        fall(memory);
}

void I2cEeprom::rise(bool sda)
{
    if (m_phase == Phase::Receive) {
        if (m_bit < 8) {
            m_shift = uint8_t(m_shift << 1 | (sda ? 1 : 0));
            ++m_bit;
        } else if (m_bit == 8 && m_acking) {
            m_bit = 9;
        }
    } else if (m_phase == Phase::Send) {
        if (m_bit < 8) {
            ++m_bit;
        } else if (m_bit == 8) {
            m_masterAck = !sda;
            m_bit = 9;
        }
    }
}

void I2cEeprom::fall(std::vector<uint8_t> &memory)
{
    if (m_phase == Phase::Receive) {
        if (m_bit == 8 && !m_acking) {
            if (take(m_shift, memory)) {
                m_acking = true;
                m_out = false;
            } else {
                m_phase = Phase::Idle; // not addressed: silent until the next START
                m_out = true;
            }
        } else if (m_bit == 9) {
            m_acking = false;
            m_out = true;
            m_bit = 0;
            m_shift = 0;
            if (m_reading) {
                m_phase = Phase::Send;
                load(memory);
                m_out = m_data & 0x80;
            }
        }
    } else if (m_phase == Phase::Send) {
        // Bit 7 went out when the byte was loaded, so after the first clock (m_bit 1) the shift is
        // 6 and bit 6 follows.
        if (m_bit >= 1 && m_bit < 8) {
            m_out = (m_data >> (7 - m_bit)) & 1;
        } else if (m_bit == 8) {
            m_out = true; // the master's turn to acknowledge
        } else if (m_bit == 9) {
            if (m_masterAck) {
                load(memory);
                m_bit = 0;
                m_out = m_data & 0x80;
            } else {
                m_phase = Phase::Idle;
                m_out = true;
            }
        }
    }
}

bool I2cEeprom::take(uint8_t byte, std::vector<uint8_t> &memory)
{
    switch (m_expect) {
    case Expect::Control:
        // The cycle is counted in control bytes, not time: with m_busy at 2 after a STOP, two are
        // refused and the third is taken, so a master that polls for the acknowledge gets through.
        if (m_busy > 0) {
            --m_busy;
            return false;
        }
        m_reading = byte & 1;
        if (m_chip.addressBytes == 0) {
            m_address = (byte >> 1) & 0x7F;
            m_expect = Expect::Data;
            return true;
        }
        if ((byte >> 4) != 0xA)
            return false;
        if (m_chip.addressBytes == 1) {
            m_high = (byte >> 1) & 7;
            m_expect = Expect::AddressLow;
        } else {
            if ((byte >> 1) & 7)
                return false; // another chip's address
            m_expect = Expect::AddressHigh;
        }
        return true;
    case Expect::AddressHigh:
        m_high = byte;
        m_expect = Expect::AddressLow;
        return true;
    case Expect::AddressLow:
        // The mask drops address bits the chip lacks: on a 24C02, control 0xA2 and low byte 0x10
        // make 0x110, which becomes 0x10.
        m_address = ((m_high << 8) | byte) & (m_chip.bytes - 1);
        m_expect = Expect::Data;
        return true;
    case Expect::Data:
        m_wrote = true;
        if (m_address < memory.size())
            memory[m_address] = byte;
        // Only the offset within the page counts up: with 8-byte pages 0x17 is followed by 0x10,
        // so a longer write overwrites the page's start.
        m_address = (m_address & ~(m_chip.page - 1)) | ((m_address + 1) & (m_chip.page - 1));
        return true;
    }
    return false;
}

void I2cEeprom::load(const std::vector<uint8_t> &memory)
{
    m_data = m_address < memory.size() ? memory[m_address] : 0xFF;
    // Moving on at load time leaves the address one past the last byte sent, where a read without
    // a new address resumes; the last cell wraps to 0.
    m_address = (m_address + 1) & (m_chip.bytes - 1);
}

} // namespace sim

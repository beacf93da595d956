#include "sim/cart_bus.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>

namespace sim {

namespace {

constexpr uint32_t kPageSize = 512 * 1024;
constexpr uint32_t kWindowSpan = 8 * kPageSize;
constexpr uint32_t kSramRegister = 0xA130F1;
constexpr uint32_t kFirstPageRegister = 0xA130F3;
constexpr uint32_t kLastPageRegister = 0xA130FF;

} // namespace

CartBus::CartBus(Cartridge cartridge)
    : cart(std::move(cartridge))
{
    power_on();
}

void CartBus::insert(Cartridge cartridge)
{
    cart = std::move(cartridge);
    // Must follow the move, so that the new cartridge's hardware is the one reset.
    power_on();
}

// Resets registers only: the save contents and the fault settings stay.
void CartBus::power_on()
{
    for (int window = 0; window < 8; ++window)
        pages[window] = static_cast<uint8_t>(window);
    saveOn = false;
    writeProtect = false;
    if (cart.hardware())
        cart.hardware()->power_on();
}

bool CartBus::save_visible() const
{
    // Genesis Plus GX (core/cart_hw/sram.c, md_cart.c), BlastEm and PicoDrive
    // map save RAM, and FRAM, only while bit 0 of 0xA130F1 is set, whatever
    // the ROM's size, and power up with it clear: with it clear the ROM, or
    // an empty bus, answers at the save's addresses.
    if (cart.save().empty() || cart.save_is_serial())
        return false;
    return saveOn;
}

uint8_t CartBus::read(uint32_t address) const
{
    if (!cart.present())
        return 0xFF;
    if (cart.hardware()) {
        const int answer = cart.hardware()->read(address, cart.rom(), cart.save());
        // A negative answer means the hardware leaves this address to the ordinary decoding below.
        if (answer >= 0)
            return uint8_t(answer);
    }
    if (address >= kWindowSpan)
        return 0xFF;
    if (address >= kSaveBase && save_visible()) {
        const int64_t index = cart.save_index(address);
        // Visible save RAM hides the ROM even where it has no byte, so a negative index reads
        // 0xFF.
        return index >= 0 ? cart.save()[size_t(index)] : 0xFF;
    }
    // With page 9 in window 1, address 0x080010 becomes 9 * 0x80000 + 0x10 = 0x480010.
    uint64_t romAddress = address;
    if (cart.has_mapper())
        romAddress = static_cast<uint64_t>(pages[address / kPageSize]) * kPageSize + address % kPageSize;
    // The check for an empty ROM keeps the modulo from dividing by zero.
    if (romAddress >= cart.rom().size() && cart.mirrors_rom() && !cart.rom().empty())
        romAddress %= cart.rom().size();
    return romAddress < cart.rom().size() ? cart.rom()[romAddress] : 0xFF;
}

void CartBus::read_range(uint64_t address, uint8_t *out, uint64_t length) const
{
    const uint64_t end = address + length;
    if (cart.present() && cart.hardware()) {
        // The board may answer anywhere: byte by byte.
        for (; address < end; ++address)
            *out++ = address <= UINT32_MAX ? read(uint32_t(address)) : 0xFF;
        return;
    }
    while (address < end) {
        // Whole runs of ROM are copied; save RAM goes byte by byte; the
        // empty slot and everything past the window read 0xFF.
        if (!cart.present() || address >= kWindowSpan) {
            std::memset(out, 0xFF, static_cast<size_t>(end - address));
            return;
        }
        if (address >= kSaveBase && save_visible()) {
            const uint64_t stop = std::min<uint64_t>(end, kWindowSpan);
            for (; address < stop; ++address)
                *out++ = read(static_cast<uint32_t>(address));
            // Whatever lies past the window is filled by the next pass.
            continue;
        }
        // A page boundary also ends the ROM below the save RAM's 0x200000.
        const uint64_t stop = std::min<uint64_t>(end, (address / kPageSize + 1) * kPageSize);
        uint64_t romAddress = address;
        if (cart.has_mapper())
            romAddress = static_cast<uint64_t>(pages[address / kPageSize]) * kPageSize + address % kPageSize;
        const uint64_t count = stop - address;
        if (romAddress >= cart.rom().size() && cart.mirrors_rom() && !cart.rom().empty()) {
            // A mirrored ROM goes byte by byte: its copies need not align.
            for (; address < stop; ++address)
                *out++ = read(static_cast<uint32_t>(address));
            continue;
        }
        // Past the ROM's end the count is 0; subtracting there would wrap to a huge length.
        const uint64_t available = romAddress < cart.rom().size()
                                       ? std::min<uint64_t>(count, cart.rom().size() - romAddress)
                                       : 0;
        if (available)
            std::memcpy(out, cart.rom().data() + romAddress, available);
        std::memset(out + available, 0xFF, count - available);
        out += count;
        address = stop;
    }
}

// Counting starts afresh, so dropWrite is relative to this call.
void CartBus::set_save_faults(int64_t dropWrite, int64_t stuckAddress)
{
    dropSaveWrite = dropWrite;
    stuckSaveAddress = stuckAddress;
    saveWrites = 0;
}

void CartBus::write16(uint32_t address, uint16_t value)
{
    // Without faults the copy of the whole save memory below is avoided.
    if (dropSaveWrite < 0 && stuckSaveAddress < 0) {
        store16(address, value);
        return;
    }
    // A write that changes save memory counts; the Nth is undone. The stuck
    // bit is cleared after every write.
    const std::vector<uint8_t> before = cart.save();
    store16(address, value);
    // The counter moves only when the contents changed. With dropSaveWrite 2, the first change
    // stays, the second is undone and later ones stay; rewriting equal bytes does not count.
    if (cart.save() != before && ++saveWrites == dropSaveWrite)
        cart.save() = before;
    if (stuckSaveAddress >= 0) {
        // For a serial save the stuck address is an offset into the memory itself; otherwise it is
        // a bus address that has to be translated.
        const int64_t index = cart.save_is_serial() ? stuckSaveAddress : cart.save_index(uint32_t(stuckSaveAddress));
        if (index >= 0 && uint64_t(index) < cart.save().size())
            cart.save()[size_t(index)] &= 0xFE;
    }
}

// The first taker ends the write, so board hardware can claim even the register addresses handled
// below.
void CartBus::store16(uint32_t address, uint16_t value)
{
    if (cart.hardware() && cart.hardware()->write16(address, value, cart.save()))
        return;
    // A 16-bit write reaches the odd register address with its low byte.
    const uint32_t odd = address | 1;
    if (odd == kSramRegister) {
        saveOn = value & 1;
        writeProtect = value & 2;
        return;
    }
    // The distance from 0xA130F1 halved gives the window: 0xA130F3 is 1 and 0xA130FF is 7, so
    // window 0 cannot be changed. Without a mapper the write is swallowed.
    if (odd >= kFirstPageRegister && odd <= kLastPageRegister) {
        if (cart.has_mapper())
            pages[(odd - kSramRegister) / 2] = static_cast<uint8_t>(value & 0x3F);
        return;
    }
    if (address >= kSaveBase && address < kWindowSpan && save_visible() && !writeProtect) {
        // A 16-bit write reaches both lanes: the high byte the even address,
        // the low byte the odd one.
        const uint32_t even = address & ~1u;
        // Each half is looked up on its own, and a negative index drops it: 0x1234 written to
        // odd-lane RAM stores just 0x34.
        const int64_t high = cart.save_index(even);
        const int64_t low = cart.save_index(even | 1);
        if (high >= 0)
            cart.save()[size_t(high)] = static_cast<uint8_t>(value >> 8);
        if (low >= 0)
            cart.save()[size_t(low)] = static_cast<uint8_t>(value);
    }
}

} // namespace sim

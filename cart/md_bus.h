#pragma once
// The Mega Drive's cartridge bus where save memory and the mapper registers
// meet it: the same addresses on every cartridge, whichever side reads or
// writes them. (The mapper scripts spell them in their own language.)

#include <cstdint>

namespace md_bus {

// Save RAM's bus image starts here; the cartridge area of the bus ends
// before kCartAreaEnd, so save memory lies in between.
constexpr uint32_t kSaveBase = 0x200000;
constexpr uint32_t kCartAreaEnd = 0x400000;
// The cartridge's side of the 68000's space ends before kBoardAreaEnd: past
// the ROM area some boards answer too (registers of unlicensed boards at
// 0x400000-0x7FFFFF, and the save RAM of a few, Genesis Plus GX sram.c).
constexpr uint32_t kBoardAreaEnd = 0x800000;

// The save RAM register: bit 0 (kSaveOn) switches save RAM onto the bus, over
// the ROM there, bit 1 protects it from writes. Cartridges power up with it
// clear.
constexpr uint32_t kSaveControl = 0xA130F1;
constexpr int32_t kSaveOn = 1;

// The SSF2 mapper's page registers: a write to page_register(n) selects the
// 512 KiB page that window n (1 to 7) shows; window 0 always shows page 0.
// Windows 1 to 7 power up on pages 1 to 7.
constexpr int kPageWindows = 8;
constexpr uint32_t page_register(int window)
{
    return kSaveControl + 2 * uint32_t(window);
}
constexpr uint32_t kFirstPageRegister = page_register(1); // 0xA130F3
constexpr uint32_t kLastPageRegister = page_register(kPageWindows - 1); // 0xA130FF

} // namespace md_bus

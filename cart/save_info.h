#pragma once
// What a cartridge header says about its save memory: the "RA" block at 0x1B0
// with its type bytes and the bus range the save RAM occupies, and the save
// size a dump of it needs. A header is data from outside: a range that makes
// no sense gives SaveKind::Unknown with a reason, never a large size.

#include "cart/md_bus.h"

#include <QString>

#include <cstdint>

// Where the header keeps the save RAM fields.
constexpr int kSaveHeaderOffset = 0x1B0;
constexpr int kSaveHeaderEnd = 0x1BC;

enum class SaveKind {
    None,     // the header declares no save memory
    SramOdd,  // 8-bit RAM on the odd bus bytes
    SramEven, // 8-bit RAM on the even bus bytes
    SramBoth, // 16-bit RAM on both bytes
    Eeprom,   // serial EEPROM
    Unknown,  // "RA" is there but the fields make no sense; see reason
};

struct SaveInfo {
    SaveKind kind = SaveKind::None;
    uint32_t start = 0; // the header's first and last bus address
    uint32_t end = 0;
    uint32_t ramBytes = 0;  // bytes of RAM on the cartridge (SRAM kinds)
    uint32_t base = md_bus::kSaveBase; // where the save's bus image starts
    uint32_t busBytes = 0;  // bytes of bus image from `base` that hold it all
    int32_t panelSize = 0;  // the smallest panel save size >= busBytes, else 0
    QString reason;         // why the kind is Unknown
};

bool is_sram(SaveKind kind);

// Reads the save fields of a header; `data` holds the cartridge's bytes from
// address 0 on, `size` of them (fewer than 0x1BC bytes declare nothing).
SaveInfo read_save_info(const uint8_t *data, int size);

// The save RAM of `kind` (an SRAM lane) between the bus addresses `start` and
// `end`, checked as a header's fields are: from `base`, where its bus image
// starts, to before `areaEnd`. A header's save lies between 0x200000 and the
// end of the ROM area; a board may put it elsewhere (BoardTable).
SaveInfo save_info_of_range(SaveKind kind, uint32_t start, uint32_t end, uint32_t base = md_bus::kSaveBase,
                            uint32_t areaEnd = md_bus::kCartAreaEnd);

// A stable lower-case name: "none", "sram-odd", "sram-even", "sram-both",
// "eeprom", "unknown".
const char *save_kind_name(SaveKind kind);

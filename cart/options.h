#pragma once
// The built-in choices of the settings panel. ROM and save sizes are byte
// counts. The command-line front end offers the same lists by their names.

#include <cstdint>

struct OptionItem {
    int32_t index;
    int32_t value;
    char name[16];
};

struct OptionList {
    const OptionItem *items;
    int count;
};

extern const OptionItem mmc_types[3];
extern const OptionItem rom_sizes[14];
extern const OptionItem sav_types[2];
extern const OptionItem sav_sizes[4];

constexpr OptionList kMmcTypes{mmc_types, 3};
constexpr OptionList kRomSizes{rom_sizes, 14};
constexpr OptionList kSavTypes{sav_types, 2};
constexpr OptionList kSavSizes{sav_sizes, 4};

// The first row whose value equals `value`, or nullptr.
const OptionItem *find_option_by_value(OptionList list, int32_t value);

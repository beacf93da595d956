/*
 * Fixed choice tables, each row's index equal to its position, and a linear lookup from a value to
 * its row.
 */
#include "cart/options.h"

const OptionItem mmc_types[3] = {
    {0, 0, "NORMAL"},
    {1, 1, "SSF2"},
    {2, 2, "HOMEBREW"},
};

// Labels count megabits, values bytes: 1 Mbit is 0x20000 bytes, so 12 Mbit is 0x180000. Steps are
// uneven, so a size cannot be computed from its index.
const OptionItem rom_sizes[14] = {
    {0, 0x20000, "1 Mbit"},    {1, 0x40000, "2 Mbit"},    {2, 0x60000, "3 Mbit"},
    {3, 0x80000, "4 Mbit"},    {4, 0xA0000, "5 Mbit"},    {5, 0xC0000, "6 Mbit"},
    {6, 0x100000, "8 Mbit"},   {7, 0x140000, "10 Mbit"},  {8, 0x180000, "12 Mbit"},
    {9, 0x200000, "16 Mbit"},  {10, 0x280000, "20 Mbit"}, {11, 0x300000, "24 Mbit"},
    {12, 0x400000, "32 Mbit"}, {13, 0x500000, "40 Mbit"},
};

const OptionItem sav_types[2] = {
    {0, 0, "SRAM"},
    {1, 1, "EEP"},
};

const OptionItem sav_sizes[4] = {
    {0, 0x4000, "16 K"},
    {1, 0x8000, "32 K"},
    {2, 0x10000, "64 K"},
    {3, 0x20000, "128 K"},
};

// Matches exactly, without rounding: 0x60000 in rom_sizes gives row 2, 0x70000 gives nullptr.
const OptionItem *find_option_by_value(OptionList list, int32_t value)
{
    for (int i = 0; i < list.count; ++i) {
        if (list.items[i].value == value)
            return &list.items[i];
    }
    return nullptr;
}

#pragma once
// The two built-in cartridge tables, keyed by the CRC-32 of a cartridge's
// first 8192 bytes. Both are generated at build time from cart/data/*.tsv.
// Row order matters: a CRC-32 may stand in several rows and the first wins.
// Texts are UTF-8.

#include <cstdint>

struct GameEntry {
    const char *title;
    const char *year;
    const char *publisher;
    const char *altTitle;
    uint32_t size;
    uint32_t crc;
};

// The 32X cartridges. `size` is the ROM's byte count, which need not be one
// of the settings panel's ROM sizes.
struct TitleEntry {
    uint32_t size;
    uint32_t crc;
    uint32_t reserved; // carried with the data, read by nothing
    const char *title;
};

extern const GameEntry game_table[];
extern const int game_table_count;
extern const TitleEntry title_table[];
extern const int title_table_count;

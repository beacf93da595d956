#pragma once
// Names the inserted cartridge from its first 8 KiB: the built-in tables
// first, the cartridge's own header as a fallback.

#include <QByteArray>

#include <cstdint>

// What identify_cartridge looks at: cartridge addresses 0 to 0x1FFF.
constexpr int kCartIdentifyBytes = 8192;

// The texts are bytes, UTF-8 by intent: the tables' own, or the header's as
// the cartridge holds them, which need not be text at all. They are decoded
// where they are used, shown with visible_text_of_utf8 so that no byte is
// lost.
struct CartInfo {
    QByteArray title;
    QByteArray year;
    QByteArray publisher;
    QByteArray altTitle;
    int32_t size = 0;
};

// CRC-32/ISO-HDLC (reflected 0xEDB88320, init and final XOR 0xFFFFFFFF).
// A length of 0 or less gives 0.
uint32_t cart_crc32(const uint8_t *data, int length);

// `data` holds kCartIdentifyBytes bytes. Returns the ROM size in bytes and
// fills `info`, or returns 0 and leaves `info` untouched when the cartridge
// is not identified.
int identify_cartridge(const uint8_t *data, CartInfo *info);

// A cartridge whose header names the system ("SEGA" at 0x100 or 0x101) but
// whose ROM range is no size a ROM can have (a start other than 0, an end
// of 0 or from 0x7FFFFFFF on), which identify_cartridge leaves unidentified:
// fills `info` from the header, with the size 0, and returns true; a dump
// learns the size from the bus. false, leaving `info` alone, otherwise.
bool identify_unsized_header(const uint8_t *data, CartInfo *info);

// The settings panel's ROM size reported for a title_table row of
// `byteCount` bytes: 0x80000 up to 0xA0000 bytes, 0xC0000 up to 0xC0000, above
// that the smallest ROM-size list entry that holds it, at most 0x400000.
int32_t title_table_rom_size(uint32_t byteCount);

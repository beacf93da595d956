#pragma once
// Cartridge images made from a synthetic one (sim/cartridge.h) with the
// header fields a case needs, and a No-Intro DAT entry for one: the same
// images for the in-process cases and for those run through a mount.

#include "sim/cartridge.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdint>
#include <string>

inline QByteArray rom_of(const char *cart)
{
    sim::Cartridge cartridge;
    std::string error;
    if (!sim::Cartridge::parse(cart, cartridge, &error))
        return QByteArray();
    return QByteArray(reinterpret_cast<const char *>(cartridge.rom().data()), int(cartridge.rom().size()));
}

inline QByteArray read_file(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void write_file(const QString &path, const QByteArray &content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(content), content.size());
}

// The header's serial (14 bytes at 0x180) and the ROM size it claims (its
// end address at 0x1A4).
inline void put_be32(QByteArray &rom, int offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        rom[offset + i] = char(value >> (24 - 8 * i));
}

inline QByteArray with_serial(QByteArray rom, const QByteArray &serial)
{
    rom.replace(0x180, serial.size(), serial);
    return rom;
}

inline QByteArray claiming_size(QByteArray rom, uint32_t claimed)
{
    put_be32(rom, 0x1A4, claimed - 1);
    return rom;
}

inline uint32_t crc_of(const QByteArray &bytes, uint32_t length)
{
    return uint32_t(crc32(0, reinterpret_cast<const Bytef *>(bytes.constData()), uInt(length)));
}

// A header's save fields: "RA", the type bytes, the range.
inline QByteArray with_save_fields(QByteArray rom, uint8_t flags, uint32_t start, uint32_t end)
{
    rom[0x1B0] = 'R';
    rom[0x1B1] = 'A';
    rom[0x1B2] = char(flags);
    rom[0x1B3] = 0x20;
    put_be32(rom, 0x1B4, start);
    put_be32(rom, 0x1B8, end);
    return rom;
}

// The header with no save fields at all.
inline QByteArray without_save_fields(QByteArray rom)
{
    rom.replace(0x1B0, 12, QByteArray(12, ' '));
    return rom;
}

// One clrmamepro DAT game of one ROM.
inline QByteArray dat_entry(const QString &name, const char *serial, uint32_t size, uint32_t crc)
{
    return "game (\n\tname \"" + name.toUtf8() + "\"\n\tserial \"" + serial + "\"\n\trom ( name \"x.md\" size "
        + QByteArray::number(size) + " crc " + QByteArray::number(crc, 16).rightJustified(8, '0') + " )\n)\n";
}

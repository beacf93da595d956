#pragma once
// How the operations write a cartridge bus address or a byte of it in a line.
// The bus's addresses themselves are cart/md_bus.h's.

#include <QString>

#include <cstdint>

// "0x200011": a bus address in six hexadecimal digits at least.
inline QString bus_address_text(int64_t address)
{
    return QStringLiteral("0x") + QString::number(address, 16).toUpper().rightJustified(6, QLatin1Char('0'));
}

// "0x5A".
inline QString byte_text(uint8_t value)
{
    return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

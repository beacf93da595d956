#pragma once
// Where the operations meet save RAM and the mapper registers on the
// cartridge's bus, named once, and how such an address or byte is written
// in a line.

#include <QString>

#include <cstdint>

// Save RAM's bus image starts here.
constexpr int32_t kSaveBase = 0x200000;
// Bit 0 switches save RAM onto the bus, bit 1 protects it from writes.
constexpr int32_t kSaveControl = 0xA130F1;
// The SSF2 page register of window 1; windows 2 to 7 follow every 2 bytes.
constexpr int32_t kFirstPageRegister = 0xA130F3;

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

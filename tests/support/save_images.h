#pragma once
// A save memory's bytes in each layout a save file can have, for the cases
// that write a save back, in-process and through a mount alike.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Where the save memory's bytes sit on the bus from 0x200000: on the odd or
// the even bytes, on both, or reached through the board (an EEPROM's).
enum class Lane { Odd, Even, Both, Raw };

inline QByteArray pattern(int bytes, int seed)
{
    QByteArray data(bytes, 0);
    for (int i = 0; i < bytes; ++i)
        data[i] = char(i * seed + (i >> 8) + seed);
    return data;
}

// The save memory's bytes as the bus shows them from 0x200000.
inline QByteArray bus_of(const QByteArray &ram, Lane lane)
{
    if (lane == Lane::Both || lane == Lane::Raw)
        return ram;
    QByteArray bus(ram.size() * 2, char(0xFF));
    for (int i = 0; i < ram.size(); ++i)
        bus[2 * i + (lane == Lane::Odd ? 1 : 0)] = ram[i];
    return bus;
}

inline QByteArray file_of(const QByteArray &ram, Lane lane, const QString &layout)
{
    if (layout == QLatin1String("compact"))
        return ram;
    if (layout == QLatin1String("bus"))
        return bus_of(ram, lane);
    QByteArray doubled;
    for (char byte : ram)
        doubled.append(byte).append(byte);
    if (layout == QLatin1String("padded"))
        doubled.append(QByteArray(qMax(0, 0x10000 - doubled.size()), char(0xFF)));
    return doubled;
}

// What the bus shows at the save's addresses with save RAM switched off:
// the ROM, past its end the empty bus, or on a board whose ROM repeats past
// its end (Sonic 3's under its FRAM, sim/boards.h) the ROM again.
inline QByteArray bus_with_save_off(const QByteArray &rom, int bytes, bool romRepeats = false)
{
    if (romRepeats && !rom.isEmpty()) {
        QByteArray shown;
        for (int i = 0; i < bytes; ++i)
            shown.append(rom.at(int((0x200000u + uint32_t(i)) % uint32_t(rom.size()))));
        return shown;
    }
    QByteArray shown = rom.mid(0x200000, bytes);
    shown.append(QByteArray(bytes - shown.size(), char(0xFF)));
    return shown;
}

// The simulator's boards whose ROM repeats past its end under the save.
inline bool board_repeats_rom(const char *board)
{
    return QByteArray(board) == "fram";
}

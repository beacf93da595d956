#pragma once
// write-save through the mdreader-sim mount: the save memory's bytes in each
// layout, and a fixture that mounts a cartridge on a board holding a save and
// runs write-save against it.

#include "cli_fixture.h"
#include "cart/md_bus.h"
#include "support/sim_mount.h"

#include <QDir>
#include <QFileInfo>
#include <QtGlobal>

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

class WriteSave : public SimMountTest
{
protected:
    void SetUp() override { ASSERT_TRUE(work.isValid()); }

    // Mounts `rom` on `board` holding `save`; the save memory goes to
    // save-out.bin when the mount ends.
    void mountWith(const QByteArray &rom, const std::string &board, const QByteArray &save,
                   const std::vector<std::string> &more = {})
    {
        write_file(work.filePath(QStringLiteral("cart.bin")), rom);
        write_file(work.filePath(QStringLiteral("save-in.bin")), save);
        std::vector<std::string> args = {"--cart", work.filePath(QStringLiteral("cart.bin")).toStdString(),
                                         "--board", board,
                                         "--save", work.filePath(QStringLiteral("save-in.bin")).toStdString(),
                                         "--save-out", work.filePath(QStringLiteral("save-out.bin")).toStdString()};
        args.insert(args.end(), more.begin(), more.end());
        mount(args);
    }

    CliRun writeSave(const QString &file, const QStringList &more = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("MDREADER_VOLUMES"), QString());
        return run_cli(QStringList{QStringLiteral("--reader"), QString::fromStdString(dir), QStringLiteral("write-save"),
                                   file} + more,
                       environment, work.path(), 120000);
    }

    // The save memory once the mount has ended.
    QByteArray saveAfter()
    {
        unmount();
        return read_file(work.filePath(QStringLiteral("save-out.bin")));
    }

    // The bus at the save's addresses now, read through the mount as the
    // program would read it.
    QByteArray busNow(int bytes)
    {
        ReaderLink link(current_platform());
        if (!link.find() || !link.initialise())
            return QByteArray();
        const int rounded = (bytes + 4095) & ~4095;
        auto *buffer = static_cast<uint8_t *>(qMallocAligned(size_t(rounded), 4096));
        QByteArray shown;
        if (link.read(md_bus::kSaveBase, buffer, uint32_t(bytes)) == bytes)
            shown = QByteArray(reinterpret_cast<const char *>(buffer), bytes);
        qFreeAligned(buffer);
        return shown;
    }

    // What the bus shows there with save RAM switched off: the ROM, past
    // its end the empty bus.
    static QByteArray busWithSaveOff(const QByteArray &rom, int bytes)
    {
        QByteArray shown = rom.mid(int(md_bus::kSaveBase), bytes);
        shown.append(QByteArray(bytes - shown.size(), char(0xFF)));
        return shown;
    }

    QStringList backups() const
    {
        return QDir(work.path()).entryList({QStringLiteral("new.backup-*")}, QDir::Files);
    }

    QTemporaryDir work;
};


#pragma once
// write-save through the mdreader-sim mount: a fixture that mounts a
// cartridge on a board holding a save and runs write-save against it.

#include "cli_fixture.h"
#include "cart/md_bus.h"
#include "support/save_images.h"
#include "support/sim_mount.h"

#include <QDir>
#include <QFileInfo>
#include <QtGlobal>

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

    static QByteArray busWithSaveOff(const QByteArray &rom, int bytes, bool romRepeats = false)
    {
        return bus_with_save_off(rom, bytes, romRepeats);
    }

    // The backups made, as paths below the work folder: they go in backups/
    // beside the save written.
    QStringList backups() const
    {
        QStringList found;
        for (const QString &name :
             QDir(work.filePath(QStringLiteral("backups"))).entryList({QStringLiteral("new.backup-*")}, QDir::Files))
            found << QStringLiteral("backups/") + name;
        return found;
    }

    QTemporaryDir work;
};


#pragma once
// mdreader-cli run as a child process against its built-in simulated reader.
// MDREADER_VOLUMES is set empty for every run, so the machine's own drives
// never take part: without --simulate there is no reader at all. The
// including target defines MDREADER_CLI_EXE.

#include "sim/cartridge.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <zlib.h>

#include <ostream>

// Readable values in failure messages.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

inline const QString kRule = QStringLiteral("----------------------------------------");

struct CliRun {
    int exitCode = -1;
    QString out;
    QString err;

    QStringList outLines() const { return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
    QStringList errLines() const { return err.split(QLatin1Char('\n'), Qt::SkipEmptyParts); }
};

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

// Cartridge images made from a synthetic one: the header's serial (14 bytes
// at 0x180) and the ROM size it claims (its end address at 0x1A4).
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

// The index of `line` in `lines` at or after `from`, -1 when absent.
inline int find_line(const QStringList &lines, const QString &line, int from = 0)
{
    return lines.indexOf(line, from);
}

// Runs mdreader-cli with `arguments` in `folder`; the exit code is -1 when it
// ended by a signal or did not end within `timeoutMs` (it is then killed).
inline CliRun run_cli(const QStringList &arguments, const QProcessEnvironment &environment, const QString &folder,
                      int timeoutMs)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    process.start(QStringLiteral(MDREADER_CLI_EXE), arguments);
    CliRun result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

class CliTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        environment.insert(QStringLiteral("MDREADER_VOLUMES"), QString());
    }

    QString path(const QString &name) const { return dir.filePath(name); }

    CliRun run(const QStringList &arguments, int timeoutMs = 60000) const
    {
        return run_cli(arguments, environment, dir.path(), timeoutMs);
    }

    // The files in the test's folder, to see that nothing was left behind.
    QStringList files() const
    {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }

    QTemporaryDir dir;
    // The children's environment; a test may add to it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
};


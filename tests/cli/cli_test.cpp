// mdreader-cli's commands, options, lines and files, run against its
// built-in simulated reader.

#include "cli_fixture.h"

#include "cart/identify.h"
#include "sim/cartridge.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QVector>

#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <gtest/gtest.h>

namespace {

struct UsageCase {
    const char *name;
    QStringList arguments;
    QString expected; // part of the message on stderr
};

TEST_F(CliTest, UsageErrorsExitWithTwoAndTouchNothing)
{
    const QString out = path(QStringLiteral("out.bin"));
    const UsageCase cases[] = {
        {"no command", {}, QStringLiteral("no command given")},
        {"unknown command", {QStringLiteral("frobnicate")}, QStringLiteral("unknown command 'frobnicate'")},
        {"unknown option", {QStringLiteral("info"), QStringLiteral("--bogus")}, QStringLiteral("unknown option '--bogus'")},
        {"rom size too large",
         {QStringLiteral("dump-rom"), QStringLiteral("-o"), out, QStringLiteral("--rom-size"), QStringLiteral("64 MiB")},
         QStringLiteral("--rom-size: \"64 MiB\" is more than 32 MiB")},
        {"save size too large",
         {QStringLiteral("dump-save"), QStringLiteral("-o"), out, QStringLiteral("--save-size=3MiB")},
         QStringLiteral("--save-size: \"3MiB\" is more than 2 MiB")},
        {"mapper not offered",
         {QStringLiteral("dump-rom"), QStringLiteral("-o"), out, QStringLiteral("--mapper"), QStringLiteral("MMC5")},
         QStringLiteral("choose one of: NORMAL, SSF2, HOMEBREW")},
        {"-o without a value", {QStringLiteral("dump-rom"), QStringLiteral("-o")}, QStringLiteral("option '--output' needs a value")},
        {"option of another command", {QStringLiteral("info"), QStringLiteral("--rom-size"), QStringLiteral("8 Mbit")},
         QStringLiteral("option '--rom-size' does not apply to info")},
        {"two commands", {QStringLiteral("info"), QStringLiteral("update")}, QStringLiteral("unexpected argument 'update'")},
        {"bad simulated cartridge", {QStringLiteral("--simulate"), QStringLiteral("tape:1M"), QStringLiteral("info")},
         QStringLiteral("--simulate tape:1M: ")},
    };
    for (const UsageCase &usage : cases) {
        SCOPED_TRACE(usage.name);
        const CliRun result = run(usage.arguments);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(result.out.isEmpty()) << result.out.toStdString();
        EXPECT_TRUE(result.err.startsWith(QStringLiteral("mdreader-cli: "))) << result.err.toStdString();
        EXPECT_TRUE(result.err.contains(usage.expected)) << result.err.toStdString();
        // The hint names the help of the command the line was about.
        const QString command = usage.arguments.value(0).startsWith(QLatin1Char('-')) ? usage.arguments.value(2)
                                                                                      : usage.arguments.value(0);
        const bool known = QStringList({"info", "dump-rom", "dump-save", "update"}).contains(command);
        EXPECT_EQ(result.errLines().value(1), known ? QStringLiteral("Try 'mdreader-cli %1 --help'.").arg(command)
                                                    : QStringLiteral("Try 'mdreader-cli --help'."));
        EXPECT_TRUE(files().isEmpty());
    }
}

TEST_F(CliTest, HelpAndVersion)
{
    const CliRun program = run({QStringLiteral("--help")});
    EXPECT_EQ(program.exitCode, 0);
    for (const char *command : {"info", "dump-rom", "dump-save", "update"})
        EXPECT_TRUE(program.out.contains(QStringLiteral("  %1 ").arg(QLatin1String(command))));

    const CliRun dumpRom = run({QStringLiteral("dump-rom"), QStringLiteral("--help")});
    EXPECT_EQ(dumpRom.exitCode, 0);
    EXPECT_TRUE(dumpRom.out.startsWith(QStringLiteral("usage: mdreader-cli [--simulate CART] dump-rom [-o FILE]")));
    EXPECT_TRUE(dumpRom.out.contains(QStringLiteral("--verify-read")));
    EXPECT_TRUE(dumpRom.out.contains(QStringLiteral("1 Mbit, 2 Mbit")));

    const CliRun dumpSave = run({QStringLiteral("dump-save"), QStringLiteral("-h")});
    EXPECT_EQ(dumpSave.exitCode, 0);
    EXPECT_TRUE(dumpSave.out.contains(QStringLiteral("16 K, 32 K, 64 K, 128 K")));
    EXPECT_FALSE(dumpSave.out.contains(QStringLiteral("--verify-read")));

    const CliRun version = run({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^mdreader-cli \\d+\\.\\d+\\.\\d+\\n$")).match(version.out).hasMatch())
        << version.out.toStdString();
}

TEST_F(CliTest, InfoNamesTheSimulatedCartridge)
{
    const CliRun result = run({QStringLiteral("--simulate"), QStringLiteral("plain:1M"), QStringLiteral("info")});
    EXPECT_EQ(result.exitCode, 0);
    const QStringList lines = result.outLines();
    const int device = find_line(lines, QStringLiteral("--Device information--"));
    ASSERT_EQ(device, 0);
    EXPECT_EQ(lines.value(1), QStringLiteral("Driver label: MD READER"));
    EXPECT_EQ(lines.value(2), QStringLiteral("Device firmware: GEN_PCB02_FW305"));
    const int cart = find_line(lines, QStringLiteral("--MD/GENS Cartridge information--"), 3);
    ASSERT_GT(cart, 0);
    EXPECT_TRUE(lines.value(cart + 1).startsWith(QStringLiteral("Title: ")));
    EXPECT_EQ(find_line(lines, QStringLiteral("Size: 1024KB"), cart), cart + 5);
    EXPECT_EQ(lines.last(), kRule);
    EXPECT_TRUE(result.err.isEmpty());
}

TEST_F(CliTest, TraceOptionWritesTheDeviceTrace)
{
    const QString trace = path(QStringLiteral("device.trace"));
    const CliRun result = run({QStringLiteral("--simulate"), QStringLiteral("plain:1M"), QStringLiteral("info"),
                               QStringLiteral("--trace"), trace});
    EXPECT_EQ(result.exitCode, 0);
    const QString text = QString::fromUtf8(read_file(trace));
    EXPECT_TRUE(text.contains(QStringLiteral(" volumes "))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("/V-DRIVER.DMP\" offset=32768 length=1024"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("/CMD.CMD\""))) << qPrintable(text);

    const CliRun refused = run({QStringLiteral("--trace"), path(QStringLiteral("no/such/folder/t")),
                                QStringLiteral("--simulate"), QStringLiteral("plain:1M"), QStringLiteral("info")});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.err.startsWith(QStringLiteral("mdreader-cli: "))) << qPrintable(refused.err);
}

TEST_F(CliTest, InfoFailures)
{
    const CliRun noReader = run({QStringLiteral("info")});
    EXPECT_EQ(noReader.exitCode, 1);
    EXPECT_EQ(noReader.out, QStringLiteral("Can not found dump device.\n"));

    const CliRun empty = run({QStringLiteral("--simulate"), QStringLiteral("none"), QStringLiteral("info")});
    EXPECT_EQ(empty.exitCode, 1);
    const QStringList lines = empty.outLines();
    const int advice = find_line(lines, QStringLiteral("Can not auto detect cartridge information."));
    ASSERT_GT(advice, 0);
    EXPECT_EQ(lines.mid(advice + 1, 6),
              QStringList({QStringLiteral("Make sure:"), QStringLiteral(" 1.Insert a MD/GENS cartridge."),
                           QStringLiteral(" 2.Turn off anti-virus software."), QStringLiteral(" 3.Cartrodge damaged or dirty."),
                           QStringLiteral(" 4.Unknow cartridge(Try to set by yourself)."),
                           QStringLiteral(" 5.Click <info> again to retry.")}));
    EXPECT_EQ(lines.last(), kRule);
}

TEST_F(CliTest, InfoJson)
{
    const CliRun result = run({QStringLiteral("--simulate"), QStringLiteral("ssf2:5M"), QStringLiteral("info"),
                               QStringLiteral("--json")});
    EXPECT_EQ(result.exitCode, 0);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(result.out.toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << result.out.toStdString();
    const QJsonObject json = document.object();
    EXPECT_EQ(json[QStringLiteral("operation")].toString(), QStringLiteral("info"));
    EXPECT_EQ(json[QStringLiteral("result")].toString(), QStringLiteral("success"));
    EXPECT_TRUE(json[QStringLiteral("error")].isNull());
    const QJsonObject identification = json[QStringLiteral("identification")].toObject();
    EXPECT_EQ(identification[QStringLiteral("outcome")].toString(), QStringLiteral("identified"));
    EXPECT_EQ(identification[QStringLiteral("volumeLabel")].toString(), QStringLiteral("MD READER"));
    EXPECT_EQ(identification[QStringLiteral("cartridge")].toObject()[QStringLiteral("size")].toInt(), 0x500000);
    const QJsonObject presets = identification[QStringLiteral("presets")].toObject();
    EXPECT_EQ(presets[QStringLiteral("romSize")].toObject()[QStringLiteral("name")].toString(), QStringLiteral("40 Mbit"));
    EXPECT_EQ(presets[QStringLiteral("mapper")].toString(), QStringLiteral("SSF2"));
    EXPECT_TRUE(json[QStringLiteral("log")].toArray().contains(QStringLiteral("Size: 5120KB")));
}

TEST_F(CliTest, DumpRomTakesSizeAndMapperFromIdentification)
{
    const QString out = path(QStringLiteral("game.md"));
    const CliRun result = run({QStringLiteral("--simulate"), QStringLiteral("ssf2:5M"), QStringLiteral("dump-rom"),
                               QStringLiteral("-o"), out});
    EXPECT_EQ(result.exitCode, 0) << result.out.toStdString();
    const QStringList lines = result.outLines();
    const int size = find_line(lines, QStringLiteral("Size: 5120KB"));
    const int using_ = find_line(lines, QStringLiteral("Using ROM size 40 Mbit and mapper SSF2 from the cartridge's identification."));
    const int reading = find_line(lines, QStringLiteral("Reading data from ROM to file:"));
    const int start = find_line(lines, QStringLiteral("Start dump rom..."));
    const int finish = find_line(lines, QStringLiteral("Dump rom finish."));
    const int checksum = find_line(lines, QStringLiteral("Header checksum OK"));
    const int verdict = find_line(lines, QStringLiteral(">Success!"));
    EXPECT_EQ(find_line(lines, QStringLiteral("--Device information--")), 0);
    EXPECT_LT(0, size);
    EXPECT_LT(size, using_);
    EXPECT_EQ(reading, using_ + 1);
    EXPECT_EQ(lines.value(reading + 1), out);
    EXPECT_LT(reading, start);
    EXPECT_LT(start, finish);
    EXPECT_LT(finish, checksum);
    EXPECT_LT(checksum, verdict);
    EXPECT_EQ(lines.last(), kRule);
    EXPECT_EQ(verdict, lines.size() - 2);
    EXPECT_EQ(read_file(out), rom_of("ssf2:5M"));
}

TEST_F(CliTest, DumpRomTakesOnlyWhatIsMissing)
{
    const QString out = path(QStringLiteral("head.md"));
    const CliRun sizeGiven = run({QStringLiteral("--simulate"), QStringLiteral("ssf2:5M"), QStringLiteral("dump-rom"),
                                  QStringLiteral("--rom-size"), QStringLiteral("8 Mbit"), QStringLiteral("-o"), out});
    EXPECT_EQ(sizeGiven.exitCode, 0);
    EXPECT_TRUE(sizeGiven.outLines().contains(QStringLiteral("Using mapper SSF2 from the cartridge's identification.")));
    EXPECT_EQ(read_file(out), rom_of("ssf2:5M").left(0x100000));

    const CliRun bothGiven = run({QStringLiteral("--simulate"), QStringLiteral("ssf2:5M"), QStringLiteral("dump-rom"),
                                  QStringLiteral("--rom-size"), QStringLiteral("40mbit"), QStringLiteral("--mapper"),
                                  QStringLiteral("ssf2"), QStringLiteral("-o"), out});
    EXPECT_EQ(bothGiven.exitCode, 0);
    EXPECT_FALSE(bothGiven.out.contains(QStringLiteral("--Device information--")));
    EXPECT_FALSE(bothGiven.out.contains(QStringLiteral("Using ")));
    EXPECT_EQ(read_file(out), rom_of("ssf2:5M"));
}

TEST_F(CliTest, DumpRomThatCannotBeSetUpFromTheCartridgeAsksForTheSettings)
{
    struct Case {
        const char *cart;
        QStringList options;
        QString expected;
    };
    const Case cases[] = {
        {"none", {QStringLiteral("--mapper"), QStringLiteral("NORMAL")},
         QStringLiteral("The cartridge was not identified, so the dump cannot be set up from it: give --rom-size.")},
        {"none", {},
         QStringLiteral("The cartridge was not identified, so the dump cannot be set up from it: "
                        "give --rom-size and --mapper.")},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.cart);
        const CliRun result = run(QStringList{QStringLiteral("--simulate"), QLatin1String(test.cart),
                                              QStringLiteral("dump-rom"), QStringLiteral("-o"),
                                              path(QStringLiteral("x.md"))}
                                  + test.options);
        EXPECT_EQ(result.exitCode, 1);
        const QStringList lines = result.outLines();
        EXPECT_EQ(lines.mid(lines.size() - 3),
                  QStringList({test.expected, QStringLiteral(">Operation failure."), kRule}));
        EXPECT_TRUE(files().isEmpty());
    }
}

TEST_F(CliTest, DumpRomJson)
{
    const QString out = path(QStringLiteral("game.md"));
    const CliRun result = run({QStringLiteral("--json"), QStringLiteral("--simulate"), QStringLiteral("ssf2:5M"),
                               QStringLiteral("dump-rom"), QStringLiteral("-o"), out});
    EXPECT_EQ(result.exitCode, 0);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(result.out.toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << result.out.toStdString();
    ASSERT_TRUE(document.isObject());
    const QJsonObject json = document.object();
    const QByteArray rom = rom_of("ssf2:5M");

    EXPECT_EQ(json[QStringLiteral("result")].toString(), QStringLiteral("success"));
    EXPECT_EQ(json[QStringLiteral("operation")].toString(), QStringLiteral("dump-rom"));
    EXPECT_EQ(json[QStringLiteral("mapper")].toString(), QStringLiteral("SSF2"));
    EXPECT_EQ(json[QStringLiteral("romSize")].toObject()[QStringLiteral("bytes")].toInt(), rom.size());
    EXPECT_EQ(json[QStringLiteral("romSize")].toObject()[QStringLiteral("name")].toString(), QStringLiteral("40 Mbit"));
    EXPECT_EQ(json[QStringLiteral("file")].toString(), out);
    EXPECT_EQ(json[QStringLiteral("identification")].toObject()[QStringLiteral("outcome")].toString(),
              QStringLiteral("identified"));

    const QJsonObject verification = json[QStringLiteral("verification")].toObject();
    const uint32_t crc = cart_crc32(reinterpret_cast<const uint8_t *>(rom.constData()), rom.size());
    EXPECT_EQ(verification[QStringLiteral("crc32")].toString(),
              QStringLiteral("%1").arg(crc, 8, 16, QLatin1Char('0')).toUpper());
    EXPECT_EQ(verification[QStringLiteral("sha1")].toString(),
              QString::fromLatin1(QCryptographicHash::hash(rom, QCryptographicHash::Sha1).toHex().toUpper()));
    const QJsonObject checksum = verification[QStringLiteral("headerChecksum")].toObject();
    const QString stored = QString::fromLatin1(rom.mid(0x18E, 2).toHex().toUpper());
    EXPECT_EQ(checksum[QStringLiteral("stored")].toString(), stored);
    EXPECT_EQ(checksum[QStringLiteral("computed")].toString(), stored);
    EXPECT_TRUE(checksum[QStringLiteral("ok")].toBool());
    EXPECT_TRUE(verification.contains(QStringLiteral("noIntro")));
    EXPECT_TRUE(verification[QStringLiteral("noIntro")].isNull());

    EXPECT_TRUE(json[QStringLiteral("log")].toArray().contains(QStringLiteral(">Success!")));
    EXPECT_EQ(read_file(out), rom);
}

TEST_F(CliTest, DumpSave)
{
    const QString out = path(QStringLiteral("game.srm"));
    const CliRun result = run({QStringLiteral("--simulate"), QStringLiteral("sram:2M"), QStringLiteral("dump-save"),
                               QStringLiteral("--save-size"), QStringLiteral("32 K"), QStringLiteral("-o"), out});
    EXPECT_EQ(result.exitCode, 0);
    const QStringList lines = result.outLines();
    EXPECT_EQ(lines.value(0), QStringLiteral("Using mapper NORMAL, the settings panel's defaults."));
    EXPECT_GT(find_line(lines, QStringLiteral("Dump save finish.")), find_line(lines, QStringLiteral("Start dump save...")));
    EXPECT_EQ(lines.value(lines.size() - 2), QStringLiteral(">Success!"));

    sim::Cartridge cartridge;
    std::string error;
    ASSERT_TRUE(sim::Cartridge::parse("sram:2M", cartridge, &error));
    const std::vector<uint8_t> image = cartridge.save_bus_image();
    EXPECT_EQ(read_file(out), QByteArray(reinterpret_cast<const char *>(image.data()), int(image.size())));
}

// Without options a dump takes its size, mapper and name from the cartridge,
// and a name of the cartridge's own never replaces a file without --force.
TEST_F(CliTest, DumpsWithoutOptionsTakeEverythingFromTheCartridge)
{
    sim::Cartridge sram;
    std::string error;
    ASSERT_TRUE(sim::Cartridge::parse("sram:2M", sram, &error));
    const std::vector<uint8_t> bus = sram.save_bus_image();
    struct Case {
        const char *cart;
        const char *command;
        QStringList options;
        QString file;
        QByteArray content;
        QString using_; // the line that says what was taken
    };
    const Case cases[] = {
        {"ssf2:8M", "dump-rom", {}, QStringLiteral("SIM SSF2 8M SEED 1.md"), rom_of("ssf2:8M"),
         QStringLiteral("Using ROM size 8388608 bytes and mapper SSF2 from the cartridge's identification.")},
        {"plain:1M", "dump-rom", {QStringLiteral("--rom-size"), QStringLiteral("0x20000")},
         QStringLiteral("SIM PLAIN 1M SEED 1.md"), rom_of("plain:1M").left(0x20000),
         QStringLiteral("Using mapper NORMAL from the cartridge's identification.")},
        // 16 KiB of save RAM on the odd bytes: 32 KiB of bus image.
        {"sram:2M", "dump-save", {}, QStringLiteral("SIM SRAM 2M SEED 1.srm"),
         QByteArray(reinterpret_cast<const char *>(bus.data()), int(bus.size())).left(0x8000),
         QStringLiteral("Using save size 32 K and mapper NORMAL from the cartridge's identification.")},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.cart);
        const QStringList arguments =
            QStringList{QStringLiteral("--simulate"), QLatin1String(test.cart), QLatin1String(test.command)} + test.options;
        const CliRun first = run(arguments);
        EXPECT_EQ(first.exitCode, 0) << first.out.toStdString();
        EXPECT_TRUE(first.outLines().contains(test.using_)) << first.out.toStdString();
        EXPECT_TRUE(first.outLines().contains(QStringLiteral("Named after the cartridge's header: ") + test.file));
        EXPECT_EQ(read_file(path(test.file)), test.content);
        EXPECT_EQ(files(), QStringList({test.file}));

        write_file(path(test.file), "an earlier dump");
        const CliRun kept = run(arguments);
        EXPECT_EQ(kept.exitCode, 1);
        EXPECT_EQ(kept.errLines().filter(QStringLiteral("mdreader-cli: ")),
                  QStringList({QStringLiteral("mdreader-cli: %1 exists and was kept: give --force to replace it, or "
                                              "another name with -o.")
                                   .arg(test.file)}));
        EXPECT_EQ(read_file(path(test.file)), QByteArray("an earlier dump"));
        EXPECT_EQ(files(), QStringList({test.file}));

        const CliRun forced = run(arguments + QStringList{QStringLiteral("--force")});
        EXPECT_EQ(forced.exitCode, 0);
        EXPECT_EQ(read_file(path(test.file)), test.content);
        QFile::remove(path(test.file));
    }
}

// What the header says about save memory decides whether and how much a save
// dump reads, and the layout shapes the file.
TEST_F(CliTest, SaveDumpsFollowTheHeader)
{
    // plain:1M with its header's save fields replaced, served from a file.
    auto cart_with_save = [this](const QString &name, const QByteArray &fields) {
        QByteArray rom = rom_of("plain:1M");
        rom.replace(0x1B0, fields.size(), fields);
        const QString file = path(name);
        write_file(file, rom);
        return file;
    };
    const QString eeprom = cart_with_save(QStringLiteral("eeprom.bin"),
                                          QByteArray::fromHex("5241E840002000010020000100000000"));
    struct Case {
        QString cart;
        QStringList options;
        int exitCode;
        QString reason; // stderr's line, empty for success
        int bytes;      // of the file written
    };
    const Case cases[] = {
        {QStringLiteral("plain:1M"), {}, 1,
         QStringLiteral("mdreader-cli: The cartridge's header declares no save memory: give --save-size to read the "
                        "save area anyway."),
         -1},
        {QStringLiteral("plain:1M"), {QStringLiteral("--save-size"), QStringLiteral("8KiB")}, 0, QString(), 0x2000},
        {eeprom, {}, 1, QStringLiteral("mdreader-cli: serial EEPROM saves are not supported yet"), -1},
        {QStringLiteral("none"), {}, 1,
         QStringLiteral("mdreader-cli: The cartridge was not identified, so its save memory is not known: give "
                        "--save-size."),
         -1},
        {QStringLiteral("sram:2M"), {QStringLiteral("--save-layout"), QStringLiteral("compact")}, 0, QString(), 0x4000},
        {QStringLiteral("sram:2M"), {QStringLiteral("--save-layout=doubled")}, 0, QString(), 0x8000},
        {QStringLiteral("sram:2M"), {QStringLiteral("--save-layout=padded")}, 0, QString(), 0x10000},
    };
    const QString out = path(QStringLiteral("game.srm"));
    for (const Case &test : cases) {
        SCOPED_TRACE((test.cart + QLatin1Char(' ') + test.options.join(QLatin1Char(' '))).toStdString());
        QFile::remove(out);
        const CliRun result = run(QStringList{QStringLiteral("--simulate"), test.cart, QStringLiteral("dump-save"),
                                              QStringLiteral("-o"), out}
                                  + test.options);
        EXPECT_EQ(result.exitCode, test.exitCode) << result.out.toStdString();
        EXPECT_EQ(result.errLines().filter(QStringLiteral("mdreader-cli: ")),
                  test.reason.isEmpty() ? QStringList() : QStringList({test.reason}));
        EXPECT_EQ(QFileInfo(out).exists() ? QFileInfo(out).size() : -1, test.bytes);
    }
    // compact keeps the RAM bytes: the odd bytes of the bus image.
    sim::Cartridge sram;
    std::string error;
    ASSERT_TRUE(sim::Cartridge::parse("sram:2M", sram, &error));
    const std::vector<uint8_t> bus = sram.save_bus_image();
    QByteArray odd;
    for (int i = 1; i < 0x8000; i += 2)
        odd.append(char(bus[size_t(i)]));
    QFile::remove(out);
    ASSERT_EQ(run({QStringLiteral("--simulate"), QStringLiteral("sram:2M"), QStringLiteral("dump-save"),
                   QStringLiteral("--save-layout"), QStringLiteral("compact"), QStringLiteral("-o"), out})
                  .exitCode,
              0);
    EXPECT_EQ(read_file(out), odd);
}

TEST_F(CliTest, FailedDumpsLeaveNoFileAndKeepAnOldOne)
{
    const QString missingDir = path(QStringLiteral("missing/game.md"));
    const CliRun unsaved = run({QStringLiteral("--simulate"), QStringLiteral("plain:1M"), QStringLiteral("dump-rom"),
                                QStringLiteral("--rom-size"), QStringLiteral("8 Mbit"), QStringLiteral("--mapper"),
                                QStringLiteral("NORMAL"), QStringLiteral("-o"), missingDir});
    EXPECT_EQ(unsaved.exitCode, 1);
    EXPECT_TRUE(unsaved.outLines().contains(QStringLiteral("Save file error. ") + missingDir
                                            + QStringLiteral(": No such folder")));
    EXPECT_EQ(unsaved.outLines().value(unsaved.outLines().size() - 2), QStringLiteral(">Operation failure."));

    const QString script = path(QStringLiteral("broken.nut"));
    write_file(script, "function cpu_dump(d, size, unused)\n{\n    cpu_read(d, 0, 0x8000);\n    throw \"cartridge lost\";\n}\n");
    const QString old = path(QStringLiteral("old.md"));
    write_file(old, "an earlier dump");
    const CliRun failed = run({QStringLiteral("--simulate"), QStringLiteral("plain:1M"), QStringLiteral("dump-rom"),
                               QStringLiteral("--rom-size"), QStringLiteral("8 Mbit"), QStringLiteral("--script"), script,
                               QStringLiteral("-o"), old});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_TRUE(failed.out.contains(QStringLiteral("cartridge lost")));
    EXPECT_EQ(read_file(old), QByteArray("an earlier dump"));
    EXPECT_EQ(files(), QStringList({QStringLiteral("broken.nut"), QStringLiteral("old.md")}));

    const QString absent = path(QStringLiteral("absent.nut"));
    const CliRun noScript = run({QStringLiteral("--simulate"), QStringLiteral("plain:1M"), QStringLiteral("dump-rom"),
                                 QStringLiteral("--rom-size"), QStringLiteral("8 Mbit"), QStringLiteral("--script"), absent,
                                 QStringLiteral("-o"), old});
    EXPECT_EQ(noScript.exitCode, 1);
    EXPECT_EQ(noScript.outLines().mid(0, 2), QStringList({QStringLiteral("Not exists script file :"), absent}));
    EXPECT_EQ(read_file(old), QByteArray("an earlier dump"));
}

// Every failure says why on stderr in one line, whatever stdout carries; a
// missing reader adds where it was looked for and how to name it.
TEST_F(CliTest, FailuresSayWhyOnStandardError)
{
    const QString script = path(QStringLiteral("broken.nut"));
    write_file(script, "function cpu_dump(d, size, unused)\n{\n    cpu_read(d, 0, 0x8000);\n    throw \"cartridge lost\";\n}\n");
    const QString emptyDir = path(QStringLiteral("stick"));
    ASSERT_TRUE(QDir().mkpath(emptyDir));
    const QString missingScript = path(QStringLiteral("absent.nut"));
    const QString missingFolder = path(QStringLiteral("missing/game.md"));
    const QString out = path(QStringLiteral("game.md"));
    const QStringList fixedDump{QStringLiteral("--rom-size"), QStringLiteral("8 Mbit"), QStringLiteral("--mapper"),
                                QStringLiteral("NORMAL")};
    const QString nameIt = QStringLiteral("mdreader-cli: name the reader's mount point with --reader DIR (or MDREADER_VOLUMES=DIR)");
    const QString noneScanned = QStringLiteral("mdreader-cli: no volume was scanned: MDREADER_VOLUMES is empty");
    struct Case {
        const char *name;
        QStringList arguments;
        QStringList expected; // stderr's own lines, progress lines aside
    };
    const Case cases[] = {
        {"info without a reader", {QStringLiteral("info")},
         {QStringLiteral("mdreader-cli: Can not found dump device."), noneScanned, nameIt}},
        {"dump without a reader", QStringList{QStringLiteral("dump-rom"), QStringLiteral("-o"), out} + fixedDump,
         {QStringLiteral("mdreader-cli: Can not found device."), noneScanned, nameIt}},
        {"update without a reader, JSON on stdout", {QStringLiteral("update"), QStringLiteral("--json")},
         {QStringLiteral("mdreader-cli: Can not found device Driver."), noneScanned, nameIt}},
        {"a named folder without a reader", {QStringLiteral("--reader"), emptyDir, QStringLiteral("info")},
         {QStringLiteral("mdreader-cli: Can not found dump device."),
          QStringLiteral("mdreader-cli: volumes scanned, none holding a reader: ") + emptyDir, nameIt}},
        {"empty slot", {QStringLiteral("--simulate"), QStringLiteral("none"), QStringLiteral("info")},
         {QStringLiteral("mdreader-cli: Can not auto detect cartridge information.")}},
        {"script error",
         QStringList{QStringLiteral("--simulate"), QStringLiteral("plain:1M"), QStringLiteral("dump-rom"),
                     QStringLiteral("-o"), out, QStringLiteral("--script"), script, QStringLiteral("--rom-size"),
                     QStringLiteral("8 Mbit")},
         {QStringLiteral("mdreader-cli: AN ERROR HAS OCCURRED [cartridge lost]")}},
        {"missing script",
         {QStringLiteral("--simulate"), QStringLiteral("plain:1M"), QStringLiteral("dump-rom"), QStringLiteral("-o"),
          out, QStringLiteral("--script"), missingScript, QStringLiteral("--rom-size"), QStringLiteral("8 Mbit")},
         {QStringLiteral("mdreader-cli: no such script file: ") + missingScript}},
        {"output folder missing",
         QStringList{QStringLiteral("--simulate"), QStringLiteral("plain:1M"), QStringLiteral("dump-rom"),
                     QStringLiteral("-o"), missingFolder} + fixedDump,
         {QStringLiteral("mdreader-cli: Save file error. ") + missingFolder + QStringLiteral(": No such folder")}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        const CliRun result = run(test.arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_FALSE(result.out.isEmpty());
        const QStringList own = result.errLines().filter(QRegularExpression(QStringLiteral("^mdreader-cli: ")));
        EXPECT_EQ(own, test.expected);
    }
}

// Ctrl-C cancels the dump: no file, the shell's status for an interrupt.
TEST_F(CliTest, InterruptCancelsTheDumpAndExitsWith130)
{
    const QString script = path(QStringLiteral("endless.nut"));
    write_file(script, "function cpu_dump(d, size, unused)\n"
                       "{\n"
                       "    print(\"waiting for Ctrl-C\");\n"
                       "    local n = 0;\n"
                       "    while (true) {\n"
                       "        n = n + 1;\n"
                       "    }\n"
                       "}\n");
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("MDREADER_VOLUMES"), QString());
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(MDREADER_CLI_EXE),
                  {QStringLiteral("--simulate"), QStringLiteral("plain:1M"), QStringLiteral("dump-rom"),
                   QStringLiteral("--rom-size"), QStringLiteral("1 Mbit"), QStringLiteral("--script"), script,
                   QStringLiteral("-o"), path(QStringLiteral("game.md"))});
    QByteArray out;
    while (!out.contains("waiting for Ctrl-C") && process.waitForReadyRead(30000))
        out += process.readAllStandardOutput();
    ASSERT_TRUE(out.contains("waiting for Ctrl-C")) << out.toStdString();
    ::kill(pid_t(process.processId()), SIGINT);
    ASSERT_TRUE(process.waitForFinished(30000));
    out += process.readAllStandardOutput();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 130);
    EXPECT_TRUE(out.contains("Interrupted: no file was written.")) << out.toStdString();
    EXPECT_TRUE(QString::fromLocal8Bit(process.readAllStandardError())
                    .contains(QStringLiteral("mdreader-cli: Interrupted: no file was written.")));
    EXPECT_EQ(files(), QStringList({QStringLiteral("endless.nut")}));
}

TEST_F(CliTest, ProgressLinesWhenStandardErrorIsNotATerminal)
{
    const CliRun result = run({QStringLiteral("--simulate"), QStringLiteral("ssf2:5M"), QStringLiteral("dump-rom"),
                               QStringLiteral("--rom-size"), QStringLiteral("40 Mbit"), QStringLiteral("--mapper"),
                               QStringLiteral("SSF2"), QStringLiteral("-o"), path(QStringLiteral("game.md"))});
    EXPECT_EQ(result.exitCode, 0);
    QStringList expected;
    for (int tenth = 1; tenth <= 10; ++tenth) {
        expected << QStringLiteral("Dumping ROM: %1% (%2 of 5242880 bytes)").arg(tenth * 10).arg(tenth * 524288);
    }
    EXPECT_EQ(result.errLines(), expected);
}

TEST_F(CliTest, QuietShowsOnlyErrors)
{
    const QString out = path(QStringLiteral("game.md"));
    const CliRun success = run({QStringLiteral("--quiet"), QStringLiteral("--simulate"), QStringLiteral("plain:1M"),
                                QStringLiteral("dump-rom"), QStringLiteral("-o"), out});
    EXPECT_EQ(success.exitCode, 0);
    EXPECT_TRUE(success.out.isEmpty());
    EXPECT_TRUE(success.err.isEmpty());
    EXPECT_EQ(read_file(out), rom_of("plain:1M"));

    const CliRun noReader = run({QStringLiteral("-q"), QStringLiteral("dump-rom"), QStringLiteral("--rom-size"),
                                 QStringLiteral("1 Mbit"), QStringLiteral("--mapper"), QStringLiteral("NORMAL"),
                                 QStringLiteral("-o"), out});
    EXPECT_EQ(noReader.exitCode, 1);
    EXPECT_TRUE(noReader.out.isEmpty());
    EXPECT_EQ(noReader.errLines().value(0), QStringLiteral("mdreader-cli: Can not found device."));

    const CliRun unidentified = run({QStringLiteral("-q"), QStringLiteral("--simulate"), QStringLiteral("none"),
                                     QStringLiteral("dump-rom"), QStringLiteral("-o"), out});
    EXPECT_EQ(unidentified.exitCode, 1);
    EXPECT_TRUE(unidentified.out.isEmpty());
    EXPECT_FALSE(unidentified.err.contains(QStringLiteral("--Device information--")));
    EXPECT_FALSE(unidentified.err.contains(QStringLiteral("Driver label")));
    EXPECT_EQ(unidentified.errLines(),
              QStringList({QStringLiteral("mdreader-cli: The cartridge was not identified, so the dump cannot be set "
                                          "up from it: give --rom-size and --mapper.")}));
}

TEST_F(CliTest, VerifyReadOfAStableCartridge)
{
    const QString out = path(QStringLiteral("game.md"));
    const CliRun result = run({QStringLiteral("--json"), QStringLiteral("--simulate"), QStringLiteral("plain:1M"),
                               QStringLiteral("dump-rom"), QStringLiteral("--verify-read"), QStringLiteral("-o"), out});
    EXPECT_EQ(result.exitCode, 0);
    const QJsonObject json = QJsonDocument::fromJson(result.out.toUtf8()).object();
    const QJsonObject verifyRead = json[QStringLiteral("verifyRead")].toObject();
    EXPECT_TRUE(verifyRead[QStringLiteral("identical")].toBool());
    EXPECT_TRUE(verifyRead[QStringLiteral("firstDifference")].isNull());
    const QJsonArray log = json[QStringLiteral("log")].toArray();
    EXPECT_TRUE(log.contains(QStringLiteral("Verify read: both reads are identical.")));
    // One check, of the read that is kept.
    int checks = 0;
    for (const QJsonValue &line : log)
        checks += line.toString().startsWith(QStringLiteral("CRC32: ")) ? 1 : 0;
    EXPECT_EQ(checks, 1);
    EXPECT_EQ(json[QStringLiteral("verification")].toObject()[QStringLiteral("sha1")].toString(),
              QString::fromLatin1(QCryptographicHash::hash(rom_of("plain:1M"), QCryptographicHash::Sha1).toHex().toUpper()));
    EXPECT_EQ(read_file(out), rom_of("plain:1M"));
    EXPECT_EQ(files(), QStringList({QStringLiteral("game.md")}));
}

TEST_F(CliTest, VerifyReadReportsTheFirstDifference)
{
    // The script reads 0x10000..0x1FFFF from elsewhere on its second run; a
    // file beside it tells the runs apart.
    const QString marker = path(QStringLiteral("second-run"));
    const QString script = path(QStringLiteral("unstable.nut"));
    write_file(script, QStringLiteral(
                           "function cpu_dump(d, size, unused)\n"
                           "{\n"
                           "    local second = false;\n"
                           "    try { local f = file(\"%1\", \"r\"); f.close(); second = true; }\n"
                           "    catch (e) { local f = file(\"%1\", \"w\"); f.close(); }\n"
                           "    for (local done = 0; done < size; done += 0x10000)\n"
                           "        cpu_read(d, second && done == 0x10000 ? 0x30000 : done, 0x10000);\n"
                           "}\n")
                           .arg(marker)
                           .toUtf8());
    const QString out = path(QStringLiteral("game.md"));
    const CliRun result = run({QStringLiteral("--simulate"), QStringLiteral("plain:1M"), QStringLiteral("dump-rom"),
                               QStringLiteral("--verify-read"), QStringLiteral("--rom-size"), QStringLiteral("1 Mbit"),
                               QStringLiteral("--script"), script, QStringLiteral("-o"), out});
    EXPECT_EQ(result.exitCode, 1);
    const QStringList lines = result.outLines();
    EXPECT_TRUE(lines.contains(QStringLiteral("Reading the cartridge a second time to compare.")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Verify read failed: the two reads differ first at address 0x010000.")));
    EXPECT_EQ(lines.value(lines.size() - 2), QStringLiteral(">Operation failure."));
    EXPECT_EQ(files(), QStringList({QStringLiteral("second-run"), QStringLiteral("unstable.nut")}));
}

// The verified dump goes through a symlink to its target, and the two reads
// leave nothing behind, in the output's folder or the temporary one.
TEST_F(CliTest, VerifyReadWritesThroughASymlink)
{
    const QString target = path(QStringLiteral("target.md"));
    write_file(target, "old");
    const QString link = path(QStringLiteral("link.md"));
    ASSERT_TRUE(QFile::link(target, link));
    const CliRun result = run({QStringLiteral("--simulate"), QStringLiteral("plain:1M"), QStringLiteral("dump-rom"),
                               QStringLiteral("--verify-read"), QStringLiteral("-o"), link});
    EXPECT_EQ(result.exitCode, 0) << result.out.toStdString();
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(read_file(target), rom_of("plain:1M"));
    EXPECT_EQ(files(), QStringList({QStringLiteral("link.md"), QStringLiteral("target.md")}));
}

// A dump slow enough for a signal to come while it runs; it prints "reading"
// when it starts.
const QByteArray kSlowDumpScript = "function cpu_dump(d, size, unused)\n"
                                   "{\n"
                                   "    print(\"reading\");\n"
                                   "    for (local done = 0; done < size; done += 0x8000) {\n"
                                   "        cpu_read(d, done, 0x8000);\n"
                                   "        for (local i = 0; i < 300000; ++i) {}\n"
                                   "    }\n"
                                   "}\n";

// Ended by a signal in the middle of a verified dump, the program leaves no
// temporary file anywhere and no output.
TEST_F(CliTest, VerifyReadEndedBySignalLeavesNothing)
{
    const QString script = path(QStringLiteral("slow.nut"));
    write_file(script, kSlowDumpScript);
    struct SignalCase {
        const char *name;
        QVector<int> sent;
    };
    for (const SignalCase &c : {SignalCase{"SIGTERM", {SIGTERM}}, SignalCase{"SIGHUP", {SIGHUP}},
                                SignalCase{"SIGINT twice", {SIGINT, SIGINT}}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir temporary;
        ASSERT_TRUE(temporary.isValid());
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MDREADER_VOLUMES"), QString());
        env.insert(QStringLiteral("TMPDIR"), temporary.path());
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(dir.path());
        process.start(QStringLiteral(MDREADER_CLI_EXE),
                      {QStringLiteral("--simulate"), QStringLiteral("plain:1M"), QStringLiteral("dump-rom"),
                       QStringLiteral("--verify-read"), QStringLiteral("--rom-size"), QStringLiteral("8 Mbit"),
                       QStringLiteral("--script"), script, QStringLiteral("-o"), path(QStringLiteral("game.md"))});
        ASSERT_TRUE(process.waitForStarted());
        QByteArray seen;
        while (!seen.contains("reading") && process.waitForReadyRead(30000))
            seen += process.readAllStandardOutput();
        ASSERT_TRUE(seen.contains("reading"));
        // Signalled by its own pid, and only while it runs: a pid of 0 would
        // reach the whole process group.
        const pid_t pid = pid_t(process.processId());
        ASSERT_GT(pid, 0);
        for (int sig : c.sent) {
            if (process.state() != QProcess::Running)
                break;
            ASSERT_EQ(kill(pid, sig), 0);
            process.waitForFinished(200);
        }
        ASSERT_TRUE(process.state() == QProcess::NotRunning || process.waitForFinished(30000));
        EXPECT_EQ(files(), QStringList({QStringLiteral("slow.nut")}));
        EXPECT_TRUE(QDir(temporary.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    }
}

// A stop signal while the cartridge is read cancels the dump and keeps the
// file that was there; one while the file is written lets the writing end
// first, so the file is whole. Either way the status is 128 + the signal and
// nothing of the program's own is left in the folder.
TEST_F(CliTest, StopSignalsEndCleanlyWhileReadingAndWhileWriting)
{
    const QString script = path(QStringLiteral("slow.nut"));
    write_file(script, kSlowDumpScript);
    const QByteArray old("the file that was here");
    struct Case {
        const char *name;
        int sig;
        bool whileWriting;
    };
    const Case cases[] = {{"SIGINT reading", SIGINT, false},  {"SIGTERM reading", SIGTERM, false},
                          {"SIGHUP reading", SIGHUP, false},  {"SIGINT writing", SIGINT, true},
                          {"SIGTERM writing", SIGTERM, true}, {"SIGHUP writing", SIGHUP, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = path(QStringLiteral("game.md"));
        QFile::remove(target);
        QStringList arguments{QStringLiteral("--simulate"), QStringLiteral("plain:1M"), QStringLiteral("dump-rom"),
                              QStringLiteral("--verify-read"), QStringLiteral("--rom-size"), QStringLiteral("8 Mbit"),
                              QStringLiteral("-o"), target};
        // Writing: a FIFO that is open for reading but not read holds the
        // program inside its write until the test reads, whatever the timing.
        int fifo = -1;
        if (c.whileWriting) {
            ASSERT_EQ(mkfifo(QFile::encodeName(target).constData(), 0600), 0);
            fifo = open(QFile::encodeName(target).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            ASSERT_GE(fifo, 0);
        } else {
            write_file(target, old);
            arguments << QStringLiteral("--script") << script;
        }
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MDREADER_VOLUMES"), QString());
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(MDREADER_CLI_EXE), arguments);
        ASSERT_TRUE(process.waitForStarted());
        const pid_t pid = pid_t(process.processId());
        ASSERT_GT(pid, 0);
        if (c.whileWriting) {
            int pending = 0;
            while (pending == 0 && process.state() == QProcess::Running) {
                process.waitForFinished(20);
                ASSERT_EQ(ioctl(fifo, FIONREAD, &pending), 0);
            }
            ASSERT_GT(pending, 0) << "the program ended before writing";
        } else {
            QByteArray seen;
            while (!seen.contains("reading") && process.waitForReadyRead(30000))
                seen += process.readAllStandardOutput();
            ASSERT_TRUE(seen.contains("reading"));
        }
        ASSERT_EQ(kill(pid, c.sig), 0);
        QByteArray received;
        if (fifo >= 0) {
            fcntl(fifo, F_SETFL, fcntl(fifo, F_GETFL) & ~O_NONBLOCK);
            char buffer[65536];
            ssize_t n;
            while ((n = read(fifo, buffer, sizeof buffer)) > 0)
                received.append(buffer, int(n));
            close(fifo);
        }
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 128 + c.sig);
        if (c.whileWriting)
            EXPECT_EQ(received, rom_of("plain:1M"));
        else
            EXPECT_EQ(read_file(target), old);
        // The FIFO too: everything there, of any kind, hidden or not.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                                             QDir::Name),
                  QStringList({QStringLiteral("game.md"), QStringLiteral("slow.nut")}));
    }
}

TEST_F(CliTest, UserScriptReplacesTheMappersScript)
{
    const QString script = path(QStringLiteral("mine.nut"));
    write_file(script, "function cpu_dump(d, size, unused)\n"
                       "{\n"
                       "    print(\"my own script\");\n"
                       "    for (local done = 0; done < size; done += 0x8000)\n"
                       "        cpu_read(d, done, 0x8000);\n"
                       "}\n");
    const QString out = path(QStringLiteral("game.md"));
    const CliRun result = run({QStringLiteral("--simulate"), QStringLiteral("plain:1M"), QStringLiteral("dump-rom"),
                               QStringLiteral("--rom-size"), QStringLiteral("4 Mbit"), QStringLiteral("--script"), script,
                               QStringLiteral("-o"), out});
    EXPECT_EQ(result.exitCode, 0);
    const QStringList lines = result.outLines();
    // No mapper type is needed, so nothing is identified.
    EXPECT_FALSE(lines.contains(QStringLiteral("--Device information--")));
    const int start = find_line(lines, QStringLiteral("Start dump rom..."));
    EXPECT_EQ(lines.value(start + 1), QStringLiteral("my own script"));
    EXPECT_EQ(lines.value(start + 2), QStringLiteral("Dump rom finish."));
    EXPECT_EQ(read_file(out), rom_of("plain:1M").left(0x80000));
}

TEST_F(CliTest, UpdateWithoutAReader)
{
    const CliRun result = run({QStringLiteral("update"), QStringLiteral("--json")});
    EXPECT_EQ(result.exitCode, 1);
    const QJsonObject json = QJsonDocument::fromJson(result.out.toUtf8()).object();
    EXPECT_EQ(json[QStringLiteral("operation")].toString(), QStringLiteral("update"));
    EXPECT_EQ(json[QStringLiteral("result")].toString(), QStringLiteral("failure"));
    EXPECT_EQ(json[QStringLiteral("error")].toString(), QStringLiteral("Can not found device Driver."));
    QStringList log;
    for (const QJsonValue &line : json[QStringLiteral("log")].toArray())
        log << line.toString();
    EXPECT_EQ(log, QStringList({QStringLiteral("Start Update firmware."), QStringLiteral("Can not found device Driver."),
                                QStringLiteral(">Operation failure."), kRule}));
}

// Real waits: about eight seconds.
TEST_F(CliTest, UpdateOfTheSimulatedReader)
{
    const CliRun result = run({QStringLiteral("--simulate"), QStringLiteral("plain:1M"), QStringLiteral("update")});
    EXPECT_EQ(result.exitCode, 0);
    const QStringList lines = result.outLines();
    EXPECT_EQ(lines.mid(0, 2), QStringList({QStringLiteral("Start Update firmware."),
                                            QStringLiteral("Device: GEN_PCB02_FW305")}));
    const int first = find_line(lines, QStringLiteral("Update success for bank: 24"));
    const int last = find_line(lines, QStringLiteral("Update success for bank: 0"));
    EXPECT_LT(find_line(lines, QStringLiteral("System reboot....0s")), first);
    EXPECT_EQ(last, first + 24);
    EXPECT_EQ(lines.mid(last + 1), QStringList({QStringLiteral("Update firmware successful."),
                                                QStringLiteral(">Success!"), kRule}));
    EXPECT_EQ(result.errLines().last(), QStringLiteral("Updating firmware: 100% (25 of 25 banks)"));
}

// SIGTERM or SIGHUP during a firmware update only warns: stopping then could
// leave the reader in its boot loader, so the update goes on to its end.
// Real waits: about eight seconds each.
TEST_F(CliTest, UpdateGoesOnAfterOneStopSignal)
{
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("MDREADER_VOLUMES"), QString());
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(MDREADER_CLI_EXE),
                      {QStringLiteral("--simulate"), QStringLiteral("plain:1M"), QStringLiteral("update")});
        ASSERT_TRUE(process.waitForStarted());
        QByteArray out;
        while (!out.contains("System reboot, please wait") && process.waitForReadyRead(30000))
            out += process.readAllStandardOutput();
        ASSERT_TRUE(out.contains("System reboot, please wait")) << out.toStdString();
        const pid_t pid = pid_t(process.processId());
        ASSERT_GT(pid, 0);
        ASSERT_EQ(kill(pid, sig), 0);
        ASSERT_TRUE(process.waitForFinished(60000));
        out += process.readAllStandardOutput();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
        EXPECT_TRUE(out.contains("Update firmware successful.")) << out.toStdString();
        EXPECT_TRUE(process.readAllStandardError().contains(
            "Stopping a firmware update now can leave the reader in its boot loader; the update goes on"));
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

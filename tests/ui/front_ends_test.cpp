// The window and mdreader-cli dump the same cartridges through the same dump
// job: for each, both write the same bytes under the same name with the
// same verdict and the same report beside them, or both refuse with the
// same line. The window runs here
// against the simulated reader, its save dialog taking the name it
// proposes; the command line runs as a child with --simulate and no -o.

#include "cart/identify.h"
#include "cart/nointro.h"
#include "cart/verify.h"
#include "simulated_readers.h"
#include "ui/main_tab.h"
#include "widget_probe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include "ui/stored_settings.h"

#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The bytes are copied, so the result stays valid after the vector is gone, as rom_of() needs for
// its local cartridge.
QByteArray bytes_of(const std::vector<uint8_t> &data)
{
    return QByteArray(reinterpret_cast<const char *>(data.data()), int(data.size()));
}

QByteArray rom_of(const char *cart)
{
    sim::Cartridge cartridge;
    std::string error;
    // A CART string that does not parse gives an empty array, not an error.
    return sim::Cartridge::parse(cart, cartridge, &error) ? bytes_of(cartridge.rom()) : QByteArray();
}

bool write_file(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // A short write counts as failure, since the number of bytes written must equal the content's
    // size.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

QByteArray read_file(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A clrmamepro DAT's entry for `rom` as `name`, its ROM file called `romName`.
QByteArray dat_listing(const QByteArray &rom, const QString &name, const QString &romName)
{
    const auto *bytes = reinterpret_cast<const uint8_t *>(rom.constData());
    // The CRC is padded to eight digits: 0x1A2B becomes 00001A2B. The serial below comes from the
    // 14 bytes at 0x180 of the ROM's header, without the spaces around them.
    const QByteArray crc = QByteArray::number(cart_crc32(bytes, rom.size()), 16).rightJustified(8, '0').toUpper();
    return "game (\n\tname \"" + name.toUtf8()
        + "\"\n\tserial \"" + rom.mid(0x180, 14).trimmed() + "\"\n\trom ( name \"" + romName.toUtf8() + "\" size "
        + QByteArray::number(rom.size()) + " crc " + crc + " sha1 " + rom_sha1(bytes, rom.size()).toHex().toUpper()
        + " )\n)\n";
}

// What a front end made of one dump.
struct Made {
    QString name;       // the file written, empty for none
    QByteArray bytes;
    QByteArray report;  // the report beside it, without the date it was written
    QString verdict;    // the verdict line
    QString refusal;    // why nothing was written
};

// The dump in `folder` and the report beside it, which come together or
// not at all.
void take_written(const QString &folder, Made &outcome)
{
    const QStringList written = QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    if (written.size() != 2 || written[1] != written[0] + QStringLiteral(".txt"))
        return;
    outcome.name = written.first();
    outcome.bytes = read_file(QDir(folder).filePath(outcome.name));
    for (const QByteArray &line : read_file(QDir(folder).filePath(written[1])).split('\n')) {
        if (!line.startsWith("Date: "))
            outcome.report += line + '\n';
    }
}

// Gives the first verdict line, or a null string, which compares equal to the empty verdict of the
// refused row.
QString verdict_of(const QStringList &lines)
{
    for (const QString &line : lines) {
        if (line.startsWith(QLatin1String("Verdict: ")))
            return line;
    }
    return QString();
}

} // namespace

class FrontEndsTest : public QObject
{
    Q_OBJECT

private:
    SimulatedReaders readers;
    QTemporaryDir work;
    QString wrongChecksumRom;
    QString sharedSerialRom;

    Made throughWindow(const QString &cart, bool rom)
    {
        Made outcome;
        const QString folder = work.filePath(QStringLiteral("window"));
        QDir(folder).removeRecursively();
        if (!QDir().mkpath(folder))
            return outcome;
        QSettings(stored_settings_path(), QSettings::IniFormat).setValue(QStringLiteral("dump/folder"), folder);
        readers.install();
        if (!readers.add(cart.toStdString()))
            return outcome;
        {
            MainTab tab;
            // The user takes the name the dialog proposes.
            tab.saveFileDialog = [](QWidget *, const QString &, const QString &proposed, const QString &) {
                return proposed;
            };
            if (rom)
                tab.push_read_rom();
            else
                tab.push_read_ram();
            if (!QTest::qWaitFor([&tab] { return !tab.isRunning(); }, 60000))
                return outcome;
            const QStringList shown = lines(consoleOf(&tab));
            outcome.verdict = verdict_of(shown);
            if (shown.last() != QLatin1String(">Success!"))
                outcome.refusal = shown.last();
        }
        readers.remove();
        take_written(folder, outcome);
        return outcome;
    }

    Made throughCommandLine(const QString &cart, bool rom)
    {
        Made outcome;
        const QString folder = work.filePath(QStringLiteral("cli"));
        QDir(folder).removeRecursively();
        if (!QDir().mkpath(folder))
            return outcome;
        QProcess cli;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("MDREADER_VOLUMES"), QString());
        cli.setProcessEnvironment(environment);
        cli.setWorkingDirectory(folder);
        cli.start(QStringLiteral(MDREADER_CLI_EXE),
                  {QStringLiteral("--simulate"), cart, rom ? QStringLiteral("dump-rom") : QStringLiteral("dump-save")});
        if (!cli.waitForFinished(60000))
            return outcome;
        const QStringList out = QString::fromLocal8Bit(cli.readAllStandardOutput()).split(QLatin1Char('\n'));
        const QString err = QString::fromLocal8Bit(cli.readAllStandardError());
        outcome.verdict = verdict_of(out);
        if (cli.exitCode() != 0) {
            for (const QString &line : err.split(QLatin1Char('\n'))) {
                if (line.startsWith(QLatin1String("mdreader-cli: ")))
                    outcome.refusal = line.mid(14);
            }
        }
        take_written(folder, outcome);
        return outcome;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(work.isValid());
        // A cartridge with save RAM whose serial and region a beta shares:
        // only its ROM tells the two apart.
        const auto sharingSerial = [](const char *cart) {
            QByteArray bytes = rom_of(cart);
            bytes.replace(0x180, 14, "GM T-88001-00 ");
            return bytes;
        };
        const QByteArray shared = sharingSerial("sram:1M:8");
        sharedSerialRom = work.filePath(QStringLiteral("shared-serial.bin"));
        QVERIFY(write_file(sharedSerialRom, shared));
        // The database knows the 1 MiB cartridge, under a 32X name.
        const QString userDats = NoIntroDatabase::userDirectory();
        QVERIFY(QDir().mkpath(userDats));
        QVERIFY(write_file(userDats + QStringLiteral("/front-ends.dat"),
                           "clrmamepro ( name \"Front ends\" version \"2026.01.01\" )\n"
                               + dat_listing(rom_of("plain:1M"), QStringLiteral("Known Game (World)"),
                                             QStringLiteral("Known Game (World).32x"))
                               + dat_listing(rom_of("sram:1M:3"), QStringLiteral("Known RPG (Japan)"),
                                             QStringLiteral("Known RPG (Japan).md"))
                               // A name that turns the text after it around and hides a character.
                               + dat_listing(rom_of("plain:1M:9"), QStringLiteral("Evil\u202Egnp\u200B (World)"),
                                             QStringLiteral("Evil.md"))
                               + dat_listing(sharingSerial("sram:1M:9"), QStringLiteral("Shared RPG (USA) (Beta)"),
                                             QStringLiteral("Shared RPG (USA) (Beta).md"))
                               + dat_listing(shared, QStringLiteral("Shared RPG (USA)"),
                                             QStringLiteral("Shared RPG (USA).md"))));
        // A cartridge whose header checksum is wrong.
        QByteArray rom = rom_of("plain:1M:5");
        rom[0x400] = char(rom[0x400] ^ 0x5A);
        wrongChecksumRom = work.filePath(QStringLiteral("wrong-checksum.bin"));
        QVERIFY(write_file(wrongChecksumRom, rom));
    }

    void sameDump_data()
    {
        QTest::addColumn<QString>("cart");
        QTest::addColumn<bool>("rom");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("known to the database") << "plain:1M" << true << "Known Game (World).32x"
                                               << "Verdict: verified, the No-Intro database knows these bytes as "
                                                  "Known Game (World)."
                                               << "";
        // Shown written out, and left out of the file's name.
        QTest::newRow("known under a name that steers the text")
            << "plain:1M:9" << true << "Evilgnp (World).md"
            << "Verdict: verified, the No-Intro database knows these bytes as Evil\\u202Egnp\\u200B (World)." << "";
        QTest::newRow("unknown, checksum right")
            << "plain:2M:7" << true << "SIM PLAIN 2M SEED 7.md"
            << "Verdict: consistent, unknown to the database; the header checksum is right, it was read once."
            << "";
        // Read a second time on its own, since nothing else vouches for it.
        QTest::newRow("unknown, checksum wrong")
            << "" << true << "SIM PLAIN 1M SEED 5.md"
            << "Verdict: consistent, unknown to the database; the header checksum is wrong, two reads agree." << "";
        QTest::newRow("no save memory") << "ssf2:5M" << false << "" << ""
                                        << "The cartridge's header declares no save memory: give --save-size to "
                                           "read the save area anyway.";
        QTest::newRow("save RAM, named like the ROM")
            << "sram:2M" << false << "SIM SRAM 2M SEED 1.srm"
            << "Verdict: consistent, unknown to the database; two reads agree." << "";
        QTest::newRow("save RAM of a known ROM")
            << "sram:1M:3" << false << "Known RPG (Japan).srm"
            << "Verdict: consistent, unknown to the database; two reads agree." << "";
        // The save dump reads the ROM to be named like it; the save RAM of a
        // ROM file is blank.
        QTest::newRow("save RAM of a ROM whose serial a beta shares")
            << "shared" << false << "Shared RPG (USA).srm"
            << "Verdict: unverified, unknown to the database; two reads agree, but it reads as the bus does with "
               "save RAM switched off, so nothing shows that it came from the save memory."
            << "";
    }

    void sameDump()
    {
        QFETCH(QString, cart);
        QFETCH(bool, rom);
        QFETCH(QString, name);
        QFETCH(QString, verdict);
        QFETCH(QString, refusal);
        if (cart.isEmpty())
            cart = wrongChecksumRom;
        else if (cart == QLatin1String("shared"))
            cart = sharedSerialRom;

        const Made window = throughWindow(cart, rom);
        const Made cli = throughCommandLine(cart, rom);
        QCOMPARE(window.name, name);
        QCOMPARE(cli.name, name);
        QCOMPARE(window.verdict, verdict);
        QCOMPARE(cli.verdict, verdict);
        QCOMPARE(window.refusal, refusal);
        QCOMPARE(cli.refusal, refusal);
        QVERIFY(window.bytes == cli.bytes);
        // One report, whichever front end wrote it.
        QCOMPARE(QString::fromUtf8(window.report), QString::fromUtf8(cli.report));
        if (!name.isEmpty()) {
            QVERIFY(window.report.contains("\nFile: " + name.toUtf8() + '\n'));
            sim::Cartridge cartridge;
            std::string error;
            QVERIFY(sim::Cartridge::parse(cart.toStdString(), cartridge, &error));
            QVERIFY(window.bytes == (rom ? bytes_of(cartridge.rom()) : bytes_of(cartridge.save_bus_image())));
        }
    }
};

QTEST_MAIN(FrontEndsTest)
#include "front_ends_test.moc"

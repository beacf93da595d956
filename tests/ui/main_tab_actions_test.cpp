// The MD page's Info, Dump and Read RAM buttons against the simulated reader
// in the process, with the save dialog answered by the test.

#include "ui/main_tab.h"

#include "cart/dump_name.h"
#include "cart/forge_crc.h"
#include "cart/options.h"
#include "cart/visible_text.h"
#include "simulated_readers.h"
#include "ui/dump_launch.h"
#include "ui/settings.h"
#include "widget_probe.h"
#include "workers/dump_job.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include "ui/stored_settings.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// Count of blocks the console holds before a test does anything. Tests pass it to lines() to skip
// them, so that `infoWithoutReader` can compare the whole rest of the console with exactly three
// lines and `first()` is the first line of the work itself.
const int bannerBlocks = 5;
// The buttons that start work. They go off and on together, so tests loop over them; Cancel is
// left out because it goes the other way during a dump and stays off during an Info report.
const QStringList actionTexts{"Info", "Dump", "FLASH", "Read RAM", "Write RAM"};

// The state each finished action must return to, whether it succeeded, failed or was cancelled. A
// failed QVERIFY returns from this helper only: the calling test is marked as failed but goes on
// with its next line.
void checkIdle(MainTab &tab)
{
    for (const QString &text : actionTexts)
        QVERIFY2(button(&tab, text)->isEnabled(), qPrintable(text));
    QVERIFY(!button(&tab, "Cancel")->isEnabled());
    QVERIFY(!tab.isRunning());
}

// Copies the bytes, so a temporary vector such as the one from `save_bus_image()` may be passed.
// The size is narrowed to int, which the cartridges of a few MiB used here fit.
QByteArray bytesOf(const std::vector<uint8_t> &data)
{
    return QByteArray(reinterpret_cast<const char *>(data.data()), int(data.size()));
}

// A file that cannot be opened gives an empty array, the same as an empty file. Comparing the
// result with a ROM or save that has bytes therefore also proves that the file exists.
QByteArray read_all(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The arguments of one save dialog call, kept so that a test can check them after the action has
// ended. `parent` is only compared with the page's address and is not owned.
struct DialogCall {
    QWidget *parent;
    QString caption;
    QString dir;
    QString filter;
};

} // namespace

// Tests build a page, replace its dialogs with functions that answer at once, start an action by a
// click or a push_ call and wait for `isRunning()` or `isReporting()` to drop. The work runs on
// other threads, so the wait has to keep the event loop turning, as the QTRY macros do. Only then
// are the console, the panel, the files and the simulated cartridge compared.
class MainTabActionsTest : public QObject
{
    Q_OBJECT

private:
    // Stands in for the mounted drives. It is installed in `init` and removed in `cleanup`, so a
    // reader added by one row is not there for the next.
    SimulatedReaders readers;
    // The test's own folder for inputs and outputs. It is held by pointer so that each row gets a
    // new, empty one, and resetting it deletes the folder with what was written there.
    std::unique_ptr<QTemporaryDir> files;
    // Calls of the save dialog in order, filled by `answerSaveDialog`. Its size tells whether an
    // action got as far as asking for a file; open dialogs are not recorded here.
    QList<DialogCall> dialogCalls;

    // A reader with the cartridge of a CART string, or, for "crc:HEX", one
    // whose first 8 KiB have that CRC-32.
    std::shared_ptr<sim::Reader> addReader(const QString &cart)
    {
        // Text without the "crc:" prefix goes to the simulated readers as it is, so a row may name
        // a made-up cartridge such as "plain:1M" or the path of a ROM file.
        std::string text = cart.toStdString();
        if (cart.startsWith(QLatin1String("crc:"))) {
            // The text after the four characters of "crc:" is read as hexadecimal: "crc:7A237D3A"
            // asks for a block whose CRC-32 is 0x7A237D3A. This lets a row hit an entry of the CRC
            // table without the real cartridge's data.
            const std::vector<uint8_t> rom = block_with_crc(cart.mid(4).toUInt(nullptr, 16));
            QFile file(files->filePath(QStringLiteral("forged.md")));
            // A null reader makes the caller's QVERIFY fail, so a file that cannot be made does
            // not go unnoticed.
            if (!file.open(QIODevice::WriteOnly))
                return nullptr;
            file.write(reinterpret_cast<const char *>(rom.data()), qint64(rom.size()));
            // Closed before its path is handed on, since QFile buffers writes and the cartridge is
            // read back from the disk.
            file.close();
            text = file.fileName().toStdString();
        }
        return readers.add(text);
    }

    // The save dialog answers `answer` and records how it was asked.
    void answerSaveDialog(MainTab &tab, const QString &answer)
    {
        // The function stays in the page after this helper has returned, so it holds its own copy
        // of `answer`. An empty answer is what a cancelled dialog gives.
        tab.saveFileDialog = [this, answer](QWidget *parent, const QString &caption, const QString &dir,
                                            const QString &filter) {
            dialogCalls << DialogCall{parent, caption, dir, filter};
            return answer;
        };
    }

private slots:
    // Qt Test calls this before each data row, not just once per test function, so rows cannot
    // pass settings, readers or files to one another.
    void init()
    {
        // Nothing a test before remembered (the last folder, the panel).
        QSettings(stored_settings_path(), QSettings::IniFormat).clear();
        // The readers have to be in place before a test adds one or builds a page that looks for
        // drives.
        readers.install();
        files = std::make_unique<QTemporaryDir>();
        QVERIFY(files->isValid());
        // The test object lives through all rows, so calls recorded by the row before would
        // otherwise be counted in this one.
        dialogCalls.clear();
    }

    // Also called after a row that failed, so an assertion that leaves a test early does not leave
    // its reader or its folder behind.
    void cleanup()
    {
        readers.remove();
        files.reset();
    }

    // Each row gives the panel's values before Info and those expected after it. They are chosen
    // to differ where Info should set something: in the first row 3072KB is 3072 * 1024 =
    // 0x300000, so the ROM size must move from 0x20000 and the mapper from 2 to 0.
    void info_data()
    {
        QTest::addColumn<QString>("cart");
        QTest::addColumn<int>("romBefore");
        QTest::addColumn<int>("mmcBefore");
        QTest::addColumn<QString>("resultLine");
        QTest::addColumn<int>("romAfter");
        QTest::addColumn<int>("mmcAfter");
        QTest::addColumn<int>("savTypeAfter");
        QTest::addColumn<int>("savSizeAfter");
        // Before each row the save type is EEP and the save size 128 K.
        QTest::newRow("24 Mbit table row") << "crc:7A237D3A" << 0x20000 << 2 << "Size: 3072KB" << 0x300000 << 0
                                           << 1 << 0x20000;
        // The mapper changes here too: 5120KB is 0x500000, and the type must go from 0 to 1.
        QTest::newRow("40 Mbit table row") << "crc:9EFC4EA0" << 0x20000 << 0 << "Size: 5120KB" << 0x500000 << 1
                                           << 1 << 0x20000;
        // The console reports 8192KB, but the panel has no such entry, so its size stays at
        // 0x100000. The mapper is still taken over, from 2 to 0.
        QTest::newRow("8 MiB is not offered") << "crc:C83FB73F" << 0x100000 << 2 << "Size: 8192KB" << 0x100000 << 0
                                              << 1 << 0x20000;
        // No table entry is forged here, so the size comes from the cartridge's header: 128KB is
        // 0x20000. With no save memory found, the save type and size keep their earlier values.
        QTest::newRow("header of 128 KiB") << "plain:128K" << 0x100000 << 2 << "Size: 128KB" << 0x20000 << 0
                                           << 1 << 0x20000;
        // The only row in which the save settings move. The RAM sits on the odd bytes, so 16KB of
        // it spans 32KB on the bus, and the panel takes the bus size, 0x8000, with save type 0.
        QTest::newRow("header with save RAM")
            << "sram:2M" << 0x100000 << 2 << "Save memory: SRAM odd bytes, 16KB (bus image 32KB)" << 0x200000 << 0
            << 0 << 0x8000;
        // When nothing is identified, all four panel values must stay as they were. The leading
        // space belongs to the line, because `contains` on the list compares whole lines.
        QTest::newRow("unknown cartridge") << "none" << 0x100000 << 2 << " 5.Click <info> again to retry."
                                           << 0x100000 << 2 << 1 << 0x20000;
    }

    void info()
    {
        QFETCH(QString, cart);
        QFETCH(int, romBefore);
        QFETCH(int, mmcBefore);
        QFETCH(QString, resultLine);
        QFETCH(int, romAfter);
        QFETCH(int, mmcAfter);
        QFETCH(int, savTypeAfter);
        QFETCH(int, savSizeAfter);
        QVERIFY(addReader(cart));
        MainTab tab;
        auto *settings = tab.findChild<Settings *>();
        // These calls take values, such as a size in bytes, whereas the setItem calls of other
        // tests take an index in the list.
        settings->selectRomSize(romBefore);
        settings->selectMMCType(mmcBefore);
        settings->selectSAVType(1);
        settings->selectSAVSize(0x20000);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));

        // The click is delivered before `mouseClick` returns, so the checks after it see the page
        // in the state the click left it in.
        QTest::mouseClick(button(&tab, "Info"), Qt::LeftButton);
        // The report runs on its own thread; meanwhile the page starts nothing.
        QVERIFY(tab.isReporting());
        for (const QString &text : actionTexts)
            QVERIFY(!button(&tab, text)->isEnabled());
        // An Info report cannot be cancelled, so Cancel stays off here, while during a dump it is
        // on.
        QVERIFY(!button(&tab, "Cancel")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!tab.isReporting(), 30000);

        const QStringList shown = lines(consoleOf(&tab), bannerBlocks);
        QCOMPARE(shown.mid(0, 3), (QStringList{"--Device information--", "Driver label: MD READER",
                                               "Device firmware: GEN_PCB02_FW305"}));
        // The position of the line varies between rows, so it is looked for anywhere; on failure
        // the whole console is printed.
        QVERIFY2(shown.contains(resultLine), qPrintable(shown.join(QLatin1Char('|'))));
        // An identification leaves one rule in the console. A dump that identifies first ends with
        // two, and an Info that finds no reader leaves none.
        QCOMPARE(rules(consoleOf(&tab)), 1);
        QCOMPARE(settings->getRomSize(), romAfter);
        QCOMPARE(settings->getMMCType(), mmcAfter);
        QCOMPARE(settings->getSAVType(), savTypeAfter);
        QCOMPARE(settings->getSAVSize(), savSizeAfter);
        checkIdle(tab);
    }

    void infoWithoutReader_data()
    {
        QTest::addColumn<bool>("otherVolumes");
        QTest::newRow("no drive") << false;
        QTest::newRow("drives without a reader") << true;
    }

    // Without a reader the page says what to do and where it looked, in its
    // own words: no command-line option.
    void infoWithoutReader()
    {
        // Both rows end with the same two lines and differ in the third, which tells whether there
        // was no drive at all or drives that hold no reader.
        QFETCH(bool, otherVolumes);
        QString scanned = QStringLiteral("No volume was scanned: no removable drive is mounted");
        if (otherVolumes) {
            const std::string stick = readers.addVolume();
            sim::PlainVolume disk;
            // A fixed disk is still listed, but marked, so the user can see why it was passed
            // over.
            disk.removable = false;
            const std::string fixed = readers.addVolume(disk);
            scanned = QStringLiteral("Volumes scanned, none holding a reader: %1, %2 (not removable)")
                          .arg(QString::fromStdString(stick), QString::fromStdString(fixed));
        }
        MainTab tab;
        tab.push_info();
        QTRY_VERIFY_WITH_TIMEOUT(!tab.isReporting(), 30000);
        // The whole list is compared, not just searched, so any further line, such as a hint at an
        // option, would fail the test.
        QCOMPARE(lines(consoleOf(&tab), bannerBlocks),
                 (QStringList{"Can not found dump device.",
                              "Plug the reader in and wait until its drive is mounted, then try again.", scanned}));
        QCOMPARE(rules(consoleOf(&tab)), 0);
        checkIdle(tab);
    }

    void dumpWithoutReader_data()
    {
        QTest::addColumn<bool>("sizeByHand");
        QTest::newRow("identification finds none") << false;
        QTest::newRow("the read finds none") << true;
    }

    // A dump that finds no reader, whether its identification or its read
    // looks for it, ends with the same hint.
    void dumpWithoutReader()
    {
        QFETCH(bool, sizeByHand);
        MainTab tab;
        // With the mapper and the ROM size both chosen by hand the dump gets past the
        // identification and asks for a file, so it is the read that finds no reader. Otherwise
        // the identification fails first and no dialog opens, which is why the number of calls
        // expected below is 1 or 0.
        if (sizeByHand) {
            tab.findChild<Settings *>()->setItem0(0);
            tab.findChild<Settings *>()->setItem1(0);
        }
        answerSaveDialog(tab, files->filePath(QStringLiteral("game.md")));
        tab.push_read_rom();
        QTRY_VERIFY_WITH_TIMEOUT(!tab.isRunning(), 30000);
        const QStringList shown = lines(consoleOf(&tab), bannerBlocks);
        const QStringList hint{"Plug the reader in and wait until its drive is mounted, then try again.",
                               "No volume was scanned: no removable drive is mounted"};
        // The hint must have a line before it that says what was not found. Requiring an index
        // above 0 rules out both a missing hint (-1) and one that stands first.
        const int at = shown.indexOf(hint.first());
        QVERIFY2(at > 0, qPrintable(shown.join('|')));
        QCOMPARE(shown.mid(at, 2), hint);
        QVERIFY(shown.value(at - 1).startsWith(QStringLiteral("Can not found")));
        // The page has no command line, so the name of an option would be of no use to its user.
        QVERIFY(!shown.join('\n').contains(QStringLiteral("--reader")));
        QCOMPARE(dialogCalls.size(), sizeByHand ? 1 : 0);
        checkIdle(tab);
    }

    void dump_data()
    {
        QTest::addColumn<QString>("cart");
        QTest::addColumn<QString>("buttonText");
        QTest::addColumn<int>("mmcType");
        QTest::addColumn<int>("romSize");
        QTest::addColumn<int>("savSizeIndex");
        QTest::addColumn<QString>("filter");
        QTest::newRow("Dump, NORMAL, 8 Mbit") << "plain:1M" << "Dump" << 0 << 0x100000 << 0 << "MD Rom (*.md)";
        QTest::newRow("Dump, SSF2, 40 Mbit") << "ssf2:5M" << "Dump" << 1 << 0x500000 << 0 << "MD Rom (*.md)";
        // Index 1 of the save sizes is 32 K, the bus image of this cartridge's 16 KB of RAM on odd
        // bytes. The ROM size of 0x20000 does not match the 2M cartridge and must not disturb a
        // save read.
        QTest::newRow("Read RAM, 32 K") << "sram:2M" << "Read RAM" << 0 << 0x20000 << 1 << "MD Save (*.srm)";
    }

    void dump()
    {
        QFETCH(QString, cart);
        QFETCH(QString, buttonText);
        QFETCH(int, mmcType);
        QFETCH(int, romSize);
        QFETCH(int, savSizeIndex);
        QFETCH(QString, filter);
        // The reader is kept because the expected bytes and the expected name are taken from the
        // cartridge in it, not from fixed data.
        auto reader = addReader(cart);
        QVERIFY(reader);
        MainTab tab;
        auto *settings = tab.findChild<Settings *>();
        settings->selectMMCType(mmcType);
        settings->selectRomSize(romSize);
        settings->setItem3(savSizeIndex);
        const QString output = files->filePath(QStringLiteral("out.bin"));
        answerSaveDialog(tab, output);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));

        QTest::mouseClick(button(&tab, buttonText), Qt::LeftButton);
        QVERIFY(tab.isRunning());
        for (const QString &text : actionTexts)
            QVERIFY(!button(&tab, text)->isEnabled());
        // Unlike an Info report, a dump can be stopped, so Cancel is the one button that is on.
        QVERIFY(button(&tab, "Cancel")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!tab.isRunning(), 60000);

        // The dialog proposes the cartridge's own name in the current folder.
        const QString suffix = buttonText == QLatin1String("Dump") ? ".md" : ".srm";
        // The expected name is worked out from the ROM's first 0x200 bytes, where the header lies,
        // and cleaned for use as a file name. Only the suffix depends on the button.
        const QString header = clean_file_name(header_overseas_name(bytesOf(reader->cartridge().rom()).left(0x200)));
        QCOMPARE(dialogCalls.size(), 1);
        QCOMPARE(dialogCalls[0].parent, &tab);
        // Both buttons use the same caption; what tells a ROM from a save in the dialog is the
        // filter.
        QCOMPARE(dialogCalls[0].caption, QStringLiteral("Read ROM to..."));
        // `init` emptied the settings, so no last folder is known and the current one is used.
        // `panelChoicesAndLastFolder` covers the case where one is known.
        QCOMPARE(dialogCalls[0].dir, QDir::current().filePath(header + suffix));
        QCOMPARE(dialogCalls[0].filter, filter);

        // No identification was at hand: the dump made one first.
        const QStringList shown = lines(consoleOf(&tab), bannerBlocks);
        QCOMPARE(shown.first(), QStringLiteral("--Device information--"));
        const int reading = shown.indexOf(QStringLiteral("Reading data from ROM to file:"));
        // The first line belongs to the identification, so the read can only be announced at a
        // later index. This rejects -1 as well.
        QVERIFY2(reading > 0, qPrintable(shown.join('|')));
        QCOMPARE(shown.value(reading + 1), output);
        QVERIFY2(shown.value(shown.size() - 2).startsWith(QLatin1String("Verdict: ")), qPrintable(shown.join('|')));
        QCOMPARE(shown.last(), QStringLiteral(">Success!"));
        // One rule from the identification and one from the dump.
        QCOMPARE(rules(consoleOf(&tab)), 2);
        checkIdle(tab);

        QFile file(output);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // With the default layout a save is written as the bus shows it, filler bytes included: 32
        // KB for 16 KB of RAM. The compact layout, which holds the RAM bytes alone, is compared
        // with `save()` in `panelChoicesAndLastFolder`.
        const QByteArray expected = buttonText == QLatin1String("Dump") ? bytesOf(reader->cartridge().rom())
                                                                         : bytesOf(reader->cartridge().save_bus_image());
        // The sizes are compared first because QCOMPARE prints both numbers, which says more than
        // a failed comparison of several MiB.
        QCOMPARE(file.size(), qint64(expected.size()));
        QVERIFY(file.readAll() == expected);
    }

    // A name typed without a suffix gets the filter's; the dialog's caption
    // and filter stay as they are.
    void dialogSuffix_data()
    {
        QTest::addColumn<QString>("buttonText");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("written");
        QTest::newRow("Dump, no suffix") << "Dump" << "sonic" << "sonic.md";
        QTest::newRow("Read RAM, no suffix") << "Read RAM" << "sonic" << "sonic.srm";
        QTest::newRow("Dump, own suffix") << "Dump" << "sonic.bin" << "sonic.bin";
        // The dot in "saves.d" belongs to the folder. Only the last part of the path decides
        // whether a suffix was typed, so ".srm" is still added.
        QTest::newRow("Read RAM, folder with a dot") << "Read RAM" << "saves.d/sonic" << "saves.d/sonic.srm";
    }

    void dialogSuffix()
    {
        QFETCH(QString, buttonText);
        QFETCH(QString, answer);
        QFETCH(QString, written);
        QVERIFY(addReader(QStringLiteral("sram:128K")));
        // The folder is made beforehand, so that the row with "saves.d/sonic" has somewhere to
        // write.
        QVERIFY(QDir(files->path()).mkpath(QStringLiteral("saves.d")));
        MainTab tab;
        answerSaveDialog(tab, files->filePath(answer));
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));

        QTest::mouseClick(button(&tab, buttonText), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!tab.isRunning(), 60000);

        const QString path = files->filePath(written);
        const QStringList shown = lines(consoleOf(&tab), bannerBlocks);
        const int reading = shown.indexOf(QStringLiteral("Reading data from ROM to file:"));
        QVERIFY2(reading > 0, qPrintable(shown.join('|')));
        QCOMPARE(shown.value(reading + 1), path);
        QCOMPARE(shown.last(), QStringLiteral(">Success!"));
        QVERIFY2(QFileInfo(path).isFile(), qPrintable(path));
        // The dump must not also leave a file under the name as typed. Rows with a suffix of their
        // own are skipped, since there both names are the same file.
        if (written != answer)
            QVERIFY(!QFileInfo::exists(files->filePath(answer)));
        QCOMPARE(dialogCalls.size(), 1);
        QCOMPARE(dialogCalls[0].caption, QStringLiteral("Read ROM to..."));
    }

    void suffixRules_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("expected");
        // Paths under /nonexistent keep these rows clear of the rule that an existing file's name
        // is left alone.
        QTest::newRow("plain name") << "/nonexistent/sonic" << "MD Rom (*.md)" << "/nonexistent/sonic.md";
        QTest::newRow("save filter") << "sonic" << "MD Save (*.srm)" << "sonic.srm";
        QTest::newRow("has a suffix") << "/nonexistent/sonic.bin" << "MD Rom (*.md)" << "/nonexistent/sonic.bin";
        QTest::newRow("dot in the folder only") << "/nonexistent/a.b/sonic" << "MD Rom (*.md)" << "/nonexistent/a.b/sonic.md";
        // The leading dot marks a hidden file and does not count as the start of a suffix, so
        // ".sonic" becomes ".sonic.md".
        QTest::newRow("hidden file") << "/nonexistent/.sonic" << "MD Rom (*.md)" << "/nonexistent/.sonic.md";
        // A dot at the end is how a user asks for a name without a suffix, so neither ".md" nor
        // "md" is added.
        QTest::newRow("trailing dot asks for none") << "/nonexistent/sonic." << "MD Rom (*.md)" << "/nonexistent/sonic.";
        // This path has no suffix, but it exists, so it is taken as the very file that was meant
        // and no new name is made from it.
        QTest::newRow("existing file kept") << "/dev/null" << "MD Rom (*.md)" << "/dev/null";
        // The empty path must stay empty: turned into ".md" it would no longer be recognised as a
        // cancelled dialog.
        QTest::newRow("cancelled") << "" << "MD Rom (*.md)" << "";
        // Without a "*." pattern there is no suffix to take from the filter, and the name is left
        // as it is.
        QTest::newRow("filter without a pattern") << "sonic" << "All files" << "sonic";
    }

    void suffixRules()
    {
        QFETCH(QString, path);
        QFETCH(QString, filter);
        QFETCH(QString, expected);
        // The two functions are chained as for a dialog's answer: "MD Rom (*.md)" yields the
        // suffix, which is then put on the path if that has none.
        QCOMPARE(with_default_suffix(path, filter_suffix(filter)), expected);
    }

    void missingScript_data()
    {
        QTest::addColumn<QString>("buttonText");
        QTest::addColumn<int>("mmcType");
        QTest::addColumn<QString>("script");
        // The mapper types 0, 1 and 2 each lead to a script of their own, and saves are read
        // through the same scripts as ROMs.
        QTest::newRow("Dump, NORMAL") << "Dump" << 0 << "normal.nut";
        QTest::newRow("Dump, SSF2") << "Dump" << 1 << "ssf2.nut";
        QTest::newRow("Read RAM, HOMEBREW") << "Read RAM" << 2 << "homebrew.nut";
    }

    // Without the mapper folder nothing starts and the buttons stay as they were.
    void missingScript()
    {
        QFETCH(QString, buttonText);
        QFETCH(int, mmcType);
        QFETCH(QString, script);
        QVERIFY(addReader(QStringLiteral("sram:1M")));
        MainTab tab;
        // Scripts are looked for in "mapper" below this folder. The test's folder is empty, so the
        // script named in the row cannot be found there.
        tab.programDir = files->path();
        // Chosen by hand: it wins over the identification's mapper type.
        tab.findChild<Settings *>()->setItem0(mmcType);
        answerSaveDialog(tab, files->filePath(QStringLiteral("out.bin")));
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));

        QTest::mouseClick(button(&tab, buttonText), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!tab.isRunning(), 60000);

        // The identification, then the script that is not there; nothing is
        // asked and nothing read.
        const QStringList shown = lines(consoleOf(&tab), bannerBlocks);
        QCOMPARE(shown.mid(shown.size() - 2),
                 (QStringList{"Not exists script file :", files->path() + "/mapper/" + script}));
        QVERIFY(!shown.contains(QStringLiteral("Reading data from ROM to file:")));
        // One rule from the identification and one from the dump that was given up.
        QCOMPARE(rules(consoleOf(&tab)), 2);
        QVERIFY(dialogCalls.isEmpty());
        // Giving up must not leave an empty or partial output behind.
        QVERIFY(QDir(files->path()).entryList(QDir::Files).isEmpty());
        checkIdle(tab);
    }

    void failedReadShowsItsLine_data()
    {
        QTest::addColumn<bool>("ownScript");
        QTest::addColumn<QString>("line");
        QTest::newRow("reader stops answering") << false << "The reader stopped answering at 0x000000: was it unplugged?";
        QTest::newRow("script throws") << true << "AN ERROR HAS OCCURRED [cartridge lost]";
    }

    // A read that fails shows the line that says why, not the interpreter's
    // call stack and locals behind it.
    void failedReadShowsItsLine()
    {
        QFETCH(bool, ownScript);
        QFETCH(QString, line);
        auto reader = addReader(QStringLiteral("plain:1M"));
        QVERIFY(reader);
        MainTab tab;
        // Scripts are loaded from the test's folder, so this one replaces the NORMAL script that
        // the 1M cartridge is read with. It reads 0x8000 bytes and then throws, so the failure
        // comes in the middle of a dump.
        if (ownScript) {
            QVERIFY(QDir(files->path()).mkpath(QStringLiteral("mapper")));
            QFile script(files->filePath(QStringLiteral("mapper/normal.nut")));
            QVERIFY(script.open(QIODevice::WriteOnly));
            // The local `done` is there to be noticed: an interpreter listing its locals would
            // print "[done]", which the loop at the end of the test looks for.
            script.write("function cpu_dump(d, size, unused)\n{\n    local done = 0x8000;\n"
                         "    cpu_read(d, 0, done);\n    throw \"cartridge lost\";\n}\n");
            // Closed first, so that the whole script is on the disk when the dump loads it.
            script.close();
            tab.programDir = files->path();
        } else {
            // Here the script is the normal one and the reader itself fails.
            sim::Faults faults;
            faults.dataFailFrom = 0x80000;
            reader->set_faults(faults);
        }
        answerSaveDialog(tab, files->filePath(QStringLiteral("game.md")));
        tab.push_read_rom();
        QTRY_VERIFY_WITH_TIMEOUT(!tab.isRunning(), 60000);

        const QStringList shown = lines(consoleOf(&tab), bannerBlocks);
        QVERIFY2(shown.contains(line), qPrintable(shown.join('|')));
        QCOMPARE(shown.last(), QStringLiteral(">Operation failure."));
        // Marks of the interpreter's own error output. The console is joined into one text so that
        // a mark is found inside a longer line too.
        for (const char *internal : {"CALLSTACK", "LOCALS", "*FUNCTION", "[done]"})
            QVERIFY2(!shown.join('\n').contains(QLatin1String(internal)), internal);
        // The dialog had already been answered with this name, yet a read that failed must not
        // leave a file under it.
        QVERIFY(!QFileInfo::exists(files->filePath(QStringLiteral("game.md"))));
        checkIdle(tab);
    }

    // Dump straight after start, without Info: the cartridge is identified
    // first and the dump takes its size and mapper type from that, not the
    // panel's 1 Mbit.
    void dumpWithoutInfo()
    {
        auto reader = addReader(QStringLiteral("ssf2:5M"));
        QVERIFY(reader);
        MainTab tab;
        auto *settings = tab.findChild<Settings *>();
        // Makes sure the panel starts at 1 Mbit, 0x20000 bytes. If it already stood at the
        // cartridge's size, the test could not tell where the dump got its size from.
        QCOMPARE(settings->getRomSize(), 0x20000);
        const QString output = files->filePath(QStringLiteral("game.md"));
        answerSaveDialog(tab, output);
        tab.push_read_rom();
        QTRY_VERIFY_WITH_TIMEOUT(!tab.isRunning(), 60000);

        const QStringList shown = lines(consoleOf(&tab), bannerBlocks);
        // 40 Mbit is 5 MiB, or 0x500000 bytes, the size the panel is expected to show afterwards.
        QVERIFY2(shown.contains(QStringLiteral("Using ROM size 40 Mbit and mapper SSF2 from the cartridge's "
                                               "identification.")),
                 qPrintable(shown.join('|')));
        QCOMPARE(shown.last(), QStringLiteral(">Success!"));
        QCOMPARE(shown.value(shown.size() - 2),
                 QStringLiteral("Verdict: consistent, unknown to the database; the header checksum is right, it "
                                "was read once."));
        QCOMPARE(read_all(output), bytesOf(reader->cartridge().rom()));
        // The panel shows what the dump took.
        QCOMPARE(settings->getRomSize(), 0x500000);
        QCOMPARE(settings->getMMCType(), 1);
        checkIdle(tab);
    }

    // Info on one cartridge, then the reader pulled and plugged back in with
    // another: Dump plans from the cartridge in the slot, not from the one
    // Info saw, and names the file after it.
    void dumpAfterTheCartridgeChanged()
    {
        auto reader = addReader(QStringLiteral("ssf2:5M"));
        QVERIFY(reader);
        MainTab tab;
        tab.push_info();
        QTRY_VERIFY_WITH_TIMEOUT(!tab.isReporting(), 30000);
        // The cartridge is exchanged while the reader is unplugged, so the page is left holding an
        // identification that no longer fits the slot.
        reader->set_unplugged(true);
        sim::Cartridge other;
        std::string error;
        QVERIFY(sim::Cartridge::parse("plain:512K", other, &error));
        reader->insert(other);
        reader->set_unplugged(false);

        const QString output = files->filePath(QStringLiteral("other.md"));
        answerSaveDialog(tab, output);
        tab.push_read_rom();
        QTRY_VERIFY_WITH_TIMEOUT(!tab.isRunning(), 60000);
        const QStringList shown = lines(consoleOf(&tab), bannerBlocks);
        // The page compares the header in the slot with the one it identified and says why it
        // looks again.
        QVERIFY2(shown.contains(QStringLiteral("The cartridge in the reader is not the one identified before: its "
                                               "header differs: identifying it again.")),
                 qPrintable(shown.join('|')));
        QCOMPARE(read_all(output), bytesOf(reader->cartridge().rom()));
        // 512K is 0x80000 bytes. A dump planned from the first cartridge would have had 0x500000.
        QCOMPARE(read_all(output).size(), 0x80000);
        QCOMPARE(dialogCalls.size(), 1);
        // The reader now holds the second cartridge, so the name expected in the dialog comes from
        // its header.
        const QString name = clean_file_name(header_overseas_name(bytesOf(reader->cartridge().rom()).left(0x200)));
        QVERIFY2(dialogCalls.first().dir.endsWith(name + QStringLiteral(".md")), qPrintable(dialogCalls.first().dir));
        QCOMPARE(shown.last(), QStringLiteral(">Success!"));
    }

    // A cartridge that cannot be identified is never dumped with what the
    // panel kept from an earlier session: the window asks for the choices,
    // and takes them once made for this cartridge.
    void unknownCartridgeIgnoresTheRestoredPanel()
    {
        {
            // The settings reach the file when this object is destroyed at the end of the block,
            // so the block has to close before the page is built and reads them. The stored
            // 0x500000 is far from the cartridge's real 0x40000, so a dump that used it would
            // show.
            QSettings stored(stored_settings_path(), QSettings::IniFormat);
            stored.beginGroup(QStringLiteral("settings"));
            stored.setValue(QStringLiteral("mapper"), 1);
            stored.setValue(QStringLiteral("romSize"), 0x500000);
        }
        sim::Cartridge unknown;
        std::string error;
        QVERIFY(sim::Cartridge::parse("plain:256K", unknown, &error));
        std::vector<uint8_t> rom = unknown.rom();
        // No system name and a ROM end of zero: nothing to go by.
        std::fill(rom.begin() + 0x100, rom.begin() + 0x110, ' ');
        std::fill(rom.begin() + 0x1A4, rom.begin() + 0x1A8, 0);
        const QString romFile = files->filePath(QStringLiteral("unknown.bin"));
        QFile file(romFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char *>(rom.data()), qint64(rom.size()));
        file.close();
        QVERIFY(addReader(romFile));
        MainTab tab;
        auto *settings = tab.findChild<Settings *>();
        // Proves that the page did restore the stored size; otherwise its refusal below would say
        // nothing about restored values.
        QCOMPARE(settings->getRomSize(), 0x500000);
        const QString output = files->filePath(QStringLiteral("unknown.md"));
        answerSaveDialog(tab, output);
        tab.push_read_rom();
        QTRY_VERIFY_WITH_TIMEOUT(!tab.isRunning(), 60000);
        QStringList shown = lines(consoleOf(&tab), bannerBlocks);
        QVERIFY2(shown.contains(QStringLiteral("The cartridge was not identified, so the dump cannot be set up from "
                                               "it: choose the ROM size and the mapper type in the settings panel, "
                                               "then press Dump again.")),
                 qPrintable(shown.join('|')));
        // The dump stops before the save dialog, so the user is not asked to name a file that
        // cannot be made.
        QCOMPARE(dialogCalls.size(), 0);
        QVERIFY(!QFileInfo::exists(output));

        // The same values become usable once they are set by hand for this cartridge. Both are
        // needed, since the identification supplies neither.
        settings->setItem0(0);
        // The panel works with list indexes, so the size of 256 KiB is looked up first. It has to
        // be one of the sizes in `kRomSizes`, as the result is used directly.
        settings->setItem1(find_option_by_value(kRomSizes, 0x40000)->index);
        tab.push_read_rom();
        QTRY_VERIFY_WITH_TIMEOUT(!tab.isRunning(), 60000);
        shown = lines(consoleOf(&tab), bannerBlocks);
        QCOMPARE(shown.last(), QStringLiteral(">Success!"));
        QCOMPARE(read_all(output), bytesOf(rom));
    }

    // A size chosen by hand wins over the identification's.
    void sizeChosenByHandWins()
    {
        auto reader = addReader(QStringLiteral("plain:1M"));
        QVERIFY(reader);
        MainTab tab;
        // Half of the 1 MiB cartridge, so that the size by hand and the identified one give files
        // of different length.
        tab.findChild<Settings *>()->setItem1(find_option_by_value(kRomSizes, 0x80000)->index);
        const QString output = files->filePath(QStringLiteral("half.md"));
        answerSaveDialog(tab, output);
        tab.push_read_rom();
        QTRY_VERIFY_WITH_TIMEOUT(!tab.isRunning(), 60000);
        QCOMPARE(read_all(output), bytesOf(reader->cartridge().rom()).left(0x80000));
        const QStringList shown = lines(consoleOf(&tab), bannerBlocks);
        // Only the size was set by hand. The mapper still comes from the identification, so the
        // line names the mapper and leaves the size out.
        QVERIFY2(shown.contains(QStringLiteral("Using mapper NORMAL from the cartridge's identification.")),
                 qPrintable(shown.join('|')));
    }

    // Read RAM on a cartridge whose header declares no save memory: refused
    // with the command line's line, unless the user set a save size by hand;
    // then the window asks first.
    void readRamWithoutSaveMemory_data()
    {
        QTest::addColumn<bool>("byHand");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("written");
        // The answer plays no part in this row, because the page refuses without asking.
        QTest::newRow("panel's size") << false << false << false;
        QTest::newRow("size by hand, no") << true << false << false;
        QTest::newRow("size by hand, yes") << true << true << true;
    }

    void readRamWithoutSaveMemory()
    {
        QFETCH(bool, byHand);
        QFETCH(bool, answer);
        QFETCH(bool, written);
        QVERIFY(addReader(QStringLiteral("ssf2:5M")));
        MainTab tab;
        // Setting the size by hand is what turns the refusal into a question. Index 0 is 16 K, the
        // length checked at the end.
        if (byHand)
            tab.findChild<Settings *>()->setItem3(0); // 16 K
        QStringList questions;
        tab.confirm = [&](QWidget *, const QString &question) {
            questions << question;
            return answer;
        };
        const QString output = files->filePath(QStringLiteral("save.srm"));
        answerSaveDialog(tab, output);
        tab.push_read_ram();
        QTRY_VERIFY_WITH_TIMEOUT(!tab.isRunning(), 60000);

        const QStringList shown = lines(consoleOf(&tab), bannerBlocks);
        // The question comes before the save dialog: a No gives one question and no dialog, a Yes
        // one of each.
        QCOMPARE(questions.size(), byHand ? 1 : 0);
        QCOMPARE(dialogCalls.size(), written ? 1 : 0);
        QCOMPARE(QFileInfo::exists(output), written);
        if (!byHand) {
            QCOMPARE(shown.last(), QStringLiteral("The cartridge's header declares no save memory: give --save-size "
                                                  "to read the save area anyway."));
        } else if (!written) {
            QCOMPARE(shown.last(), QStringLiteral("Nothing was read."));
        } else {
            // The length follows the size chosen by hand, 16 * 1024 = 0x4000, since the header
            // gives none.
            QCOMPARE(QFileInfo(output).size(), qint64(0x4000));
            QCOMPARE(shown.last(), QStringLiteral(">Success!"));
        }
        QVERIFY(!shown.contains(QStringLiteral(">Success!")) || written);
        checkIdle(tab);
    }

    void writeRam_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QString>("name");
        QTest::newRow("yes") << true << "mine.srm";
        QTest::newRow("no") << false << "mine.srm";
        // The question names it written out, so that it reads as it is.
        QTest::newRow("a name that turns the text around") << true << "mine\u202Emrs.exe\u2069.srm";
    }

    // Write RAM asks for the file, then, naming the cartridge, the file and
    // the backup, whether to write it; the job does the rest.
    void writeRam()
    {
        QFETCH(bool, answer);
        QFETCH(QString, name);
        auto reader = addReader(QStringLiteral("sram:2M"));
        QVERIFY(reader);
        // The save as it was, to prove after a No that not one byte changed.
        const std::vector<uint8_t> before = reader->cartridge().save();
        QByteArray wanted;
        // The bytes run 2, 7, 12 and so on, wrapping at 256, so that index 51 gives 257 - 256 = 1.
        // As 5 is odd, 256 bytes in a row are all different, and a shifted or swapped write cannot
        // pass for a right one.
        for (int i = 0; i < int(before.size()); ++i)
            wanted.append(char(i * 5 + 2));
        const QString input = files->filePath(name);
        QFile file(input);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(wanted);
        // Closed so that the write job finds the whole save on the disk.
        file.close();

        MainTab tab;
        tab.openFileDialog = [&input](QWidget *, const QString &, const QString &, const QString &) { return input; };
        QStringList questions;
        tab.confirm = [&](QWidget *, const QString &question) {
            questions << question;
            return answer;
        };
        tab.push_write_ram();
        // The cartridge is identified first, then written.
        QTRY_VERIFY_WITH_TIMEOUT(!tab.isRunning() && !tab.isReporting(), 60000);

        QCOMPARE(questions.size(), 1);
        // The backup's name is read from the job's plan instead of being predicted. The plan names
        // it even after a No, which allows the check that no such file was made.
        const QString backup = tab.worker()->plan().backup;
        // A path is shown with its unusual characters written out, so the question is searched for
        // that form. The raw U+202E must not occur in it at all.
        QVERIFY(questions.first().contains(visible_text(input)));
        QVERIFY(questions.first().contains(visible_text(backup)));
        QVERIFY(!questions.first().contains(QChar(0x202E)));
        QVERIFY(questions.first().contains(QStringLiteral("SIM SRAM 2M")));
        const std::vector<uint8_t> after = reader->cartridge().save();
        const QStringList shown = lines(consoleOf(&tab), bannerBlocks);
        if (answer) {
            QVERIFY(QByteArray(reinterpret_cast<const char *>(after.data()), int(after.size())) == wanted);
            QVERIFY(QFileInfo::exists(backup));
            QCOMPARE(shown.last(), QStringLiteral(">Success!"));
        } else {
            QVERIFY(after == before);
            QVERIFY(!QFileInfo::exists(backup));
            QCOMPARE(shown.last(), QStringLiteral("Nothing was written."));
        }
        // Checked after both answers: whatever happened, the cartridge is left with its save
        // memory switched off.
        QVERIFY(!reader->save_switched_on());
        checkIdle(tab);
    }

    void writeRamProposesTheCartridgesSave_data()
    {
        QTest::addColumn<bool>("infoFirst");
        QTest::newRow("after Info") << true;
        QTest::newRow("without Info") << false;
    }

    // Write RAM's dialog opens on the cartridge's own save in the folder
    // saved to last, named as a save dump of it is; the backup goes into
    // backups/ beside the file, made for it.
    void writeRamProposesTheCartridgesSave()
    {
        QFETCH(bool, infoFirst);
        auto reader = addReader(QStringLiteral("sram:2M"));
        QVERIFY(reader);
        const QString saves = files->filePath(QStringLiteral("saves"));
        QVERIFY(QDir().mkpath(saves));
        {
            // Stored before the page is built, as if an earlier dump had gone to this folder.
            StoredSettings stored = StoredSettings::read();
            stored.setValue(QStringLiteral("dump/folder"), saves);
            QVERIFY(stored.write());
        }
        const std::vector<uint8_t> rom = reader->cartridge().rom();
        // The same steps that name a save dump, so that Write RAM finds what Read RAM wrote.
        const QString name = clean_file_name(header_overseas_name(bytesOf(rom).left(0x200))) + QStringLiteral(".srm");
        const QString input = QDir(saves).filePath(name);
        QFile file(input);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file is as long as the cartridge's save, so the write is accepted, and it lies at
        // the very path the dialog is expected to propose.
        file.write(QByteArray(int(reader->cartridge().save().size()), '\x21'));
        file.close();

        MainTab tab;
        if (infoFirst) {
            tab.push_info();
            QTRY_VERIFY_WITH_TIMEOUT(!tab.isReporting(), 30000);
        }
        QStringList proposed;
        // The proposal is returned unchanged, as if the user just pressed Open. The write then
        // works only if the proposed path is the real file.
        tab.openFileDialog = [&](QWidget *, const QString &, const QString &dir, const QString &) {
            proposed << dir;
            return dir;
        };
        tab.confirm = [](QWidget *, const QString &) { return true; };
        tab.push_write_ram();
        QTRY_VERIFY_WITH_TIMEOUT(!tab.isRunning() && !tab.isReporting(), 60000);

        // Exactly one dialog, and it proposes the full path of the file, not only its folder.
        QCOMPARE(proposed, QStringList{input});
        const QStringList shown = lines(consoleOf(&tab), bannerBlocks);
        QCOMPARE(shown.last(), QStringLiteral(">Success!"));
        // One identification: the one before the dialog.
        QCOMPARE(shown.count(QStringLiteral("--Device information--")), 1);
        const QString backup = tab.worker()->plan().backup;
        QCOMPARE(QFileInfo(backup).absolutePath(), QDir(saves).filePath(QStringLiteral("backups")));
        // Only ".srm" is taken off before the mark is added: "SIM SRAM 2M SEED 1.srm" gives a name
        // that starts with "SIM SRAM 2M SEED 1.backup-".
        QVERIFY2(QFileInfo(backup).fileName().startsWith(QFileInfo(name).completeBaseName() + QStringLiteral(".backup-")),
                 qPrintable(backup));
        QVERIFY(QFileInfo(backup).isFile());
        // Folders are not listed here, so backups/ does not count. A backup or a leftover file put
        // beside the save would.
        QCOMPARE(QDir(saves).entryList(QDir::Files), QStringList{name});
        checkIdle(tab);
    }

    // The rows cancel at successive points of a job. For a write this decides the note: before the
    // backup nothing is kept, after it the backup is named, and once writing has begun the save
    // may be partly changed.
    void cancelSaysWhatWasKept_data()
    {
        QTest::addColumn<bool>("write");
        QTest::addColumn<QString>("cancelAt"); // a read's label, or the start of a line
        QTest::addColumn<bool>("fileBefore");
        QTest::addColumn<QString>("note"); // %1: the output, %2: the backup
        QTest::newRow("dump") << false << "Dumping ROM" << false << "No file was written.";
        QTest::newRow("dump over a file") << false << "Dumping ROM" << true
                                          << "No file was written: %1 was kept as it was.";
        QTest::newRow("write, while backing up") << true << "Backing up save" << false
                                                 << "The save on the cartridge was not changed, and no backup was "
                                                    "written.";
        // This text is the start of a line the job says and not the label of a read, so it is
        // matched through the `log` signal.
        QTest::newRow("write, once backed up") << true << "Backup of the save that was there: " << false
                                               << "The save on the cartridge was not changed; the save that was "
                                                  "there is also in %2.";
        QTest::newRow("write, while writing") << true << "Writing save" << false
                                              << "The save on the cartridge may be partly written; the save that "
                                                 "was there is in %2.";
    }

    // A cancel says, beside "Operation cancelled.", what was and was not
    // written.
    void cancelSaysWhatWasKept()
    {
        QFETCH(bool, write);
        QFETCH(QString, cancelAt);
        QFETCH(bool, fileBefore);
        QFETCH(QString, note);
        auto reader = addReader(QStringLiteral("sram:2M"));
        QVERIFY(reader);
        const std::vector<uint8_t> before = reader->cartridge().save();
        const QString output = files->filePath(QStringLiteral("game.md"));
        if (fileBefore) {
            QFile file(output);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The content is short and unlike a ROM, so keeping the file can be told from
            // replacing it.
            file.write("earlier");
        }
        const QString input = files->filePath(QStringLiteral("mine.srm"));
        QFile file(input);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(int(before.size()), '\x33'));
        file.close();

        MainTab tab;
        DumpJob *job = tab.worker();
        // Called for both kinds of text. It compares only the start, since the logged line goes on
        // with the backup's path.
        const auto cancelAtThis = [job, cancelAt](const QString &text) {
            if (text.startsWith(cancelAt))
                job->canceled();
        };
        // On the job's thread, as the read starts or the line is said.
        connect(job, &DumpJob::readStarted, job, cancelAtThis, Qt::DirectConnection);
        // The direct connection runs the function inside the signal, before the job takes its next
        // step. A queued one would arrive later, and the cancel could fall into another phase than
        // the row names.
        connect(job, &DumpJob::log, job, [cancelAtThis](MessageKind, const QString &text) { cancelAtThis(text); },
                Qt::DirectConnection);
        answerSaveDialog(tab, output);
        tab.openFileDialog = [&input](QWidget *, const QString &, const QString &, const QString &) { return input; };
        tab.confirm = [](QWidget *, const QString &) { return true; };
        if (write)
            tab.push_write_ram();
        else
            tab.push_read_rom();
        QTRY_VERIFY_WITH_TIMEOUT(!tab.isRunning() && !tab.isReporting(), 60000);

        const QStringList shown = lines(consoleOf(&tab), bannerBlocks);
        // The paths are known only once the job has ended. Plain replacement leaves a note without
        // these marks unchanged.
        const QString expected = QString(note)
                                     .replace(QLatin1String("%1"), output)
                                     .replace(QLatin1String("%2"), tab.worker()->result().backup);
        // The note has to come right before the closing line, so that it is the last thing said
        // about the files.
        QCOMPARE(shown.mid(shown.size() - 2), (QStringList{expected, QStringLiteral(">Operation failure.")}));
        QVERIFY2(!shown.filter(QRegularExpression(QStringLiteral("^Operation cancelled\\."))).isEmpty(),
                 qPrintable(shown.join('|')));
        if (fileBefore)
            QCOMPARE(read_all(output), QByteArray("earlier"));
        else
            QVERIFY(!QFileInfo::exists(output));
        // Where the note promises an unchanged save, the cartridge is held to it. The row that may
        // leave a partly written save makes no such promise and is not compared.
        if (note.contains(QLatin1String("not changed")))
            QVERIFY(reader->cartridge().save() == before);
        // A backup must be on the disk exactly when the note tells the user about one.
        QCOMPARE(QFileInfo::exists(tab.worker()->result().backup), note.contains(QLatin1String("%2")));
        checkIdle(tab);
    }

    // The question before a save is written answers No to Enter: a key
    // pressed out of habit never replaces the cartridge's save.
    void writeRamQuestionDefaultsToNo()
    {
        auto reader = addReader(QStringLiteral("sram:2M"));
        QVERIFY(reader);
        const std::vector<uint8_t> before = reader->cartridge().save();
        const QString input = files->filePath(QStringLiteral("mine.srm"));
        QFile file(input);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(int(before.size()), '\x5A'));
        file.close();

        MainTab tab;
        tab.openFileDialog = [&input](QWidget *, const QString &, const QString &, const QString &) { return input; };
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        QString defaultButton;
        QString question;
        // `confirm` is left as it is in this test, so a real message box opens and something has
        // to answer it from within the event loop.
        QTimer enter;
        // Looks for the box on every tick. Until it is open there is no active modal widget of
        // that type, and the function waits for the next tick.
        connect(&enter, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            // Stopped before the key is sent, so the box is answered once. A stopped timer also
            // tells the wait below that the box did appear.
            enter.stop();
            question = box->text();
            // "none" makes a box without a default button fail with a readable value instead of a
            // null pointer.
            defaultButton = box->defaultButton() ? shownText(box->defaultButton()->text()) : QStringLiteral("none");
            QTest::keyClick(box, Qt::Key_Return);
        });
        // Started before the action, so that the ticks are already running when the box takes over
        // the event loop.
        enter.start(20);
        tab.push_write_ram();
        QTRY_VERIFY_WITH_TIMEOUT(!tab.isRunning() && !tab.isReporting() && !enter.isActive(), 60000);

        QVERIFY2(question.startsWith(QStringLiteral("Write ")), qPrintable(question));
        QCOMPARE(defaultButton, QStringLiteral("No"));
        QVERIFY(reader->cartridge().save() == before);
        QCOMPARE(lines(consoleOf(&tab), bannerBlocks).last(), QStringLiteral("Nothing was written."));
        checkIdle(tab);
    }

    // The save layout and the second read of the panel; the next dump's
    // dialog opens in the folder used last, also after a restart.
    void panelChoicesAndLastFolder()
    {
        auto reader = addReader(QStringLiteral("sram:2M"));
        QVERIFY(reader);
        QVERIFY(QDir(files->path()).mkpath(QStringLiteral("saves")));
        const QString output = files->filePath(QStringLiteral("saves/game.srm"));
        {
            // The first page is destroyed at the end of this block, so the second one can know the
            // choices only from the settings file.
            MainTab tab;
            auto *settings = tab.findChild<Settings *>();
            settings->selectSaveLayout(SaveLayout::Compact);
            // The check box is picked by its place among the panel's children. The call to
            // `getReadTwice()` after the restart shows that it was the right one; a box added
            // before it would shift the index.
            settings->findChildren<QCheckBox *>().value(1)->setChecked(true);
            answerSaveDialog(tab, output);
            tab.push_read_ram();
            QTRY_VERIFY_WITH_TIMEOUT(!tab.isRunning(), 60000);
            const QStringList shown = lines(consoleOf(&tab), bannerBlocks);
            // The second read also shows in the verdict: "two reads agree" is expected, with no
            // mention of a header checksum, as this is a save.
            QVERIFY2(shown.contains(QStringLiteral("Verify read: both reads are identical.")), qPrintable(shown.join('|')));
            QCOMPARE(shown.value(shown.size() - 2),
                     QStringLiteral("Verdict: consistent, unknown to the database; two reads agree."));
            // The compact layout keeps the RAM bytes only.
            QCOMPARE(read_all(output), bytesOf(reader->cartridge().save()));
        }
        MainTab restarted;
        auto *settings = restarted.findChild<Settings *>();
        QCOMPARE(settings->getSaveLayout(), SaveLayout::Compact);
        QVERIFY(settings->getReadTwice());
        // Only the folder the dialog opens in matters here, so it is answered as cancelled and
        // nothing is dumped.
        answerSaveDialog(restarted, QString());
        // Forgets the first page's call, so that entry 0 is the restarted page's.
        dialogCalls.clear();
        restarted.push_read_rom();
        QTRY_VERIFY_WITH_TIMEOUT(!restarted.isRunning(), 60000);
        QCOMPARE(dialogCalls.size(), 1);
        // The folder was used for a save and now serves for a ROM: without library folders the two
        // kinds share one last folder.
        QCOMPARE(QFileInfo(dialogCalls[0].dir).absolutePath(), files->filePath(QStringLiteral("saves")));
    }

    // A dump's report goes beside its file unless the settings file turns
    // it off ([dump] report=false); the core writes it as for the command line.
    void reportFollowsTheSettingsFile_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("written");
        // The empty string means that the key is not written at all, so this row covers the
        // default.
        QTest::newRow("no setting") << QString() << true;
        QTest::newRow("report=true") << "true" << true;
        QTest::newRow("report=false") << "false" << false;
    }

    void reportFollowsTheSettingsFile()
    {
        QFETCH(QString, stored);
        QFETCH(bool, written);
        // The temporary object writes its value out at the end of the statement, before the page
        // is built.
        if (!stored.isEmpty())
            QSettings(stored_settings_path(), QSettings::IniFormat).setValue(QStringLiteral("dump/report"), stored);
        QVERIFY(addReader(QStringLiteral("plain:1M")));
        MainTab tab;
        const QString output = files->filePath(QStringLiteral("game.md"));
        answerSaveDialog(tab, output);
        tab.push_read_rom();
        QTRY_VERIFY_WITH_TIMEOUT(!tab.isRunning(), 60000);
        QCOMPARE(lines(consoleOf(&tab)).last(), QStringLiteral(">Success!"));
        QVERIFY(QFileInfo::exists(output));
        // ".txt" is put after the whole name, giving game.md.txt, so dumps that differ only in
        // their suffix keep separate reports.
        const QString report = output + QStringLiteral(".txt");
        QCOMPARE(QFileInfo::exists(report), written);
        // The console names the report only when there is one.
        QCOMPARE(lines(consoleOf(&tab)).contains(QStringLiteral("Report: ") + report), written);
        if (written) {
            QFile file(report);
            QVERIFY(file.open(QIODevice::ReadOnly));
            // The report holds the bare file name without its folder.
            QVERIFY(file.readAll().contains("\nFile: game.md\n"));
        }
    }

    void cancelledSaveDialog_data()
    {
        QTest::addColumn<QString>("buttonText");
        QTest::newRow("Dump") << "Dump";
        QTest::newRow("Read RAM") << "Read RAM";
    }

    void cancelledSaveDialog()
    {
        QFETCH(QString, buttonText);
        QVERIFY(addReader(QStringLiteral("sram:1M")));
        MainTab tab;
        // The empty path is what a closed dialog returns.
        answerSaveDialog(tab, QString());
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));

        QTest::mouseClick(button(&tab, buttonText), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!tab.isRunning(), 60000);

        // The identification is all the console got: nothing was read.
        QCOMPARE(dialogCalls.size(), 1);
        const QStringList shown = lines(consoleOf(&tab), bannerBlocks);
        QCOMPARE(shown.first(), QStringLiteral("--Device information--"));
        QVERIFY(!shown.contains(QStringLiteral("Reading data from ROM to file:")));
        // Closing the dialog is a choice and not an error, so the page reports neither success nor
        // failure.
        QVERIFY(!shown.contains(QStringLiteral(">Success!")) && !shown.contains(QStringLiteral(">Operation failure.")));
        checkIdle(tab);
    }
};

// Makes a main() with a QApplication, which widgets need. The moc file is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(MainTabActionsTest)
#include "main_tab_actions_test.moc"

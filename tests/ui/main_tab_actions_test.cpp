// The MD page's Info, Dump and Read RAM buttons against the simulated reader
// in the process, with the save dialog answered by the test.

#include "ui/main_tab.h"

#include "cart/forge_crc.h"
#include "simulated_readers.h"
#include "ui/dump_launch.h"
#include "ui/settings.h"
#include "widget_probe.h"
#include "workers/famicom_thread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const int bannerBlocks = 5;
const QStringList actionTexts{"Info", "Dump", "FLASH", "Read RAM", "Write RAM"};

void checkIdle(MainTab &tab)
{
    for (const QString &text : actionTexts)
        QVERIFY2(button(&tab, text)->isEnabled(), qPrintable(text));
    QVERIFY(!button(&tab, "Cancel")->isEnabled());
    QVERIFY(!tab.isRunning());
}

QByteArray bytesOf(const std::vector<uint8_t> &data)
{
    return QByteArray(reinterpret_cast<const char *>(data.data()), int(data.size()));
}

struct DialogCall {
    QWidget *parent;
    QString caption;
    QString dir;
    QString filter;
};

} // namespace

class MainTabActionsTest : public QObject
{
    Q_OBJECT

private:
    SimulatedReaders readers;
    std::unique_ptr<QTemporaryDir> files;
    QList<DialogCall> dialogCalls;

    // A reader with the cartridge of a CART string, or, for "crc:HEX", one
    // whose first 8 KiB have that CRC-32.
    std::shared_ptr<sim::Reader> addReader(const QString &cart)
    {
        std::string text = cart.toStdString();
        if (cart.startsWith(QLatin1String("crc:"))) {
            const std::vector<uint8_t> rom = block_with_crc(cart.mid(4).toUInt(nullptr, 16));
            QFile file(files->filePath(QStringLiteral("forged.md")));
            if (!file.open(QIODevice::WriteOnly))
                return nullptr;
            file.write(reinterpret_cast<const char *>(rom.data()), qint64(rom.size()));
            file.close();
            text = file.fileName().toStdString();
        }
        return readers.add(text);
    }

    // The save dialog answers `answer` and records how it was asked.
    void answerSaveDialog(MainTab &tab, const QString &answer)
    {
        tab.saveFileDialog = [this, answer](QWidget *parent, const QString &caption, const QString &dir,
                                            const QString &filter) {
            dialogCalls << DialogCall{parent, caption, dir, filter};
            return answer;
        };
    }

private slots:
    void init()
    {
        readers.install();
        files = std::make_unique<QTemporaryDir>();
        QVERIFY(files->isValid());
        dialogCalls.clear();
    }

    void cleanup()
    {
        readers.remove();
        files.reset();
    }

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
        QTest::newRow("40 Mbit table row") << "crc:9EFC4EA0" << 0x20000 << 0 << "Size: 5120KB" << 0x500000 << 1
                                           << 1 << 0x20000;
        QTest::newRow("8 MiB is not offered") << "crc:C83FB73F" << 0x100000 << 2 << "Size: 8192KB" << 0x100000 << 0
                                              << 1 << 0x20000;
        QTest::newRow("header of 128 KiB") << "plain:128K" << 0x100000 << 2 << "Size: 128KB" << 0x20000 << 0
                                           << 1 << 0x20000;
        QTest::newRow("header with save RAM")
            << "sram:2M" << 0x100000 << 2 << "Save memory: SRAM odd bytes, 16KB (bus image 32KB)" << 0x200000 << 0
            << 0 << 0x8000;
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
        settings->selectRomSize(romBefore);
        settings->selectMMCType(mmcBefore);
        settings->selectSAVType(1);
        settings->selectSAVSize(0x20000);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));

        QTest::mouseClick(button(&tab, "Info"), Qt::LeftButton);
        // The report runs on its own thread; meanwhile the page starts nothing.
        QVERIFY(tab.isReporting());
        for (const QString &text : actionTexts)
            QVERIFY(!button(&tab, text)->isEnabled());
        QVERIFY(!button(&tab, "Cancel")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!tab.isReporting(), 30000);

        const QStringList shown = lines(consoleOf(&tab), bannerBlocks);
        QCOMPARE(shown.mid(0, 3), (QStringList{"--Device information--", "Driver label: MD READER",
                                               "Device firmware: GEN_PCB02_FW305"}));
        QVERIFY2(shown.contains(resultLine), qPrintable(shown.join(QLatin1Char('|'))));
        QCOMPARE(rules(consoleOf(&tab)), 1);
        QCOMPARE(settings->getRomSize(), romAfter);
        QCOMPARE(settings->getMMCType(), mmcAfter);
        QCOMPARE(settings->getSAVType(), savTypeAfter);
        QCOMPARE(settings->getSAVSize(), savSizeAfter);
        checkIdle(tab);
    }

    void infoWithoutReader()
    {
        MainTab tab;
        tab.push_info();
        QTRY_VERIFY_WITH_TIMEOUT(!tab.isReporting(), 30000);
        QCOMPARE(lines(consoleOf(&tab), bannerBlocks), QStringList{"Can not found dump device."});
        QCOMPARE(rules(consoleOf(&tab)), 0);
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
        QVERIFY(button(&tab, "Cancel")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!tab.isRunning(), 60000);

        QCOMPARE(dialogCalls.size(), 1);
        QCOMPARE(dialogCalls[0].parent, &tab);
        QCOMPARE(dialogCalls[0].caption, QStringLiteral("Read ROM to..."));
        QCOMPARE(dialogCalls[0].dir, QStringLiteral("."));
        QCOMPARE(dialogCalls[0].filter, filter);

        const QStringList shown = lines(consoleOf(&tab), bannerBlocks);
        QCOMPARE(shown.mid(0, 2), (QStringList{"Reading data from ROM to file:", output}));
        QCOMPARE(shown.last(), QStringLiteral(">Success!"));
        QCOMPARE(rules(consoleOf(&tab)), 1);
        checkIdle(tab);

        QFile file(output);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray expected = buttonText == QLatin1String("Dump") ? bytesOf(reader->cartridge().rom())
                                                                         : bytesOf(reader->cartridge().save_bus_image());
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
        QTest::newRow("Read RAM, folder with a dot") << "Read RAM" << "saves.d/sonic" << "saves.d/sonic.srm";
    }

    void dialogSuffix()
    {
        QFETCH(QString, buttonText);
        QFETCH(QString, answer);
        QFETCH(QString, written);
        QVERIFY(addReader(QStringLiteral("sram:128K")));
        QVERIFY(QDir(files->path()).mkpath(QStringLiteral("saves.d")));
        MainTab tab;
        answerSaveDialog(tab, files->filePath(answer));
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));

        QTest::mouseClick(button(&tab, buttonText), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!tab.isRunning(), 60000);

        const QString path = files->filePath(written);
        QCOMPARE(lines(consoleOf(&tab), bannerBlocks).mid(0, 2), (QStringList{"Reading data from ROM to file:", path}));
        QCOMPARE(lines(consoleOf(&tab), bannerBlocks).last(), QStringLiteral(">Success!"));
        QVERIFY2(QFileInfo(path).isFile(), qPrintable(path));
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
        QTest::newRow("plain name") << "/nonexistent/sonic" << "MD Rom (*.md)" << "/nonexistent/sonic.md";
        QTest::newRow("save filter") << "sonic" << "MD Save (*.srm)" << "sonic.srm";
        QTest::newRow("has a suffix") << "/nonexistent/sonic.bin" << "MD Rom (*.md)" << "/nonexistent/sonic.bin";
        QTest::newRow("dot in the folder only") << "/nonexistent/a.b/sonic" << "MD Rom (*.md)" << "/nonexistent/a.b/sonic.md";
        QTest::newRow("hidden file") << "/nonexistent/.sonic" << "MD Rom (*.md)" << "/nonexistent/.sonic.md";
        QTest::newRow("trailing dot asks for none") << "/nonexistent/sonic." << "MD Rom (*.md)" << "/nonexistent/sonic.";
        QTest::newRow("existing file kept") << "/dev/null" << "MD Rom (*.md)" << "/dev/null";
        QTest::newRow("cancelled") << "" << "MD Rom (*.md)" << "";
        QTest::newRow("filter without a pattern") << "sonic" << "All files" << "sonic";
    }

    void suffixRules()
    {
        QFETCH(QString, path);
        QFETCH(QString, filter);
        QFETCH(QString, expected);
        QCOMPARE(with_default_suffix(path, filter_suffix(filter)), expected);
    }

    void missingScript_data()
    {
        QTest::addColumn<QString>("buttonText");
        QTest::addColumn<int>("mmcType");
        QTest::addColumn<QString>("script");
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
        QVERIFY(addReader(QStringLiteral("plain:1M")));
        MainTab tab;
        tab.programDir = files->path();
        tab.findChild<Settings *>()->selectMMCType(mmcType);
        answerSaveDialog(tab, files->filePath(QStringLiteral("out.bin")));
        QSignalSpy started(tab.worker(), &QThread::started);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));

        QTest::mouseClick(button(&tab, buttonText), Qt::LeftButton);

        QCOMPARE(lines(consoleOf(&tab), bannerBlocks),
                 (QStringList{"Not exists script file :", files->path() + "/mapper/" + script}));
        QCOMPARE(rules(consoleOf(&tab)), 1);
        QVERIFY(dialogCalls.isEmpty());
        QCOMPARE(started.count(), 0);
        checkIdle(tab);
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
        QVERIFY(addReader(QStringLiteral("plain:1M")));
        MainTab tab;
        answerSaveDialog(tab, QString());
        QSignalSpy started(tab.worker(), &QThread::started);
        const QStringList before = blocks(consoleOf(&tab));
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));

        QTest::mouseClick(button(&tab, buttonText), Qt::LeftButton);

        QCOMPARE(dialogCalls.size(), 1);
        QCOMPARE(blocks(consoleOf(&tab)), before);
        QCOMPARE(started.count(), 0);
        checkIdle(tab);
    }
};

QTEST_MAIN(MainTabActionsTest)
#include "main_tab_actions_test.moc"

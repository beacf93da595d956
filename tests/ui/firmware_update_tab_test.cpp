// The Update page against the simulated reader in the process.

#include "ui/firmware_update_tab.h"

#include "device/platform.h"
#include "sim/sim_platform.h"
#include "ui/console.h"
#include "worker_gate.h"
#include "workers/update_thread.h"

#include <QProgressBar>
#include <QPushButton>
#include <QTextBlock>
#include <QtTest>

#include <memory>

namespace {

const QStringList greeting{"First turn off anti-virus software.",
                           "Next press \"Update Firmware\" to update firmware.", "", ""};

QStringList blocks(FirmwareUpdateTab &tab)
{
    QStringList out;
    QTextDocument *doc = tab.findChild<Console *>()->document();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        out << b.text();
    return out;
}

// The non-empty lines after the greeting.
QStringList linesAfterGreeting(FirmwareUpdateTab &tab)
{
    QStringList out;
    for (const QString &line : blocks(tab).mid(greeting.size())) {
        if (!line.trimmed().isEmpty())
            out << line;
    }
    return out;
}

int rules(FirmwareUpdateTab &tab)
{
    int count = 0;
    QTextDocument *doc = tab.findChild<Console *>()->document();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        count += b.blockFormat().hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth);
    return count;
}

QPushButton *updateButton(FirmwareUpdateTab &tab)
{
    return tab.findChild<QPushButton *>();
}

void checkIdle(FirmwareUpdateTab &tab)
{
    auto *bar = tab.findChild<QProgressBar *>();
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 1);
    QCOMPARE(bar->value(), 0);
    QVERIFY(updateButton(tab)->isEnabled());
    QVERIFY(!tab.isRunning());
}

} // namespace

class FirmwareUpdateTabTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<sim::SimPlatform> platform;

    std::shared_ptr<sim::Reader> addReader(int firmwareVersion)
    {
        sim::ReaderOptions options;
        options.firmwareVersion = firmwareVersion;
        auto reader = std::make_shared<sim::Reader>(sim::Cartridge(), options);
        platform->add_reader(reader);
        return reader;
    }

private slots:
    void init()
    {
        platform = std::make_unique<sim::SimPlatform>();
        set_platform(platform.get());
    }

    void cleanup()
    {
        set_platform(nullptr);
        platform.reset();
    }

    void greetingAtStart()
    {
        FirmwareUpdateTab tab;
        QCOMPARE(blocks(tab), greeting);
        QCOMPARE(rules(tab), 0);
        QCOMPARE(updateButton(tab)->text(), QStringLiteral("Update Firmware"));
        checkIdle(tab);
    }

    void press_data()
    {
        QTest::addColumn<int>("firmwareVersion");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("no reader") << 0
                                   << QStringList{"Starting update firmware , pelase wait...", "Start Update firmware.",
                                                  "Can not found device Driver.", ">Operation failure."};
        QTest::newRow("up to date") << 307
                                    << QStringList{"Starting update firmware , pelase wait...", "Start Update firmware.",
                                                   "Device: GEN_PCB02_FW307", "Device not need update firmware.",
                                                   ">Success!"};
    }

    void press()
    {
        QFETCH(int, firmwareVersion);
        QFETCH(QStringList, lines);
        if (firmwareVersion != 0)
            addReader(firmwareVersion);
        FirmwareUpdateTab tab;
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        QTest::mouseClick(updateButton(tab), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!tab.isRunning(), 30000);

        QCOMPARE(blocks(tab).mid(0, greeting.size()), greeting);
        QCOMPARE(linesAfterGreeting(tab), lines);
        QCOMPARE(rules(tab), 1);
        checkIdle(tab);
    }

    // The button stays disabled from the press to the verdict, and a press on
    // it meanwhile starts nothing.
    void buttonDisabledDuringTheUpdate()
    {
        auto reader = addReader(305);
        FirmwareUpdateTab tab;
        WorkerGate gate;
        tab.worker()->set_sleeper([&gate](int) { gate.pass(); });
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        QSignalSpy started(tab.worker(), &QThread::started);

        QTest::mouseClick(updateButton(tab), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(gate.arrived() == 1, 30000);
        QVERIFY(tab.isRunning());
        QVERIFY(!updateButton(tab)->isEnabled());
        QTest::mouseClick(updateButton(tab), Qt::LeftButton);
        QCOMPARE(linesAfterGreeting(tab).count(QStringLiteral("Starting update firmware , pelase wait...")), 1);

        gate.open();
        QTRY_VERIFY_WITH_TIMEOUT(!tab.isRunning(), 60000);
        QCOMPARE(started.count(), 1);
        const QStringList lines = linesAfterGreeting(tab);
        QCOMPARE(lines.mid(lines.size() - 2), (QStringList{"Update firmware successful.", ">Success!"}));
        QVERIFY(reader->firmware_tag() != "GEN_PCB02_FW305");
        checkIdle(tab);
    }
};

QTEST_MAIN(FirmwareUpdateTabTest)
#include "firmware_update_tab_test.moc"

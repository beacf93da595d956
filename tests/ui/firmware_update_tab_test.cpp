// The Update page against the simulated reader in the process.

#include "ui/firmware_update_tab.h"

#include "simulated_readers.h"
#include "widget_probe.h"
#include "worker_gate.h"
#include "workers/update_thread.h"

#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

namespace {

// The two empty strings are paragraphs that the page really shows. The size of this list is also
// the offset at which the cases start reading, so a change to the greeting moves them all along.
const QStringList greeting{"First turn off anti-virus software.",
                           "Next press \"Update Firmware\" to update firmware.", "", ""};

// Takes the first push button found in the page. greetingAtStart checks its label, so a second
// button placed before it would be noticed there.
QPushButton *updateButton(FirmwareUpdateTab &tab)
{
    return tab.findChild<QPushButton *>();
}

// Idle after an operation: the bar full after a success (until the next
// operation starts), empty otherwise.
void checkIdle(FirmwareUpdateTab &tab, bool succeeded = false)
{
    // A range of 0 to 1 is an ordinary bar, full at 1. QProgressBar shows its busy animation when
    // both ends are 0, so this also proves that the animation was ended.
    auto *bar = tab.findChild<QProgressBar *>();
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 1);
    QCOMPARE(bar->value(), succeeded ? 1 : 0);
    QVERIFY(updateButton(tab)->isEnabled());
    QVERIFY(!tab.isRunning());
}

} // namespace

class FirmwareUpdateTabTest : public QObject
{
    Q_OBJECT

private:
    SimulatedReaders readers;

private slots:
    // Qt Test calls init and cleanup around each row, so every row starts from a newly installed
    // set of readers and adds the ones it needs.
    void init()
    {
        readers.install();
    }

    void cleanup()
    {
        readers.remove();
    }

    void greetingAtStart()
    {
        FirmwareUpdateTab tab;
        QCOMPARE(blocks(consoleOf(&tab)), greeting);
        QCOMPARE(rules(consoleOf(&tab)), 0);
        QCOMPARE(shownText(updateButton(tab)->text()), QStringLiteral("Update Firmware"));
        checkIdle(tab);
    }

    void press_data()
    {
        QTest::addColumn<int>("firmwareVersion");
        QTest::addColumn<QStringList>("expected");
        // Version 0 is this table's mark for no reader: press() then adds none. The messages are
        // compared letter by letter, odd spelling included.
        QTest::newRow("no reader") << 0
                                   << QStringList{"Starting update firmware , pelase wait...", "Start Update firmware.",
                                                  "Can not found device Driver.",
                                                  "Plug the reader in and wait until its drive is mounted, then try "
                                                  "again.",
                                                  "No volume was scanned: no removable drive is mounted",
                                                  ">Operation failure."};
        // The reader already has the package's version, 307. Having nothing to do counts as
        // success, so the verdict is the same as after a real update.
        QTest::newRow("up to date") << 307
                                    << QStringList{"Starting update firmware , pelase wait...", "Start Update firmware.",
                                                   "Device: GEN_PCB02_FW307",
                                                   "Firmware of this package: GEN_PCB02_FW307",
                                                   "Device not need update firmware.",
                                                   ">Success!"};
    }

    void press()
    {
        QFETCH(int, firmwareVersion);
        QFETCH(QStringList, expected);
        if (firmwareVersion != 0)
            QVERIFY(readers.add("none", firmwareVersion));
        FirmwareUpdateTab tab;
        QStringList questions;
        // Takes the place of the question box. It would answer yes, so an unwanted question would
        // not block the case but would show up in the list.
        tab.confirm = [&questions](QWidget *, const QString &question) {
            questions << question;
            return true;
        };
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        QTest::mouseClick(updateButton(tab), Qt::LeftButton);
        // The macro runs the event loop while it waits, which the page needs to receive what its
        // worker reports. A plain blocking wait would hold those reports up.
        QTRY_VERIFY_WITH_TIMEOUT(!tab.isRunning(), 30000);
        // Nothing to update, nothing asked.
        QVERIFY(questions.isEmpty());

        QCOMPARE(blocks(consoleOf(&tab)).mid(0, greeting.size()), greeting);
        QCOMPARE(lines(consoleOf(&tab), greeting.size()), expected);
        QCOMPARE(rules(consoleOf(&tab)), 1);
        // With 0 the operation failed and the bar must be empty; with 307 it succeeded and the bar
        // must be full.
        checkIdle(tab, firmwareVersion != 0);
    }

    // The button stays disabled from the press to the verdict, and a press on
    // it meanwhile starts nothing.
    void buttonDisabledDuringTheUpdate()
    {
        // 305 is older than the package's 307, so this press leads to a real update with waits in
        // it.
        auto reader = readers.add("none", 305);
        QVERIFY(reader);
        FirmwareUpdateTab tab;
        tab.confirm = [](QWidget *, const QString &) { return true; };
        WorkerGate gate;
        // The worker calls this wherever it would sleep, so the gate holds it in the middle of the
        // update for as long as the checks need. It must be set before the press starts the
        // worker.
        tab.worker()->set_sleeper([&gate](int) { gate.pass(); });
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        QSignalSpy started(tab.worker(), &QThread::started);

        QTest::mouseClick(updateButton(tab), Qt::LeftButton);
        // Once the worker has arrived at the gate, the update is known to be under way and cannot
        // finish before gate.open(). The checks up to there do not depend on timing.
        QTRY_VERIFY_WITH_TIMEOUT(gate.arrived() == 1, 30000);
        QVERIFY(tab.isRunning());
        QVERIFY(!updateButton(tab)->isEnabled());
        QTest::mouseClick(updateButton(tab), Qt::LeftButton);
        const QString startLine = QStringLiteral("Starting update firmware , pelase wait...");
        // The starting line must appear once in spite of two clicks. The count of thread starts
        // further down confirms it from the worker's side.
        QCOMPARE(lines(consoleOf(&tab), greeting.size()).count(startLine), 1);

        gate.open();
        QTRY_VERIFY_WITH_TIMEOUT(!tab.isRunning(), 60000);
        QCOMPARE(started.count(), 1);
        const QStringList shown = lines(consoleOf(&tab), greeting.size());
        QCOMPARE(shown.mid(shown.size() - 2), (QStringList{"Update firmware successful.", ">Success!"}));
        QVERIFY(reader->firmware_tag() != "GEN_PCB02_FW305");
        checkIdle(tab, true);
    }

    void updateAsksFirst_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::newRow("no") << false;
        QTest::newRow("yes") << true;
    }

    // The button asks before anything is sent, naming the reader's firmware
    // and the package's; a "no" leaves the reader as it was, untouched.
    void updateAsksFirst()
    {
        QFETCH(bool, answer);
        auto reader = readers.add("none", 305);
        QVERIFY(reader);
        FirmwareUpdateTab tab;
        // Skips the worker's waits, so that the whole update runs without real delays.
        tab.worker()->set_sleeper([](int) {});
        QStringList questions;
        // Stays at -1 if the question never comes. The 0 expected later therefore means two
        // things: it was asked, and no command had reached the reader by then.
        int commandsWhenAsked = -1;
        tab.confirm = [&](QWidget *, const QString &question) {
            questions << question;
            commandsWhenAsked = int(reader->command_log().size());
            return answer;
        };
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        QTest::mouseClick(updateButton(tab), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!tab.isRunning(), 60000);

        QCOMPARE(questions.size(), 1);
        QVERIFY2(questions[0].startsWith(QLatin1String("Update the reader's firmware from GEN_PCB02_FW305 to "
                                                       "GEN_PCB02_FW307?")),
                 qPrintable(questions[0]));
        QCOMPARE(commandsWhenAsked, 0);
        const QStringList shown = lines(consoleOf(&tab), greeting.size());
        QVERIFY(shown.contains(QStringLiteral("Firmware of this package: GEN_PCB02_FW307")));
        if (answer) {
            QCOMPARE(shown.last(), QStringLiteral(">Success!"));
            QCOMPARE(QString::fromStdString(reader->firmware_tag()), QStringLiteral("GEN_PCB02_FW307"));
        } else {
            // A refusal ends with this line and not with a failure verdict, yet the bar is left
            // empty as after a failure.
            QCOMPARE(shown.last(), QStringLiteral("The update was not started; nothing was sent to the reader."));
            QVERIFY(reader->command_log().empty());
            QCOMPARE(QString::fromStdString(reader->firmware_tag()), QStringLiteral("GEN_PCB02_FW305"));
        }
        // The run is closed by one rule whichever answer was given.
        QCOMPARE(rules(consoleOf(&tab)), 1);
        checkIdle(tab, answer);
    }

    // A reader in a boot loader the package cannot update is asked about
    // leaving it, not about an update; a yes restarts it into its
    // application, and the update still fails, since nothing was updated.
    void foreignBootLoaderIsOfferedItsApplication()
    {
        sim::ReaderOptions options;
        // The reader starts in its boot loader, under a tag the package has no update for. The
        // case turns on this pair of options.
        options.startInBootloader = true;
        options.bootTag = "BOOT_GEN290";
        auto reader = readers.add("none", options);
        QVERIFY(reader);
        FirmwareUpdateTab tab;
        tab.worker()->set_sleeper([](int) {});
        QStringList questions;
        tab.confirm = [&questions](QWidget *, const QString &question) {
            questions << question;
            return true;
        };
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        QTest::mouseClick(updateButton(tab), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!tab.isRunning(), 60000);

        QCOMPARE(questions, QStringList{"The reader runs the boot loader BOOT_GEN290, which this package cannot "
                                        "update.\n\nRestart it into its application firmware? Nothing is written."});
        const QStringList shown = lines(consoleOf(&tab), greeting.size());
        // The lines give the reason, what was done instead, and the verdict, in that order. Only
        // the tail is compared, so earlier progress lines may change freely.
        QCOMPARE(shown.mid(shown.size() - 3),
                 (QStringList{"This package cannot update the reader's boot loader BOOT_GEN290.",
                              "The reader was restarted into its application firmware GEN_PCB02_FW305; nothing was "
                              "written.",
                              ">Operation failure."}));
        // The restart is checked on the simulated reader itself, not just in the messages: it has
        // left the boot loader and reports its application's tag.
        QVERIFY(!reader->in_bootloader());
        QCOMPARE(QString::fromStdString(reader->firmware_tag()), QStringLiteral("GEN_PCB02_FW305"));
        // Called without the success flag: the restart worked, but the bar must stay empty because
        // the operation counts as failed.
        checkIdle(tab);
    }
};

QTEST_MAIN(FirmwareUpdateTabTest)
#include "firmware_update_tab_test.moc"

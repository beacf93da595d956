/*
 * Builds MainTab pages and checks what a user would see on them: button states, progress bar,
 * panel values, tooltips and console text. Several cases read the page into a PageState with
 * state() and compare it with idle, after changing in a copy just the fields the case should
 * affect. Console text is checked apart from that, with banner as the part that stands there from
 * the start. A case that needs a page builds its own, so no widget state passes from one case to
 * the next. A case with a _data function runs once for each row of that table.
 */
#include "ui/main_tab.h"

#include "ui/settings.h"
#include "widget_probe.h"
#include "workers/progress_figures.h"

#include <QFileInfo>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

namespace {

// The blocks of a fresh console. The three empty strings count as blocks too, so text added later
// starts at index 5, which is banner.size().
const QStringList banner{"Vireo Driver Series for MD 3.0 started.",
                         "Not all functions support all dumper device.", "", "", ""};
// state() asks the buttons in this order, so a name's position here is also the position of its
// flag in actionsEnabled and of its digit in toString().
const QStringList actionTexts{"Info", "Dump", "FLASH", "Read RAM", "Write RAM"};

// Everything on the page that an operation's start or end may change.
struct PageState {
    QList<bool> actionsEnabled;
    bool cancelEnabled;
    int minimum, maximum, value;
    int mmcType, romSize, savType, savSize;
    bool checkType;

    // QCOMPARE needs this operator. A new field has to be added here as well as in state(), idle
    // and toString(); left out here, a difference in it would go unnoticed.
    bool operator==(const PageState &o) const
    {
        return actionsEnabled == o.actionsEnabled && cancelEnabled == o.cancelEnabled
            && minimum == o.minimum && maximum == o.maximum && value == o.value
            && mmcType == o.mmcType && romSize == o.romSize && savType == o.savType
            && savSize == o.savSize && checkType == o.checkType;
    }
};

// Takes the values from the live widgets, so it has to be called again after each change. The page
// must hold a QProgressBar and a Settings, as both pointers are used without a check.
PageState state(MainTab &tab)
{
    PageState s;
    for (const QString &text : actionTexts)
        s.actionsEnabled << button(&tab, text)->isEnabled();
    s.cancelEnabled = button(&tab, "Cancel")->isEnabled();
    auto *bar = tab.findChild<QProgressBar *>();
    s.minimum = bar->minimum();
    s.maximum = bar->maximum();
    s.value = bar->value();
    auto *settings = tab.findChild<Settings *>();
    s.mmcType = settings->getMMCType();
    s.romSize = settings->getRomSize();
    s.savType = settings->getSAVType();
    s.savSize = settings->getSAVSize();
    s.checkType = settings->getCheckType();
    return s;
}

// The values go by position, in the field order of PageState. A page at rest has its five actions
// on, Cancel off and the bar at 0 of 0..1; 0x20000 is 131072 bytes, shown as 1 Mbit, and 0x4000 is
// 16384 bytes, shown as 16 K.
const PageState idle{{true, true, true, true, true}, false, 0, 1, 0, 0, 0x20000, 0, 0x4000, false};

// QCOMPARE finds this overload through the namespace of PageState and prints its text on a
// mismatch; idle gives "{actions 11111, cancel 0, bar 0..1 = 0, settings 0 0x20000 0 0x4000 0}".
// Qt Test frees the result with delete[], so it has to come from qstrdup, which also copies it out
// of the temporary byte array.
char *toString(const PageState &s)
{
    QString actions;
    for (bool e : s.actionsEnabled)
        actions += e ? '1' : '0';
    return qstrdup(QString::asprintf("{actions %s, cancel %d, bar %d..%d = %d, settings %d 0x%X %d 0x%X %d}",
                                     qPrintable(actions), int(s.cancelEnabled), s.minimum, s.maximum,
                                     s.value, s.mmcType, s.romSize, s.savType, s.savSize, int(s.checkType))
                       .toLatin1()
                       .constData());
}

} // namespace

class MainTabTest : public QObject
{
    Q_OBJECT

private slots:
    void startup()
    {
        MainTab tab;
        QCOMPARE(state(tab), idle);
        QCOMPARE(blocks(consoleOf(&tab)), banner);
        QCOMPARE(rules(consoleOf(&tab)), 0);
        QVERIFY(button(&tab, "Cancel")->toolTip().isEmpty());
        QCOMPARE(button(&tab, "Info")->toolTip(), QStringLiteral("Show cartridge information!"));
        QCOMPARE(button(&tab, "Dump")->toolTip(), QStringLiteral("Dump ROM from cartridge!"));
        QCOMPARE(button(&tab, "Read RAM")->toolTip(), QStringLiteral("Read SRAM from cartridge!"));
        QCOMPARE(button(&tab, "FLASH")->toolTip(), QStringLiteral("Flash ROM to a writeable cartridge!"));
        QCOMPARE(button(&tab, "Write RAM")->toolTip(), QStringLiteral("Write SRAM to cartridge!"));
    }

    // Where the environment names no configuration folder, the page says
    // once that its choices are not kept, and a choice makes no folder in a
    // guessed place (Qt took "/" for an unset HOME).
    void choicesNotKeptWithoutAConfigFolder()
    {
        const QByteArray home = qgetenv("HOME");
        const QByteArray config = qgetenv("XDG_CONFIG_HOME");
        // A folder that was there before the test must not count against the page, so its presence
        // is noted first.
        const bool rootConfigBefore = QFileInfo::exists(QStringLiteral("/.config/mdreader"));
        qunsetenv("HOME");
        // A relative path is not accepted as a configuration folder, so with HOME unset neither
        // variable names a usable place.
        qputenv("XDG_CONFIG_HOME", "relative/config");
        // Declared outside the inner block, so the text outlives the page, which is destroyed
        // while the changed environment still holds.
        QStringList shown;
        {
            MainTab tab;
            shown = blocks(consoleOf(&tab));
            // Makes a choice that would normally be stored, which is when a folder could be
            // created.
            tab.findChild<Settings *>()->setItem0(1);
        }
        // The environment is put back before the first check: a failing QCOMPARE returns at once
        // and would leave the later tests with the changed values.
        qputenv("HOME", home);
        qputenv("XDG_CONFIG_HOME", config);
        const QString line = QStringLiteral("The panel's choices are not kept for the next start: neither "
                                            "XDG_CONFIG_HOME nor HOME names an absolute folder.");
        QCOMPARE(shown.count(line), 1);
        QVERIFY(!QFileInfo::exists(QStringLiteral("relative")));
        QVERIFY(rootConfigBefore || !QFileInfo::exists(QStringLiteral("/.config/mdreader")));
    }

    // Keyboard focus follows creation order: settings, console, then the
    // buttons Cancel, Info, Dump, FLASH, Read RAM, Write RAM.
    void focusOrder()
    {
        MainTab tab;
        QStringList order;
        // The focus chain is a ring, so the walk ends when it comes back to the page itself.
        for (QWidget *w = tab.nextInFocusChain(); w != &tab; w = w->nextInFocusChain()) {
            if (auto *b = qobject_cast<QPushButton *>(w))
                order << shownText(b->text());
        }
        QCOMPARE(order, (QStringList{"Cancel", "Info", "Dump", "FLASH", "Read RAM", "Write RAM"}));
    }

    void writeButtonsOnlyNotify_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("presses");
        QTest::newRow("FLASH once") << "FLASH" << 1;
        QTest::newRow("FLASH repeatedly") << "FLASH" << 3;
    }

    // A press adds one message and starts nothing: after three presses the console holds 5 + 3 = 8
    // blocks and the page still equals idle.
    void writeButtonsOnlyNotify()
    {
        QFETCH(QString, text);
        QFETCH(int, presses);
        MainTab tab;
        tab.show();
        // The simulated mouse needs a window that is really on the screen.
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        for (int i = 0; i < presses; ++i)
            QTest::mouseClick(button(&tab, text), Qt::LeftButton);

        QStringList expected = banner;
        for (int i = 0; i < presses; ++i)
            expected << "Not enabled in this client";
        QCOMPARE(blocks(consoleOf(&tab)), expected);
        QCOMPARE(state(tab), idle);
    }

    void showOutcome_data()
    {
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QStringList>("verdict");
        QTest::newRow("failure") << Outcome::Failed << QStringList{">Operation failure."};
        // What the cancel left as it was, then the verdict.
        QTest::newRow("cancel") << Outcome::Cancelled << QStringList{"No file was written.", ">Operation failure."};
        QTest::newRow("success") << Outcome::Succeeded << QStringList{">Success!"};
        // A declined operation gets no verdict line, though showOutcome() still expects the
        // closing rule.
        QTest::newRow("declined") << Outcome::Declined << QStringList{};
    }

    void showOutcome()
    {
        QFETCH(Outcome, outcome);
        QFETCH(QStringList, verdict);
        MainTab tab;
        // Puts the page into its running state with a full bar, so that the outcome has buttons to
        // switch back and a value to reset.
        tab.setEnabledButtons(false);
        tab.setProgress(1, 1);
        QCOMPARE(tab.findChild<QProgressBar *>()->value(), 1);
        tab.showOutcome(outcome);

        // A success leaves the bar full until the next operation starts.
        PageState expected = idle;
        // The range is 0..1 after each outcome, so 1 means full and 0 empty; the other three
        // outcomes empty the bar.
        expected.value = outcome == Outcome::Succeeded ? 1 : 0;
        QCOMPARE(state(tab), expected);
        QCOMPARE(rules(consoleOf(&tab)), 1);
        // The verdict, if any, stands between the banner and the rule.
        QCOMPARE(blocks(consoleOf(&tab)).mid(0, banner.size()), banner);
        QCOMPARE(lines(consoleOf(&tab), banner.size()), verdict);
        // The rule has to be a drawn line, not its markup shown as text.
        QVERIFY(!consoleOf(&tab)->toPlainText().contains(QLatin1String("<hr>")));
    }

    void setProgress_data()
    {
        QTest::addColumn<int>("ile");
        QTest::addColumn<int>("max");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("value");
        // Starting from 4 of 10.
        QTest::newRow("within range") << 7 << 10 << 10 << 7;
        QTest::newRow("new larger range") << 300 << 0x20000 << 0x20000 << 300;
        QTest::newRow("full") << 10 << 10 << 10 << 10;
        // QProgressBar ignores a value outside its range, so 12 of 10 leaves the 4 set before.
        QTest::newRow("above the maximum is ignored") << 12 << 10 << 10 << 4;
        QTest::newRow("maximum 0 is the busy indicator") << 0 << 0 << 0 << 0;
    }

    void setProgress()
    {
        QFETCH(int, ile);
        QFETCH(int, max);
        QFETCH(int, maximum);
        QFETCH(int, value);
        MainTab tab;
        // Gives each row the same known start; without it an ignored value could not be told from
        // one that was never set.
        tab.setProgress(4, 10);
        tab.setProgress(ile, max);
        auto *bar = tab.findChild<QProgressBar *>();
        QCOMPARE(bar->minimum(), 0);
        QCOMPARE(bar->maximum(), maximum);
        QCOMPARE(bar->value(), value);
    }

    void enabledButtons()
    {
        MainTab tab;
        auto *panel = tab.findChild<Settings *>();
        // An operation that runs differs from idle in the buttons alone; the bar and the panel's
        // values must stay as they are.
        PageState running = idle;
        running.actionsEnabled = {false, false, false, false, false};
        running.cancelEnabled = true;
        QVERIFY(panel->isEnabled());
        tab.setEnabledButtons(false);
        QCOMPARE(state(tab), running);
        // What the panel shows is what the operation runs with.
        QVERIFY(!panel->isEnabled());
        tab.setEnabledButtons(true);
        QCOMPARE(state(tab), idle);
        QVERIFY(panel->isEnabled());
    }

    void readProgressText_data()
    {
        QTest::addColumn<qint64>("done");
        QTest::addColumn<qint64>("total");
        QTest::addColumn<qint64>("elapsedMs");
        QTest::addColumn<QString>("text");
        QTest::newRow("start") << qint64(0) << qint64(1 << 20) << qint64(0) << "0 B of 1.0 MiB, --, --:-- left";
        // Bytes have arrived, but 50 ms is too short to work out a speed, so rate and time stay as
        // dashes.
        QTest::newRow("too soon for a rate") << qint64(4096) << qint64(1 << 20) << qint64(50)
                                             << "4.0 KiB of 1.0 MiB, --, --:-- left";
        // 512 KiB in one second leaves 512 KiB, which takes one more second.
        QTest::newRow("half") << qint64(512 << 10) << qint64(1 << 20) << qint64(1000)
                              << "512.0 KiB of 1.0 MiB, 512.0 KiB/s, 0:01 left";
        // 99 MiB are left at 1 MiB/s: 99 seconds, shown as 1:39.
        QTest::newRow("minutes left") << qint64(1 << 20) << qint64(100 << 20) << qint64(1000)
                                      << "1.0 MiB of 100.0 MiB, 1.0 MiB/s, 1:39 left";
        // 65536 - 16 = 65520 bytes at 16 B/s take 4095 seconds, which is 1 hour, 8 minutes and 15
        // seconds; hours appear once they are needed.
        QTest::newRow("an EEPROM, an hour left") << qint64(16) << qint64(64 << 10) << qint64(1000)
                                                 << "16 B of 64.0 KiB, 16 B/s, 1:08:15 left";
        QTest::newRow("done") << qint64(5 << 20) << qint64(5 << 20) << qint64(2000)
                              << "5.0 MiB of 5.0 MiB, 2.5 MiB/s, 0:00 left";
    }

    void readProgressText()
    {
        QFETCH(qint64, done);
        QFETCH(qint64, total);
        QFETCH(qint64, elapsedMs);
        QFETCH(QString, text);
        QCOMPARE(read_progress_text(done, total, elapsedMs), text);
    }

    // The bar says how much of the read is done, how fast and how long it
    // still takes; the end of the operation leaves the percentage alone.
    void progressShowsBytesRateAndTimeLeft()
    {
        MainTab tab;
        auto *bar = tab.findChild<QProgressBar *>();
        tab.setProgress(0, 5 << 20);
        QCOMPARE(bar->text(), QStringLiteral("0%, 0 B of 5.0 MiB, --, --:-- left"));
        // Lets enough time pass for the next call to show a rate.
        QTest::qWait(150);
        tab.setProgress(1 << 20, 5 << 20);
        // 1 of 5 MiB is 20% for certain, but speed and time left depend on the machine, so just
        // their form is checked.
        const QRegularExpression shown(
            QStringLiteral("^20%, 1\\.0 MiB of 5\\.0 MiB, [0-9.]+ (B|KiB|MiB)/s, [0-9:]+ left$"));
        QVERIFY2(shown.match(bar->text()).hasMatch(), qPrintable(bar->text()));
        // The next read counts from its own start.
        tab.setProgress(0, 0x8000);
        QCOMPARE(bar->text(), QStringLiteral("0%, 0 B of 32.0 KiB, --, --:-- left"));
        // The bar stood at 0 here, so the 100% shows that a success fills it by itself, whatever
        // the last progress was.
        tab.showOutcome(Outcome::Succeeded);
        QCOMPARE(bar->text(), QStringLiteral("100%"));
    }

    void infoAppendsOneMessage()
    {
        MainTab tab;
        tab.info(QStringLiteral("Output: game.md"));
        QCOMPARE(blocks(consoleOf(&tab)), banner + QStringList{"Output: game.md"});
    }
};

// Supplies main() with a QApplication, which widgets need. The moc file is included below because
// the Q_OBJECT class is declared in this source file.
QTEST_MAIN(MainTabTest)
#include "main_tab_test.moc"

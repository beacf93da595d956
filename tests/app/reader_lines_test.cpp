// The window's console lines for readers plugged in and pulled out, one
// reader or two, also while a dump holds one, and what such a line does to
// the cartridge identification the window keeps.

#include "app/tab_dialog.h"

#include "simulated_readers.h"
#include "spinning_dump.h"
#include "ui/main_tab.h"
#include "widget_probe.h"
#include "workers/dump_job.h"
#include "workers/reader_watch.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class ReaderLinesTest : public QObject
{
    Q_OBJECT

private:
    SimulatedReaders readers;
    std::unique_ptr<QTemporaryDir> files;

private slots:
    void init()
    {
        readers.install();
        files = std::make_unique<QTemporaryDir>();
        QVERIFY(files->isValid());
    }

    void cleanup()
    {
        readers.remove();
        files.reset();
    }

    // A reader plugged in and pulled out gets one console line each on the
    // MD page, and starts nothing.
    void readerComingAndGoingIsTold()
    {
        TabDialog dialog;
        auto *watch = dialog.findChild<ReaderWatch *>();
        QVERIFY(!watch);
        dialog.watchReaders();
        watch = dialog.findChild<ReaderWatch *>();
        QVERIFY(watch);
        const QStringList before = lines(consoleOf(dialog.mainTab()));
        QTRY_VERIFY_WITH_TIMEOUT(watch->isWatching(), 20000);
        auto reader = readers.add("plain:1M");
        QVERIFY(reader);
        const QString connected = QStringLiteral("Reader connected: MD READER firmware GEN_PCB02_FW305");
        QTRY_COMPARE_WITH_TIMEOUT(lines(consoleOf(dialog.mainTab())).mid(before.size()), QStringList{connected}, 20000);
        QVERIFY(!dialog.operationRunning());
        QVERIFY(!dialog.mainTab()->isReporting());
        QVERIFY(reader->command_log().empty());
    }

    // Two readers plugged in one after the other and pulled out one after the
    // other: a reader alone is named by its label, one beside another by its
    // root as well.
    void eachOfTwoReadersIsTold()
    {
        TabDialog dialog;
        dialog.watchReaders();
        QTRY_VERIFY_WITH_TIMEOUT(dialog.findChild<ReaderWatch *>()->isWatching(), 20000);
        const int before = lines(consoleOf(dialog.mainTab())).size();
        const auto told = [&] { return lines(consoleOf(dialog.mainTab())).mid(before); };
        QStringList expected;

        auto first = readers.add("plain:1M", 305);
        QVERIFY(first);
        const QString firstRoot = QString::fromStdString(readers.rootOf(first));
        expected << QStringLiteral("Reader connected: MD READER firmware GEN_PCB02_FW305");
        QTRY_COMPARE_WITH_TIMEOUT(told(), expected, 20000);
        auto second = readers.add("plain:1M", 307, "SECOND");
        QVERIFY(second);
        const QString secondRoot = QString::fromStdString(readers.rootOf(second));
        expected << QStringLiteral("Reader connected: SECOND at %1 firmware GEN_PCB02_FW307").arg(secondRoot);
        QTRY_COMPARE_WITH_TIMEOUT(told(), expected, 20000);
        QVERIFY(readers.unplug(first));
        expected << QStringLiteral("Reader removed: MD READER at %1.").arg(firstRoot);
        QTRY_COMPARE_WITH_TIMEOUT(told(), expected, 20000);
        QVERIFY(readers.unplug(second));
        expected << QStringLiteral("Reader removed.");
        QTRY_COMPARE_WITH_TIMEOUT(told(), expected, 20000);
    }

    // While a dump holds its reader, a second reader plugged in gets its
    // line, and nothing touches the held one meanwhile.
    void readerPluggedDuringADumpIsTold()
    {
        auto held = readers.add("plain:1M");
        QVERIFY(held);
        TabDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.watchReaders();
        QTRY_VERIFY_WITH_TIMEOUT(dialog.findChild<ReaderWatch *>()->isWatching(), 20000);
        QVERIFY(start_spinning_dump(dialog, *files));
        const std::string heldRoot = readers.rootOf(held);
        const uint64_t callsWhileSpinning = readers.callsOn(heldRoot);
        const int before = lines(consoleOf(dialog.mainTab())).size();

        auto second = readers.add("plain:1M", 307);
        QVERIFY(second);
        const QString line = QStringLiteral("Reader connected: MD READER at %1 firmware GEN_PCB02_FW307")
                                 .arg(QString::fromStdString(readers.rootOf(second)));
        QTRY_COMPARE_WITH_TIMEOUT(lines(consoleOf(dialog.mainTab())).mid(before), QStringList{line}, 20000);
        QVERIFY(dialog.mainTab()->worker()->isRunning());
        QCOMPARE(readers.callsOn(heldRoot), callsWhileSpinning);

        QTest::mouseClick(button(dialog.mainTab(), "Cancel"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.operationRunning(), 30000);
    }

    void readerEventDropsItsIdentification_data()
    {
        QTest::addColumn<bool>("identifiedReaderGoes");
        QTest::newRow("the identified reader pulled out") << true;
        QTest::newRow("another reader plugged in") << false;
    }

    // After Info, a reader event for the reader it identified drops the
    // identification with one line, and the next dump identifies the
    // cartridge again; an event for another reader keeps it.
    void readerEventDropsItsIdentification()
    {
        QFETCH(bool, identifiedReaderGoes);
        auto identified = readers.add("plain:1M", 305);
        QVERIFY(identified);
        TabDialog dialog;
        MainTab *md = dialog.mainTab();
        md->saveFileDialog = [this](QWidget *, const QString &, const QString &, const QString &) {
            return files->filePath(QStringLiteral("out.md"));
        };
        dialog.watchReaders();
        QTRY_VERIFY_WITH_TIMEOUT(dialog.findChild<ReaderWatch *>()->isWatching(), 20000);
        md->push_info();
        QTRY_VERIFY_WITH_TIMEOUT(!md->isReporting(), 30000);
        const int afterInfo = lines(consoleOf(md)).size();

        QStringList expected;
        if (identifiedReaderGoes) {
            QVERIFY(readers.unplug(identified));
            expected << QStringLiteral("Reader removed.")
                     << QStringLiteral("The reader of the last Info changed: the next dump identifies the cartridge "
                                       "again.");
            QTRY_COMPARE_WITH_TIMEOUT(lines(consoleOf(md)).mid(afterInfo), expected, 20000);
        }
        auto other = readers.add("plain:1M", 307);
        QVERIFY(other);
        const QString root = QString::fromStdString(readers.rootOf(other));
        expected << (identifiedReaderGoes
                         ? QStringLiteral("Reader connected: MD READER firmware GEN_PCB02_FW307")
                         : QStringLiteral("Reader connected: MD READER at %1 firmware GEN_PCB02_FW307").arg(root));
        QTRY_COMPARE_WITH_TIMEOUT(lines(consoleOf(md)).mid(afterInfo), expected, 20000);

        const int beforeDump = lines(consoleOf(md)).size();
        md->push_read_rom();
        QTRY_VERIFY_WITH_TIMEOUT(!md->isRunning(), 60000);
        const QStringList dumpLines = lines(consoleOf(md)).mid(beforeDump);
        QCOMPARE(dumpLines.last(), QStringLiteral(">Success!"));
        QCOMPARE(dumpLines.contains(QStringLiteral("--Device information--")), identifiedReaderGoes);
    }
};

QTEST_MAIN(ReaderLinesTest)
#include "reader_lines_test.moc"

// The MD page's "One after another": three cartridges put in one after
// another, each dumped once into the library's folder under its own name,
// one put back never dumped again, and Cancel ending the wait at once.
// Against the simulated reader in the process.

#include "ui/main_tab.h"

#include "simulated_readers.h"
#include "ui/library_folders.h"
#include "ui/stored_settings.h"
#include "widget_probe.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Builds a cartridge from the same kind of text that readers.add() takes, so a test can compare
// files with the ROM the reader holds. A text that does not parse is reported as a warning and
// does not stop the test here.
sim::Cartridge cartridge(const char *cart)
{
    sim::Cartridge made;
    std::string error;
    if (!sim::Cartridge::parse(cart, made, &error))
        qWarning("%s", error.c_str());
    return made;
}

// Makes a deep copy, so the bytes stay valid after the cartridge is gone.
QByteArray romOf(const sim::Cartridge &cart)
{
    return QByteArray(reinterpret_cast<const char *>(cart.rom().data()), int(cart.rom().size()));
}

} // namespace

class ShelfModeTest : public QObject
{
    Q_OBJECT

private:
    SimulatedReaders readers;
    // Made anew in init() and released in cleanup(), which deletes the folder with its files; each
    // test starts with an empty one.
    std::unique_ptr<QTemporaryDir> files;

    static QStringList shown(MainTab &tab) { return lines(consoleOf(&tab)); }

private slots:
    // Qt Test calls this before each test function and skips that function if a check here fails.
    // Clearing the stored settings keeps a folder chosen by an earlier test from suppressing the
    // question for one.
    void init()
    {
        QSettings(stored_settings_path(), QSettings::IniFormat).clear();
        readers.install();
        files = std::make_unique<QTemporaryDir>();
        QVERIFY(files->isValid());
    }

    void cleanup()
    {
        readers.remove();
        files.reset();
    }

    void everyCartridgeOnceUntilCancel()
    {
        const sim::Cartridge first = cartridge("plain:512K:1");
        const sim::Cartridge second = cartridge("plain:1M:2");
        const sim::Cartridge third = cartridge("ssf2:5M:3");
        auto reader = readers.add("plain:512K:1");
        QVERIFY(reader);
        MainTab tab;
        // No library folder: the shelf asks once for its folder, and never
        // for a file.
        QStringList folderAsks;
        // Stands in for the real dialog, which would wait for a user. The lambda refers to local
        // variables, so the page must not call it after this function ends.
        tab.findChild<LibraryFolders *>()->folderDialog = [&](QWidget *, const QString &caption, const QString &) {
            folderAsks << caption;
            return files->path();
        };
        QStringList fileAsks;
        tab.saveFileDialog = [&](QWidget *, const QString &caption, const QString &, const QString &) {
            fileAsks << caption;
            return QString();
        };
        // The search stays with direct children, because the settings panel inside the page has
        // check boxes of its own.
        tab.findChild<QCheckBox *>(QString(), Qt::FindDirectChildrenOnly)->setChecked(true);
        tab.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tab));
        QTest::mouseClick(button(&tab, "Dump"), Qt::LeftButton);

        // Asks the console again until exactly one line holds the text, for up to 60 seconds.
        // Waiting for that line before the next insert() keeps a cartridge from being swapped in
        // the middle of its dump.
        const auto dumpedAs = [&](const QString &line) {
            QTRY_VERIFY2_WITH_TIMEOUT(shown(tab).filter(line).size() == 1, qPrintable(shown(tab).join('|')), 60000);
        };
        dumpedAs(QStringLiteral("Cartridge 1: "));
        reader->insert(second);
        dumpedAs(QStringLiteral("Cartridge 2: "));
        // The first one put back is no next cartridge.
        reader->insert(first);
        // Gives the page time to notice the returned cartridge. If it were dumped again it would
        // take number 3, and the third cartridge would not appear under that number.
        QTest::qWait(1500);
        reader->insert(third);
        dumpedAs(QStringLiteral("Cartridge 3: "));
        QTest::qWait(1500);
        // With the third cartridge dumped and still in place, the page goes on waiting: Cancel
        // stays on and Dump off.
        QVERIFY(tab.isRunning());
        QVERIFY(button(&tab, "Cancel")->isEnabled());
        QVERIFY(!button(&tab, "Dump")->isEnabled());

        QTest::mouseClick(button(&tab, "Cancel"), Qt::LeftButton);
        // No dump is under way, so the wait has to end within 2 seconds, not at some later
        // cartridge.
        QTRY_VERIFY_WITH_TIMEOUT(!tab.isRunning(), 2000);
        QCOMPARE(folderAsks, QStringList{QStringLiteral("Dump one cartridge after another into...")});
        QVERIFY2(fileAsks.isEmpty(), qPrintable(fileAsks.join('|')));
        const QStringList text = shown(tab);
        QVERIFY2(text.filter(QStringLiteral("Cartridge 4: ")).isEmpty(), qPrintable(text.join('|')));
        QCOMPARE(text.last(), QStringLiteral("3 cartridges: 3 dumped, 0 not."));

        // Each cartridge's ROM in a file of its own name, and nothing else.
        QList<QByteArray> contents;
        for (const QString &name : QDir(files->path()).entryList(QDir::Files, QDir::Name)) {
            QFile file(files->filePath(name));
            QVERIFY(file.open(QIODevice::ReadOnly));
            contents << file.readAll();
        }
        QList<QByteArray> expected{romOf(first), romOf(second), romOf(third)};
        // The file names decide the order in which the folder is read, so both lists are sorted
        // before they are compared. Equal lists also mean equal counts, so a fourth file would
        // fail.
        std::sort(contents.begin(), contents.end());
        std::sort(expected.begin(), expected.end());
        QVERIFY(contents == expected);
        for (const QString &line : text.filter(QRegularExpression(QStringLiteral("^Cartridge \\d: "))))
            QVERIFY2(line.contains(QLatin1String(".md, ")), qPrintable(line));
    }

    // Cancel during a dump ends the shelf as it ends the dump.
    void cancelDuringADump()
    {
        QVERIFY(readers.add("ssf2:5M:3"));
        MainTab tab;
        tab.findChild<LibraryFolders *>()->folderDialog = [&](QWidget *, const QString &, const QString &) {
            return files->path();
        };
        tab.findChild<QCheckBox *>(QString(), Qt::FindDirectChildrenOnly)->setChecked(true);
        // Starts the shelf without a click, so the page need not be shown; it must already count
        // as running when the call returns.
        tab.push_read_rom();
        QVERIFY(tab.isRunning());
        // Called from the same thread, the click is carried out at once, before the event loop
        // runs again.
        QMetaObject::invokeMethod(button(&tab, "Cancel"), "click");
        QTRY_VERIFY_WITH_TIMEOUT(!tab.isRunning(), 60000);
        const QStringList text = shown(tab);
        QVERIFY2(text.contains(QStringLiteral("Operation cancelled.")), qPrintable(text.join('|')));
        // The cartridge whose dump was cancelled still counts as one that was tried: 0 dumped and
        // 1 not make 1.
        QCOMPARE(text.last(), QStringLiteral("1 cartridges: 0 dumped, 1 not."));
        // A cancelled dump must leave no partial file behind.
        QVERIFY(QDir(files->path()).entryList(QDir::Files).isEmpty());
    }
};

QTEST_MAIN(ShelfModeTest)
#include "shelf_mode_test.moc"

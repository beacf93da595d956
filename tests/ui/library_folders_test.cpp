// The MD page's library folders: Read ROM's dialog starts in the ROM
// folder, Read RAM's and Write RAM's in the save folder, an unset or vanished
// folder leaves the last folder used, and the folders are kept for the next
// start. Against the simulated reader in the process.

#include "ui/main_tab.h"

#include "simulated_readers.h"
#include "ui/library_folders.h"
#include "ui/stored_settings.h"
#include "widget_probe.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

class LibraryFoldersTest : public QObject
{
    Q_OBJECT

private:
    SimulatedReaders readers;
    std::unique_ptr<QTemporaryDir> files;
    QStringList dialogDirs;

    QString folder(const QString &name)
    {
        const QString path = files->filePath(name);
        return QDir().mkpath(path) ? path : QString();
    }

    // Both file dialogs of the page answer nothing and record where they start.
    void recordDialogs(MainTab &tab)
    {
        const auto record = [this](QWidget *, const QString &, const QString &dir, const QString &) {
            dialogDirs << dir;
            return QString();
        };
        tab.saveFileDialog = record;
        tab.openFileDialog = record;
    }

    // The folder a row's dialog answers with, chosen through its button.
    static void choose(MainTab &tab, const char *row, const QString &answer)
    {
        auto *library = tab.findChild<LibraryFolders *>();
        library->folderDialog = [answer](QWidget *, const QString &, const QString &) { return answer; };
        QTest::mouseClick(library->findChild<QToolButton *>(QLatin1String(row) + QLatin1String("FolderChoose")),
                          Qt::LeftButton);
    }

    // Read ROM, Read RAM and Write RAM one after another; each dialog's folder.
    QStringList dialogFolders(MainTab &tab)
    {
        dialogDirs.clear();
        tab.push_read_rom();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!tab.isRunning(), 60000); }();
        tab.push_read_ram();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!tab.isRunning(), 60000); }();
        tab.push_write_ram();
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!tab.isRunning() && !tab.isReporting(), 60000); }();
        QStringList folders;
        for (const QString &dir : dialogDirs)
            folders << QFileInfo(dir).absolutePath();
        return folders;
    }

private slots:
    void init()
    {
        QSettings(stored_settings_path(), QSettings::IniFormat).clear();
        readers.install();
        files = std::make_unique<QTemporaryDir>();
        QVERIFY(files->isValid());
        QVERIFY(readers.add("sram:1M"));
    }

    void cleanup()
    {
        readers.remove();
        files.reset();
    }

    void dialogsStartInTheLibrary()
    {
        const QString roms = folder(QStringLiteral("roms"));
        const QString saves = folder(QStringLiteral("saves"));
        MainTab tab;
        recordDialogs(tab);
        choose(tab, "rom", roms);
        choose(tab, "save", saves);
        QCOMPARE(tab.findChild<LibraryFolders *>()->romFolder(), roms);
        QCOMPARE(dialogFolders(tab), (QStringList{roms, saves, saves}));
    }

    void foldersSurviveARestart()
    {
        const QString roms = folder(QStringLiteral("roms"));
        const QString saves = folder(QStringLiteral("saves"));
        {
            MainTab tab;
            choose(tab, "rom", roms);
            // A folder typed in is kept as one chosen with the dialog.
            auto *field = tab.findChild<LibraryFolders *>()->findChild<QLineEdit *>(QStringLiteral("saveFolderField"));
            field->setText(QDir::toNativeSeparators(saves));
            QMetaObject::invokeMethod(field, "editingFinished");
        }
        QCOMPARE(StoredSettings::read().value(QStringLiteral("library/roms")), roms);
        MainTab restarted;
        auto *library = restarted.findChild<LibraryFolders *>();
        QCOMPARE(library->romFolder(), roms);
        QCOMPARE(library->saveFolder(), saves);
        recordDialogs(restarted);
        QCOMPARE(dialogFolders(restarted), (QStringList{roms, saves, saves}));
    }

    // Without a library folder, or with one that is gone, the dialogs start
    // in the last folder used, as they did before.
    void theLastFolderWithoutALibrary()
    {
        const QString last = folder(QStringLiteral("last"));
        const QString gone = folder(QStringLiteral("gone"));
        StoredSettings stored = StoredSettings::read();
        stored.setValue(QStringLiteral("dump/folder"), last);
        stored.setValue(QStringLiteral("library/saves"), gone);
        QVERIFY(stored.write());
        QVERIFY(QDir(gone).removeRecursively());
        MainTab tab;
        recordDialogs(tab);
        QCOMPARE(dialogFolders(tab), (QStringList{last, last, last}));
    }
};

QTEST_MAIN(LibraryFoldersTest)
#include "library_folders_test.moc"

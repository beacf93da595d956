#include "app/desktop_identity.h"

#include "ui/main_tab.h"
#include "ui/stored_settings.h"

#include <QApplication>
#include <QDirIterator>
#include <QFile>
#include <QGuiApplication>
#include <QTimer>
#include <QtTest>

namespace {

// Every file under the user's folders (the test's own, tests/support).
QStringList userFiles()
{
    QStringList files;
    for (const char *variable : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) {
        QDirIterator it(qEnvironmentVariable(variable), QDir::Files | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
    }
    files.sort();
    return files;
}

// Shows one of the MD page's file dialogs, as Dump and Write RAM do, and
// closes it unanswered once it is up.
void closeUnanswered(const MainTab::SaveFileDialog &ask, QWidget *parent)
{
    bool closed = false;
    QTimer::singleShot(0, [&closed] {
        QTRY_VERIFY(QApplication::activeModalWidget() != nullptr);
        QApplication::activeModalWidget()->close();
        closed = true;
    });
    const QString chosen = ask(parent, QStringLiteral("Save the ROM"), QDir::tempPath(), QStringLiteral("MD Rom (*.md)"));
    QVERIFY(closed);
    QVERIFY(chosen.isEmpty());
}

// The value of `key` in the [Desktop Entry] group of a desktop file.
QString desktopEntry(const QString &path, const QString &key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('[')))
            inEntry = line == QLatin1String("[Desktop Entry]");
        else if (inEntry && line.startsWith(key + QLatin1Char('=')))
            return line.mid(key.size() + 1);
    }
    return QString();
}

} // namespace

class DesktopIdentityTest : public QObject
{
    Q_OBJECT

private slots:
    // Without the identity, Qt's file dialog leaves its state in
    // QtProject.conf: the check below sees what it looks for.
    void qtsFileDialogWritesItsStateByDefault()
    {
        MainTab tab;
        closeUnanswered(tab.saveFileDialog, &tab);
        const QString qtsOwn = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/QtProject.conf");
        QVERIFY2(userFiles().contains(qtsOwn), qPrintable(userFiles().join(QLatin1Char(' '))));
        QVERIFY(QFile::remove(qtsOwn));
    }

    void namesTheProgramAndItsDesktopFile()
    {
        set_desktop_identity();
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("mdreader"));
        QCOMPARE(QCoreApplication::organizationDomain(), QStringLiteral(MDREADER_ORGANIZATION_DOMAIN));
        QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral(MDREADER_APPSTREAM_ID));
        // X11 desktops match the window's WM_CLASS, whose class is the
        // application name, with the desktop file's StartupWMClass.
        QCOMPARE(desktopEntry(QStringLiteral(MDREADER_DESKTOP_FILE), QStringLiteral("StartupWMClass")),
                 QCoreApplication::applicationName());
    }

    // The save and the open dialog of the MD page, closed, leave nothing in
    // the user's folders but the program's own settings: Qt's are kept in
    // memory.
    void fileDialogsLeaveNothingBehind()
    {
        set_desktop_identity();
        MainTab tab;
        closeUnanswered(tab.saveFileDialog, &tab);
        closeUnanswered(tab.openFileDialog, &tab);
        QStringList written = userFiles();
        written.removeOne(stored_settings_path());
        QVERIFY2(written.isEmpty(), qPrintable(written.join(QLatin1Char(' '))));
    }
};

QTEST_MAIN(DesktopIdentityTest)
#include "desktop_identity_test.moc"

#include "app/desktop_identity.h"

#include <QFile>
#include <QGuiApplication>
#include <QtTest>

namespace {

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
};

QTEST_MAIN(DesktopIdentityTest)
#include "desktop_identity_test.moc"

#include "app/desktop_identity.h"

#include <QGuiApplication>
#include <QSettings>

void set_desktop_identity()
{
    QCoreApplication::setOrganizationName(QStringLiteral(MDREADER_ORGANIZATION));
    QCoreApplication::setOrganizationDomain(QStringLiteral(MDREADER_ORGANIZATION_DOMAIN));
    QCoreApplication::setApplicationName(QStringLiteral("mdreader"));
    QGuiApplication::setDesktopFileName(QStringLiteral(MDREADER_DESKTOP_ID));
    // Qt's own settings (NativeFormat, the default) are looked for under the
    // user's folder set here. /dev/null holds no file, and none can be made
    // in it, by root either: nothing is read, and nothing is written, not
    // even a lock file.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("/dev/null"));
}

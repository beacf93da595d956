#include "app/desktop_identity.h"

#include <QGuiApplication>

void set_desktop_identity()
{
    QCoreApplication::setOrganizationName(QStringLiteral(MDREADER_ORGANIZATION));
    QCoreApplication::setOrganizationDomain(QStringLiteral(MDREADER_ORGANIZATION_DOMAIN));
    QCoreApplication::setApplicationName(QStringLiteral("mdreader"));
    QGuiApplication::setDesktopFileName(QStringLiteral(MDREADER_DESKTOP_ID));
}

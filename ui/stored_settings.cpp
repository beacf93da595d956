/*
 * Builds the settings file's path; creates neither folder nor file.
 */
#include "ui/stored_settings.h"

#include <QStandardPaths>

QString stored_settings_path()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/mdreader/mdreader.conf");
}

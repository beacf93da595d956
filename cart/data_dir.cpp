#include "cart/data_dir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QString data_dir_for(const QString &programDir)
{
    if (QFileInfo(programDir + QStringLiteral("/mapper")).isDir())
        return programDir;
    // Where the install rules put the data, relative to where they put the
    // programs; set by the build.
    const QString installed = QDir::cleanPath(programDir + QLatin1Char('/') + QStringLiteral(MDREADER_DATA_FROM_BIN));
    if (QFileInfo(installed).isDir())
        return installed;
    return programDir;
}

QString program_data_dir()
{
    return data_dir_for(QCoreApplication::applicationDirPath());
}

/*
 * Creates one folder for its owner alone, or accepts a folder already there.
 */
#include "cart/user_file.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

bool make_user_folder(const QString &folder)
{
    return ::mkdir(QFile::encodeName(folder).constData(), 0700) == 0 || (errno == EEXIST && QFileInfo(folder).isDir());
}

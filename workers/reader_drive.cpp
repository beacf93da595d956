#include "workers/reader_drive.h"

#include "device/protocol.h"

#include <QFile>

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace {

bool is_regular(const QByteArray &path)
{
    struct stat st;
    return lstat(path.constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// A reader's root holds its marker and its command file.
bool holds_reader_files(const QByteArray &folder)
{
    const QByteArray base = folder.endsWith('/') ? folder : folder + '/';
    return is_regular(base + protocol::kMarkerFile) && is_regular(base + protocol::kCommandFile);
}

} // namespace

QString reader_drive_holding(const QString &folder)
{
    char resolved[PATH_MAX];
    if (!::realpath(QFile::encodeName(folder).constData(), resolved))
        return QString();
    QByteArray current(resolved);
    struct stat here;
    if (stat(current.constData(), &here) != 0)
        return QString();
    // Up to the top of the folder's own filesystem and no further: a folder
    // above that is on another drive.
    for (;;) {
        if (holds_reader_files(current))
            return QFile::decodeName(current);
        if (current == "/")
            return QString();
        const int slash = current.lastIndexOf('/');
        const QByteArray parent = slash <= 0 ? QByteArray("/") : current.left(slash);
        struct stat above;
        if (stat(parent.constData(), &above) != 0 || above.st_dev != here.st_dev)
            return QString();
        current = parent;
    }
}

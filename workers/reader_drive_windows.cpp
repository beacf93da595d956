#include "workers/reader_drive.h"

#include "device/protocol.h"
#include "device/windows_platform.h"

#include <QDir>
#include <QFileInfo>

#include <windows.h>

namespace {

bool is_regular(const QString &path)
{
    const DWORD attributes = GetFileAttributesW(windows_paths::wide(path.toStdString()).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES
           && !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE));
}

// A reader's root holds its marker and its command file.
bool holds_reader_files(const QString &folder)
{
    const QString base = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return is_regular(base + QLatin1String(protocol::kMarkerFile))
           && is_regular(base + QLatin1String(protocol::kCommandFile));
}

} // namespace

QString reader_drive_holding(const QString &folder)
{
    const QString resolved = QFileInfo(folder).canonicalFilePath();
    if (resolved.isEmpty())
        return QString();
    // The folder's own volume, up to its root (a folder a volume is mounted
    // at ends the walk as a root does) and no further.
    wchar_t root[MAX_PATH + 1] = {};
    const std::wstring native = windows_paths::wide(resolved.toStdString());
    if (!GetVolumePathNameW(native.c_str(), root, MAX_PATH + 1))
        return QString();
    const QString top = QDir::cleanPath(QDir::fromNativeSeparators(QString::fromWCharArray(root)));
    QString current = QDir::cleanPath(resolved);
    for (;;) {
        if (holds_reader_files(current))
            return QDir::toNativeSeparators(current);
        if (current.compare(top, Qt::CaseInsensitive) == 0)
            return QString();
        const QString parent = QFileInfo(current).path();
        if (parent == current)
            return QString();
        current = parent;
    }
}

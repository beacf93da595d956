// The index cache's files on Windows: read only as plain files, never
// through a link; written to a new file beside the name and moved over it.
#include "cart/nointro_index.h"

#include "cart/dat_parser.h"
#include "device/windows_files.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

bool DatIndex::readFile(const QString &path, const DatStamp &stamp)
{
    std::string bytes;
    std::string error;
    if (windows_files::read_plain_file(path.toStdString(), uint64_t(kDatMaxFileBytes) * 3, bytes, error)
        != windows_files::Read::Done
        || bytes.empty())
        return false;
    return read(QByteArray(bytes.data(), int(bytes.size())), stamp);
}

bool private_folder(const QString &path)
{
    // The user's profile folders are the user's alone; one that exists is
    // used only when it is a folder, not a link to one.
    if (!QDir().mkpath(path))
        return false;
    const QFileInfo folder(path);
    return folder.isDir() && !folder.isSymLink();
}

bool write_cache_file(const QString &path, const QByteArray &bytes)
{
    // QSaveFile writes a new file beside the name and moves it over it:
    // whatever stands under the name is replaced, never written through.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

#include "cart/user_file.h"

#include "device/windows_platform.h"

#include <QFileInfo>

#include <windows.h>

bool make_user_folder(const QString &folder)
{
    // The folder takes its parent's permissions: in the user's profile, the user's alone.
    return CreateDirectoryW(windows_paths::wide(folder.toStdString()).c_str(), nullptr)
           || (GetLastError() == ERROR_ALREADY_EXISTS && QFileInfo(folder).isDir());
}

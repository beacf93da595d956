#include "device/reader_lock.h"

#include "device/platform.h"
#include "device/windows_platform.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

#include <io.h>
#include <windows.h>

// Windows has no flock on a folder, and LockFileEx does not take a folder's
// handle: the lock is a mutex named after the volume in the global
// namespace ("Global\\..."), which every process of every session meets.
// Its existence is the lock (it is never waited on, so no thread owns it):
// the first process to create it holds the reader until its handle closes,
// also when the process ends. A name another user made first cannot be
// opened by us and counts as held. Who holds it the system does not tell.

namespace {

std::mutex inProcessMutex;
std::set<std::string> inProcessHeld;

// The volume's own name (\\?\Volume{GUID}\), the same through every letter
// or folder it is mounted at; else the root's serial number and file index.
std::wstring lock_name(const std::string &root, HANDLE folder)
{
    std::wstring path = windows_paths::wide(root);
    if (!path.empty() && path.back() != L'\\')
        path += L'\\';
    wchar_t volume[MAX_PATH] = {};
    std::wstring key;
    if (GetVolumeNameForVolumeMountPointW(path.c_str(), volume, MAX_PATH)) {
        key = volume;
    } else {
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(folder, &info))
            return std::wstring();
        wchar_t text[64];
        std::swprintf(text, 64, L"%08lX-%08lX%08lX", info.dwVolumeSerialNumber, info.nFileIndexHigh,
                      info.nFileIndexLow);
        key = text;
    }
    // A backslash would name a namespace.
    for (wchar_t &c : key) {
        if (c == L'\\')
            c = L'_';
    }
    return L"Global\\mdreader-reader-" + key;
}

} // namespace

ReaderLock::ReaderLock(const std::string &root) : rootPath(root)
{
    // Not through the device trace: the lock is no access of the reader.
    bool inProcess = false;
    int error = 0;
    const int handle = installed_platform().open_lock_handle(root, inProcess, error);
    if (handle >= 0)
        lockFolder(handle);
    else if (inProcess)
        lockInProcess();
    else
        reason = root + ": " + std::strerror(error ? error : ENOENT);
}

void ReaderLock::lockFolder(int handle)
{
    fd = handle;
    const std::wstring name = lock_name(rootPath, reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
    HANDLE object = name.empty() ? nullptr : CreateMutexW(nullptr, FALSE, name.c_str());
    const DWORD why = GetLastError();
    if (object && why != ERROR_ALREADY_EXISTS) {
        named = object;
        locked = true;
        return;
    }
    if (object || why == ERROR_ACCESS_DENIED)
        busy = true;
    else
        reason = rootPath + ": the reader's lock cannot be made (error " + std::to_string(why) + ")";
    if (object)
        CloseHandle(object);
    _close(fd);
    fd = -1;
}

void ReaderLock::lockInProcess()
{
    const std::lock_guard<std::mutex> guard(inProcessMutex);
    if (!inProcessHeld.insert(rootPath).second) {
        busy = true;
        pid = long(GetCurrentProcessId());
        return;
    }
    processKey = rootPath;
    locked = true;
}

ReaderLock::~ReaderLock()
{
    if (named)
        CloseHandle(static_cast<HANDLE>(named));
    if (fd >= 0)
        _close(fd);
    if (!processKey.empty()) {
        const std::lock_guard<std::mutex> guard(inProcessMutex);
        inProcessHeld.erase(processKey);
    }
}

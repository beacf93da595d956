// Where a dump's bytes go, on Windows: the twin of output_file.cpp. A file,
// new or existing, is replaced through a new one beside it, flushed to the
// device and moved over the name (MoveFileExW, write-through); a symbolic
// link is written through to its target; a device (CON, NUL, a COM port) or
// a named pipe is written directly; a folder is refused.
#include "workers/output_file.h"

#include "device/windows_platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <io.h>
#include <windows.h>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("OutputFile", text);
}

QString system_reason(DWORD error)
{
    wchar_t text[512] = {};
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                                        MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text, 512, nullptr);
    QString out = QString::fromWCharArray(text, int(length)).trimmed();
    while (out.endsWith(QLatin1Char('.')))
        out.chop(1);
    return out.isEmpty() ? QStringLiteral("error %1").arg(error) : out;
}

std::wstring wide(const QString &path)
{
    return windows_paths::wide(path.toStdString());
}

struct Handle {
    explicit Handle(HANDLE handle) : handle(handle) {}
    ~Handle()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    bool open() const { return handle != INVALID_HANDLE_VALUE; }
    HANDLE handle;
};

bool write_handle(HANDLE handle, const char *data, qint64 size, QString &reason)
{
    qint64 done = 0;
    while (done < size) {
        DWORD wrote = 0;
        const DWORD chunk = DWORD(std::min<qint64>(size - done, 1 << 30));
        if (!WriteFile(handle, data + done, chunk, &wrote, nullptr) || wrote == 0) {
            reason = system_reason(GetLastError());
            return false;
        }
        done += wrote;
    }
    return true;
}

bool write_direct(const QString &path, const char *data, qint64 size, QString &reason)
{
    const Handle file(CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    if (!file.open()) {
        reason = system_reason(GetLastError());
        return false;
    }
    return write_handle(file.handle, data, size, reason);
}

// A new hidden file beside `path` with the bytes, on the device, then moved
// over the name (or given it only while it is free, with `replace` false).
bool write_beside(const QString &path, const char *data, qint64 size, bool replace, QString &reason)
{
    const QFileInfo info(path);
    const QString temp = info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.')
                         + QString::number(QRandomGenerator::global()->generate() % 78364164096ull, 36);
    const std::wstring tempName = wide(temp);
    {
        const Handle file(CreateFileW(tempName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_WRITE_THROUGH, nullptr));
        if (!file.open()) {
            reason = system_reason(GetLastError());
            return false;
        }
        if (!write_handle(file.handle, data, size, reason) || !FlushFileBuffers(file.handle)) {
            if (reason.isEmpty())
                reason = system_reason(GetLastError());
            CloseHandle(file.handle);
            const_cast<Handle &>(file).handle = INVALID_HANDLE_VALUE;
            DeleteFileW(tempName.c_str());
            return false;
        }
    }
    SetFileAttributesW(tempName.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (MoveFileExW(tempName.c_str(), wide(path).c_str(),
                    MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0)))
        return true;
    const DWORD error = GetLastError();
    DeleteFileW(tempName.c_str());
    reason = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? tr("File exists") : system_reason(error);
    return false;
}

} // namespace

bool resolve_output(const QString &path, OutputTarget &target, QString &reason)
{
    if (path.isEmpty()) {
        reason = tr("No file name");
        return false;
    }
    // A link is followed to the file it names, which is then replaced.
    const QFileInfo given(QFileInfo(path).absoluteFilePath());
    const QString current = given.isSymLink() ? QFileInfo(given.symLinkTarget()).absoluteFilePath()
                                              : given.absoluteFilePath();
    const std::wstring name = wide(current);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        reason = tr("Is a directory");
        return false;
    }
    // What stands there: a file on a disk, a device or a pipe.
    const Handle open(CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    if (open.open()) {
        const DWORD type = GetFileType(open.handle);
        if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
            target = OutputTarget{OutputTarget::Direct, current, -1, type == FILE_TYPE_PIPE};
            return true;
        }
        if (type != FILE_TYPE_DISK) {
            reason = tr("Not a file");
            return false;
        }
        if (attributes & FILE_ATTRIBUTE_READONLY) {
            reason = system_reason(ERROR_ACCESS_DENIED);
            return false;
        }
    } else if (GetLastError() == ERROR_PATH_NOT_FOUND || !QFileInfo(QFileInfo(current).absolutePath()).isDir()) {
        reason = tr("No such folder");
        return false;
    }
    target = OutputTarget{OutputTarget::Atomic, current, -1};
    return true;
}

bool write_output(const QString &path, const char *data, qint64 size, QString &reason, ExistingOutput existing)
{
    if (existing == ExistingOutput::Keep) {
        if (path.isEmpty()) {
            reason = tr("No file name");
            return false;
        }
        return write_beside(QFileInfo(path).absoluteFilePath(), data, size, false, reason);
    }
    OutputTarget target;
    if (!resolve_output(path, target, reason))
        return false;
    switch (target.kind) {
    case OutputTarget::Descriptor:
        return write_handle(reinterpret_cast<HANDLE>(_get_osfhandle(target.descriptor)), data, size, reason);
    case OutputTarget::Direct:
        return write_direct(target.path, data, size, reason);
    case OutputTarget::Atomic:
        break;
    }
    return write_beside(target.path, data, size, true, reason);
}

bool output_is_terminal(const OutputTarget &target)
{
    DWORD mode = 0;
    if (target.kind == OutputTarget::Descriptor)
        return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(target.descriptor)), &mode) != 0;
    if (target.kind != OutputTarget::Direct || target.fifo)
        return false;
    const Handle device(CreateFileW(wide(target.path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    return device.open() && GetConsoleMode(device.handle, &mode) != 0;
}

bool output_is_stdout(const OutputTarget &target)
{
    return target.kind == OutputTarget::Descriptor && target.descriptor == 1;
}

bool hold_fifo_reader(const OutputTarget &, int &held, QString &)
{
    // A named pipe takes a writer only while a reader holds it: there is
    // nothing to hold open before the write.
    held = -1;
    return true;
}

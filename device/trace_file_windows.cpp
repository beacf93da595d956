#include "device/trace_file.h"

#include "device/windows_files.h"

#include <fcntl.h>
#include <io.h>

std::FILE *open_trace_file(const std::string &path, std::string &why)
{
    // Never through a link, and only a plain file: a name planted in a
    // shared folder leads the trace nowhere else, a pipe cannot hold it.
    const HANDLE handle = windows_files::open_plain_file(path, FILE_APPEND_DATA, true, why);
    if (handle == INVALID_HANDLE_VALUE) {
        if (why == "it is not a regular file")
            why = "it is a link or no regular file, which a trace is never written to";
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_APPEND | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        why = "no descriptor is free";
        return nullptr;
    }
    std::FILE *file = _fdopen(fd, "ab");
    if (!file) {
        _close(fd);
        why = "no stream is free";
    }
    return file;
}

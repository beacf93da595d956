#pragma once
// Files of the user's on Windows (the DATs' index cache, the board table,
// the device trace), opened the way the Linux code opens them with
// O_NOFOLLOW and O_NONBLOCK: never through a link (a reparse point is
// opened as itself and refused), and only a file on a disk is read, never a
// device or a pipe that could keep a read waiting. Names are UTF-8.

#include <cstdint>
#include <string>

#include <windows.h>

namespace windows_files {

enum class Read {
    Done,       // `bytes` holds the whole file
    Missing,    // nothing at the path
    NotRegular, // a folder, a link, a device or a pipe
    TooLarge,   // more than the bound, or grown past it while read
    Failed,     // `error` says why
};

// Reads the whole plain file at `path`, at most `maxBytes` of it.
Read read_plain_file(const std::string &path, uint64_t maxBytes, std::string &bytes, std::string &error);
// Opens the plain file at `path` with `access`, created when missing and
// `create`; INVALID_HANDLE_VALUE, with `error`, for anything else, and in
// `code` the system's error code (0 for a file that is no plain one).
HANDLE open_plain_file(const std::string &path, DWORD access, bool create, std::string &error,
                       DWORD *code = nullptr);
// The system's text for an error code.
std::string error_text(DWORD error);

} // namespace windows_files

/*
 * Opens and reads regular files on Windows and turns system error codes into text. read_plain_file
 * goes through open_plain_file, which refuses links, folders and devices, and it tells the cause
 * of a failure by the error code handed back. Both fill in their messages with error_text.
 */
#include "device/windows_files.h"

#include "device/windows_platform.h"

#include <algorithm>

namespace windows_files {

std::string error_text(DWORD error)
{
    wchar_t text[512] = {};
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                                        MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text, 512, nullptr);
    std::string out = windows_paths::utf8(std::wstring(text, length));
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.' || out.back() == ' '))
        out.pop_back();
    // The text is empty when the system has no message for the code, so 5 would then give "error
    // 5".
    return out.empty() ? "error " + std::to_string(error) : out;
}

// On success the caller owns the handle. On failure `code` holds the system's error, or 0 when the
// refusal came from the checks here.
HANDLE open_plain_file(const std::string &path, DWORD access, bool create, std::string &error, DWORD *code)
{
    DWORD ignored = 0;
    DWORD &why = code ? *code : ignored;
    why = 0;
    const std::wstring name = windows_paths::wide(path);
    if (name.empty()) {
        error = "its name is no UTF-8";
        return INVALID_HANDLE_VALUE;
    }
    // A link is opened itself, not its target; otherwise the reparse point test below would see
    // the target's attributes.
    const HANDLE file = CreateFileW(name.c_str(), access, FILE_SHARE_READ, nullptr, create ? OPEN_ALWAYS : OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        why = GetLastError();
        error = error_text(why);
        return file;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info)
        || (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))) {
        CloseHandle(file);
        error = "it is not a regular file";
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

Read read_plain_file(const std::string &path, uint64_t maxBytes, std::string &bytes, std::string &error)
{
    bytes.clear();
    DWORD why = 0;
    const HANDLE file = open_plain_file(path, GENERIC_READ, false, error, &why);
    if (file == INVALID_HANDLE_VALUE) {
        if (why == 0)
            return Read::NotRegular;
        return why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND ? Read::Missing : Read::Failed;
    }
    LARGE_INTEGER size;
    Read result = Read::Done;
    if (!GetFileSizeEx(file, &size)) {
        error = error_text(GetLastError());
        result = Read::Failed;
    } else if (uint64_t(size.QuadPart) > maxBytes) {
        result = Read::TooLarge;
    } else {
        // One byte more than the size is asked for: a file that grew is seen.
        bytes.resize(size_t(size.QuadPart) + 1);
        size_t done = 0;
        for (;;) {
            DWORD got = 0;
            // Reads go in pieces of at most 1 MiB, as ReadFile counts in a DWORD; `want` reaches 0
            // only once the extra byte is filled too.
            const DWORD want = DWORD(std::min<size_t>(bytes.size() - done, 1u << 20));
            if (want == 0)
                break;
            if (!ReadFile(file, &bytes[done], want, &got, nullptr)) {
                error = error_text(GetLastError());
                result = Read::Failed;
                break;
            }
            if (got == 0)
                break;
            done += got;
        }
        // With a size of 10, 11 bytes are asked for; an eleventh arriving means growth, reported
        // as TooLarge whatever `maxBytes` is.
        if (result == Read::Done && done > uint64_t(size.QuadPart))
            result = Read::TooLarge;
        bytes.resize(done);
    }
    CloseHandle(file);
    // A partial read is dropped, so `bytes` holds content only with Done.
    if (result != Read::Done)
        bytes.clear();
    return result;
}

} // namespace windows_files

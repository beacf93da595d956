/*
 * Reads a script file through Win32 calls and passes the bytes to decode_script_source. The path
 * is converted from UTF-8 to UTF-16 for opening, the opened handle is checked for type and size,
 * and the loop then reads to the end. System errors become text through system_message, and
 * decoding happens only after a complete read.
 */
#include "script/script_source.h"

#include <windows.h>

namespace {

const std::string kTooLarge = "it is larger than " + std::to_string(kMaxScriptFileSize >> 20) + " MiB";

// The first call only measures, the second converts. An empty result stands for failure: malformed
// UTF-8 and an empty path both give it.
std::wstring wide(const std::string &text)
{
    const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), nullptr, 0);
    if (size <= 0)
        return std::wstring();
    std::wstring out(size_t(size), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), int(text.size()), &out[0], size);
    return out;
}

std::string system_message(DWORD error)
{
    char text[256] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                                        MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text, sizeof text, nullptr);
    std::string out(text, length);
    // System texts end in a full stop and a line break, while compile_script_file adds its own
    // full stop: "Access is denied.\r\n" becomes "Access is denied".
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.'))
        out.pop_back();
    return out.empty() ? "error " + std::to_string(error) : out;
}

} // namespace

ScriptSource read_script_source(const std::string &path)
{
    ScriptSource source;
    const std::wstring name = wide(path);
    if (name.empty()) {
        source.error = "its name is no UTF-8";
        return source;
    }
    // A named pipe or a device in the script's place is refused before any
    // read could wait on it.
    const HANDLE file = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        source.error = system_message(GetLastError());
        return source;
    }
    BY_HANDLE_FILE_INFORMATION info;
    LARGE_INTEGER size;
    // The type is checked first, so file information and size are asked only of a disk file.
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info)
        || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || !GetFileSizeEx(file, &size)) {
        source.error = "it is not a regular file";
    } else if (size.QuadPart > kMaxScriptFileSize) {
        source.error = kTooLarge;
    } else {
        // One byte more than allowed shows a file that grew since its size was read.
        std::string bytes;
        char chunk[65536];
        for (;;) {
            DWORD got = 0;
            if (!ReadFile(file, chunk, sizeof chunk, &got, nullptr)) {
                source.error = system_message(GetLastError());
                break;
            }
            // A successful read of no bytes is the end of the file.
            if (got == 0)
                break;
            bytes.append(chunk, got);
            if (int64_t(bytes.size()) > kMaxScriptFileSize) {
                source.error = kTooLarge;
                break;
            }
        }
        if (source.error.empty())
            source = decode_script_source(bytes);
    }
    CloseHandle(file);
    return source;
}

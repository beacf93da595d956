#include "script/script_channel.h"

#include <io.h>
#include <windows.h>

// Each end is a named pipe in message mode. The dump's end is overlapped
// (its serve loop waits on it and on the output at once), the script's is
// not; every transfer here passes an OVERLAPPED and waits for it, which
// serves both kinds of handle.

namespace {

// 1 with the bytes moved, 0 when the other end is gone, -1 otherwise
// (ERROR_MORE_DATA: a packet longer than `size`).
int transfer(int fd, bool write, void *data, DWORD size, DWORD &moved)
{
    const HANDLE pipe = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    if (pipe == INVALID_HANDLE_VALUE)
        return -1;
    OVERLAPPED at = {};
    at.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!at.hEvent)
        return -1;
    moved = 0;
    BOOL done = write ? WriteFile(pipe, data, size, nullptr, &at) : ReadFile(pipe, data, size, nullptr, &at);
    if (done || GetLastError() == ERROR_IO_PENDING)
        done = GetOverlappedResult(pipe, &at, &moved, TRUE);
    const DWORD error = done ? 0 : GetLastError();
    CloseHandle(at.hEvent);
    if (done)
        return 1;
    return error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED || error == ERROR_NO_DATA ? 0 : -1;
}

} // namespace

bool send_script_message(int socket, const ScriptMessage &message)
{
    const DWORD size = DWORD(script_message_size(message));
    DWORD sent = 0;
    return transfer(socket, true, const_cast<ScriptMessage *>(&message), size, sent) == 1 && sent == size;
}

int receive_script_message(int socket, ScriptMessage &message, bool)
{
    DWORD got = 0;
    const int result = transfer(socket, false, &message, sizeof message, got);
    if (result <= 0)
        return result;
    // A packet of no bytes is none; a longer one than a message failed above.
    return got > 0 && script_message_valid(message, got) ? 1 : -1;
}

bool send_script_answer(int socket, int32_t answer)
{
    DWORD sent = 0;
    return transfer(socket, true, &answer, sizeof answer, sent) == 1 && sent == sizeof answer;
}

int receive_script_answer(int socket, int32_t &answer)
{
    int32_t value = 0;
    DWORD got = 0;
    const int result = transfer(socket, false, &value, sizeof value, got);
    if (result <= 0)
        return result;
    if (got != sizeof value)
        return -1;
    answer = value;
    return 1;
}

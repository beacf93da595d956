#include "script/script_channel.h"

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/types.h>

namespace {

constexpr size_t kHeaderSize = offsetof(ScriptMessage, text);

bool has_text(ScriptMessageKind kind)
{
    return kind == ScriptMessageKind::Print || kind == ScriptMessageKind::Error || kind == ScriptMessageKind::Notice
           || kind == ScriptMessageKind::Append || kind == ScriptMessageKind::ErrorDetail;
}

bool valid(const ScriptMessage &message, size_t received)
{
    switch (message.kind) {
    case ScriptMessageKind::Read:
    case ScriptMessageKind::ReadByte:
    case ScriptMessageKind::Loaded:
    case ScriptMessageKind::Finished:
        return received == kHeaderSize;
    case ScriptMessageKind::Write:
        return received == kHeaderSize && message.count >= 1 && message.count <= kMaxWritePairs;
    case ScriptMessageKind::Print:
    case ScriptMessageKind::Error:
    case ScriptMessageKind::ErrorDetail:
    case ScriptMessageKind::Notice:
        return message.length <= kMaxScriptLine && received == kHeaderSize + message.length;
    case ScriptMessageKind::Append:
        return message.length >= 1 && message.length <= kMaxScriptLine && received == kHeaderSize + message.length;
    }
    return false;
}

} // namespace

size_t script_message_size(const ScriptMessage &message)
{
    return has_text(message.kind) && message.length <= kMaxScriptLine ? kHeaderSize + message.length : kHeaderSize;
}

bool send_script_message(int socket, const ScriptMessage &message)
{
    const size_t size = script_message_size(message);
    ssize_t sent;
    do
        sent = ::send(socket, &message, size, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(size);
}

int receive_script_message(int socket, ScriptMessage &message, bool interruptible)
{
    ssize_t got;
    for (;;) {
        got = ::recv(socket, &message, sizeof message, MSG_TRUNC);
        if (got >= 0 || errno != EINTR)
            break;
        if (interruptible)
            return -2;
    }
    if (got == 0)
        return 0;
    if (got < 0)
        return errno == ECONNRESET ? 0 : -1;
    // MSG_TRUNC gives the packet's real size: a longer one is refused.
    if (size_t(got) > sizeof message || !valid(message, size_t(got)))
        return -1;
    return 1;
}

bool send_script_answer(int socket, int32_t answer)
{
    ssize_t sent;
    do
        sent = ::send(socket, &answer, sizeof answer, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent == static_cast<ssize_t>(sizeof answer);
}

int receive_script_answer(int socket, int32_t &answer)
{
    int32_t value = 0;
    const ssize_t got = ::recv(socket, &value, sizeof value, MSG_TRUNC);
    if (got < 0 && errno == EINTR)
        return -2;
    if (got == 0 || (got < 0 && errno == ECONNRESET))
        return 0;
    if (got != static_cast<ssize_t>(sizeof value))
        return -1;
    answer = value;
    return 1;
}

/*
 * Moves messages and int32_t answers over the socket, a packet at a time, and turns the results of
 * the system calls into the return values that callers act on.
 */
#include "script/script_channel.h"

#include <cerrno>

#include <sys/socket.h>
#include <sys/types.h>

bool send_script_message(int socket, const ScriptMessage &message)
{
    const size_t size = script_message_size(message);
    ssize_t sent;
    // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE, where SIGPIPE would by default
    // end the process.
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
    if (size_t(got) > sizeof message || !script_message_valid(message, size_t(got)))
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
    // An interruption is handed back, not retried, so the caller decides whether to wait again;
    // answer is written only once a packet of exactly four bytes has arrived.
    if (got < 0 && errno == EINTR)
        return -2;
    if (got == 0 || (got < 0 && errno == ECONNRESET))
        return 0;
    if (got != static_cast<ssize_t>(sizeof value))
        return -1;
    answer = value;
    return 1;
}

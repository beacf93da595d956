/*
 * Turns the script natives' calls into messages on the link and keeps count of how much of the
 * dump's size is filled. Requests that need a result go through ask, which blocks until the answer
 * arrives; text lines, loaded and finish are sent without waiting for one. The first failed send
 * or receive clears m_linked for good, after which nothing more is sent and scriptCancelRequested
 * returns true. Full reads and fully accepted append chunks advance m_done, which scriptRoom
 * subtracts from the size.
 */
#include "runner/remote_owner.h"

#include <algorithm>
#include <cstring>

volatile sig_atomic_t RemoteOwner::stopRequested = 0;

// A lost link and a real answer of 0 both return 0, so a caller that must tell them apart checks
// m_linked afterwards.
int32_t RemoteOwner::ask(const ScriptMessage &request)
{
    if (!m_linked || !send_script_message(m_socket, request)) {
        m_linked = false;
        return 0;
    }
    int32_t answer = 0;
    // Only the receive is repeated after an interruption: sending the request again would leave
    // two answers queued and pair later requests with the wrong one.
    for (;;) {
        const int got = receive_script_answer(m_socket, answer);
        if (got == 1)
            return answer;
        if (got != -2) {
            m_linked = false;
            return 0;
        }
        // A stop request while the dump serves this one: its answer still comes.
    }
}

int32_t RemoteOwner::scriptRead(uint32_t address, uint32_t length)
{
    ScriptMessage request{ScriptMessageKind::Read};
    request.address = address;
    request.length = length;
    const int32_t delivered = ask(request);
    // A short read leaves m_done alone, so the room stays as it was.
    if (delivered > 0 && uint32_t(delivered) == length)
        m_done += delivered;
    return delivered;
}

int32_t RemoteOwner::scriptWrite(const int32_t *addresses, const int32_t *values, int count)
{
    ScriptMessage request{ScriptMessageKind::Write};
    request.count = std::min(count, kMaxWritePairs);
    std::copy(addresses, addresses + request.count, request.addresses);
    std::copy(values, values + request.count, request.values);
    return ask(request);
}

int32_t RemoteOwner::scriptReadByte(uint32_t address)
{
    ScriptMessage request{ScriptMessageKind::ReadByte};
    request.address = address;
    // A link that is gone answers 0, which is no byte.
    if (!m_linked)
        return -1;
    const int32_t value = ask(request);
    return m_linked ? value : -1;
}

int32_t RemoteOwner::scriptAppend(const uint8_t *bytes, uint32_t count)
{
    int32_t placed = 0;
    while (count > 0) {
        ScriptMessage request{ScriptMessageKind::Append};
        // With at most 1023 bytes a message, 2500 bytes go as 1023, 1023 and 454.
        request.length = std::min<uint32_t>(count, kMaxScriptLine);
        std::memcpy(request.text, bytes, request.length);
        const int32_t answer = ask(request);
        if (answer != int32_t(request.length))
            return placed + std::max(answer, 0);
        m_done += answer;
        placed += answer;
        bytes += answer;
        count -= uint32_t(answer);
    }
    return placed;
}

int32_t RemoteOwner::scriptInput(uint32_t offset, uint32_t count, uint8_t *out) const
{
    // Testing offset first keeps the subtraction from wrapping: with 100 bytes held, offset 90 and
    // count 20, 20 exceeds the 10 left and nothing is copied.
    if (offset > m_input.size() || count > m_input.size() - offset)
        return 0;
    std::copy(m_input.begin() + offset, m_input.begin() + offset + count, out);
    return int32_t(count);
}

void RemoteOwner::sendText(ScriptMessageKind kind, const std::string &text)
{
    if (!m_linked)
        return;
    ScriptMessage message{kind};
    message.length = uint32_t(std::min(text.size(), kMaxScriptLine));
    std::memcpy(message.text, text.data(), message.length);
    m_linked = send_script_message(m_socket, message);
}

void RemoteOwner::scriptLog(const std::string &text)
{
    sendText(ScriptMessageKind::Print, text);
}

void RemoteOwner::scriptError(const std::string &text)
{
    sendText(ScriptMessageKind::Error, text);
}

void RemoteOwner::scriptErrorDetail(const std::string &text)
{
    sendText(ScriptMessageKind::ErrorDetail, text);
}

void RemoteOwner::notice(const std::string &text)
{
    sendText(ScriptMessageKind::Notice, text);
}

bool RemoteOwner::scriptCancelRequested() const
{
    // With the dump gone nobody waits for the result.
    return stopRequested != 0 || !m_linked;
}

void RemoteOwner::loaded()
{
    if (m_linked)
        m_linked = send_script_message(m_socket, ScriptMessage{ScriptMessageKind::Loaded});
}

void RemoteOwner::finish(ScriptOutcome outcome)
{
    if (!m_linked)
        return;
    ScriptMessage message{ScriptMessageKind::Finished};
    message.length = uint32_t(outcome);
    m_linked = send_script_message(m_socket, message);
}

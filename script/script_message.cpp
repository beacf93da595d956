/*
 * Checks a message's received size against its kind, and computes that size: the fixed fields
 * plus, for kinds with text, the bytes in use.
 */
#include "script/script_channel.h"

#include <cstddef>

namespace {

constexpr size_t kHeaderSize = offsetof(ScriptMessage, text);

bool has_text(ScriptMessageKind kind)
{
    return kind == ScriptMessageKind::Print || kind == ScriptMessageKind::Error || kind == ScriptMessageKind::Notice
           || kind == ScriptMessageKind::Append || kind == ScriptMessageKind::ErrorDetail;
}

} // namespace

bool script_message_valid(const ScriptMessage &message, size_t received)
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
        // An append of nothing is refused, while an empty print passes as a bare header.
        return message.length >= 1 && message.length <= kMaxScriptLine && received == kHeaderSize + message.length;
    }
    // A kind value outside the enumerators matches no case and is refused here.
    return false;
}

size_t script_message_size(const ScriptMessage &message)
{
    // A length above kMaxScriptLine counts as no text here, and script_message_valid refuses such
    // a message.
    return has_text(message.kind) && message.length <= kMaxScriptLine ? kHeaderSize + message.length : kHeaderSize;
}


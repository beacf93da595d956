#pragma once
// What a message of an operation is, decided where the message is made: the
// command line picks its stream and the reason of a failure from it, the
// window its colour. Nobody reads the kind back out of the text.

#include <QMetaType>
#include <QString>

enum class MessageKind {
    Information, // what is going on or what was found
    Warning,     // something to look at; the operation goes on
    Failure,     // why the operation fails
    Verdict,     // how far a written dump can be trusted
    // What a failure's line stands on (a script error's call stack and its
    // locals): for the script's author and a bug report, shown only when
    // asked for.
    Detail,
};
Q_DECLARE_METATYPE(MessageKind)

// Registers MessageKind for queued signals; every worker calls it once.
void register_message_kind();

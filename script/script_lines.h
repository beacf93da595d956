#pragma once
// What a script says, passed on to its owner within bounds: its prints up
// to kShownScriptLines lines and kShownScriptBytes bytes, its errors (and
// their details) up to kShownErrorLines; what is left over is counted and
// told in one line at the end. The same on every system.

#include "script/script_channel.h"
#include "script/script_host.h"

#include <QtGlobal>

#include <string>

class ScriptLines {
public:
    explicit ScriptLines(ScriptOwner &owner) : m_owner(owner) {}

    // One print, notice, error or error detail of the script.
    void show(ScriptMessageKind kind, const std::string &text);
    // The line for what was not shown, when anything was not.
    void tellHidden();

private:
    ScriptOwner &m_owner;
    int m_lines = 0;
    qint64 m_bytes = 0;
    int m_errors = 0;
    qint64 m_hidden = 0;
};

/*
 * Routes each message of a script to the matching owner call and counts what exceeds the limits,
 * for one closing line.
 */
#include "script/script_lines.h"

#include "script/script_process.h"

#include <QCoreApplication>
#include <QLocale>

void ScriptLines::show(ScriptMessageKind kind, const std::string &text)
{
    if (kind == ScriptMessageKind::Error || kind == ScriptMessageKind::ErrorDetail) {
        // Errors and their details share one budget, so a long call stack uses up room for later
        // errors.
        if (++m_errors > kShownErrorLines)
            ++m_hidden;
        else if (kind == ScriptMessageKind::Error)
            m_owner.scriptError(text);
        else
            m_owner.scriptErrorDetail(text);
        return;
    }
    if (kind == ScriptMessageKind::Notice) {
        m_owner.scriptNotice(text);
        return;
    }
    // Hidden prints add their bytes too, so past the byte limit even a short one stays hidden.
    m_bytes += qint64(text.size());
    if (++m_lines <= kShownScriptLines && m_bytes <= kShownScriptBytes)
        m_owner.scriptLog(text);
    else
        ++m_hidden;
}

void ScriptLines::tellHidden()
{
    if (m_hidden > 0)
        m_owner.scriptLog(QCoreApplication::translate("ScriptProcess", "… %1 lines not shown")
                              .arg(QLocale(QLocale::English).toString(m_hidden))
                              .toStdString());
}

#pragma once

#include "workers/message.h"

#include <QTextCursor>
#include <QTextEdit>

// The read-only log area of a tab. Every message enters through appendLine
// or appendPlain, one message per call. Messages are text: only the
// separator "<hr><br>", the program's own markup, is drawn (as a rule); text
// from outside (a script's print, a title, a device tag) can never become
// markup, however it looks.
class Console : public QTextEdit
{
public:
    explicit Console(QWidget *parent = nullptr);

    // Appends the message as a new paragraph, plain text unless it is the
    // separator. The document holds it at once; the view moves to the newest
    // line when the event loop next runs, once for a burst of messages.
    void appendLine(QString text);
    // Appends the message as plain text, whatever it is, as appendLine does.
    void appendPlain(const QString &text);
    // Appends an operation's message as plain text in the colour of its
    // kind: failures red, warnings brown, the verdict bold.
    void appendMessage(MessageKind kind, const QString &text);

private:
    void insertText(const QString &text, const QTextCharFormat &format);
    void openBatch();
    void closeBatch();
    void scrollToEnd();

    QTextCursor batch;
    bool batchOpen = false;
};

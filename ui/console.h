#pragma once

#include <QTextEdit>

// The read-only log area of a tab. Every message enters through appendLine,
// one message per call.
class Console : public QTextEdit
{
public:
    explicit Console(QWidget *parent = nullptr);

    // Appends the message as a new paragraph (as HTML when it looks like
    // markup) and moves the view to the newest line.
    void appendLine(QString text);
};

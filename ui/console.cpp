#include "ui/console.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QTextCursor>

Console::Console(QWidget *parent)
    : QTextEdit(parent)
{
    setMinimumWidth(400);
    setReadOnly(true);

    QPalette pal = QApplication::palette();
    pal.setBrush(QPalette::Base, QBrush(QColor(0x70, 0x92, 0xBE, 0xFF)));
    setPalette(pal);

    setFont(QFont(QStringLiteral("Courier"), 9));
}

void Console::appendLine(QString text)
{
    append(text);
    // Setting the cursor back scrolls to it, so the newest line is always in
    // view, even after the user scrolled up.
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::End, QTextCursor::MoveAnchor);
    setTextCursor(cursor);
}

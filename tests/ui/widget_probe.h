#pragma once
// Test helpers that read what a page shows: its buttons and the text of its
// console, block by block as the document holds it.

#include <QPushButton>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>

// A button's or tab's text as shown, without its mnemonic mark.
inline QString shownText(QString text)
{
    return text.remove(QLatin1Char('&'));
}

// The push button below `page` that shows `text`, or nullptr.
inline QPushButton *button(const QWidget *page, const QString &text)
{
    for (QPushButton *b : page->findChildren<QPushButton *>()) {
        if (shownText(b->text()) == text)
            return b;
    }
    return nullptr;
}

// The console below `page`: every page has one text view, its console.
inline const QTextEdit *consoleOf(const QWidget *page)
{
    return page->findChild<QTextEdit *>();
}

// The text of every block, empty ones included.
inline QStringList blocks(const QTextEdit *console)
{
    QStringList out;
    for (QTextBlock b = console->document()->begin(); b.isValid(); b = b.next())
        out << b.text();
    return out;
}

// How many blocks end in a horizontal rule (the separator after a verdict).
inline int rules(const QTextEdit *console)
{
    int count = 0;
    for (QTextBlock b = console->document()->begin(); b.isValid(); b = b.next())
        count += b.blockFormat().hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth);
    return count;
}

// The blocks after the first `skip` that hold more than white space.
inline QStringList lines(const QTextEdit *console, int skip = 0)
{
    QStringList out;
    for (const QString &line : blocks(console).mid(skip)) {
        if (!line.trimmed().isEmpty())
            out << line;
    }
    return out;
}

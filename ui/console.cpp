#include "ui/console.h"

#include "cart/visible_text.h"
#include "ui/contrast.h"

#include <QApplication>
#include <QColor>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QFont>
#include <QFontDatabase>
#include <QMenu>
#include <QPalette>
#include <QSaveFile>
#include <QTextBlock>
#include <QScrollBar>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

namespace {

// A rule as the command line draws it.
const char *const kRuleText = "----------------------------------------";

} // namespace

Console::Console(QWidget *parent)
    : QTextEdit(parent)
    , askSaveFile([](QWidget *owner) {
        return QFileDialog::getSaveFileName(owner, Console::tr("Save the console"), QString(),
                                            Console::tr("Text (*.txt)"));
    })
{
    setMinimumWidth(400);
    setReadOnly(true);
    // Nothing is ever undone; keeping an undo stack would double the memory
    // of a long log.
    document()->setUndoRedoEnabled(false);
    document()->setMaximumBlockCount(kKeptLines);

    // The desktop's own fixed-width font and its background and text
    // colours, light or dark: the lines' colours are chosen against them.
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
}

QColor Console::colourOf(MessageKind kind) const
{
    const QColor background = palette().color(QPalette::Base);
    // Deep hues on a light background, bright ones on a dark one; either
    // made readable (4.5:1) on the background the palette really has.
    const bool dark = relative_luminance(background) < 0.18;
    switch (kind) {
    case MessageKind::Warning:
        return readable_on(dark ? QColor(0xFF, 0xB8, 0x4D) : QColor(0x6B, 0x3A, 0x00), background);
    case MessageKind::Failure:
        return readable_on(dark ? QColor(0xFF, 0x6B, 0x6B) : QColor(0x9A, 0x00, 0x00), background);
    case MessageKind::Information:
    case MessageKind::Verdict:
    case MessageKind::Detail:
        break;
    }
    return readable_on(palette().color(QPalette::Text), background);
}

void Console::appendPlain(const QString &text)
{
    insertText(text, QTextCharFormat());
}

void Console::appendRule()
{
    openBatch();
    if (pending.empty() && batchLines < kLinesPerFrame) {
        ++batchLines;
        insertRule();
    } else {
        QTextCharFormat rule;
        rule.setProperty(QTextFormat::UserProperty, true);
        pending.emplace_back(QString(), rule);
    }
}

void Console::appendMessage(MessageKind kind, const QString &text)
{
    QTextCharFormat format;
    switch (kind) {
    case MessageKind::Information:
        break;
    case MessageKind::Warning:
    case MessageKind::Failure:
        format.setForeground(colourOf(kind));
        break;
    case MessageKind::Verdict:
        format.setForeground(colourOf(kind));
        format.setFontWeight(QFont::Bold);
        break;
    case MessageKind::Detail:
        // The failure's own line says what went wrong; a script's call
        // stack and locals are for its author, on the command line.
        return;
    }
    insertText(text, format);
}

void Console::insertRule()
{
    // The program's own markup, the only markup the console ever takes.
    append(QStringLiteral("<hr><br>"));
}

void Console::insertText(const QString &text, const QTextCharFormat &format)
{
    openBatch();
    if (pending.empty() && batchLines < kLinesPerFrame) {
        ++batchLines;
        insertNow(text, format);
    } else {
        pending.emplace_back(text, format);
    }
}

void Console::insertNow(const QString &text, const QTextCharFormat &format)
{
    // Inserted through a cursor as text: never parsed as markup, and far
    // cheaper than append(), which tests every message for markup.
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // The first message uses the document's first paragraph; every other
    // one starts a new paragraph with plain formats, not those of a rule.
    if (!document()->isEmpty())
        cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    // A CR LF ends a line like a LF; insertText breaks paragraphs at LF.
    QString lines = text;
    lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    cursor.insertText(lines, format);
}

void Console::openBatch()
{
    if (batchOpen)
        return;
    // The text is in the document at once; laying it out and scrolling waits
    // for the event loop, once for every message that came meanwhile. A
    // shown QTextEdit lays the whole document out again on every change, so
    // a burst of prints would otherwise cost time growing with the log.
    batch = QTextCursor(document());
    batch.beginEditBlock();
    batchOpen = true;
    QTimer::singleShot(0, this, [this] { closeBatch(); });
}

void Console::closeBatch()
{
    batch.endEditBlock();
    batchOpen = false;
    batchLines = 0;
    scrollToEnd();
    if (pending.empty())
        return;
    // The next turn's share of what waits.
    openBatch();
    while (!pending.empty() && batchLines < kLinesPerFrame) {
        const std::pair<QString, QTextCharFormat> message = std::move(pending.front());
        pending.pop_front();
        ++batchLines;
        if (message.second.hasProperty(QTextFormat::UserProperty))
            insertRule();
        else
            insertNow(message.first, message.second);
    }
}

void Console::scrollToEnd()
{
    // Setting the cursor back scrolls to it, so the newest line is always in
    // view, even after the user scrolled up.
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::End, QTextCursor::MoveAnchor);
    setTextCursor(cursor);
}

QString Console::transcript() const
{
    QStringList lines;
    bool afterRule = false;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        if (block.blockFormat().hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth)) {
            // The rule's markup is an empty paragraph, the rule and a line
            // break: one line of the transcript.
            if (!lines.isEmpty() && lines.last().isEmpty())
                lines.removeLast();
            lines << QLatin1String(kRuleText);
            afterRule = true;
            continue;
        }
        if (!(afterRule && text == QString(QChar::LineSeparator)))
            lines << text;
        afterRule = false;
    }
    // A console that was never written to holds one empty paragraph.
    if (document()->isEmpty())
        lines.clear();
    for (const std::pair<QString, QTextCharFormat> &message : pending) {
        if (message.second.hasProperty(QTextFormat::UserProperty))
            lines << QLatin1String(kRuleText);
        else
            lines << QString(message.first).replace(QLatin1String("\r\n"), QLatin1String("\n"));
    }
    // Paragraphs hold their line breaks as U+2029 and U+2028.
    QString text = lines.join(QLatin1Char('\n'));
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n')).replace(QChar::LineSeparator, QLatin1Char('\n'));
    return text.isEmpty() ? text : text + QLatin1Char('\n');
}

bool Console::saveTranscript(const QString &path, QString *reason) const
{
    QSaveFile file(path);
    const QByteArray text = transcript().toUtf8();
    if (file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit())
        return true;
    *reason = file.errorString();
    return false;
}

QMenu *Console::createConsoleMenu(const QPoint &position)
{
    QMenu *menu = createStandardContextMenu(position);
    menu->addSeparator();
    connect(menu->addAction(tr("Save the console…")), &QAction::triggered, this, &Console::saveAsked);
    return menu;
}

void Console::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = createConsoleMenu(event->pos());
    menu->exec(event->globalPos());
    delete menu;
}

void Console::saveAsked()
{
    const QString path = askSaveFile ? askSaveFile(this) : QString();
    if (path.isEmpty())
        return;
    QString reason;
    if (!saveTranscript(path, &reason))
        appendMessage(MessageKind::Failure, tr("The console could not be saved to %1: %2").arg(visible_text(path), reason));
}

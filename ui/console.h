#pragma once

#include "workers/message.h"

#include <QCoreApplication>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>

#include <deque>
#include <functional>
#include <utility>

class QMenu;

// The read-only log area of a tab. Every message enters through appendPlain
// or appendMessage, one message per call, and is text: text from outside (a
// script's print, a title, a device tag) can never become markup, however it
// looks. The rule that ends a section is no message: appendRule draws it.
class Console : public QTextEdit
{
    Q_DECLARE_TR_FUNCTIONS(Console)

public:
    explicit Console(QWidget *parent = nullptr);

    // Messages shown per turn of the event loop: a burst beyond it waits for
    // the next turns, so that the window goes on answering whatever comes.
    static constexpr int kLinesPerFrame = 200;
    // The lines a long session keeps; the oldest go first.
    static constexpr int kKeptLines = 50000;

    // Appends the message as a new paragraph of plain text, whatever it is.
    // Within a turn's first kLinesPerFrame messages the document holds it at
    // once, later ones in a later turn, in order; the view moves to the
    // newest line when the event loop next runs.
    void appendPlain(const QString &text);
    // Ends a section with a rule, in turn with the messages as appendPlain
    // takes them.
    void appendRule();
    // Appends an operation's message as plain text in the colour of its
    // kind: failures red, warnings brown, the verdict bold. Details behind a
    // failure (a script's call stack) are not shown.
    void appendMessage(MessageKind kind, const QString &text);

    // The colour a message of `kind` is drawn in: failures red, warnings
    // brown (amber on a dark background), others the palette's text; each
    // with at least 4.5:1 contrast against the console's background.
    QColor colourOf(MessageKind kind) const;

    // Messages waiting for a later turn.
    int pendingLines() const { return int(pending.size()); }

    // Everything the console was given, waiting messages included, as plain
    // text: one line a paragraph, a rule drawn as the command line draws it.
    QString transcript() const;
    // Writes the transcript to `path` as UTF-8 (a new file renamed over the
    // old one); false, with the reason, when it cannot be.
    bool saveTranscript(const QString &path, QString *reason) const;
    // The context menu: the text edit's own, and "Save the console…", which
    // asks for a file through askSaveFile and writes the transcript there.
    QMenu *createConsoleMenu(const QPoint &position);
    // The file the console is saved to, empty for none: the save dialog, or
    // what a test puts in its place.
    std::function<QString(QWidget *parent)> askSaveFile;

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void saveAsked();
    void insertText(const QString &text, const QTextCharFormat &format);
    void insertNow(const QString &text, const QTextCharFormat &format);
    void insertRule();
    void openBatch();
    void closeBatch();
    void scrollToEnd();

    QTextCursor batch;
    bool batchOpen = false;
    int batchLines = 0;
    // A format with the user property marks the rule.
    std::deque<std::pair<QString, QTextCharFormat>> pending;
};

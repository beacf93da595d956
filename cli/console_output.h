#pragma once
// Where mdreader-cli's console goes: the window's console lines on stdout,
// nothing (--quiet), or nothing until the JSON object (--json); the progress
// display and the reason of a failure on stderr.

#include "workers/message.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <cstdio>

// The progress of one operation on stderr: a redrawn bar with the amount
// done, the rate and the time left on a terminal, one line shorter than the
// terminal is wide (COLUMNS when set, else the terminal's own width, asked
// again when it changes); otherwise one line at each tenth, 10 % to 100 %.
// Only reports against the operation's own total count; the workers' closing
// reports (1 of 1, 100 of 100) are not progress.
class ProgressMeter
{
public:
    enum Unit { Bytes, Banks };

    ProgressMeter(bool enabled, const QString &label, Unit unit, int64_t total);
    ~ProgressMeter();
    ProgressMeter(const ProgressMeter &) = delete;
    ProgressMeter &operator=(const ProgressMeter &) = delete;

    void update(int64_t done, int64_t max);
    // Clears the bar before another line is written, and draws it again.
    void hide();
    void show();
    // Leaves the bar's line for good.
    void finish();
    // Erases the bar's line and draws it no more: the lines that end the
    // operation take its place.
    void clear();
    // Whether the bar is drawn on a terminal, redrawn on its line.
    bool onTerminal() const { return enabled && terminal; }

private:
    // The bar's line for `columns` columns: never longer than columns - 1,
    // the parts that do not fit left out (rate, time left, amounts, then
    // the label cut).
    QString line(int columns) const;
    QString amount(int64_t count) const;
    void draw();

    bool enabled;
    bool terminal;
    QString label;
    Unit unit;
    int64_t total;
    int64_t done = 0;
    int tenthsShown = 0;
    int columns = 80;
    bool drawn = false;
    qint64 lastDrawMs = -1;
    qint64 finishedMs = -1;
    QElapsedTimer clock;
};

// The lines a --json run keeps for its "log": the first kHead and the last
// kTail, each cut at kMaxLine characters, so that a script printing without
// end cannot make the program swell.
class BoundedLines
{
public:
    static constexpr int kHead = 1000;
    static constexpr int kTail = 9000;
    static constexpr int kMaxLine = 4096;

    void append(const QString &line);
    // The lines kept, with one line telling how many were left out between
    // the first and the last ones.
    QStringList lines() const;

private:
    QStringList head;
    QStringList tail; // a ring of kTail lines once full; next is the oldest
    int next = 0;
    qint64 dropped = 0;
};

class ConsoleOutput
{
public:
    // With `json` the lines are kept (bounded) for the JSON object. The
    // transcript goes to `transcript`: stdout, or stderr while stdout
    // carries the dump itself.
    ConsoleOutput(bool quiet, bool json, FILE *transcript = stdout);

    // A message of a worker or of the Info report, as the window's console
    // would take it: "\r\n" ends a line.
    void message(MessageKind kind, const QString &text);
    // The program's own lines: one telling what it does, one telling what
    // went wrong. A problem is the reason of a failure unless a later one
    // comes.
    void note(const QString &text);
    void problem(const QString &text);
    // One line on stderr that is no failure: "mdreader-cli: <text>", the
    // outside text in `text` (a DAT's file name, what it held) written out.
    void warn(const QString &text);
    // Names the reason of a failure in other words than the console's lines;
    // outside text in it is written out when it is shown.
    void setReason(const QString &text);
    // The line that draws a section break, as the window draws its rule.
    void rule();
    // ">Success!" or ">Operation failure.", then the rule.
    void verdict(bool ok);

    // Whether the details behind a failure (a script error's call stack and
    // locals) are lines of the transcript; they are not unless asked for.
    void setDetailsShown(bool shown) { detailsShown = shown; }

    // The bar to clear while a line is written; null for none. The bar is
    // erased for good before the verdict's line.
    void setMeter(ProgressMeter *meter);
    bool progressWanted() const { return !quiet && !json; }

    // The messages so far as printed lines, when kept for --json.
    QStringList lines() const { return kept.lines(); }
    // Why the run failed, in one line: the program's own last problem, else
    // the first failure message of the operation, else its first warning,
    // else "the operation failed".
    QString reason() const;

    // Ends a failed run on stderr: "mdreader-cli: <reason>", then each of
    // `hints` the same way. The hints are as they may be shown (outside text
    // in them already written out). Where a bar was drawn on a terminal, a
    // line before says how long the run took ("Done in 3.2 s.").
    void finish(bool ok, const QStringList &hints = {});

private:
    void emitLine(const QString &text);
    // reason() as stderr shows it: the messages it may come from were made
    // visible by their worker, the program's own reason is made so here.
    QString shownReason() const;
    bool quiet;
    bool json;
    bool detailsShown = false;
    FILE *transcript;
    ProgressMeter *meter = nullptr;
    BoundedLines kept;
    QString firstFailure; // the first message that tells why an operation failed
    QString firstWarning;
    QString ownReason;
    QElapsedTimer clock;       // since the run started
    bool barDrawn = false;     // a progress bar was drawn on a terminal
};

#pragma once
// Where mdreader-cli's console goes: the window's console lines on stdout,
// only the errors (--quiet), or nothing until the JSON object (--json); and
// the progress display on stderr.

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <cstdint>

// The progress of one operation on stderr: a redrawn bar with the amount
// done, the rate and the time left on a terminal, otherwise one line each
// time another tenth is done. Only reports against the operation's own total
// count; the workers' closing reports (1 of 1, 100 of 100) are not progress.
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

private:
    QString amount(int64_t count) const;
    void draw();

    bool enabled;
    bool terminal;
    QString label;
    Unit unit;
    int64_t total;
    int64_t done = 0;
    int tenthsShown = 0;
    bool drawn = false;
    qint64 lastDrawMs = -1;
    qint64 finishedMs = -1;
    QElapsedTimer clock;
};

class ConsoleOutput
{
public:
    ConsoleOutput(bool quiet, bool json);

    // A message of a worker or of the Info report, as the window's console
    // would take it: "<hr><br>" is the rule, "\r\n" ends a line.
    void message(const QString &text);
    // The program's own lines: one telling what it does, one telling what
    // went wrong.
    void note(const QString &text);
    void problem(const QString &text);
    void rule();
    // ">Success!" or ">Operation failure.", then the rule.
    void verdict(bool ok);

    // The bar to clear while a line is written; null for none.
    void setMeter(ProgressMeter *meter);
    bool progressWanted() const { return !quiet; }

    // Every message so far, in order, as printed lines.
    QStringList lines() const { return allLines; }
    // The messages that tell what went wrong; meaningful for a failed run.
    QStringList errorLines() const { return errors; }

    // Ends the run: with --quiet a failure writes its error lines to stderr.
    void finish(bool ok);

private:
    void emitLine(const QString &text, bool isError);

    bool quiet;
    bool json;
    ProgressMeter *meter = nullptr;
    QStringList allLines;
    QStringList errors;
};

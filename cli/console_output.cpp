/*
 * Prints a run's transcript, draws its progress on stderr and ends a failed run with its reason.
 * Worker messages, notes, problems and verdicts all go through emitLine, which keeps them for JSON
 * or writes them out, lifting the progress bar away around the write. Messages also record the
 * first failure and first warning, from which finish picks the reason unless the program has set
 * its own. The meter is borrowed, not owned, so it has to outlive its use here or be replaced with
 * setMeter(nullptr).
 */
#include "cli/console_output.h"

#include "cart/visible_text.h"
#include "cli/terminal.h"
#include "workers/progress_figures.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

const char *const kRuleText = "----------------------------------------";

// Flushing after each write keeps transcript lines and bar redraws in the order they were made,
// though they may go through two different streams.
void write_to(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

// The width to fit: COLUMNS when it holds a number, else the terminal's.
int terminal_columns()
{
    bool ok = false;
    const int fromEnvironment = qEnvironmentVariableIntValue("COLUMNS", &ok);
    // COLUMNS unset, not a number, zero or negative falls through to the terminal's own width, and
    // 80 stands in when that is not positive either.
    if (ok && fromEnvironment > 0)
        return fromEnvironment;
    const int width = stderr_terminal_width();
    return width > 0 ? width : 80;
}

} // namespace

// A total of zero or less disables the meter, which is what keeps the divisions by total in
// update() and line() from ever dividing by zero.
ProgressMeter::ProgressMeter(bool enabled, const QString &label, Unit unit, int64_t total)
    : enabled(enabled && total > 0), terminal(stderr_is_terminal()), label(label), unit(unit),
      total(total)
{
    clock.start();
    if (terminal)
        watch_terminal_size();
}

ProgressMeter::~ProgressMeter()
{
    finish();
}

QString ProgressMeter::amount(int64_t count) const
{
    if (unit == Banks)
        return QString::number(count);
    return byte_amount_text(count);
}

void ProgressMeter::update(int64_t newDone, int64_t max)
{
    if (!enabled || max != total || newDone < 0)
        return;
    done = qMin(newDone, total);
    // Only the first report to reach the total stops the clock; repeated final reports leave the
    // time as it is.
    if (done == total && finishedMs < 0)
        finishedMs = clock.elapsed();
    if (terminal) {
        // Redrawn at most ten times a second, and always at the end.
        const qint64 now = clock.elapsed();
        if (done == total || lastDrawMs < 0 || now - lastDrawMs >= 100) {
            lastDrawMs = now;
            draw();
        }
        return;
    }
    // Every tenth passed gets its line, at the amount that tenth stands
    // for, however far one report jumps.
    const QString unitName = unit == Bytes ? QStringLiteral("bytes") : QStringLiteral("banks");
    // With a total of 1000, a first report of 350 gives tenths = 3 and prints 10% (100), 20% (200)
    // and 30% (300). tenthsShown persists between calls, so no tenth is printed twice.
    for (const int tenths = int(done * 10 / total); tenthsShown < tenths;) {
        ++tenthsShown;
        write_to(stderr, QStringLiteral("%1: %2% (%3 of %4 %5)\n")
                             .arg(label)
                             .arg(tenthsShown * 10)
                             .arg(total * tenthsShown / 10)
                             .arg(total)
                             .arg(unitName));
    }
}

QString ProgressMeter::line(int width) const
{
    // Once done, the rate stays that of the operation while later lines
    // make the bar redraw.
    const double seconds = (finishedMs >= 0 ? finishedMs : clock.elapsed()) / 1000.0;
    QString rate = QStringLiteral("--");
    QString left = done == total ? duration_text(0) : QStringLiteral("--:--");
    // In the first 50 ms, or with nothing done, a rate would be meaningless or a division by zero,
    // so the dashes stay.
    if (seconds > 0.05 && done > 0) {
        const double perSecond = done / seconds;
        rate = unit == Bytes ? amount(int64_t(perSecond)) + QStringLiteral("/s")
                             : QString::number(perSecond, 'f', 1) + QStringLiteral(" banks/s");
        left = duration_text((total - done) / perSecond);
    }
    const QString percent = QStringLiteral(" %1%").arg(done * 100 / total);
    // The parts after the bar, the first ones kept longest.
    QStringList tail = {percent, QStringLiteral(" %1 of %2").arg(amount(done), amount(total)),
                        QStringLiteral("  %1 left").arg(left), QStringLiteral("  %1").arg(rate)};
    constexpr int kWidestBar = 30;
    constexpr int kNarrowestBar = 10;
    const int room = width - 1; // the last column would wrap the line on some terminals
    // The 3 counts the " [" and "]" around the bar.
    auto length = [&tail](const QString &head, int bar) {
        return head.size() + 3 + bar + tail.join(QString()).size();
    };
    while (tail.size() > 1 && length(label, kNarrowestBar) > room)
        tail.removeLast();
    QString head = label;
    // Reached with only the percentage left in the tail. At width 20 room is 19; with " 50%" the
    // fixed parts take 3 + 10 + 4 = 17, so the label keeps 2 characters and the bar gets 19 - 9 =
    // 10.
    if (length(head, kNarrowestBar) > room)
        head = head.left(qMax(0, room - length(QString(), kNarrowestBar)));
    const int bar = qBound(0, room - length(head, 0), kWidestBar);
    const int filled = int(done * bar / total);
    const QString text = head + QStringLiteral(" [") + QString(filled, QLatin1Char('#'))
        + QString(bar - filled, QLatin1Char('.')) + QLatin1Char(']') + tail.join(QString());
    // On a terminal too narrow even for an empty bar and the percentage, the finished text itself
    // is cut.
    return text.left(qMax(0, room));
}

void ProgressMeter::draw()
{
    if (terminal_size_changed())
        columns = terminal_columns();
    // Returns to the first column and erases the line, so a shorter text leaves no remains of a
    // longer one. This works only while the bar fits on one row.
    write_to(stderr, QStringLiteral("\r\033[K") + line(columns));
    drawn = true;
}

void ProgressMeter::hide()
{
    // drawn stays true here, which is how show() knows there is a bar to bring back.
    if (drawn)
        write_to(stderr, QStringLiteral("\r\033[K"));
}

void ProgressMeter::show()
{
    if (drawn)
        draw();
}

void ProgressMeter::clear()
{
    // Erases before drawn is reset, since hide() does nothing without it. The destructor's
    // finish() then adds no newline, and later updates are ignored.
    hide();
    drawn = false;
    enabled = false;
}

void ProgressMeter::finish()
{
    if (drawn)
        write_to(stderr, QStringLiteral("\n"));
    drawn = false;
    enabled = false;
}

void BoundedLines::append(const QString &line)
{
    const QString cut = line.size() > kMaxLine ? line.left(kMaxLine) + QStringLiteral(" [...]") : line;
    if (head.size() < kHead) {
        head << cut;
        return;
    }
    if (tail.size() < kTail) {
        tail << cut;
        return;
    }
    // The ring is full: the oldest line is overwritten. The 10001st line replaces tail[0], next
    // becomes 1 and dropped 1.
    tail[next] = cut;
    next = (next + 1) % kTail;
    ++dropped;
}

QStringList BoundedLines::lines() const
{
    QStringList all = head;
    if (dropped > 0)
        all << QStringLiteral("[%1 lines left out]").arg(dropped);
    // Oldest first: from next to the end, then the part before it. Until the ring is full next is
    // 0, so the second piece is empty.
    all << tail.mid(next) << tail.mid(0, next);
    return all;
}

ConsoleOutput::ConsoleOutput(bool quiet, bool json, FILE *transcript)
    : quiet(quiet), json(json), transcript(transcript)
{
    clock.start();
}

void ConsoleOutput::setMeter(ProgressMeter *newMeter)
{
    meter = newMeter;
    // Noted now because clear() disables the meter, after which onTerminal() would answer false
    // and finish() could not tell that a bar had been in use.
    if (meter && meter->onTerminal())
        barDrawn = true;
}

void ConsoleOutput::emitLine(const QString &text)
{
    // Comes before the quiet test, so the log is filled even when both are set.
    if (json) {
        // The JSON log holds lines, not layout: no empty ones, no trailing blanks.
        int end = text.size();
        while (end > 0 && text[end - 1].isSpace())
            --end;
        if (end > 0)
            kept.append(text.left(end));
    }
    if (quiet || json)
        return;
    if (meter)
        meter->hide();
    write_to(transcript, text + QLatin1Char('\n'));
    if (meter)
        meter->show();
}

void ConsoleOutput::message(MessageKind kind, const QString &text)
{
    if (kind == MessageKind::Detail && !detailsShown)
        return;
    QString printed = text;
    printed.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // Leading blank lines are skipped: "\n Error A\nmore" gives "Error A". The reason is recorded
    // even when quiet suppresses the line itself.
    const QString first = printed.trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
    if (firstFailure.isEmpty() && kind == MessageKind::Failure)
        firstFailure = first;
    if (firstWarning.isEmpty() && kind == MessageKind::Warning)
        firstWarning = first;
    // The verdict and ">Success!" end the operation: the bar goes first.
    if (kind == MessageKind::Verdict && meter)
        meter->clear();
    // A message of several lines is as many lines of the transcript.
    for (const QString &line : printed.split(QLatin1Char('\n')))
        emitLine(line);
}

void ConsoleOutput::warn(const QString &text)
{
    if (meter)
        meter->hide();
    // Goes straight to stderr, so quiet does not silence it and the JSON log does not hold it.
    write_to(stderr, QStringLiteral("mdreader-cli: %1\n").arg(visible_text(text)));
    if (meter)
        meter->show();
}

void ConsoleOutput::note(const QString &text)
{
    emitLine(text);
}

void ConsoleOutput::problem(const QString &text)
{
    ownReason = text;
    emitLine(text);
}

void ConsoleOutput::setReason(const QString &text)
{
    ownReason = text;
}

void ConsoleOutput::rule()
{
    emitLine(QLatin1String(kRuleText));
}

void ConsoleOutput::verdict(bool ok)
{
    emitLine(ok ? QCoreApplication::translate("ConsoleOutput", ">Success!")
                : QCoreApplication::translate("ConsoleOutput", ">Operation failure."));
    rule();
}

QString ConsoleOutput::shownReason() const
{
    return ownReason.isEmpty() ? reason() : visible_text(ownReason);
}

QString ConsoleOutput::reason() const
{
    // The program's own reason outranks the workers' messages, whichever came first.
    if (!ownReason.isEmpty())
        return ownReason;
    if (!firstFailure.isEmpty())
        return firstFailure;
    if (!firstWarning.isEmpty())
        return firstWarning;
    return QStringLiteral("the operation failed");
}

void ConsoleOutput::finish(bool ok, const QStringList &hints)
{
    // The bar must go before the closing lines, which share stderr with it and would otherwise be
    // appended to its row.
    if (meter)
        meter->clear();
    // The bar showed the rate while it ran; the time of the whole run is
    // the figure left once it has gone.
    if (barDrawn) {
        const double seconds = clock.elapsed() / 1000.0;
        const QString time = seconds < 60 ? QStringLiteral("%1 s").arg(seconds, 0, 'f', 1) : duration_text(seconds);
        write_to(stderr, (ok ? QStringLiteral("Done in %1.\n") : QStringLiteral("Ended after %1.\n")).arg(time));
    }
    if (ok)
        return;
    write_to(stderr, QStringLiteral("mdreader-cli: %1\n").arg(shownReason()));
    for (const QString &hint : hints)
        write_to(stderr, QStringLiteral("mdreader-cli: %1\n").arg(hint));
}

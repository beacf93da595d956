/*
 * Writes the command line tool's transcript, progress and closing error. Lines pass through
 * emitLine, which prints them on stdout or, for JSON, keeps them in BoundedLines. ProgressMeter
 * draws on stderr and is hidden and shown around each printed line, so that the two do not mix on
 * a terminal. Failure and warning messages also leave their first line behind, from which reason()
 * later picks the text that finish() prints.
 */
#include "cli/console_output.h"

#include "workers/info_report.h"

#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

namespace {

const char *const kRuleText = "----------------------------------------";

void write_to(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    // Flushed each time, so lines on stdout and the bar on stderr appear in the order they were
    // written.
    std::fflush(stream);
}

QString duration(double seconds)
{
    // Rounding first avoids 0:60: 59.6 becomes 60 and prints as 1:00; 3725 prints as 1:02:05.
    const qint64 whole = qint64(seconds + 0.5);
    if (whole >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(whole / 3600)
            .arg(whole / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(whole % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

// A total of 0 or less disables the meter, which guards the divisions by total in update and draw;
// the clock for the rate starts here.
ProgressMeter::ProgressMeter(bool enabled, const QString &label, Unit unit, int64_t total)
    : enabled(enabled && total > 0), terminal(isatty(STDERR_FILENO) == 1), label(label), unit(unit),
      total(total)
{
    clock.start();
}

ProgressMeter::~ProgressMeter()
{
    finish();
}

QString ProgressMeter::amount(int64_t count) const
{
    if (unit == Banks)
        return QString::number(count);
    if (count >= 1024 * 1024)
        return QString::number(double(count) / (1024 * 1024), 'f', 1) + QStringLiteral(" MiB");
    if (count >= 1024)
        return QString::number(double(count) / 1024, 'f', 1) + QStringLiteral(" KiB");
    return QString::number(count) + QStringLiteral(" B");
}

void ProgressMeter::update(int64_t newDone, int64_t max)
{
    // A report whose max differs from total is on another scale and is dropped.
    if (!enabled || max != total || newDone < 0)
        return;
    done = qMin(newDone, total);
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
    // Away from a terminal one line is written per new tenth: 250 of 1000 gives 2 and prints 20%;
    // a jump over several tenths prints one line.
    const int tenths = int(done * 10 / total);
    if (tenths > tenthsShown) {
        tenthsShown = tenths;
        const QString unitName = unit == Bytes ? QStringLiteral("bytes") : QStringLiteral("banks");
        write_to(stderr, QStringLiteral("%1: %2% (%3 of %4 %5)\n")
                             .arg(label)
                             .arg(tenths * 10)
                             .arg(done)
                             .arg(total)
                             .arg(unitName));
    }
}

void ProgressMeter::draw()
{
    constexpr int width = 30;
    const int filled = int(done * width / total);
    // Once done, the rate stays that of the operation while later lines
    // make the bar redraw.
    const double seconds = (finishedMs >= 0 ? finishedMs : clock.elapsed()) / 1000.0;
    QString rate = QStringLiteral("--");
    QString left = QStringLiteral("--:--");
    // A very short time or no progress shows dashes; it also keeps perSecond above zero for the
    // division below.
    if (seconds > 0.05 && done > 0) {
        const double perSecond = done / seconds;
        rate = unit == Bytes ? amount(int64_t(perSecond)) + QStringLiteral("/s")
                             : QString::number(perSecond, 'f', 1) + QStringLiteral(" banks/s");
        left = duration((total - done) / perSecond);
    }
    const QString bar = QString(filled, QLatin1Char('#')) + QString(width - filled, QLatin1Char('.'));
    // The bar has no newline: \r and ESC[K overwrite it in place, and hide relies on the cursor
    // staying on that line.
    write_to(stderr, QStringLiteral("\r\033[K%1 [%2] %3% %4 of %5  %6  %7 left")
                         .arg(label, bar)
                         .arg(done * 100 / total)
                         .arg(amount(done), amount(total), rate, left));
    drawn = true;
}

void ProgressMeter::hide()
{
    if (drawn)
        write_to(stderr, QStringLiteral("\r\033[K"));
}

void ProgressMeter::show()
{
    if (drawn)
        draw();
}

void ProgressMeter::finish()
{
    if (drawn)
        write_to(stderr, QStringLiteral("\n"));
    // Cleared so that the destructor's call after an explicit finish() writes no second newline.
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
    // tail is a ring once full and next is its oldest entry. With three slots a b c, adding d
    // gives d b c and next 1, which lines() unrolls to b c d.
    tail[next] = cut;
    next = (next + 1) % kTail;
    ++dropped;
}

QStringList BoundedLines::lines() const
{
    QStringList all = head;
    if (dropped > 0)
        all << QStringLiteral("[%1 lines left out]").arg(dropped);
    all << tail.mid(next) << tail.mid(0, next);
    return all;
}

ConsoleOutput::ConsoleOutput(bool quiet, bool json) : quiet(quiet), json(json)
{
}

void ConsoleOutput::setMeter(ProgressMeter *newMeter)
{
    // The meter is used by later lines, so the pointer has to be reset before its meter is
    // destroyed.
    meter = newMeter;
}

void ConsoleOutput::emitLine(const QString &text)
{
    // Comes before the quiet test, so the JSON log is kept under --quiet as well.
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
    write_to(stdout, text + QLatin1Char('\n'));
    if (meter)
        meter->show();
}

void ConsoleOutput::message(MessageKind kind, const QString &text)
{
    if (text == QLatin1String(kClosingRule)) {
        rule();
        return;
    }
    QString printed = text;
    printed.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // Leading blank lines are trimmed, so "\nRead error\nRetry" yields "Read error".
    const QString first = printed.trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
    if (firstFailure.isEmpty() && kind == MessageKind::Failure)
        firstFailure = first;
    if (firstWarning.isEmpty() && kind == MessageKind::Warning)
        firstWarning = first;
    // A message of several lines is as many lines of the transcript.
    for (const QString &line : printed.split(QLatin1Char('\n')))
        emitLine(line);
}

void ConsoleOutput::warn(const QString &text)
{
    if (meter)
        meter->hide();
    // Goes to stderr even under --quiet and is not kept in the JSON log.
    write_to(stderr, QStringLiteral("mdreader-cli: %1\n").arg(text));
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
    emitLine(ok ? QCoreApplication::translate("MainTab", ">Success!")
                : QCoreApplication::translate("MainTab", ">Operation failure."));
    rule();
}

QString ConsoleOutput::reason() const
{
    // A reason set by the command itself outranks reported messages; a warning serves when no
    // failure was reported.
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
    // Ends the bar's line first, so the error starts on a line of its own.
    if (meter)
        meter->finish();
    if (ok)
        return;
    write_to(stderr, QStringLiteral("mdreader-cli: %1\n").arg(reason()));
    for (const QString &hint : hints)
        write_to(stderr, QStringLiteral("mdreader-cli: %1\n").arg(hint));
}

#include "cli/console_output.h"

#include "cart/verify.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <cstdio>
#include <unistd.h>

namespace {

const char *const kRuleMarkup = "<hr><br>";
const char *const kRuleText = "----------------------------------------";

// The messages of the workers, of the Info report and of a dump's check that
// only tell what is going on or what was found. With --quiet they are not
// shown, and they are not errors: a dump the database does not know still
// succeeds.
const char *const kInformational[] = {
    "Start dump rom...",
    "Dump rom finish.",
    "Start dump save...",
    "Dump save finish.",
    "--Device information--",
    "\r\n",
    "--MD/GENS Cartridge information--",
    "Start Update firmware.",
    "Try reboot to bootloader please wait....",
    "System reboot, please wait 5 s....",
    "Start update firmware.",
    "Updating...",
    "Update firmware successful.",
    "Device not need update firmware.",
};

const char *const kInformationalPrefixes[] = {
    "Driver label: ",
    "Device firmware: ",
    "Title: ",
    "Year: ",
    "Publisher: ",
    "Alt Title: ",
    "Size: ",
    "Database: ",
    "Database candidates: ",
    "Device: ",
    "System reboot....",
    "Update success for bank: ",
    "CRC32: ",
    "SHA-1: ",
    "Header checksum OK",
    "Header checksum mismatch: ",
    "Blank image: ",
    "Header ROM size: ",
    "No-Intro: ",
    "Likely causes: ",
    "Expected for ",
};

// The texts as the workers emit them: through their translation contexts.
bool informational(const QString &text)
{
    static const char *const contexts[] = {"FamicomThread", "MainTab", "UpdateThread", "VerifyReport"};
    for (const char *context : contexts) {
        for (const char *known : kInformational) {
            if (text == QCoreApplication::translate(context, known))
                return true;
        }
        for (const char *prefix : kInformationalPrefixes) {
            if (text.startsWith(QCoreApplication::translate(context, prefix)))
                return true;
        }
    }
    return false;
}

// The messages with which an operation tells why it failed, the reader's
// and the interpreter's alike; a script's own prints are none of them.
const char *const kFailurePrefixes[] = {
    "Can not found dump device.",
    "Initialize device error.",
    "Read ROM error.",
    "Can not auto detect cartridge information.",
    "Can not found device.",
    "The reader found is not the one the cartridge was identified on.",
    "Operation cancelled.",
    "Not enough memory for a buffer of ",
    "Save file error.",
    "Unknow operate!",
    "Can not found device Driver.",
    "Update init error.",
    "Device not support.",
    "Bootloader not support",
    "Error Write Firmware: ",
    "Upgrade firmware failed!",
};

bool failure_line(const QString &line)
{
    static const char *const contexts[] = {"FamicomThread", "MainTab", "UpdateThread"};
    for (const char *context : contexts) {
        for (const char *prefix : kFailurePrefixes) {
            if (line.startsWith(QCoreApplication::translate(context, prefix)))
                return true;
        }
    }
    // The interpreter's run-time and compile-time error reports.
    static const QRegularExpression compileError(QStringLiteral(" line = \\(\\d+\\) column = \\(\\d+\\) : error "));
    return line.startsWith(QLatin1String("AN ERROR HAS OCCURRED [")) || line.contains(compileError);
}

void write_to(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

QString duration(double seconds)
{
    const qint64 whole = qint64(seconds + 0.5);
    if (whole >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(whole / 3600)
            .arg(whole / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(whole % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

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
    if (seconds > 0.05 && done > 0) {
        const double perSecond = done / seconds;
        rate = unit == Bytes ? amount(int64_t(perSecond)) + QStringLiteral("/s")
                             : QString::number(perSecond, 'f', 1) + QStringLiteral(" banks/s");
        left = duration((total - done) / perSecond);
    }
    const QString bar = QString(filled, QLatin1Char('#')) + QString(width - filled, QLatin1Char('.'));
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
    meter = newMeter;
}

void ConsoleOutput::emitLine(const QString &text)
{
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

void ConsoleOutput::message(const QString &text)
{
    if (text == QLatin1String(kRuleMarkup)) {
        rule();
        return;
    }
    QString printed = text;
    printed.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    const QString first = printed.trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
    if (firstFailure.isEmpty() && failure_line(first))
        firstFailure = first;
    if (firstError.isEmpty() && !informational(text))
        firstError = first;
    // A message of several lines is as many lines of the transcript.
    for (const QString &line : printed.split(QLatin1Char('\n'))) {
        if (echoed.contains(line))
            continue;
        emitLine(line);
        echoSkippedDat(line);
    }
}

void ConsoleOutput::echoSkippedDat(const QString &line)
{
    // The skip line of a DAT without a name is the lines' common start.
    static const QString prefix = database_error_lines({QString()}).value(0);
    if (!line.startsWith(prefix) || echoed.contains(line))
        return;
    echoed.insert(line);
    if (meter)
        meter->hide();
    write_to(stderr, QStringLiteral("mdreader-cli: %1\n").arg(line));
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
    if (!ownReason.isEmpty())
        return ownReason;
    if (!firstFailure.isEmpty())
        return firstFailure;
    if (!firstError.isEmpty())
        return firstError;
    return QStringLiteral("the operation failed");
}

void ConsoleOutput::finish(bool ok, const QStringList &hints)
{
    if (meter)
        meter->finish();
    if (ok)
        return;
    write_to(stderr, QStringLiteral("mdreader-cli: %1\n").arg(reason()));
    for (const QString &hint : hints)
        write_to(stderr, QStringLiteral("mdreader-cli: %1\n").arg(hint));
}

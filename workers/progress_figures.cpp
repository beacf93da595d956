/*
 * Turns byte counts and seconds into short display strings; the progress line takes its rate as
 * the average since the start, derives the time left from it and formats both through the two
 * helpers.
 */
#include "workers/progress_figures.h"

QString byte_amount_text(int64_t count)
{
    if (count >= 1024 * 1024)
        return QString::number(double(count) / (1024 * 1024), 'f', 1) + QStringLiteral(" MiB");
    if (count >= 1024)
        return QString::number(double(count) / 1024, 'f', 1) + QStringLiteral(" KiB");
    return QString::number(count) + QStringLiteral(" B");
}

QString duration_text(double seconds)
{
    // Rounding comes before the split into fields, so 59.6 becomes 60 and prints as "1:00", not
    // "0:60".
    const qint64 whole = qint64(seconds + 0.5);
    if (whole >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(whole / 3600)
            .arg(whole / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(whole % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

QString read_progress_text(int64_t done, int64_t total, int64_t elapsedMs)
{
    QString rate = QStringLiteral("--");
    QString left = done >= total ? duration_text(0) : QStringLiteral("--:--");
    const double seconds = elapsedMs / 1000.0;
    // Both tests protect the divisions below: no elapsed time would break the rate, and nothing
    // done would make it a zero divisor.
    if (seconds >= 0.1 && done > 0) {
        const double perSecond = done / seconds;
        rate = byte_amount_text(int64_t(perSecond)) + QStringLiteral("/s");
        left = duration_text(double(total - done) / perSecond);
    }
    return QStringLiteral("%1 of %2, %3, %4 left").arg(byte_amount_text(done), byte_amount_text(total), rate, left);
}

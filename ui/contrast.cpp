/*
 * Each colour is reduced to a luminance and two luminances to a ratio, which readable_on measures
 * again for every blend it tries; nothing is kept between calls.
 */
#include "ui/contrast.h"

#include <QtMath>

namespace {

// Undoes the sRGB transfer curve for a channel of 0 to 1, since luminance weights apply to linear
// light.
double linear(double channel)
{
    return channel <= 0.04045 ? channel / 12.92 : qPow((channel + 0.055) / 1.055, 2.4);
}

QColor mixed(const QColor &from, const QColor &to, double share)
{
    return QColor::fromRgbF(from.redF() + (to.redF() - from.redF()) * share,
                            from.greenF() + (to.greenF() - from.greenF()) * share,
                            from.blueF() + (to.blueF() - from.blueF()) * share);
}

} // namespace

double relative_luminance(const QColor &colour)
{
    return 0.2126 * linear(colour.redF()) + 0.7152 * linear(colour.greenF()) + 0.0722 * linear(colour.blueF());
}

double contrast_ratio(const QColor &a, const QColor &b)
{
    const double one = relative_luminance(a);
    const double other = relative_luminance(b);
    // The 0.05 keeps a black background from dividing by zero: white on black gives 1.05 / 0.05 =
    // 21.
    return (qMax(one, other) + 0.05) / (qMin(one, other) + 0.05);
}

QColor readable_on(const QColor &wanted, const QColor &background, double minimum)
{
    const QColor opaque = wanted.toRgb();
    if (contrast_ratio(opaque, background) >= minimum)
        return opaque;
    // Towards whichever of black and white stands out more.
    const QColor target = contrast_ratio(Qt::black, background) >= contrast_ratio(Qt::white, background)
        ? QColor(Qt::black)
        : QColor(Qt::white);
    constexpr int kSteps = 64;
    // Step 0 would be the colour already tested above, and step 64 the target returned below.
    for (int step = 1; step < kSteps; ++step) {
        const QColor candidate = mixed(opaque, target, double(step) / kSteps);
        if (contrast_ratio(candidate, background) >= minimum)
            return candidate;
    }
    // Can fall short of a `minimum` above about 4.58, the best that black or white gives on a
    // mid-tone background.
    return target;
}

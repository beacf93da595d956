#pragma once
// Text colours that stay readable on whatever background the desktop's
// palette gives: WCAG 2's contrast ratio, and a colour moved towards black
// or white until it has enough.

#include <QColor>

// WCAG 2's minimum for normal text (success criterion 1.4.3).
constexpr double kReadableContrast = 4.5;

// The relative luminance of an opaque colour, 0 (black) to 1 (white).
double relative_luminance(const QColor &colour);
// The contrast ratio of two opaque colours, 1 (the same) to 21 (black on
// white), whichever is the lighter.
double contrast_ratio(const QColor &a, const QColor &b);
// `wanted` as it is when it has `minimum` contrast against `background`;
// else mixed with black on a light background, white on a dark one, as
// little as reaches it (black or white always do reach 4.5).
QColor readable_on(const QColor &wanted, const QColor &background, double minimum = kReadableContrast);

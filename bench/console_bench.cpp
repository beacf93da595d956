// mdreader-console-bench: how long the GUI thread spends putting many lines
// into a shown console, as a long script's prints would. Printed, never
// asserted. Usage: mdreader-console-bench [LINES]

#include "ui/console.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
    Console console;
    console.resize(600, 400);
    console.show();
    QApplication::processEvents();

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i)
        console.appendPlain(QStringLiteral("Read 0x%1 of 0x500000 bytes").arg(i, 6, 16, QLatin1Char('0')));
    const qint64 appendMs = timer.elapsed();
    QApplication::processEvents();
    const qint64 totalMs = timer.elapsed();
    std::printf("lines=%d append_ms=%lld with_repaint_ms=%lld per_line_us=%.1f\n", count,
                static_cast<long long>(appendMs), static_cast<long long>(totalMs),
                count > 0 ? 1000.0 * double(totalMs) / count : 0.0);
    return 0;
}

#pragma once
// The end of an operation, the same on every page: how it ended in the
// console, the progress bar, the page back to idle and the desktop told.

#include "workers/outcome.h"

#include <QString>

#include <functional>

class Console;
class QProgressBar;
class QThread;
class QWidget;

// What a page gives the end of its operation.
struct OperationEnd {
    Console *console = nullptr;
    QProgressBar *progress = nullptr;
    // The worker whose last signal the outcome is: awaited, so that nothing
    // started next meets it still running.
    QThread *worker = nullptr;
    // Gives the page its buttons back and tells that it runs nothing.
    std::function<void()> backToIdle;
    // The desktop notice's summary after a success and after a failure or a
    // cancel, and its body after a success (the file written, or nothing).
    QString succeeded;
    QString failed;
    QString made;
};

// ">Success!" or ">Operation failure." (no line when the operation was
// declined), then the rule; the bar full after a success, back to 0 of 1
// otherwise; the worker awaited; the page idle; and, unless it was
// declined, the desktop told how it ended.
void end_operation(QWidget *page, Outcome outcome, const OperationEnd &end);

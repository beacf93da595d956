#pragma once
// Tells the desktop that an operation ended while the user looked elsewhere.

#include <QString>

class QWidget;

// When `page`'s window is not the active one: the window is marked urgent
// (the task bar flashes it) and, where a notification service answers on
// the session bus, a notification says `summary` and `body`. Nothing waits
// for the service, and without one only the urgency is set.
void announce_operation_end(QWidget *page, const QString &summary, const QString &body);

#pragma once
// The yes-or-no questions the window asks before it changes something (a
// save on the cartridge, the reader's firmware, a running operation).

#include <QString>

class QWidget;

// Asks `question` in a message box titled like the window; true for Yes.
// No is the default button, so that Enter pressed out of habit changes
// nothing.
bool ask_yes_or_no(QWidget *parent, const QString &question);

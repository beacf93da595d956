#include "ui/desktop_notice.h"

#include <QApplication>
#include <QWidget>

// Windows has no session bus: the task bar flashes the window's button
// (FlashWindowEx, through QApplication::alert), which is how a Windows
// program asks to be looked at; no notification is shown.
void announce_operation_end(QWidget *page, const QString &, const QString &)
{
    QWidget *window = page->window();
    if (!window->isActiveWindow())
        QApplication::alert(window);
}

#include "ui/desktop_notice.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>
#include <QWidget>

namespace {

// The freedesktop.org notification service, which every desktop's
// notification daemon provides (and the bus may start on demand).
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");

} // namespace

void announce_operation_end(QWidget *page, const QString &summary, const QString &body)
{
    QWidget *window = page->window();
    if (window->isActiveWindow())
        return;
    QApplication::alert(window);

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage notify = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    // The desktop entry ties the notification to the program's icon and name.
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("mdreader")}};
    // A body may be taken as markup; a file's name is text.
    notify << window->windowTitle() << uint(0) << QStringLiteral("mdreader") << summary << body.toHtmlEscaped()
           << QStringList() << hints << int(-1);
    // Sent without waiting: a desktop without the service only misses it.
    bus.send(notify);
}

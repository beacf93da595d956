#include "app/display_guard.h"

#include <QByteArray>
#include <QString>
#include <QVector>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

struct HeldMessage {
    QtMsgType type;
    QByteArray category;
    QString text;
};

// Everything said while the application object is being built, passed on
// once it stands. The platform plugin may start threads of its own that
// speak meanwhile.
std::mutex heldLock;
QVector<HeldMessage> held;

[[noreturn]] void fail(const QString &reason)
{
    QString line = QStringLiteral("mdreader: cannot open a display");
    if (!reason.isEmpty())
        line += QStringLiteral(": ") + reason;
    if (reason.contains(QLatin1String("display"), Qt::CaseInsensitive) && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        line += QStringLiteral(" (DISPLAY is not set)");
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    std::fflush(nullptr);
    std::_Exit(1);
}

void hold(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    std::lock_guard<std::mutex> lock(heldLock);
    if (type != QtFatalMsg) {
        held.append({type, QByteArray(context.category), text});
        return;
    }
    // The first thing the platform plugin said is the reason; Qt's own fatal
    // text only adds advice about reinstalling.
    for (const HeldMessage &message : qAsConst(held)) {
        if (message.category.startsWith("qt.qpa"))
            fail(message.text.trimmed());
    }
    fail(text.section(QLatin1Char('\n'), 0, 0).trimmed());
}

} // namespace

DisplayGuard::DisplayGuard()
    : previous(qInstallMessageHandler(hold))
{
}

DisplayGuard::~DisplayGuard()
{
    disarm();
}

void DisplayGuard::disarm()
{
    if (!armed)
        return;
    armed = false;
    qInstallMessageHandler(previous);
    QVector<HeldMessage> messages;
    {
        std::lock_guard<std::mutex> lock(heldLock);
        messages.swap(held);
    }
    for (const HeldMessage &message : messages) {
        const QMessageLogContext context(nullptr, 0, nullptr,
                                         message.category.isNull() ? nullptr : message.category.constData());
        qt_message_output(message.type, context, message.text);
    }
}

// The end of an operation while the window is not the active one: the
// desktop's notification service hears of it, on a session bus of the
// test's own (dbus-daemon) with a stand-in for the service.

#include "ui/desktop_notice.h"
#include "ui/firmware_update_tab.h"
#include "ui/main_tab.h"

#include <QDBusConnection>
#include <QProcess>
#include <QStandardPaths>
#include <QVariantMap>
#include <QtTest>

#include <memory>

// Stands in for the desktop's notification daemon.
class NotificationService : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Call {
        QString app;
        QString icon;
        QString summary;
        QString body;
        QVariantMap hints;
    };
    QList<Call> calls;

public slots:
    uint Notify(const QString &app, uint replaces, const QString &icon, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        Q_UNUSED(replaces);
        Q_UNUSED(actions);
        Q_UNUSED(timeout);
        calls << Call{app, icon, summary, body, hints};
        return uint(calls.size());
    }
};

class DesktopNoticeTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QProcess> daemon;
    NotificationService service;

private slots:
    void initTestCase()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (program.isEmpty())
            QSKIP("dbus-daemon is not installed (scripts/bootstrap installs it)");
        daemon = std::make_unique<QProcess>();
        daemon->start(program, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                                QStringLiteral("--print-address=1")});
        QVERIFY(daemon->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(daemon->canReadLine(), 10000);
        const QByteArray address = daemon->readLine().trimmed();
        // Before anything asks for the session bus, which is then this one.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        QDBusConnection own = QDBusConnection::connectToBus(QString::fromLatin1(address), QStringLiteral("service"));
        QVERIFY(own.isConnected());
        QVERIFY(own.registerService(QStringLiteral("org.freedesktop.Notifications")));
        QVERIFY(own.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &service,
                                   QDBusConnection::ExportAllSlots));
    }

    void cleanupTestCase()
    {
        if (daemon) {
            daemon->kill();
            daemon->waitForFinished();
        }
    }

    void init() { service.calls.clear(); }

    // A dump that ends while the window is elsewhere is announced, with the
    // program's icon and desktop entry; one that ends in front of the user
    // is not.
    void dumpEndAnnouncedOnlyWhenTheWindowIsInactive()
    {
        MainTab tab;
        tab.setWindowTitle(QStringLiteral("Vireo"));
        QVERIFY(!tab.isActiveWindow());
        tab.showOutcome(Outcome::Failed);
        QTRY_COMPARE(service.calls.size(), 1);
        const NotificationService::Call &call = service.calls[0];
        QCOMPARE(call.app, QStringLiteral("Vireo"));
        QCOMPARE(call.icon, QStringLiteral("mdreader"));
        QCOMPARE(call.summary, QStringLiteral("The ROM dump failed"));
        QCOMPARE(call.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("mdreader"));
        QVERIFY(call.body.isEmpty());

        tab.show();
        tab.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&tab));
        tab.showOutcome(Outcome::Succeeded);
        // An inactive window's end, after it, is the next call the service sees.
        FirmwareUpdateTab update;
        update.showOutcome(Outcome::Succeeded);
        QTRY_COMPARE(service.calls.size(), 2);
        QCOMPARE(service.calls[1].summary, QStringLiteral("The firmware update succeeded"));
    }

    // A body is text: a file's name with markup characters reaches the
    // service escaped, never as markup.
    void bodyIsEscaped()
    {
        MainTab tab;
        announce_operation_end(&tab, QStringLiteral("The ROM dump succeeded"), QStringLiteral("<b>Game</b> & co.md"));
        QTRY_COMPARE(service.calls.size(), 1);
        QCOMPARE(service.calls[0].body, QStringLiteral("&lt;b&gt;Game&lt;/b&gt; &amp; co.md"));
    }
};

QTEST_MAIN(DesktopNoticeTest)
#include "desktop_notice_test.moc"

#include "app/tab_dialog.h"

#include "ui/firmware_update_tab.h"
#include "ui/main_tab.h"
#include "ui/tab_about.h"

#include <QImage>
#include <QLayout>
#include <QProcess>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

class TabDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void pages()
    {
        TabDialog dialog;
        auto *tabs = dialog.findChild<QTabWidget *>();
        QVERIFY(tabs);
        QStringList titles;
        for (int i = 0; i < tabs->count(); ++i)
            titles << tabs->tabText(i);
        QCOMPARE(titles, (QStringList{"MD", "Update", "About"}));
        QCOMPARE(tabs->currentIndex(), 0);
        QVERIFY(qobject_cast<MainTab *>(tabs->widget(0)));
        QVERIFY(qobject_cast<FirmwareUpdateTab *>(tabs->widget(1)));
        QVERIFY(qobject_cast<TabAbout *>(tabs->widget(2)));
        QCOMPARE(dialog.layout()->count(), 1);
        QCOMPARE(dialog.layout()->itemAt(0)->widget(), tabs);
    }

    void titleCarriesTheBuildDate()
    {
        TabDialog dialog;
        const QRegularExpression title(QStringLiteral("^RU Radezu 3\\.0 build - [A-Z][a-z]{2} [ 123]\\d \\d{4}$"));
        QVERIFY2(title.match(dialog.windowTitle()).hasMatch(), qPrintable(dialog.windowTitle()));
    }

    // Escape rejects the dialog; as the last window it ends the event loop
    // with exit code 0, as the close button does.
    void escapeEndsTheProgram()
    {
        TabDialog dialog;
        dialog.setWindowFlags(Qt::Window);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        bool escaped = false;
        QTimer::singleShot(0, &dialog, [&dialog, &escaped] {
            QWidget *target = dialog.focusWidget() ? dialog.focusWidget() : &dialog;
            QTest::keyClick(target, Qt::Key_Escape);
            escaped = true;
        });
        // Guards the test run against a loop that does not end.
        QTimer watchdog;
        watchdog.setSingleShot(true);
        connect(&watchdog, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        watchdog.start(30000);

        QCOMPARE(QApplication::exec(), 0);
        QVERIFY(escaped);
        QVERIFY(dialog.isHidden());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }

    // The program takes no options of its own: foreign arguments change
    // nothing. The screenshot hook shows the window came up with its pages.
    void programIgnoresForeignArguments()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("MDREADER_SCREENSHOT_DIR"), dir.path());
        program.setProcessEnvironment(env);
        program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/mdreader"),
                      {QStringLiteral("--no-such-option"), QStringLiteral("game.md")});
        QVERIFY(program.waitForFinished(60000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
        for (const char *page : {"md.png", "update.png", "about.png"}) {
            const QImage shot(dir.filePath(QLatin1String(page)));
            QVERIFY2(!shot.isNull(), page);
            QVERIFY(shot.width() >= 400);
        }
    }
};

QTEST_MAIN(TabDialogTest)
#include "tab_dialog_test.moc"

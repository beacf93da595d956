#include "app/tab_dialog.h"

#include "sim/sim_platform.h"
#include "simulated_readers.h"
#include "spinning_dump.h"
#include "ui/firmware_update_tab.h"
#include "ui/main_tab.h"
#include "ui/stored_settings.h"
#include "ui/tab_about.h"
#include "widget_probe.h"
#include "worker_gate.h"
#include "workers/dump_job.h"
#include "workers/update_thread.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLayout>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

const QStringList mdStartButtons{"Info", "Dump", "FLASH", "Read RAM", "Write RAM"};

QList<bool> mdButtonsEnabled(TabDialog &dialog)
{
    QList<bool> enabled;
    for (const QString &text : mdStartButtons)
        enabled << button(dialog.mainTab(), text)->isEnabled();
    return enabled;
}

const QList<bool> allEnabled{true, true, true, true, true};
const QList<bool> allDisabled{false, false, false, false, false};

} // namespace

class TabDialogTest : public QObject
{
    Q_OBJECT

private:
    SimulatedReaders readers;
    std::unique_ptr<QTemporaryDir> files;
    QStringList questions;
    QStringList notices;

    // The window answers every close question with `answer` and records the
    // questions and notices.
    void answerClose(TabDialog &dialog, bool answer)
    {
        dialog.askToClose = [this, answer](const QString &question) {
            questions << question;
            return answer;
        };
        dialog.tellBeforeClosing = [this](const QString &notice) { notices << notice; };
    }

    // Shows the window with the Update page's worker held at `gate` each time
    // it pauses, the update agreed to; true once the window is up.
    bool showHoldingTheUpdate(TabDialog &dialog, WorkerGate &gate)
    {
        dialog.updateTab()->confirm = [](QWidget *, const QString &) { return true; };
        dialog.updateTab()->worker()->set_sleeper([&gate](int) { gate.pass(); });
        dialog.show();
        return QTest::qWaitForWindowExposed(&dialog);
    }

private slots:
    void init()
    {
        readers.install();
        files = std::make_unique<QTemporaryDir>();
        QVERIFY(files->isValid());
        questions.clear();
        notices.clear();
    }

    void cleanup()
    {
        readers.remove();
        files.reset();
    }

    void pages()
    {
        TabDialog dialog;
        auto *tabs = dialog.findChild<QTabWidget *>();
        QVERIFY(tabs);
        QStringList titles;
        for (int i = 0; i < tabs->count(); ++i)
            titles << shownText(tabs->tabText(i));
        QCOMPARE(titles, (QStringList{"MD", "Update", "About"}));
        QCOMPARE(tabs->currentIndex(), 0);
        QVERIFY(qobject_cast<MainTab *>(tabs->widget(0)));
        QVERIFY(qobject_cast<FirmwareUpdateTab *>(tabs->widget(1)));
        QVERIFY(qobject_cast<TabAbout *>(tabs->widget(2)));
        QCOMPARE(dialog.layout()->count(), 1);
        QCOMPARE(dialog.layout()->itemAt(0)->widget(), tabs);
    }

    // The title, the console's first line and the About page name the same
    // product, and nothing in the title changes from one build to the next.
    void oneProductName()
    {
        TabDialog dialog;
        const QString name = QStringLiteral("Vireo Driver Series for MD 3.0");
        QCOMPARE(dialog.windowTitle(), name);
        QCOMPARE(lines(consoleOf(dialog.mainTab())).first(), name + QStringLiteral(" started."));
        auto *about = dialog.findChild<TabAbout *>();
        QVERIFY(about);
        QCOMPARE(about->findChild<QGroupBox *>()->title(), name);
    }

    // Every button and page of the window has an Alt+letter of its own, and
    // pressing it does what a click does.
    void everyButtonAndPageHasItsOwnMnemonic()
    {
        TabDialog dialog;
        auto *tabs = dialog.findChild<QTabWidget *>();
        QStringList texts;
        for (int i = 0; i < tabs->count(); ++i)
            texts << tabs->tabText(i);
        for (QAbstractButton *b : dialog.findChildren<QAbstractButton *>()) {
            if (!qobject_cast<QTabBar *>(b->parentWidget()) && !b->text().isEmpty())
                texts << b->text();
        }
        QCOMPARE(texts.size(), 13);
        QMap<QChar, QString> taken;
        for (const QString &text : texts) {
            const int mark = text.indexOf(QLatin1Char('&'));
            QVERIFY2(mark >= 0 && mark + 1 < text.size() && text[mark + 1].isLetter(), qPrintable(text));
            QCOMPARE(text.count(QLatin1Char('&')), 1);
            const QChar key = text[mark + 1].toUpper();
            QVERIFY2(!taken.contains(key), qPrintable(text + QStringLiteral(" and ") + taken.value(key)));
            taken.insert(key, text);
        }

        answerClose(dialog, false);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QTest::keyClick(&dialog, Qt::Key_U, Qt::AltModifier);
        QCOMPARE(tabs->currentWidget(), dialog.updateTab());
        QTest::keyClick(&dialog, Qt::Key_M, Qt::AltModifier);
        QCOMPARE(tabs->currentWidget(), dialog.mainTab());
        // A mnemonic clicks its button the way animateClick() does, a moment later.
        QTest::keyClick(&dialog, Qt::Key_L, Qt::AltModifier);
        QTRY_COMPARE(lines(consoleOf(dialog.mainTab())).last(), QStringLiteral("Not enabled in this client"));
    }

    // Shrunk to 300x300, the window keeps the room its layouts need: no
    // label, list or button on any page is cut.
    void shrinkingCutsNothing()
    {
        TabDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.resize(300, 300);
        auto *tabs = dialog.findChild<QTabWidget *>();
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            QTest::qWait(10);
            QVERIFY(dialog.width() >= dialog.minimumSizeHint().width());
            QVERIFY(dialog.height() >= dialog.minimumSizeHint().height());
            for (QWidget *w : tabs->widget(i)->findChildren<QWidget *>()) {
                if (!w->isVisible() || !(qobject_cast<QLabel *>(w) || qobject_cast<QComboBox *>(w)
                                         || qobject_cast<QAbstractButton *>(w)))
                    continue;
                const QSize need = qobject_cast<QComboBox *>(w) ? w->minimumSizeHint() : w->sizeHint();
                QVERIFY2(w->width() >= need.width() && w->height() >= need.height(),
                         qPrintable(QStringLiteral("%1 \"%2\" is %3x%4, needs %5x%6")
                                        .arg(QLatin1String(w->metaObject()->className()), w->property("text").toString())
                                        .arg(w->width()).arg(w->height()).arg(need.width()).arg(need.height())));
            }
        }
    }

    // Escape does not close the main window, though it is a dialog: the
    // program goes on, and nothing is asked.
    // The window comes back with the size and place it was closed with, kept
    // in the program's own settings file beside the panel's choices.
    void geometryRestored()
    {
        QRect closedAt;
        {
            TabDialog dialog;
            dialog.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            const QSize size = dialog.minimumSizeHint() + QSize(123, 77);
            dialog.setGeometry(QRect(QPoint(140, 90), size));
            QTRY_COMPARE(dialog.size(), size);
            closedAt = dialog.geometry();
            dialog.reject();
            QVERIFY(!dialog.isVisible());
        }
        QVERIFY(StoredSettings::read().value(QStringLiteral("window/geometry")).size() > 0);
        QVERIFY(!QFile::exists(QDir::home().filePath(QStringLiteral(".config/QtProject.conf"))));
        TabDialog again;
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QCOMPARE(again.geometry(), closedAt);
    }

    void escapeKeepsTheWindow()
    {
        TabDialog dialog;
        answerClose(dialog, false);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QWidget *target = dialog.focusWidget() ? dialog.focusWidget() : &dialog;
        QTest::keyClick(target, Qt::Key_Escape);
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(dialog.isVisible());
        QVERIFY(questions.isEmpty());
        // The close button still closes it.
        QVERIFY(dialog.close());
        QVERIFY(dialog.isHidden());
        QCOMPARE(dialog.result(), int(QDialog::Rejected));
    }

    // While the Update page runs, the MD page starts nothing, whatever its own
    // state asks for; its buttons come back with the update's verdict.
    void updateBlocksTheMdPage()
    {
        QVERIFY(readers.add("plain:1M", 305));
        TabDialog dialog;
        WorkerGate gate;
        QVERIFY(showHoldingTheUpdate(dialog, gate));

        QTest::mouseClick(button(dialog.updateTab(), "Update Firmware"), Qt::LeftButton);
        QCOMPARE(mdButtonsEnabled(dialog), allDisabled);
        QVERIFY(!button(dialog.mainTab(), "Cancel")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(gate.arrived() == 1, 30000);
        dialog.mainTab()->setEnabledButtons(true);
        QCOMPARE(mdButtonsEnabled(dialog), allDisabled);

        gate.open();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.operationRunning(), 60000);
        QCOMPARE(lines(consoleOf(dialog.updateTab())).last(), QStringLiteral(">Success!"));
        QCOMPARE(mdButtonsEnabled(dialog), allEnabled);
        QVERIFY(!button(dialog.mainTab(), "Cancel")->isEnabled());
    }

    // While a dump runs, the Update button stays disabled until the dump's
    // verdict.
    void dumpBlocksTheUpdatePage()
    {
        QVERIFY(readers.add("plain:1M"));
        TabDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QPushButton *update = button(dialog.updateTab(), "Update Firmware");

        QVERIFY(start_spinning_dump(dialog, *files));
        QVERIFY(!update->isEnabled());
        dialog.updateTab()->setEnabledButtons(true);
        QVERIFY(!update->isEnabled());

        QTest::mouseClick(button(dialog.mainTab(), "Cancel"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.operationRunning(), 30000);
        QCOMPARE(lines(consoleOf(dialog.mainTab())).last(), QStringLiteral(">Operation failure."));
        QVERIFY(update->isEnabled());
        QCOMPARE(mdButtonsEnabled(dialog), allEnabled);
    }

    // Closing during an update asks; a "no" keeps the window, a "yes" warns
    // about the boot loader and closes.
    void closingDuringAnUpdateAsks()
    {
        QVERIFY(readers.add("plain:1M", 305));
        TabDialog dialog;
        WorkerGate gate;
        QVERIFY(showHoldingTheUpdate(dialog, gate));
        QTest::mouseClick(button(dialog.updateTab(), "Update Firmware"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(gate.arrived() == 1, 30000);

        answerClose(dialog, false);
        QVERIFY(!dialog.close());
        QVERIFY(dialog.isVisible());
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(dialog.isVisible());
        QCOMPARE(questions.size(), 1);
        QVERIFY(notices.isEmpty());

        answerClose(dialog, true);
        QVERIFY(dialog.close());
        QVERIFY(dialog.isHidden());
        QCOMPARE(questions.size(), 2);
        QVERIFY(questions.last().contains(QLatin1String("firmware update")));
        QCOMPARE(notices.size(), 1);
        QVERIFY(notices[0].contains(QLatin1String("boot loader")));
        QVERIFY(notices[0].contains(QLatin1String("update again")));

        gate.open();
        QVERIFY(dialog.updateTab()->worker()->wait(60000));
    }

    // Closing during a dump asks; a "yes" stops the dump, which leaves no file.
    void closingDuringADumpAsks()
    {
        QVERIFY(readers.add("plain:1M"));
        TabDialog dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(start_spinning_dump(dialog, *files));

        answerClose(dialog, false);
        QVERIFY(!dialog.close());
        QVERIFY(dialog.isVisible());
        QVERIFY(dialog.mainTab()->worker()->isRunning());

        answerClose(dialog, true);
        QVERIFY(dialog.close());
        QVERIFY(dialog.isHidden());
        const QString question = QStringLiteral("A dump is running; closing now loses it. Close anyway?");
        QCOMPARE(questions, (QStringList{question, question}));
        QVERIFY(notices.isEmpty());
        QVERIFY(!dialog.mainTab()->worker()->isRunning());
        QVERIFY(!QFile::exists(files->filePath(QStringLiteral("out.md"))));
    }

    // The same install as the program's simulate mode: the window's Info
    // button finds the simulated reader.
    void simulatedReaderInTheWindow()
    {
        std::string error;
        QVERIFY2(sim::install_simulated_reader("plain:1M", &error), error.c_str());
        TabDialog dialog;
        dialog.mainTab()->push_info();
        QTRY_VERIFY_WITH_TIMEOUT(!dialog.mainTab()->isReporting(), 30000);
        sim::uninstall_simulated_reader();
        const QStringList shown = lines(consoleOf(dialog.mainTab()));
        QVERIFY2(shown.contains(QStringLiteral("Driver label: MD READER")), qPrintable(shown.join('|')));
        QVERIFY2(shown.contains(QStringLiteral("Size: 1024KB")), qPrintable(shown.join('|')));
    }

    void programSimulateMode_data()
    {
        QTest::addColumn<QString>("cart");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("synthetic cartridge") << "plain:1M" << 0;
        QTest::newRow("unknown kind") << "bogus:1M" << 2;
        QTest::newRow("missing ROM file") << "/nonexistent/game.md" << 2;
        QTest::newRow("empty") << "" << 2;
    }

    // A bad MDREADER_SIMULATE ends the program with status 2 and one line on
    // stderr; a good one brings the window up.
    void programSimulateMode()
    {
        QFETCH(QString, cart);
        QFETCH(int, exitCode);
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("MDREADER_SCREENSHOT_DIR"), files->path());
        env.insert(QStringLiteral("MDREADER_SIMULATE"), cart);
        program.setProcessEnvironment(env);
        program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/mdreader"), QStringList());
        QVERIFY(program.waitForFinished(60000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), exitCode);
        const QString stderrText = QString::fromLocal8Bit(program.readAllStandardError());
        if (exitCode == 2) {
            const QStringList errorLines = stderrText.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            QCOMPARE(errorLines.size(), 1);
            QVERIFY2(errorLines[0].startsWith(QLatin1String("mdreader: MDREADER_SIMULATE=")), qPrintable(errorLines[0]));
            QVERIFY(!QFile::exists(files->filePath(QStringLiteral("md.png"))));
        } else {
            QVERIFY(QFile::exists(files->filePath(QStringLiteral("md.png"))));
        }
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

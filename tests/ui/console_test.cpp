#include "ui/console.h"

#include "widget_probe.h"

#include <QApplication>
#include <QScrollBar>
#include <QtTest>

class ConsoleTest : public QObject
{
    Q_OBJECT

private slots:
    void lookAndBehaviour()
    {
        Console console;
        QCOMPARE(console.minimumWidth(), 400);
        QVERIFY(console.isReadOnly());
        QVERIFY(console.textInteractionFlags() & Qt::TextSelectableByMouse);

        const QPalette app = QApplication::palette();
        const QPalette own = console.palette();
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            QCOMPARE(own.color(group, QPalette::Base), QColor(0x70, 0x92, 0xBE, 0xFF));
            QCOMPARE(own.color(group, QPalette::Text), app.color(group, QPalette::Text));
            QCOMPARE(own.color(group, QPalette::Window), app.color(group, QPalette::Window));
        }
        QCOMPARE(console.font().family(), QStringLiteral("Courier"));
        QCOMPARE(console.font().pointSize(), 9);
    }

    void separatorIsMarkup()
    {
        Console console;
        console.appendLine(QStringLiteral("done"));
        QCOMPARE(rules(&console), 0);
        console.appendLine(QStringLiteral("<hr><br>"));
        QCOMPARE(rules(&console), 1);
        QVERIFY(!console.toPlainText().contains(QLatin1String("<hr>")));
        QVERIFY(!console.toPlainText().contains(QLatin1String("<br>")));
    }

    void messages_data()
    {
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("first message uses the first paragraph")
            << QStringList{"one"} << QStringList{"one"};
        QTest::newRow("one paragraph per message")
            << QStringList{"one", "two"} << QStringList{"one", "two"};
        QTest::newRow("trailing CR LF leaves one empty line")
            << QStringList{"text\r\n", "next"} << QStringList{"text", "", "next"};
        QTest::newRow("CR LF alone gives two empty lines")
            << QStringList{"text", "\r\n", "next"} << QStringList{"text", "", "", "next"};
        QTest::newRow("LF inside a message starts a new line")
            << QStringList{"a\nb"} << QStringList{"a", "b"};
        QTest::newRow("unknown tag stays literal")
            << QStringList{" 5.Click <info> again to retry."}
            << QStringList{" 5.Click <info> again to retry."};
    }

    void messages()
    {
        QFETCH(QStringList, messages);
        QFETCH(QStringList, expected);
        Console console;
        for (const QString &m : messages)
            console.appendLine(m);
        QCOMPARE(blocks(&console), expected);
        QCOMPARE(rules(&console), 0);
    }

    void scrollsToNewestLine()
    {
        Console console;
        console.resize(400, 120);
        console.show();
        QVERIFY(QTest::qWaitForWindowExposed(&console));
        for (int i = 0; i < 100; ++i)
            console.appendLine(QStringLiteral("line %1").arg(i));
        QScrollBar *bar = console.verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        const auto lastLineVisible = [&console] {
            return console.viewport()->rect().contains(console.cursorRect(console.textCursor()));
        };
        QVERIFY(lastLineVisible());

        bar->setValue(0);
        QVERIFY(!lastLineVisible());
        console.appendLine(QStringLiteral("newest"));
        QVERIFY(console.textCursor().atEnd());
        QVERIFY(!console.textCursor().hasSelection());
        QVERIFY(lastLineVisible());
        QVERIFY(bar->value() > 0);
    }

    void typingChangesNothing()
    {
        Console console;
        console.appendLine(QStringLiteral("log"));
        console.show();
        console.setFocus();
        QTest::keyClicks(&console, QStringLiteral("typed"));
        QTest::keyClick(&console, Qt::Key_Backspace);
        QTest::keyClick(&console, Qt::Key_Return);
        QCOMPARE(console.toPlainText(), QStringLiteral("log"));
    }
};

QTEST_MAIN(ConsoleTest)
#include "console_test.moc"

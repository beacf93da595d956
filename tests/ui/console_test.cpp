/*
 * Feeds a Console widget through its append calls and reads the result back from its text
 * document, its scroll bar or a saved file, so the checks see what the user sees and not what was
 * passed in. Slots ending in _data fill a table, and Qt Test runs the slot of the same name once
 * for each row. Short input can be checked right after the call. Input beyond
 * Console::kLinesPerFrame lines waits inside the console until the event loop runs, so those cases
 * spin the loop with QTRY macros before they look at the end of the text.
 */
#include "ui/console.h"
#include "ui/contrast.h"

#include "widget_probe.h"

#include <QApplication>
#include <QFontDatabase>
#include <QStyle>
#include <QTextBlock>
#include <QRegularExpression>
#include <QTimer>
#include <QMenu>
#include <QScrollBar>
#include <QTemporaryDir>

#include <memory>
#include <QtTest>

class ConsoleTest : public QObject
{
    Q_OBJECT

private slots:
    // Read-only must not mean inert: the text stays selectable with the mouse, so that a user can
    // still copy a log.
    void lookAndBehaviour()
    {
        Console console;
        QCOMPARE(console.minimumWidth(), 400);
        QVERIFY(console.isReadOnly());
        QVERIFY(console.textInteractionFlags() & Qt::TextSelectableByMouse);

        // The desktop's colours, light or dark, and its fixed-width font.
        const QPalette app = QApplication::palette();
        const QPalette own = console.palette();
        // A palette keeps separate colours for each group. A difference in Inactive alone would
        // show only once the window loses focus, so all three groups are compared.
        for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            QCOMPARE(own.color(group, QPalette::Base), app.color(group, QPalette::Base));
            QCOMPARE(own.color(group, QPalette::Text), app.color(group, QPalette::Text));
            QCOMPARE(own.color(group, QPalette::Window), app.color(group, QPalette::Window));
        }
        // Only family and size are compared, which leaves the console free to differ from the
        // system font in other attributes.
        const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        QCOMPARE(console.font().family(), fixed.family());
        QCOMPARE(console.font().pointSizeF(), fixed.pointSizeF());
    }

    // Contrast runs from 1 for equal colours to 21 for black and white: (1.0 + 0.05) / (0.0 +
    // 0.05) = 21. Both orders of black and white are listed because the ratio must not depend on
    // which colour comes first.
    void contrastRatio_data()
    {
        QTest::addColumn<QColor>("one");
        QTest::addColumn<QColor>("other");
        QTest::addColumn<double>("ratio");
        QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
        QTest::newRow("white on black") << QColor(Qt::white) << QColor(Qt::black) << 21.0;
        QTest::newRow("the same") << QColor(0x70, 0x92, 0xBE) << QColor(0x70, 0x92, 0xBE) << 1.0;
        // WCAG's own examples: the grey that just passes on white, and the
        // one that just fails.
        QTest::newRow("#767676 on white") << QColor(0x76, 0x76, 0x76) << QColor(Qt::white) << 4.54;
        // One step of grey moves the ratio across 4.5: 0x77 has a luminance of about 0.184, and
        // 1.05 / 0.234 gives 4.48. A slip in the conversion from sRGB would show here before it
        // showed at the extremes.
        QTest::newRow("#777777 on white") << QColor(0x77, 0x77, 0x77) << QColor(Qt::white) << 4.48;
    }

    void contrastRatio()
    {
        QFETCH(QColor, one);
        QFETCH(QColor, other);
        QFETCH(double, ratio);
        // The expected values are rounded to two decimals, so they may be off by 0.005. A
        // tolerance of 0.01 covers that and still tells 4.54 from 4.48.
        QVERIFY2(qAbs(contrast_ratio(one, other) - ratio) < 0.01, qPrintable(QString::number(contrast_ratio(one, other))));
    }

    // Each palette starts as a copy of the style's standard one, so the rows differ only in the
    // roles set here. setColor without a group changes the active, inactive and disabled colours
    // together.
    void readableColours_data()
    {
        QTest::addColumn<QPalette>("palette");
        QPalette light = QApplication::style()->standardPalette();
        QTest::newRow("light") << light;
        QPalette dark = light;
        dark.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
        dark.setColor(QPalette::Base, QColor(0x2A, 0x2A, 0x2A));
        dark.setColor(QPalette::Text, QColor(0xEE, 0xEE, 0xEE));
        dark.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
        QTest::newRow("dark") << dark;
        // A theme's colours that no fixed choice would suit.
        QPalette grey = light;
        // On this grey white reaches only about 3.95:1 and black about 5.3:1, so just very dark
        // colours can pass. The row's own text colour, at about 1.6:1, would fail as well.
        grey.setColor(QPalette::Base, QColor(0x80, 0x80, 0x80));
        grey.setColor(QPalette::Text, QColor(0x60, 0x60, 0x60));
        QTest::newRow("mid grey") << grey;
        QPalette blue = light;
        blue.setColor(QPalette::Base, QColor(0x70, 0x92, 0xBE));
        QTest::newRow("the old blue") << blue;
    }

    // Failures, warnings and verdicts, as the document holds them, stand out
    // from the console's background by WCAG's 4.5:1 at least, and failures
    // and warnings from each other.
    void readableColours()
    {
        QFETCH(QPalette, palette);
        const QPalette before = QApplication::palette();
        // The palette has to be in place before the console is built, so that the console is
        // created under the colours of this row.
        QApplication::setPalette(palette);
        {
            // The inner scope destroys the console before the application's palette is set again,
            // so it lives under one palette only.
            Console console;
            console.appendMessage(MessageKind::Failure, QStringLiteral("failure"));
            console.appendMessage(MessageKind::Warning, QStringLiteral("warning"));
            console.appendMessage(MessageKind::Verdict, QStringLiteral("verdict"));
            const QColor background = console.palette().color(QPalette::Base);
            // Shows that the row's palette reached the console. Otherwise the ratios below would
            // be measured against the wrong background.
            QCOMPARE(background, palette.color(QPalette::Base));
            QStringList shown;
            QList<QColor> colours;
            // Each message is one block here, and the first fragment of a block carries the
            // character format its text is drawn with.
            for (QTextBlock b = console.document()->begin(); b.isValid(); b = b.next()) {
                const QTextCharFormat format = b.begin().fragment().charFormat();
                // Without a foreground of its own the text would be drawn in the palette's colour,
                // while foreground() would return a default brush, which is black. The ratio would
                // then describe a colour nobody sees.
                QVERIFY2(format.hasProperty(QTextFormat::ForegroundBrush), qPrintable(b.text()));
                const QColor colour = format.foreground().color();
                const double ratio = contrast_ratio(colour, background);
                qInfo("%s %s on %s: %.2f:1", qPrintable(b.text()), qPrintable(colour.name()),
                      qPrintable(background.name()), ratio);
                QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1: %2").arg(b.text()).arg(ratio)));
                shown << b.text();
                colours << colour;
            }
            // An empty document would pass the loop without a single check. This comparison rules
            // that out and also makes the indexes 0 and 1 below valid.
            QCOMPARE(shown, (QStringList{"failure", "warning", "verdict"}));
            QVERIFY(colours[0] != colours[1]);
            // A failure is red, whatever its lightness.
            QVERIFY(colours[0].red() > colours[0].green() && colours[0].red() > colours[0].blue());
        }
        QApplication::setPalette(before);
    }

    // The count of rules goes from 0 to 1 with the call, and no tag shows up in the plain text, so
    // the separator is a drawn element and not its markup.
    void ruleIsDrawn()
    {
        Console console;
        console.appendPlain(QStringLiteral("done"));
        QCOMPARE(rules(&console), 0);
        console.appendRule();
        QCOMPARE(rules(&console), 1);
        QVERIFY(!console.toPlainText().contains(QLatin1String("<hr>")));
        QVERIFY(!console.toPlainText().contains(QLatin1String("<br>")));
    }

    void messages_data()
    {
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QStringList>("expected");

        // A new text document already holds one empty block. The first message must fill it, or
        // every log would begin with a blank line.
        QTest::newRow("first message uses the first paragraph")
            << QStringList{"one"} << QStringList{"one"};
        QTest::newRow("one paragraph per message")
            << QStringList{"one", "two"} << QStringList{"one", "two"};
        // The line end splits the message into "text" and an empty remainder, which keeps its own
        // paragraph. "next" therefore starts in the third one.
        QTest::newRow("trailing CR LF leaves one empty line")
            << QStringList{"text\r\n", "next"} << QStringList{"text", "", "next"};
        // A lone CR LF has empty text on both sides, so it adds two empty paragraphs between
        // "text" and "next".
        QTest::newRow("CR LF alone gives two empty lines")
            << QStringList{"text", "\r\n", "next"} << QStringList{"text", "", "", "next"};
        QTest::newRow("LF inside a message starts a new line")
            << QStringList{"a\nb"} << QStringList{"a", "b"};
        // Something shaped like a tag would vanish if the message were taken for rich text, and
        // the user would lose the word.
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
            console.appendPlain(m);
        QCOMPARE(blocks(&console), expected);
        QCOMPARE(rules(&console), 0);
    }

    // Text from outside, through either entry, is shown as the characters it
    // is: no markup is drawn, nothing is hidden, no separator is faked.
    void outsideTextIsLiteral_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        QString nested;
        // Read as HTML this would build twenty tables, one inside the other. As text it is one
        // long line.
        for (int i = 0; i < 20; ++i)
            nested += QStringLiteral("<table><tr><td>");
        nested += QStringLiteral("deep");
        QTest::newRow("hidden colour") << QStringLiteral("<font color=#7092BE>hidden</font>")
                                       << QStringList{"<font color=#7092BE>hidden</font>"};
        QTest::newRow("fake verdict") << QStringLiteral("<b>>Success!</b><hr>")
                                      << QStringList{"<b>>Success!</b><hr>"};
        QTest::newRow("20 nested tables") << nested << QStringList{nested};
        QTest::newRow("image") << QStringLiteral("<img src=\"/etc/passwd\">")
                               << QStringList{"<img src=\"/etc/passwd\">"};
        // Entities must not be decoded either: the reader sees the ampersand sequences themselves,
        // not angle brackets.
        QTest::newRow("entity") << QStringLiteral("&lt;b&gt;") << QStringList{"&lt;b&gt;"};
        // Line ends are the one thing still interpreted: CR LF splits the text in two, while the
        // tags on both sides stay as they are.
        QTest::newRow("lines kept") << QStringLiteral("<p>a</p>\r\n<p>b</p>")
                                    << QStringList{"<p>a</p>", "<p>b</p>"};
    }

    void outsideTextIsLiteral()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        // Both entries are tried with a new console each, so text from the first pass cannot hide
        // a fault in the second.
        for (const bool plainEntry : {false, true}) {
            Console console;
            if (plainEntry)
                console.appendPlain(text);
            else
                console.appendMessage(MessageKind::Information, text);
            QCOMPARE(blocks(&console), expected);
            QCOMPARE(rules(&console), 0);
            // A document of unstyled text uses as many formats as an empty one. A table, an image
            // or a coloured run would add a format, even where the visible characters happened to
            // match.
            QCOMPARE(console.document()->allFormats().size(), Console().document()->allFormats().size());
        }
    }

    // Only appendRule draws a rule: its markup from outside stays text, and
    // what follows a rule is plain again.
    void separatorOnlyFromTheProgram()
    {
        Console console;
        console.appendPlain(QStringLiteral("<hr><br>"));
        QCOMPARE(rules(&console), 0);
        QCOMPARE(blocks(&console), QStringList{"<hr><br>"});
        console.appendRule();
        // Text added after the rule must land in a paragraph of its own, without taking over the
        // format that draws the rule.
        console.appendPlain(QStringLiteral("after"));
        QCOMPARE(rules(&console), 1);
        QCOMPARE(blocks(&console).last(), QStringLiteral("after"));
    }

    void scrollsToNewestLine()
    {
        Console console;
        // At 120 pixels high the widget cannot show 100 lines, so there is something to scroll.
        console.resize(400, 120);
        console.show();
        QVERIFY(QTest::qWaitForWindowExposed(&console));
        for (int i = 0; i < 100; ++i)
            console.appendPlain(QStringLiteral("line %1").arg(i));
        // The lines are in the document at once; the view follows them when
        // the event loop next runs, once for the whole burst.
        QCOMPARE(console.document()->blockCount(), 100);
        QScrollBar *bar = console.verticalScrollBar();
        // cursorRect is in viewport coordinates, so it can be compared with the viewport's
        // rectangle directly. The test needs the cursor at the end as well, otherwise some other
        // visible line would satisfy it.
        const auto lastLineVisible = [&console] {
            return console.textCursor().atEnd()
                && console.viewport()->rect().contains(console.cursorRect(console.textCursor()));
        };
        QTRY_VERIFY(bar->maximum() > 0 && lastLineVisible());

        // Scrolling to the top stands for a user reading older lines. The check after it proves
        // that the helper can fail, and the next message must still bring the view back down.
        bar->setValue(0);
        QVERIFY(!lastLineVisible());
        console.appendPlain(QStringLiteral("newest"));
        QTRY_VERIFY(bar->value() > 0 && lastLineVisible());
        QVERIFY(console.textCursor().atEnd());
        QVERIFY(!console.textCursor().hasSelection());
        QVERIFY(lastLineVisible());
        QVERIFY(bar->value() > 0);
    }

    // A flood of messages is shown a share per turn of the event loop, in
    // order, with the separator where it came; other events are served in
    // between.
    void floodIsShownAShareAPerTurn()
    {
        Console console;
        // Three full shares and 17 lines more, so the last share is a partial one.
        const int total = 3 * Console::kLinesPerFrame + 17;
        for (int i = 0; i < total; ++i) {
            // The rule falls within the second share, while messages are already waiting. It has
            // to queue behind them, or it would be drawn too early.
            if (i == Console::kLinesPerFrame + 5)
                console.appendRule();
            console.appendMessage(MessageKind::Information, QStringLiteral("line %1").arg(i));
        }
        // The first share is shown at once and the rest is held back until the event loop runs.
        QCOMPARE(console.document()->blockCount(), Console::kLinesPerFrame);
        // An event that came after the flood is served before most of it is shown.
        int shownWhenServed = -1;
        // The timer records how much was visible when its turn came. Anything below three shares
        // means the console gave way to it before the flood was done.
        QTimer::singleShot(0, &console, [&] { shownWhenServed = console.document()->blockCount(); });
        QTRY_COMPARE(console.pendingLines(), 0);
        QVERIFY(shownWhenServed > 0);
        QVERIFY2(shownWhenServed < 3 * Console::kLinesPerFrame, qPrintable(QString::number(shownWhenServed)));
        const QStringList lines = blocks(&console);
        QCOMPARE(rules(&console), 1);
        QCOMPARE(lines.first(), QStringLiteral("line 0"));
        QCOMPARE(lines.last(), QStringLiteral("line %1").arg(total - 1));
        // The filter leaves out the block of the rule. Together with the first and last line, the
        // count shows that no message was lost or doubled.
        QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^line \\d+$"))).size(), total);
    }

    // "Save the console…" writes what the console shows as plain UTF-8 text,
    // a rule as the command line draws it, messages still waiting included;
    // a file that cannot be written says so in the console.
    void savesTheConsoleAsPlainText()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        Console console;
        console.appendPlain(QStringLiteral("Driver label: MD READER"));
        console.appendRule();
        console.appendMessage(MessageKind::Verdict, QStringLiteral("Verdict: verified, \u00E9t\u00E9 <b>bold</b>"));
        console.appendMessage(MessageKind::Information, QStringLiteral("two\r\nlines"));
        // A full share on top of the lines above exceeds what is shown at once, so the end of the
        // text, including the second rule, is still pending when the menu is used.
        for (int i = 0; i < Console::kLinesPerFrame; ++i)
            console.appendPlain(QStringLiteral("line %1").arg(i));
        console.appendRule();
        QVERIFY(console.pendingLines() > 0);

        QString asked;
        const QString path = dir.filePath(QStringLiteral("console.txt"));
        // Replaces the file dialog, which would block the test, and notes whether the console
        // passed itself as the parent.
        console.askSaveFile = [&](QWidget *parent) {
            asked = parent == &console ? QStringLiteral("asked") : QStringLiteral("wrong parent");
            return path;
        };
        // The caller owns the menu. It is kept until the end because the same action is triggered
        // three times.
        std::unique_ptr<QMenu> menu(console.createConsoleMenu(QPoint(1, 1)));
        QAction *save = nullptr;
        for (QAction *action : menu->actions()) {
            if (action->text() == QStringLiteral("Save the console…"))
                save = action;
        }
        QVERIFY(save);
        // The text edit's own actions stay.
        QVERIFY(menu->actions().size() > 2);
        save->trigger();
        QCOMPARE(asked, QStringLiteral("asked"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QStringList expected{"Driver label: MD READER", "----------------------------------------",
                             QStringLiteral("Verdict: verified, \u00E9t\u00E9 <b>bold</b>"), "two", "lines"};
        for (int i = 0; i < Console::kLinesPerFrame; ++i)
            expected << QStringLiteral("line %1").arg(i);
        expected << "----------------------------------------";
        // Every line ends in a single LF, the last one too, and the CR LF inside a message has
        // become an ordinary line break.
        QCOMPARE(QString::fromUtf8(file.readAll()), expected.join(QLatin1Char('\n')) + QLatin1Char('\n'));

        // Cancelled: nothing is written.
        QVERIFY(QFile::remove(path));
        // An empty path means the user cancelled. The file of the first save was removed just
        // before, so a write would be noticed.
        console.askSaveFile = [](QWidget *) { return QString(); };
        save->trigger();
        QVERIFY(!QFile::exists(path));

        // The folder "missing" does not exist, so the file cannot be created.
        const QString nowhere = dir.filePath(QStringLiteral("missing/console.txt"));
        console.askSaveFile = [&](QWidget *) { return nowhere; };
        save->trigger();
        // The failure message queues behind lines that are still waiting. Only once none are
        // pending is it certain to be the last block.
        QTRY_COMPARE(console.pendingLines(), 0);
        QVERIFY2(blocks(&console).last().startsWith(QStringLiteral("The console could not be saved to ") + nowhere
                                                    + QStringLiteral(": ")),
                 qPrintable(blocks(&console).last()));
        QVERIFY(!QFile::exists(nowhere));
    }

    // Printable keys, Backspace and Return are each tried, since they could insert, delete or
    // split text. The widget has the focus, so the keys do reach it.
    void typingChangesNothing()
    {
        Console console;
        console.appendPlain(QStringLiteral("log"));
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

/*
 * Checks the Settings panel from both sides: what its lists and boxes show, and what its getters
 * return to the program. Values gathers five getters into one comparable record, while lists(),
 * layoutList() and readTwiceBox() find the widgets by their position among the panel's direct
 * children. The cases change the panel by key press, by slot, by the select functions or by
 * restore(), then compare the shown texts and the values. They also keep apart a choice made by
 * hand and a value set by the program, since just the first is marked as chosen. One case writes
 * the stored settings and clears them at its end.
 */
#include "ui/settings.h"

#include "cart/options.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include "ui/stored_settings.h"
#include "widget_probe.h"

#include <QSettings>
#include <QtTest>

namespace {

// Built by position in the tables below: mapper type, ROM size, save type, save size, check box.
// Two int fields swapped here would still compile and give every row a wrong meaning.
struct Values {
    int mmcType;
    int romSize;
    int savType;
    int savSize;
    bool checkType;

    bool operator==(const Values &o) const
    {
        return mmcType == o.mmcType && romSize == o.romSize && savType == o.savType
            && savSize == o.savSize && checkType == o.checkType;
    }
};

// Found by QCOMPARE through the namespace of Values. Sizes are printed in hex, as the tables write
// them; Qt Test frees the returned copy with delete[].
char *toString(const Values &v)
{
    return qstrdup(QString::asprintf("{mmcType %d, romSize 0x%X, savType %d, savSize 0x%X, checkType %d}",
                                     v.mmcType, v.romSize, v.savType, v.savSize, int(v.checkType))
                       .toLatin1()
                       .constData());
}

Values values(Settings &s)
{
    return {s.getMMCType(), s.getRomSize(), s.getSAVType(), s.getSAVSize(), s.getCheckType()};
}

// The four lists in the order mapper type, ROM size, save type, save size.
QList<QComboBox *> lists(Settings &s)
{
    // Children come in the order they were created, so this relies on the panel creating these
    // four lists first. mid() cuts off the fifth, the save layout.
    return s.findChildren<QComboBox *>(QString(), Qt::FindDirectChildrenOnly).mid(0, 4);
}

QComboBox *layoutList(Settings &s)
{
    // value() gives a null pointer where at() would stop the program if the panel had fewer than
    // five lists; the callers use the result unchecked.
    return s.findChildren<QComboBox *>(QString(), Qt::FindDirectChildrenOnly).value(4);
}

QCheckBox *readTwiceBox(Settings &s)
{
    // The second box of the panel. The first, for verifying after a write, is the one that
    // findChild() returns in the cases below.
    return s.findChildren<QCheckBox *>(QString(), Qt::FindDirectChildrenOnly).value(1);
}

QStringList shown(Settings &s)
{
    QStringList out;
    for (QComboBox *box : lists(s))
        out << box->currentText();
    return out;
}

} // namespace

// Needed to use Values as a column of a test table. It specialises a Qt template and so has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Values)

class SettingsTest : public QObject
{
    Q_OBJECT

private slots:
    void defaults()
    {
        Settings s;
        QCOMPARE(s.title(), QStringLiteral("Settings"));
        QCOMPARE(shown(s), (QStringList{"NORMAL", "1 Mbit", "SRAM", "16 K"}));
        auto *check = s.findChild<QCheckBox *>();
        QCOMPARE(shownText(check->text()), QStringLiteral("Verify the data after writing"));
        QCOMPARE(check->checkState(), Qt::Unchecked);
        // The values behind the first row of each list: 1 Mbit is 0x20000 bytes and 16 K is
        // 0x4000.
        QCOMPARE(values(s), (Values{0, 0x20000, 0, 0x4000, false}));

        QStringList captions;
        for (QLabel *label : s.findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly))
            captions << label->text();
        QCOMPARE(captions, (QStringList{"MMC TYPE:", "ROM SIZE:", "RAM TYPE:", "RAM SIZE:", "RAM LAYOUT:"}));
        QCOMPARE(layoutList(s)->currentText(), QStringLiteral("bus"));
        QCOMPARE(shownText(readTwiceBox(s)->text()), QStringLiteral("Read twice and compare"));
        QVERIFY(!s.getReadTwice());
        // A default is no choice by hand, even though the getters already return it.
        QVERIFY(!s.mmcTypeChosen() && !s.romSizeChosen() && !s.savSizeChosen());
    }

    void listsHoldTheOptionRows()
    {
        Settings s;
        const QList<QComboBox *> boxes = lists(s);
        // Must be in the order of lists(), as both are walked with the same index.
        const OptionList options[] = {kMmcTypes, kRomSizes, kSavTypes, kSavSizes};
        // Checked before the loop, which would otherwise index past the end of a shorter list.
        QCOMPARE(boxes.size(), 4);
        for (int l = 0; l < 4; ++l) {
            QCOMPARE(boxes[l]->count(), options[l].count);
            for (int row = 0; row < options[l].count; ++row)
                QCOMPARE(boxes[l]->itemText(row), QString::fromLatin1(options[l].items[row].name));
        }
        // The loop compares the lists with the tables they should come from and would accept a row
        // moved in both. These fixed texts tie rows 6 and 13, which other cases count on, to their
        // names.
        QCOMPARE(boxes[1]->itemText(6), QStringLiteral("8 Mbit"));
        QCOMPARE(boxes[1]->itemText(13), QStringLiteral("40 Mbit"));
    }

    // The user picks a row with the keyboard, which signals activated as a
    // mouse choice does.
    void userChoice_data()
    {
        QTest::addColumn<int>("list");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("presses");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Values>("expected");

        // Key_Down moves one row on from row 0 and Key_End goes to the last row. In each expected
        // record one field differs from the defaults, so a list wired to the wrong setting fails
        // too.
        QTest::newRow("mapper SSF2") << 0 << int(Qt::Key_Down) << 1 << "SSF2"
                                     << Values{1, 0x20000, 0, 0x4000, false};
        QTest::newRow("mapper HOMEBREW") << 0 << int(Qt::Key_End) << 1 << "HOMEBREW"
                                         << Values{2, 0x20000, 0, 0x4000, false};
        QTest::newRow("ROM 40 Mbit") << 1 << int(Qt::Key_End) << 1 << "40 Mbit"
                                     << Values{0, 0x500000, 0, 0x4000, false};
        // Six steps down from row 0 reach row 6, whose 8 Mbit are 8 * 0x20000 = 0x100000 bytes.
        QTest::newRow("ROM 8 Mbit") << 1 << int(Qt::Key_Down) << 6 << "8 Mbit"
                                    << Values{0, 0x100000, 0, 0x4000, false};
        QTest::newRow("save type EEP") << 2 << int(Qt::Key_Down) << 1 << "EEP"
                                       << Values{0, 0x20000, 1, 0x4000, false};
        QTest::newRow("save size 128 K") << 3 << int(Qt::Key_End) << 1 << "128 K"
                                         << Values{0, 0x20000, 0, 0x20000, false};
    }

    void userChoice()
    {
        QFETCH(int, list);
        QFETCH(int, key);
        QFETCH(int, presses);
        QFETCH(QString, text);
        QFETCH(Values, expected);

        Settings s;
        QComboBox *box = lists(s).at(list);
        for (int i = 0; i < presses; ++i)
            QTest::keyClick(box, Qt::Key(key));
        QCOMPARE(box->currentText(), text);
        QCOMPARE(values(s), expected);
    }

    // The slots take a row number and keep the value of that row: row 11 of the ROM sizes is 24
    // Mbit, 0x300000 bytes, and row 2 of the save sizes is 64 K, 0x10000 bytes.
    void slotsTakeTheRowValue()
    {
        Settings s;
        s.setItem0(2);
        s.setItem1(11);
        s.setItem2(1);
        s.setItem3(2);
        QCOMPARE(values(s), (Values{2, 0x300000, 1, 0x10000, false}));

        // The slots are public: an index outside its list is ignored.
        for (int bad : {-1, 100}) {
            s.setItem0(bad);
            s.setItem1(bad);
            s.setItem2(bad);
            s.setItem3(bad);
        }
        // The first index past the end of each list, which holds 3, 14, 2 and 4 rows. An
        // off-by-one in a range check shows up here, where -1 and 100 would not reveal it.
        s.setItem0(3);
        s.setItem1(14);
        s.setItem2(2);
        s.setItem3(4);
        QCOMPARE(values(s), (Values{2, 0x300000, 1, 0x10000, false}));
    }

    // list: 0 mapper type, 1 ROM size, 2 save type, 3 save size.
    void select_data()
    {
        QTest::addColumn<int>("list");
        QTest::addColumn<int>("value");
        QTest::addColumn<QStringList>("shownAfter");
        QTest::addColumn<Values>("expected");

        QTest::newRow("ROM 24 Mbit") << 1 << 0x300000
                                     << QStringList{"NORMAL", "24 Mbit", "SRAM", "16 K"}
                                     << Values{0, 0x300000, 0, 0x4000, false};
        // 64 Mbit, more than the largest row of 40 Mbit. A value without a row leaves both the
        // shown text and the setting as they were.
        QTest::newRow("ROM size not listed") << 1 << 0x800000
                                             << QStringList{"NORMAL", "1 Mbit", "SRAM", "16 K"}
                                             << Values{0, 0x20000, 0, 0x4000, false};
        // 7 * 0x20000 is a whole number of Mbit within the range of the list, yet it has no row;
        // it must not be rounded to a neighbour.
        QTest::newRow("ROM 7 Mbit not listed") << 1 << 0xE0000
                                               << QStringList{"NORMAL", "1 Mbit", "SRAM", "16 K"}
                                               << Values{0, 0x20000, 0, 0x4000, false};
        QTest::newRow("mapper SSF2") << 0 << 1
                                     << QStringList{"SSF2", "1 Mbit", "SRAM", "16 K"}
                                     << Values{1, 0x20000, 0, 0x4000, false};
        QTest::newRow("mapper unknown") << 0 << 7
                                        << QStringList{"NORMAL", "1 Mbit", "SRAM", "16 K"}
                                        << Values{0, 0x20000, 0, 0x4000, false};
        QTest::newRow("save type EEP") << 2 << 1
                                       << QStringList{"NORMAL", "1 Mbit", "EEP", "16 K"}
                                       << Values{0, 0x20000, 1, 0x4000, false};
        QTest::newRow("save type unknown") << 2 << 2
                                           << QStringList{"NORMAL", "1 Mbit", "SRAM", "16 K"}
                                           << Values{0, 0x20000, 0, 0x4000, false};
        QTest::newRow("save 32 K") << 3 << 0x8000
                                   << QStringList{"NORMAL", "1 Mbit", "SRAM", "32 K"}
                                   << Values{0, 0x20000, 0, 0x8000, false};
        QTest::newRow("save 128 K") << 3 << 0x20000
                                    << QStringList{"NORMAL", "1 Mbit", "SRAM", "128 K"}
                                    << Values{0, 0x20000, 0, 0x20000, false};
        // 24 K lies between the rows for 16 K and 32 K and is refused in the same way.
        QTest::newRow("save size not listed") << 3 << 0x6000
                                              << QStringList{"NORMAL", "1 Mbit", "SRAM", "16 K"}
                                              << Values{0, 0x20000, 0, 0x4000, false};
    }

    void select()
    {
        QFETCH(int, list);
        QFETCH(int, value);
        QFETCH(QStringList, shownAfter);
        QFETCH(Values, expected);

        Settings s;
        // QComboBox sends activated for a choice by the user, not for setCurrentIndex(). A count
        // of 0 shows that a selection by the program does not pass for a choice by hand.
        QSignalSpy activated(lists(s).at(list), QOverload<int>::of(&QComboBox::activated));
        switch (list) {
        case 0: s.selectMMCType(value); break;
        case 1: s.selectRomSize(value); break;
        case 2: s.selectSAVType(value); break;
        default: s.selectSAVSize(value); break;
        }
        QCOMPARE(shown(s), shownAfter);
        QCOMPARE(values(s), expected);
        QCOMPARE(activated.count(), 0);
    }

    void checkBox_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("expected");
        QTest::newRow("checked") << int(Qt::Checked) << true;
        // Only a full check mark counts as yes; the middle state reads as false.
        QTest::newRow("partially checked") << int(Qt::PartiallyChecked) << false;
        QTest::newRow("unchecked") << int(Qt::Unchecked) << false;
    }

    void checkBox()
    {
        QFETCH(int, state);
        QFETCH(bool, expected);
        Settings s;
        auto *check = s.findChild<QCheckBox *>();
        // Starts from a known true, so that the rows expecting false see a real change.
        check->setCheckState(Qt::Checked);
        QVERIFY(s.getCheckType());
        check->setCheckState(Qt::CheckState(state));
        QCOMPARE(s.getCheckType(), expected);
    }

    // What the user picks is marked as chosen by hand until an
    // identification sets the panel; what the program shows is not.
    void choicesByHand()
    {
        Settings s;
        // The select functions change the values but must leave all three marks unset.
        s.selectRomSize(0x100000);
        s.selectMMCType(1);
        s.selectSAVSize(0x8000);
        QVERIFY(!s.mmcTypeChosen() && !s.romSizeChosen() && !s.savSizeChosen());
        s.show();
        QVERIFY(QTest::qWaitForWindowExposed(&s));
        lists(s).at(1)->setFocus();
        // A key press counts as a choice by hand and marks the ROM size alone.
        QTest::keyClick(lists(s).at(1), Qt::Key_End);
        QVERIFY(s.romSizeChosen());
        QVERIFY(!s.mmcTypeChosen() && !s.savSizeChosen());
        // Calling the slot directly sets the mark as well, so code that only wants to show a value
        // has to use selectSAVSize() instead.
        s.setItem3(2);
        QVERIFY(s.savSizeChosen());
        s.forgetChoices();
        QVERIFY(!s.mmcTypeChosen() && !s.romSizeChosen() && !s.savSizeChosen());
        // Forgetting clears the marks, not the values: the 40 Mbit picked above stay in force.
        QCOMPARE(s.getRomSize(), 0x500000);
    }

    // Every choice is there again at the next start; values a file edited
    // by hand holds that the lists do not offer change nothing.
    void choicesAreRemembered()
    {
        {
            Settings s;
            s.setItem0(2);
            s.setItem1(13);
            s.setItem2(1);
            s.setItem3(3);
            layoutList(s)->setCurrentIndex(1);
            // setCurrentIndex() alone sends no activated signal, so it is sent by hand to act as a
            // user's choice.
            emit layoutList(s)->activated(1);
            readTwiceBox(s)->setChecked(true);
        }
        Settings next;
        // A new panel starts with the defaults; the stored choices come in with restore() and not
        // before.
        QCOMPARE(values(next), (Values{0, 0x20000, 0, 0x4000, false}));
        next.restore();
        QCOMPARE(values(next), (Values{2, 0x500000, 1, 0x20000, false}));
        QCOMPARE(next.getSaveLayout(), SaveLayout::Compact);
        QCOMPARE(layoutList(next)->currentText(), QStringLiteral("compact"));
        QVERIFY(next.getReadTwice());
        // Restored values are not marked as chosen in this session.
        QVERIFY(!next.mmcTypeChosen() && !next.romSizeChosen() && !next.savSizeChosen());

        QSettings stored(stored_settings_path(), QSettings::IniFormat);
        // Three entries the panel cannot use: a size without a row, an unknown layout name and a
        // mapper that is no number. Each setting has to keep its default.
        stored.setValue(QStringLiteral("settings/romSize"), 12345);
        stored.setValue(QStringLiteral("settings/saveLayout"), QStringLiteral("sideways"));
        stored.setValue(QStringLiteral("settings/mapper"), QStringLiteral("x"));
        // The panel reads the file itself, not QSettings' copy in memory.
        stored.sync();
        Settings edited;
        edited.restore();
        QCOMPARE(edited.getRomSize(), 0x20000);
        QCOMPARE(edited.getMMCType(), 0);
        QCOMPARE(edited.getSaveLayout(), SaveLayout::Bus);
        // Empties the stored settings, so the choices made here do not reach a later test.
        stored.clear();
    }

    // The layouts' tooltip names the README where it is installed beside the
    // program's folder, which the build fills as an installation does.
    void layoutTipNamesTheInstalledReadme()
    {
        Settings s;
        const QString tip = layoutList(s)->toolTip();
        // The group in the pattern captures the path between the brackets, without the brackets.
        const QRegularExpressionMatch named = QRegularExpression(QStringLiteral("see the README \\(([^)]+)\\)")).match(tip);
        QVERIFY2(named.hasMatch(), qPrintable(tip));
        const QString readme = named.captured(1);
        // cleanPath() resolves the "..", so a program in /a/bin gives
        // /a/share/doc/mdreader-cli/README.md.gz; the tooltip has to show the path in this short
        // form.
        QCOMPARE(readme, QDir::cleanPath(QCoreApplication::applicationDirPath()
                                         + QStringLiteral("/../share/doc/mdreader-cli/README.md.gz")));
        QVERIFY2(QFileInfo(readme).isFile(), qPrintable(readme));
    }

    void clickingTheCheckBox()
    {
        Settings s;
        auto *check = s.findChild<QCheckBox *>();
        s.show();
        QVERIFY(QTest::qWaitForWindowExposed(&s));
        // A real click goes through the widget's own mouse handling, which checkBox() passes by;
        // the second click must switch it back.
        QTest::mouseClick(check, Qt::LeftButton);
        QVERIFY(s.getCheckType());
        QTest::mouseClick(check, Qt::LeftButton);
        QVERIFY(!s.getCheckType());
    }
};

// Creates the QApplication that the widgets need and runs the private slots as tests.
QTEST_MAIN(SettingsTest)
#include "settings_test.moc"

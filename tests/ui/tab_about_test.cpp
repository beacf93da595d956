/*
 * Checks the about page in two ways: its labels are read one by one against the about_info
 * constants, and its two links are clicked on a shown page to see which address is handed to the
 * desktop services. Both tests find a label by its place in the group box's layout, so the indexes
 * 0 to 5 used here follow that order. For a click, UrlSink is registered for the link's scheme
 * beforehand, so the address lands in its list and no browser or mail program starts.
 */
#include "ui/tab_about.h"

#include "ui/about_info.h"

#include <QDesktopServices>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>
#include <QtTest>

// Stands in for the system's browser and mail program.
class UrlSink : public QObject
{
    Q_OBJECT

public:
    // Kept as a list so that the compare with a one-element list also fails on a second opening.
    QList<QUrl> opened;

public slots:
    // QDesktopServices calls this by its name through the meta-object, so it has to stay a slot
    // taking one QUrl.
    void open(const QUrl &url) { opened << url; }
};

class TabAboutTest : public QObject
{
    Q_OBJECT

private:
    // Reads the layout, as findChildren() promises no display order. An item that is no QLabel
    // goes in as nullptr, which keeps the later indexes right; labels() checks for it.
    static QList<QLabel *> labelsInLayoutOrder(TabAbout &page)
    {
        auto *box = page.findChild<QGroupBox *>();
        QList<QLabel *> out;
        QLayout *layout = box->layout();
        for (int i = 0; i < layout->count(); ++i)
            out << qobject_cast<QLabel *>(layout->itemAt(i)->widget());
        return out;
    }

private slots:
    void labels()
    {
        TabAbout page;
        const QList<QGroupBox *> boxes = page.findChildren<QGroupBox *>();
        QCOMPARE(boxes.size(), 1);
        QCOMPARE(boxes[0]->title(), QStringLiteral("Vireo Driver Series for MD 3.0"));
        QCOMPARE(page.layout()->count(), 1);
        QCOMPARE(page.layout()->itemAt(0)->widget(), boxes[0]);

        const QList<QLabel *> labels = labelsInLayoutOrder(page);
        QCOMPARE(labels.size(), 6);
        // The same six as in the layout: no label sits elsewhere on the page.
        QCOMPARE(page.findChildren<QLabel *>().size(), 6);
        for (QLabel *label : labels) {
            QVERIFY(label);
            QCOMPARE(label->parent(), boxes[0]);
            QVERIFY(!label->wordWrap());
        }

        const QString web = QLatin1String(about_info::webSite);
        const QString mail = QLatin1String(about_info::supportEmail);
        // The three-argument arg() fills all places in one pass, so a percent sign inside an
        // attribution is not taken for a place.
        QCOMPARE(labels[0]->text(),
                 QStringLiteral("* Squirrel 3.1 stable\n  %1\n\n* Qt 5.15\n  %2\n\n* No-Intro DAT files\n  %3")
                     .arg(QLatin1String(about_info::squirrelAttribution), QLatin1String(about_info::qtAttribution),
                          QLatin1String(about_info::noIntroAttribution)));
        // The expected text above is built from the constants and says nothing of their wording;
        // these literals do.
        QVERIFY(labels[0]->text().contains(QLatin1String("CC BY-SA 4.0")));
        QVERIFY(labels[0]->text().contains(QLatin1String("Alberto Demichelis")));
        QCOMPARE(labels[1]->text(), QStringLiteral("Cartridge reader client for the Mega Drive / Genesis"));
        QCOMPARE(labels[2]->text().count('\n'), 1);
        QCOMPARE(labels[2]->text(), QString::fromUtf8(about_info::productLines));
        QCOMPARE(labels[3]->text(), QStringLiteral("Web site: <a href=\"%1\">%1</a>").arg(web));
        QCOMPARE(labels[4]->text(), QStringLiteral("Email: <a href=\"mailto:%1\">%1</a>").arg(mail));
        QCOMPARE(labels[5]->text(),
                 QStringLiteral("This program and device, called set, enables to:\n"
                                "- make game backups from owned cartridges and play them on PC,\n"
                                "- transfer game saves between cartridge and PC,\n"
                                "- update the reader's firmware.\n"));

        // Without openExternalLinks a QLabel only emits linkActivated() on a click.
        for (int i : {0, 1, 2, 5})
            QVERIFY(!labels[i]->openExternalLinks());
        for (int i : {3, 4})
            QVERIFY(labels[i]->openExternalLinks());
    }

    // A click on a link hands its target to the system.
    void linksOpenExternally_data()
    {
        // The label's index in the layout, the visible text before its link, and the address
        // expected.
        QTest::addColumn<int>("label");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QUrl>("url");
        QTest::newRow("web site") << 3 << "Web site: " << QUrl(QLatin1String(about_info::webSite));
        QTest::newRow("email") << 4 << "Email: "
                               << QUrl(QLatin1String("mailto:") + QLatin1String(about_info::supportEmail));
    }

    void linksOpenExternally()
    {
        QFETCH(int, label);
        QFETCH(QString, prefix);
        QFETCH(QUrl, url);

        UrlSink sink;
        QDesktopServices::setUrlHandler(url.scheme(), &sink, "open");
        TabAbout page;
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QLabel *target = labelsInLayoutOrder(page).at(label);
        // Eight pixels past the prefix lies within the link's first letters, so the prefix must
        // match the label's text exactly.
        const int x = target->fontMetrics().horizontalAdvance(prefix) + 8;
        const QPoint onLink(x, target->height() / 2);
        QTest::mouseMove(target, onLink);
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, onLink);
        // Taken back before QCOMPARE, which leaves the function when it fails.
        QDesktopServices::unsetUrlHandler(url.scheme());

        QCOMPARE(sink.opened, QList<QUrl>{url});
    }
};

QTEST_MAIN(TabAboutTest)
#include "tab_about_test.moc"

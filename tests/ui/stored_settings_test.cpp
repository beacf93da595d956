// The window's settings file, which is the user's and may hold anything: one
// that cannot be taken leaves the panel at its defaults with one line in the
// console, and stays as it is until the user changes a setting; one that
// QSettings wrote reads as QSettings would, and QSettings reads ours.

#include "ui/main_tab.h"
#include "ui/settings.h"
#include "ui/stored_settings.h"
#include "widget_probe.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QtTest>

#include <sys/stat.h>

namespace {

QByteArray bytes_of(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool write_bytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The file's state: a FIFO or a folder by its kind, a file by its bytes.
QByteArray state_of(const QString &path)
{
    struct stat st;
    if (lstat(QFile::encodeName(path).constData(), &st) != 0)
        return "missing";
    if (S_ISFIFO(st.st_mode))
        return "fifo";
    if (S_ISDIR(st.st_mode))
        return "folder";
    return "file:" + bytes_of(path);
}

} // namespace

class StoredSettingsTest : public QObject
{
    Q_OBJECT

private:
    QString path = stored_settings_path();

private slots:
    void init()
    {
        QVERIFY(!path.isEmpty());
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QFile::remove(path);
        QDir(path).removeRecursively();
    }

    // The defaults, one line naming the file and why, and the file as it
    // was, also after the program set the panel (an identification's
    // presets); a choice of the user's writes a file that reads again.
    void brokenFileKeepsTheDefaults_data()
    {
        QTest::addColumn<QByteArray>("content"); // "fifo", "folder", or the file's bytes
        QTest::addColumn<QString>("reason");

        // A QVariantList (type 9) of 2^31 - 1 entries as QSettings streams it:
        // it set that much memory aside and the window ended (std::bad_alloc).
        QTest::newRow("a variant list of 2^31 entries")
            << QByteArray("[settings]\nmapper=2\nromSize=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\n")
            << QStringLiteral("line 3: the value of romSize is no plain text");
        QTest::newRow("a variant in quotes")
            << QByteArray("[settings]\nmapper=\"@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\"\n")
            << QStringLiteral("line 2: the value of mapper is no plain text");
        QTest::newRow("a variant in a list")
            << QByteArray("[settings]\nmapper=2, @Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\n")
            << QStringLiteral("line 2: the value of mapper is no plain text");
        QTest::newRow("bytes")
            << QByteArray("[dump]\nfolder=@ByteArray(/tmp)\n")
            << QStringLiteral("line 2: the value of folder is no plain text");
        QTest::newRow("no key=value line")
            << QByteArray("[settings]\nmapper 2\n") << QStringLiteral("line 2 is neither [group] nor key=value");
        QTest::newRow("a quote not closed")
            << QByteArray("[settings]\nmapper=\"2\n") << QStringLiteral("line 2: the value of mapper is no plain text");
        QTest::newRow("larger than the bound")
            << QByteArray("[settings]\nmapper=2\n" + QByteArray(64 * 1024, ';'))
            << QStringLiteral("larger than 64 KiB");
        QTest::newRow("a FIFO") << QByteArray("fifo") << QStringLiteral("not a regular file");
        QTest::newRow("a folder") << QByteArray("folder") << QStringLiteral("not a regular file");
    }

    void brokenFileKeepsTheDefaults()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        if (content == "fifo")
            QCOMPARE(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        else if (content == "folder")
            QVERIFY(QDir().mkdir(path));
        else
            QVERIFY(write_bytes(path, content));
        const QByteArray before = state_of(path);

        MainTab tab;
        auto *panel = tab.findChild<Settings *>();
        QCOMPARE(panel->getMMCType(), 0);
        QCOMPARE(panel->getRomSize(), 0x20000);
        const QString line = QStringLiteral("The settings file %1 was not read (%2): the panel starts from its "
                                            "defaults, and the file is left as it is until you change a setting.")
                                 .arg(path, reason);
        QCOMPARE(blocks(consoleOf(&tab)).count(line), 1);
        QCOMPARE(blocks(consoleOf(&tab)).filter(QStringLiteral("settings file")).size(), 1);
        QCOMPARE(state_of(path), before);

        panel->selectMMCType(1);
        QCOMPARE(state_of(path), before);

        if (content == "folder")
            return; // nothing takes a folder's place
        panel->setItem0(2);
        const StoredSettings stored = StoredSettings::read(path);
        QVERIFY2(!stored.broken(), qPrintable(stored.problem()));
        QCOMPARE(stored.value(QStringLiteral("settings/mapper")), QStringLiteral("2"));
    }

    // Texts that need QSettings' quotes and escapes, both ways.
    void sameTextsAsQSettings_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("a plain folder") << QStringLiteral("/home/me/roms");
        QTest::newRow("blanks around it") << QStringLiteral("  /home/me/roms  ");
        QTest::newRow("separators") << QStringLiteral("/home/me/a,b;c=d");
        QTest::newRow("a leading @") << QStringLiteral("@Variant(not one)");
        QTest::newRow("quotes and backslashes") << QStringLiteral("/home/\"me\"\\roms\\");
        QTest::newRow("not ASCII") << QStringLiteral("/home/jürgen/ゲーム/é1f");
        QTest::newRow("control characters") << QStringLiteral("a\tb\nc\x01" "7\x7f");
        QTest::newRow("empty") << QString();
    }

    void sameTextsAsQSettings()
    {
        QFETCH(QString, text);
        QSettings(path, QSettings::IniFormat).setValue(QStringLiteral("dump/folder"), text);
        QCOMPARE(StoredSettings::read(path).value(QStringLiteral("dump/folder"), QStringLiteral("none")), text);

        QFile::remove(path);
        StoredSettings ours = StoredSettings::read(path);
        ours.setValue(QStringLiteral("dump/folder"), text);
        ours.setValue(QStringLiteral("settings/mapper"), QStringLiteral("2"));
        QVERIFY(ours.write());
        const QSettings theirs(path, QSettings::IniFormat);
        QCOMPARE(theirs.value(QStringLiteral("dump/folder")).toString(), text);
        QCOMPARE(theirs.value(QStringLiteral("settings/mapper")).toInt(), 2);
        QCOMPARE(StoredSettings::read(path).value(QStringLiteral("dump/folder")), text);
    }

    // A file as full of keys as the bound allows reads at once (each key is
    // found by its hash); the bound only guards against a hang.
    void manyKeys()
    {
        QByteArray text = "[mine]\n";
        int keys = 0;
        while (text.size() < 60 * 1024) {
            text += "k" + QByteArray::number(keys, 36) + "=" + QByteArray::number(keys + 1) + "\n";
            ++keys;
        }
        text += "[settings]\nmapper=2\n";
        QVERIFY(write_bytes(path, text));
        QElapsedTimer clock;
        clock.start();
        const StoredSettings stored = StoredSettings::read(path);
        QVERIFY(clock.elapsed() < 10000);
        QVERIFY2(!stored.broken(), qPrintable(stored.problem()));
        QVERIFY(keys > 5000);
        QCOMPARE(stored.value(QStringLiteral("mine/k") + QString::number(keys - 1, 36)), QString::number(keys));
        QCOMPARE(stored.value(QStringLiteral("settings/mapper")), QStringLiteral("2"));
    }

    // What the program does not know of the file stays in it.
    void otherValuesKept()
    {
        QVERIFY(write_bytes(path, "; my notes\n[mine]\nlist=a, \"b,c\"\n[settings]\nmapper=1\n"));
        StoredSettings stored = StoredSettings::read(path);
        QVERIFY(!stored.broken());
        // A list is no text, as QSettings' toString() said.
        QCOMPARE(stored.value(QStringLiteral("mine/list"), QStringLiteral("none")), QStringLiteral("none"));
        stored.setValue(QStringLiteral("settings/mapper"), QStringLiteral("2"));
        QVERIFY(stored.write());
        const QSettings theirs(path, QSettings::IniFormat);
        QCOMPARE(theirs.value(QStringLiteral("mine/list")).toStringList(), (QStringList{"a", "b,c"}));
        QCOMPARE(theirs.value(QStringLiteral("settings/mapper")).toInt(), 2);
    }
};

QTEST_MAIN(StoredSettingsTest)
#include "stored_settings_test.moc"

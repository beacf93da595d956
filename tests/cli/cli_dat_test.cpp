// The No-Intro DATs mdreader-cli reads besides the shipped ones: those named
// with --dat and those in the user's folder; a DAT it cannot read is named on
// stderr, once, and never fails the run.

#include "cli_fixture.h"

#include "cart/identify.h"
#include "cart/verify.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A clrmamepro DAT listing `rom` as `name`, under the serial of its header.
QByteArray dat_listing(const QByteArray &rom, const QString &name)
{
    const auto *bytes = reinterpret_cast<const uint8_t *>(rom.constData());
    const QByteArray crc = QByteArray::number(cart_crc32(bytes, rom.size()), 16).rightJustified(8, '0').toUpper();
    const QByteArray serial = rom.mid(0x180, 14).trimmed();
    return "clrmamepro ( name \"Test\" version \"2025.01.01\" )\n"
           "game (\n\tname \"" + name.toUtf8() + "\"\n\tserial \"" + serial + "\"\n"
           "\trom ( name \"x.md\" size " + QByteArray::number(rom.size()) + " crc " + crc + " sha1 "
           + rom_sha1(bytes, rom.size()).toHex().toUpper() + " )\n)\n";
}

class CliDatTest : public CliTest
{
protected:
    void SetUp() override
    {
        CliTest::SetUp();
        ASSERT_TRUE(home.isValid());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral("cache")));
        ASSERT_TRUE(QDir().mkpath(userFolder()));
    }

    QString userFolder() const { return home.filePath(QStringLiteral("data/mdreader/nointro")); }

    QTemporaryDir home;
};

TEST_F(CliDatTest, NamedAndUserDatsAreReadAndBrokenOnesNamedOnStandardError)
{
    const QByteArray rom = rom_of("plain:1M");
    const QString game = QStringLiteral("Test Game (World)");
    const QString listed = QStringLiteral("Database: Test Game (World) (1024KB)");
    const QString verified = QStringLiteral("No-Intro: Test Game (World) verified");
    const QString named = path(QStringLiteral("listed.dat"));
    write_file(named, dat_listing(rom, game));
    const QString broken = path(QStringLiteral("broken.dat"));
    write_file(broken, "game (\n name \"x\"\n rom ( size 1");
    const QString missing = path(QStringLiteral("missing.dat"));
    const QString skipped = QStringLiteral("mdreader-cli: No-Intro: skipped ");

    struct Case {
        const char *name;
        QStringList arguments;
        QString userDat;       // a file of this name in the user's folder holds `userContent`
        QByteArray userContent;
        QString line;          // a line stdout holds
        QString errorStart;    // the start of stderr's one line; empty: no line
        QString file;          // a file the run writes in the current folder
        int skipLines;         // the skip lines stdout holds
    };
    const Case cases[] = {
        {"--dat before the command", {QStringLiteral("--dat"), named, QStringLiteral("info")}, {}, {}, listed, {}, {}, 0},
        {"user folder", {QStringLiteral("info")}, QStringLiteral("mine.dat"), dat_listing(rom, game), listed, {}, {}, 0},
        {"user folder, Logiqx XML",
         {QStringLiteral("info")}, QStringLiteral("mine.xml"),
         "<?xml version=\"1.0\"?>\n<datafile><header><name>Test</name><version>1</version></header>\n"
         "<game name=\"Test Game (World)\"><serial>" + rom.mid(0x180, 14).trimmed() + "</serial>"
         "<rom name=\"x.md\" size=\"1048576\" crc=\""
             + QByteArray::number(cart_crc32(reinterpret_cast<const uint8_t *>(rom.constData()), rom.size()), 16)
                   .rightJustified(8, '0')
             + "\"/></game></datafile>\n",
         listed, {}, {}, 0},
        {"broken user DAT", {QStringLiteral("info")}, QStringLiteral("broken.dat"), "game (\n name \"x\"\n rom ( size 1",
         QStringLiteral("Size: 1024KB"), skipped + userFolder() + QStringLiteral("/broken.dat:3: "), {}, 1},
        // The identification and the dump's check both use the database: the
        // broken DAT is named once all the same, on stdout and on stderr.
        {"dump named after the DAT", {QStringLiteral("dump-rom"), QStringLiteral("--dat"), named,
                                      QStringLiteral("--dat"), broken},
         {}, {}, verified, skipped + broken + QStringLiteral(":3: "), game + QStringLiteral(".md"), 1},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        QDir(userFolder()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(userFolder()));
        if (!test.userDat.isEmpty())
            write_file(userFolder() + QLatin1Char('/') + test.userDat, test.userContent);
        const CliRun result =
            run(QStringList{QStringLiteral("--simulate"), QStringLiteral("plain:1M")} + test.arguments);
        EXPECT_EQ(result.exitCode, 0) << result.out.toStdString() << result.err.toStdString();
        EXPECT_TRUE(result.outLines().contains(test.line)) << result.out.toStdString();
        EXPECT_EQ(result.outLines().filter(QStringLiteral("No-Intro: skipped ")).size(), test.skipLines)
            << result.out.toStdString();
        const QStringList own = result.errLines().filter(QStringLiteral("mdreader-cli: "));
        if (test.errorStart.isEmpty()) {
            EXPECT_TRUE(own.isEmpty()) << result.err.toStdString();
        } else {
            ASSERT_EQ(own.size(), 1) << result.err.toStdString();
            EXPECT_TRUE(own.first().startsWith(test.errorStart)) << own.first().toStdString();
        }
        if (!test.file.isEmpty()) {
            EXPECT_EQ(read_file(path(test.file)), rom);
            QFile::remove(path(test.file));
        }
    }

    // A DAT named on the command line that is not there is bad usage, like a
    // --reader folder that is not there.
    const CliRun absent = run({QStringLiteral("--simulate"), QStringLiteral("plain:1M"), QStringLiteral("info"),
                               QStringLiteral("--dat=") + missing, QStringLiteral("--dat"), named});
    EXPECT_EQ(absent.exitCode, 2);
    EXPECT_EQ(absent.errLines().value(0), QStringLiteral("mdreader-cli: --dat %1: No such file").arg(missing));
    EXPECT_TRUE(absent.out.isEmpty()) << absent.out.toStdString();
}

} // namespace

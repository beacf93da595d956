// Text from outside reaching mdreader-cli's output: on stdout and stderr
// everything that is no visible text is written out, each byte that is no
// UTF-8 as "\xHH"; --json carries the text itself.

#include "cli_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// The bytes of a right-to-left override.
const QByteArray kOverride("\xE2\x80\xAE");

// Fixes the locale of the child processes; the test process keeps its own. CliRun::out and err are
// decoded with the test's locale, so the tests check outBytes and errBytes, decoded as UTF-8,
// instead.
class CliHostileText : public CliTest
{
protected:
    void SetUp() override
    {
        // GoogleTest calls just the most derived SetUp, so the base one has to be called by hand.
        // Without it the empty MDREADER_VOLUMES would be missing and the machine's own drives
        // could take part.
        CliTest::SetUp();
        // The terminal's own encoding, so that what is text stays text.
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    }
};

// What a run wrote, as the terminal would take it: nothing raw that could
// steer it, and nothing lost to U+FFFD.
void expect_nothing_raw(const QByteArray &written)
{
    // fromUtf8 turns each malformed sequence into U+FFFD, so the last check catches a stray byte
    // such as 0xFF or 0x9B as well as a U+FFFD the program wrote itself.
    const QString text = QString::fromUtf8(written);
    EXPECT_FALSE(written.contains(kOverride)) << written.toStdString();
    // Searching the bytes is exact here: in UTF-8 every byte of a multi-byte character is 0x80 or
    // above, so 0x1B and 0x07 can't turn up inside one. Other invisible characters, such as U+200B
    // or U+2066, are not looked for; the tests that use them compare the written-out text.
    EXPECT_FALSE(written.contains('\x1B')) << written.toStdString();
    EXPECT_FALSE(written.contains('\x07')) << written.toStdString();
    EXPECT_FALSE(text.contains(QChar::ReplacementCharacter)) << written.toStdString();
}

TEST_F(CliHostileText, ScriptTextIsShownByteForByte)
{
    const QString script = path(QStringLiteral("mine.nut"));
    // The doubled backslashes reach the file as single ones, so the file is plain ASCII and the
    // script's own string escapes produce the bytes. The text is printed twice and then thrown,
    // which covers both ways it gets to the console.
    write_file(script, "function cpu_dump(d, size, unused)\n"
                       "{\n"
                       "    print(\"rtl \\xE2\\x80\\xAE end\");\n"
                       "    print(\"bytes \\xFF\\xFE and caf\\xC3\\xA9\");\n"
                       "    throw \"thrown \\xE2\\x80\\xAE \\xFF\";\n"
                       "}\n");
    const CliRun result =
        run({QStringLiteral("--simulate"), QStringLiteral("plain:1M"), QStringLiteral("dump-rom"), QStringLiteral("--rom-size"),
             QStringLiteral("4 Mbit"), QStringLiteral("--script"), script, QStringLiteral("-o"), path(QStringLiteral("x.md"))});
    EXPECT_EQ(result.exitCode, 1);
    const QStringList lines = QString::fromUtf8(result.outBytes).split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains(QStringLiteral("rtl \\u202E end"))) << result.outBytes.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("bytes \\xFF\\xFE and caf\u00E9"))) << result.outBytes.toStdString();
    // A thrown text appears in brackets within a longer line, so this searches for a part of a
    // line where the checks above want a whole one.
    EXPECT_FALSE(lines.filter(QStringLiteral("[thrown \\u202E \\xFF]")).isEmpty()) << result.outBytes.toStdString();
    expect_nothing_raw(result.outBytes);
}

TEST_F(CliHostileText, HeaderTextIsShownByteForByteAndJsonCarriesItsText)
{
    QByteArray rom = rom_of("plain:1M");
    // The literal is split before "2J" because a C++ hex escape takes every hex digit that
    // follows: "\x9B2J" would be read as 0x9B2. The text is 17 bytes long and is padded with 31
    // spaces to 48, so the replacement below keeps the image's size and the place of everything
    // after it.
    const QByteArray hostile = QByteArray(kOverride + "evil\xFF\x9B" "2J caf\xC3\xA9").leftJustified(48, ' ');
    rom.replace(0x120, 48, hostile);
    write_file(path(QStringLiteral("hostile.bin")), rom);
    const QStringList info = {QStringLiteral("--simulate"), path(QStringLiteral("hostile.bin")), QStringLiteral("info")};

    const CliRun shown = run(info);
    EXPECT_EQ(shown.exitCode, 0) << shown.err.toStdString();
    const QStringList lines = QString::fromUtf8(shown.outBytes).split(QLatin1Char('\n'));
    // Four backslashes in the source are two in the pattern, which match one in the output. The "
    // *" before the end accepts whatever padding is left after the title.
    EXPECT_FALSE(lines.filter(QRegularExpression(QStringLiteral("^Alt Title: \\\\u202Eevil\\\\xFF\\\\x9B2J caf\u00E9 *$")))
                     .isEmpty())
        << shown.outBytes.toStdString();
    expect_nothing_raw(shown.outBytes);

    const CliRun json = run(info + QStringList{QStringLiteral("--json")});
    EXPECT_EQ(json.exitCode, 0) << json.err.toStdString();
    const QJsonObject identification =
        QJsonDocument::fromJson(json.outBytes).object()[QStringLiteral("identification")].toObject();
    const QJsonObject cartridge = identification[QStringLiteral("cartridge")].toObject();
    // JSON can't hold the lone bytes FF and 9B, so each is expected as U+FFFD, just as fromUtf8
    // gives it here; their values can be seen on the console alone. The padding is expected to be
    // gone. The JSON is not passed to expect_nothing_raw, since the override belongs in it.
    EXPECT_EQ(cartridge[QStringLiteral("altTitle")].toString().toStdString(),
              QString::fromUtf8(hostile).trimmed().toStdString());
    EXPECT_TRUE(cartridge[QStringLiteral("altTitle")].toString().startsWith(QString::fromUtf8(kOverride + "evil")));
}

// A DAT's game name is shown written out and carried as it is in JSON; the
// dump it names leaves its format characters out.
TEST_F(CliHostileText, DatNameIsShownWrittenOutAndNamesTheDumpWithoutFormatCharacters)
{
    const QByteArray rom = rom_of("plain:1M");
    const QString name = QStringLiteral("Evil\u202Egnp.exe\u200B (World)");
    const QString shownName = QStringLiteral("Evil\\u202Egnp.exe\\u200B (World)");
    const QString dat = path(QStringLiteral("mine.dat"));
    // The entry is built from the same image the simulated reader serves, with its size and
    // checksum taken over all of it. The "verified" line and the file name below depend on that
    // match.
    write_file(dat, dat_entry(name, rom.mid(0x180, 14).trimmed().constData(), uint32_t(rom.size()),
                              crc_of(rom, uint32_t(rom.size()))));
    const QStringList withDat = {QStringLiteral("--simulate"), QStringLiteral("plain:1M"), QStringLiteral("--dat"), dat};

    // No -o is given, so the dump gets its name from the DAT entry and lands in the working
    // folder, which is the test's own.
    const CliRun dump = run(withDat + QStringList{QStringLiteral("dump-rom")});
    EXPECT_EQ(dump.exitCode, 0) << dump.errBytes.toStdString();
    const QStringList lines = QString::fromUtf8(dump.outBytes).split(QLatin1Char('\n'));
    EXPECT_TRUE(lines.contains(QStringLiteral("Database: ") + shownName + QStringLiteral(" (1024KB)")))
        << dump.outBytes.toStdString();
    EXPECT_TRUE(lines.contains(QStringLiteral("No-Intro: ") + shownName + QStringLiteral(" verified")))
        << dump.outBytes.toStdString();
    expect_nothing_raw(dump.outBytes);
    // The full listing shows that U+202E and U+200B were dropped from both names, not replaced,
    // and that no other file was left. The order is that of QDir::Name, with "E" before "m".
    EXPECT_EQ(files(), QStringList({QStringLiteral("Evilgnp.exe (World).md"), QStringLiteral("Evilgnp.exe (World).md.txt"),
                                    QStringLiteral("mine.dat")}));
    // The report writes the name out as the console does.
    const QByteArray report = read_file(path(QStringLiteral("Evilgnp.exe (World).md.txt")));
    EXPECT_TRUE(QString::fromUtf8(report).contains(QStringLiteral("No-Intro: ") + shownName + QStringLiteral(", matched by")))
        << report.toStdString();
    expect_nothing_raw(report);
    EXPECT_EQ(read_file(path(QStringLiteral("Evilgnp.exe (World).md"))), rom);

    const CliRun json = run(withDat + QStringList{QStringLiteral("info"), QStringLiteral("--json")});
    EXPECT_EQ(json.exitCode, 0) << json.errBytes.toStdString();
    const QJsonArray matches = QJsonDocument::fromJson(json.outBytes)
                                   .object()[QStringLiteral("identification")]
                                   .toObject()[QStringLiteral("databaseMatches")]
                                   .toArray();
    // This has to be an ASSERT, because indexing an empty array below would be out of range.
    ASSERT_EQ(matches.size(), 1);
    EXPECT_EQ(matches[0].toObject()[QStringLiteral("name")].toString(), name);
}

// A file name the user gave goes into the line that says what is wrong
// with it.
TEST_F(CliHostileText, FileNameInAProblemIsShownWrittenOut)
{
    const QString missing = path(QStringLiteral("save\x1B[2J\u202E.srm"));
    const CliRun result = run({QStringLiteral("--simulate"), QStringLiteral("sram:1M"), QStringLiteral("write-save"), missing});
    EXPECT_EQ(result.exitCode, 1);
    const QStringList lines = QString::fromUtf8(result.outBytes).split(QLatin1Char('\n'));
    const QString shown = path(QStringLiteral("save\\x1B[2J\\u202E.srm"));
    EXPECT_TRUE(lines.contains(shown + QStringLiteral(" cannot be written to the cartridge: no such file. Nothing was "
                                                      "written.")))
        << result.outBytes.toStdString();
    expect_nothing_raw(result.outBytes);

    // The same failure again, with the path unescaped in the "error" field and the same exit code
    // as on the console.
    const CliRun json = run({QStringLiteral("--simulate"), QStringLiteral("sram:1M"), QStringLiteral("write-save"), missing,
                             QStringLiteral("--json")});
    EXPECT_EQ(json.exitCode, 1);
    EXPECT_EQ(QJsonDocument::fromJson(json.outBytes).object()[QStringLiteral("error")].toString(),
              missing + QStringLiteral(" cannot be written to the cartridge: no such file. Nothing was written."));
}

// Every line on stderr is one line, its outside text written out once:
// a warning, the reason of a failure, a usage error and the hints alike.
TEST_F(CliHostileText, StandardErrorLinesWriteOutsideTextOut)
{
    // Names that would forge a line of the program's own and retitle the
    // terminal; `shown` is how each must appear.
    const QString datName = QStringLiteral("evil\x1B]0;x\x07\nmdreader-cli: forged.dat");
    const QString dat = path(datName);
    const QString shownDat = path(QStringLiteral("evil\\x1B]0;x\\x07\\nmdreader-cli: forged.dat"));
    // Neither parenthesis is closed and the text ends on its third line, which is where the ":3:"
    // in the expected warning comes from.
    write_file(dat, "game (\n name \"x\"\n rom ( size 1");
    const QString missingSave = path(QStringLiteral("save\x1B[2J\u202E.srm"));
    const QString shownSave = path(QStringLiteral("save\\x1B[2J\\u202E.srm"));
    const QString stick = path(QStringLiteral("stick\x1B[31m\u2066\n"));
    const QString shownStick = path(QStringLiteral("stick\\x1B[31m\\u2066\\n"));
    // This folder has to exist: the run then gets as far as scanning it and fails with status 1.
    // The absent one below is deliberately not created, so its run stops at the arguments with
    // status 2.
    ASSERT_TRUE(QDir().mkpath(stick));
    const QString absent = path(QStringLiteral("absent\x07\u2028"));
    const QString shownAbsent = path(QStringLiteral("absent\\x07\\u2028"));
    const QString prefix = QStringLiteral("mdreader-cli: ");
    const QString script = path(QStringLiteral("lost.nut"));
    write_file(script, "function cpu_dump(d, size, unused) { throw \"lost\\x1B[2J\"; }\n");

    struct Case {
        const char *what;
        QStringList arguments;
        int exitCode;
        QStringList lines; // the start of each line stderr holds
    };
    const Case cases[] = {
        {"warning of a DAT that was skipped",
         {QStringLiteral("--simulate"), QStringLiteral("plain:1M"), QStringLiteral("--dat"), dat, QStringLiteral("info")},
         0,
         {prefix + QStringLiteral("No-Intro: skipped ") + shownDat + QStringLiteral(":3: ")}},
        {"reason naming the file given",
         {QStringLiteral("--simulate"), QStringLiteral("sram:1M"), QStringLiteral("write-save"), missingSave},
         1,
         {prefix + shownSave + QStringLiteral(" cannot be written to the cartridge: no such file. Nothing was written.")}},
        // The script's error was written out for the console: stderr
        // takes that line as it is.
        {"reason from a script's error, written out once",
         {QStringLiteral("--simulate"), QStringLiteral("plain:1M"), QStringLiteral("dump-rom"), QStringLiteral("--rom-size"),
          QStringLiteral("4 Mbit"), QStringLiteral("--script"), script, QStringLiteral("-o"), path(QStringLiteral("x.md"))},
         1,
         {prefix + QStringLiteral("AN ERROR HAS OCCURRED [lost\\x1B[2J]")}},
        {"hints naming the folder scanned",
         {QStringLiteral("--reader"), stick, QStringLiteral("info")},
         1,
         {prefix + QStringLiteral("Can not found dump device."),
          prefix + QStringLiteral("volumes scanned, none holding a reader: ") + shownStick,
          prefix + QStringLiteral("name the reader's mount point")}},
        {"usage error naming a folder",
         {QStringLiteral("--reader"), absent, QStringLiteral("info")},
         2,
         {prefix + QStringLiteral("--reader ") + shownAbsent + QStringLiteral(": No such folder"),
          QStringLiteral("Try 'mdreader-cli info --help'.")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const CliRun result = run(c.arguments);
        EXPECT_EQ(result.exitCode, c.exitCode) << result.errBytes.toStdString();
        const QStringList lines = QString::fromUtf8(result.errBytes).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The count is what exposes a forged line: a raw newline in the DAT's name would split one
        // warning in two, the second starting with "mdreader-cli: ". It is an EXPECT, so the lines
        // that are there are still compared, and qMin keeps the index inside both lists.
        EXPECT_EQ(lines.size(), c.lines.size()) << result.errBytes.toStdString();
        for (int i = 0; i < qMin(lines.size(), c.lines.size()); ++i)
            EXPECT_TRUE(lines[i].startsWith(c.lines[i])) << lines[i].toStdString() << "\n" << c.lines[i].toStdString();
        expect_nothing_raw(result.errBytes);
    }
}

// An argument whose bytes are no text is refused with those bytes written
// out, each once.
TEST_F(CliHostileText, ArgumentThatIsNoTextIsNamedByItsBytes)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(dir.path());
    // QProcess takes arguments as QString, which can't carry arbitrary bytes, so the shell's
    // printf makes them from octal: \351 is E9, \033 is ESC and \377 is FF. The program's path is
    // passed as $0, and exec puts it in the shell's place, so the exit code and stderr are its
    // own.
    process.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"),
                   QStringLiteral("exec \"$0\" --simulate plain:1M dump-rom -o \"$(printf 'caf\\351\\033-\\377.md')\""),
                   QStringLiteral(MDREADER_CLI_EXE)});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 2);
    const QByteArray err = process.readAllStandardError();
    // Arguments are counted from 1 after the program: --simulate, plain:1M, dump-rom, -o, then the
    // name as the fifth. E9 would begin a three-byte character, but ESC can't continue it, so it
    // is named as a single byte.
    EXPECT_EQ(QString::fromUtf8(err).split(QLatin1Char('\n')).value(0),
              QStringLiteral("mdreader-cli: argument 5 (caf\\xE9\\x1B-\\xFF.md) is not valid text in this locale's "
                             "encoding; name files with valid characters"));
    expect_nothing_raw(err);
}

} // namespace

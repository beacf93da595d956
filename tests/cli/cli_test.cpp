// mdreader-cli's commands, options, lines and files, run against its
// built-in simulated reader.

#include "cli_fixture.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// One refused command line. `expected` is only a fragment, looked up in stderr with contains(), so
// a case pins the wording that matters and leaves the rest of the message free.
struct UsageCase {
    const char *name;
    QStringList arguments;
    QString expected; // part of the message on stderr
};

// Each case must end with status 2, an empty stdout and an empty folder. The checks in the loop
// are EXPECTs, so a broken case does not hide the ones after it, and the trace names the case that
// failed.
TEST_F(CliTest, UsageErrorsExitWithTwoAndTouchNothing)
{
    // The size and mapper cases name a usable output, so that the option under test is what gets
    // them refused. The files() check in the loop then shows that the output was not created.
    const QString out = path(QStringLiteral("out.bin"));
    // Both spellings of an option's value occur here, as the next argument and joined with '='. A
    // case that starts with an option must have its command as third argument, because the hint
    // check in the loop looks for it there.
    const UsageCase cases[] = {
        {"no command", {}, QStringLiteral("no command given")},
        {"unknown command", {QStringLiteral("frobnicate")}, QStringLiteral("unknown command 'frobnicate'")},
        {"unknown option", {QStringLiteral("info"), QStringLiteral("--bogus")}, QStringLiteral("unknown option '--bogus'")},
        {"rom size too large",
         {QStringLiteral("dump-rom"), QStringLiteral("-o"), out, QStringLiteral("--rom-size"), QStringLiteral("64 MiB")},
         QStringLiteral("--rom-size: \"64 MiB\" is more than 32 MiB")},
        {"save size too large",
         {QStringLiteral("dump-save"), QStringLiteral("-o"), out, QStringLiteral("--save-size=3MiB")},
         QStringLiteral("--save-size: \"3MiB\" is more than 2 MiB")},
        {"mapper not offered",
         {QStringLiteral("dump-rom"), QStringLiteral("-o"), out, QStringLiteral("--mapper"), QStringLiteral("MMC5")},
         QStringLiteral("choose one of: NORMAL, SSF2, HOMEBREW")},
        {"-o without a value", {QStringLiteral("dump-rom"), QStringLiteral("-o")}, QStringLiteral("option '--output' needs a value")},
        {"option of another command", {QStringLiteral("info"), QStringLiteral("--rom-size"), QStringLiteral("8 Mbit")},
         QStringLiteral("option '--rom-size' does not apply to info")},
        {"two commands", {QStringLiteral("info"), QStringLiteral("update")}, QStringLiteral("unexpected argument 'update'")},
        {"bad simulated cartridge", {QStringLiteral("--simulate"), QStringLiteral("tape:1M"), QStringLiteral("info")},
         QStringLiteral("--simulate tape:1M: ")},
    };
    for (const UsageCase &usage : cases) {
        SCOPED_TRACE(usage.name);
        const CliRun result = run(usage.arguments);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_TRUE(result.out.isEmpty()) << result.out.toStdString();
        EXPECT_TRUE(result.err.startsWith(QStringLiteral("mdreader-cli: "))) << result.err.toStdString();
        EXPECT_TRUE(result.err.contains(usage.expected)) << result.err.toStdString();
        // The hint names the help of the command the line was about.
        const QString command = usage.arguments.value(0).startsWith(QLatin1Char('-')) ? usage.arguments.value(2)
                                                                                      : usage.arguments.value(0);
        // For {"--simulate", "tape:1M", "info"} the first argument starts with '-', so the third,
        // "info", is the command and its own help is expected. For "frobnicate", or for no
        // arguments at all, where value(0) gives an empty string, the name is not in this list and
        // the general hint is expected.
        const bool known = QStringList({"info", "dump-rom", "dump-save", "update"}).contains(command);
        // The hint is the second line, right after the message. value(1) gives an empty string
        // when there is no such line, so a missing hint fails the comparison and does not read
        // past the list.
        EXPECT_EQ(result.errLines().value(1), known ? QStringLiteral("Try 'mdreader-cli %1 --help'.").arg(command)
                                                    : QStringLiteral("Try 'mdreader-cli --help'."));
        EXPECT_TRUE(files().isEmpty());
    }
}

// Help and version are answers, not errors: status 0, with the text on stdout. The command's own
// help is asked for once with --help and once with -h.
TEST_F(CliTest, HelpAndVersion)
{
    const CliRun program = run({QStringLiteral("--help")});
    EXPECT_EQ(program.exitCode, 0);
    // The text searched for is "  info ", with two blanks before the name and one after it, so a
    // command has to stand as an indented entry; the bare word inside a sentence is not enough.
    for (const char *command : {"info", "dump-rom", "dump-save", "update"})
        EXPECT_TRUE(program.out.contains(QStringLiteral("  %1 ").arg(QLatin1String(command))));

    const CliRun dumpRom = run({QStringLiteral("dump-rom"), QStringLiteral("--help")});
    EXPECT_EQ(dumpRom.exitCode, 0);
    // startsWith, not contains: the usage line has to be the very first thing printed.
    EXPECT_TRUE(dumpRom.out.startsWith(QStringLiteral("Usage: mdreader-cli [--simulate CART] dump-rom [-o FILE]")));
    EXPECT_TRUE(dumpRom.out.contains(QStringLiteral("--verify-read")));
    EXPECT_TRUE(dumpRom.out.contains(QStringLiteral("1 Mbit, 2 Mbit")));

    const CliRun dumpSave = run({QStringLiteral("dump-save"), QStringLiteral("-h")});
    EXPECT_EQ(dumpSave.exitCode, 0);
    EXPECT_TRUE(dumpSave.out.contains(QStringLiteral("16 K, 32 K, 64 K, 128 K")));
    EXPECT_TRUE(dumpSave.out.contains(QStringLiteral("--verify-read")));
    EXPECT_TRUE(dumpSave.out.contains(QStringLiteral("--fail-unverified")));
    // Each command's help lists its own options. --rom-size belongs to dump-rom, and the usage
    // cases above expect it to be refused elsewhere, so it must not turn up here.
    EXPECT_FALSE(dumpSave.out.contains(QStringLiteral("--rom-size")));

    const CliRun version = run({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    // The pattern is tied to the start of the output only, so text after the licence line is free.
    // The year is part of it: when the program's notice changes year, this line has to follow.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^mdreader-cli \\d+\\.\\d+\\.\\d+\\nCopyright \\(C\\) 2026 .*\\n"
                                                  "License: Expat \\(MIT\\)"))
                    .match(version.out)
                    .hasMatch())
        << version.out.toStdString();
}

TEST_F(CliTest, InfoNamesTheSimulatedCartridge)
{
    const CliRun result = run({QStringLiteral("--simulate"), QStringLiteral("plain:1M"), QStringLiteral("info")});
    EXPECT_EQ(result.exitCode, 0);
    const QStringList lines = result.outLines();
    const int device = find_line(lines, QStringLiteral("--Device information--"));
    // An ASSERT, because the two lines after it are read at fixed places counted from the top.
    ASSERT_EQ(device, 0);
    EXPECT_EQ(lines.value(1), QStringLiteral("Driver label: MD READER"));
    EXPECT_EQ(lines.value(2), QStringLiteral("Device firmware: GEN_PCB02_FW305"));
    const int cart = find_line(lines, QStringLiteral("--MD/GENS Cartridge information--"), 3);
    ASSERT_GT(cart, 0);
    EXPECT_TRUE(lines.value(cart + 1).startsWith(QStringLiteral("Title: ")));
    // The place counts as well as the text: the size is the fifth line after the heading. A
    // cartridge of 1M is 1024 KB, so a line added or dropped between the two fails here.
    EXPECT_EQ(find_line(lines, QStringLiteral("Size: 1024KB"), cart), cart + 5);
    EXPECT_EQ(lines.last(), kRule);
    EXPECT_TRUE(result.err.isEmpty());
}

TEST_F(CliTest, TraceOptionWritesTheDeviceTrace)
{
    const QString trace = path(QStringLiteral("device.trace"));
    // --trace is given after the command here, and the trace goes to a file of its own while the
    // command ends with success as usual.
    const CliRun result = run({QStringLiteral("--simulate"), QStringLiteral("plain:1M"), QStringLiteral("info"),
                               QStringLiteral("--trace"), trace});
    EXPECT_EQ(result.exitCode, 0);
    const QString text = QString::fromUtf8(read_file(trace));
    EXPECT_TRUE(text.contains(QStringLiteral(" volumes "))) << qPrintable(text);
    // The slash before the name and the quote after it fix the end of the path, while the folder
    // in front may be any. The offset, 32768, is 0x8000 in decimal.
    EXPECT_TRUE(text.contains(QStringLiteral("/V-DRIVER.DMP\" offset=32768 length=1024"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("/CMD.CMD\""))) << qPrintable(text);

    // The folder does not exist, so the trace file cannot be created. That is refused with 2, the
    // status of a bad command line, not with the 1 of an operation that failed.
    const CliRun refused = run({QStringLiteral("--trace"), path(QStringLiteral("no/such/folder/t")),
                                QStringLiteral("--simulate"), QStringLiteral("plain:1M"), QStringLiteral("info")});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.err.startsWith(QStringLiteral("mdreader-cli: "))) << qPrintable(refused.err);
}

// Two different failures with the same status: no reader at all, and a reader whose slot is empty.
// Only the second gets as far as the advice about the cartridge.
TEST_F(CliTest, InfoFailures)
{
    const CliRun noReader = run({QStringLiteral("info")});
    EXPECT_EQ(noReader.exitCode, 1);
    // The whole of stdout is compared, line feed included, so a heading or a rule around the
    // message would fail here.
    EXPECT_EQ(noReader.out, QStringLiteral("Can not found dump device.\n"));

    const CliRun empty = run({QStringLiteral("--simulate"), QStringLiteral("none"), QStringLiteral("info")});
    EXPECT_EQ(empty.exitCode, 1);
    const QStringList lines = empty.outLines();
    const int advice = find_line(lines, QStringLiteral("Can not auto detect cartridge information."));
    ASSERT_GT(advice, 0);
    // The advice is compared letter for letter, spelling included, so a change of wording in the
    // program has to be made here too. mid() returns fewer lines when the output is shorter, which
    // fails the comparison without reading past the end.
    EXPECT_EQ(lines.mid(advice + 1, 6),
              QStringList({QStringLiteral("Make sure:"), QStringLiteral(" 1.Insert a MD/GENS cartridge."),
                           QStringLiteral(" 2.Turn off anti-virus software."), QStringLiteral(" 3.Cartrodge damaged or dirty."),
                           QStringLiteral(" 4.Unknow cartridge(Try to set by yourself)."),
                           QStringLiteral(" 5.Click <info> again to retry.")}));
    EXPECT_EQ(lines.last(), kRule);
}

TEST_F(CliTest, InfoJson)
{
    const CliRun result = run({QStringLiteral("--simulate"), QStringLiteral("ssf2:5M"), QStringLiteral("info"),
                               QStringLiteral("--json")});
    EXPECT_EQ(result.exitCode, 0);
    QJsonParseError error;
    // The whole of stdout is parsed. fromJson reports an error when anything follows the document,
    // so this also shows that no transcript line is printed beside the JSON.
    const QJsonDocument document = QJsonDocument::fromJson(result.out.toUtf8(), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << result.out.toStdString();
    const QJsonObject json = document.object();
    EXPECT_EQ(json[QStringLiteral("operation")].toString(), QStringLiteral("info"));
    EXPECT_EQ(json[QStringLiteral("result")].toString(), QStringLiteral("success"));
    // The key must be there and hold null. A missing key would give an undefined value, for which
    // isNull() is false.
    EXPECT_TRUE(json[QStringLiteral("error")].isNull());
    const QJsonObject identification = json[QStringLiteral("identification")].toObject();
    EXPECT_EQ(identification[QStringLiteral("outcome")].toString(), QStringLiteral("identified"));
    EXPECT_EQ(identification[QStringLiteral("volumeLabel")].toString(), QStringLiteral("MD READER"));
    // One size in three forms: 0x500000 is 5242880 bytes, which is the 40 Mbit of the preset below
    // and the 5120KB of the log line.
    EXPECT_EQ(identification[QStringLiteral("cartridge")].toObject()[QStringLiteral("size")].toInt(), 0x500000);
    const QJsonObject presets = identification[QStringLiteral("presets")].toObject();
    EXPECT_EQ(presets[QStringLiteral("romSize")].toObject()[QStringLiteral("name")].toString(), QStringLiteral("40 Mbit"));
    EXPECT_EQ(presets[QStringLiteral("mapper")].toString(), QStringLiteral("SSF2"));
    EXPECT_TRUE(json[QStringLiteral("log")].toArray().contains(QStringLiteral("Size: 5120KB")));
}


// Every failure says why on stderr in one line, whatever stdout carries; a
// missing reader adds where it was looked for and how to name it.
TEST_F(CliTest, FailuresSayWhyOnStandardError)
{
    const QString script = path(QStringLiteral("broken.nut"));
    // The script reads 0x8000 bytes before it throws, so the failure comes in the middle of a dump
    // that has already made progress, not before its start.
    write_file(script, "function cpu_dump(d, size, unused)\n{\n    cpu_read(d, 0, 0x8000);\n    throw \"cartridge lost\";\n}\n");
    const QString emptyDir = path(QStringLiteral("stick"));
    ASSERT_TRUE(QDir().mkpath(emptyDir));
    // A folder whose name holds the separator of MDREADER_VOLUMES.
    const QString colonDir = path(QStringLiteral("a:b"));
    // If a name given with --reader were split at the colon, the report would name other folders
    // than this one. The case below expects the full path back in one piece.
    ASSERT_TRUE(QDir().mkpath(colonDir));
    // Neither this script nor the folder on the next line is ever created; their absence is what
    // the two cases are about.
    const QString missingScript = path(QStringLiteral("absent.nut"));
    const QString missingFolder = path(QStringLiteral("missing/game.md"));
    const QString out = path(QStringLiteral("game.md"));
    // With both the size and the mapper given, the dump does not need to identify the cartridge
    // first, so the missing reader or the missing folder is the reason reported.
    const QStringList fixedDump{QStringLiteral("--rom-size"), QStringLiteral("8 Mbit"), QStringLiteral("--mapper"),
                                QStringLiteral("NORMAL")};
    const QString nameIt = QStringLiteral("mdreader-cli: name the reader's mount point with --reader DIR (or MDREADER_VOLUMES=DIR)");
    const QString noneScanned = QStringLiteral("mdreader-cli: no volume was scanned: MDREADER_VOLUMES is empty");
    // `expected` is the full list of the program's own stderr lines in their order, not a
    // selection.
    struct Case {
        const char *name;
        QStringList arguments;
        QStringList expected; // stderr's own lines, progress lines aside
    };
    // The cases without a usable reader expect three lines: the reason, where it was looked for,
    // and how to name a mount point. Those with --simulate have a reader, so the reason stands
    // alone, and a hint added there would fail the comparison.
    const Case cases[] = {
        {"info without a reader", {QStringLiteral("info")},
         {QStringLiteral("mdreader-cli: Can not found dump device."), noneScanned, nameIt}},
        {"dump without a reader", QStringList{QStringLiteral("dump-rom"), QStringLiteral("-o"), out} + fixedDump,
         {QStringLiteral("mdreader-cli: Can not found device."), noneScanned, nameIt}},
        {"update without a reader, JSON on stdout", {QStringLiteral("update"), QStringLiteral("--yes"), QStringLiteral("--json")},
         {QStringLiteral("mdreader-cli: Can not found device Driver."), noneScanned, nameIt}},
        {"a named folder without a reader", {QStringLiteral("--reader"), emptyDir, QStringLiteral("info")},
         {QStringLiteral("mdreader-cli: Can not found dump device."),
          QStringLiteral("mdreader-cli: volumes scanned, none holding a reader: ") + emptyDir, nameIt}},
        {"a named folder with a colon", {QStringLiteral("--reader"), colonDir, QStringLiteral("info")},
         {QStringLiteral("mdreader-cli: Can not found dump device."),
          QStringLiteral("mdreader-cli: volumes scanned, none holding a reader: ") + colonDir, nameIt}},
        {"empty slot", {QStringLiteral("--simulate"), QStringLiteral("none"), QStringLiteral("info")},
         {QStringLiteral("mdreader-cli: Can not auto detect cartridge information.")}},
        {"script error",
         QStringList{QStringLiteral("--simulate"), QStringLiteral("plain:1M"), QStringLiteral("dump-rom"),
                     QStringLiteral("-o"), out, QStringLiteral("--script"), script, QStringLiteral("--rom-size"),
                     QStringLiteral("8 Mbit")},
         {QStringLiteral("mdreader-cli: AN ERROR HAS OCCURRED [cartridge lost]")}},
        {"missing script",
         {QStringLiteral("--simulate"), QStringLiteral("plain:1M"), QStringLiteral("dump-rom"), QStringLiteral("-o"),
          out, QStringLiteral("--script"), missingScript, QStringLiteral("--rom-size"), QStringLiteral("8 Mbit")},
         {QStringLiteral("mdreader-cli: no such script file: ") + missingScript}},
        {"output folder missing",
         QStringList{QStringLiteral("--simulate"), QStringLiteral("plain:1M"), QStringLiteral("dump-rom"),
                     QStringLiteral("-o"), missingFolder} + fixedDump,
         {QStringLiteral("mdreader-cli: Save file error. ") + missingFolder + QStringLiteral(": No such folder")}},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        const CliRun result = run(test.arguments);
        EXPECT_EQ(result.exitCode, 1);
        // The reason on stderr comes on top of what stdout carries, the transcript or the JSON,
        // and does not replace it.
        EXPECT_FALSE(result.out.isEmpty());
        // stderr is not a terminal here, so a dump may also write lines such as "Dumping ROM: 10%
        // ..." to it. The filter keeps only the lines that start with the program's name, and the
        // comparison below then allows no extra one.
        const QStringList own = result.errLines().filter(QRegularExpression(QStringLiteral("^mdreader-cli: ")));
        EXPECT_EQ(own, test.expected);
    }
}


// A script's error is one line of the transcript; its call stack and the
// locals of each frame come only with --details, after it, on stdout and in
// the JSON log.
TEST_F(CliTest, ScriptErrorDetailsOnlyWhenAsked)
{
    const QString script = path(QStringLiteral("broken.nut"));
    write_file(script, "function cpu_dump(d, size, unused)\n{\n    local kept = 4660;\n    cpu_read(d, 0, 0x8000);\n"
                       "    throw \"cartridge lost\";\n}\n");
    const QStringList dump{QStringLiteral("--simulate"), QStringLiteral("plain:1M"), QStringLiteral("dump-rom"),
                           QStringLiteral("-o"), path(QStringLiteral("game.md")), QStringLiteral("--script"), script,
                           QStringLiteral("--rom-size"), QStringLiteral("8 Mbit")};
    // indexOf() on the list compares whole lines, so each entry has to match a transcript line
    // exactly, the script's full path included.
    const QStringList details{QStringLiteral("CALLSTACK"), QStringLiteral("*FUNCTION [cpu_dump()] ") + script
                                                               + QStringLiteral(" line [5]"),
                              QStringLiteral("LOCALS"), QStringLiteral("[kept] 4660")};
    // The same checks run both ways. Without the option they show that the details are absent;
    // with it, that the same texts do appear, so a misspelt expectation cannot pass unnoticed.
    for (const bool asked : {false, true}) {
        SCOPED_TRACE(asked ? "--details" : "without --details");
        const CliRun result = run(dump + (asked ? QStringList{QStringLiteral("--details")} : QStringList()));
        EXPECT_EQ(result.exitCode, 1);
        const QStringList lines = result.outLines();
        const int error = lines.indexOf(QStringLiteral("AN ERROR HAS OCCURRED [cartridge lost]"));
        ASSERT_GE(error, 0) << result.out.toStdString();
        for (const QString &detail : details) {
            const int at = lines.indexOf(detail);
            // One comparison for both runs: a detail has to be found when it was asked for and
            // must not be found otherwise. Only a found one has a place to compare with the
            // error's line.
            EXPECT_EQ(at >= 0, asked) << detail.toStdString() << "\n" << result.out.toStdString();
            if (asked) {
                EXPECT_GT(at, error);
            }
        }
        EXPECT_TRUE(result.errLines().contains(QStringLiteral("mdreader-cli: AN ERROR HAS OCCURRED [cartridge lost]")));

        const CliRun json = run(dump + QStringList{QStringLiteral("--json")}
                                + (asked ? QStringList{QStringLiteral("--details")} : QStringList()));
        // A failed parse gives an empty document, and from it an empty array, so broken JSON shows
        // up as the missing error line in the next check.
        const QJsonArray log = QJsonDocument::fromJson(json.out.toUtf8()).object().value(QStringLiteral("log")).toArray();
        EXPECT_TRUE(log.contains(QStringLiteral("AN ERROR HAS OCCURRED [cartridge lost]")));
        EXPECT_EQ(log.contains(QStringLiteral("CALLSTACK")), asked);
    }
}

// One terminal and the width that counts on it. When COLUMNS is set it outranks the real width:
// 200 columns with COLUMNS=60 must give a bar that fits 60.
struct WidthCase {
    const char *name;
    int terminalColumns;
    const char *columnsVariable; // COLUMNS, nullptr for none
    int fit;                     // the width the bar must fit
};

// googletest finds this through the type's namespace and uses it to print the parameter in its
// messages. Without it, it would print the raw bytes of the struct.
void PrintTo(const WidthCase &c, std::ostream *os)
{
    *os << c.name;
}

// Joins the CLI fixture with the parameter, so the test body runs once for each WidthCase in the
// list below and gets it from GetParam().
class CliProgressWidth : public CliTest, public ::testing::WithParamInterface<WidthCase> {};

// On a terminal the bar is redrawn on one line shorter than the terminal is
// wide (or than COLUMNS says), so that it never fills the screen with copies
// of itself, and it ends at 100 %.
TEST_P(CliProgressWidth, BarFitsOneLine)
{
    const WidthCase &c = GetParam();
    // COLUMNS is either set or taken out, never left as it was. A value inherited from the shell
    // that runs the tests would otherwise decide the width in the cases that are about the
    // terminal's own.
    if (c.columnsVariable)
        environment.insert(QStringLiteral("COLUMNS"), QLatin1String(c.columnsVariable));
    else
        environment.remove(QStringLiteral("COLUMNS"));
    const CliRun result = runOnTerminal({QStringLiteral("--simulate"), QStringLiteral("ssf2:5M"),
                                         QStringLiteral("dump-rom"), QStringLiteral("-o"), path(QStringLiteral("game.md"))},
                                        c.terminalColumns);
    ASSERT_EQ(result.exitCode, 0) << result.out.toStdString();
    const QStringList drawings = bar_drawings(result.out);
    // An ASSERT, because with no drawings the loop would check nothing and last() may not be
    // called on an empty list.
    ASSERT_FALSE(drawings.isEmpty()) << result.out.toStdString();
    for (const QString &drawing : drawings) {
        // One column less than the width: at most 59 characters for 60 columns, and 79 for 80.
        EXPECT_LE(drawing.size(), c.fit - 1) << drawing.toStdString();
        EXPECT_TRUE(drawing.startsWith(QLatin1String("Dumping ROM ["))) << drawing.toStdString();
    }
    EXPECT_TRUE(drawings.last().contains(QLatin1String("] 100%"))) << drawings.last().toStdString();
    // 5 << 20 is 5242880 bytes, the 5 MiB of the simulated cartridge: drawing the bar does not
    // cost the dump any data.
    EXPECT_EQ(read_file(path(QStringLiteral("game.md"))).size(), 5 << 20);
}

// The function at the end turns each case's name into the last part of its test's name, so these
// names must be unique and hold only letters, digits and underscores, with no blanks.
INSTANTIATE_TEST_SUITE_P(Widths, CliProgressWidth,
                         ::testing::Values(WidthCase{"Terminal60", 60, nullptr, 60},
                                           WidthCase{"Terminal80", 80, nullptr, 80},
                                           WidthCase{"Columns60OnAWideTerminal", 200, "60", 60},
                                           WidthCase{"Columns80OnAWideTerminal", 200, "80", 80}),
                         [](const ::testing::TestParamInfo<WidthCase> &info) { return std::string(info.param.name); });

// On a terminal the bar is erased before the verdict's line, so that the
// dump ends with the verdict, ">Success!" and the rule, and then with how
// long it took; a failure says it too, before its reason.
TEST_F(CliTest, BarMakesWayForTheVerdictAndTheTimeTaken)
{
    const CliRun result = runOnTerminal({QStringLiteral("--simulate"), QStringLiteral("ssf2:5M"),
                                         QStringLiteral("dump-rom"), QStringLiteral("-o"), path(QStringLiteral("game.md"))},
                                        80);
    ASSERT_EQ(result.exitCode, 0) << result.out.toStdString();
    // The output is cut at the verdict: the part before it must hold the bar and its removal, the
    // part after it only the closing lines.
    const int verdict = result.out.indexOf(QLatin1String("Verdict: "));
    ASSERT_GT(verdict, 0) << result.out.toStdString();
    // Without this, a run that drew no bar at all could still pass the checks on what follows.
    ASSERT_FALSE(bar_drawings(result.out.left(verdict)).isEmpty());
    // The carriage return goes back to the start of the line and the escape sequence clears from
    // there to its end. They must be the last bytes before the verdict, or remains of the bar
    // would stand beside it.
    EXPECT_TRUE(result.out.left(verdict).endsWith(QLatin1String("\r\033[K"))) << result.out.toStdString();
    const QString ending = result.out.mid(verdict);
    EXPECT_TRUE(bar_drawings(ending).isEmpty()) << ending.toStdString();
    const QStringList lines = ending.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // Exactly four lines: the verdict, the success line, the rule and the time. The ASSERT also
    // guards the indexes used below. The terminal ends lines with a carriage return and a line
    // feed, hence the separator of the split.
    ASSERT_EQ(lines.size(), 4) << ending.toStdString();
    EXPECT_EQ(lines[1], QStringLiteral(">Success!"));
    EXPECT_EQ(lines[2], kRule);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Done in [0-9]+\\.[0-9] s\\.$")).match(lines[3]).hasMatch())
        << lines[3].toStdString();

    // The slot is empty, but size and mapper are given, so the run does not stop for want of an
    // identification. The time then stands on the line before the last, and the reason on the
    // last.
    const CliRun failed = runOnTerminal({QStringLiteral("--simulate"), QStringLiteral("none"), QStringLiteral("dump-rom"),
                                         QStringLiteral("--rom-size"), QStringLiteral("8 Mbit"), QStringLiteral("--mapper"),
                                         QStringLiteral("NORMAL"), QStringLiteral("-o"), path(QStringLiteral("none.md"))},
                                        80);
    ASSERT_EQ(failed.exitCode, 1) << failed.out.toStdString();
    const QStringList failedLines = failed.out.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_GE(failedLines.size(), 2);
    const QString last = failedLines.last();
    EXPECT_TRUE(last.startsWith(QLatin1String("mdreader-cli: "))) << failed.out.toStdString();
    // Tied to the end of the line only, so control sequences in front of the text on the same line
    // do not matter.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("Ended after [0-9]+\\.[0-9] s\\.$"))
                    .match(failedLines.value(failedLines.size() - 2))
                    .hasMatch())
        << failed.out.toStdString();
}

TEST_F(CliTest, ProgressLinesWhenStandardErrorIsNotATerminal)
{
    const CliRun result = run({QStringLiteral("--simulate"), QStringLiteral("ssf2:5M"), QStringLiteral("dump-rom"),
                               QStringLiteral("--rom-size"), QStringLiteral("40 Mbit"), QStringLiteral("--mapper"),
                               QStringLiteral("SSF2"), QStringLiteral("-o"), path(QStringLiteral("game.md"))});
    EXPECT_EQ(result.exitCode, 0);
    QStringList expected;
    // 5242880 bytes divide evenly by ten, so the third line, for instance, is 30% with 3 * 524288
    // = 1572864 bytes.
    for (int tenth = 1; tenth <= 10; ++tenth) {
        expected << QStringLiteral("Dumping ROM: %1% (%2 of 5242880 bytes)").arg(tenth * 10).arg(tenth * 524288);
    }
    // The whole of stderr is compared: ten lines in order, none twice, and nothing else on a dump
    // that succeeds.
    EXPECT_EQ(result.errLines(), expected);

    // Reads that pass several tenths at once (here 512 KiB of 1088 KiB) still
    // give one line at each.
    const CliRun jumps = run({QStringLiteral("--simulate"), QStringLiteral("plain:1M"), QStringLiteral("dump-rom"),
                              QStringLiteral("-o"), path(QStringLiteral("other.md"))});
    EXPECT_EQ(jumps.exitCode, 0);
    // 1088 KiB is 1114112 bytes, and the first 512 KiB of them are 47%, so one read passes the
    // lines for 10 to 40%. Each line still gives its own tenth, not the bytes read so far. The
    // product is taken before the division, which rounds down: the first tenth is 111411.
    expected.clear();
    for (int tenth = 1; tenth <= 10; ++tenth)
        expected << QStringLiteral("Dumping ROM: %1% (%2 of 1114112 bytes)").arg(tenth * 10).arg(1114112 * tenth / 10);
    EXPECT_EQ(jumps.errLines(), expected);
}

// -o - writes the dump to stdout, as GNU tools do, and the transcript to
// stderr; a failed dump writes nothing there. Refused on a terminal, and
// beside --json, which wants stdout too.
TEST_F(CliTest, DashWritesTheDumpToStdout)
{
    const QStringList dump = {QStringLiteral("--simulate"), QStringLiteral("plain:1M"), QStringLiteral("dump-rom"),
                              QStringLiteral("-o"), QStringLiteral("-")};
    const CliRun piped = run(dump);
    EXPECT_EQ(piped.exitCode, 0) << piped.err.toStdString();
    // Compared as raw bytes: a single transcript line on stdout would spoil the dump for the
    // program that reads the pipe.
    EXPECT_EQ(piped.outBytes, rom_of("plain:1M"));
    EXPECT_TRUE(piped.errLines().contains(QStringLiteral(">Success!")));
    EXPECT_TRUE(piped.errLines().contains(QStringLiteral("Dump rom finish.")));
    // No file at all, so neither one named "-" nor a report beside it.
    EXPECT_TRUE(files().isEmpty()) << files().join(' ').toStdString();

    // The dash is joined to the option here and must mean the same as the separate one above. The
    // empty stdout lets a reader of the pipe tell the failure from a short dump.
    const CliRun failed = run({QStringLiteral("--simulate"), QStringLiteral("none"), QStringLiteral("dump-rom"),
                               QStringLiteral("-o-")});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_TRUE(failed.out.isEmpty());
    EXPECT_TRUE(failed.errLines().contains(QStringLiteral(">Operation failure.")));

    // On the terminal stdout and stderr arrive in one stream, so the refusal is looked for in
    // `out`. The missing "Start dump rom" shows that it comes before the dump begins.
    const CliRun onTerminal = runOnTerminal(dump, 80);
    EXPECT_EQ(onTerminal.exitCode, 2);
    EXPECT_TRUE(onTerminal.out.contains(QLatin1String("mdreader-cli: -o - would write the dump's bytes to the "
                                                      "terminal")))
        << onTerminal.out.toStdString();
    EXPECT_FALSE(onTerminal.out.contains(QLatin1String("Start dump rom")));

    // A closed stdout is refused before the reader is touched: the number
    // would otherwise go to the first file the program opens.
    const QStringList shell = {QStringLiteral("-c"), QStringLiteral("exec \"$0\" \"$@\" >&-"),
                               QStringLiteral(MDREADER_CLI_EXE)};
    // The shell takes the program's path as $0 and the dump's arguments as "$@", closes its stdout
    // and replaces itself with the program. The status and stderr seen here are therefore the
    // program's own.
    const CliRun closed = run_cli(shell + dump, environment, dir.path(), 60000, QStringLiteral("sh"));
    EXPECT_EQ(closed.exitCode, 2);
    EXPECT_TRUE(closed.err.startsWith(QLatin1String("mdreader-cli: -o -: standard output is closed")))
        << closed.err.toStdString();

    const CliRun json = run(dump + QStringList{QStringLiteral("--json")});
    EXPECT_EQ(json.exitCode, 2);
    // Even the refusal leaves stdout empty, although --json was given: it goes to stderr as plain
    // text, like the other usage errors.
    EXPECT_TRUE(json.out.isEmpty());
    EXPECT_TRUE(json.err.startsWith(QLatin1String("mdreader-cli: -o - writes the dump to stdout, where --json")))
        << json.err.toStdString();
}

// Three runs: a success, which says nothing at all but still writes the file; a missing reader;
// and a cartridge that cannot be identified.
TEST_F(CliTest, QuietShowsOnlyErrors)
{
    const QString out = path(QStringLiteral("game.md"));
    const CliRun success = run({QStringLiteral("--quiet"), QStringLiteral("--simulate"), QStringLiteral("plain:1M"),
                                QStringLiteral("dump-rom"), QStringLiteral("-o"), out});
    EXPECT_EQ(success.exitCode, 0);
    EXPECT_TRUE(success.out.isEmpty());
    EXPECT_TRUE(success.err.isEmpty());
    EXPECT_EQ(read_file(out), rom_of("plain:1M"));

    const CliRun noReader = run({QStringLiteral("-q"), QStringLiteral("dump-rom"), QStringLiteral("--rom-size"),
                                 QStringLiteral("1 Mbit"), QStringLiteral("--mapper"), QStringLiteral("NORMAL"),
                                 QStringLiteral("-o"), out});
    EXPECT_EQ(noReader.exitCode, 1);
    EXPECT_TRUE(noReader.out.isEmpty());
    // Only the first line is compared, because the lines on where the reader was looked for and
    // how to name it may follow.
    EXPECT_EQ(noReader.errLines().value(0), QStringLiteral("mdreader-cli: Can not found device."));

    // Neither size nor mapper is given, so the dump depends on identifying a cartridge that is not
    // there. What the identification found must not spill over to stderr; the one line left says
    // which options to give.
    const CliRun unidentified = run({QStringLiteral("-q"), QStringLiteral("--simulate"), QStringLiteral("none"),
                                     QStringLiteral("dump-rom"), QStringLiteral("-o"), out});
    EXPECT_EQ(unidentified.exitCode, 1);
    EXPECT_TRUE(unidentified.out.isEmpty());
    EXPECT_FALSE(unidentified.err.contains(QStringLiteral("--Device information--")));
    EXPECT_FALSE(unidentified.err.contains(QStringLiteral("Driver label")));
    EXPECT_EQ(unidentified.errLines(),
              QStringList({QStringLiteral("mdreader-cli: The cartridge was not identified, so the dump cannot be set "
                                          "up from it: give --rom-size and --mapper.")}));
}

TEST_F(CliTest, VerifyReadOfAStableCartridge)
{
    const QString out = path(QStringLiteral("game.md"));
    const CliRun result = run({QStringLiteral("--json"), QStringLiteral("--simulate"), QStringLiteral("plain:1M"),
                               QStringLiteral("dump-rom"), QStringLiteral("--verify-read"), QStringLiteral("-o"), out});
    EXPECT_EQ(result.exitCode, 0);
    const QJsonObject json = QJsonDocument::fromJson(result.out.toUtf8()).object();
    const QJsonObject verifyRead = json[QStringLiteral("verifyRead")].toObject();
    EXPECT_TRUE(verifyRead[QStringLiteral("identical")].toBool());
    // The key is there and null when the reads agree. A missing key would be undefined and fail
    // this check.
    EXPECT_TRUE(verifyRead[QStringLiteral("firstDifference")].isNull());
    const QJsonArray log = json[QStringLiteral("log")].toArray();
    EXPECT_TRUE(log.contains(QStringLiteral("Verify read: both reads are identical.")));
    // One check, of the read that is kept.
    int checks = 0;
    // Counts the checksum lines in the log. If both reads were checked, there would be two.
    for (const QJsonValue &line : log)
        checks += line.toString().startsWith(QStringLiteral("CRC32: ")) ? 1 : 0;
    EXPECT_EQ(checks, 1);
    // The expected digest is computed here from the simulated cartridge's bytes and written in
    // capitals, as the program gives it, since the comparison minds the case.
    EXPECT_EQ(json[QStringLiteral("verification")].toObject()[QStringLiteral("sha1")].toString(),
              QString::fromLatin1(QCryptographicHash::hash(rom_of("plain:1M"), QCryptographicHash::Sha1).toHex().toUpper()));
    EXPECT_EQ(read_file(out), rom_of("plain:1M"));
    // The dump and its report, and nothing else: the second read must not leave a copy in the
    // folder.
    EXPECT_EQ(files(), QStringList({QStringLiteral("game.md"), QStringLiteral("game.md.txt")}));
}

TEST_F(CliTest, VerifyReadReportsTheFirstDifference)
{
    // The script reads its second 64 KiB from the SSF2 mapper's second
    // window and, at its end, turns that window to another page: the second
    // run reads other bytes there.
    const QString script = path(QStringLiteral("unstable.nut"));
    // 1 Mbit is 0x20000 bytes, so the two reads of 0x10000 fill the dump exactly. The write comes
    // last, so the first run still sees the old page and only the second run the new one.
    write_file(script, "function cpu_dump(d, size, unused)\n"
                       "{\n"
                       "    cpu_read(d, 0, 0x10000);\n"
                       "    cpu_read(d, 0x80000, 0x10000);\n"
                       "    cpu_write(d, 0xA130F3, 5);\n"
                       "}\n");
    const QString out = path(QStringLiteral("game.md"));
    const CliRun result = run({QStringLiteral("--simulate"), QStringLiteral("ssf2:4M"), QStringLiteral("dump-rom"),
                               QStringLiteral("--verify-read"), QStringLiteral("--rom-size"), QStringLiteral("1 Mbit"),
                               QStringLiteral("--script"), script, QStringLiteral("-o"), out});
    EXPECT_EQ(result.exitCode, 1);
    const QStringList lines = result.outLines();
    EXPECT_TRUE(lines.contains(QStringLiteral("Reading the cartridge a second time to compare.")));
    // The address is the place in the dump, not on the cartridge: the second piece was read from
    // 0x80000 but starts at 0x010000 in the output, where the first 64 KiB end.
    EXPECT_TRUE(lines.contains(QStringLiteral("Verify read failed: the two reads differ first at address 0x010000.")));
    EXPECT_EQ(lines.value(lines.size() - 2), QStringLiteral(">Operation failure."));
    // Only the script is left: when the reads differ, neither of them is kept as the output and no
    // report is written.
    EXPECT_EQ(files(), QStringList({QStringLiteral("unstable.nut")}));
}

// The verified dump goes through a symlink to its target, and the two reads
// leave nothing behind, in the output's folder or the temporary one.
TEST_F(CliTest, VerifyReadWritesThroughASymlink)
{
    const QString target = path(QStringLiteral("target.md"));
    write_file(target, "old");
    const QString link = path(QStringLiteral("link.md"));
    // The link has to exist for the test to mean anything; without it the program would simply
    // create a new file of that name.
    ASSERT_TRUE(QFile::link(target, link));
    const CliRun result = run({QStringLiteral("--simulate"), QStringLiteral("plain:1M"), QStringLiteral("dump-rom"),
                               QStringLiteral("--verify-read"), QStringLiteral("-o"), link});
    EXPECT_EQ(result.exitCode, 0) << result.out.toStdString();
    // Replacing the name given by a new file would leave a regular file here and the old text in
    // the target. The link must survive and the target's content must change.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(read_file(target), rom_of("plain:1M"));
    // The report goes beside the name given.
    EXPECT_EQ(files(), QStringList({QStringLiteral("link.md"), QStringLiteral("link.md.txt"), QStringLiteral("target.md")}));
}


TEST_F(CliTest, UserScriptReplacesTheMappersScript)
{
    const QString script = path(QStringLiteral("mine.nut"));
    // The script prints a line of its own, which proves that it ran in place of the usual one, and
    // reads up to `size` in steps of 0x8000: 16 reads for the 4 Mbit given below.
    write_file(script, "function cpu_dump(d, size, unused)\n"
                       "{\n"
                       "    print(\"my own script\");\n"
                       "    for (local done = 0; done < size; done += 0x8000)\n"
                       "        cpu_read(d, done, 0x8000);\n"
                       "}\n");
    const QString out = path(QStringLiteral("game.md"));
    const CliRun result = run({QStringLiteral("--simulate"), QStringLiteral("plain:1M"), QStringLiteral("dump-rom"),
                               QStringLiteral("--rom-size"), QStringLiteral("4 Mbit"), QStringLiteral("--script"), script,
                               QStringLiteral("-o"), out});
    EXPECT_EQ(result.exitCode, 0);
    const QStringList lines = result.outLines();
    // No mapper type is needed, so nothing is identified.
    EXPECT_FALSE(lines.contains(QStringLiteral("--Device information--")));
    const int start = find_line(lines, QStringLiteral("Start dump rom..."));
    // The script's own line has to stand directly between the start and the end of the dump, so
    // its output appears in order and nothing else comes between.
    EXPECT_EQ(lines.value(start + 1), QStringLiteral("my own script"));
    EXPECT_EQ(lines.value(start + 2), QStringLiteral("Dump rom finish."));
    // The size given decides, not the cartridge's: 4 Mbit is 0x80000 bytes, the first half of the
    // 1 MiB cartridge.
    EXPECT_EQ(read_file(out), rom_of("plain:1M").left(0x80000));
}

TEST_F(CliTest, UpdateWithoutAReader)
{
    const CliRun result = run({QStringLiteral("update"), QStringLiteral("--yes"), QStringLiteral("--json")});
    EXPECT_EQ(result.exitCode, 1);
    const QJsonObject json = QJsonDocument::fromJson(result.out.toUtf8()).object();
    EXPECT_EQ(json[QStringLiteral("operation")].toString(), QStringLiteral("update"));
    EXPECT_EQ(json[QStringLiteral("result")].toString(), QStringLiteral("failure"));
    EXPECT_EQ(json[QStringLiteral("error")].toString(), QStringLiteral("Can not found device Driver."));
    // The log is copied into a list of strings so that it can be compared whole: the start, the
    // reason, the failure line and the rule, in this order and with nothing else.
    QStringList log;
    for (const QJsonValue &line : json[QStringLiteral("log")].toArray())
        log << line.toString();
    EXPECT_EQ(log, QStringList({QStringLiteral("Start Update firmware."), QStringLiteral("Can not found device Driver."),
                                QStringLiteral(">Operation failure."), kRule}));
}

// Real waits: about eight seconds.

// A header full of escape sequences and line feeds reaches the terminal
// with every control character written out: nothing moves the cursor, sets
// the title or forges a line of its own.
TEST_F(CliTest, HeaderTextCannotSteerTheTerminal)
{
    QByteArray rom = rom_of("plain:1M");
    // The text would set the window's title, clear the screen and put a false success line on a
    // line of its own. It is padded with blanks to 48 bytes, the length replaced in both places,
    // so the image keeps its size and nothing behind the text moves.
    const QByteArray hostile = QByteArray("\x1b]0;pwned\x07\x1b[2J\r\n>Success!\n").leftJustified(48, ' ');
    rom.replace(0x120, 48, hostile);
    rom.replace(0x150, 48, hostile);
    write_file(path(QStringLiteral("hostile.bin")), rom);
    // --simulate takes the path of an image file as well as a built-in cartridge such as plain:1M.
    const CliRun result = run({QStringLiteral("--simulate"), path(QStringLiteral("hostile.bin")), QStringLiteral("info")});
    EXPECT_EQ(result.exitCode, 0) << result.err.toStdString();
    EXPECT_FALSE(result.out.contains(QChar(0x1b)));
    EXPECT_FALSE(result.out.contains(QChar(0x07)));
    // The words may appear inside the title's line, but not as a whole line, which is how a real
    // success looks.
    EXPECT_FALSE(result.outLines().contains(QStringLiteral(">Success!")));
    EXPECT_TRUE(result.out.contains(QStringLiteral("\\x1B]0;pwned\\x07\\x1B[2J\\r\\n>Success!\\n")))
        << result.out.toStdString();
}

} // namespace

// The tests bring their own main because the Qt classes they use, QProcess among them, expect an
// application object.
int main(int argc, char **argv)
{
    // Created before the tests run and alive until they have ended, since it is destroyed only
    // when main returns.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // The result becomes the exit status, which is not 0 when a test failed; ctest goes by that.
    return RUN_ALL_TESTS();
}

// The command lines of the window (mdreader) and of the simulator
// (mdreader-sim), run as processes: exit status, stdout and stderr.

#include "device/reader_link.h"
#include "support/process_group.h"
#include "support/sim_mount.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QSize>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// Runs the window program and the simulator as child processes and checks what each command line
// gives back. A CommandCase holds the arguments, environment and expected results; run() turns the
// first two into a ProcessResult, and expect_run() compares that with the rest. Both programs
// share these helpers but have their own tables. The simulator's tests are compiled only when
// MDREADER_SIM_EXE is defined. Two of its tests look past the messages: one compares the ROM
// images written, the other reads the firmware tag from a mounted reader.
struct ProcessResult {
    // Stays -1 when the process did not start, timed out or crashed. The tables expect 0, 1 or 2,
    // so such a run cannot match a row.
    int exitCode = -1;
    QString out;
    QString err;
};

// `environment` entries are NAME=VALUE to set, or NAME alone to remove.
ProcessResult run(const QString &program, const QStringList &args, const QStringList &environment)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString &entry : environment) {
        const int equals = entry.indexOf(QLatin1Char('='));
        if (equals < 0)
            env.remove(entry);
        else
            env.insert(entry.left(equals), entry.mid(equals + 1));
    }
    // In a group of its own: xvfb-run's Xvfb goes with it however the case ends.
    ProcessGroupRun process(program, args, env);
    ProcessResult result;
    if (!process.started() || !process.wait(60000))
        return result;
    result.exitCode = process.exitCode();
    result.out = QString::fromLocal8Bit(process.out());
    result.err = QString::fromLocal8Bit(process.err());
    return result;
}

QStringList lines(const QString &text)
{
    // Skipping empty parts drops the piece after the final newline, so "a\n" is one line. Blank
    // lines within the text vanish too, and no row can check for them.
    return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// An environment in which no window can open: the X11 platform without a
// display.
const QStringList kNoDisplay = {QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("DISPLAY"),
                                QStringLiteral("WAYLAND_DISPLAY")};

// One row of a table. The name becomes part of the test's name, so it must be unique within its
// table and hold only letters, digits and underscores.
struct CommandCase {
    const char *name;
    QStringList args;
    QStringList environment;
    int exitCode;
    QString outStart;   // stdout begins with this ("" : stdout is empty)
    QStringList errLines; // stderr, line by line; a line ending in "*" is a prefix
    // Last and defaulted, so that a row can leave it out.
    bool checkErr = true; // false: a window came up, and the toolkit may talk
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// CommandCase. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const CommandCase &c, std::ostream *os)
{
    *os << c.name;
}

void expect_run(const CommandCase &c, const ProcessResult &result)
{
    EXPECT_EQ(result.exitCode, c.exitCode) << qPrintable(result.err);
    // Empty needs its own branch: startsWith() with an empty string is true for any output and
    // would check nothing.
    if (c.outStart.isEmpty())
        EXPECT_TRUE(result.out.isEmpty()) << qPrintable(result.out);
    else
        EXPECT_TRUE(result.out.startsWith(c.outStart)) << qPrintable(result.out);
    if (!c.checkErr)
        return;
    const QStringList err = lines(result.err);
    // An ASSERT, so that a differing line count leaves the function before the loop can index past
    // the end of errLines. An empty errLines therefore demands an empty stderr.
    ASSERT_EQ(err.size(), c.errLines.size()) << qPrintable(result.err);
    for (int i = 0; i < err.size(); ++i) {
        const QString &want = c.errLines[i];
        // The star itself is cut off before comparing: "mdreader: cannot open a display: *"
        // accepts any line that starts with the text up to and including the last space.
        if (want.endsWith(QLatin1Char('*')))
            EXPECT_TRUE(err[i].startsWith(want.chopped(1))) << qPrintable(err[i]);
        else
            EXPECT_EQ(err[i], want);
    }
}

// The macro must expand to a string literal, as QStringLiteral requires. The version rows add a
// newline after it, so an expected "1.2" does not accept "1.2.1".
const QString kVersion = QStringLiteral(MDREADER_VERSION);

class WindowCommandLine : public ::testing::TestWithParam<CommandCase> {};

TEST_P(WindowCommandLine, ExitStatusAndMessages)
{
    const CommandCase &c = GetParam();
    QStringList environment = c.environment;
    // A window that does come up saves its pages here and quits at once.
    QTemporaryDir shots;
    // The directory lives until the test body ends, by which time run() has already waited for the
    // program.
    ASSERT_TRUE(shots.isValid());
    // Appended last, so it overrides a value from the row or from the inherited environment.
    environment << QStringLiteral("MDREADER_SCREENSHOT_DIR=") + shots.path();
    expect_run(c, run(QStringLiteral(MDREADER_EXE), c.args, environment));
}

// The star leaves the reason after the colon open. The NoDisplay row does not use this and spells
// its reason out.
const QString kNoDisplayLine = QStringLiteral("mdreader: cannot open a display: *");

// Status 0 means answered or shown, 1 means no display, and 2 means a bad MDREADER_SIMULATE.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowCommandLine,
    ::testing::Values(
        // Help and version need no display: they are answered before the toolkit starts.
        CommandCase{"Help", {"--help"}, kNoDisplay, 0, "Usage: mdreader [OPTION]...", {}},
        CommandCase{"ShortHelp", {"-h"}, kNoDisplay, 0, "Usage: mdreader [OPTION]...", {}},
        CommandCase{"HelpWinsOverVersion", {"--version", "--help"}, kNoDisplay, 0, "Usage: mdreader", {}},
        CommandCase{"Version", {"--version"}, kNoDisplay, 0, "mdreader " + kVersion + "\n", {}},
        CommandCase{"HelpAmongToolkitOptions", {"-style", "fusion", "--help"}, kNoDisplay, 0, "Usage: mdreader", {}},
        // No display: one line and status 1 instead of an abort.
        CommandCase{"NoDisplay", {}, kNoDisplay, 1, "",
                    {"mdreader: cannot open a display: could not connect to display (DISPLAY is not set)"}},
        CommandCase{"UnreachableDisplay", {}, {"QT_QPA_PLATFORM=xcb", "DISPLAY=:97", "WAYLAND_DISPLAY"}, 1, "",
                    {kNoDisplayLine}},
        CommandCase{"UnknownPlatform", {"-platform", "no-such-platform"}, {}, 1, "", {kNoDisplayLine}},
        // After "--" nothing is an option; the window comes up.
        CommandCase{"HelpAfterDoubleDash", {"--", "--help"}, {"QT_QPA_PLATFORM=offscreen"}, 0, "", {}, false},
        CommandCase{"BadSimulatedCartridge", {}, {"QT_QPA_PLATFORM=offscreen", "MDREADER_SIMULATE=bogus:1M"}, 2, "",
                    {"mdreader: MDREADER_SIMULATE=bogus:1M: *"}}),
    [](const ::testing::TestParamInfo<CommandCase> &info) { return std::string(info.param.name); });

#ifdef MDREADER_SIM_EXE

// A suite of its own, so that names such as Help and Version can occur in both tables.
class SimulatorCommandLine : public ::testing::TestWithParam<CommandCase> {};

TEST_P(SimulatorCommandLine, ExitStatusAndMessages)
{
    const CommandCase &c = GetParam();
    expect_run(c, run(QStringLiteral(MDREADER_SIM_EXE), c.args, c.environment));
}

// Ends stderr when an argument is missing, unknown, ambiguous or unexpected. Rows where an
// option's value is bad, such as firmware version "x", expect the one message without this line.
const QString kTryHelp = QStringLiteral("Try 'mdreader-sim --help'.");

// No row gets as far as mounting or writing: each ends with help, the version or status 2. The
// /nonexistent paths also show that arguments are judged first, since the messages name the
// argument and not the path.
INSTANTIATE_TEST_SUITE_P(
    Cases, SimulatorCommandLine,
    ::testing::Values(
        CommandCase{"Help", {"--help"}, {}, 0, "Usage: mdreader-sim mount DIR --cart CART [OPTION]...", {}},
        CommandCase{"HelpAfterCommand", {"image", "ssf2:5M", "--help"}, {}, 0, "Usage: mdreader-sim", {}},
        CommandCase{"Version", {"--version"}, {}, 0, "mdreader-sim " + kVersion + "\n", {}},
        CommandCase{"VersionAfterMountOptions", {"mount", "/nonexistent", "--cart", "none", "--version"}, {}, 0,
                    "mdreader-sim " + kVersion + "\n", {}},
        // The old spelling of --firmware-version still takes its number, with a warning.
        CommandCase{"FirmwareVersionOldSpelling", {"mount", "/nonexistent", "--version", "306"}, {}, 2, "",
                    {"mdreader-sim: '--version N' is deprecated; use '--firmware-version N'",
                     "mdreader-sim: mount: missing option --cart CART, the cartridge in the slot", kTryHelp}},
        CommandCase{"BadFirmwareVersion", {"mount", "/nonexistent", "--cart", "none", "--firmware-version", "x"}, {}, 2,
                    "", {"mdreader-sim: bad firmware version: x"}},
        CommandCase{"NoCommand", {}, {}, 2, "", {"mdreader-sim: missing command: mount, image or boards", kTryHelp}},
        CommandCase{"UnknownCommand", {"unmount"}, {}, 2, "",
                    {"mdreader-sim: unknown command 'unmount': use mount, image or boards", kTryHelp}},
        CommandCase{"MountWithoutDir", {"mount", "--cart", "none"}, {}, 2, "",
                    {"mdreader-sim: mount: missing DIR, where to mount the reader", kTryHelp}},
        CommandCase{"MountWithoutCart", {"mount", "/nonexistent"}, {}, 2, "",
                    {"mdreader-sim: mount: missing option --cart CART, the cartridge in the slot", kTryHelp}},
        CommandCase{"MountUnknownOption", {"mount", "/nonexistent", "--cart", "none", "--colour", "red"}, {}, 2, "",
                    {"mdreader-sim: mount: unknown option '--colour'", kTryHelp}},
        CommandCase{"ImageWithoutOutput", {"image", "ssf2:5M"}, {}, 2, "",
                    {"mdreader-sim: image: missing option -o FILE (--output), where to write the ROM image",
                     kTryHelp}},
        CommandCase{"ImageOutputWithoutFile", {"image", "ssf2:5M", "-o"}, {}, 2, "",
                    {"mdreader-sim: image: option '-o' needs a FILE", kTryHelp}},
        CommandCase{"ImageWithoutCart", {"image", "-o", "/nonexistent/x.md"}, {}, 2, "",
                    {"mdreader-sim: image: missing CART (none, a ROM file, or KIND:SIZE such as ssf2:5M)", kTryHelp}},
        CommandCase{"ImageTwoCarts", {"image", "plain:1M", "ssf2:5M", "-o", "/nonexistent/x.md"}, {}, 2, "",
                    {"mdreader-sim: image: unexpected argument 'ssf2:5M'", kTryHelp}},
        CommandCase{"ImageUnknownOption", {"image", "ssf2:5M", "--force"}, {}, 2, "",
                    {"mdreader-sim: image: unknown option '--force'", kTryHelp}},
        // GNU spellings: "--name=value", prefixes, options before the operands.
        CommandCase{"CartWithEquals", {"mount", "/nonexistent", "--cart=ssf2:1x"}, {}, 2, "",
                    {"mdreader-sim: Bad size in the cartridge string \"ssf2:1x\": an even byte count from 512 to 32M."}},
        CommandCase{"PrefixBeforeOperands", {"mount", "--firmware=x", "--cart", "none", "/nonexistent"}, {}, 2, "",
                    {"mdreader-sim: bad firmware version: x"}},
        CommandCase{"AmbiguousPrefix", {"mount", "/nonexistent", "--cart", "none", "--bo"}, {}, 2, "",
                    {"mdreader-sim: mount: option '--bo' is ambiguous; possibilities: --board, --boot, --boot-tag", kTryHelp}},
        CommandCase{"MountOptionOfImage", {"mount", "/nonexistent", "--cart", "none", "-o", "x"}, {}, 2, "",
                    {"mdreader-sim: mount: unknown option '-o'", kTryHelp}},
        CommandCase{"CartWithoutValue", {"mount", "/nonexistent", "--cart"}, {}, 2, "",
                    {"mdreader-sim: mount: option '--cart' needs a CART", kTryHelp}}),
    [](const ::testing::TestParamInfo<CommandCase> &info) { return std::string(info.param.name); });

// Every GNU spelling of the output option writes the same image.
TEST(SimulatorImage, OutputOptionSpellings)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Holds the image of the first round, which the later rounds are compared with.
    QByteArray first;
    const QString path = dir.filePath(QStringLiteral("rom.md"));
    for (const QStringList &output : {QStringList{"-o", path}, QStringList{"--output", path},
                                      QStringList{"--output=" + path}, QStringList{"-o" + path},
                                      QStringList{"-o", path, "plain:1M"}}) {
        SCOPED_TRACE(qPrintable(output.join(' ')));
        // All rounds share one path. Without the removal, a round that wrote nothing would pass on
        // the file of the round before.
        QFile::remove(path);
        QStringList args = {QStringLiteral("image")};
        // The three-element list already carries its cartridge, placed after the option: "image -o
        // PATH plain:1M". The shorter ones get it in front: "image plain:1M -o PATH".
        if (output.size() < 3)
            args << QStringLiteral("plain:1M");
        args << output;
        const ProcessResult result = run(QStringLiteral(MDREADER_SIM_EXE), args, {});
        ASSERT_EQ(result.exitCode, 0) << qPrintable(result.err);
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray image = file.readAll();
        // 1M is 1 << 20 = 1048576 bytes.
        EXPECT_EQ(image.size(), 1 << 20);
        if (first.isEmpty())
            first = image;
        EXPECT_EQ(image, first);
    }
}

// Both spellings of the firmware version reach the mounted reader's tag.
class SimulatorFirmwareVersion : public SimMountTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(SimulatorFirmwareVersion, ReachesTheReadersTag)
{
    mount({"--cart", "none", GetParam(), "306"});
    if (IsSkipped() || HasFatalFailure())
        return;
    ReaderLink link(current_platform());
    ASSERT_TRUE(link.find());
    EXPECT_EQ(link.firmwareTag(), "GEN_PCB02_FW306");
}

INSTANTIATE_TEST_SUITE_P(Spellings, SimulatorFirmwareVersion,
                         ::testing::Values("--firmware-version", "--version"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             // Test names may not contain dashes, so the spelling itself cannot
                             // serve. The index follows the order of the Values above; swapping
                             // them would swap the names.
                             return std::string(info.index == 0 ? "Current" : "Old");
                         });

#endif

// A PNG file's width and height from its header; empty when it is none.
QSize png_size(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QSize();
    const QByteArray head = file.read(24);
    if (head.size() < 24 || !head.startsWith("\x89PNG\r\n\x1a\n") || head.mid(12, 4) != "IHDR")
        return QSize();
    const auto be32 = [&head](int at) {
        return int(uint8_t(head[at]) << 24 | uint8_t(head[at + 1]) << 16 | uint8_t(head[at + 2]) << 8
                   | uint8_t(head[at + 3]));
    };
    return QSize(be32(16), be32(20));
}

// On a desktop at 192 dpi (Xft.dpi, as a desktop set to 200 % says it) the
// whole window is drawn at twice the size, check boxes and arrows with the
// text; at 96 dpi at its plain size. On a real X server (Xvfb).
TEST(WindowScale, FollowsTheDesktopsDpi)
{
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("xvfb-run"));
    const QString xrdb = QStandardPaths::findExecutable(QStringLiteral("xrdb"));
    if (xvfb.isEmpty() || xrdb.isEmpty())
        GTEST_SKIP() << "xvfb-run or xrdb is not installed (scripts/bootstrap installs them)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QSize sizes[2];
    for (int scale : {1, 2}) {
        const QString shots = dir.filePath(QString::number(scale));
        ASSERT_TRUE(QDir().mkpath(shots));
        // -noreset keeps the resources once xrdb has left.
        const QString script = QStringLiteral("echo 'Xft.dpi: %1' | xrdb -nocpp -merge && exec \"$0\"").arg(96 * scale);
        QStringList environment = {QStringLiteral("QT_QPA_PLATFORM=xcb"), QStringLiteral("MDREADER_SCREENSHOT_DIR=") + shots,
                                   QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("QT_AUTO_SCREEN_SCALE_FACTOR"),
                                   QStringLiteral("QT_SCREEN_SCALE_FACTORS"), QStringLiteral("QT_FONT_DPI")};
        // Under AddressSanitizer: Qt's X11 plugin hands the X resources to
        // strndup() without a terminating zero, which the strict string
        // checks report though strndup stops at its length.
        if (qEnvironmentVariableIsSet("ASAN_OPTIONS"))
            environment << QStringLiteral("ASAN_OPTIONS=") + qEnvironmentVariable("ASAN_OPTIONS")
                               + QStringLiteral(":strict_string_checks=0");
        const ProcessResult result =
            run(xvfb, {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 2560x2048x24 -noreset"),
                       QStringLiteral("sh"), QStringLiteral("-c"), script, QStringLiteral(MDREADER_EXE)},
                environment);
        ASSERT_EQ(result.exitCode, 0) << qPrintable(result.err);
        sizes[scale - 1] = png_size(shots + QStringLiteral("/md.png"));
        ASSERT_FALSE(sizes[scale - 1].isEmpty());
    }
    // Fonts round to whole pixels, so the picture is about, not exactly, twice as large.
    EXPECT_GE(sizes[1].width(), sizes[0].width() * 18 / 10) << sizes[0].width() << " and " << sizes[1].width();
    EXPECT_GE(sizes[1].height(), sizes[0].height() * 18 / 10) << sizes[0].height() << " and " << sizes[1].height();
}

} // namespace

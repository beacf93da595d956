// The command line of mdreader-cli parsed in process: GNU habits, the
// refusals and their hints, and help texts made from the option table.

#include "cli/command_line.h"
#include "cli/help_text.h"
#include "cart/dump_name.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

// Readable values in failure messages.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// The request in one line, so that a table row can say what it expects.
QString describe(const CliRequest &request)
{
    // The parts come out in the fixed order of this function, not in the order typed, so expected
    // strings must follow it: "-qo x.md" reads "output=x.md quiet". A field left at its default
    // adds nothing, so a row also checks that the options it does not expect were not set. A new
    // request field needs a part here, or no row can notice it.
    QStringList parts;
    // Without a command a dash holds the first place, so "-h" alone reads "- help".
    parts << (request.command == CliCommand::None ? QStringLiteral("-") : command_name(request.command));
    if (!request.simulate.isEmpty())
        parts << QStringLiteral("simulate=") + request.simulate;
    if (!request.trace.isEmpty())
        parts << QStringLiteral("trace=") + request.trace;
    if (!request.output.isEmpty())
        parts << QStringLiteral("output=") + request.output;
    if (!request.script.isEmpty())
        parts << QStringLiteral("script=") + request.script;
    // Zero means that no size was given. Sizes are compared in bytes, after the units are worked
    // out: 40 Mbit is 40 * 1048576 / 8 = 5242880, and 0x1C0000 is 1835008.
    if (request.romSize)
        parts << QStringLiteral("rom-size=%1").arg(request.romSize);
    if (request.saveSize)
        parts << QStringLiteral("save-size=%1").arg(request.saveSize);
    // The bus layout is the one left out, so a request that names it explicitly reads the same
    // here as one that names none.
    if (request.saveLayout != SaveLayout::Bus)
        parts << QStringLiteral("save-layout=") + QLatin1String(save_layout_name(request.saveLayout));
    // Readers and DATs are lists: each repeat adds an entry and the order typed is kept, while a
    // repeated --trace or --output replaces the earlier value.
    for (const QString &reader : request.readers)
        parts << QStringLiteral("reader=") + reader;
    for (const QString &dat : request.dats)
        parts << QStringLiteral("dat=") + dat;
    // Null when no mapper was asked for. The name printed is the one the mapper entry holds, not
    // what was typed, so "ssf2" is expected as "SSF2".
    if (request.mapper)
        parts << QStringLiteral("mapper=") + QLatin1String(request.mapper->name);
    // Flags come last, in this order whatever the command line's: "--save-lay padded --force" ends
    // in "force", and a -q typed first still follows the output.
    const std::pair<bool, const char *> flags[] = {{request.quiet, "quiet"},
                                                   {request.json, "json"},
                                                   {request.verifyRead, "verify-read"},
                                                   {request.force, "force"},
                                                   {request.help, "help"},
                                                   {request.version, "version"}};
    for (const auto &flag : flags) {
        if (flag.first)
            parts << QLatin1String(flag.second);
    }
    return parts.join(QLatin1Char(' '));
}

// One command line without the program's name, and its one expected outcome: `ok` decides whether
// `expected` is held against the described request or against the error text.
struct ParseCase {
    QStringList arguments;
    QString expected; // describe() of the request, or the error
    bool ok;
    // It stays None for refusals made before any command is known, such as an empty command line
    // or an unknown command; these point at the general help. Rows that parse do not use it.
    CliCommand hint = CliCommand::None; // the command whose help a refusal points at
};

TEST(CommandLine, ParsesTheGnuWayOrRefusesWithAReason)
{
    // What an abbreviation means depends on the command: "--ver" is --version for info, but
    // ambiguous for dump-rom, which also has --verify-read. A value is taken as it stands even
    // when it looks like something else: "--simulate info info" simulates "info" and runs info,
    // and "-o --json" names a file. After "--" a word is an argument even with a dash, so "info --
    // -q" is refused.
    const ParseCase cases[] = {
        // Bundling, attached values, '=', abbreviations, position, last one wins.
        {{"dump-rom", "-qo", "x.md"}, "dump-rom output=x.md quiet", true},
        {{"dump-rom", "-ox.md"}, "dump-rom output=x.md", true},
        {{"dump-rom", "-qox.md"}, "dump-rom output=x.md quiet", true},
        {{"dump-rom", "--output=a=b.md"}, "dump-rom output=a=b.md", true},
        {{"dump-rom", "--out", "x.md", "--verify"}, "dump-rom output=x.md verify-read", true},
        {{"-o", "x.md", "--json", "dump-rom"}, "dump-rom output=x.md json", true},
        {{"info", "--sim=none", "-q"}, "info simulate=none quiet", true},
        {{"--trace", "t.log", "info", "--tra=u.log"}, "info trace=u.log", true},
        {{"--simulate", "info", "info"}, "info simulate=info", true},
        {{"dump-rom", "-o", "a.md", "--output", "b.md"}, "dump-rom output=b.md", true},
        {{"dump-rom", "-o", "-x.md"}, "dump-rom output=-x.md", true},
        {{"dump-rom", "-o", "--json"}, "dump-rom output=--json", true},
        {{"-q", "--", "info"}, "info quiet", true},
        {{"info", "--"}, "info", true},
        {{"info", "--ver"}, "info version", true},
        {{"dump-rom", "--help", "--bogus-after-help-is-not-read"}, "unknown option '--bogus-after-help-is-not-read'",
         false, CliCommand::DumpRom},
        {{"dump-save", "-h"}, "dump-save help", true},
        {{"-h"}, "- help", true},
        {{"--version"}, "- version", true},
        // Sizes by the panel's names, bytes and units; layouts; names of the
        // cartridge's own; readers.
        {{"dump-rom", "--rom-size", "40mbit", "--mapper", "ssf2", "-o", "x"},
         "dump-rom output=x rom-size=5242880 mapper=SSF2", true},
        {{"dump-rom", "--rom-size=0x1C0000"}, "dump-rom rom-size=1835008", true},
        {{"dump-rom", "--rom-size", "3000000", "-f"}, "dump-rom rom-size=3000000 force", true},
        {{"dump-rom", "--rom-size", "8MiB"}, "dump-rom rom-size=8388608", true},
        {{"dump-save", "--save-size", "32 K", "--script", "s.nut", "-o", "x"},
         "dump-save output=x script=s.nut save-size=32768", true},
        {{"dump-save", "--save-lay", "padded", "--force"}, "dump-save save-layout=padded force", true},
        {{"--reader", "/a", "info", "--reader=/b"}, "info reader=/a reader=/b", true},
        {{"--dat", "a.dat", "dump-rom", "--da=b.xml"}, "dump-rom dat=a.dat dat=b.xml", true},
        // Refusals.
        {{}, "no command given", false},
        {{"-q"}, "no command given", false},
        {{"-o", "x"}, "no command given", false},
        {{"frobnicate"}, "unknown command 'frobnicate'", false},
        // A slip of the keys gets the name it was meant to be; a word far
        // from every name, or as near to two, gets none.
        {{"dump-ron"}, "unknown command 'dump-ron'; did you mean 'dump-rom'?", false},
        {{"wirte-save", "x.srm"}, "unknown command 'wirte-save'; did you mean 'write-save'?", false},
        {{"dump-rom", "--froce"}, "unknown option '--froce'; did you mean '--force'?", false, CliCommand::DumpRom},
        {{"dump-rom", "--rom-szie=8mbit"}, "unknown option '--rom-szie'; did you mean '--rom-size'?", false,
         CliCommand::DumpRom},
        {{"dump"}, "unknown command 'dump'", false},
        {{"info", "--bogus"}, "unknown option '--bogus'", false, CliCommand::Info},
        {{"info", "-x"}, "unknown option '-x'", false, CliCommand::Info},
        {{"info", "-qx"}, "unknown option '-x'", false, CliCommand::Info},
        {{"info", "--rom-size", "8 Mbit"}, "option '--rom-size' does not apply to info", false, CliCommand::Info},
        {{"info", "-o", "x"}, "option '-o' does not apply to info", false, CliCommand::Info},
        {{"update", "--dat", "a.dat"}, "option '--dat' does not apply to update", false, CliCommand::Update},
        {{"info", "update"}, "unexpected argument 'update'", false, CliCommand::Info},
        {{"info", "--", "-q"}, "unexpected argument '-q'", false, CliCommand::Info},
        {{"info", "-"}, "unexpected argument '-'", false, CliCommand::Info},
        {{"dump-rom", "--ver", "-o", "x"}, "option '--ver' is ambiguous; possibilities: --verify-read, --version",
         false, CliCommand::DumpRom},
        {{"dump-rom", "-o"}, "option '--output' needs a value", false, CliCommand::DumpRom},
        {{"dump-rom", "-qo"}, "option '--output' needs a value", false, CliCommand::DumpRom},
        {{"dump-rom", "--output="}, "option '--output' needs a value", false, CliCommand::DumpRom},
        {{"dump-rom", "-o", ""}, "option '--output' needs a value", false, CliCommand::DumpRom},
        {{"info", "--quiet=yes"}, "option '--quiet' takes no value", false, CliCommand::Info},
        {{"dump-rom", "--rom-size", "64 MiB"},
         "--rom-size: \"64 MiB\" is more than 32 MiB, the largest ROM size", false, CliCommand::DumpRom},
        {{"dump-rom", "--rom-size", "7 MB"},
         "--rom-size: \"7 MB\": unknown or ambiguous unit \"MB\": write Mbit, KiB or MiB", false, CliCommand::DumpRom},
        {{"dump-save", "--save-size", "4 MiB"},
         "--save-size: \"4 MiB\" is more than 2 MiB, the largest save size", false, CliCommand::DumpSave},
        {{"dump-save", "--save-layout", "sparse"},
         "--save-layout: \"sparse\" is not a layout; choose one of: bus, compact, doubled, padded", false,
         CliCommand::DumpSave},
        {{"dump-rom", "--save-layout", "bus"}, "option '--save-layout' does not apply to dump-rom", false,
         CliCommand::DumpRom},
        {{"dump-rom", "--mapper", "MMC5", "-o", "x"},
         "mapper type \"MMC5\" is not offered; choose one of: NORMAL, SSF2, HOMEBREW", false, CliCommand::DumpRom},
    };
    for (const ParseCase &test : cases) {
        // Names the row in a failure, since all rows share the same expectations below.
        SCOPED_TRACE(test.arguments.join(QLatin1Char(' ')).toStdString());
        const CliParse parsed = parse_command_line(test.arguments);
        EXPECT_EQ(parsed.ok, test.ok);
        if (test.ok) {
            EXPECT_EQ(describe(parsed.request), test.expected);
            // A request that parsed must not carry a message as well.
            EXPECT_TRUE(parsed.error.isEmpty());
        } else {
            EXPECT_EQ(parsed.error, test.expected);
            // A refusal reports its command beside the request, so that the hint can point at that
            // command's help even though the parse failed. The hints are compared as the text the
            // user would see.
            EXPECT_EQ(help_hint(parsed.command), help_hint(test.hint));
        }
    }
    // The loop compares one hint with another and would pass if the wording were wrong in both, so
    // the wording itself is pinned here, once with a command and once without.
    EXPECT_EQ(help_hint(CliCommand::DumpRom), QStringLiteral("Try 'mdreader-cli dump-rom --help'."));
    EXPECT_EQ(help_hint(CliCommand::None), QStringLiteral("Try 'mdreader-cli --help'."));
}

// Every option of the table is in the help of each command it applies to and
// in no other, every line fits 80 columns, and list entries stay whole.
TEST(CommandLine, HelpIsMadeFromTheTableAndFitsEightyColumns)
{
    // Index -1 stands for the general help, which has no row in the command table; the table must
    // not be indexed with it.
    for (int c = -1; c < kCliCommandCount; ++c) {
        const CliCommand command = c < 0 ? CliCommand::None : kCliCommands[c].command;
        // Each command has a bit, and an option's `commands` is the mask of those that take it.
        const unsigned bit = c < 0 ? unsigned(AllCommands) : kCliCommands[c].bit;
        const QString text = usage_text(command);
        SCOPED_TRACE(command_name(command).toStdString());
        for (const QString &line : text.split(QLatin1Char('\n'))) {
            EXPECT_LE(line.size(), 80) << line.toStdString();
            EXPECT_FALSE(line.endsWith(QLatin1Char(' '))) << line.toStdString();
        }
        for (int i = 0; i < kCliOptionCount; ++i) {
            const CliOptionEntry &entry = kCliOptions[i];
            // The general help lists only the options marked common; a command's help goes by the
            // mask, common or not.
            const bool listed = c < 0 ? entry.common : (entry.commands & bit) != 0;
            // Matches an option's own row and not a mention of it in running text: exactly two
            // blanks at the start of a line, perhaps a short form such as "-o, ", then the long
            // spelling ended by a blank or the line's end. That end keeps one option from matching
            // a longer one that starts alike. Multiline mode is what lets ^ and $ match at every
            // line instead of only at the ends of the whole text.
            const QRegularExpression row(QStringLiteral("^  (-., )?%1( |$)").arg(long_spelling(entry)),
                                         QRegularExpression::MultilineOption);
            // Comparing with `listed` checks both ways: a missing row fails, and so does a row in
            // the help of a command that does not take the option.
            EXPECT_EQ(text.contains(row), listed) << entry.name;
        }
    }
    // The wrapping may break this phrase anywhere; simplified() turns each line break and indent
    // into one blank, so the check does not depend on where the lines end.
    EXPECT_TRUE(usage_text(CliCommand::DumpRom).simplified().contains(QStringLiteral("32 Mbit, 40 Mbit, bytes (3000000, 0x1C0000), or N Mbit, N MiB, N KiB")));
    // No unit starts a line away from its number.
    for (const CliCommand command : {CliCommand::DumpRom, CliCommand::DumpSave})
        EXPECT_FALSE(usage_text(command).contains(QRegularExpression(QStringLiteral("\\n +(Mbit|MiB|KiB|K)\\b"))));
}

TEST(CommandLine, WrapBreaksAtBlanksWithinTheWidth)
{
    // `first` is the column at which the text starts on its first line; those columns count
    // towards the width but are not part of the result. `indent` is written before each further
    // line. The width is inclusive: from column 4, "one two" ends at 4 + 7 = 11 and fits a width
    // of 11, while from column 5 it would need 12, so "two" moves down. A word longer than the
    // width is kept whole.
    struct Case {
        QString text;
        int first;
        int indent;
        int width;
        QString expected;
    };
    const Case cases[] = {
        {"one two three", 0, 0, 80, "one two three"},
        {"one two three", 0, 2, 8, "one two\n  three"},
        {"one two three", 4, 4, 11, "one two\n    three"},
        {"one two three", 5, 4, 11, "one\n    two\n    three"},
        {"abcdefghij k", 0, 0, 5, "abcdefghij\nk"},
        {"a  b", 0, 0, 80, "a b"},
        {"", 0, 0, 80, ""},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.text.toStdString());
        EXPECT_EQ(wrap_text(test.text, test.first, test.indent, test.width), test.expected);
    }
}

} // namespace

namespace {

// Names from outside (a DAT, a cartridge header) become plain file names in
// the current folder, never a path or a hidden file.
TEST(OutputName, CleanNamesFromTheDatabaseOrTheHeader)
{
    // The database's name is preferred; the header's is used when that one is blank, and
    // "cartridge" when neither leaves anything.
    struct Case {
        QString noIntro;
        QString header;
        QString expected;
    };
    // Leading dots, dashes and slashes are dropped, so a name can neither climb out of the folder,
    // hide the file nor be taken for an option; inside the name a slash becomes a blank, but dots
    // and dashes stay. Runs of blanks shrink to one: "../../etc/passwd" gives "etc passwd".
    const Case cases[] = {
        {"Sonic The Hedgehog (USA, Europe)", "SONIC THE HEDGEHOG", "Sonic The Hedgehog (USA, Europe).md"},
        {"", "SONIC THE               HEDGEHOG     ", "SONIC THE HEDGEHOG.md"},
        {"   ", "", "cartridge.md"},
        {"../../etc/passwd", "", "etc passwd.md"},
        {".hidden", "", "hidden.md"},
        {"", "-rf --force . -x", "rf --force . -x.md"},
        {"a\tb\nc*?\"<>|:\\d", "", "a b c d.md"},
        // Format characters show nothing and are left out; separators part words.
        {QStringLiteral("Evil\u202Egnp.exe (World)"), "", "Evilgnp.exe (World).md"},
        {QStringLiteral("So\u200Bnic\uFEFF \u2066The\u2069 Hedge\u00ADhog"), "", "Sonic The Hedgehog.md"},
        {QStringLiteral("Tag\U000E0001\U000E0067ged"), "", "Tagged.md"},
        {QStringLiteral("Line\u2028Paragraph\u2029End"), "", "Line Paragraph End.md"},
        {"", QString(48, QLatin1Char(' ')), "cartridge.md"},
        {QString(300, QLatin1Char('x')), "", QString(120, QLatin1Char('x')) + ".md"},
        // 120 CJK characters are 360 bytes: cut to 66 (198 bytes) so that
        // the name and its temporary one fit a filesystem's 255.
        {QString(120, QChar(0x30B2)), "", QString(66, QChar(0x30B2)) + ".md"},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.noIntro.toStdString());
        EXPECT_EQ(choose_output_name(test.noIntro, test.header, QStringLiteral(".md")).name, test.expected);
    }
    // Bytes that are not ASCII text (an empty slot reads 0xFF) are no name.
    EXPECT_EQ(clean_file_name(header_overseas_name(QByteArray(0x200, char(0xFF)))), QString());
    // A blank header with ten bytes put at 0x150, where the overseas name starts. Ten bytes
    // replace ten, so the header keeps its size and later fields do not move. The hex escape ends
    // at the N; a hex digit there would be read as part of it.
    QByteArray header(0x200, ' ');
    header.replace(0x150, 10, "GAME\x01NAME/");
    // The control character turns into a blank between the words, and the slash at the end leaves
    // nothing behind.
    EXPECT_EQ(clean_file_name(header_overseas_name(header)), QStringLiteral("GAME NAME"));
    // The name takes 48 bytes, 0x150 to 0x17F. A header of 0x17F bytes lacks the last of them and
    // gives no name at all, not a shortened one.
    EXPECT_EQ(header_overseas_name(header.left(0x17F)), QString());
}

} // namespace

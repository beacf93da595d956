/*
 * Turns the program's arguments into a CliRequest or one error message, in two passes over the
 * same list. command_position finds the subcommand first, since it decides which options are
 * allowed; parse_options then collects the values of each option and the operands.
 * parse_command_line runs both, converts the collected text into request fields and checks which
 * options go together, stopping at the first error. Parsing prints nothing: usage_error and
 * shown_usage_error write a message to stderr and give the exit status.
 */
#include "cli/command_line.h"

#include "cart/save_convert.h"
#include "cart/sizes.h"
#include "cart/visible_text.h"
#include "cli/cli_options.h"

#include <QFileInfo>
#include <QVector>

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

bool takes_value(const CliOptionEntry &entry)
{
    return entry.valueName != nullptr;
}

// Options that may stand in a command line of `command` (nullptr: none given
// yet, so only the common ones).
bool applies(const CliOptionEntry &entry, const CliCommandEntry *command)
{
    // Each command has its bit, and an option's `commands` is the mask of those that accept it.
    return command ? (entry.commands & command->bit) != 0 : entry.common;
}

const CliOptionEntry *find_short(QChar letter)
{
    for (int i = 0; i < kCliOptionCount; ++i) {
        // A short name of 0 marks an option that has none, and must not match a zero character in
        // an argument.
        if (kCliOptions[i].shortName != 0 && letter == QLatin1Char(kCliOptions[i].shortName))
            return &kCliOptions[i];
    }
    return nullptr;
}

// The long options that `name` spells out or abbreviates, among those
// `wanted` accepts; an exact name is the only match.
template <typename Wanted>
QVector<const CliOptionEntry *> long_matches(const QString &name, Wanted wanted)
{
    QVector<const CliOptionEntry *> found;
    for (int i = 0; i < kCliOptionCount; ++i) {
        const CliOptionEntry &entry = kCliOptions[i];
        // Unwanted options are dropped before names are compared, so a prefix shared with another
        // command's option can still be unambiguous for this one.
        if (!wanted(entry))
            continue;
        const QLatin1String full(entry.name);
        // Returns this entry alone and drops prefix matches already found, so an option stays
        // reachable even if its name begins a longer one.
        if (name == full)
            return {&entry};
        // An empty name, as in "--=x", would otherwise be a prefix of every option.
        if (!name.isEmpty() && QString(full).startsWith(name))
            found << &entry;
    }
    return found;
}

struct LongArgument {
    QString name;  // without the dashes
    QString value; // after '='
    // Tells "--name=" from "--name": both leave `value` empty, but only the second may take the
    // next argument.
    bool hasValue = false;
};

LongArgument split_long(const QString &argument)
{
    LongArgument split;
    const int equals = argument.indexOf(QLatin1Char('='));
    // In "--rom-size=4" the '=' is at 10, so 8 characters from position 2 give "rom-size"; without
    // '=', the length -1 takes the rest. Only the first '=' splits, so a value may contain more of
    // them.
    split.name = argument.mid(2, equals < 0 ? -1 : equals - 2);
    if (equals >= 0) {
        split.value = argument.mid(equals + 1);
        split.hasValue = true;
    }
    return split;
}

// Where the subcommand stands: the first operand, skipping the values of
// options. -1 when there is none.
int command_position(const QStringList &arguments)
{
    // This pass must step over values just as parse_options does, or a value would be taken for
    // the command. It reports no errors; parse_options meets the same options again and does.
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        // Whatever follows "--" is the command, even if it starts with a dash.
        if (argument == QLatin1String("--"))
            return i + 1 < arguments.size() ? i + 1 : -1;
        if (argument.startsWith(QLatin1String("--"))) {
            const LongArgument split = split_long(argument);
            const auto matches = long_matches(split.name, [](const CliOptionEntry &) { return true; });
            // The command is not known yet, so an abbreviation may match options of several
            // commands. The next argument is skipped only if every match takes a value.
            bool value = !matches.isEmpty();
            for (const CliOptionEntry *entry : matches)
                value = value && takes_value(*entry);
            if (value && !split.hasValue)
                ++i;
        } else if (argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
            for (int c = 1; c < argument.size(); ++c) {
                const CliOptionEntry *entry = find_short(argument[c]);
                if (!entry)
                    break;
                if (takes_value(*entry)) {
                    // The value is the rest of the argument if there is any; only an option letter
                    // at the very end uses up the next argument.
                    if (c + 1 == argument.size())
                        ++i;
                    break;
                }
            }
        } else {
            // A lone "-" and an empty argument also end up here and count as the operand.
            return i;
        }
    }
    return -1;
}

// Every value each option was given, in order; a flag has one empty string
// per use.
struct Parsed {
    // Keyed by the address of the entry in kCliOptions, so a lookup must use a reference into that
    // table, as option() returns, and not a copy of an entry.
    std::map<const CliOptionEntry *, QStringList> values;
    QStringList operands; // of a command that takes them (write-save FILE)
    // Empty when the arguments were read to the end; otherwise the other members hold only what
    // came before the error.
    QString error;
};

QString spelling_list(const QVector<const CliOptionEntry *> &entries)
{
    QStringList names;
    for (const CliOptionEntry *entry : entries)
        names << long_spelling(*entry);
    return names.join(QStringLiteral(", "));
}

// Edits (an insertion, a deletion, a change, two neighbours swapped) that
// make one word the other.
int edit_distance(const QString &a, const QString &b)
{
    const int n = a.size();
    const int m = b.size();
    // d[i][j] is the number of edits that turn the first i characters of `a` into the first j of
    // `b`. The first column and row are the cases with one side empty: i deletions or j
    // insertions.
    QVector<QVector<int>> d(n + 1, QVector<int>(m + 1, 0));
    for (int i = 0; i <= n; ++i)
        d[i][0] = i;
    for (int j = 0; j <= m; ++j)
        d[0][j] = j;
    for (int i = 1; i <= n; ++i) {
        for (int j = 1; j <= m; ++j) {
            const int change = a.at(i - 1) == b.at(j - 1) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            // Counts two swapped neighbours as one edit: "dupm-rom" is 1 away from "dump-rom",
            // where two changed letters would make it 2.
            if (i > 1 && j > 1 && a.at(i - 1) == b.at(j - 2) && a.at(i - 2) == b.at(j - 1))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[n][m];
}

// "; did you mean 'X'?" for the one name of `names` nearest to `typed`,
// when it is near enough to be a slip (a third of the word), else nothing.
QString nearest_suggestion(const QString &typed, const QStringList &names)
{
    QString best;
    // One more than the greatest distance accepted, as the test below is strict. A word of 8
    // characters allows 8 / 3 = 2 edits and starts at 3; the shortest words still allow 1.
    int bestDistance = std::max(1, int(typed.size()) / 3) + 1;
    bool tie = false;
    for (const QString &name : names) {
        const int distance = edit_distance(typed, name);
        if (distance < bestDistance) {
            best = name;
            bestDistance = distance;
            tie = false;
        } else if (distance == bestDistance) {
            // Two names equally near give no suggestion. A tie with the starting limit does no
            // harm, since `best` is still empty and a nearer name clears the flag.
            tie = true;
        }
    }
    return best.isEmpty() || tie ? QString() : QStringLiteral("; did you mean '%1'?").arg(best);
}

QString option_suggestion(const QString &typed)
{
    if (!typed.startsWith(QLatin1String("--")))
        return QString();
    QStringList names;
    for (int i = 0; i < kCliOptionCount; ++i)
        names << long_spelling(kCliOptions[i]);
    return nearest_suggestion(typed, names);
}

// Why an option that is not allowed here is refused.
QString refusal(const QString &typed, const CliOptionEntry *known, const CliCommandEntry *command)
{
    if (!known)
        return QStringLiteral("unknown option '%1'").arg(typed) + option_suggestion(typed);
    // The option exists but is not a common one, so what is wrong is the missing command and not
    // the option.
    if (!command)
        return QStringLiteral("no command given");
    return QStringLiteral("option '%1' does not apply to %2").arg(typed, QLatin1String(command->name));
}

// Reads the arguments the GNU way against the option table: options before
// or after the subcommand, long names or their unambiguous prefixes, values
// after '=' or as the next argument, bundled short options, "--" ending the
// options.
Parsed parse_options(const QStringList &arguments, int commandAt, const CliCommandEntry *command)
{
    Parsed result;
    auto fail = [&result](const QString &error) {
        result.error = error;
        return result;
    };
    auto flag = [&result](const CliOptionEntry &entry) { result.values[&entry] << QString(); };
    auto take = [&result](const CliOptionEntry &entry, const QString &value) { result.values[&entry] << value; };
    bool operandsOnly = false;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        // Skipped by position and not by its text, so that a save file named like the command
        // still counts as an operand.
        if (i == commandAt)
            continue;
        if (operandsOnly || argument == QLatin1String("-") || !argument.startsWith(QLatin1Char('-'))) {
            // write-save takes one operand and convert-save two; a further one, or any for another
            // command, is an error. Too few are noticed later, in parse_command_line.
            if (command && command->command == CliCommand::WriteSave && result.operands.isEmpty()) {
                result.operands << argument;
                continue;
            }
            if (command && command->command == CliCommand::ConvertSave && result.operands.size() < 2) {
                result.operands << argument;
                continue;
            }
            return fail(QStringLiteral("unexpected argument '%1'").arg(argument));
        }
        if (argument == QLatin1String("--")) {
            operandsOnly = true;
            continue;
        }
        if (argument.startsWith(QLatin1String("--"))) {
            const LongArgument split = split_long(argument);
            const QString typed = QStringLiteral("--") + split.name;
            const auto matches = long_matches(split.name, [command](const CliOptionEntry &entry) {
                return applies(entry, command);
            });
            if (matches.size() > 1) {
                return fail(QStringLiteral("option '%1' is ambiguous; possibilities: %2")
                                .arg(typed, spelling_list(matches)));
            }
            if (matches.isEmpty()) {
                // Looks again among the options of all commands, only to word the error: a single
                // match is named as not applying here, while none or several are reported as an
                // unknown option.
                const auto known = long_matches(split.name, [](const CliOptionEntry &) { return true; });
                return fail(refusal(typed, known.size() == 1 ? known[0] : nullptr, command));
            }
            const CliOptionEntry &entry = *matches[0];
            if (!takes_value(entry)) {
                // A flag refuses even an empty value, as in "--json=", since hasValue is set by
                // the '=' alone.
                if (split.hasValue)
                    return fail(QStringLiteral("option '%1' takes no value").arg(long_spelling(entry)));
                flag(entry);
                continue;
            }
            QString value = split.value;
            if (!split.hasValue) {
                if (i + 1 >= arguments.size())
                    return fail(QStringLiteral("option '%1' needs a value").arg(long_spelling(entry)));
                // The next argument is taken as it stands, even with a leading dash, so "--output
                // -" works. Moving `i` on keeps it from being read again as an option.
                value = arguments[++i];
            }
            // No option is stored with an empty value, so parse_command_line can read an empty
            // string from last() as "not given".
            if (value.isEmpty())
                return fail(QStringLiteral("option '%1' needs a value").arg(long_spelling(entry)));
            take(entry, value);
            continue;
        }
        // One or more short options; the first that takes a value takes the
        // rest of the argument or the next one.
        for (int c = 1; c < argument.size(); ++c) {
            const QString typed = QStringLiteral("-") + argument[c];
            const CliOptionEntry *entry = find_short(argument[c]);
            // Each letter is checked for itself, so one that is unknown or not allowed here
            // refuses the whole bundle.
            if (!entry || !applies(*entry, command))
                return fail(refusal(typed, entry, command));
            if (!takes_value(*entry)) {
                flag(*entry);
                continue;
            }
            // The rest is taken as it is, without dropping a '=': "-ofile" gives "file", but
            // "-o=file" gives "=file".
            QString value = argument.mid(c + 1);
            if (c + 1 == argument.size()) {
                if (i + 1 >= arguments.size())
                    return fail(QStringLiteral("option '%1' needs a value").arg(long_spelling(*entry)));
                value = arguments[++i];
            }
            if (value.isEmpty())
                return fail(QStringLiteral("option '%1' needs a value").arg(long_spelling(*entry)));
            take(*entry, value);
            // The rest of this argument was the value, so its characters must not be read as
            // further options.
            break;
        }
    }
    return result;
}

// Returns the table's own entry, whose address is the key in Parsed::values. `name` must be in the
// table, as nothing is defined after Q_UNREACHABLE.
const CliOptionEntry &option(const char *name)
{
    for (int i = 0; i < kCliOptionCount; ++i) {
        if (qstrcmp(kCliOptions[i].name, name) == 0)
            return kCliOptions[i];
    }
    Q_UNREACHABLE();
}

} // namespace

QString help_hint(CliCommand command)
{
    // The name is empty when there is no command, and the hint then points to the general help.
    const QString name = command_name(command);
    return name.isEmpty() ? QStringLiteral("Try 'mdreader-cli --help'.")
                          : QStringLiteral("Try 'mdreader-cli %1 --help'.").arg(name);
}

int usage_error(const QString &message, CliCommand command)
{
    // The message may quote arguments as they were typed, so it is made visible before it reaches
    // the terminal.
    return shown_usage_error(visible_text(message), command);
}

// Prints `shown` as it stands, so the caller must have made it fit for a terminal. The status 2
// sets a wrong command line apart from an operation that failed, which gives 1.
int shown_usage_error(const QString &shown, CliCommand command)
{
    const QByteArray text = QStringLiteral("mdreader-cli: %1\n%2\n").arg(shown, help_hint(command)).toLocal8Bit();
    std::fwrite(text.constData(), 1, size_t(text.size()), stderr);
    std::fflush(stderr);
    return 2;
}

CliParse parse_command_line(const QStringList &arguments)
{
    // `ok` is set in two places only, for help or version and at the very end; the other returns
    // carry an error.
    CliParse result;
    const int commandAt = command_position(arguments);
    const CliCommandEntry *command = nullptr;
    if (commandAt >= 0) {
        command = find_command_entry(arguments[commandAt]);
        // An unknown command is reported before any option is looked at, as no option can be
        // judged without its entry. This holds even when --help is given too.
        if (!command) {
            QStringList names;
            for (int i = 0; i < kCliCommandCount; ++i)
                names << QLatin1String(kCliCommands[i].name);
            result.error = QStringLiteral("unknown command '%1'").arg(arguments[commandAt])
                + nearest_suggestion(arguments[commandAt], names);
            return result;
        }
        result.command = command->command;
    }
    const Parsed parsed = parse_options(arguments, commandAt, command);
    if (!parsed.error.isEmpty()) {
        result.error = parsed.error;
        return result;
    }
    auto values = [&parsed](const char *name) {
        const auto found = parsed.values.find(&option(name));
        return found == parsed.values.end() ? QStringList() : found->second;
    };
    // A repeated option that is not repeatable counts with its last value.
    auto last = [&values](const char *name) {
        const QStringList all = values(name);
        return all.isEmpty() ? QString() : all.last();
    };
    // Counts uses and not text: a flag is stored as an empty string, so last() could not tell
    // whether it was given.
    auto given = [&values](const char *name) { return !values(name).isEmpty(); };

    CliRequest &request = result.request;
    request.command = result.command;
    request.help = given("help");
    request.version = given("version");
    // Returns before the values are checked, so help is shown despite a bad --rom-size and without
    // a command. Errors found by parse_options still come first.
    if (request.help || request.version) {
        result.ok = true;
        return result;
    }
    // From here on `command` is used without a check, so this return must stay ahead of those
    // uses.
    if (!command) {
        result.error = QStringLiteral("no command given");
        return result;
    }

    QString error;
    if (given("mapper")) {
        request.mapper = parse_option(last("mapper"), kMmcTypes, QStringLiteral("mapper type"), &error);
        if (!request.mapper) {
            result.error = error;
            return result;
        }
    }
    if (given("rom-size") && !parse_rom_size(last("rom-size"), &request.romSize, &error)) {
        result.error = QStringLiteral("--rom-size: ") + error;
        return result;
    }
    if (given("save-size") && !parse_save_size(last("save-size"), &request.saveSize, &error)) {
        result.error = QStringLiteral("--save-size: ") + error;
        return result;
    }
    if (given("save-layout") && !parse_save_layout(last("save-layout"), &request.saveLayout)) {
        result.error = QStringLiteral("--save-layout: \"%1\" is not a layout; choose one of: bus, compact, doubled, padded")
                           .arg(last("save-layout"));
        return result;
    }
    // Lets later code tell a layout the user chose from the request's default.
    request.saveLayoutGiven = given("save-layout");
    request.simulate = last("simulate");
    request.trace = last("trace");
    // These two options keep every value they were given; the others read here count with their
    // last.
    request.readers = values("reader");
    request.dats = values("dat");
    request.output = last("output");
    // -o DIR/, or -o naming a folder: a name of the cartridge's own in it.
    if (!request.output.isEmpty() && request.output != QLatin1String("-")
        && (request.output.endsWith(QLatin1Char('/')) || QFileInfo(request.output).isDir())) {
        // The name moves from `output` to `folder`, so at most one of the two is set. The --each
        // check below relies on this: a non-empty `output` there is a file or "-".
        request.folder = request.output;
        request.output.clear();
    } else if (request.output.isEmpty()) {
        // Without -o, dump-rom takes its folder from --rom-dir and the other commands from
        // --save-dir; it is empty when that was not given.
        request.folder = command->command == CliCommand::DumpRom ? last("rom-dir") : last("save-dir");
    }
    request.script = last("script");
    request.quiet = given("quiet");
    request.details = given("details");
    request.json = given("json");
    request.verifyRead = given("verify-read");
    request.each = given("each");
    if (request.each && (request.json || !request.output.isEmpty())) {
        result.error = request.json
            ? QStringLiteral("--each dumps many cartridges, --json prints one result: leave one out")
            : QStringLiteral("--each names each file after its cartridge: give -o a folder (DIR/), not a file");
        return result;
    }
    request.failUnverified = given("fail-unverified");
    request.force = given("force");
    request.noReport = given("no-report");
    request.report = last("report");
    if (request.noReport && given("report")) {
        result.error = QStringLiteral("--report names the report's file, --no-report asks for none: leave one out");
        return result;
    }
    if (request.output == QLatin1String("-") && request.json) {
        result.error = QStringLiteral("-o - writes the dump to stdout, where --json would write too: leave one out");
        return result;
    }
    request.yes = given("yes");
    request.dryRun = given("dry-run");
    if (command->command == CliCommand::WriteSave) {
        // Only a missing operand needs a check, since parse_options has refused a second one.
        if (parsed.operands.isEmpty()) {
            result.error = QStringLiteral("write-save needs the save FILE to write");
            return result;
        }
        request.input = parsed.operands.first();
    }
    if (command->command == CliCommand::ConvertSave) {
        if (parsed.operands.size() != 2) {
            result.error = QStringLiteral("convert-save needs the save file IN to read and the file OUT to write");
            return result;
        }
        request.input = parsed.operands[0];
        request.convertedOutput = parsed.operands[1];
        // given() is asked first, and again for the message, so a missing --to and a misspelt one
        // are told apart.
        if (!given("to") || !parse_layout_or_keeper(last("to"), &request.convertTo)) {
            result.error = given("to") ? QStringLiteral("--to: \"%1\" is not a layout; choose one of: bus, compact, "
                                                        "doubled, padded, or mednafen, genesis-plus-gx, blastem, "
                                                        "kega-fusion")
                                             .arg(last("to"))
                                       : QStringLiteral("convert-save needs --to LAYOUT, the layout to write");
            return result;
        }
        const QString type = last("save-type");
        // The names must match exactly, in lower case. None stands both for a missing type and for
        // an unknown one, and the check below picks the message.
        request.saveKind = type == QLatin1String("odd")    ? SaveKind::SramOdd
                           : type == QLatin1String("even") ? SaveKind::SramEven
                           : type == QLatin1String("both") ? SaveKind::SramBoth
                                                           : SaveKind::None;
        if (request.saveKind == SaveKind::None) {
            result.error = given("save-type")
                ? QStringLiteral("--save-type: \"%1\" is not a save RAM; choose one of: odd, even, both").arg(type)
                : QStringLiteral("convert-save needs --save-type TYPE: odd, even or both");
            return result;
        }
    }
    result.ok = true;
    return result;
}

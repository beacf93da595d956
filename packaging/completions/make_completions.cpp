// Writes mdreader-cli's shell completion from its option table, so that the
// completion offers exactly the commands and options the parser takes.
//
//   mdreader_make_completions bash|zsh OUTPUT

#include "cart/options.h"
#include "cart/save_layout.h"
#include "cli/option_table.h"

#include <QFile>
#include <QStringList>

#include <cstdio>

namespace {

// The values an option takes, for completion: a word list, or files.
struct Values {
    // May be set together with files, in which case both are offered.
    QStringList words;
    bool files = false;
    bool dirs = false;  // folders only
    QString zshPattern; // a glob the zsh file completion is limited to
};

// The settings panel's names without their blanks ("40Mbit"), which the
// parser takes as it takes the names themselves.
QStringList squeezed_names(OptionList list)
{
    QStringList names;
    // The blanks must go because the generated scripts join the words with blanks, and the shell
    // would split "40 Mbit" into two candidates.
    for (int i = 0; i < list.count; ++i)
        names << QString::fromLatin1(list.items[i].name).remove(QLatin1Char(' '));
    return names;
}

// Picks the kind of value an option takes: a placeholder in its help text decides first, then its
// value name, and anything else counts as a file. An option without a value name is a plain switch
// and gets an empty result.
Values values_of(const CliOptionEntry &entry)
{
    Values values;
    if (!entry.valueName)
        return values;
    const QString help = QString::fromLatin1(entry.help);
    const QString valueName = QString::fromLatin1(entry.valueName);
    if (help.contains(QLatin1String("{rom-sizes}")))
        values.words = squeezed_names(kRomSizes);
    else if (help.contains(QLatin1String("{save-sizes}")))
        values.words = squeezed_names(kSavSizes);
    else if (help.contains(QLatin1String("{mappers}")))
        values.words = squeezed_names(kMmcTypes);
    else if (valueName == QLatin1String("LAYOUT")) {
        // The layouts are listed by hand, so a new one is offered only once it is added here.
        for (SaveLayout layout : {SaveLayout::Bus, SaveLayout::Compact, SaveLayout::Doubled, SaveLayout::Padded})
            values.words << QString::fromLatin1(save_layout_name(layout));
    } else if (valueName == QLatin1String("CART")) {
        // A ROM file or a synthetic cartridge.
        values.words = QStringList{"none", "plain:1M", "sram:2M", "ssf2:5M"};
        // These words are only samples of the synthetic kinds; file names are offered next to
        // them.
        values.files = true;
    } else if (valueName == QLatin1String("DIR")) {
        values.dirs = true;
    } else {
        // The fallback for unknown value names: a new option whose value is not a file needs its
        // own branch above, or completion will suggest files for it.
        values.files = true;
    }
    // Only the zsh script uses the pattern; the bash script offers all files for this option.
    if (QString::fromLatin1(entry.name) == QLatin1String("script"))
        values.zshPattern = QStringLiteral("*.nut");
    return values;
}

// The help text as a short description: the settings lists named, not spelt out.
QString description(const CliOptionEntry &entry)
{
    QString text = QString::fromLatin1(entry.help);
    text.replace(QLatin1String("{rom-sizes}"), QLatin1String("a ROM size"));
    text.replace(QLatin1String("{save-sizes}"), QLatin1String("a save size"));
    text.replace(QLatin1String("{mappers}"), QLatin1String("a mapper type"));
    const int colon = text.indexOf(QLatin1Char(':'));
    // Keeps the part before the first colon, so "save layout: bus or compact" becomes "save
    // layout". A colon at position 0 is left alone, as cutting there would leave nothing.
    if (colon > 0)
        text.truncate(colon);
    return text;
}

// Gives one or two spellings, the short one first and the long one always last. zsh_option()
// relies on both the count and this order.
QStringList spellings(const CliOptionEntry &entry)
{
    QStringList out;
    if (entry.shortName)
        out << QStringLiteral("-%1").arg(QLatin1Char(entry.shortName));
    out << long_spelling(entry);
    return out;
}

// Whether the option may be given with `commands` (a command's bit), or
// before any command (0).
bool offered_with(const CliOptionEntry &entry, unsigned commands)
{
    return commands == 0 ? entry.common : (entry.commands & commands) != 0;
}

QStringList option_words(unsigned commands)
{
    QStringList words;
    for (int i = 0; i < kCliOptionCount; ++i) {
        if (offered_with(kCliOptions[i], commands))
            words << spellings(kCliOptions[i]);
    }
    return words;
}

// Needs bash-completion (which loads it): _init_completion splits
// --name=VALUE and keeps "ssf2:5M" one word, _filedir completes file names
// with blanks and quotes in them.
QString bash_script()
{
    QString out = QStringLiteral(
        "# bash completion for mdreader-cli, generated from its option table.\n"
        "_mdreader_cli()\n"
        "{\n"
        "    local cur prev words cword split\n"
        "    _init_completion -s -n : || return\n"
        "    local command= i\n"
        "    for ((i = 1; i < cword; i++)); do\n"
        "        case ${words[i]} in\n");
    QStringList names;
    for (int c = 0; c < kCliCommandCount; ++c)
        names << QString::fromLatin1(kCliCommands[c].name);
    out += QStringLiteral("            %1) command=${words[i]}; break ;;\n").arg(names.join(QLatin1Char('|')));
    out += QStringLiteral("        esac\n"
                          "    done\n"
                          "    case $prev in\n");
    for (int i = 0; i < kCliOptionCount; ++i) {
        const CliOptionEntry &entry = kCliOptions[i];
        const Values values = values_of(entry);
        if (!entry.valueName)
            continue;
        out += QStringLiteral("        %1)\n").arg(spellings(entry).join(QLatin1Char('|')));
        if (!values.words.isEmpty()) {
            out += QStringLiteral("            COMPREPLY=($(compgen -W '%1' -- \"$cur\"))\n").arg(values.words.join(' '));
            if (values.words.join(QString()).contains(QLatin1Char(':')))
                out += QStringLiteral("            __ltrim_colon_completions \"$cur\"\n");
        }
        if (values.dirs)
            out += QStringLiteral("            _filedir -d\n");
        else if (values.files)
            out += QStringLiteral("            _filedir\n");
        out += QStringLiteral("            return ;;\n");
    }
    out += QStringLiteral("    esac\n"
                          "    $split && return\n"
                          "    local candidates\n"
                          "    case $command in\n");
    for (int c = 0; c < kCliCommandCount; ++c) {
        out += QStringLiteral("        %1) candidates='%2' ;;\n")
                   .arg(QLatin1String(kCliCommands[c].name), option_words(kCliCommands[c].bit).join(' '));
    }
    out += QStringLiteral("        *) candidates='%1 %2' ;;\n").arg(option_words(0).join(' '), names.join(' '));
    out += QStringLiteral(
        "    esac\n"
        "    if [[ -n $command && $cur != -* ]]; then\n"
        "        # write-save's operand is the save file to write: saves and folders.\n"
        "        [[ $command == write-save ]] && _filedir '@(srm|eep|sav|bin)'\n"
        "        return\n"
        "    fi\n"
        "    COMPREPLY=($(compgen -W \"$candidates\" -- \"$cur\"))\n"
        "}\n"
        "complete -F _mdreader_cli mdreader-cli\n");
    return out;
}

// Text inside single quotes: a quote closes, escapes and reopens them.
QString zsh_quote(QString text)
{
    return text.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
}

// Text inside one single-quoted option of zsh's _arguments, where brackets
// and colons have a meaning.
QString zsh_escape(QString text)
{
    // The backslash must come first, or the ones added for the other characters would be doubled.
    // a:b becomes a\:b. Quotes are handled last for the same reason, since zsh_quote() adds
    // backslashes of its own.
    for (const char c : {'\\', '[', ']', ':'})
        text.replace(QLatin1Char(c), QStringLiteral("\\") + QLatin1Char(c));
    return zsh_quote(text);
}

// Builds one _arguments specification. For -o and --output with the value name FILE and no special
// values the result is '(-o --output)'{-o+,--output=}'[description]:file:_files'.
QString zsh_option(const CliOptionEntry &entry)
{
    const QStringList names = spellings(entry);
    const Values values = values_of(entry);
    QString action;
    if (entry.valueName) {
        QString what = QString::fromLatin1(entry.valueName).toLower();
        if (!values.words.isEmpty() && values.files) {
            // _alternative offers two groups at once, the fixed words and the files.
            action = QStringLiteral(":%1:_alternative \"kinds:kind:(%2)\" \"files:file:_files\"")
                         .arg(what, zsh_escape(values.words.join(' ')));
        } else if (!values.words.isEmpty()) {
            action = QStringLiteral(":%1:(%2)").arg(what, zsh_escape(values.words.join(' ')));
        } else if (values.dirs) {
            action = QStringLiteral(":%1:_files -/").arg(what);
        } else if (!values.zshPattern.isEmpty()) {
            action = QStringLiteral(":%1:_files -g \"%2\"").arg(what, values.zshPattern);
        } else {
            action = QStringLiteral(":%1:_files").arg(what);
        }
    }
    const QString desc = QStringLiteral("[%1]").arg(zsh_escape(description(entry)));
    // The value follows after a blank or, for a long option, after '='.
    const QString longSuffix = entry.valueName ? QStringLiteral("=") : QString();
    // The plus sign lets a short option's value follow in the same word as well as in the next
    // one.
    const QString shortSuffix = entry.valueName ? QStringLiteral("+") : QString();
    // The braces stand outside the quotes so that zsh expands them into one specification per
    // spelling. The list in parentheses stops either spelling from being offered once one of them
    // is given.
    if (names.size() == 2)
        return QStringLiteral("'(%1 %2)'{%1%3,%2%4}'%5%6'")
            .arg(names[0], names[1], shortSuffix, longSuffix, desc, action);
    // A lone spelling is the long one, hence the long suffix.
    return QStringLiteral("'%1%2%3%4'").arg(names[0], longSuffix, desc, action);
}

QString zsh_option_lines(unsigned commands)
{
    QStringList lines;
    for (int i = 0; i < kCliOptionCount; ++i) {
        if (offered_with(kCliOptions[i], commands))
            lines << QStringLiteral("        ") + zsh_option(kCliOptions[i]);
    }
    // Each line but the last ends in a backslash that continues the command. The closing newline
    // is one character, which zsh_script() cuts off when more arguments follow.
    return lines.join(QStringLiteral(" \\\n")) + QLatin1Char('\n');
}

QString zsh_script()
{
    QString out = QStringLiteral("#compdef mdreader-cli\n"
                                 "# zsh completion for mdreader-cli, generated from its option table.\n"
                                 "\n"
                                 "_mdreader-cli() {\n"
                                 "    local curcontext=$curcontext state line\n"
                                 "    local -a commands\n"
                                 "    commands=(\n");
    for (int c = 0; c < kCliCommandCount; ++c) {
        out += QStringLiteral("        '%1:%2'\n")
                   .arg(QLatin1String(kCliCommands[c].name), zsh_quote(QString::fromLatin1(kCliCommands[c].summary)));
    }
    out += QStringLiteral("    )\n"
                          "    _arguments -C \\\n");
    out += zsh_option_lines(0).chopped(1) + QStringLiteral(" \\\n"
                                                    "        '1:command:->command' \\\n"
                                                    "        '*::option:->option'\n"
                                                    "    case $state in\n"
                                                    "    command)\n"
                                                    "        _describe -t commands 'mdreader-cli command' commands\n"
                                                    "        ;;\n"
                                                    "    option)\n"
                                                    "        case $line[1] in\n");
    for (int c = 0; c < kCliCommandCount; ++c) {
        out += QStringLiteral("        %1)\n"
                              "            _arguments \\\n")
                   .arg(QLatin1String(kCliCommands[c].name));
        QString options = zsh_option_lines(kCliCommands[c].bit).replace(QStringLiteral("        '"), QStringLiteral("                '"));
        // write-save's operand is the save file to write: saves and folders.
        if (kCliCommands[c].command == CliCommand::WriteSave)
            options = options.chopped(1) + QStringLiteral(" \\\n                ':save file:_files -g \"*.(srm|eep|sav|bin|SRM|EEP|SAV|BIN)\"'\n");
        out += options;
        out += QStringLiteral("            ;;\n");
    }
    out += QStringLiteral("        esac\n"
                          "        ;;\n"
                          "    esac\n"
                          "}\n"
                          "\n"
                          "_mdreader-cli \"$@\"\n");
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    // Exit status 2 means wrong usage and 1 a failed write, so a build step stops on either.
    if (argc != 3 || (qstrcmp(argv[1], "bash") != 0 && qstrcmp(argv[1], "zsh") != 0)) {
        std::fprintf(stderr, "usage: mdreader_make_completions bash|zsh OUTPUT\n");
        return 2;
    }
    // The check above leaves only two shells, so anything but bash is zsh here.
    const QString script = qstrcmp(argv[1], "bash") == 0 ? bash_script() : zsh_script();
    QFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(script.toUtf8()) < 0) {
        std::fprintf(stderr, "mdreader_make_completions: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}

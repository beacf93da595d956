// Writes mdreader-cli's manual page: the template's fixed sections with the
// synopsis, the commands and the options filled in from the program's option
// table, the same table its parser and help read.
//
//   mdreader_make_cli_manpage TEMPLATE OUTPUT VERSION DATE
//
// The template holds @SYNOPSIS@, @COMMANDS@ and @OPTIONS@, each on a line of
// its own, and @VERSION@ and @DATE@ where they belong.

#include "cli/cli_options.h"
#include "cli/option_table.h"

#include <QFile>
#include <QStringList>

#include <cstdio>

namespace {

// Text for roff: backslashes and hyphens escaped, and a line never starting
// with a control character.
QString roff(QString text)
{
    text.replace(QLatin1Char('\\'), QLatin1String("\\e"));
    text.replace(QLatin1Char('-'), QLatin1String("\\-"));
    if (text.startsWith(QLatin1Char('.')) || text.startsWith(QLatin1Char('\'')))
        text.prepend(QLatin1String("\\&"));
    return text;
}

// The settings panel's names, each kept on one line ("40\ Mbit").
QString names(OptionList list)
{
    QStringList out;
    for (int i = 0; i < list.count; ++i)
        out << roff(QString::fromLatin1(list.items[i].name)).replace(QLatin1Char(' '), QLatin1String("\\ "));
    return out.join(QLatin1String(", "));
}

QString option_help(const CliOptionEntry &entry)
{
    QString help = roff(QString::fromLatin1(entry.help));
    help.replace(QLatin1String("{rom\\-sizes}"), names(kRomSizes));
    help.replace(QLatin1String("{save\\-sizes}"), names(kSavSizes));
    help.replace(QLatin1String("{mappers}"), names(kMmcTypes));
    return help;
}

// ".TP" with "-o, --output FILE" in bold and italics, then the help.
QString option_item(const CliOptionEntry &entry)
{
    QString label;
    if (entry.shortName)
        label += QStringLiteral("\\fB\\-%1\\fR, ").arg(QLatin1Char(entry.shortName));
    label += QStringLiteral("\\fB%1\\fR").arg(roff(long_spelling(entry)));
    if (entry.valueName)
        label += QStringLiteral(" \\fI%1\\fR").arg(roff(QString::fromLatin1(entry.valueName)));
    return QStringLiteral(".TP\n") + label + QLatin1Char('\n') + option_help(entry) + QLatin1Char('\n');
}

QString synopsis()
{
    QString out;
    for (int c = 0; c < kCliCommandCount; ++c) {
        const CliCommandEntry &entry = kCliCommands[c];
        if (c > 0)
            out += QStringLiteral(".br\n");
        // A command that uses no reader takes no simulated one.
        const QString simulate = (entry.bit & ReaderCommands)
            ? QStringLiteral("[\\fB\\-\\-simulate\\fR \\fICART\\fR] ")
            : QString();
        out += QStringLiteral(".B mdreader\\-cli\n%1\\fB%2\\fR %3\n")
                   .arg(simulate, roff(QString::fromLatin1(entry.name)), roff(QString::fromLatin1(entry.synopsis)));
    }
    return out;
}

QString commands()
{
    QString out;
    for (int c = 0; c < kCliCommandCount; ++c) {
        const CliCommandEntry &command = kCliCommands[c];
        out += QStringLiteral(".SS \"%1\"\n").arg(roff(QString::fromLatin1(command.name)));
        for (const QString &paragraph : QString::fromLatin1(command.description).split(QLatin1String("\n\n")))
            out += QStringLiteral(".PP\n") + roff(paragraph) + QLatin1Char('\n');
        for (int i = 0; i < kCliOptionCount; ++i) {
            const CliOptionEntry &entry = kCliOptions[i];
            if (!entry.common && (entry.commands & command.bit) != 0)
                out += option_item(entry);
        }
    }
    return out;
}

QString common_options()
{
    QString out = QStringLiteral("These may stand before or after the command.\n");
    for (int i = 0; i < kCliOptionCount; ++i) {
        if (kCliOptions[i].common)
            out += option_item(kCliOptions[i]);
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: mdreader_make_cli_manpage TEMPLATE OUTPUT VERSION DATE\n");
        return 2;
    }
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "mdreader_make_cli_manpage: cannot read %s\n", argv[1]);
        return 1;
    }
    QString page = QString::fromUtf8(in.readAll());
    page.replace(QLatin1String("@SYNOPSIS@\n"), synopsis());
    page.replace(QLatin1String("@COMMANDS@\n"), commands());
    page.replace(QLatin1String("@OPTIONS@\n"), common_options());
    page.replace(QLatin1String("@VERSION@"), QString::fromLocal8Bit(argv[3]));
    page.replace(QLatin1String("@DATE@"), QString::fromLocal8Bit(argv[4]));
    QFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(page.toUtf8()) < 0) {
        std::fprintf(stderr, "mdreader_make_cli_manpage: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}

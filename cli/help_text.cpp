/*
 * Builds the help texts from the option and command tables. Table entries become pairs of label
 * and text, which are laid out in two columns, and one wrapping function breaks both the columns
 * and the plain paragraphs. Names that must not be split carry no-break spaces until their text is
 * wrapped, so text holding them has to go through that function before it is shown.
 */
#include "cli/help_text.h"

#include "cli/cli_options.h"

#include <QStringList>

namespace {

constexpr int kWidth = 80;
// Keeps a list entry such as "40 Mbit" on one line; a blank again once wrapped.
const QChar kUnbreakable(0x00A0);

// Only the blanks inside an entry are replaced. The one after each comma stays a plain blank, so a
// long list can still wrap between entries.
QString unbreakable_names(OptionList list)
{
    QString names = option_names(list);
    QStringList entries = names.split(QStringLiteral(", "));
    for (QString &entry : entries)
        entry.replace(QLatin1Char(' '), kUnbreakable);
    return entries.join(QStringLiteral(", "));
}

// Fills the placeholders from the option lists themselves, so the help names the same values as
// those lists.
QString option_help(const CliOptionEntry &entry)
{
    QString help = QString::fromLatin1(entry.help);
    help.replace(QStringLiteral("{rom-sizes}"), unbreakable_names(kRomSizes));
    help.replace(QStringLiteral("{save-sizes}"), unbreakable_names(kSavSizes));
    help.replace(QStringLiteral("{mappers}"), unbreakable_names(kMmcTypes));
    return help;
}

// The two leading blanks count towards the label's width, which the column is computed from. An
// option without a short name starts with its long spelling right after them.
QString option_label(const CliOptionEntry &entry)
{
    QString label = QStringLiteral("  ");
    if (entry.shortName)
        label += QStringLiteral("-%1, ").arg(QLatin1Char(entry.shortName));
    label += long_spelling(entry);
    if (entry.valueName)
        label += QLatin1Char(' ') + QLatin1String(entry.valueName);
    return label;
}

// Two columns: labels, then their texts wrapped beside them from `column`
// on, or from two blanks after the longest label.
QString columns(const QVector<QPair<QString, QString>> &rows, int column = 0)
{
    // With labels of 10 and 14 characters and no column given, the texts start at column 16. A
    // given column can only grow, so a label never runs into its text.
    for (const auto &row : rows)
        column = qMax(column, row.first.size() + 2);
    QString out;
    for (const auto &row : rows)
        out += row.first.leftJustified(column) + wrap_text(row.second, column, column, kWidth) + QLatin1Char('\n');
    return out;
}

// One column for every option list, so that the sections line up.
int option_column()
{
    // Measures every option in the table, not just the rows about to be shown; otherwise a
    // command's own options and the common ones could get different columns.
    int column = 0;
    for (int i = 0; i < kCliOptionCount; ++i)
        column = qMax(column, option_label(kCliOptions[i]).size() + 2);
    return column;
}

// `commands` is a bit mask: an option is listed when it shares at least one bit with it, so a mask
// of several commands gives the union of their options.
QString option_rows(bool common, unsigned commands)
{
    QVector<QPair<QString, QString>> rows;
    for (int i = 0; i < kCliOptionCount; ++i) {
        const CliOptionEntry &entry = kCliOptions[i];
        if (entry.common == common && (entry.commands & commands) != 0)
            rows.append({option_label(entry), option_help(entry)});
    }
    return columns(rows, option_column());
}

QString closing(unsigned commands)
{
    return QStringLiteral("Common options:\n") + option_rows(true, commands)
        + QStringLiteral("\nExit status: 0 success, 1 the operation failed (or an update was not agreed to),\n"
                         "2 bad usage, 129 stopped by SIGHUP, 130 stopped by Ctrl-C (SIGINT), 143 stopped\n"
                         "by SIGTERM.\n");
}

} // namespace

QString wrap_text(const QString &text, int firstIndent, int indent, int width)
{
    QString out;
    int used = firstIndent;
    bool lineHasWord = false;
    // Runs of blanks collapse into one. The no-break space is not a split point, so an entry such
    // as "40 Mbit" is measured and moved as one word.
    const QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString &word : words) {
        // The 1 is the blank before the word: at width 80 with 76 columns used, a word of 3 still
        // fits and one of 4 starts a new line. A line without a word is never broken, so an
        // overlong word leaves no empty line before it.
        if (lineHasWord && used + 1 + word.size() > width) {
            out += QLatin1Char('\n') + QString(indent, QLatin1Char(' '));
            used = indent;
            lineHasWord = false;
        }
        if (lineHasWord) {
            out += QLatin1Char(' ');
            ++used;
        }
        out += word;
        used += word.size();
        lineHasWord = true;
    }
    out.replace(kUnbreakable, QLatin1Char(' '));
    return out;
}

QString usage_text(CliCommand command)
{
    if (const CliCommandEntry *entry = find_command_entry(command)) {
        // A command that uses no reader takes no simulated one.
        const QString simulate = (entry->bit & ReaderCommands) ? QStringLiteral("[--simulate CART] ") : QString();
        QString out = QStringLiteral("Usage: mdreader-cli %1%2 %3\n\n")
                          .arg(simulate, QLatin1String(entry->name), QLatin1String(entry->synopsis));
        // Each paragraph is wrapped by itself, because wrapping the whole description would not
        // see the empty lines as breaks.
        for (const QString &paragraph : QString::fromLatin1(entry->description).split(QStringLiteral("\n\n")))
            out += wrap_text(paragraph, 0, 0, kWidth) + QStringLiteral("\n\n");
        const QString own = option_rows(false, entry->bit);
        if (!own.isEmpty())
            out += QStringLiteral("Options:\n") + own + QLatin1Char('\n');
        return out + closing(entry->bit);
    }
    QVector<QPair<QString, QString>> rows;
    for (int c = 0; c < kCliCommandCount; ++c)
        rows.append({QStringLiteral("  ") + QLatin1String(kCliCommands[c].name), QLatin1String(kCliCommands[c].summary)});
    return QStringLiteral("Usage: mdreader-cli [--simulate CART] <command> [options]\n\nCommands:\n") + columns(rows)
        + QStringLiteral("\n'mdreader-cli <command> --help' tells more about a command.\n\n") + closing(AllCommands);
}

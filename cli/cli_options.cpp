/*
 * Looks up a typed choice in an option table, first by name and then by byte count, and builds the
 * error text from the table's own names.
 */
#include "cli/cli_options.h"

#include <QStringList>

namespace {

QString squeeze(const QString &text)
{
    QString out;
    for (QChar c : text) {
        if (!c.isSpace())
            out.append(c.toLower());
    }
    return out;
}

} // namespace

QString option_names(OptionList list)
{
    QStringList names;
    for (int i = 0; i < list.count; ++i)
        names << QString::fromLatin1(list.items[i].name);
    return names.join(QStringLiteral(", "));
}

const OptionItem *parse_option(const QString &text, OptionList list, const QString &what,
                               QString *error)
{
    // Both sides are squeezed, so " 40 MBIT" and "40 Mbit" meet as "40mbit"; lower case also lets
    // 0X pass for 0x.
    const QString wanted = squeeze(text);
    for (int i = 0; i < list.count; ++i) {
        if (squeeze(QString::fromLatin1(list.items[i].name)) == wanted)
            return &list.items[i];
    }
    bool ok = false;
    const qlonglong bytes = wanted.startsWith(QLatin1String("0x"))
                                ? wanted.mid(2).toLongLong(&ok, 16)
                                : wanted.toLongLong(&ok, 10);
    // The range keeps the cast to int32_t exact; larger or negative numbers fall through to the
    // error.
    if (ok && bytes >= 0 && bytes <= 0x7FFFFFFF) {
        if (const OptionItem *item = find_option_by_value(list, static_cast<int32_t>(bytes)))
            return item;
    }
    if (error) {
        *error = QStringLiteral("%1 \"%2\" is not offered; choose one of: %3")
                     .arg(what, text, option_names(list));
    }
    return nullptr;
}

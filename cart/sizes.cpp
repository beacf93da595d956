/*
 * Parses ROM and save sizes typed as text and picks the mapper type for a ROM size.
 * parse_rom_size() and parse_save_size() share parse_size() and differ only in their limits and in
 * the name used in messages. A text passes through the grammar, the unit table and the range check
 * in that order, and the first step that fails supplies the reason.
 */
#include "cart/sizes.h"

#include "cart/options.h"

#include <QCoreApplication>
#include <QRegularExpression>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("Sizes", text);
}

struct Unit {
    const char *name; // lower case
    uint32_t bytes;
};

// Bytes per unit: a Kbit is 1024 / 8 = 128 bytes, so "16 Mbit" is 16 * 131072 = 2097152. The empty
// name serves plain byte counts.
const Unit units[] = {
    {"", 1}, {"k", 1024}, {"kib", 1024}, {"mib", 1u << 20}, {"kbit", 128}, {"mbit", 128u * 1024},
};

bool fail(QString *reason, const QString &text)
{
    if (reason)
        *reason = text;
    return false;
}

// Any size the grammar accepts, up to `max`; the range check below names
// the kind of size.
bool parse_size(const QString &text, uint32_t min, uint32_t max, const QString &what, uint32_t *bytes,
                QString *reason)
{
    static const QRegularExpression grammar(
        QStringLiteral("^\\s*(?:0[xX]([0-9A-Fa-f]*)|([0-9]+))\\s*([A-Za-z]*)\\s*$"));
    const QString shown = text.trimmed();
    if (shown.isEmpty())
        return fail(reason, tr("no %1 given").arg(what));
    const QRegularExpressionMatch match = grammar.match(text);
    // "0x" alone matches the hexadecimal branch with no digits.
    const bool isHex = match.capturedStart(1) >= 0;
    if (!match.hasMatch() || (isHex && match.captured(1).isEmpty()))
        return fail(reason, tr("\"%1\" is not a %2: write bytes (3000000, 0x1C0000) or a whole number "
                               "with Mbit, KiB or MiB").arg(shown, what));

    const QString unitText = match.captured(3);
    if (isHex && !unitText.isEmpty())
        return fail(reason, tr("\"%1\": a hexadecimal size is a byte count and takes no unit").arg(shown));
    const Unit *unit = nullptr;
    for (const Unit &u : units) {
        if (unitText.compare(QLatin1String(u.name), Qt::CaseInsensitive) == 0)
            unit = &u;
    }
    if (!unit)
        return fail(reason, tr("\"%1\": unknown or ambiguous unit \"%2\": write Mbit, KiB or MiB")
                                .arg(shown, unitText));

    // More digits than any size in range could have overflow nothing: they
    // are too large anyway.
    bool ok = false;
    const qulonglong count = isHex ? match.captured(1).toULongLong(&ok, 16)
                                   : match.captured(2).toULongLong(&ok, 10);
    // Checking count against max first keeps the product within 64 bits: at most 2^25 * 2^20 for
    // ROM sizes. A number too long for toULongLong() clears ok and becomes max + 1, so it gets the
    // "more than" message below.
    const qulonglong value = ok && count <= max ? count * unit->bytes : qulonglong(max) + 1;
    // Tested before the minimum so that zero gets a message of its own.
    if (value == 0)
        return fail(reason, tr("\"%1\" is 0 bytes").arg(shown));
    if (value < min)
        return fail(reason, tr("\"%1\" is less than %2 KiB, the smallest %3").arg(shown).arg(min / 1024).arg(what));
    if (value > max)
        return fail(reason, tr("\"%1\" is more than %2, the largest %3")
                                .arg(shown,
                                     max >= (1u << 20) ? tr("%1 MiB").arg(max >> 20) : tr("%1 KiB").arg(max >> 10),
                                     what));
    if (bytes)
        *bytes = uint32_t(value);
    return true;
}

} // namespace

bool parse_rom_size(const QString &text, uint32_t *bytes, QString *reason)
{
    return parse_size(text, kMinRomSize, kMaxRomSize, tr("ROM size"), bytes, reason);
}

bool parse_save_size(const QString &text, uint32_t *bytes, QString *reason)
{
    return parse_size(text, kMinSaveSize, kMaxSaveSize, tr("save size"), bytes, reason);
}

int mapper_for_rom_size(uint32_t bytes)
{
    // Relies on the order of mmc_types: entry 0 serves ROMs up to and including 4 MiB, entry 1
    // larger ones such as 40 Mbit (5242880 bytes).
    return bytes > kMaxUnpagedRomSize ? mmc_types[1].value : mmc_types[0].value;
}

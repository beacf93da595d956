/*
 * Picks which database entry a cartridge is, going by its header alone, and words the outcome for
 * the user. header_keys extracts the serial, checksum and region field; choose_entry starts from
 * the entries found by serial and narrows them step by step, noting a clue for each step that
 * removed something. A step that would remove every candidate is skipped, so contradictory header
 * data cannot empty the list. The resulting EntryChoice then answers through entry() and
 * romTells(), and entry_choice_line follows the same cases.
 */
#include "cart/entry_choice.h"

#include "cart/rom_size_choice.h"
#include "cart/verify.h"

#include <QRegularExpression>

#include <functional>

namespace {

// Compares the whole name, ignoring case and outer blanks. The result 0 means the name is not in
// the table; choose_entry takes that as unknown, not as sold nowhere.
unsigned market_of_region(const QString &region)
{
    static const struct {
        const char *region;
        unsigned markets;
    } kRegions[] = {
        {"World", kEveryMarket},
        {"Japan", MarketJapan},
        {"Korea", MarketJapan},
        {"Taiwan", MarketJapan},
        {"China", MarketJapan},
        {"Hong Kong", MarketJapan},
        // Asian cartridges were sold for NTSC and PAL consoles alike.
        {"Asia", MarketJapan | MarketEurope},
        {"USA", MarketAmericas},
        {"Canada", MarketAmericas},
        {"Mexico", MarketAmericas},
        {"Latin America", MarketAmericas},
        // Tec Toy's cartridges carry the American or the European header.
        {"Brazil", MarketAmericas | MarketEurope},
        {"Europe", MarketEurope},
        {"Australia", MarketEurope},
        {"New Zealand", MarketEurope},
        {"UK", MarketEurope},
        {"Germany", MarketEurope},
        {"France", MarketEurope},
        {"Spain", MarketEurope},
        {"Italy", MarketEurope},
        {"Netherlands", MarketEurope},
        {"Sweden", MarketEurope},
        {"Scandinavia", MarketEurope},
        {"Portugal", MarketEurope},
        {"Russia", MarketEurope},
        {"Greece", MarketEurope},
    };
    const QString name = region.trimmed();
    for (const auto &known : kRegions) {
        if (name.compare(QLatin1String(known.region), Qt::CaseInsensitive) == 0)
            return known.markets;
    }
    return 0;
}

// Keeps the candidates `keep` accepts, when it accepts some but not all;
// true when it narrowed them.
bool narrow(QVector<NoIntroEntry> &candidates, const std::function<bool(const NoIntroEntry &)> &keep)
{
    QVector<NoIntroEntry> kept;
    for (const NoIntroEntry &entry : qAsConst(candidates)) {
        if (keep(entry))
            kept.append(entry);
    }
    // A test that fits no candidate, or all of them, tells nothing, so the list stays as it was
    // and the caller records no clue. A lone candidate can therefore never be removed.
    if (kept.isEmpty() || kept.size() == candidates.size())
        return false;
    candidates = kept;
    return true;
}

// `whole` must not be empty, or an entry serial that whole_serial turns into an empty string would
// match; choose_entry checks this first.
bool has_whole_serial(const NoIntroEntry &entry, const QString &whole)
{
    for (const QString &serial : entry.serials) {
        if (whole_serial(serial) == whole)
            return true;
    }
    return false;
}

bool is_digital(const NoIntroEntry &entry)
{
    return entry_origin(entry.name) == EntryOrigin::Digital;
}

} // namespace

// Returns a set of Market bits, 0 when the field names none. "JU" gives Japan and the Americas
// through the letters; "A" is hexadecimal 1010, bits 1 and 3, and gives Japan and Europe.
unsigned region_field_markets(const QString &field)
{
    const QString text = field.trimmed().toUpper();
    // The later form: one hexadecimal digit, bit 0 Japan, bit 1 the PAL
    // markets of Asia, bit 2 the Americas, bit 3 Europe. A lone "E" is the
    // older form's Europe, as it is far more often.
    bool hex = false;
    // "J" and "U" are no hexadecimal digits, so the conversion fails, `hex` stays false and the
    // letters below are read instead.
    const unsigned bits = text.size() == 1 && text != QLatin1String("E") ? text.toUInt(&hex, 16) : 0;
    if (hex) {
        return ((bits & 1) ? MarketJapan : 0u) | ((bits & 2) ? MarketJapan | MarketEurope : 0u)
            | ((bits & 4) ? MarketAmericas : 0u) | ((bits & 8) ? MarketEurope : 0u);
    }
    unsigned markets = 0;
    for (QChar c : text.left(kHeaderRegionLength)) {
        if (c == QLatin1Char('J'))
            markets |= MarketJapan;
        else if (c == QLatin1Char('U'))
            markets |= MarketAmericas;
        else if (c == QLatin1Char('E'))
            markets |= MarketEurope;
    }
    return markets;
}

// Joins the markets of the region field with those in the name's first parentheses: "Name (USA,
// Europe) (Rev A)" adds the Americas and Europe. A first group that holds no known region adds
// nothing.
unsigned entry_markets(const NoIntroEntry &entry)
{
    static const QRegularExpression firstGroup(QStringLiteral("\\(([^()]*)\\)"));
    unsigned markets = market_of_region(entry.region);
    const QRegularExpressionMatch group = firstGroup.match(entry.name);
    if (group.hasMatch()) {
        for (const QString &region : group.captured(1).split(QLatin1Char(',')))
            markets |= market_of_region(region);
    }
    return markets;
}

HeaderKeys header_keys(const uint8_t *data, int size)
{
    HeaderKeys keys;
    keys.serial = header_serial(data, size);
    stored_header_checksum(data, size, &keys.checksum);
    if (size >= kHeaderRegionOffset + kHeaderRegionLength) {
        // ASCII only: any other byte is no region letter.
        QString field;
        for (int i = 0; i < kHeaderRegionLength; ++i) {
            const char c = char(data[kHeaderRegionOffset + i]);
            field += c > 0x20 && c < 0x7F ? QLatin1Char(c) : QLatin1Char(' ');
        }
        // Trimming the padding matters: region_field_markets tries the one-digit form only when a
        // single character is left.
        keys.regionField = field.trimmed();
    }
    return keys;
}

// The pointer leads into `candidates`, so it must not outlive this object or a change to that
// list. Null also when the one candidate is a digital re-release, since narrow() cannot drop the
// last one.
const NoIntroEntry *EntryChoice::entry() const
{
    return candidates.size() == 1 && !is_digital(candidates.first()) ? &candidates.first() : nullptr;
}

// True while the header leaves the entry open: several candidates, a lone digital one, or none
// because the serial names no product. A real serial without candidates gives false.
bool EntryChoice::romTells() const
{
    return candidates.size() > 1 || (candidates.size() == 1 && !entry()) || (candidates.isEmpty() && placeholderSerial);
}

EntryChoice choose_entry(const QVector<NoIntroEntry> &serialEntries, const HeaderKeys &keys,
                         const NoIntroEntry *boardEntry)
{
    EntryChoice choice;
    choice.placeholderSerial = serial_product_code(keys.serial).isEmpty();
    // The board table's entry overrides the serial's entries altogether, and none of the narrowing
    // below is applied to it.
    if (boardEntry) {
        choice.candidates = {*boardEntry};
        choice.clues << QStringLiteral("its header checksum 0x%1, which the board table names")
                            .arg(QStringLiteral("%1").arg(keys.checksum, 4, 16, QLatin1Char('0')).toUpper());
        return choice;
    }
    choice.candidates = serialEntries;
    const QString whole = whole_serial(keys.serial);
    if (!whole.isEmpty()
        && narrow(choice.candidates, [&whole](const NoIntroEntry &entry) { return has_whole_serial(entry, whole); }))
        choice.clues << QStringLiteral("its serial %1").arg(whole);
    const unsigned markets = region_field_markets(keys.regionField);
    // A field that names no market or every market cannot tell entries apart. An entry whose own
    // markets are unknown is kept: with "U", an entry for Japan goes, while one for the USA or
    // without a known region stays.
    if (markets && markets != kEveryMarket && narrow(choice.candidates, [markets](const NoIntroEntry &entry) {
            const unsigned its = entry_markets(entry);
            return !its || (its & markets);
        }))
        choice.clues << QStringLiteral("its region field %1").arg(keys.regionField);
    // A cartridge in the slot is none of the re-releases on consoles,
    // collections and shops.
    if (narrow(choice.candidates, [](const NoIntroEntry &entry) { return !is_digital(entry); }))
        choice.clues << QStringLiteral("no cartridge holds a digital re-release");
    return choice;
}

QString entry_choice_line(const EntryChoice &choice, int serialEntryCount)
{
    if (choice.candidates.isEmpty()) {
        return choice.placeholderSerial
            ? QStringLiteral("The header's serial names no product: a save dump reads the ROM to be named like it.")
            : QString();
    }
    if (const NoIntroEntry *entry = choice.entry()) {
        // The serial led to one entry at once, so there was no doubt to report. An entry from the
        // board table always carries a clue and is reported even then.
        if (serialEntryCount <= 1 && choice.clues.isEmpty())
            return QString();
        return QStringLiteral("The header tells which: %1 (by %2).")
            .arg(entry->name, choice.clues.join(QStringLiteral(", ")));
    }
    // entry() was null above, so a single candidate here is a digital re-release.
    if (choice.candidates.size() == 1)
        return QStringLiteral("The header names only %1, a re-release that no cartridge holds: a save dump reads the "
                              "ROM to tell which entry it is, so that the save is named like it.")
            .arg(choice.candidates.first().name);
    return QStringLiteral("The header leaves %1 entries: a save dump reads the ROM to tell which, so that the save "
                          "is named like it.")
        .arg(choice.candidates.size());
}

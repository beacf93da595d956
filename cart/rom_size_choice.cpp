/*
 * Decides the length of a dump in two steps around one read. Before it, plan_rom_size turns the
 * header's size and the entries sharing the serial into a length to read and a list of prefix
 * lengths to checksum. After it, decide_rom_cut looks those checksums up in the database and picks
 * where the dump ends. Both judge an entry by the origin its name gives, and nothing is kept
 * between the calls but the plan the caller carries.
 */
#include "cart/rom_size_choice.h"

#include "cart/sizes.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstring>

namespace {

// 4 MiB: the end of the cartridge's linear space; past it only a mapper reads.
constexpr uint32_t kLinearEnd = 4u << 20;

// Uses the largest unit that divides evenly, so nothing is rounded: 0x200000 gives 2 MiB, but
// 0x180000 gives 1536 KiB.
QString size_text(uint32_t bytes)
{
    if (bytes % (1u << 20) == 0)
        return QStringLiteral("%1 MiB").arg(bytes >> 20);
    if (bytes % 1024 == 0)
        return QStringLiteral("%1 KiB").arg(bytes >> 10);
    return QStringLiteral("%1 bytes").arg(bytes);
}

// Lower is better; decide_rom_cut compares these ranks before it compares lengths.
int origin_rank(EntryOrigin origin)
{
    switch (origin) {
    case EntryOrigin::Retail: return 0;
    case EntryOrigin::Unlicensed: return 1;
    case EntryOrigin::Homebrew: return 2;
    case EntryOrigin::Pirate: return 3;
    case EntryOrigin::Prerelease: return 4;
    case EntryOrigin::Digital: return 5;
    }
    return 6;
}

// What follows the header's end is a copy of the ROM's start (address lines
// the board does not decode) or the bus with nothing on it.
bool mirror_or_open_bus(const uint8_t *image, uint32_t headerSize, uint32_t length)
{
    const uint8_t *after = image + headerSize;
    if (std::memcmp(after, image, length) == 0)
        return true;
    // A smaller ROM mirrored within the header's range repeats at its own size.
    for (uint32_t period = kMinRomSize; period < headerSize; period *= 2) {
        if (headerSize % period == 0 && std::memcmp(after, image + headerSize % period, length) == 0)
            return true;
    }
    // Any single repeated byte counts as an empty bus, whatever its value.
    return std::all_of(after, after + length, [after](uint8_t b) { return b == after[0]; });
}

} // namespace

EntryOrigin entry_origin(const QString &name)
{
    // Takes each innermost pair of parentheses, so "Name (USA) (Beta 2)" yields "USA" and then
    // "Beta 2".
    static const QRegularExpression flag(QStringLiteral("\\(([^()]*)\\)"));
    // Anchored at both ends: the whole tag must be one of these words, with at most a number after
    // it.
    static const QRegularExpression prerelease(
        QStringLiteral("^(Beta|Proto|Demo|Auto Demo|Sample|Kiosk|Debug|Program)( \\d+)?$"),
        QRegularExpression::CaseInsensitiveOption);
    // Not anchored, so one of these words anywhere inside a tag is enough.
    static const QRegularExpression digital(
        QStringLiteral("Virtual Console|Switch Online|Sega Channel|Mini|Evercade|Steam|Digital|Game Toshokan|"
                       "Collection|Smash Pack|Sega Reactor|Game no Kanzume|Sega Ages|QUByte|Itch\\.io|Switch|"
                       "Mega Drive 4|Super Mega Drive|Radica|Menu"),
        QRegularExpression::CaseInsensitiveOption);
    EntryOrigin origin = EntryOrigin::Retail;
    // A prerelease or digital tag ends the search at once and overrides what earlier tags set. Unl
    // replaces only Retail, so a name tagged both Pirate and Unl is Pirate in either order.
    for (auto it = flag.globalMatch(name); it.hasNext();) {
        const QString tag = it.next().captured(1).trimmed();
        if (prerelease.match(tag).hasMatch())
            return EntryOrigin::Prerelease;
        if (digital.match(tag).hasMatch())
            return EntryOrigin::Digital;
        if (tag.compare(QLatin1String("Pirate"), Qt::CaseInsensitive) == 0)
            origin = EntryOrigin::Pirate;
        else if (tag.compare(QLatin1String("Unl"), Qt::CaseInsensitive) == 0 && origin == EntryOrigin::Retail)
            origin = EntryOrigin::Unlicensed;
        else if (tag.compare(QLatin1String("Aftermarket"), Qt::CaseInsensitive) == 0
                 || tag.compare(QLatin1String("Homebrew"), Qt::CaseInsensitive) == 0)
            origin = EntryOrigin::Homebrew;
    }
    return origin;
}

bool is_cartridge_origin(EntryOrigin origin)
{
    return origin != EntryOrigin::Prerelease && origin != EntryOrigin::Digital;
}

RomSizePlan plan_rom_size(uint32_t headerSize, const QVector<NoIntroEntry> &serialEntries, uint32_t saveStart)
{
    RomSizePlan plan;
    plan.headerSize = headerSize;
    plan.readSize = headerSize;
    // Cartridges first; betas, demos and re-releases only when nothing else has the serial.
    QVector<uint32_t> sizes;
    // The second pass, over prereleases and digital releases, runs only when the first found no
    // size within the limits.
    for (const bool cartridges : {true, false}) {
        for (const NoIntroEntry &entry : serialEntries) {
            if (is_cartridge_origin(entry_origin(entry.name)) == cartridges && entry.size >= kMinRomSize
                && entry.size <= kMaxRomSize)
                sizes.append(entry.size);
        }
        if (!sizes.isEmpty())
            break;
    }
    if (!sizes.isEmpty()) {
        for (uint32_t size : sizes)
            plan.readSize = std::max(plan.readSize, size);
        // With a header of 0x180000 and entries of 0x100000 and 0x200000, the read is 0x200000 and
        // the cuts are all three lengths. Sorting must come first, since unique drops only
        // neighbouring duplicates.
        sizes.append(headerSize);
        std::sort(sizes.begin(), sizes.end());
        sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
        plan.cuts = sizes;
        return plan;
    }
    plan.cuts = {headerSize};
    // Nothing known: one look past the end, unless the save memory or the
    // end of the linear space is there.
    const uint64_t probeEnd = uint64_t(headerSize) + kBeyondHeaderProbe;
    // A save area starting anywhere from one byte before the header's end up to the last probed
    // byte rules the probe out. The sum above is 64-bit so that it cannot wrap.
    const bool saveInTheWay = saveStart && saveStart < probeEnd && saveStart + 1 >= headerSize;
    // A header of 0x3F0000 is still probed, ending exactly at 0x400000; one of 0x400000 is not.
    if (probeEnd <= kLinearEnd && !saveInTheWay) {
        plan.readSize = uint32_t(probeEnd);
        plan.probe = true;
    }
    return plan;
}

RomCut decide_rom_cut(const RomSizePlan &plan, const QVector<std::pair<uint32_t, uint32_t>> &prefixCrcs,
                      const NoIntroDatabase &database, const uint8_t *image)
{
    RomCut cut;
    cut.size = plan.headerSize;
    const NoIntroEntry *best = nullptr;
    uint32_t bestSize = 0;
    int bestRank = 0;
    for (const auto &prefix : prefixCrcs) {
        // A checksum over more bytes than the plan reads does not belong to this plan.
        if (prefix.first > plan.readSize)
            continue;
        for (const NoIntroEntry *entry : database.findByCrc(prefix.second, prefix.first)) {
            // A retail match at 1 MiB beats a beta at 2 MiB, while two retail matches give the 2
            // MiB one. On a full tie the first found stays.
            const int rank = origin_rank(entry_origin(entry->name));
            // The better origin wins; between equals, the longer dump.
            if (!best || rank < bestRank || (rank == bestRank && prefix.first > bestSize)) {
                best = entry;
                bestSize = prefix.first;
                bestRank = rank;
            }
        }
    }
    // A match settles the size before the probe is looked at, and it may be shorter than the
    // header says. A line is added only when the two differ.
    if (best) {
        cut.size = bestSize;
        if (bestSize != plan.headerSize)
            cut.lines << QStringLiteral("The database knows the first %1 as %2; the header says %3.")
                             .arg(size_text(bestSize), best->name, size_text(plan.headerSize));
        return cut;
    }
    // The probed bytes only decide whether to warn; the dump keeps the header's size either way.
    if (plan.probe) {
        if (!mirror_or_open_bus(image, plan.headerSize, plan.readSize - plan.headerSize)) {
            cut.warning = true;
            cut.lines << QStringLiteral("The cartridge answers beyond its header's size (%1): what follows is "
                                        "neither a copy of its start nor an empty bus. The dump keeps the header's "
                                        "size; to read it all, dump again with --rom-size and a larger size (up to "
                                        "32 MiB), and compare the two.")
                             .arg(size_text(plan.headerSize));
        }
        return cut;
    }
    // Without a probe, a longer read means that some entry of the serial was larger than the
    // header. If all were equal or smaller, the header's size stands without a message.
    if (plan.readSize != plan.headerSize) {
        cut.warning = true;
        cut.lines << QStringLiteral("No size the database lists for this serial matches what was read; the dump "
                                    "keeps the header's size (%1).")
                         .arg(size_text(plan.headerSize));
    }
    return cut;
}

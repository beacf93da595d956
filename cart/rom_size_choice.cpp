#include "cart/rom_size_choice.h"

#include "cart/sizes.h"
#include "cart/verify.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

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

QString header_size_text(const RomSizePlan &plan)
{
    return plan.headerSize ? size_text(plan.headerSize) : QStringLiteral("no size a ROM can have");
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
    plan.fromBus = headerSize == 0;
    // Cartridges first; betas, demos and re-releases only when nothing else has the serial.
    QVector<uint32_t> sizes;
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
        if (headerSize)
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
    const bool saveInTheWay = saveStart && saveStart < probeEnd && saveStart + 1 >= headerSize;
    if (probeEnd <= kLinearEnd && !saveInTheWay) {
        plan.readSize = uint32_t(probeEnd);
        plan.probe = true;
    }
    return plan;
}

RomSizePlan plan_rom_size_by_bus(uint32_t headerSize, const QVector<uint32_t> &databaseSizes, uint32_t largestListed,
                                 uint32_t saveStart)
{
    RomSizePlan plan;
    plan.fromBus = true;
    plan.headerSize = headerSize;
    // Save RAM that is always on the bus (below 2 MiB of ROM) would read as data.
    const uint32_t linearEnd = saveStart > kMinRomSize && saveStart < kLinearEnd ? saveStart / kDataBlock * kDataBlock
                                                                                  : kLinearEnd;
    plan.readSize = std::max(headerSize, linearEnd);
    // A header that claims the whole linear space may stand for a mapper's
    // larger ROM (Super Street Fighter II's, Demons of Asteborg's do).
    if (headerSize == kLinearEnd && largestListed <= kMaxRomSize)
        plan.readSize = std::max(plan.readSize, largestListed);
    for (uint32_t size : databaseSizes) {
        if (size >= kMinRomSize && size <= plan.readSize)
            plan.cuts.append(size);
    }
    if (headerSize)
        plan.cuts.append(headerSize);
    std::sort(plan.cuts.begin(), plan.cuts.end());
    plan.cuts.erase(std::unique(plan.cuts.begin(), plan.cuts.end()), plan.cuts.end());
    return plan;
}

namespace {

// A few words of a whole block, mixed: equal blocks have equal prints, and
// a block is compared in full only with those whose print is its own. Reads
// 256 bytes a block, so the look costs nothing beside the dump.
uint64_t block_fingerprint(const uint8_t *block)
{
    uint64_t print = 0xCBF29CE484222325ull;
    for (uint32_t offset = 0; offset < kDataBlock; offset += kDataBlock / 32) {
        uint64_t word = 0;
        std::memcpy(&word, block + offset, sizeof word);
        print = (print ^ word) * 0x100000001B3ull;
    }
    return print;
}

// For each block of a read, whether it shows no data of its own: one byte
// value throughout (an empty bus), or the same bytes as a block before it
// (address lines the board leaves undecoded, or registers a board ignores,
// repeat what the bus showed elsewhere).
std::vector<bool> filler_blocks(const uint8_t *image, uint32_t size)
{
    const uint32_t count = (size + kDataBlock - 1) / kDataBlock;
    std::vector<bool> filler(count, false);
    std::unordered_multimap<uint64_t, uint32_t> seen; // a block's print, its index
    for (uint32_t index = 0; index < count; ++index) {
        const uint8_t *block = image + size_t(index) * kDataBlock;
        const uint32_t length = std::min(kDataBlock, size - index * kDataBlock);
        if (std::all_of(block, block + length, [block](uint8_t b) { return b == block[0]; })) {
            filler[index] = true;
            continue;
        }
        if (length != kDataBlock)
            continue;
        const uint64_t print = block_fingerprint(block);
        const auto range = seen.equal_range(print);
        for (auto it = range.first; it != range.second && !filler[index]; ++it)
            filler[index] = std::memcmp(block, image + size_t(it->second) * kDataBlock, length) == 0;
        seen.emplace(print, index);
    }
    return filler;
}

// Where the data that goes on from `from` (a block boundary) stops: the
// first filler block.
uint32_t data_run_end(const uint8_t *image, uint32_t from, uint32_t size)
{
    const std::vector<bool> filler = filler_blocks(image, size);
    uint32_t at = from;
    while (at < size && !filler[at / kDataBlock])
        at = std::min(size, (at / kDataBlock + 1) * kDataBlock);
    return at;
}

// Where a dump sized by the bus ends when the database knows no cut:
// see decide_rom_cut.
template <typename ChecksumRight>
RomCut cut_by_bus(const RomSizePlan &plan, uint32_t end, const ChecksumRight &checksumRight)
{
    const bool headerHolds = plan.headerSize >= end && plan.headerSize <= plan.readSize;
    uint32_t holding = kMinRomSize;
    while (holding < end)
        holding *= 2;
    QVector<uint32_t> lengths{end};
    for (uint32_t size = holding; size <= plan.readSize; size *= 2)
        lengths.append(size);
    if (headerHolds)
        lengths.append(plan.headerSize);
    std::sort(lengths.begin(), lengths.end());
    RomCut cut;
    cut.warning = true;
    const QString header = header_size_text(plan);
    for (uint32_t length : lengths) {
        if (checksumRight(length)) {
            cut.size = length;
            cut.lines << QStringLiteral("The database knows no length of this cartridge and its header's size is "
                                        "not to be trusted (it says %1); the header checksum is right over %2: the "
                                        "dump keeps %2.")
                             .arg(header, size_text(length));
            return cut;
        }
    }
    cut.size = headerHolds ? plan.headerSize : std::min(holding, plan.readSize);
    cut.lines << QStringLiteral("The database knows no length of this cartridge and its header's size is not to be "
                                "trusted (it says %1); from 0x%2 on the cartridge reads as an empty bus or a mirror: "
                                "the dump keeps %3.")
                     .arg(header, QString::number(end, 16).toUpper(), size_text(cut.size));
    return cut;
}

} // namespace

uint32_t data_end(const uint8_t *image, uint32_t size)
{
    const std::vector<bool> filler = filler_blocks(image, size);
    uint32_t end = size;
    while (end > kDataBlock && filler[(end - 1) / kDataBlock])
        end = (end - 1) / kDataBlock * kDataBlock;
    return end;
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
        if (prefix.first > plan.readSize)
            continue;
        for (const NoIntroEntry *entry : database.findByCrc(prefix.second, prefix.first)) {
            const int rank = origin_rank(entry_origin(entry->name));
            // The better origin wins; between equals, the longer dump.
            if (!best || rank < bestRank || (rank == bestRank && prefix.first > bestSize)) {
                best = entry;
                bestSize = prefix.first;
                bestRank = rank;
            }
        }
    }
    const uint32_t end = data_end(image, plan.readSize);
    uint16_t stored = 0;
    const bool hasChecksum = stored_header_checksum(image, int(plan.readSize), &stored);
    const auto checksumRight = [&](uint32_t length) {
        return hasChecksum && length > uint32_t(kChecksumStart) && header_checksum(image, int(length)) == stored;
    };
    if (best) {
        // A prefix the database knows does not beat a longer length, with
        // real data, over which the header checksum is right and which the
        // database does not list: that is the cartridge, the prefix a part.
        uint32_t longer = 0;
        for (uint32_t length : plan.cuts) {
            if (length > bestSize && length <= end && length <= plan.readSize && checksumRight(length))
                longer = length;
        }
        if (longer) {
            cut.size = longer;
            cut.lines << QStringLiteral("The database knows the first %1 as %2, but the header checksum is right "
                                        "over %3, which it does not list for this cartridge: the dump keeps %3.")
                             .arg(size_text(bestSize), best->name, size_text(longer));
            return cut;
        }
        cut.size = bestSize;
        if (bestSize != plan.headerSize)
            cut.lines << QStringLiteral("The database knows the first %1 as %2; the header says %3.")
                             .arg(size_text(bestSize), best->name, header_size_text(plan));
        return cut;
    }
    if (plan.fromBus)
        return cut_by_bus(plan, end, checksumRight);
    if (plan.probe) {
        if (!mirror_or_open_bus(image, plan.headerSize, plan.readSize - plan.headerSize)) {
            cut.warning = true;
            cut.lines << QStringLiteral("The cartridge answers beyond its header's size (%1): what follows is "
                                        "neither a copy of its start nor an empty bus. The dump keeps the header's "
                                        "size; to read it all, dump again with --rom-size and a larger size (up to "
                                        "32 MiB), and compare the two.")
                             .arg(size_text(plan.headerSize));
        }
    }
    // A header that claims more than the cartridge holds: past the data's
    // end the bus shows only an empty bus or a mirror. The dump ends at the
    // smallest ROM size that holds the data, or a length the database lists,
    // where the header checksum is right over it: a page the reader did not
    // switch shows a mirror too, and the checksum tells the two apart.
    if (end < plan.headerSize) {
        uint32_t holding = kMinRomSize;
        while (holding < end)
            holding *= 2;
        for (uint32_t length : plan.cuts) {
            if (length >= end && length < holding)
                holding = length;
        }
        if (holding < plan.headerSize && checksumRight(holding)) {
            cut.size = holding;
            cut.warning = true;
            cut.lines << QStringLiteral("The header says %1, but from 0x%2 on the cartridge reads as an empty bus or "
                                        "a mirror of what comes before, and the header checksum is right over %3: "
                                        "the dump keeps %3.")
                             .arg(size_text(plan.headerSize), QString::number(end, 16).toUpper(),
                                  size_text(holding));
            return cut;
        }
    }
    if (!plan.probe && plan.readSize != plan.headerSize) {
        cut.warning = true;
        // Data right after the header's end: a cartridge locked on top, or
        // a header that says too little. What the cartridge answers there is kept.
        const uint32_t answered = data_run_end(image, plan.headerSize, plan.readSize);
        if (answered > plan.headerSize) {
            cut.size = answered;
            cut.lines << QStringLiteral("No size the database lists for this serial matches what was read, and the "
                                        "cartridge answers past its header's size (%1), as one locked on top does: "
                                        "the dump keeps all it answers, %2.")
                             .arg(size_text(plan.headerSize), size_text(answered));
            return cut;
        }
        cut.lines << QStringLiteral("No size the database lists for this serial matches what was read; the dump "
                                    "keeps the header's size (%1).")
                         .arg(size_text(plan.headerSize));
    }
    return cut;
}

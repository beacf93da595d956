/*
 * Converts 8-bit save RAM between its bus image, where RAM fills one byte of each word, and the
 * compact, doubled and padded file shapes. apply_save_layout goes from bus image to file.
 * bus_image_of_file goes back: read_eight_bit tries the file as all four layouts, and a file is
 * accepted only when the layouts that fit give one and the same image. A forced layout is held to
 * its size alone and built by forced_image. Saves of 16-bit RAM and EEPROM, where accepted, pass
 * through unchanged.
 */
#include "cart/save_layout.h"

#include <QCoreApplication>
#include <QStringList>
#include <QVector>

namespace {

// The functions here belong to no class, so the translation context is given by hand.
QString tr(const char *text)
{
    return QCoreApplication::translate("SaveLayout", text);
}

// Indexed by SaveLayout's numeric value in both directions: parse_save_layout casts the index back
// to the enum. A new or moved enumerator needs the same change here and in that loop's bound of 4.
const char *const names[] = {"bus", "compact", "doubled", "padded"};

// The constant false lets a caller set the reason and refuse in one return statement. A null
// `reason` is allowed.
bool fail(QString *reason, const QString &text)
{
    if (reason)
        *reason = text;
    return false;
}

// The bytes of one lane: offsets 1, 3, 5… for odd RAM, 0, 2, 4… for even RAM.
QByteArray lane(const QByteArray &busImage, int first)
{
    QByteArray bytes;
    // The extra byte covers the even lane of an odd-sized image: 5 bytes from offset 0 give 3.
    bytes.reserve(busImage.size() / 2 + 1);
    for (int i = first; i < busImage.size(); i += 2)
        bytes.append(busImage.at(i));
    return bytes;
}

} // namespace

bool parse_save_layout(const QString &name, SaveLayout *layout)
{
    for (int i = 0; i < 4; ++i) {
        if (name == QLatin1String(names[i])) {
            if (layout)
                *layout = SaveLayout(i);
            return true;
        }
    }
    return false;
}

const char *save_layout_name(SaveLayout layout)
{
    return names[int(layout)];
}

bool apply_save_layout(const QByteArray &busImage, SaveKind kind, SaveLayout layout, QByteArray *out,
                       QString *reason)
{
    if (layout == SaveLayout::Bus) {
        *out = busImage;
        return true;
    }
    // Bus has returned by now, so a dump of a cartridge that declares no SRAM can still be kept as
    // read. From here on the byte lane matters.
    if (!is_sram(kind))
        return fail(reason, tr("the %1 save layout needs to know which bytes are save RAM, "
                               "and the cartridge declares no SRAM")
                                .arg(QLatin1String(save_layout_name(layout))));
    // Both bytes of each word are RAM here, so compact and the bus image are the same bytes.
    if (kind == SaveKind::SramBoth) {
        if (layout != SaveLayout::Compact)
            return fail(reason, tr("the %1 save layout is for 8-bit save RAM; this cartridge's is 16-bit")
                                    .arg(QLatin1String(save_layout_name(layout))));
        *out = busImage;
        return true;
    }

    const QByteArray ram = lane(busImage, kind == SaveKind::SramOdd ? 1 : 0);
    if (layout == SaveLayout::Compact) {
        *out = ram;
        return true;
    }
    // With 8 KiB of RAM this grows to 16384 bytes, and padded then adds 49152 bytes of 0xFF to
    // reach 65536.
    QByteArray doubled;
    doubled.reserve(qMax(ram.size() * 2, kPaddedSaveSize));
    for (char byte : ram) {
        doubled.append(byte);
        doubled.append(byte);
    }
    // A save larger than 64 KiB keeps its size; padding never cuts.
    if (layout == SaveLayout::Padded && doubled.size() < kPaddedSaveSize)
        doubled.append(QByteArray(kPaddedSaveSize - doubled.size(), char(0xFF)));
    *out = doubled;
    return true;
}

// Only the two 8-bit kinds have a lane to leave out; for every other kind, None and Unknown
// included, each byte counts as save memory.
bool is_save_byte(SaveKind kind, uint32_t offset)
{
    switch (kind) {
    case SaveKind::SramOdd:
        return offset & 1;
    case SaveKind::SramEven:
        return !(offset & 1);
    default:
        return true;
    }
}

namespace {

// Upper-cases the digits alone, so 427 reads 0x1AB and not 0X1AB.
QString hex_offset(qint64 offset)
{
    return QStringLiteral("0x") + QString::number(offset, 16).toUpper();
}

// How a file of 8-bit save RAM reads as each layout its size allows: the bus
// image it gives, or why it is not that layout after all.
struct LayoutReading {
    explicit LayoutReading(SaveLayout read) : layout(read) {}
    SaveLayout layout;
    bool sizeFits = false;
    bool contentFits = false;
    QByteArray bus;
    QString mismatch; // why the content does not fit, when the size does
};

// The first offset from `begin` to `end` (a step of `step`) whose byte is not
// `expected`, -1 for none.
qint64 first_other(const QByteArray &file, qint64 begin, qint64 end, qint64 step, char expected)
{
    for (qint64 i = begin; i < end; i += step) {
        if (file.at(int(i)) != expected)
            return i;
    }
    return -1;
}

// The first odd offset below `end` whose byte differs from the one before, -1 for none.
qint64 first_unequal_pair(const QByteArray &file, qint64 end)
{
    // A lone last byte before an odd `end` has no partner and is not compared.
    for (qint64 i = 0; i + 1 < end; i += 2) {
        if (file.at(int(i)) != file.at(int(i + 1)))
            return i + 1;
    }
    return -1;
}

// Gives one reading per layout, bus first; when several agree, bus_image_of_file reports the
// first, so this order picks the name. For 8 KiB of RAM busBytes is 16384: compact takes 8192
// bytes, bus and doubled 16384 each, padded 65536. Bus and doubled share a size, so only the
// content tells them apart.
QVector<LayoutReading> read_eight_bit(const QByteArray &file, SaveKind kind, uint32_t busBytes)
{
    const qint64 size = file.size();
    const int ramBytes = int(busBytes / 2);
    const int saveLane = kind == SaveKind::SramOdd ? 1 : 0;
    const qint64 padded = qMax<qint64>(busBytes, kPaddedSaveSize);
    // Puts the RAM bytes in the save lane and 0xFF in the other: for odd RAM, 12 34 becomes FF 12
    // FF 34. `ram` must hold ramBytes bytes, which the size checks settle before each call.
    const auto interleave = [&](const QByteArray &ram) {
        QByteArray image(int(busBytes), char(0xFF));
        for (int i = 0; i < ramBytes; ++i)
            image[2 * i + saveLane] = ram.at(i);
        return image;
    };
    // Keeps the first byte of each pair; the callers have found the pairs equal by then, so the
    // second copy adds nothing. It stops at busBytes, which leaves out a padded file's tail.
    const auto undouble = [&file, ramBytes] {
        QByteArray ram(ramBytes, 0);
        for (int i = 0; i < ramBytes; ++i)
            ram[i] = file.at(2 * i);
        return ram;
    };

    // Size is the only test here, since bare RAM bytes repeat nothing that could be checked.
    LayoutReading compact(SaveLayout::Compact);
    compact.sizeFits = size == ramBytes;
    compact.contentFits = compact.sizeFits;
    if (compact.sizeFits)
        compact.bus = interleave(file);

    // A bus image's other lane is filler: one value throughout (an empty
    // bus, or what the tool that made it put there).
    LayoutReading bus(SaveLayout::Bus);
    bus.sizeFits = size == qint64(busBytes);
    if (bus.sizeFits) {
        // The other lane starts at offset 0 for odd RAM and at 1 for even RAM; its first byte sets
        // the value the rest must repeat.
        const qint64 other = first_other(file, 1 - saveLane, size, 2, file.at(1 - saveLane));
        bus.contentFits = other < 0;
        if (bus.contentFits)
            bus.bus = file;
        else
            bus.mismatch = tr("as a bus image, its other byte lane is not filler (it changes at offset %1)")
                               .arg(hex_offset(other));
    }

    LayoutReading doubled(SaveLayout::Doubled);
    doubled.sizeFits = size == qint64(busBytes);
    if (doubled.sizeFits) {
        const qint64 unequal = first_unequal_pair(file, size);
        doubled.contentFits = unequal < 0;
        if (doubled.contentFits)
            doubled.bus = interleave(undouble());
        else
            doubled.mismatch = tr("as a doubled save, its bytes are not in equal pairs (first at offset %1)")
                                   .arg(hex_offset(unequal));
    }

    // With a save of 64 KiB of bus or more, padded is doubled.
    LayoutReading pad(SaveLayout::Padded);
    // From 64 KiB of bus up, `padded` equals busBytes, and the second test switches this reading
    // off so that it does not repeat the doubled one.
    pad.sizeFits = size == padded && padded > qint64(busBytes);
    if (pad.sizeFits) {
        // The pairs end at busBytes and the fill starts there. If both tests fail, the unequal
        // pair is the one reported.
        const qint64 unequal = first_unequal_pair(file, busBytes);
        const qint64 tail = first_other(file, busBytes, size, 1, char(0xFF));
        pad.contentFits = unequal < 0 && tail < 0;
        if (pad.contentFits)
            pad.bus = interleave(undouble());
        else if (unequal >= 0)
            pad.mismatch = tr("as a padded save, its bytes are not in equal pairs (first at offset %1)")
                               .arg(hex_offset(unequal));
        else
            pad.mismatch = tr("as a padded save, the padding from offset %1 is not 0xFF at offset %2 (a doubled "
                              "save of a larger save memory reads so)")
                               .arg(hex_offset(busBytes), hex_offset(tail));
    }
    return {bus, compact, doubled, pad};
}

// The image a file forced to `layout` gives, taken as the user says.
QByteArray forced_image(const QByteArray &file, SaveKind kind, uint32_t busBytes, SaveLayout layout)
{
    if (layout == SaveLayout::Bus)
        return file;
    const int ramBytes = int(busBytes / 2);
    const int saveLane = kind == SaveKind::SramOdd ? 1 : 0;
    QByteArray image(int(busBytes), char(0xFF));
    // Compact keeps RAM byte i at offset i, doubled at 2 * i: for odd RAM, i = 3 fills image[7]
    // from file[3] or file[6]. The second copy of a pair is not looked at.
    const int step = layout == SaveLayout::Compact ? 1 : 2;
    for (int i = 0; i < ramBytes; ++i)
        image[2 * i + saveLane] = file.at(step * i);
    return image;
}

// Joins the names as a sentence does: "bus or doubled", with commas before the last two when there
// are more.
QString layout_names(const QStringList &names)
{
    if (names.size() <= 1)
        return names.join(QString());
    return names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + tr(" or ") + names.last();
}

} // namespace

// `bus` and `layout` must not be null and are written only on success; `forced` and `reason` may
// be null.
bool bus_image_of_file(const QByteArray &file, SaveKind kind, uint32_t busBytes, const SaveLayout *forced,
                       QByteArray *bus, SaveLayout *layout, QString *reason)
{
    const qint64 size = file.size();
    const bool eightBit = kind == SaveKind::SramOdd || kind == SaveKind::SramEven;
    if (!eightBit) {
        // One form only: an EEPROM's bytes, 16-bit RAM as the bus shows it.
        if (forced && *forced != SaveLayout::Bus && !(kind == SaveKind::SramBoth && *forced == SaveLayout::Compact))
            return fail(reason, kind == SaveKind::Eeprom
                                    ? tr("a serial EEPROM's save is its bytes; the %1 layout is for save RAM")
                                          .arg(QLatin1String(save_layout_name(*forced)))
                                    : tr("the %1 save layout is for 8-bit save RAM; this cartridge's is 16-bit")
                                          .arg(QLatin1String(save_layout_name(*forced))));
        // The layout is reported as Bus even when compact was forced, as 16-bit RAM has the same
        // bytes in both.
        if (size == qint64(busBytes)) {
            *bus = file;
            *layout = SaveLayout::Bus;
            return true;
        }
        return fail(reason, tr("the file holds %1 bytes; this cartridge's save takes %2").arg(size).arg(busBytes));
    }

    const QVector<LayoutReading> readings = read_eight_bit(file, kind, busBytes);
    const int ramBytes = int(busBytes / 2);
    const qint64 padded = qMax<qint64>(busBytes, kPaddedSaveSize);
    if (forced) {
        for (const LayoutReading &reading : readings) {
            if (reading.layout != *forced)
                continue;
            // A padded save of 64 KiB of bus or more is doubled.
            const bool fits = reading.sizeFits
                || (*forced == SaveLayout::Padded && padded == qint64(busBytes) && size == qint64(busBytes));
            // A wrong size leaves the loop for the refusal below, which names the size that the
            // forced layout wants.
            if (!fits)
                break;
            *bus = forced_image(file, kind, busBytes, *forced == SaveLayout::Padded ? SaveLayout::Doubled : *forced);
            *layout = *forced;
            return true;
        }
        const qint64 wanted = *forced == SaveLayout::Compact ? ramBytes
                            : *forced == SaveLayout::Padded  ? padded
                                                             : qint64(busBytes);
        return fail(reason, tr("the file holds %1 bytes; as a %2 save of this cartridge (%3 bytes of 8-bit RAM) "
                               "it would hold %4")
                                .arg(size)
                                .arg(QLatin1String(save_layout_name(*forced)))
                                .arg(ramBytes)
                                .arg(wanted));
    }

    // Points into `readings`, which is const and outlives this list, so the addresses stay valid.
    QVector<const LayoutReading *> fitting;
    QStringList sized;
    QStringList mismatches;
    for (const LayoutReading &reading : readings) {
        if (!reading.sizeFits)
            continue;
        sized << QLatin1String(save_layout_name(reading.layout));
        if (reading.contentFits)
            fitting << &reading;
        else
            mismatches << reading.mismatch;
    }
    // Two layouts that read the same bytes out of the file are one.
    if (!fitting.isEmpty()) {
        // Bus and doubled both fit only when the whole file is one value. All 0xFF gives the same
        // image either way and is taken as bus. All 0x00 does not, because the doubled reading has
        // 0xFF in the other lane, so it is refused as ambiguous.
        bool same = true;
        for (const LayoutReading *reading : fitting)
            same = same && reading->bus == fitting.first()->bus;
        if (same) {
            *bus = fitting.first()->bus;
            *layout = fitting.first()->layout;
            return true;
        }
        QStringList names;
        for (const LayoutReading *reading : fitting)
            names << QLatin1String(save_layout_name(reading->layout));
        return fail(reason, tr("it could be a %1 save, which hold different saves: give --save-layout to say which")
                                .arg(layout_names(names)));
    }
    // The size matched but no content did. A file of busBytes bytes lists bus and doubled here,
    // with a mismatch for each.
    if (!sized.isEmpty())
        return fail(reason, tr("it has the size of a %1 save of this cartridge, but %2; give --save-layout if it is "
                               "one all the same")
                                .arg(layout_names(sized), mismatches.join(QStringLiteral("; "))));
    return fail(reason, tr("the file holds %1 bytes; this cartridge's save (%2 bytes of 8-bit RAM) takes %3 "
                           "(compact), %4 (bus or doubled) or %5 (padded)")
                            .arg(size)
                            .arg(ramBytes)
                            .arg(ramBytes)
                            .arg(busBytes)
                            .arg(padded));
}

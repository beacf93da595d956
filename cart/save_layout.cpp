/*
 * Converts save data between the bus image a dump reads and the file shapes other tools use.
 * apply_save_layout() goes from image to file by picking out the RAM's byte lane and repeating or
 * padding it. bus_image_of_file() goes back, working out the layout from the file's size and
 * content and putting 0xFF in the lane that holds no RAM. Both report a refusal as false with an
 * optional reason, and write their other outputs only on success.
 */
#include "cart/save_layout.h"

#include <QCoreApplication>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("SaveLayout", text);
}

// Indexed by the value of SaveLayout, so the order must match the enum; a new layout also needs
// the loop count in parse_save_layout() raised.
const char *const names[] = {"bus", "compact", "doubled", "padded"};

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
    // Handled before the kind is looked at, so a dump can be saved as read even when the header
    // declares no SRAM.
    if (layout == SaveLayout::Bus) {
        *out = busImage;
        return true;
    }
    if (!is_sram(kind))
        return fail(reason, tr("the %1 save layout needs to know which bytes are save RAM, "
                               "and the cartridge declares no SRAM")
                                .arg(QLatin1String(save_layout_name(layout))));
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
    // For 16384 bus bytes of odd RAM, ram holds 8192 bytes, doubled 16384, and padded adds 49152
    // bytes of 0xFF to reach 65536.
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

bool is_save_byte(SaveKind kind, uint32_t offset)
{
    // The image starts at the even address 0x200000, so an offset has the same parity as its bus
    // address. Kinds without a single lane count every byte as save memory.
    switch (kind) {
    case SaveKind::SramOdd:
        return offset & 1;
    case SaveKind::SramEven:
        return !(offset & 1);
    default:
        return true;
    }
}

bool bus_image_of_file(const QByteArray &file, SaveKind kind, uint32_t busBytes, QByteArray *bus,
                       SaveLayout *layout, QString *reason)
{
    const qint64 size = file.size();
    const bool eightBit = kind == SaveKind::SramOdd || kind == SaveKind::SramEven;
    if (!eightBit) {
        if (size == qint64(busBytes)) {
            *bus = file;
            *layout = SaveLayout::Bus;
            return true;
        }
        return fail(reason, tr("the file holds %1 bytes; this cartridge's save takes %2").arg(size).arg(busBytes));
    }
    // For a busBytes of 16384 a file may hold 8192 bytes (compact), 16384 (bus or doubled) or
    // 65536 (padded).
    const int ramBytes = int(busBytes / 2);
    const int first = kind == SaveKind::SramOdd ? 1 : 0;
    // Spreads lane bytes over a full image: A B on the odd lane becomes FF A FF B.
    const auto interleave = [&](const QByteArray &ram) {
        QByteArray image(int(busBytes), char(0xFF));
        for (int i = 0; i < ramBytes; ++i)
            image[2 * i + first] = ram.at(i);
        return image;
    };
    const auto pairsEqual = [&file](int bytes) {
        for (int i = 0; i + 1 < bytes; i += 2) {
            if (file.at(i) != file.at(i + 1))
                return false;
        }
        return true;
    };
    // Takes the first byte of each pair, which stands for both only once pairsEqual() has passed.
    const auto undouble = [&file, ramBytes] {
        QByteArray ram(ramBytes, 0);
        for (int i = 0; i < ramBytes; ++i)
            ram[i] = file.at(2 * i);
        return ram;
    };
    if (size == ramBytes) {
        *bus = interleave(file);
        *layout = SaveLayout::Compact;
        return true;
    }
    // With all pairs equal, both readings put the same bytes in the RAM lane; only the filler and
    // the reported layout differ. A file that is 0xFF throughout counts as a bus image.
    if (size == qint64(busBytes)) {
        // A bus image's other lane is filler; a doubled file repeats each byte.
        if (pairsEqual(int(busBytes)) && !lane(file, 1 - first).isEmpty()
            && lane(file, 1 - first) != QByteArray(ramBytes, char(0xFF))) {
            *bus = interleave(undouble());
            *layout = SaveLayout::Doubled;
        } else {
            *bus = file;
            *layout = SaveLayout::Bus;
        }
        return true;
    }
    // Reached only when busBytes is below 64 KiB, since from there on a padded file has the bus
    // image's size and is taken above. Only the first busBytes are compared; the padding after
    // them is not looked at.
    if (size == qMax<qint64>(busBytes, kPaddedSaveSize) && pairsEqual(int(busBytes))) {
        *bus = interleave(undouble());
        *layout = SaveLayout::Padded;
        return true;
    }
    return fail(reason, tr("the file holds %1 bytes; this cartridge's save (%2 bytes of 8-bit RAM) takes %3 "
                           "(compact), %4 (bus or doubled) or %5 (padded)")
                            .arg(size)
                            .arg(ramBytes)
                            .arg(ramBytes)
                            .arg(busBytes)
                            .arg(qMax<qint64>(busBytes, kPaddedSaveSize)));
}

#include "cart/save_layout.h"

#include <QCoreApplication>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("SaveLayout", text);
}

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

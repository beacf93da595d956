#include "cart/save_convert.h"

#include <QCoreApplication>
#include <QStringList>
#include <QVector>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("SaveConvert", text);
}

bool fail(QString *reason, const QString &text)
{
    if (reason)
        *reason = text;
    return false;
}

} // namespace

bool parse_layout_or_keeper(const QString &name, SaveLayout *layout)
{
    struct Keeper {
        const char *name;
        SaveLayout layout;
    };
    // Who keeps which layout: the README's table of layouts and what proves it.
    static const Keeper kKeepers[] = {
        {"mednafen", SaveLayout::Bus},
        {"genesis-plus-gx", SaveLayout::Bus},
        {"blastem", SaveLayout::Compact},
        {"kega-fusion", SaveLayout::Doubled},
    };
    if (parse_save_layout(name, layout))
        return true;
    for (const Keeper &keeper : kKeepers) {
        if (name == QLatin1String(keeper.name)) {
            *layout = keeper.layout;
            return true;
        }
    }
    return false;
}

bool convert_save(const QByteArray &input, SaveKind kind, uint32_t busBytes, const SaveLayout *from, SaveLayout to,
                  SaveConversion *out, QString *reason)
{
    if (kind != SaveKind::SramOdd && kind != SaveKind::SramEven && kind != SaveKind::SramBoth)
        return fail(reason, tr("only save RAM has layouts: a serial EEPROM's save is its bytes in any emulator"));
    if (input.isEmpty())
        return fail(reason, tr("the file is empty"));
    // The sizes of bus image the file can be: a bus image or a doubled save
    // is as large as the bus image, a compact save of 8-bit RAM half as large.
    // Without a size given, a reading with nothing in the content to show
    // for it (16-bit RAM, or a compact save, takes any bytes) counts only
    // at a size save memory comes in.
    const auto usual_size = [](uint32_t bytes) { return bytes >= 1024 && (bytes & (bytes - 1)) == 0; };
    QVector<uint32_t> sizes;
    if (busBytes) {
        sizes << busBytes;
    } else {
        if (kind != SaveKind::SramBoth || usual_size(uint32_t(input.size())))
            sizes << uint32_t(input.size());
        if (kind != SaveKind::SramBoth && usual_size(uint32_t(input.size()) * 2))
            sizes << uint32_t(input.size()) * 2;
        // A padded save is a doubled one with 0xFF up to 64 KiB: the bus
        // image may be as small as what comes before the filler.
        if (kind != SaveKind::SramBoth && input.size() == kPaddedSaveSize) {
            int end = input.size();
            while (end > 0 && uint8_t(input[end - 1]) == 0xFF)
                --end;
            uint32_t doubled = 2;
            while (doubled < uint32_t(end))
                doubled *= 2;
            if (doubled < uint32_t(input.size()))
                sizes << doubled;
        }
    }
    QVector<SaveConversion> found;
    QString firstReason;
    for (const uint32_t size : sizes) {
        QByteArray bus;
        SaveLayout layout = SaveLayout::Bus;
        QString why;
        if (!bus_image_of_file(input, kind, size, from, &bus, &layout, &why)) {
            if (firstReason.isEmpty())
                firstReason = why;
            continue;
        }
        SaveConversion conversion;
        conversion.from = layout;
        conversion.busBytes = size;
        if (!apply_save_layout(bus, kind, to, &conversion.file, &why))
            return fail(reason, why);
        found << conversion;
    }
    if (found.isEmpty())
        return fail(reason, firstReason.isEmpty()
                                ? tr("its %1 bytes are no save's size in any layout: give --save-size if it is one")
                                      .arg(input.size())
                                : firstReason);
    // Any bytes read as a compact save; a bus image, a doubled or a padded
    // one shows itself in its content (a lane of one filler, equal pairs).
    // That evidence decides, unless the file is one value throughout, which
    // every reading fits alike.
    const bool uniform = input.count(input.front()) == input.size();
    if (found.size() > 1 && found[0].file != found[1].file && !uniform && !from) {
        QVector<SaveConversion> shown;
        for (const SaveConversion &conversion : found) {
            if (conversion.from != SaveLayout::Compact)
                shown << conversion;
        }
        if (shown.size() == 1)
            found = shown;
    }
    bool same = true;
    QStringList sizesFound;
    for (const SaveConversion &conversion : found) {
        same = same && conversion.file == found.first().file;
        sizesFound << QString::number(conversion.busBytes);
    }
    if (!same) {
        const QString last = sizesFound.takeLast();
        return fail(reason, tr("it could be a save of %1 or %2 bytes of bus image, which hold different saves: give "
                               "--save-size to say which")
                                .arg(sizesFound.join(QStringLiteral(", ")), last));
    }
    *out = found.first();
    return true;
}

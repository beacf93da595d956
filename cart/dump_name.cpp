#include "cart/dump_name.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <QByteArray>

namespace {

constexpr int kMaxName = 120;
// In bytes, as the filesystem counts: with the longest suffix and the hidden
// temporary name made beside it (".<name>.<7 characters>") the name stays
// well within NAME_MAX (255).
constexpr int kMaxNameBytes = 200;
constexpr int kOverseasNameOffset = 0x150;
constexpr int kOverseasNameLength = 48;

bool allowed(QChar c)
{
    if (c.isLetterOrNumber() || c == QLatin1Char(' '))
        return true;
    return QStringLiteral("-_.,()[]&!'+#").contains(c);
}

} // namespace

QString clean_file_name(const QString &text)
{
    QString kept;
    for (int i = 0; i < text.size(); ++i) {
        uint code = text.at(i).unicode();
        if (QChar::isHighSurrogate(code) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            code = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        // Format characters (bidi controls, zero-width ones) show nothing:
        // the name reads on without them.
        if (QChar::category(code) == QChar::Other_Format)
            continue;
        kept += code <= 0xFFFF && allowed(QChar(code)) ? QChar(code) : QChar(QLatin1Char(' '));
    }
    QString name = kept.simplified();
    // Not hidden, and not taken for an option by the next command run on it.
    while (name.startsWith(QLatin1Char('.')) || name.startsWith(QLatin1Char('-')))
        name = name.mid(1).trimmed();
    name = name.left(kMaxName).trimmed();
    // Letters outside ASCII take more than one byte each (the ones kept are
    // single UTF-16 units: a surrogate is no letter and was made a blank).
    while (name.toUtf8().size() > kMaxNameBytes)
        name = name.left(name.size() - 1).trimmed();
    return name;
}

OutputName choose_output_name(const QString &noIntroName, const QString &headerName, const QString &suffix)
{
    QString name = clean_file_name(noIntroName);
    if (!name.isEmpty())
        return {name + suffix, QStringLiteral("the No-Intro database")};
    name = clean_file_name(headerName);
    if (!name.isEmpty())
        return {name + suffix, QStringLiteral("the cartridge's header")};
    return {QStringLiteral("cartridge") + suffix, QStringLiteral("the default")};
}

QString rom_suffix(const NoIntroEntry &entry)
{
    // An extension is a few letters and digits; anything else in a DAT is
    // not one a file name should carry.
    static const QRegularExpression extension(QStringLiteral("^[A-Za-z0-9]{1,8}$"));
    const QString suffix = QFileInfo(entry.romName).suffix();
    if (!suffix.isEmpty() && extension.match(suffix).hasMatch())
        return QLatin1Char('.') + suffix.toLower();
    return QStringLiteral(".md");
}

OutputName rom_dump_name(const NoIntroEntry *entry, const QString &headerName)
{
    if (entry)
        return choose_output_name(entry->name, headerName, rom_suffix(*entry));
    return choose_output_name(QString(), headerName, QStringLiteral(".md"));
}

QString save_suffix(SaveKind kind)
{
    return kind == SaveKind::Eeprom ? QStringLiteral(".eep") : QStringLiteral(".srm");
}

OutputName save_dump_name(const NoIntroEntry *entry, const QString &headerName, SaveKind kind)
{
    return choose_output_name(entry ? entry->name : QString(), headerName, save_suffix(kind));
}

QString header_overseas_name(const QByteArray &data)
{
    if (data.size() < kOverseasNameOffset + kOverseasNameLength)
        return QString();
    // Header text is ASCII; any other byte (an empty slot reads 0xFF) is no name.
    QString name;
    for (char byte : data.mid(kOverseasNameOffset, kOverseasNameLength))
        name += byte >= 0x20 && byte <= 0x7E ? QLatin1Char(byte) : QLatin1Char(' ');
    return name;
}

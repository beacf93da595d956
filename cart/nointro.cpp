#include "cart/nointro.h"

#include "cart/dat_parser.h"

#include <QCoreApplication>
#include <QDir>
#include <QSet>

#include <algorithm>

namespace {

bool isAsciiUpper(QChar c)
{
    return c >= QLatin1Char('A') && c <= QLatin1Char('Z');
}

bool isAsciiUpperOrDigit(QChar c)
{
    return isAsciiUpper(c) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

} // namespace

QString serial_product_code(const QString &serial)
{
    QString text = serial.trimmed().toUpper();
    // The header's type ("GM", "AI", ...) and its blank.
    if (text.size() >= 3 && isAsciiUpper(text[0]) && isAsciiUpper(text[1]) && text[2].isSpace())
        text.remove(0, 3);
    QString code;
    for (QChar c : qAsConst(text)) {
        if (!c.isSpace())
            code.append(c);
    }
    // The revision: the last two characters after one or more hyphens.
    int n = code.size();
    if (n >= 4 && isAsciiUpperOrDigit(code[n - 1]) && isAsciiUpperOrDigit(code[n - 2]) && code[n - 3] == QLatin1Char('-')) {
        n -= 3;
        while (n > 0 && code[n - 1] == QLatin1Char('-'))
            --n;
        if (n > 0)
            code.truncate(n);
    }
    code.remove(QLatin1Char('-'));
    // Placeholders such as "00000000-00" or "T-XXXXX-00" name no product.
    for (QChar c : qAsConst(code)) {
        if (c >= QLatin1Char('1') && c <= QLatin1Char('9'))
            return code;
    }
    return QString();
}

NoIntroDatabase::NoIntroDatabase(const QString &directory)
    : m_directory(directory)
{
}

NoIntroDatabase &NoIntroDatabase::shared()
{
    static NoIntroDatabase database(defaultDirectory());
    return database;
}

QString NoIntroDatabase::defaultDirectory()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/data/nointro");
}

const NoIntroDatabase::Data &NoIntroDatabase::data() const
{
    std::call_once(m_loadOnce, [this] { m_data = load(m_directory); });
    return m_data;
}

int NoIntroDatabase::entryCount() const
{
    return data().entries.size();
}

QStringList NoIntroDatabase::loadErrors() const
{
    return data().errors;
}

NoIntroDatabase::Data NoIntroDatabase::load(const QString &directory)
{
    Data data;
    const QDir dir(directory);
    const QStringList names = dir.entryList({QStringLiteral("*.dat")}, QDir::Files, QDir::Name);

    QVector<DatFile> files;
    for (const QString &name : names) {
        DatFile file;
        QString error;
        if (load_dat_file(dir.filePath(name), &file, &error))
            files.append(std::move(file));
        else
            data.errors.append(error);
    }
    // The newest list first, so that its entries win; among equals, by name.
    std::stable_sort(files.begin(), files.end(), [](const DatFile &a, const DatFile &b) {
        return a.version > b.version;
    });

    QHash<uint32_t, QString> publisherByCrc;
    QHash<uint32_t, QString> yearByCrc;
    QHash<uint32_t, QStringList> serialsByCrc;
    for (const DatFile &file : files) {
        for (const DatGame &game : file.games) {
            for (const DatRom &rom : game.roms) {
                if (!rom.hasCrc)
                    continue;
                if (!game.publisher.isEmpty() && !publisherByCrc.contains(rom.crc))
                    publisherByCrc.insert(rom.crc, game.publisher);
                if (!game.releaseYear.isEmpty() && !yearByCrc.contains(rom.crc))
                    yearByCrc.insert(rom.crc, game.releaseYear);
                // Metadata lists name a ROM by CRC-32 alone; dump lists
                // give its size too.
                if (!rom.hasSize) {
                    if (!game.serial.isEmpty())
                        serialsByCrc[rom.crc].append(game.serial);
                    continue;
                }
                NoIntroEntry entry;
                entry.name = game.name.isEmpty() ? rom.name : game.name;
                entry.romName = rom.name;
                entry.region = game.region;
                for (const QString &serial : {game.serial, rom.serial}) {
                    if (!serial.isEmpty() && !entry.serials.contains(serial))
                        entry.serials.append(serial);
                }
                entry.size = rom.size;
                entry.crc = rom.crc;
                entry.md5 = rom.md5;
                entry.sha1 = rom.sha1;
                entry.source = file.fileName;
                data.entries.append(std::move(entry));
            }
        }
    }

    for (int i = 0; i < data.entries.size(); ++i) {
        NoIntroEntry &entry = data.entries[i];
        entry.publisher = publisherByCrc.value(entry.crc);
        entry.releaseYear = yearByCrc.value(entry.crc);
        for (const QString &serial : serialsByCrc.value(entry.crc)) {
            if (!entry.serials.contains(serial))
                entry.serials.append(serial);
        }
        if (!entry.sha1.isEmpty() && !data.bySha1.contains(entry.sha1))
            data.bySha1.insert(entry.sha1, i);
        QSet<QString> codes;
        for (const QString &serial : entry.serials) {
            const QString code = serial_product_code(serial);
            if (!code.isEmpty() && !codes.contains(code)) {
                codes.insert(code);
                data.bySerial[code].append(i);
            }
        }
    }
    return data;
}

const NoIntroEntry *NoIntroDatabase::findBySha1(const QByteArray &sha1) const
{
    const Data &d = data();
    const auto it = d.bySha1.constFind(sha1);
    return it == d.bySha1.constEnd() ? nullptr : &d.entries[it.value()];
}

const NoIntroEntry *NoIntroDatabase::findDump(const QByteArray &sha1, uint32_t crc, uint32_t size) const
{
    if (const NoIntroEntry *entry = findBySha1(sha1))
        return entry;
    for (const NoIntroEntry &entry : data().entries) {
        if (entry.crc == crc && entry.size == size && (entry.sha1.isEmpty() || sha1.isEmpty()))
            return &entry;
    }
    return nullptr;
}

QVector<const NoIntroEntry *> NoIntroDatabase::findBySerial(const QString &serial) const
{
    const Data &d = data();
    QVector<const NoIntroEntry *> found;
    const QString code = serial_product_code(serial);
    if (code.isEmpty())
        return found;
    // The same ROM listed by more than one DAT is one candidate.
    QSet<QByteArray> seen;
    for (int index : d.bySerial.value(code)) {
        const NoIntroEntry &entry = d.entries[index];
        const QByteArray key = entry.sha1.isEmpty()
            ? QByteArray::number(entry.crc, 16) + '/' + QByteArray::number(entry.size)
            : entry.sha1;
        if (seen.contains(key))
            continue;
        seen.insert(key);
        found.append(&entry);
    }
    return found;
}

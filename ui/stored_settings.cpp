#include "ui/stored_settings.h"

#include "cart/data_dir.h"
#include "cart/user_file.h"
#include "cart/visible_text.h"

#include <QFileInfo>
#include <QSaveFile>

namespace {

// The window writes seven values, the longest a folder's path: 4 KiB at
// most (PATH_MAX), up to six bytes a character escaped (\xHHHH). 64 KiB
// holds that twice over; a larger file is none the window wrote.
constexpr qint64 kMaxSettingsBytes = 64 * 1024;

bool is_hex_digit(ushort c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

uint hex_value(ushort c)
{
    return c <= '9' ? uint(c - '0') : uint((c | 0x20) - 'a' + 10);
}

// The folder of the file and those above it that are missing, made for the
// user alone, as the XDG rules ask.
bool make_private_folder(const QString &folder)
{
    if (QFileInfo(folder).isDir())
        return true;
    const QString parent = QFileInfo(folder).path();
    if (parent == folder || !make_private_folder(parent))
        return false;
    return make_user_folder(folder);
}

// "group/key" as the file's group and key; a key without a group sits in
// QSettings' [General].
void split_key(const QString &path, QString *group, QString *key)
{
    const int slash = path.indexOf(QLatin1Char('/'));
    *group = slash < 0 ? QStringLiteral("General") : path.left(slash);
    *key = slash < 0 ? path : path.mid(slash + 1);
}

} // namespace

QString stored_settings_path()
{
    const QString base = user_base_dir(UserBase::Config);
    return base.isEmpty() ? QString() : base + QStringLiteral("/mdreader/mdreader.conf");
}

QString StoredSettings::encodeValue(const QString &text)
{
    // As QSettings writes a value: a leading '@' doubled, control characters
    // and all that is not ASCII as escapes (a hex digit right after a \x
    // escape escaped too, so that it does not join it), quotes where the
    // text holds a separator or starts or ends with a blank.
    const QString plain = text.startsWith(QLatin1Char('@')) ? QLatin1Char('@') + text : text;
    QString out;
    bool needsQuotes = false;
    bool escapeNextIfDigit = false;
    for (const QChar c : plain) {
        const ushort ch = c.unicode();
        if (ch == ';' || ch == ',' || ch == '=')
            needsQuotes = true;
        if (escapeNextIfDigit && is_hex_digit(ch)) {
            out += QStringLiteral("\\x") + QString::number(ch, 16);
            continue;
        }
        escapeNextIfDigit = false;
        switch (ch) {
        case '\0': out += QStringLiteral("\\0"); escapeNextIfDigit = true; break;
        case '\a': out += QStringLiteral("\\a"); break;
        case '\b': out += QStringLiteral("\\b"); break;
        case '\f': out += QStringLiteral("\\f"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        case '\v': out += QStringLiteral("\\v"); break;
        case '"':
        case '\\':
            out += QLatin1Char('\\');
            out += c;
            break;
        default:
            if (ch <= 0x1F || ch >= 0x7F) {
                out += QStringLiteral("\\x") + QString::number(ch, 16);
                escapeNextIfDigit = true;
            } else {
                out += c;
            }
        }
    }
    if (needsQuotes || out.startsWith(QLatin1Char(' ')) || out.endsWith(QLatin1Char(' ')))
        out = QLatin1Char('"') + out + QLatin1Char('"');
    return out;
}

bool StoredSettings::decodeValue(const QString &raw, QStringList *texts)
{
    texts->clear();
    QString current;
    int kept = 0; // the length of `current` without its unquoted trailing blanks
    bool inQuotes = false;
    const auto endText = [&] {
        current.truncate(kept);
        texts->append(current);
        current.clear();
        kept = 0;
    };
    for (int i = 0; i < raw.size(); ++i) {
        const ushort ch = raw[i].unicode();
        if (ch == '"') {
            inQuotes = !inQuotes;
            kept = current.size();
            continue;
        }
        if (!inQuotes && (ch == ',' || ch == ';')) {
            if (ch == ';')
                break; // the rest of the line is a comment
            endText();
            continue;
        }
        if (ch == '\\') {
            if (++i >= raw.size())
                return false; // a line continued on the next: QSettings' own, never ours
            const ushort e = raw[i].unicode();
            ushort value = 0;
            switch (e) {
            case 'a': value = '\a'; break;
            case 'b': value = '\b'; break;
            case 'f': value = '\f'; break;
            case 'n': value = '\n'; break;
            case 'r': value = '\r'; break;
            case 't': value = '\t'; break;
            case 'v': value = '\v'; break;
            case '"':
            case '\'':
            case '?':
            case '\\':
                value = e;
                break;
            case 'x': {
                // As many digits as follow, as QSettings reads them.
                uint code = 0;
                int digits = 0;
                while (i + 1 < raw.size() && is_hex_digit(raw[i + 1].unicode())) {
                    code = code * 16 + hex_value(raw[++i].unicode());
                    if (code > 0xFFFF)
                        return false;
                    ++digits;
                }
                if (digits == 0)
                    return false;
                value = ushort(code);
                break;
            }
            default: {
                if (e < '0' || e > '7')
                    return false;
                uint code = e - '0';
                for (int digits = 1; digits < 3 && i + 1 < raw.size() && raw[i + 1] >= QLatin1Char('0')
                                     && raw[i + 1] <= QLatin1Char('7');
                     ++digits)
                    code = code * 8 + (raw[++i].unicode() - '0');
                value = ushort(code);
            }
            }
            current += QChar(value);
            kept = current.size();
            continue;
        }
        if (!inQuotes && current.isEmpty() && (ch == ' ' || ch == '\t'))
            continue; // blanks before a text
        current += QChar(ch);
        if (inQuotes || (ch != ' ' && ch != '\t'))
            kept = current.size();
    }
    if (inQuotes)
        return false;
    endText();
    // QSettings reads a text that starts with '@' as a variant of the type
    // it names ("@Variant(...)" a serialised object, "@ByteArray(...)"
    // bytes); "@@" is a text's own '@'. None is ever read as one here.
    for (QString &text : *texts) {
        if (!text.startsWith(QLatin1Char('@')))
            continue;
        if (!text.startsWith(QStringLiteral("@@")))
            return false;
        text.remove(0, 1);
    }
    return true;
}

StoredSettings StoredSettings::read(const QString &path)
{
    StoredSettings stored;
    stored.m_path = path;
    if (path.isEmpty())
        return stored;
    QByteArray bytes;
    QString reason;
    const auto refuse = [&](const QString &why) {
        stored.m_entries.clear();
        stored.m_index.clear();
        stored.m_problem = QStringLiteral("The settings file %1 was not read (%2): the panel starts from its "
                                          "defaults, and the file is left as it is until you change a setting.")
                               .arg(visible_text(path), why);
        return stored;
    };
    switch (read_user_file(path, kMaxSettingsBytes, &bytes, &reason)) {
    case UserFileRead::Missing:
        return stored;
    case UserFileRead::Refused:
        return refuse(reason);
    case UserFileRead::Read:
        break;
    }
    const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    QString group = QStringLiteral("General");
    for (int n = 0; n < lines.size(); ++n) {
        const QString line = lines[n].trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            group = line.mid(1, line.size() - 2).trimmed();
            continue;
        }
        const int equals = line.indexOf(QLatin1Char('='));
        const QString key = line.left(equals).trimmed();
        QStringList texts;
        if (equals <= 0 || key.isEmpty())
            return refuse(QStringLiteral("line %1 is neither [group] nor key=value").arg(n + 1));
        const QString raw = line.mid(equals + 1).trimmed();
        if (!decodeValue(raw, &texts))
            return refuse(QStringLiteral("line %1: the value of %2 is no plain text").arg(n + 1).arg(visible_text(key)));
        stored.put(group, key, raw);
    }
    return stored;
}

int StoredSettings::find(const QString &group, const QString &key) const
{
    return m_index.value({group, key}, -1);
}

void StoredSettings::put(const QString &group, const QString &key, const QString &raw)
{
    const int at = find(group, key);
    if (at >= 0) {
        m_entries[at].raw = raw;
        return;
    }
    m_index.insert({group, key}, m_entries.size());
    m_entries.append({group, key, raw});
}

QString StoredSettings::value(const QString &path, const QString &fallback) const
{
    QString group, key;
    split_key(path, &group, &key);
    const int at = find(group, key);
    QStringList texts;
    if (at < 0 || !decodeValue(m_entries[at].raw, &texts) || texts.size() != 1)
        return fallback;
    return texts.first();
}

void StoredSettings::setValue(const QString &path, const QString &text)
{
    QString group, key;
    split_key(path, &group, &key);
    put(group, key, encodeValue(text));
}

bool StoredSettings::write() const
{
    if (m_path.isEmpty() || !make_private_folder(QFileInfo(m_path).path()))
        return false;
    QStringList groups;
    for (const Entry &entry : m_entries) {
        if (!groups.contains(entry.group))
            groups << entry.group;
    }
    QByteArray text;
    for (const QString &group : groups) {
        if (!text.isEmpty())
            text += '\n';
        text += '[' + group.toUtf8() + "]\n";
        for (const Entry &entry : m_entries) {
            if (entry.group == group)
                text += entry.key.toUtf8() + '=' + entry.raw.toUtf8() + '\n';
        }
    }
    QSaveFile file(m_path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size() && file.commit();
}

/*
 * Copies a string one UTF-16 unit at a time, passing printable ones through and spelling control
 * characters as escapes.
 */
#include "cart/visible_text.h"

QString visible_text(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const ushort code = c.unicode();
        if (code >= 0x20 && code != 0x7F && !(code >= 0x80 && code <= 0x9F)) {
            out += c;
            continue;
        }
        switch (code) {
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default:
            // Two digits are enough, as codes here are at most 0x9F; BEL, 7, gives \x07.
            out += QLatin1String("\\x") + QStringLiteral("%1").arg(code, 2, 16, QLatin1Char('0')).toUpper();
        }
    }
    return out;
}

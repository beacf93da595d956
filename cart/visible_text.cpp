#include "cart/visible_text.h"

namespace {

QString hex(uint value, int digits)
{
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

void append_visible(QString &out, uint code)
{
    switch (QChar::category(code)) {
    case QChar::Other_Control:
        switch (code) {
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default: out += QLatin1String("\\x") + hex(code, 2);
        }
        return;
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Surrogate:
        out += code > 0xFFFF ? QLatin1String("\\U") + hex(code, 8) : QLatin1String("\\u") + hex(code, 4);
        return;
    default:
        break;
    }
    if (QChar::requiresSurrogates(code)) {
        out += QChar(QChar::highSurrogate(code));
        out += QChar(QChar::lowSurrogate(code));
    } else {
        out += QChar(code);
    }
}

} // namespace

QString visible_text(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            append_visible(out, QChar::surrogateToUcs4(c, text.at(++i)));
        else
            append_visible(out, c.unicode());
    }
    return out;
}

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

// The code point of the UTF-8 sequence at `at`, and its length; a length of
// 0 when the byte there starts none (a stray continuation byte, a lead byte
// without its continuation, an overlong form, a surrogate, beyond U+10FFFF).
uint decode_utf8(const QByteArray &bytes, int at, int *length)
{
    // By the lead byte: the sequence's length, the lead's bits of the code
    // point, and the least code point that needs that length.
    struct Form {
        uchar mask;
        uchar lead;
        int count;
        uint least;
    };
    static const Form forms[] = {
        {0x80, 0x00, 1, 0}, {0xE0, 0xC0, 2, 0x80}, {0xF0, 0xE0, 3, 0x800}, {0xF8, 0xF0, 4, 0x10000}};
    *length = 0;
    const uchar lead = uchar(bytes[at]);
    const Form *form = nullptr;
    for (const Form &candidate : forms) {
        if ((lead & candidate.mask) == candidate.lead)
            form = &candidate;
    }
    if (!form)
        return 0;
    const int count = form->count;
    const uint least = form->least;
    uint code = lead & uchar(~form->mask);
    if (at + count > bytes.size())
        return 0;
    for (int i = 1; i < count; ++i) {
        const uchar next = uchar(bytes[at + i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (next & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    *length = count;
    return code;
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

QString visible_text_of_utf8(const QByteArray &bytes)
{
    QString out;
    out.reserve(bytes.size());
    for (int i = 0; i < bytes.size();) {
        int length = 0;
        const uint code = decode_utf8(bytes, i, &length);
        if (length == 0) {
            out += QLatin1String("\\x") + hex(uchar(bytes[i]), 2);
            ++i;
            continue;
        }
        append_visible(out, code);
        i += length;
    }
    return out;
}

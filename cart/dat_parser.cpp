#include "cart/dat_parser.h"

#include <QFile>
#include <QFileInfo>

namespace {

enum class TokenKind { Word, Quoted, Open, Close, End };

struct Token {
    TokenKind kind = TokenKind::End;
    QByteArray text;
    int line = 0;
};

QString describe(const Token &token)
{
    switch (token.kind) {
    case TokenKind::Word:
        return QStringLiteral("'%1'").arg(QString::fromUtf8(token.text));
    case TokenKind::Quoted:
        return QStringLiteral("quoted text \"%1\"").arg(QString::fromUtf8(token.text));
    case TokenKind::Open:
        return QStringLiteral("'('");
    case TokenKind::Close:
        return QStringLiteral("')'");
    case TokenKind::End:
        break;
    }
    return QStringLiteral("the end of the file");
}

// One value of a block: a word or quoted text, or a nested block.
struct Node {
    QByteArray key;
    int line = 0;
    bool isBlock = false;
    QByteArray text;
    QVector<Node> children;
};

class DatReader {
public:
    DatReader(const QByteArray &text, const QString &fileName)
        : m_text(text), m_fileName(fileName)
    {
    }

    bool read(DatFile *out, QString *error)
    {
        DatFile file;
        file.fileName = m_fileName;
        if (!parseFile(&file)) {
            if (error)
                *error = m_error;
            return false;
        }
        *out = std::move(file);
        return true;
    }

private:
    bool fail(int line, const QString &what)
    {
        if (m_error.isEmpty())
            m_error = QStringLiteral("%1:%2: %3").arg(m_fileName).arg(line).arg(what);
        return false;
    }

    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    static bool isDelimiter(char c) { return isSpace(c) || c == '(' || c == ')'; }
    static bool isControl(char c)
    {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && c != '\t' && c != '\r' && c != '\n') || u == 0x7F;
    }

    bool next(Token *token)
    {
        while (m_pos < m_text.size() && isSpace(m_text[m_pos])) {
            if (m_text[m_pos] == '\n')
                ++m_line;
            ++m_pos;
        }
        token->line = m_line;
        token->text.clear();
        if (m_pos >= m_text.size()) {
            token->kind = TokenKind::End;
            return true;
        }
        const char c = m_text[m_pos];
        if (isControl(c))
            return fail(m_line, QStringLiteral("control character 0x%1").arg(int(static_cast<unsigned char>(c)), 2, 16, QLatin1Char('0')));
        if (c == '(' || c == ')') {
            token->kind = c == '(' ? TokenKind::Open : TokenKind::Close;
            ++m_pos;
            return true;
        }
        if (c == '"') {
            const int start = ++m_pos;
            while (m_pos < m_text.size() && m_text[m_pos] != '"') {
                if (m_text[m_pos] == '\n' || m_text[m_pos] == '\r')
                    return fail(m_line, QStringLiteral("quoted text not closed on its line"));
                if (isControl(m_text[m_pos]))
                    return fail(m_line, QStringLiteral("control character in quoted text"));
                if (m_pos - start >= kDatMaxFieldBytes)
                    return fail(m_line, QStringLiteral("field longer than %1 bytes").arg(kDatMaxFieldBytes));
                ++m_pos;
            }
            if (m_pos >= m_text.size())
                return fail(m_line, QStringLiteral("quoted text not closed before the end of the file"));
            token->kind = TokenKind::Quoted;
            token->text = m_text.mid(start, m_pos - start);
            ++m_pos;
            if (m_pos < m_text.size() && !isDelimiter(m_text[m_pos]))
                return fail(m_line, QStringLiteral("text directly after a closing quote"));
            return true;
        }
        const int start = m_pos;
        while (m_pos < m_text.size() && !isDelimiter(m_text[m_pos])) {
            if (m_text[m_pos] == '"')
                return fail(m_line, QStringLiteral("quote inside an unquoted word"));
            if (isControl(m_text[m_pos]))
                return fail(m_line, QStringLiteral("control character in a word"));
            if (m_pos - start >= kDatMaxFieldBytes)
                return fail(m_line, QStringLiteral("field longer than %1 bytes").arg(kDatMaxFieldBytes));
            ++m_pos;
        }
        token->kind = TokenKind::Word;
        token->text = m_text.mid(start, m_pos - start);
        return true;
    }

    // Reads the fields of a block whose '(' (on `openLine`) was just read,
    // up to and including its ')'.
    bool parseBlock(int openLine, int depth, QVector<Node> *children)
    {
        if (depth > kDatMaxNesting)
            return fail(openLine, QStringLiteral("blocks nested more than %1 deep").arg(kDatMaxNesting));
        for (;;) {
            Token key;
            if (!next(&key))
                return false;
            if (key.kind == TokenKind::Close)
                return true;
            if (key.kind == TokenKind::End)
                return fail(key.line, QStringLiteral("unexpected end of the file: '(' opened on line %1 is not closed").arg(openLine));
            if (key.kind != TokenKind::Word)
                return fail(key.line, QStringLiteral("expected a field name, found %1").arg(describe(key)));
            Token value;
            if (!next(&value))
                return false;
            Node node;
            node.key = key.text;
            node.line = key.line;
            switch (value.kind) {
            case TokenKind::Word:
            case TokenKind::Quoted:
                node.text = value.text;
                break;
            case TokenKind::Open:
                node.isBlock = true;
                if (!parseBlock(value.line, depth + 1, &node.children))
                    return false;
                break;
            case TokenKind::Close:
                return fail(value.line, QStringLiteral("field '%1' has no value").arg(QString::fromUtf8(key.text)));
            case TokenKind::End:
                return fail(value.line, QStringLiteral("unexpected end of the file: '(' opened on line %1 is not closed").arg(openLine));
            }
            children->append(std::move(node));
        }
    }

    bool parseFile(DatFile *file)
    {
        for (;;) {
            Token name;
            if (!next(&name))
                return false;
            if (name.kind == TokenKind::End)
                return true;
            if (name.kind != TokenKind::Word)
                return fail(name.line, QStringLiteral("expected a block name, found %1").arg(describe(name)));
            Token open;
            if (!next(&open))
                return false;
            if (open.kind != TokenKind::Open)
                return fail(open.line, QStringLiteral("expected '(' after '%1', found %2").arg(QString::fromUtf8(name.text), describe(open)));
            QVector<Node> children;
            if (!parseBlock(open.line, 1, &children))
                return false;
            if (name.text == "clrmamepro") {
                if (!readHeader(children, file))
                    return false;
            } else if (name.text == "game") {
                DatGame game;
                game.line = name.line;
                if (!readGame(children, &game))
                    return false;
                file->games.append(std::move(game));
            }
        }
    }

    bool requireValue(const Node &node)
    {
        if (node.isBlock)
            return fail(node.line, QStringLiteral("field '%1' must be a value, not a block").arg(QString::fromUtf8(node.key)));
        return true;
    }

    bool valueText(const Node &node, QString *out)
    {
        if (!requireValue(node))
            return false;
        *out = QString::fromUtf8(node.text);
        return true;
    }

    bool readHeader(const QVector<Node> &children, DatFile *file)
    {
        for (const Node &node : children) {
            if (node.key == "name" && !valueText(node, &file->name))
                return false;
            if (node.key == "version" && !valueText(node, &file->version))
                return false;
        }
        return true;
    }

    bool readGame(const QVector<Node> &children, DatGame *game)
    {
        for (const Node &node : children) {
            bool ok = true;
            if (node.key == "name")
                ok = valueText(node, &game->name);
            else if (node.key == "comment")
                ok = valueText(node, &game->comment);
            else if (node.key == "region")
                ok = valueText(node, &game->region);
            else if (node.key == "serial")
                ok = valueText(node, &game->serial);
            else if (node.key == "publisher")
                ok = valueText(node, &game->publisher);
            else if (node.key == "releaseyear")
                ok = valueText(node, &game->releaseYear);
            else if (node.key == "rom") {
                if (!node.isBlock)
                    return fail(node.line, QStringLiteral("'rom' must be a block"));
                DatRom rom;
                if (!readRom(node.children, &rom))
                    return false;
                game->roms.append(std::move(rom));
            }
            if (!ok)
                return false;
        }
        return true;
    }

    bool readHex(const Node &node, int digits, QByteArray *out)
    {
        if (!requireValue(node))
            return false;
        const QByteArray &text = node.text;
        bool valid = text.size() == digits;
        for (int i = 0; valid && i < text.size(); ++i) {
            const char c = text[i];
            valid = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        }
        if (!valid)
            return fail(node.line, QStringLiteral("%1 is not %2 hexadecimal digits: '%3'")
                                       .arg(QString::fromUtf8(node.key)).arg(digits).arg(QString::fromUtf8(text)));
        *out = QByteArray::fromHex(text);
        return true;
    }

    bool readRom(const QVector<Node> &children, DatRom *rom)
    {
        for (const Node &node : children) {
            bool ok = true;
            if (node.key == "name") {
                ok = valueText(node, &rom->name);
            } else if (node.key == "serial") {
                ok = valueText(node, &rom->serial);
            } else if (node.key == "size") {
                if (!requireValue(node))
                    return false;
                bool number = !node.text.isEmpty() && node.text.size() <= 10;
                for (char c : node.text)
                    number = number && c >= '0' && c <= '9';
                const qulonglong value = number ? node.text.toULongLong() : 0;
                if (!number || value > 0xFFFFFFFFull)
                    return fail(node.line, QStringLiteral("size is not a byte count below 4 GiB: '%1'").arg(QString::fromUtf8(node.text)));
                rom->size = uint32_t(value);
                rom->hasSize = true;
            } else if (node.key == "crc") {
                QByteArray raw;
                ok = readHex(node, 8, &raw);
                if (ok) {
                    rom->crc = (uint32_t(uint8_t(raw[0])) << 24) | (uint32_t(uint8_t(raw[1])) << 16)
                        | (uint32_t(uint8_t(raw[2])) << 8) | uint32_t(uint8_t(raw[3]));
                    rom->hasCrc = true;
                }
            } else if (node.key == "md5") {
                ok = readHex(node, 32, &rom->md5);
            } else if (node.key == "sha1") {
                ok = readHex(node, 40, &rom->sha1);
            }
            if (!ok)
                return false;
        }
        return true;
    }

    const QByteArray &m_text;
    const QString m_fileName;
    int m_pos = 0;
    int m_line = 1;
    QString m_error;
};

} // namespace

bool parse_dat(const QByteArray &text, const QString &fileName, DatFile *out, QString *error)
{
    if (text.size() > kDatMaxFileBytes) {
        if (error)
            *error = QStringLiteral("%1: larger than %2 MiB").arg(fileName).arg(kDatMaxFileBytes / (1024 * 1024));
        return false;
    }
    return DatReader(text, fileName).read(out, error);
}

bool load_dat_file(const QString &path, DatFile *out, QString *error)
{
    const QString fileName = QFileInfo(path).fileName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1: cannot be read: %2").arg(fileName, file.errorString());
        return false;
    }
    if (file.size() > kDatMaxFileBytes) {
        if (error)
            *error = QStringLiteral("%1: larger than %2 MiB").arg(fileName).arg(kDatMaxFileBytes / (1024 * 1024));
        return false;
    }
    const QByteArray text = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        if (error)
            *error = QStringLiteral("%1: cannot be read: %2").arg(fileName, file.errorString());
        return false;
    }
    return parse_dat(text, fileName, out, error);
}

/*
 * Reads a DAT in either of its two forms and delivers its games one by one to a sink. read_dat
 * peeks at the first bytes and passes XML to read_logiqx_dat and anything else to ClrMameReader,
 * where ChunkReader supplies bytes, next() makes tokens of them and readFields() gives key and
 * value pairs to a callback for each kind of block. stream_dat_file checks a path before it reads,
 * while load_dat_file and parse_dat collect the games and fill the caller's DatFile only on
 * success. A sink may have received games before a later error, so its user must discard them when
 * the result is false.
 */
#include "cart/dat_parser.h"

#include "cart/dat_fields.h"
#include "cart/dat_logiqx.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr int kChunkBytes = 64 * 1024;

QString tooLarge(const QString &fileName)
{
    return QStringLiteral("%1: larger than %2 MiB").arg(fileName).arg(kDatMaxFileBytes / (1024 * 1024));
}

// The code is padded to two digits, so byte 1 reads as 0x01.
QString controlMessage(char c)
{
    return QStringLiteral("control character 0x%1").arg(int(static_cast<unsigned char>(c)), 2, 16, QLatin1Char('0'));
}

// The device read in chunks, so that no more than one chunk of the text is
// ever held.
class ChunkReader {
public:
    explicit ChunkReader(QIODevice *device) : m_device(device), m_chunk(kChunkBytes, Qt::Uninitialized) {}

    // The next byte without consuming it, or -1 at the end (or on an error).
    int peek()
    {
        // Position and length are both 0 at the start, so the first call fills the chunk too.
        if (m_pos == m_length && !refill())
            return -1;
        // The cast keeps byte 0xFF at 255, apart from the -1 that means the end.
        return static_cast<unsigned char>(m_chunk[m_pos]);
    }
    // Like skip(), it does not look at the chunk's end: call it only after a peek() that returned
    // a byte.
    void advance() { ++m_pos; }
    // The bytes of the current chunk from the next one on; valid after a
    // peek() that did not return -1.
    const char *current() const { return m_chunk.constData() + m_pos; }
    int available() const { return m_length - m_pos; }
    void skip(int n) { m_pos += n; }
    bool failed() const { return m_failed; }
    bool tooLarge() const { return m_total > kDatMaxFileBytes; }

private:
    // Overwrites the chunk, so a pointer from current() is not valid beyond the next peek(). It is
    // called only when every byte held has been consumed.
    bool refill()
    {
        if (tooLarge())
            return false;
        const qint64 n = m_device->read(m_chunk.data(), m_chunk.size());
        // Callers of peek() see -1 for an error and for the end alike; this flag lets read() tell
        // them apart.
        if (n < 0)
            m_failed = true;
        if (n <= 0)
            return false;
        m_length = int(n);
        m_pos = 0;
        // Counts what was read, not what was parsed. A file of exactly kDatMaxFileBytes passes;
        // the chunk that goes beyond it makes this call return false.
        m_total += n;
        return !tooLarge();
    }

    QIODevice *m_device;
    QByteArray m_chunk;
    int m_length = 0;
    int m_pos = 0;
    qint64 m_total = 0;
    bool m_failed = false;
};

// Word and Quoted are kept apart because a block or field name must be unquoted, while a value may
// be either.
enum class TokenKind { Word, Quoted, Open, Close, End };

// The text stays empty for parentheses and the end. A token cannot span lines, so one line number
// is enough.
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

// A recursive descent parser that takes one token at a time and never puts one back. A method that
// returns false has recorded its error through fail(), or met a call that did, and its callers
// just pass the false on.
class ClrMameReader {
public:
    ClrMameReader(QIODevice *device, const QString &fileName, const DatGameSink &sink)
        : m_in(device), m_fileName(fileName), m_sink(sink)
    {
    }

    // The error is written only on failure and may be null. *header can hold some fields even
    // then.
    bool read(DatHeader *header, QString *error)
    {
        const bool ok = parseFile(header);
        // A file cut short by the size limit or a read error is refused as a
        // whole, whatever the parser made of its truncated text.
        if (m_in.tooLarge())
            m_error = tooLarge(m_fileName);
        else if (m_in.failed())
            m_error = QStringLiteral("%1: cannot be read").arg(m_fileName);
        else if (ok)
            return true;
        if (error)
            *error = m_error;
        return false;
    }

private:
    bool fail(int line, const QString &what)
    {
        // The first error stays, being the one closest to the cause.
        if (m_error.isEmpty())
            m_error = QStringLiteral("%1:%2: %3").arg(m_fileName).arg(line).arg(what);
        return false;
    }

    static bool isSpace(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    // The end of the file, -1, counts as a delimiter, so a last word or closing quote needs no
    // blank after it.
    static bool isDelimiter(int c) { return c < 0 || isSpace(c) || c == '(' || c == ')'; }
    // Bytes from 0x80 up are not control characters, which lets UTF-8 text through. The end, -1,
    // is excluded too.
    static bool isControl(int c) { return (c < 0x20 && c >= 0 && !isSpace(c) && c != ' ') || c == 0x7F; }

    // Appends to `text` the run of bytes for which `accept` holds, across
    // chunks; false when the run would pass the field limit.
    template <typename Accept>
    bool takeRun(QByteArray *text, Accept accept)
    {
        // A run that reaches the end of the chunk goes on in the next: with 10 bytes left here and
        // 5 more there, the first pass takes 10, peek() refills, and the second takes 5 and stops.
        // The byte that ends the run is not consumed, so the caller can look at it.
        while (m_in.peek() >= 0) {
            const char *p = m_in.current();
            const int n = m_in.available();
            int i = 0;
            while (i < n && accept(static_cast<unsigned char>(p[i])))
                ++i;
            // Checked before the append, so the text never grows beyond the limit; a field of
            // exactly that length passes.
            if (text->size() + i > kDatMaxFieldBytes)
                return fail(m_line, QStringLiteral("field longer than %1 bytes").arg(kDatMaxFieldBytes));
            text->append(p, i);
            m_in.skip(i);
            if (i < n)
                break;
        }
        return true;
    }

    bool next(Token *token)
    {
        int c = m_in.peek();
        while (c >= 0 && isSpace(c)) {
            const char *p = m_in.current();
            const int n = m_in.available();
            int i = 0;
            for (; i < n && isSpace(static_cast<unsigned char>(p[i])); ++i) {
                // Only the line feed counts, so a CR LF pair is one line. No other place needs to
                // count, since line feeds occur in no token.
                if (p[i] == '\n')
                    ++m_line;
            }
            m_in.skip(i);
            c = m_in.peek();
        }
        // Taken after the blanks, so the token carries the line it starts on.
        token->line = m_line;
        token->text.clear();
        if (c < 0) {
            token->kind = TokenKind::End;
            return true;
        }
        if (isControl(c))
            return fail(m_line, controlMessage(char(c)));
        // Parentheses are tokens by themselves and need no blanks around them: "rom(" gives a word
        // and an opening.
        if (c == '(' || c == ')') {
            token->kind = c == '(' ? TokenKind::Open : TokenKind::Close;
            m_in.advance();
            return true;
        }
        // Within quotes, blanks and parentheses are plain text. There is no escape character, so
        // the next quote closes the text.
        if (c == '"') {
            m_in.advance();
            if (!takeRun(&token->text, [](int b) { return b != '"' && !isControl(b) && b != '\n' && b != '\r'; }))
                return false;
            // The run has ended at one of four things: the end of the file, a line break, a
            // control character or the closing quote. The tests take them in turn, and only the
            // quote is left for the advance below.
            c = m_in.peek();
            if (c < 0)
                return fail(m_line, QStringLiteral("quoted text not closed before the end of the file"));
            if (c == '\n' || c == '\r')
                return fail(m_line, QStringLiteral("quoted text not closed on its line"));
            if (c != '"')
                return fail(m_line, QStringLiteral("control character in quoted text"));
            m_in.advance();
            token->kind = TokenKind::Quoted;
            // A quoted text followed by ')' is fine, one followed directly by a letter is not.
            if (!isDelimiter(m_in.peek()))
                return fail(m_line, QStringLiteral("text directly after a closing quote"));
            return true;
        }
        // Blanks, parentheses, quotes and control characters have been dealt with above, so the
        // word gets at least one byte.
        if (!takeRun(&token->text, [](int b) { return !isDelimiter(b) && b != '"' && !isControl(b); }))
            return false;
        c = m_in.peek();
        if (c == '"')
            return fail(m_line, QStringLiteral("quote inside an unquoted word"));
        if (isControl(c))
            return fail(m_line, QStringLiteral("control character in a word"));
        token->kind = TokenKind::Word;
        return true;
    }

    // Reads the fields of a block whose '(' (on `openLine`) was just read, up
    // to and including its ')'. For each field calls onField(key, value),
    // which must read the value's block when the value opens one.
    template <typename OnField>
    bool readFields(int openLine, int depth, OnField onField)
    {
        // Nested blocks are read by recursion, so this limit also bounds the call stack.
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
            // A field is one name and one value. In "( name )" the closing parenthesis turns up
            // where the value belongs, which is an error and not an empty field.
            if (value.kind == TokenKind::Close)
                return fail(value.line, QStringLiteral("field '%1' has no value").arg(QString::fromUtf8(key.text)));
            if (value.kind == TokenKind::End)
                return fail(value.line, QStringLiteral("unexpected end of the file: '(' opened on line %1 is not closed").arg(openLine));
            // The callback gets the depth of this block and adds one itself when it reads a block
            // inside it.
            if (!onField(key, value, depth))
                return false;
        }
    }

    // A field this program does not use: its block is read for syntax only.
    bool skip(const Token &value, int depth)
    {
        // A plain value was consumed with its token, so nothing is left to read.
        if (value.kind != TokenKind::Open)
            return true;
        // The callback calls skip() again for each field, so inner blocks are passed over with the
        // same syntax and nesting checks.
        return readFields(value.line, depth + 1, [this](const Token &, const Token &v, int d) { return skip(v, d); });
    }

    // A field given twice keeps its last value. Quoted and unquoted values are treated alike.
    bool text(const Token &key, const Token &value, QString *out)
    {
        if (value.kind == TokenKind::Open)
            return fail(key.line, QStringLiteral("field '%1' must be a value, not a block").arg(QString::fromUtf8(key.text)));
        *out = QString::fromUtf8(value.text);
        return true;
    }

    bool parseFile(DatHeader *header)
    {
        for (;;) {
            Token name;
            if (!next(&name))
                return false;
            // The end is accepted only here, between blocks, so an empty file is a valid DAT
            // without games.
            if (name.kind == TokenKind::End)
                return true;
            if (name.kind != TokenKind::Word)
                return fail(name.line, QStringLiteral("expected a block name, found %1").arg(describe(name)));
            Token open;
            if (!next(&open))
                return false;
            if (open.kind != TokenKind::Open)
                return fail(open.line, QStringLiteral("expected '(' after '%1', found %2").arg(QString::fromUtf8(name.text), describe(open)));
            bool ok;
            // Names are compared byte for byte, so a block named "Game" is skipped and not read as
            // a game.
            if (name.text == "clrmamepro") {
                ok = readFields(open.line, 1, [this, header](const Token &k, const Token &v, int d) {
                    if (k.text == "name")
                        return text(k, v, &header->name);
                    if (k.text == "version")
                        return text(k, v, &header->version);
                    return skip(v, d);
                });
            } else if (name.text == "game") {
                DatGame game;
                game.line = name.line;
                ok = readFields(open.line, 1, [this, &game](const Token &k, const Token &v, int d) {
                    return gameField(k, v, d, &game);
                });
                // The sink gets a game only once its closing parenthesis has been read. It may
                // move the contents out, as the local is not used again.
                if (ok)
                    m_sink(game);
            } else {
                // Depth 0 makes skip() read this block at depth 1, the same as the two kinds
                // above.
                ok = skip(open, 0);
            }
            if (!ok)
                return false;
        }
    }

    bool gameField(const Token &key, const Token &value, int depth, DatGame *game)
    {
        if (key.text == "name")
            return text(key, value, &game->name);
        if (key.text == "comment")
            return text(key, value, &game->comment);
        if (key.text == "region")
            return text(key, value, &game->region);
        if (key.text == "serial")
            return text(key, value, &game->serial);
        if (key.text == "publisher")
            return text(key, value, &game->publisher);
        if (key.text == "releaseyear")
            return text(key, value, &game->releaseYear);
        if (key.text != "rom")
            return skip(value, depth);
        if (value.kind != TokenKind::Open)
            return fail(key.line, QStringLiteral("'rom' must be a block"));
        // m_roms belongs to the reader, so the limit holds for the whole file and not for each
        // game.
        if (++m_roms > kDatMaxRoms)
            return fail(key.line, QStringLiteral("more than %1 roms").arg(kDatMaxRoms));
        DatRom rom;
        if (!readFields(value.line, depth + 1, [this, &rom](const Token &k, const Token &v, int d) {
                return romField(k, v, d, &rom);
            }))
            return false;
        // Reached only when the rom's block was read in full; a failed one ends the whole parse.
        game->roms.append(std::move(rom));
        return true;
    }

    bool romField(const Token &key, const Token &value, int depth, DatRom *rom)
    {
        if (key.text == "name")
            return text(key, value, &rom->name);
        if (key.text == "serial")
            return text(key, value, &rom->serial);
        // An unknown field may hold a block, which is skipped; these five must be plain values. A
        // name added here needs its own branch below, or the last one would check it as a sha1.
        const bool known = key.text == "size" || key.text == "crc" || key.text == "md5" || key.text == "sha1"
            || key.text == "sha256";
        if (!known)
            return skip(value, depth);
        if (value.kind == TokenKind::Open)
            return fail(key.line, QStringLiteral("field '%1' must be a value, not a block").arg(QString::fromUtf8(key.text)));
        QString message;
        bool ok;
        if (key.text == "size") {
            ok = dat_size_value(value.text, &rom->size, &message);
            rom->hasSize = ok;
        } else if (key.text == "crc") {
            QByteArray raw;
            ok = dat_hex_value(key.text, value.text, 8, &raw, &message);
            if (ok) {
                rom->crc = dat_crc_value(raw);
                rom->hasCrc = true;
            }
        } else if (key.text == "md5") {
            ok = dat_hex_value(key.text, value.text, 32, &rom->md5, &message);
        } else if (key.text == "sha256") {
            ok = dat_hex_value(key.text, value.text, 64, &rom->sha256, &message);
        } else {
            ok = dat_hex_value(key.text, value.text, 40, &rom->sha1, &message);
        }
        // The helpers fill in the message without a place, so the line of the field name is added
        // here.
        return ok || fail(key.line, message);
    }

    ChunkReader m_in;
    const QString m_fileName;
    const DatGameSink &m_sink;
    int m_line = 1;
    int m_roms = 0;
    QString m_error;
};

bool startsWithMarkup(QIODevice *device)
{
    // A byte order mark (UTF-8, or UTF-16 of either byte order), then
    // blanks, then '<' for XML.
    char probe[256];
    // peek() leaves the bytes in the device for the parser that is chosen. With a failed or empty
    // read n is below 1, the result is false and the text form is tried.
    const qint64 n = device->peek(probe, sizeof probe);
    qint64 i = 0;
    int unit = 1;
    bool bigEndian = false;
    if (n >= 3 && probe[0] == '\xEF' && probe[1] == '\xBB' && probe[2] == '\xBF') {
        i = 3;
    } else if (n >= 2 && (probe[0] == '\xFF' || probe[0] == '\xFE') && probe[1] == (probe[0] == '\xFF' ? '\xFE' : '\xFF')) {
        i = 2;
        unit = 2;
        bigEndian = probe[0] == '\xFE';
    }
    // Reads the unit at k and needs k + unit <= n, which both uses test first. For FF FE 0A 00 3C
    // 00 the scan starts at 2, skips 000A, and finds 003C, a '<', at 4.
    const auto at = [&](qint64 k) -> int {
        if (unit == 1)
            return static_cast<unsigned char>(probe[k]);
        const int high = static_cast<unsigned char>(probe[bigEndian ? k : k + 1]);
        const int low = static_cast<unsigned char>(probe[bigEndian ? k + 1 : k]);
        return high << 8 | low;
    };
    while (i + unit <= n && (at(i) == ' ' || at(i) == '\t' || at(i) == '\r' || at(i) == '\n'))
        i += unit;
    return i + unit <= n && at(i) == '<';
}

} // namespace

bool dat_size_value(const QByteArray &text, uint32_t *out, QString *message)
{
    // Ten digits are enough for 4294967295 and too few to overflow 64 bits. 4294967296 passes this
    // test and is refused by the comparison below; signs and blanks are refused as well.
    bool number = !text.isEmpty() && text.size() <= 10;
    for (char c : text)
        number = number && c >= '0' && c <= '9';
    const qulonglong value = number ? text.toULongLong() : 0;
    if (!number || value > 0xFFFFFFFFull) {
        *message = QStringLiteral("size is not a byte count below 4 GiB: '%1'").arg(QString::fromUtf8(text));
        return false;
    }
    *out = uint32_t(value);
    return true;
}

bool dat_hex_value(const QByteArray &key, const QByteArray &text, int digits, QByteArray *out, QString *message)
{
    // The digits are checked before the conversion because QByteArray::fromHex passes over invalid
    // characters without an error. On failure *out is left as it was.
    bool valid = text.size() == digits;
    for (int i = 0; valid && i < text.size(); ++i) {
        const char c = text[i];
        valid = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }
    if (!valid) {
        *message = QStringLiteral("%1 is not %2 hexadecimal digits: '%3'")
                       .arg(QString::fromUtf8(key)).arg(digits).arg(QString::fromUtf8(text));
        return false;
    }
    *out = QByteArray::fromHex(text);
    return true;
}

uint32_t dat_crc_value(const QByteArray &raw)
{
    // Needs at least four bytes, the first being the highest: DE AD BE EF gives 0xDEADBEEF. The
    // casts to uint8_t stop a negative char from spreading its sign into the upper bits.
    return (uint32_t(uint8_t(raw[0])) << 24) | (uint32_t(uint8_t(raw[1])) << 16) | (uint32_t(uint8_t(raw[2])) << 8)
        | uint32_t(uint8_t(raw[3]));
}

bool read_dat(QIODevice *device, const QString &fileName, DatHeader *header, const DatGameSink &sink, QString *error)
{
    // Both readers fill this local, so the caller's header is untouched on failure and may be
    // null.
    DatHeader found;
    const bool ok = startsWithMarkup(device) ? read_logiqx_dat(device, fileName, &found, sink, error)
                                             : ClrMameReader(device, fileName, sink).read(&found, error);
    if (ok && header)
        *header = found;
    return ok;
}

bool parse_dat(const QByteArray &text, const QString &fileName, DatFile *out, QString *error)
{
    // The XML form has no count of its total size, so for text given in memory the limit is
    // applied here.
    if (text.size() > kDatMaxFileBytes) {
        if (error)
            *error = tooLarge(fileName);
        return false;
    }
    QBuffer buffer;
    buffer.setData(text);
    buffer.open(QIODevice::ReadOnly);
    DatFile file;
    file.fileName = fileName;
    DatHeader header;
    // The sink takes the game's contents by move, which both readers allow.
    if (!read_dat(&buffer, fileName, &header, [&file](DatGame &game) { file.games.append(std::move(game)); }, error))
        return false;
    file.name = header.name;
    file.version = header.version;
    *out = std::move(file);
    return true;
}

bool stream_dat_file(const QString &path, const QString &displayName, DatHeader *header, const DatGameSink &sink,
                     QString *error)
{
    // The name is used in messages only; the file is always opened by its path.
    const QString fileName = displayName.isEmpty() ? QFileInfo(path).fileName() : displayName;
    const QFileInfo info(path);
    // A FIFO or device named *.dat would block or never end; only regular
    // files are DATs.
    if (info.exists() && !info.isFile()) {
        if (error)
            *error = QStringLiteral("%1: cannot be read: not a regular file").arg(fileName);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1: cannot be read: %2").arg(fileName, file.errorString());
        return false;
    }
    // Refuses a large file before any game reaches the sink. The text reader also counts as it
    // reads, which covers a file that grows meanwhile.
    if (file.size() > kDatMaxFileBytes) {
        if (error)
            *error = tooLarge(fileName);
        return false;
    }
    return read_dat(&file, fileName, header, sink, error);
}

bool load_dat_file(const QString &path, DatFile *out, QString *error, const QString &displayName)
{
    DatFile file;
    // The name is settled here and passed on as the display name, so the messages and the result
    // use the same one.
    file.fileName = displayName.isEmpty() ? QFileInfo(path).fileName() : displayName;
    DatHeader header;
    if (!stream_dat_file(path, file.fileName, &header, [&file](DatGame &game) { file.games.append(std::move(game)); },
                         error))
        return false;
    file.name = header.name;
    file.version = header.version;
    *out = std::move(file);
    return true;
}

/*
 * Parses an XML DAT as a stream and hands each game to the sink when its closing tag is read, so
 * one game at a time is held here. Bytes pass from the device through MarkupGuard into the XML
 * reader, and LogiqxReader::parse sorts the resulting events by nesting depth: the root at 1, a
 * header or game at 2, their fields at 3. When the guard ends the stream, the XML reader only sees
 * its input run out, so the guard is asked for the reason first. Games already handed over are not
 * taken back when a later part fails.
 */
#include "cart/dat_logiqx.h"

#include "cart/dat_fields.h"

#include <QXmlStreamReader>

namespace {

// The XML reader holds a whole tag or text in memory before it reports it,
// and checks each attribute of an element against all the others before it,
// so neither the limit on a field nor the cost of a tag can wait for the
// reader: this passes the DAT through and ends it at the first stretch of
// more than kMaxRun bytes without a '<' or '>', or at the first element with
// more than kDatMaxAttributes attributes. It reads UTF-8 and, after its
// byte-order mark, UTF-16 of either byte order, one code unit at a time.
class MarkupGuard : public QIODevice {
public:
    // Looser than the limit on a field, which is applied to decoded text: there the five
    // characters of an ampersand entity are one, while here they count as five.
    static constexpr int kMaxRun = 16 * kDatMaxFieldBytes;
    enum class Stop { None, Run, Attributes };

    // The source is borrowed and must be open already. The guard opens itself at once, since the
    // XML reader reads it like any other device.
    explicit MarkupGuard(QIODevice *source) : m_source(source) { open(QIODevice::ReadOnly); }
    // The scan keeps its state from byte to byte, so the bytes must pass once and in order; a
    // sequential device cannot be sought in.
    bool isSequential() const override { return true; }
    Stop stopped() const { return m_stop; }

protected:
    qint64 readData(char *data, qint64 maxSize) override
    {
        if (m_stop != Stop::None)
            return -1;
        const qint64 n = m_source->read(data, maxSize);
        for (qint64 i = 0; i < n; ++i) {
            // The bytes before the offending one are still delivered, and the next call returns
            // -1. When the source ends or fails, the loop does nothing and its result is passed
            // on.
            if (!takeByte(static_cast<unsigned char>(data[i])))
                return i;
        }
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    enum class Width { Unknown, Byte, Utf16Le, Utf16Be };
    enum class State { Text, TagStart, Element, Other };

    bool takeByte(unsigned char byte)
    {
        const qint64 offset = m_offset++;
        // Two bytes are held back until both are known. FF FE or FE FF sets the UTF-16 order;
        // other bytes are replayed through takeUnit(), so that a '<' at offset 0 is not missed.
        if (offset < 2) {
            m_first[offset] = byte;
            if (offset == 0)
                return true;
            m_width = m_first[0] == 0xFF && m_first[1] == 0xFE ? Width::Utf16Le
                : m_first[0] == 0xFE && m_first[1] == 0xFF     ? Width::Utf16Be
                                                               : Width::Byte;
            if (m_width != Width::Byte)
                return true; // the byte-order mark
            return takeUnit(m_first[0]) && takeUnit(m_first[1]);
        }
        if (m_width == Width::Byte)
            return takeUnit(byte);
        // The mark fills offsets 0 and 1, so units start at even offsets. m_low keeps the first
        // byte of a unit, in big-endian order the high half: 3C 00 little-endian and 00 3C
        // big-endian both give '<'.
        if (offset % 2 == 0) {
            m_low = byte;
            return true;
        }
        return takeUnit(m_width == Width::Utf16Le ? char16_t(m_low | byte << 8) : char16_t(m_low << 8 | byte));
    }

    bool takeUnit(char16_t unit)
    {
        if (unit == u'<' || unit == u'>')
            m_run = 0;
        else if (++m_run > kMaxRun)
            return stop(Stop::Run);
        switch (m_state) {
        case State::Text:
            if (unit == u'<')
                m_state = State::TagStart;
            break;
        // The unit after '<' decides the kind of tag. An element's first unit is taken again in
        // the new state, and that call cannot recurse further because the state is no longer
        // TagStart.
        case State::TagStart:
            m_state = unit == u'!' || unit == u'?' || unit == u'/' ? State::Other : State::Element;
            m_attributes = 0;
            m_quote = 0;
            return m_state == State::Element ? takeUnit(unit) : true;
        // Only an '=' outside quotes counts as an attribute, and only a '>' outside quotes ends
        // the tag: b="x>y=z" c='1' counts as two.
        case State::Element:
            if (m_quote) {
                if (unit == m_quote)
                    m_quote = 0;
            } else if (unit == u'"' || unit == u'\'') {
                m_quote = unit;
            } else if (unit == u'=') {
                if (++m_attributes > kDatMaxAttributes)
                    return stop(Stop::Attributes);
            } else if (unit == u'>') {
                m_state = State::Text;
            }
            break;
        case State::Other:
            if (unit == u'>')
                m_state = State::Text;
            break;
        }
        return true;
    }

    bool stop(Stop why)
    {
        m_stop = why;
        return false;
    }

    QIODevice *m_source;
    qint64 m_offset = 0;
    unsigned char m_first[2] = {};
    unsigned char m_low = 0;
    Width m_width = Width::Unknown;
    State m_state = State::Text;
    char16_t m_quote = 0;
    int m_attributes = 0;
    int m_run = 0;
    Stop m_stop = Stop::None;
};

// Serves a single DAT, as the rom count and the error are not reset. The sink is held by reference
// and must outlive the reader.
class LogiqxReader {
public:
    LogiqxReader(QIODevice *device, const QString &fileName, const DatGameSink &sink)
        : m_guard(device), m_xml(&m_guard), m_fileName(fileName), m_sink(sink)
    {
    }

    bool read(DatHeader *header, QString *error)
    {
        // On failure *header may already hold fields read before the error.
        if (parse(header))
            return true;
        if (error)
            *error = m_error;
        return false;
    }

private:
    int line() const { return int(m_xml.lineNumber()); }

    bool fail(const QString &what)
    {
        m_error = QStringLiteral("%1:%2: %3").arg(m_fileName).arg(line()).arg(what);
        return false;
    }

    bool tooLong() { return fail(QStringLiteral("field longer than %1 bytes").arg(kDatMaxFieldBytes)); }

    bool attribute(const char *name, QString *out)
    {
        // A missing attribute reads as an empty value and is no error.
        const QStringRef value = m_xml.attributes().value(QLatin1String(name));
        if (value.size() > kDatMaxFieldBytes)
            return tooLong();
        *out = value.toString();
        return true;
    }

    // The values of a <rom/> element, checked as the text form checks them.
    bool readRom(DatRom *rom)
    {
        // The count runs over the whole DAT, not over one game.
        if (++m_roms > kDatMaxRoms)
            return fail(QStringLiteral("more than %1 roms").arg(kDatMaxRoms));
        if (!attribute("name", &rom->name) || !attribute("serial", &rom->serial))
            return false;
        const QXmlStreamAttributes attributes = m_xml.attributes();
        QString message;
        const QByteArray size = attributes.value(QLatin1String("size")).toLatin1();
        // Presence is tested, not emptiness: an empty size is an error, a missing one is accepted.
        if (attributes.hasAttribute(QLatin1String("size"))) {
            if (!dat_size_value(size.left(kDatMaxFieldBytes), &rom->size, &message))
                return fail(message);
            rom->hasSize = true;
        }
        // Two digits make one raw byte, so the 40 digits of sha1 give 20 bytes in *rom.
        const struct {
            const char *key;
            int digits;
            QByteArray *out;
        } digests[] = {{"md5", 32, &rom->md5}, {"sha1", 40, &rom->sha1}, {"sha256", 64, &rom->sha256}};
        QByteArray raw;
        if (attributes.hasAttribute(QLatin1String("crc"))) {
            const QByteArray crc = attributes.value(QLatin1String("crc")).toLatin1().left(kDatMaxFieldBytes);
            if (!dat_hex_value("crc", crc, 8, &raw, &message))
                return fail(message);
            rom->crc = dat_crc_value(raw);
            // Zero is a possible CRC-32, so a flag has to tell it from a missing one.
            rom->hasCrc = true;
        }
        for (const auto &digest : digests) {
            if (!attributes.hasAttribute(QLatin1String(digest.key)))
                continue;
            const QByteArray text = attributes.value(QLatin1String(digest.key)).toLatin1().left(kDatMaxFieldBytes);
            if (!dat_hex_value(digest.key, text, digest.digits, digest.out, &message))
                return fail(message);
        }
        return true;
    }

    // Where the text of the element just opened at `depth` goes, if anywhere.
    QString *textTarget(int depth, const QStringRef &name, DatHeader *header)
    {
        if (depth != 3)
            return nullptr;
        if (m_inHeader) {
            if (name == QLatin1String("name"))
                return &header->name;
            if (name == QLatin1String("version"))
                return &header->version;
        } else if (m_inGame) {
            if (name == QLatin1String("description"))
                return &m_game.comment;
            if (name == QLatin1String("year"))
                return &m_game.releaseYear;
            // Both names fill one field; when a game has both, the one that closes last stays.
            if (name == QLatin1String("manufacturer") || name == QLatin1String("publisher"))
                return &m_game.publisher;
            if (name == QLatin1String("serial"))
                return &m_game.serial;
        }
        return nullptr;
    }

    bool startElement(int depth, DatHeader *header)
    {
        // The reader keeps a stack of open elements; hostile nesting must not
        // grow it without end.
        if (depth > kDatMaxNesting)
            return fail(QStringLiteral("elements nested more than %1 deep").arg(kDatMaxNesting));
        const QStringRef name = m_xml.name();
        if (depth == 1) {
            if (name != QLatin1String("datafile"))
                return fail(QStringLiteral("not a Logiqx DAT: the root element is <%1>, not <datafile>")
                                .arg(name.left(64).toString()));
            return true;
        }
        if (depth == 2) {
            // Any other element at this depth leaves both flags false, so its children find no
            // text target.
            m_inHeader = name == QLatin1String("header");
            m_inGame = name == QLatin1String("game") || name == QLatin1String("machine");
            if (m_inGame) {
                m_game = DatGame();
                m_game.line = line();
                return attribute("name", &m_game.name);
            }
            return true;
        }
        if (depth == 3 && m_inGame && name == QLatin1String("rom")) {
            DatRom rom;
            if (!readRom(&rom))
                return false;
            m_game.roms.append(std::move(rom));
            return true;
        }
        // The first release with a region wins; later ones fall through to textTarget(), which has
        // no field for them.
        if (depth == 3 && m_inGame && name == QLatin1String("release") && m_game.region.isEmpty())
            return attribute("region", &m_game.region);
        // Set anew for each element that gets here, so text is kept only from a field without
        // child elements.
        m_target = textTarget(depth, name, header);
        m_text.clear();
        return true;
    }

    bool parse(DatHeader *header)
    {
        int depth = 0;
        // atEnd() is also true after a parse error; the checks below the loop tell the cases
        // apart.
        while (!m_xml.atEnd()) {
            switch (m_xml.readNext()) {
            case QXmlStreamReader::StartElement:
                if (!startElement(++depth, header))
                    return false;
                break;
            // The text of one element can arrive in several pieces, so it is added up and measured
            // after each.
            case QXmlStreamReader::Characters:
                if (m_target) {
                    m_text += m_xml.text();
                    if (m_text.size() > kDatMaxFieldBytes)
                        return tooLong();
                }
                break;
            case QXmlStreamReader::EndElement:
                if (m_target) {
                    *m_target = m_text;
                    m_target = nullptr;
                }
                // The depth still counts the element being closed, so the game's fields are
                // complete here. The sink may move the contents out, because m_game is replaced
                // when the next game opens.
                if (depth == 2 && m_inGame)
                    m_sink(m_game);
                if (depth == 2)
                    m_inGame = m_inHeader = false;
                --depth;
                break;
            default:
                break;
            }
        }
        if (m_guard.stopped() == MarkupGuard::Stop::Run)
            return fail(QStringLiteral("more than %1 bytes without markup").arg(MarkupGuard::kMaxRun));
        if (m_guard.stopped() == MarkupGuard::Stop::Attributes)
            return fail(QStringLiteral("an element with more than %1 attributes").arg(kDatMaxAttributes));
        if (m_xml.hasError())
            return fail(m_xml.errorString());
        return true;
    }

    // Must stay declared before m_xml: members are built in this order, and the XML reader is
    // given a guard that is already open.
    MarkupGuard m_guard;
    QXmlStreamReader m_xml;
    const QString m_fileName;
    const DatGameSink &m_sink;
    bool m_inHeader = false;
    bool m_inGame = false;
    DatGame m_game;
    QString *m_target = nullptr; // text of the element open at depth 3
    QString m_text;
    int m_roms = 0;
    QString m_error;
};

} // namespace

bool read_logiqx_dat(QIODevice *device, const QString &fileName, DatHeader *header, const DatGameSink &sink,
                     QString *error)
{
    return LogiqxReader(device, fileName, sink).read(header, error);
}

/*
 * Converts Variants to CBOR and back in two ways. The tree way goes through QCborValue: encode and
 * decode, with tags for dates, object references and two-dimensional arrays. The straight way has
 * Writer, driven by write(), put the bytes straight into one buffer, and Reader read them straight
 * back. Reader throws LongWay at anything it does not handle, and the caller then redoes the whole
 * body the tree way. encodeFrame writes a frame header slot followed by one CBOR map and fills in
 * the body length last. decodeAnswer reads the map straight, falling back to FrameReader::parse.
 * cbor::MaxDepth is checked on every path.
 */
#include "VariantCbor.h"

#include "Frame.h"
#include "Protocol.h"
#include "core/Exception.h"

#include <QCborArray>
#include <QtEndian>

#include <cstring>

namespace tessaro::transport {

ObjectMapper::~ObjectMapper() = default;

namespace {

QCborValue encode(const Variant &v, ObjectMapper *mapper, int depth);

// A two-dimensional array is flattened row by row: for 2 x 3 the order is (0,0), (0,1), (0,2),
// (1,0), and so on. Each element is one level deeper than the array.
QCborArray encodeItems(const Variant &v, ObjectMapper *mapper, int depth)
{
    QCborArray items;
    if (v.dimCount() == 2) {
        for (int i = 0; i < v.length(1); ++i)
            for (int j = 0; j < v.length(2); ++j)
                items.append(encode(v.at(i, j), mapper, depth + 1));
    } else {
        for (int i = 0; i < v.length(1); ++i)
            items.append(encode(v.at(i), mapper, depth + 1));
    }
    return items;
}

// The tree way's encoder; Empty is CBOR undefined and Null is CBOR null, and decode() maps them
// back the same way.
QCborValue encode(const Variant &v, ObjectMapper *mapper, int depth)
{
    // The top value is at depth 0 and each array level adds one, so an element at depth MaxDepth +
    // 1 throws.
    if (depth > cbor::MaxDepth)
        throw Exception(QStringLiteral("A value nests arrays more than %1 levels deep").arg(cbor::MaxDepth));
    switch (v.kind()) {
    case Variant::Kind::Empty:
        return QCborValue(QCborSimpleType::Undefined);
    case Variant::Kind::Null:
        return QCborValue(nullptr);
    case Variant::Kind::Integer:
        return QCborValue(v.toInt64());
    case Variant::Kind::Float:
        return QCborValue(v.toDouble());
    case Variant::Kind::Boolean:
        return QCborValue(v.toBool());
    case Variant::Kind::Text:
        return QCborValue(v.toString());
    case Variant::Kind::Date: {
        const QDateTime dt = v.toDateTime();
        // An invalid date is sent as the tag with an empty string, which decodeTag turns back into
        // an invalid QDateTime.
        return QCborValue(QCborTag(cbor::TagDate), dt.isValid() ? dt.toString(Qt::ISODateWithMs) : QString());
    }
    case Variant::Kind::Object:
        // An object can only travel as an integer id from the mapper, so without a mapper it
        // cannot be encoded.
        if (!mapper)
            throw Exception(QStringLiteral("An automation object cannot be sent here"));
        return QCborValue(QCborTag(cbor::TagObject), mapper->idForObject(v.toObject()));
    case Variant::Kind::Array:
        // A two-dimensional array becomes TagArray2 around [rows, columns, flat items]; any other
        // array becomes a plain CBOR array.
        if (v.dimCount() == 2)
            return QCborValue(
                QCborTag(cbor::TagArray2), QCborArray { v.length(1), v.length(2), encodeItems(v, mapper, depth) });
        return encodeItems(v, mapper, depth);
    }
    return {};
}

// Decoding failures throw ProtocolError, while the encoding failures above throw Exception.
[[noreturn]] void malformed(const QString &what)
{
    throw ProtocolError(QStringLiteral("Malformed value: %1").arg(what));
}

// Carries the mapper that resolves object ids and maxExtent, the bound on each dimension of a
// two-dimensional array.
struct Decoder {
    ObjectMapper *mapper;
    qint64 maxExtent;
};

Variant decode(const QCborValue &c, const Decoder &d, int depth);

VariantList decodeItems(const QCborArray &items, const Decoder &d, int depth)
{
    VariantList out;
    out.reserve(items.size());
    for (const QCborValue &item : items)
        out.append(decode(item, d, depth + 1));
    return out;
}

// The body must be exactly [integer, integer, array]; anything else is malformed.
Variant decodeArray2(const QCborValue &body, const Decoder &d, int depth)
{
    const QCborArray parts = body.toArray();
    if (!body.isArray() || parts.size() != 3 || !parts.at(0).isInteger() || !parts.at(1).isInteger()
        || !parts.at(2).isArray())
        malformed(QStringLiteral("two-dimensional array"));
    const qint64 rows = parts.at(0).toInteger();
    const qint64 columns = parts.at(1).toInteger();
    const QCborArray items = parts.at(2).toArray();
    // Checked before anything is allocated: the sizes come from outside. An
    // empty array's other bound is checked too, or rows of nothing would
    // cost time on every loop over them.
    const qint64 extent = qMin<qint64>(d.maxExtent, INT_MAX);
    // With both bounds at most INT_MAX the product cannot overflow 64 bits. Rows 3 and columns 4
    // need exactly 12 items, and rows 0 with columns above the extent is still refused.
    if (rows < 0 || columns < 0 || rows > extent || columns > extent || rows * columns != items.size())
        malformed(QStringLiteral("two-dimensional array of %1 x %2 with %3 elements")
                      .arg(rows)
                      .arg(columns)
                      .arg(items.size()));
    Variant out = Variant::array2(int(rows), int(columns));
    // Item k lands at row k / columns, column k % columns: with 4 columns, k = 9 goes to (2, 1).
    // When columns is 0 there are no items, so the loop never divides.
    for (qsizetype k = 0; k < items.size(); ++k)
        out.at(int(k / columns), int(k % columns)) = decode(items.at(k), d, depth + 1);
    return out;
}

Variant decodeTag(const QCborValue &c, const Decoder &d, int depth)
{
    const QCborValue body = c.taggedValue();
    switch (quint64(c.tag())) {
    case cbor::TagObject:
        // An object reference needs both an integer body and a mapper to resolve it.
        if (!body.isInteger() || !d.mapper)
            malformed(QStringLiteral("object reference"));
        return Variant(d.mapper->objectForId(body.toInteger()));
    case cbor::TagDate: {
        if (!body.isString())
            malformed(QStringLiteral("date"));
        const QString text = body.toString();
        if (text.isEmpty())
            return Variant(QDateTime());
        const QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (!dt.isValid())
            malformed(QStringLiteral("date \"%1\"").arg(text.left(40)));
        return Variant(dt);
    }
    case cbor::TagArray2:
        return decodeArray2(body, d, depth);
    default:
        malformed(QStringLiteral("unknown tag %1").arg(quint64(c.tag())));
    }
}

// Byte strings, maps and simple values other than the four handled here are malformed.
Variant decode(const QCborValue &c, const Decoder &d, int depth)
{
    if (depth > cbor::MaxDepth)
        malformed(QStringLiteral("arrays nested more than %1 levels deep").arg(cbor::MaxDepth));
    switch (c.type()) {
    case QCborValue::Undefined:
        return {};
    case QCborValue::Null:
        return Variant::null();
    case QCborValue::Integer:
        return Variant(c.toInteger());
    case QCborValue::Double:
        return Variant(c.toDouble());
    case QCborValue::False:
        return Variant(false);
    case QCborValue::True:
        return Variant(true);
    case QCborValue::String:
        return Variant(c.toString());
    case QCborValue::Array:
        // A nested untagged array always decodes as one-dimensional; only TagArray2 yields two
        // dimensions.
        return Variant::fromList(decodeItems(c.toArray(), d, depth));
    case QCborValue::Tag:
        return decodeTag(c, d, depth);
    default:
        malformed(QStringLiteral("CBOR type %1").arg(int(c.type())));
    }
}

// ---- straight from Variants to bytes and back

// CBOR written by hand into one growing buffer: the bytes QCborValue
// would write for what encode() builds.
class Writer
{
public:
    // The buffer is sized up front and m_size counts the bytes used, so m_bytes.size() is
    // capacity, not content.
    explicit Writer(qsizetype reserve) { m_bytes.resize(reserve); }

    // Hands out n bytes at the end and advances m_size. The buffer at least doubles when it grows,
    // so a pointer from an earlier call is stale after the next one.
    char *room(qsizetype n)
    {
        if (m_size + n > m_bytes.size())
            m_bytes.resize(std::max(m_bytes.size() * 2, m_size + n + 256));
        char *at = m_bytes.data() + m_size;
        m_size += n;
        return at;
    }
    void byte(quint8 b) { *room(1) = char(b); }
    // The CBOR initial byte has the major type in its top three bits. Values under 24 sit in the
    // low five bits; 24 to 27 mean 1, 2, 4 or 8 big-endian bytes follow. For example, head(4, 300)
    // writes 0x99 0x01 0x2c.
    void head(quint8 major, quint64 v)
    {
        const quint8 m = quint8(major << 5);
        if (v < 24) {
            byte(quint8(m | v));
        } else if (v <= 0xff) {
            char *p = room(2);
            p[0] = char(m | 24);
            p[1] = char(v);
        } else if (v <= 0xffff) {
            char *p = room(3);
            p[0] = char(m | 25);
            qToBigEndian(quint16(v), p + 1);
        } else if (v <= 0xffffffffu) {
            char *p = room(5);
            p[0] = char(m | 26);
            qToBigEndian(quint32(v), p + 1);
        } else {
            char *p = room(9);
            p[0] = char(m | 27);
            qToBigEndian(v, p + 1);
        }
    }
    // A negative v is major type 1 carrying -1 - v, which equals ~v: -1 writes 0 and -500 writes
    // 499.
    void integer(qint64 v) { v >= 0 ? head(0, quint64(v)) : head(1, ~quint64(v)); }
    // Always the eight-byte form 0xfb with the IEEE bits big-endian; no shorter float form is
    // chosen.
    void floating(double d)
    {
        char *p = room(9);
        p[0] = char(0xfb);
        quint64 bits;
        std::memcpy(&bits, &d, 8);
        qToBigEndian(bits, p + 1);
    }
    // Two passes: the first counts the UTF-8 length so the header can precede the bytes, and the
    // second encodes in place. For example, "aé" counts 1 + 2 = 3.
    void text(QStringView s)
    {
        const char16_t *u = s.utf16();
        const qsizetype n = s.size();
        qsizetype length = 0;
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = u[i];
            if (c < 0x80) {
                length += 1;
            } else if (c < 0x800) {
                length += 2;
            } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(u[i + 1])) {
                length += 4;
                ++i;
            } else if (QChar::isSurrogate(c)) {
                // A broken pair: Qt's own conversion decides what it becomes.
                const QByteArray utf8 = s.toUtf8();
                head(3, quint64(utf8.size()));
                std::memcpy(room(utf8.size()), utf8.constData(), size_t(utf8.size()));
                // Returns at once, so the partial count is discarded and Qt's bytes are written
                // whole.
                return;
            } else {
                length += 3;
            }
        }
        head(3, quint64(length));
        char *p = room(length);
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t c = u[i];
            if (c < 0x80) {
                *p++ = char(c);
            } else if (c < 0x800) {
                *p++ = char(0xc0 | (c >> 6));
                *p++ = char(0x80 | (c & 0x3f));
            } else if (QChar::isHighSurrogate(c)) {
                // Consumes the low surrogate; the first pass has already returned on any lone
                // surrogate, so a pair is certain here.
                const char32_t cp = QChar::surrogateToUcs4(c, u[++i]);
                *p++ = char(0xf0 | (cp >> 18));
                *p++ = char(0x80 | ((cp >> 12) & 0x3f));
                *p++ = char(0x80 | ((cp >> 6) & 0x3f));
                *p++ = char(0x80 | (cp & 0x3f));
            } else {
                *p++ = char(0xe0 | (c >> 12));
                *p++ = char(0x80 | ((c >> 6) & 0x3f));
                *p++ = char(0x80 | (c & 0x3f));
            }
        }
    }
    void raw(const QByteArray &bytes) { std::memcpy(room(bytes.size()), bytes.constData(), size_t(bytes.size())); }
    qsizetype size() const { return m_size; }
    char *data() { return m_bytes.data(); }
    // Trims to the bytes used and moves them out.
    QByteArray take()
    {
        m_bytes.resize(m_size);
        return std::move(m_bytes);
    }

private:
    QByteArray m_bytes;
    qsizetype m_size = 0;
};

// Writes what encode() would build, as it would be written.
void write(Writer &w, const Variant &v, ObjectMapper *mapper, int depth)
{
    if (depth > cbor::MaxDepth)
        throw Exception(QStringLiteral("A value nests arrays more than %1 levels deep").arg(cbor::MaxDepth));
    // Undefined, null, false and true are the one-byte CBOR simple values 0xf7, 0xf6, 0xf4 and
    // 0xf5.
    switch (v.kind()) {
    case Variant::Kind::Empty:
        w.byte(0xf7);
        return;
    case Variant::Kind::Null:
        w.byte(0xf6);
        return;
    case Variant::Kind::Integer:
        w.integer(v.toInt64());
        return;
    case Variant::Kind::Float:
        w.floating(v.toDouble());
        return;
    case Variant::Kind::Boolean:
        w.byte(v.toBool() ? 0xf5 : 0xf4);
        return;
    case Variant::Kind::Text:
        w.text(v.toString());
        return;
    case Variant::Kind::Date:
    // Dates and objects go through encode() and toCbor(), so their tags and mapper ids are exactly
    // the tree way's.
    case Variant::Kind::Object:
        w.raw(encode(v, mapper, depth).toCbor());
        return;
    case Variant::Kind::Array:
        if (v.dimCount() == 2) {
            // Tag, then a three-item array of rows, columns and a flat array whose length is
            // computed in 64 bits.
            w.head(6, cbor::TagArray2);
            w.head(4, 3);
            w.integer(v.length(1));
            w.integer(v.length(2));
            w.head(4, quint64(v.length(1)) * quint64(v.length(2)));
            for (int i = 0; i < v.length(1); ++i)
                for (int j = 0; j < v.length(2); ++j)
                    write(w, v.at(i, j), mapper, depth + 1);
            return;
        }
        const int n = v.length(1);
        w.head(4, quint64(n));
        for (int i = 0; i < n; ++i)
            write(w, v.at(i), mapper, depth + 1);
        return;
    }
}

// Anything the straight reader does not take on itself goes the long way,
// through a tree of CBOR values, which then judges it as it always did.
struct LongWay {
};

// Reads the CBOR that Writer writes; anything else is the long way's.
class Reader
{
public:
    // Keeps raw pointers into `bytes`, which must outlive the reader and stay unchanged.
    Reader(const QByteArray &bytes)
        : m_p(reinterpret_cast<const quint8 *>(bytes.constData()))
        , m_end(m_p + bytes.size())
    {
    }

    bool atEnd() const { return m_p == m_end; }
    const quint8 *position() const { return m_p; }

    // Fewer than n bytes left sends the input the long way instead of reading past the end.
    void need(quint64 n) const
    {
        if (quint64(m_end - m_p) < n)
            throw LongWay {};
    }
    struct Head {
        quint8 major;
        quint8 info;
        quint64 value;
    };
    // The major type and its argument (definite lengths only).
    Head head()
    {
        need(1);
        const quint8 b = *m_p++;
        const quint8 info = b & 31;
        quint64 v = info;
        if (info >= 24) {
            // Infos 28 to 31, including indefinite lengths, are not read straight.
            if (info > 27)
                throw LongWay {};
            const int n = 1 << (info - 24);
            need(quint64(n));
            v = 0;
            for (int i = 0; i < n; ++i)
                v = v << 8 | m_p[i];
            m_p += n;
        }
        return { quint8(b >> 5), info, v };
    }
    QString text(quint64 length)
    {
        need(length);
        const char *at = reinterpret_cast<const char *>(m_p);
        bool ascii = true;
        // Pure ASCII is taken as Latin-1. Anything else must be strictly valid UTF-8, or it goes
        // the long way instead of being read with replacement characters.
        for (quint64 i = 0; i < length && ascii; ++i)
            ascii = m_p[i] < 0x80;
        if (!ascii && !validUtf8(m_p, length))
            throw LongWay {};
        m_p += length;
        return ascii ? QString::fromLatin1(at, qsizetype(length)) : QString::fromUtf8(at, qsizetype(length));
    }
    Variant value(int depth)
    {
        if (depth > cbor::MaxDepth)
            throw LongWay {};
        const auto [major, info, v] = head();
        switch (major) {
        case 0:
            // Integers outside qint64 go the long way. For major 1, v = INT64_MAX gives -1 - v =
            // INT64_MIN, the lowest value allowed.
            if (v > quint64(std::numeric_limits<qint64>::max()))
                throw LongWay {};
            return Variant(static_cast<long long>(v));
        case 1:
            if (v > quint64(std::numeric_limits<qint64>::max()))
                throw LongWay {};
            return Variant(static_cast<long long>(-1 - qint64(v)));
        case 3:
            return Variant(text(v));
        case 4: {
            VariantList items;
            // Each item takes at least one byte, so the reserve is capped by the bytes left; a
            // claimed length of 2^60 reserves no more and then fails in need().
            items.reserve(qsizetype(std::min<quint64>(v, quint64(m_end - m_p))));
            for (quint64 i = 0; i < v; ++i)
                items.append(value(depth + 1));
            return Variant::fromList(items);
        }
        case 6: {
            // Only the date tag is read straight; object references and two-dimensional arrays
            // take the long way, along with any other tag.
            if (v != cbor::TagDate)
                throw LongWay {};
            const Head h = head();
            if (h.major != 3)
                throw LongWay {};
            const QString t = text(h.value);
            if (t.isEmpty())
                return Variant(QDateTime());
            const QDateTime dt = QDateTime::fromString(t, Qt::ISODateWithMs);
            if (!dt.isValid())
                throw LongWay {};
            return Variant(dt);
        }
        // Simple values 20 to 23 and eight-byte doubles are read straight; half and single floats,
        // like every other simple value, go the long way.
        case 7: {
            switch (info) {
            case 20:
                return Variant(false);
            case 21:
                return Variant(true);
            case 22:
                return Variant::null();
            case 23:
                return Variant();
            case 27: {
                double d;
                // head() has already assembled the eight bytes big-endian into v, so copying them
                // gives the double.
                std::memcpy(&d, &v, 8);
                return Variant(d);
            }
            default:
                throw LongWay {};
            }
        }
        // Byte strings and maps are not read straight.
        default:
            throw LongWay {};
        }
    }
    // Passes over one item of any plain kind.
    void skip(int depth)
    {
        if (depth > cbor::MaxDepth)
            throw LongWay {};
        const auto [major, info, v] = head();
        Q_UNUSED(info);
        switch (major) {
        case 2:
        case 3:
            need(v);
            m_p += v;
            return;
        case 4:
            for (quint64 i = 0; i < v; ++i)
                skip(depth + 1);
            return;
        case 5:
            for (quint64 i = 0; i < v; ++i) {
                skip(depth + 1);
                skip(depth + 1);
            }
            return;
        case 6:
            skip(depth + 1);
            return;
        default:
            return;
        }
    }

private:
    // Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
    static bool validUtf8(const quint8 *p, quint64 n)
    {
        quint64 i = 0;
        while (i < n) {
            const quint8 c = p[i];
            int more;
            char32_t cp;
            if (c < 0x80) {
                ++i;
                continue;
            } else if (c >= 0xc2 && c <= 0xdf) {
                more = 1;
                cp = c & 0x1f;
            } else if (c >= 0xe0 && c <= 0xef) {
                more = 2;
                cp = c & 0x0f;
            } else if (c >= 0xf0 && c <= 0xf4) {
                more = 3;
                cp = c & 0x07;
            } else {
                return false;
            }
            // The sequence occupies i to i + more, so it must end before n.
            if (i + quint64(more) >= n)
                return false;
            for (int k = 1; k <= more; ++k) {
                if ((p[i + quint64(k)] & 0xc0) != 0x80)
                    return false;
                cp = cp << 6 | (p[i + quint64(k)] & 0x3f);
            }
            // For example, E0 80 80 gives 0, overlong for three bytes, and ED A0 80 gives 0xD800,
            // a surrogate.
            if ((more == 2 && cp < 0x800) || (more == 3 && (cp < 0x10000 || cp > 0x10ffff))
                || (cp >= 0xd800 && cp <= 0xdfff))
                return false;
            i += quint64(more) + 1;
        }
        return true;
    }

    const quint8 *m_p;
    const quint8 *m_end;
};

} // namespace

namespace {
// True when no object appears anywhere in the value and no array nests past MaxDepth.
bool straight(const Variant &v, int depth)
{
    if (depth > cbor::MaxDepth || v.isObject())
        return false;
    if (!v.isArray())
        return true;
    if (v.dimCount() == 2) {
        for (int i = 0; i < v.length(1); ++i)
            for (int j = 0; j < v.length(2); ++j)
                if (!straight(v.at(i, j), depth + 1))
                    return false;
        return true;
    }
    const int n = v.length(1);
    for (int i = 0; i < n; ++i)
        if (!straight(v.at(i), depth + 1))
            return false;
    return true;
}
} // namespace

bool writesStraight(const Variant &value)
{
    return straight(value, 0);
}

QByteArray encodeFrame(const Message &message, ObjectMapper *mapper, qint64 maxFrameSize)
{
    Writer w(4096);
    // Reserves the frame header, filled in once the body length is known.
    w.room(FrameHeaderSize);
    // The map count is the plain entries plus the values; the plain entries are already CBOR and
    // are copied as they serialize.
    w.head(5, quint64(message.plain.size() + message.values.size()));
    for (auto it = message.plain.constBegin(); it != message.plain.constEnd(); ++it) {
        w.raw(it.key().toCbor());
        w.raw(it.value().toCbor());
    }
    for (const auto &[key, value] : message.values) {
        w.text(QString(key));
        write(w, value, mapper, 0);
    }
    const qint64 body = w.size() - FrameHeaderSize;
    // The limit applies to the body alone, measured after it is fully written.
    if (body > maxFrameSize)
        throw ProtocolError(
            QStringLiteral("The message of %1 bytes exceeds the frame limit of %2 bytes").arg(body).arg(maxFrameSize));
    // The body length goes big-endian into the first four bytes of the buffer.
    qToBigEndian(quint32(body), w.data());
    return w.take();
}

Answer decodeAnswer(const QByteArray &body, ObjectMapper *mapper)
{
    Q_UNUSED(mapper); // objects take the long way
    try {
        Answer answer;
        Reader r(body);
        const Reader::Head map = r.head();
        if (map.major != 5)
            throw LongWay {};
        for (quint64 i = 0; i < map.value; ++i) {
            const Reader::Head key = r.head();
            if (key.major != 3)
                throw LongWay {};
            const QString name = r.text(key.value);
            // A repeated key goes the long way, leaving FrameReader to decide what duplicates
            // mean.
            if (answer.map.contains(name) || (answer.result && name == proto::Result))
                throw LongWay {};
            // The result entry becomes a Variant at once; every other entry stays CBOR.
            if (name == proto::Result) {
                answer.result = r.value(0);
                continue;
            }
            // skip() marks the entry's extent, and the slice is viewed without copying. QCborValue
            // must then consume exactly that slice, or the body goes the long way.
            const quint8 *from = r.position();
            r.skip(0);
            const QByteArray item = QByteArray::fromRawData(reinterpret_cast<const char *>(from), r.position() - from);
            QCborParserError error;
            const QCborValue value = QCborValue::fromCbor(item, &error);
            if (error.error != QCborError::NoError || error.offset != item.size())
                throw LongWay {};
            answer.map.insert(name, value);
        }
        // Bytes left after the map send the whole body the long way.
        if (!r.atEnd())
            throw LongWay {};
        return answer;
    } catch (const LongWay &) {
        // The long way leaves result empty, so resultOf decodes it from the map entry instead.
        return Answer { FrameReader::parse(body), std::nullopt };
    }
}

QCborValue encodeVariant(const Variant &value, ObjectMapper *mapper)
{
    return encode(value, mapper, 0);
}

Variant decodeVariant(const QCborValue &value, ObjectMapper *mapper, qint64 maxExtent)
{
    return decode(value, Decoder { mapper, maxExtent }, 0);
}

// Uses a result read straight when present; otherwise decodes the map's Result entry, with a
// missing entry giving whatever an empty QCborValue decodes to.
Variant resultOf(const Answer &answer, ObjectMapper *mapper)
{
    return answer.result ? *answer.result : decodeVariant(answer.map.value(proto::Result), mapper);
}

QCborArray encodeList(const VariantList &values, ObjectMapper *mapper)
{
    QCborArray out;
    for (const Variant &v : values)
        out.append(encode(v, mapper, 1));
    return out;
}

VariantList decodeList(const QCborValue &value, ObjectMapper *mapper, qint64 maxExtent)
{
    if (!value.isArray())
        malformed(QStringLiteral("argument list"));
    return decodeItems(value.toArray(), Decoder { mapper, maxExtent }, 0);
}

} // namespace tessaro::transport

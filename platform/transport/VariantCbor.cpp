#include "VariantCbor.h"

#include "Frame.h"
#include "Protocol.h"
#include "core/Exception.h"

#include <QCborArray>
#include <QCborStreamReader>
#include <QCborStreamWriter>
#include <QtEndian>

namespace tessaro::transport {

ObjectMapper::~ObjectMapper() = default;

namespace {

QCborValue encode(const Variant &v, ObjectMapper *mapper, int depth);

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

QCborValue encode(const Variant &v, ObjectMapper *mapper, int depth)
{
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
        return QCborValue(QCborTag(cbor::TagDate), dt.isValid() ? dt.toString(Qt::ISODateWithMs) : QString());
    }
    case Variant::Kind::Object:
        if (!mapper)
            throw Exception(QStringLiteral("An automation object cannot be sent here"));
        return QCborValue(QCborTag(cbor::TagObject), mapper->idForObject(v.toObject()));
    case Variant::Kind::Array:
        if (v.dimCount() == 2)
            return QCborValue(
                QCborTag(cbor::TagArray2), QCborArray { v.length(1), v.length(2), encodeItems(v, mapper, depth) });
        return encodeItems(v, mapper, depth);
    }
    return {};
}

[[noreturn]] void malformed(const QString &what)
{
    throw ProtocolError(QStringLiteral("Malformed value: %1").arg(what));
}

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
    if (rows < 0 || columns < 0 || rows > extent || columns > extent || rows * columns != items.size())
        malformed(QStringLiteral("two-dimensional array of %1 x %2 with %3 elements")
                      .arg(rows)
                      .arg(columns)
                      .arg(items.size()));
    Variant out = Variant::array2(int(rows), int(columns));
    for (qsizetype k = 0; k < items.size(); ++k)
        out.at(int(k / columns), int(k % columns)) = decode(items.at(k), d, depth + 1);
    return out;
}

Variant decodeTag(const QCborValue &c, const Decoder &d, int depth)
{
    const QCborValue body = c.taggedValue();
    switch (quint64(c.tag())) {
    case cbor::TagObject:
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
        return Variant::fromList(decodeItems(c.toArray(), d, depth));
    case QCborValue::Tag:
        return decodeTag(c, d, depth);
    default:
        malformed(QStringLiteral("CBOR type %1").arg(int(c.type())));
    }
}

// ---- straight from Variants to bytes and back

// Writes what encode() would build, as it would be written.
void write(QCborStreamWriter &w, const Variant &v, ObjectMapper *mapper, int depth)
{
    if (depth > cbor::MaxDepth)
        throw Exception(QStringLiteral("A value nests arrays more than %1 levels deep").arg(cbor::MaxDepth));
    switch (v.kind()) {
    case Variant::Kind::Empty:
        w.append(QCborSimpleType::Undefined);
        return;
    case Variant::Kind::Null:
        w.append(nullptr);
        return;
    case Variant::Kind::Integer:
        w.append(v.toInt64());
        return;
    case Variant::Kind::Float:
        w.append(v.toDouble());
        return;
    case Variant::Kind::Boolean:
        w.append(v.toBool());
        return;
    case Variant::Kind::Text:
        w.append(v.toString());
        return;
    case Variant::Kind::Date:
    case Variant::Kind::Object:
        encode(v, mapper, depth).toCbor(w);
        return;
    case Variant::Kind::Array:
        if (v.dimCount() == 2) {
            w.append(QCborTag(cbor::TagArray2));
            w.startArray(3);
            w.append(qint64(v.length(1)));
            w.append(qint64(v.length(2)));
            w.startArray(quint64(v.length(1)) * quint64(v.length(2)));
            for (int i = 0; i < v.length(1); ++i)
                for (int j = 0; j < v.length(2); ++j)
                    write(w, v.at(i, j), mapper, depth + 1);
            w.endArray();
            w.endArray();
            return;
        }
        w.startArray(quint64(v.length(1)));
        for (int i = 0; i < v.length(1); ++i)
            write(w, v.at(i), mapper, depth + 1);
        w.endArray();
        return;
    }
}

// Anything the straight reader does not take on itself goes the long way,
// through a tree of CBOR values, which then judges it as it always did.
struct LongWay {
};

QString readText(QCborStreamReader &r)
{
    QString text;
    auto chunk = r.readString();
    while (chunk.status == QCborStreamReader::Ok) {
        text += chunk.data;
        chunk = r.readString();
    }
    if (chunk.status == QCborStreamReader::Error)
        throw LongWay {};
    return text;
}

Variant read(QCborStreamReader &r, int depth)
{
    if (depth > cbor::MaxDepth)
        throw LongWay {};
    switch (r.type()) {
    case QCborStreamReader::UnsignedInteger: {
        const quint64 n = r.toUnsignedInteger();
        if (n > quint64(std::numeric_limits<qint64>::max()))
            throw LongWay {};
        r.next();
        return Variant(static_cast<long long>(n));
    }
    case QCborStreamReader::NegativeInteger: {
        const quint64 n = quint64(r.toNegativeInteger());
        if (n == 0 || n > quint64(std::numeric_limits<qint64>::max()))
            throw LongWay {};
        r.next();
        return Variant(static_cast<long long>(-qint64(n)));
    }
    case QCborStreamReader::Double: {
        const double d = r.toDouble();
        r.next();
        return Variant(d);
    }
    case QCborStreamReader::String:
        return Variant(readText(r));
    case QCborStreamReader::SimpleType: {
        const QCborSimpleType t = r.toSimpleType();
        r.next();
        switch (t) {
        case QCborSimpleType::False:
            return Variant(false);
        case QCborSimpleType::True:
            return Variant(true);
        case QCborSimpleType::Null:
            return Variant::null();
        case QCborSimpleType::Undefined:
            return Variant();
        default:
            throw LongWay {};
        }
    }
    case QCborStreamReader::Array: {
        VariantList items;
        if (r.isLengthKnown())
            items.reserve(qsizetype(std::min<quint64>(r.length(), 1 << 16)));
        if (!r.enterContainer())
            throw LongWay {};
        while (r.lastError() == QCborError::NoError && r.hasNext())
            items.append(read(r, depth + 1));
        if (r.lastError() != QCborError::NoError || !r.leaveContainer())
            throw LongWay {};
        return Variant::fromList(items);
    }
    case QCborStreamReader::Tag: {
        if (quint64(r.toTag()) != cbor::TagDate)
            throw LongWay {};
        r.next();
        if (!r.isString())
            throw LongWay {};
        const QString text = readText(r);
        if (text.isEmpty())
            return Variant(QDateTime());
        const QDateTime dt = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (!dt.isValid())
            throw LongWay {};
        return Variant(dt);
    }
    default:
        throw LongWay {};
    }
}

} // namespace

namespace {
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
    for (int i = 0; i < v.length(1); ++i)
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
    QByteArray body;
    {
        QCborStreamWriter w(&body);
        w.startMap(quint64(message.plain.size() + message.values.size()));
        for (auto it = message.plain.constBegin(); it != message.plain.constEnd(); ++it) {
            it.key().toCbor(w);
            it.value().toCbor(w);
        }
        for (const auto &[key, value] : message.values) {
            w.append(key);
            write(w, value, mapper, 0);
        }
        w.endMap();
    }
    if (body.size() > maxFrameSize)
        throw ProtocolError(QStringLiteral("The message of %1 bytes exceeds the frame limit of %2 bytes")
                                .arg(body.size())
                                .arg(maxFrameSize));
    QByteArray frame(FrameHeaderSize, Qt::Uninitialized);
    qToBigEndian(quint32(body.size()), frame.data());
    frame.reserve(FrameHeaderSize + body.size());
    frame.append(body);
    return frame;
}

Answer decodeAnswer(const QByteArray &body, ObjectMapper *mapper)
{
    Q_UNUSED(mapper);
    try {
        Answer answer;
        QCborStreamReader r(body);
        if (!r.isMap() || !r.enterContainer())
            throw LongWay {};
        while (r.lastError() == QCborError::NoError && r.hasNext()) {
            if (!r.isString())
                throw LongWay {};
            const QString key = readText(r);
            if (answer.map.contains(key) || (answer.result && key == proto::Result))
                throw LongWay {};
            if (key == proto::Result)
                answer.result = read(r, 0);
            else
                answer.map.insert(key, QCborValue::fromCbor(r));
        }
        if (r.lastError() != QCborError::NoError || !r.leaveContainer() || r.lastError() != QCborError::NoError
            || r.currentOffset() != body.size())
            throw LongWay {};
        return answer;
    } catch (const LongWay &) {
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

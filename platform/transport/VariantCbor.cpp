#include "VariantCbor.h"

#include "Frame.h"
#include "core/Exception.h"

#include <QCborArray>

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
    case Variant::Kind::Empty: return QCborValue(QCborSimpleType::Undefined);
    case Variant::Kind::Null: return QCborValue(nullptr);
    case Variant::Kind::Integer: return QCborValue(v.toInt64());
    case Variant::Kind::Float: return QCborValue(v.toDouble());
    case Variant::Kind::Boolean: return QCborValue(v.toBool());
    case Variant::Kind::Text: return QCborValue(v.toString());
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
            return QCborValue(QCborTag(cbor::TagArray2),
                              QCborArray{v.length(1), v.length(2), encodeItems(v, mapper, depth)});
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
    case cbor::TagArray2: return decodeArray2(body, d, depth);
    default: malformed(QStringLiteral("unknown tag %1").arg(quint64(c.tag())));
    }
}

Variant decode(const QCborValue &c, const Decoder &d, int depth)
{
    if (depth > cbor::MaxDepth)
        malformed(QStringLiteral("arrays nested more than %1 levels deep").arg(cbor::MaxDepth));
    switch (c.type()) {
    case QCborValue::Undefined: return {};
    case QCborValue::Null: return Variant::null();
    case QCborValue::Integer: return Variant(c.toInteger());
    case QCborValue::Double: return Variant(c.toDouble());
    case QCborValue::False: return Variant(false);
    case QCborValue::True: return Variant(true);
    case QCborValue::String: return Variant(c.toString());
    case QCborValue::Array: return Variant::fromList(decodeItems(c.toArray(), d, depth));
    case QCborValue::Tag: return decodeTag(c, d, depth);
    default: malformed(QStringLiteral("CBOR type %1").arg(int(c.type())));
    }
}

} // namespace

QCborValue encodeVariant(const Variant &value, ObjectMapper *mapper)
{
    return encode(value, mapper, 0);
}

Variant decodeVariant(const QCborValue &value, ObjectMapper *mapper, qint64 maxExtent)
{
    return decode(value, Decoder{mapper, maxExtent}, 0);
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
    return decodeItems(value.toArray(), Decoder{mapper, maxExtent}, 0);
}

} // namespace tessaro::transport

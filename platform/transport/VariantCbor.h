#pragma once

#include "Frame.h"
#include "core/Variant.h"
#include "transport_export.h"

#include <QCborMap>
#include <QCborValue>
#include <optional>
#include <utility>

namespace tessaro::transport {

// How automation objects cross the wire: each side maps an object to a
// number it can resolve again. The server numbers the objects it created;
// the client hands back numbers of the proxies it holds.
class TESSARO_TRANSPORT_EXPORT ObjectMapper
{
public:
    virtual ~ObjectMapper();
    // Raises tessaro::Exception when the object cannot be sent.
    virtual qint64 idForObject(const AutomationRef &object) = 0;
    // Raises tessaro::Exception for a number that names no object.
    virtual AutomationRef objectForId(qint64 id) = 0;
};

// Variant <-> CBOR. The kinds map to CBOR as follows:
//   Empty -> undefined, Null -> null, Integer -> integer, Float -> double,
//   Boolean -> true/false, Text -> text string,
//   Date -> tag 40101 around ISO 8601 text (local time carries no offset,
//           an invalid date is the empty text),
//   Object -> tag 40100 around the object's number,
//   1-D array -> array, 2-D array -> tag 40102 around [rows, columns,
//           [elements row by row]].
// The tags are unregistered numbers used only between our own peers.
namespace cbor {
constexpr quint64 TagObject = 40100;
constexpr quint64 TagDate = 40101;
constexpr quint64 TagArray2 = 40102;
// Arrays nest deeper than any packet does; deeper input is refused rather
// than followed down the stack.
constexpr int MaxDepth = 64;
} // namespace cbor

// `mapper` may be null when no objects are expected; an object then raises.
TESSARO_TRANSPORT_EXPORT QCborValue encodeVariant(const Variant &value, ObjectMapper *mapper);
// Raises ProtocolError for anything that is not a well-formed encoded Variant.
// `maxExtent` bounds each dimension of a two-dimensional array: pass the
// length of the frame the value came in, which no honest array of that
// frame exceeds even when it holds no elements.
TESSARO_TRANSPORT_EXPORT Variant decodeVariant(
    const QCborValue &value, ObjectMapper *mapper, qint64 maxExtent = DefaultMaxFrameSize);

TESSARO_TRANSPORT_EXPORT QCborArray encodeList(const VariantList &values, ObjectMapper *mapper);
TESSARO_TRANSPORT_EXPORT VariantList decodeList(
    const QCborValue &value, ObjectMapper *mapper, qint64 maxExtent = DefaultMaxFrameSize);

// A message whose Variant entries go straight into its frame (and come
// straight out of it), without a tree of CBOR values in between: packets of
// rows are most of what crosses the wire. On the wire it is the plain map
// with the entries added.
struct TESSARO_TRANSPORT_EXPORT Message {
    QCborMap plain;
    QList<std::pair<QLatin1StringView, Variant>> values;

    Message() = default;
    Message(QCborMap map)
        : plain(std::move(map))
    {
    }
};

// True when `value` holds no object and nests within the limit, so that
// writing it straight can fail only for the frame's size.
TESSARO_TRANSPORT_EXPORT bool writesStraight(const Variant &value);

// As encodeFrame(message.plain with the values encoded by encodeVariant).
// Raises ProtocolError when the frame is too large and tessaro::Exception
// when a value cannot be sent.
TESSARO_TRANSPORT_EXPORT QByteArray encodeFrame(
    const Message &message, ObjectMapper *mapper, qint64 maxFrameSize = DefaultMaxFrameSize);

// A received message whose "result" is decoded already (when it held a
// value that reads straight from the bytes; else it stays in `map`).
struct TESSARO_TRANSPORT_EXPORT Answer {
    QCborMap map;
    std::optional<Variant> result;
};
// Reads a frame's body. A body that is not a well-formed message raises
// ProtocolError as FrameReader::next() does.
TESSARO_TRANSPORT_EXPORT Answer decodeAnswer(const QByteArray &body, ObjectMapper *mapper);
// The answer's "result" (raises ProtocolError as decodeVariant does).
TESSARO_TRANSPORT_EXPORT Variant resultOf(const Answer &answer, ObjectMapper *mapper);

} // namespace tessaro::transport

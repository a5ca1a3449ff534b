#pragma once

#include "Frame.h"
#include "core/Variant.h"
#include "transport_export.h"

#include <QCborValue>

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
TESSARO_TRANSPORT_EXPORT Variant decodeVariant(const QCborValue &value, ObjectMapper *mapper,
                                               qint64 maxExtent = DefaultMaxFrameSize);

TESSARO_TRANSPORT_EXPORT QCborArray encodeList(const VariantList &values, ObjectMapper *mapper);
TESSARO_TRANSPORT_EXPORT VariantList decodeList(const QCborValue &value, ObjectMapper *mapper,
                                                qint64 maxExtent = DefaultMaxFrameSize);

} // namespace tessaro::transport

#pragma once

#include "core/Exception.h"
#include "transport_export.h"

#include <QByteArray>
#include <QCborMap>
#include <optional>

namespace tessaro::transport {

// A peer broke the wire format: the connection cannot go on.
class TESSARO_TRANSPORT_EXPORT ProtocolError : public Exception
{
public:
    using Exception::Exception;
    ~ProtocolError() override;
};

// A frame is a 4-byte big-endian body length followed by that many bytes of
// CBOR, whose top level is a map (one request or one answer).
constexpr qint64 DefaultMaxFrameSize = 64 * 1024 * 1024;
constexpr int FrameHeaderSize = 4;

// Raises ProtocolError when the encoded body exceeds `maxFrameSize`.
TESSARO_TRANSPORT_EXPORT QByteArray encodeFrame(const QCborMap &message,
                                                qint64 maxFrameSize = DefaultMaxFrameSize);

// Collects bytes as they arrive and cuts them into messages. The announced
// length is checked before any body byte is kept, so an oversized frame is
// refused without reading it.
class TESSARO_TRANSPORT_EXPORT FrameReader
{
public:
    explicit FrameReader(qint64 maxFrameSize = DefaultMaxFrameSize);

    void append(const QByteArray &bytes);
    // The next complete message, or nothing while a frame is incomplete.
    // Raises ProtocolError for an oversized frame, bytes that are not CBOR,
    // trailing bytes after the CBOR item, or a top level that is not a map;
    // after that the reader stays broken.
    std::optional<QCborMap> next();

    // True while part of a frame has arrived but not all of it.
    bool inFrame() const { return !m_buffer.isEmpty(); }
    qint64 maxFrameSize() const { return m_maxFrameSize; }

private:
    [[noreturn]] void fail(const QString &message);

    qint64 m_maxFrameSize;
    QByteArray m_buffer;
    QString m_broken;
};

} // namespace tessaro::transport

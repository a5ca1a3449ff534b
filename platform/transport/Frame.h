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
// Until a peer has logged in, a frame need hold no more than a login.
constexpr qint64 LoginFrameLimit = 4096;

// Raises ProtocolError when the encoded body exceeds `maxFrameSize`.
TESSARO_TRANSPORT_EXPORT QByteArray encodeFrame(const QCborMap &message, qint64 maxFrameSize = DefaultMaxFrameSize);

// Collects bytes as they arrive and cuts them into messages. The announced
// length is checked before any body byte is kept, so an oversized frame is
// refused without reading it; memory follows the bytes that arrived, never
// the length a peer announces.
class TESSARO_TRANSPORT_EXPORT FrameReader
{
public:
    explicit FrameReader(qint64 maxFrameSize = DefaultMaxFrameSize);

    // Applies to every frame whose length has not been checked yet.
    void setMaxFrameSize(qint64 maxFrameSize);
    void append(const QByteArray &bytes);
    // The next complete message, or nothing while a frame is incomplete.
    // Raises ProtocolError for an oversized frame, bytes that are not CBOR,
    // trailing bytes after the CBOR item, or a top level that is not a map;
    // after that the reader stays broken.
    std::optional<QCborMap> next();
    // The body of the next complete frame, unparsed (see parse()).
    std::optional<QByteArray> nextBody();
    // A body as a message; raises ProtocolError as next() does.
    static QCborMap parse(const QByteArray &body);

    // True while part of a frame has arrived but not all of it.
    bool inFrame() const { return m_buffer.size() > m_offset; }
    qint64 maxFrameSize() const { return m_maxFrameSize; }
    // The body length of the message next() returned last.
    qint64 lastFrameSize() const { return m_lastFrameSize; }
    // Bytes the reader holds memory for.
    qsizetype capacity() const { return m_buffer.capacity(); }

private:
    [[noreturn]] void fail(const QString &message);
    void consume(qsizetype bytes);

    qint64 m_maxFrameSize;
    qint64 m_lastFrameSize = 0;
    QByteArray m_buffer;
    qsizetype m_offset = 0; // bytes of m_buffer already read
    QString m_broken;
};

} // namespace tessaro::transport

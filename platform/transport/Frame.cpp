/*
 * Builds and cuts the length-prefixed CBOR frames of the wire format. encodeFrame writes one
 * message as a 4-byte big-endian length followed by its body. FrameReader takes bytes through
 * append() and yields raw bodies through nextBody() and messages through next(), which is
 * nextBody() followed by parse(). Once fail() has run, the reader keeps the message in m_broken,
 * drops its bytes and raises that same error on every later call.
 */
#include "Frame.h"

#include <QCborValue>
#include <QtEndian>

namespace tessaro::transport {

ProtocolError::~ProtocolError() = default;

namespace {
QString sizeText(qint64 bytes)
{
    return QStringLiteral("%1 bytes").arg(bytes);
}
} // namespace

QByteArray encodeFrame(const QCborMap &message, qint64 maxFrameSize)
{
    const QByteArray body = QCborValue(message).toCbor();
    // The limit is checked against the encoded body alone, so it never counts the 4 header bytes.
    if (body.size() > maxFrameSize)
        throw ProtocolError(QStringLiteral("The message of %1 exceeds the frame limit of %2")
                                .arg(sizeText(body.size()), sizeText(maxFrameSize)));
    QByteArray frame(FrameHeaderSize, Qt::Uninitialized);
    qToBigEndian(quint32(body.size()), frame.data());
    frame.append(body);
    return frame;
}

FrameReader::FrameReader(qint64 maxFrameSize)
{
    setMaxFrameSize(maxFrameSize);
}

void FrameReader::setMaxFrameSize(qint64 maxFrameSize)
{
    // The header holds a 32-bit length, so any larger limit could never be reached; a limit below
    // 1 becomes 1.
    m_maxFrameSize = qBound<qint64>(1, maxFrameSize, 0xFFFFFFFFll);
}

void FrameReader::append(const QByteArray &bytes)
{
    if (!m_broken.isEmpty() || bytes.isEmpty())
        return;
    const qsizetype wanted = m_buffer.size() + bytes.size();
    if (wanted > m_buffer.capacity()) {
        // Grow geometrically, but never past the end of the frame in hand:
        // a large frame then costs its own size, not twice it.
        qsizetype grown = qMax(wanted, 2 * m_buffer.capacity());
        // Example: capacity 1000, 900 bytes held from offset 0, and 200 arriving. Doubling would
        // give 2000, but a header announcing 1500 bytes puts the frame's end at 1504, so 1504 is
        // reserved instead. A length over the limit is not used for sizing.
        if (m_buffer.size() - m_offset >= FrameHeaderSize) {
            const qint64 length = qFromBigEndian<quint32>(m_buffer.constData() + m_offset);
            if (length <= m_maxFrameSize)
                grown = qMax(wanted, qsizetype(qMin<qint64>(grown, m_offset + FrameHeaderSize + length)));
        }
        m_buffer.reserve(grown);
    }
    m_buffer.append(bytes);
}

void FrameReader::fail(const QString &message)
{
    m_broken = message;
    m_buffer.clear();
    m_offset = 0;
    throw ProtocolError(message);
}

void FrameReader::consume(qsizetype bytes)
{
    m_offset += bytes;
    // Drops what was read once it is most of the buffer: cheap for many
    // small frames, and a large frame's memory goes with it.
    if (m_offset == m_buffer.size()) {
        // Replacing the array rather than clearing it also frees a large frame's allocation once
        // that frame has been read.
        m_buffer = QByteArray();
        m_offset = 0;
    } else if (m_offset > m_buffer.size() / 2) {
        // Example: with 100 bytes held and 60 read, the 40 unread bytes move to a new array.
        m_buffer = m_buffer.sliced(m_offset);
        m_offset = 0;
    }
}

std::optional<QByteArray> FrameReader::nextBody()
{
    if (!m_broken.isEmpty())
        throw ProtocolError(m_broken);
    const qsizetype available = m_buffer.size() - m_offset;
    if (available < FrameHeaderSize)
        return std::nullopt;
    const qint64 length = qFromBigEndian<quint32>(m_buffer.constData() + m_offset);
    // The length is judged as soon as the header is in, before any wait for the body.
    if (length > m_maxFrameSize)
        fail(QStringLiteral("A frame of %1 exceeds the limit of %2").arg(sizeText(length), sizeText(m_maxFrameSize)));
    if (available < FrameHeaderSize + length)
        return std::nullopt;
    QByteArray body(m_buffer.constData() + m_offset + FrameHeaderSize, qsizetype(length));
    consume(FrameHeaderSize + qsizetype(length));
    // Set only when a whole frame is taken, so while a frame is still incomplete it describes the
    // previous frame.
    m_lastFrameSize = length;
    return body;
}

QCborMap FrameReader::parse(const QByteArray &body)
{
    QCborParserError error;
    const QCborValue value = QCborValue::fromCbor(body, &error);
    if (error.error != QCborError::NoError)
        throw ProtocolError(QStringLiteral("A frame is not valid CBOR: %1").arg(error.errorString()));
    // fromCbor stops after the first item, so an offset short of the end means bytes follow it.
    if (error.offset != body.size())
        throw ProtocolError(
            QStringLiteral("A frame carries %1 after its message").arg(sizeText(body.size() - error.offset)));
    if (!value.isMap())
        throw ProtocolError(QStringLiteral("A frame does not hold a message"));
    return value.toMap();
}

std::optional<QCborMap> FrameReader::next()
{
    const std::optional<QByteArray> body = nextBody();
    if (!body)
        return std::nullopt;
    try {
        return parse(*body);
    } catch (const ProtocolError &e) {
        // A parse error also breaks the reader, so the bytes after a bad frame are never read as
        // the start of a message.
        fail(e.message());
    }
}

} // namespace tessaro::transport

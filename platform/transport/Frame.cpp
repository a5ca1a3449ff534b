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
    if (body.size() > maxFrameSize)
        throw ProtocolError(QStringLiteral("The message of %1 exceeds the frame limit of %2")
                                    .arg(sizeText(body.size()), sizeText(maxFrameSize)));
    QByteArray frame(FrameHeaderSize, Qt::Uninitialized);
    qToBigEndian(quint32(body.size()), frame.data());
    frame.append(body);
    return frame;
}

FrameReader::FrameReader(qint64 maxFrameSize)
    : m_maxFrameSize(qBound<qint64>(1, maxFrameSize, 0xFFFFFFFFll))
{
}

void FrameReader::append(const QByteArray &bytes)
{
    m_buffer.append(bytes);
}

void FrameReader::fail(const QString &message)
{
    m_broken = message;
    m_buffer.clear();
    throw ProtocolError(message);
}

std::optional<QCborMap> FrameReader::next()
{
    if (!m_broken.isEmpty())
        throw ProtocolError(m_broken);
    if (m_buffer.size() < FrameHeaderSize)
        return std::nullopt;
    const qint64 length = qFromBigEndian<quint32>(m_buffer.constData());
    if (length > m_maxFrameSize)
        fail(QStringLiteral("A frame of %1 exceeds the limit of %2").arg(sizeText(length), sizeText(m_maxFrameSize)));
    if (m_buffer.size() < FrameHeaderSize + length)
        return std::nullopt;

    QCborParserError error;
    const QByteArray body = m_buffer.mid(FrameHeaderSize, length);
    m_buffer.remove(0, FrameHeaderSize + length);
    const QCborValue value = QCborValue::fromCbor(body, &error);
    if (error.error != QCborError::NoError)
        fail(QStringLiteral("A frame is not valid CBOR: %1").arg(error.errorString()));
    if (error.offset != body.size())
        fail(QStringLiteral("A frame carries %1 after its message").arg(sizeText(body.size() - error.offset)));
    if (!value.isMap())
        fail(QStringLiteral("A frame does not hold a message"));
    return value.toMap();
}

} // namespace tessaro::transport

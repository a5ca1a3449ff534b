/*
 * Raw socket helpers that speak the frame format directly: encode one message, read one answer
 * against a deadline, and connect from a chosen loopback source.
 */
#include "support/RawFrames.h"

#include "transport/Frame.h"

#include <QDeadlineTimer>
#include <QHostAddress>

namespace tessaro::transport::test {

QByteArray frameOf(const QCborMap &message)
{
    return encodeFrame(message);
}

QCborMap readAnswer(QTcpSocket &socket, int timeoutMs)
{
    FrameReader reader;
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        reader.append(socket.readAll());
        if (auto answer = reader.next())
            return *answer;
        // Gives up early only once nothing arrived, nothing is waiting and the socket has left the
        // connected state.
        if (!socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))) && socket.bytesAvailable() == 0
            && socket.state() != QAbstractSocket::ConnectedState)
            break;
    }
    // A last read catches bytes that came with the close or at the deadline.
    reader.append(socket.readAll());
    return reader.next().value_or(QCborMap());
}

bool connectFrom(QTcpSocket &socket, const QString &source, quint16 port, int timeoutMs)
{
    // Port 0 lets the system choose the local port; only the source address is fixed.
    if (!socket.bind(QHostAddress(source), 0))
        return false;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    return socket.waitForConnected(timeoutMs);
}

} // namespace tessaro::transport::test

#pragma once

#include <QByteArray>
#include <QCborMap>
#include <QString>
#include <QTcpSocket>

namespace tessaro::transport::test {

// Raw socket helpers for what a well-behaved client never sends.
QByteArray frameOf(const QCborMap &message);
// Reads one answer; an empty map when none came within `timeoutMs`.
QCborMap readAnswer(QTcpSocket &socket, int timeoutMs = 5000);
// Connects a raw socket from a loopback source address of its own
// (127.0.0.x), so that a test can play several client machines.
bool connectFrom(QTcpSocket &socket, const QString &source, quint16 port, int timeoutMs = 5000);

} // namespace tessaro::transport::test

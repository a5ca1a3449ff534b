#pragma once

#include "Frame.h"
#include "ServerOptions.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QObject>
#include <QTimer>
#include <memory>

class QTcpSocket;

namespace tessaro::transport {

class SessionDispatcher;
class ServerSession;

// How the server reaches a session that may be gone: the session clears
// the pointer in its destructor, under the lock the server holds while it
// posts to it.
struct SessionLink {
    QMutex mutex;
    ServerSession *session = nullptr;
};

// One client connection, living on a thread of its own from start() to
// finished(): it owns the socket and the dispatcher, hence the session's
// server objects. Requests run one at a time in arrival order; a client
// that stops sending part-way through a frame, never logs in, or stays
// idle too long is told so and disconnected.
class ServerSession : public QObject
{
    Q_OBJECT
public:
    ServerSession(qintptr socketDescriptor, std::shared_ptr<const ServerOptions> options, QString label,
                  std::shared_ptr<SessionLink> link);
    ~ServerSession() override;

    // Both run on the session's thread (queued from the server).
    void start();
    // Ends the session between two requests: the one in hand is answered
    // first, because requests run to completion before queued calls do.
    void stop();

signals:
    void finished();

private:
    void onReadyRead();
    void onTimeout();
    void send(const QCborMap &answer);
    void refuse(const QString &message);
    void close();
    void finish();
    void rearm();

    qintptr m_descriptor;
    std::shared_ptr<const ServerOptions> m_options;
    std::shared_ptr<SessionLink> m_link;
    QString m_label;
    QTcpSocket *m_socket = nullptr;
    std::unique_ptr<SessionDispatcher> m_dispatcher;
    FrameReader m_reader;
    QTimer m_timer;
    QString m_timeoutMessage;
    QElapsedTimer m_sinceStart;
    bool m_closing = false;
    bool m_finished = false;
};

} // namespace tessaro::transport

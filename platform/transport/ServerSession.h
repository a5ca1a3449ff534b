#pragma once

#include "Frame.h"
#include "ServerOptions.h"
#include "VariantCbor.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QMutex>
#include <QObject>
#include <QTimer>
#include <atomic>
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
    std::atomic<bool> loggedIn { false };
    // Asks the session to end between two requests, from any thread.
    void stop();
};

// One client connection, living on a thread of its own from start() to
// finished(): it owns the socket and the dispatcher, hence the session's
// server objects. Requests run one at a time in arrival order. A client is
// told so and disconnected when it does not log in in time, does not
// complete a frame within the read time-out, stays idle too long, or lets
// its answers pile up unread: then no further request is read, and the
// client is cut off when they are still unread after the read time-out.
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
    enum class Deadline { None, Login, Frame, Idle, Drain };

    void onReadyRead();
    void onBytesWritten();
    void processFrames();
    bool queueFull() const;
    void onTimeout();
    void send(const Message &answer);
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
    Deadline m_deadline = Deadline::None;
    QElapsedTimer m_sinceStart;
    QElapsedTimer m_frameStarted; // valid while part of a frame has arrived
    QElapsedTimer m_pausedSince; // valid while answers wait to be read
    bool m_closing = false;
    bool m_finished = false;
};

} // namespace tessaro::transport

#pragma once

#include "ServerOptions.h"
#include "transport_export.h"

#include <QHostAddress>
#include <QList>
#include <QTcpServer>

namespace tessaro::transport {

class ServerSession;
struct SessionLink;

// Accepts clients and gives each its own thread and session (see
// ServerSession); many clients are served at once, up to maxSessions. A
// client beyond that, beyond the connections one address may hold, beyond
// the connections that may wait to log in, or arriving when the process is
// down to its reserve of file handles, is told the server is busy and
// disconnected at once. The options must be
// complete before listen() and are not changed afterwards: sessions read
// them from their threads.
//
//   ServerOptions options;
//   options.authenticator = std::make_shared<MyAuthenticator>();
//   TransportServer server(options);
//   if (!server.listen(QHostAddress::Any, 2110)) ... server.errorString()
class TESSARO_TRANSPORT_EXPORT TransportServer : public QTcpServer
{
    Q_OBJECT
public:
    explicit TransportServer(ServerOptions options, QObject *parent = nullptr);
    // Shuts down with a short grace period when still running.
    ~TransportServer() override;

    const ServerOptions &options() const { return *m_options; }
    int sessionCount() const { return int(m_sessions.size()); }

    // Stops accepting, lets every session answer the request in hand and
    // close, and waits up to `graceMs` for them. False when a session was
    // still busy at the end (its thread is left to finish on its own).
    bool shutdown(int graceMs = 30'000);

signals:
    void sessionCountChanged(int count);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    struct Running {
        QThread *thread;
        std::shared_ptr<SessionLink> link;
        QHostAddress address;
        bool evicted = false; // asked to give way to a newcomer; no longer counts as waiting
    };
    // Handles kept back from new clients out of `limit` (RLIMIT_NOFILE).
    static int handleReserve(int limit);
    // Whether the handles left are no more than the reserve.
    static bool shortOfHandles();
    // Why a new client from `peer` cannot have a session; empty when it can.
    QString refusalFor(const QHostAddress &peer) const;
    static QString waitingRoomFull();
    bool makeRoomFor(const QHostAddress &peer);
    void refuse(qintptr socketDescriptor, const QString &message);
    void onThreadFinished(QThread *thread);
    void startLoginWatch();

    // Shared with the sessions, which may outlive a server whose shutdown timed out.
    std::shared_ptr<const ServerOptions> m_options;
    QList<Running> m_sessions;
    quint64 m_counter = 0;
    QThread *m_loginWatch = nullptr;
};

} // namespace tessaro::transport

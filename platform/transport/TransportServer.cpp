#include "TransportServer.h"

#include "Logging.h"
#include "ServerSession.h"
#include "SessionDispatcher.h"

#include <QDeadlineTimer>
#include <QThread>

namespace tessaro::transport {

TransportServer::TransportServer(ServerOptions options, QObject *parent)
    : QTcpServer(parent)
{
    if (!options.tickets)
        options.tickets = std::make_shared<TicketStore>();
    m_options = std::make_shared<const ServerOptions>(std::move(options));
}

TransportServer::~TransportServer()
{
    shutdown(5'000);
}

void TransportServer::incomingConnection(qintptr socketDescriptor)
{
    if (m_sessions.size() >= m_options->maxSessions) {
        refuseBusy(socketDescriptor);
        return;
    }
    auto *thread = new QThread;
    auto link = std::make_shared<SessionLink>();
    auto *session = new ServerSession(socketDescriptor, m_options, QStringLiteral("session %1").arg(++m_counter), link);
    session->moveToThread(thread);
    connect(thread, &QThread::started, session, &ServerSession::start);
    // Direct: the server's thread may itself be waiting for this one to end.
    connect(session, &ServerSession::finished, thread, &QThread::quit, Qt::DirectConnection);
    // The session, and with it the socket, is deleted on its own thread once
    // the thread's loop has ended.
    connect(thread, &QThread::finished, session, &QObject::deleteLater);
    connect(thread, &QThread::finished, this, [this, thread] { onThreadFinished(thread); });
    m_sessions.append({thread, link});
    thread->start();
    emit sessionCountChanged(sessionCount());
}

void TransportServer::refuseBusy(qintptr socketDescriptor)
{
    qCWarning(lcTransport) << "refused a client: all" << m_options->maxSessions << "sessions are in use";
    QTcpSocket socket;
    if (!socket.setSocketDescriptor(socketDescriptor))
        return;
    // Under TLS there is no handshake to speak through; the client sees the close.
    if (!m_options->useTls) {
        socket.write(encodeFrame(SessionDispatcher::fatalAnswer(
                QStringLiteral("The application server is busy (%1 sessions); try again later").arg(m_options->maxSessions))));
        socket.waitForBytesWritten(1000);
    }
    socket.disconnectFromHost();
}

void TransportServer::onThreadFinished(QThread *thread)
{
    const auto it = std::find_if(m_sessions.begin(), m_sessions.end(),
                                 [thread](const Running &r) { return r.thread == thread; });
    if (it == m_sessions.end())
        return;
    m_sessions.erase(it);
    thread->deleteLater();
    emit sessionCountChanged(sessionCount());
}

bool TransportServer::shutdown(int graceMs)
{
    close();
    const QDeadlineTimer deadline(graceMs);
    for (const Running &r : std::as_const(m_sessions)) {
        QMutexLocker lock(&r.link->mutex);
        if (r.link->session)
            QMetaObject::invokeMethod(r.link->session, &ServerSession::stop, Qt::QueuedConnection);
    }
    bool allDone = true;
    for (const Running &r : std::as_const(m_sessions)) {
        if (r.thread->wait(deadline)) {
            delete r.thread;
        } else {
            allDone = false;
            qCWarning(lcTransport) << "a session was still busy at shutdown";
        }
    }
    m_sessions.clear();
    return allDone;
}

} // namespace tessaro::transport

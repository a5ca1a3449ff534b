#include "TransportServer.h"

#include "Logging.h"
#include "ServerSession.h"
#include "SessionDispatcher.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QThread>
#include <QTimer>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tessaro::transport {

TransportServer::TransportServer(ServerOptions options, QObject *parent)
    : QTcpServer(parent)
{
    if (!options.tickets)
        options.tickets = std::make_shared<TicketStore>();
    m_options = std::make_shared<const ServerOptions>(std::move(options));
    if (m_options->loginHolds && m_options->loginCheckMs > 0)
        startLoginWatch();
    // Accepting pauses when it fails for want of handles; it resumes once
    // some may have been given back.
    connect(this, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError error) {
        qCWarning(lcTransport) << "accepting a client failed:" << error << "- accepting again in a second";
        QTimer::singleShot(1000, this, [this] {
            if (isListening())
                resumeAccepting();
        });
    });
}

void TransportServer::startLoginWatch()
{
    // On a thread of its own: the check asks the database, which may keep
    // it waiting, and accepting clients must not wait with it.
    m_loginWatch = new QThread;
    auto *timer = new QTimer;
    timer->setInterval(m_options->loginCheckMs);
    timer->moveToThread(m_loginWatch);
    connect(m_loginWatch, &QThread::started, timer, qOverload<>(&QTimer::start));
    connect(m_loginWatch, &QThread::finished, timer, &QObject::deleteLater);
    connect(timer, &QTimer::timeout, timer, [options = m_options] {
        const QList<SessionIdentity> identities = options->tickets->liveIdentities();
        for (const SessionIdentity &identity : identities) {
            try {
                if (options->loginHolds(identity))
                    continue;
            } catch (...) {
                continue; // asked again at the next round, and at the user's next request
            }
            const int ended = options->tickets->revokeUser(identity.companyId, identity.userId);
            qCWarning(lcTransport).noquote() << "user" << identity.userId << "of company" << identity.companyId
                                             << "may no longer work there:" << ended << "logins ended";
        }
    });
    m_loginWatch->start();
}

TransportServer::~TransportServer()
{
    shutdown(5'000);
}

namespace {

// Handles the process holds open now; -1 when it cannot tell.
int openHandles()
{
    DIR *dir = ::opendir("/proc/self/fd");
    if (!dir)
        return -1;
    int count = -1; // the directory's own handle
    while (::readdir(dir))
        ++count;
    ::closedir(dir);
    return count - 2; // "." and ".."
}

QHostAddress peerOf(qintptr socketDescriptor)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(int(socketDescriptor), reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return {};
    return plainAddress(QHostAddress(reinterpret_cast<const sockaddr *>(&address)));
}
} // namespace

int TransportServer::handleReserve(int limit)
{
    return qMax(64, limit / 8);
}

bool TransportServer::shortOfHandles()
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return false;
    const int cap = int(qMin<rlim_t>(limit.rlim_cur, rlim_t(1) << 30));
    const int open = openHandles();
    return open >= 0 && open >= cap - handleReserve(cap);
}

QString TransportServer::refusalFor(const QHostAddress &peer) const
{
    const ServerOptions &o = *m_options;
    // A new session's thread needs a handle for its wake-ups, and a thread
    // that cannot make one ends the process; the database pools and the log
    // need theirs too. Refused while the reserve is all that is left.
    if (shortOfHandles())
        return QStringLiteral("The application server is busy: it is short of file handles; try again later");
    if (m_sessions.size() >= o.maxSessions)
        return QStringLiteral("The application server is busy (%1 sessions); try again later").arg(o.maxSessions);
    int fromPeer = 0;
    int pending = 0;
    int pendingFromPeer = 0;
    for (const Running &r : m_sessions) {
        const bool same = r.address == peer;
        fromPeer += same;
        if (!r.link->loggedIn && !r.evicted) {
            ++pending;
            pendingFromPeer += same;
        }
    }
    if (fromPeer >= o.maxSessionsPerAddress)
        return QStringLiteral("The application server is busy: %1 holds %2 connections already; try again later")
                .arg(peer.toString())
                .arg(fromPeer);
    // An address's share counts once the waiting room is half full: a burst
    // of logins from one machine passes while nobody else needs the room.
    if (pending >= o.maxPendingLogins
        || (pendingFromPeer >= o.maxPendingLoginsPerAddress && 2 * pending >= o.maxPendingLogins))
        return waitingRoomFull();
    return {};
}

QString TransportServer::waitingRoomFull()
{
    return QStringLiteral("The application server is busy: too many connections are waiting to log in; "
                          "try again later");
}

bool TransportServer::makeRoomFor(const QHostAddress &peer)
{
    // Idle connections from many addresses must not keep logins out: the
    // oldest waiting one of the address that holds the most of them gives
    // way, unless that address holds hardly more than the newcomer's.
    QHash<QHostAddress, int> waiting;
    for (const Running &r : std::as_const(m_sessions))
        if (!r.link->loggedIn && !r.evicted)
            ++waiting[r.address];
    QHostAddress crowded;
    int most = 0;
    for (auto it = waiting.cbegin(); it != waiting.cend(); ++it)
        if (it.value() > most) {
            most = it.value();
            crowded = it.key();
        }
    if (most <= waiting.value(peer) + 1)
        return false;
    for (Running &r : m_sessions) {
        if (r.address == crowded && !r.link->loggedIn && !r.evicted) {
            r.evicted = true;
            qCInfo(lcTransport).noquote() << "a connection from" << crowded.toString()
                                          << "waiting to log in gave way to one from" << peer.toString();
            r.link->stop();
            return true;
        }
    }
    return false;
}

void TransportServer::incomingConnection(qintptr socketDescriptor)
{
    const QHostAddress peer = peerOf(socketDescriptor);
    QString refusal = refusalFor(peer);
    if (refusal == waitingRoomFull() && makeRoomFor(peer))
        refusal = refusalFor(peer);
    if (!refusal.isEmpty()) {
        qCWarning(lcTransport).noquote() << "refused a client from" << peer.toString() << "-" << refusal;
        refuse(socketDescriptor, refusal);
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
    m_sessions.append({thread, link, peer, false});
    thread->start();
    emit sessionCountChanged(sessionCount());
}

void TransportServer::refuse(qintptr socketDescriptor, const QString &message)
{
    // Never waits: a flood of refused clients must not hold up the others.
    const int fd = int(socketDescriptor);
    // Under TLS there is no handshake to speak through; the client sees the close.
    if (!m_options->useTls) {
        const QByteArray frame = encodeFrame(SessionDispatcher::fatalAnswer(message));
        (void)::send(fd, frame.constData(), size_t(frame.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    ::shutdown(fd, SHUT_WR);
    // Unread input would turn the close into a reset that loses the answer.
    char discard[4096];
    for (int i = 0; i < 16 && ::recv(fd, discard, sizeof discard, MSG_DONTWAIT) > 0; ++i) {
    }
    ::close(fd);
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
    if (m_loginWatch) {
        m_loginWatch->quit();
        m_loginWatch->wait();
        delete m_loginWatch;
        m_loginWatch = nullptr;
    }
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

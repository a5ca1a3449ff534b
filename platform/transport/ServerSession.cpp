/*
 * Runs one client connection on a thread of its own. start() takes the socket, builds the
 * SessionDispatcher that answers requests, and wires up the socket's signals. Bytes go from
 * onReadyRead into the FrameReader; processFrames then hands each complete message to the
 * dispatcher and writes its answer. When the answers queued for sending exceed maxQueuedBytes,
 * reading pauses until onBytesWritten sees the queue drain. One single-shot timer serves every
 * deadline: rearm() picks the nearest one and records its kind for onTimeout(). Ending goes
 * through refuse(), close() and finish(), which drops the dispatcher and emits finished().
 */
#include "ServerSession.h"

#include "ClientWatch.h"
#include "Logging.h"
#include "Protocol.h"
#include "SessionDispatcher.h"

#include <QSslSocket>

Q_LOGGING_CATEGORY(lcTransport, "tessaro.transport")

namespace tessaro::transport {

namespace {
// What the socket reads ahead of the session: a client that sends faster
// than its requests are served waits in its own and the kernel's buffers.
constexpr qint64 ReadAhead = 256 * 1024;
} // namespace

void SessionLink::stop()
{
    QMutexLocker lock(&mutex);
    // The lock keeps the session from being destroyed between the check and the post. The queued
    // call then runs on the session's own thread.
    if (session)
        QMetaObject::invokeMethod(session, &ServerSession::stop, Qt::QueuedConnection);
}

ServerSession::ServerSession(qintptr socketDescriptor, std::shared_ptr<const ServerOptions> options, QString label,
    std::shared_ptr<SessionLink> link)
    : m_descriptor(socketDescriptor)
    , m_options(std::move(options))
    , m_link(std::move(link))
    , m_label(std::move(label))
    , m_reader(qMin(LoginFrameLimit, m_options->maxFrameSize))
    , m_timer(this)
{
    m_timer.setSingleShot(true);
    // Set here and cleared in the destructor under the link's lock, so SessionLink::stop never
    // posts to a deleted session.
    m_link->session = this;
}

ServerSession::~ServerSession()
{
    ClientWatch::forget();
    QMutexLocker lock(&m_link->mutex);
    m_link->session = nullptr;
}

void ServerSession::start()
{
    connect(&m_timer, &QTimer::timeout, this, &ServerSession::onTimeout);
    m_sinceStart.start();
    QTcpSocket *socket = m_options->useTls ? new QSslSocket(this) : new QTcpSocket(this);
    m_socket = socket;
    if (!socket->setSocketDescriptor(m_descriptor)) {
        qCWarning(lcTransport).noquote() << m_label << "cannot take the connection:" << socket->errorString();
        finish();
        return;
    }
    // Bounds what Qt buffers while reading is paused, so the pause reaches the client through TCP.
    socket->setReadBufferSize(ReadAhead);
    // Answers go out whole at once; a held-back tail would wait for the client's acknowledgement.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    ClientWatch::watch(m_descriptor);
    const QHostAddress peer = plainAddress(socket->peerAddress());
    m_label += QStringLiteral(" (%1:%2)").arg(peer.toString()).arg(socket->peerPort());
    // The end-of-session callback captures the shared link, not this. It stays callable after the
    // session is gone and ends the session only by posting through the link.
    m_dispatcher = std::make_unique<SessionDispatcher>(*m_options, m_label, peer, [link = m_link] { link->stop(); });
    connect(socket, &QTcpSocket::readyRead, this, &ServerSession::onReadyRead);
    connect(socket, &QTcpSocket::bytesWritten, this, &ServerSession::onBytesWritten);
    connect(socket, &QTcpSocket::disconnected, this, &ServerSession::finish);
    connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error != QAbstractSocket::RemoteHostClosedError)
            qCInfo(lcTransport).noquote() << m_label << "connection error:" << m_socket->errorString();
        close();
    });
    // Checked after the signals are connected, so refuse() can send its answer and close. It comes
    // before TLS starts, so this refusal goes out in plain text.
    if (!m_options->useTls && !m_options->allowPlainText && !peer.isLoopback()) {
        qCWarning(lcTransport).noquote() << m_label << "refused: plain text from another machine";
        refuse(QStringLiteral("This application server takes connections without TLS only from its own machine"));
        return;
    }
    if (auto *ssl = qobject_cast<QSslSocket *>(socket)) {
        ssl->setSslConfiguration(m_options->tls);
        connect(ssl, &QSslSocket::sslErrors, this, [this](const QList<QSslError> &errors) {
            qCWarning(lcTransport).noquote() << m_label << "TLS error:" << errors.value(0).errorString();
        });
        ssl->startServerEncryption();
    }
    qCInfo(lcTransport).noquote() << m_label << "connected";
    // Starts the login deadline.
    rearm();
}

void ServerSession::stop()
{
    close();
}

bool ServerSession::queueFull() const
{
    return m_socket->bytesToWrite() > m_options->maxQueuedBytes;
}

void ServerSession::onReadyRead()
{
    // While paused, new bytes wait in the bounded socket buffer and are read once onBytesWritten
    // resumes.
    if (m_closing || m_pausedSince.isValid())
        return;
    m_reader.append(m_socket->readAll());
    processFrames();
}

void ServerSession::onBytesWritten()
{
    // Resumes only when the queue is back at or under maxQueuedBytes.
    if (m_closing || !m_pausedSince.isValid() || queueFull())
        return;
    m_pausedSince.invalidate();
    // The client was not at fault while its requests were not read.
    if (m_frameStarted.isValid())
        m_frameStarted.start();
    onReadyRead();
}

void ServerSession::processFrames()
{
    try {
        while (!m_closing) {
            // Checked before each request, so a burst of many frames in one read still stops as
            // soon as the queue fills.
            if (queueFull()) {
                m_pausedSince.start();
                break;
            }
            const std::optional<QCborMap> request = m_reader.next();
            if (!request)
                break;
            m_frameStarted.invalidate();
            const bool wasLoggedIn = m_dispatcher->loggedIn();
            // Only a peer that has not yet logged in gets a receipt; flush pushes it out before
            // the login check, which may take long.
            if (!wasLoggedIn && request->value(proto::Receipt).toBool()) {
                // The client learns that a live server took its login, which
                // may then wait for earlier failures or for its check's turn.
                m_socket->write(encodeFrame(QCborMap { { proto::Receipt, true } }));
                m_socket->flush();
            }
            const Message answer = m_dispatcher->handle(*request, m_reader.lastFrameSize());
            // Once logged in, the frame limit rises to maxFrameSize for every frame not yet
            // checked, and the link records the login for the server.
            if (!wasLoggedIn && m_dispatcher->loggedIn()) {
                m_reader.setMaxFrameSize(m_options->maxFrameSize);
                m_link->loggedIn = true;
            }
            send(answer);
            if (m_dispatcher->closing())
                close();
        }
    } catch (const ProtocolError &e) {
        // Errors reaching here come from the reader: an oversized frame, or a body that is not
        // exactly one CBOR map.
        qCWarning(lcTransport).noquote() << m_label << "refused:" << e.message();
        refuse(e.message());
        return;
    }
    // A partial frame's clock starts at the first pass that sees it and runs until the frame
    // completes, however slowly its bytes trickle in.
    if (m_reader.inFrame() && !m_frameStarted.isValid())
        m_frameStarted.start();
    rearm();
}

void ServerSession::rearm()
{
    if (m_closing)
        return;
    qint64 wait = -1;
    // Keeps the nearest deadline; an overdue one is clamped to 1 ms so it fires at once. Example:
    // a 10000 ms handshake with 9990 elapsed and a frame begun 29000 ms into a 30000 ms read
    // time-out gives Login in 10 ms.
    auto sooner = [&wait, this](qint64 ms, Deadline kind) {
        ms = qMax<qint64>(1, ms);
        if (wait < 0 || ms < wait) {
            wait = ms;
            m_deadline = kind;
        }
    };
    const bool loggedIn = m_dispatcher->loggedIn();
    // While paused only the drain deadline counts, so the client is not timed on requests the
    // server is not reading.
    if (m_pausedSince.isValid()) {
        sooner(m_options->readTimeoutMs - m_pausedSince.elapsed(), Deadline::Drain);
    } else {
        if (!loggedIn)
            sooner(m_options->handshakeTimeoutMs - m_sinceStart.elapsed(), Deadline::Login);
        // From the frame's first byte, however slowly the rest comes.
        if (m_frameStarted.isValid())
            sooner(m_options->readTimeoutMs - m_frameStarted.elapsed(), Deadline::Frame);
        else if (loggedIn && m_options->idleTimeoutMs > 0)
            sooner(m_options->idleTimeoutMs - m_dispatcher->msSinceActivity(), Deadline::Idle);
    }
    if (wait < 0) {
        m_deadline = Deadline::None;
        m_timer.stop();
    } else {
        // The clamp keeps a very long wait within QTimer's int range.
        m_timer.start(int(qMin<qint64>(wait, INT_MAX)));
    }
}

void ServerSession::onTimeout()
{
    if (m_closing)
        return;
    QString message;
    switch (m_deadline) {
    case Deadline::None:
        return;
    case Deadline::Login:
        message = QStringLiteral("Timed out waiting for the login");
        break;
    case Deadline::Frame:
        message = QStringLiteral("Timed out reading a request: the frame was not completed within %1 ms")
                      .arg(m_options->readTimeoutMs);
        break;
    case Deadline::Idle:
        // Another session of the same login may have been busy meanwhile.
        if (m_dispatcher->msSinceActivity() < m_options->idleTimeoutMs) {
            rearm();
            return;
        }
        message = QStringLiteral("Session closed after %1 s without requests").arg(m_options->idleTimeoutMs / 1000.0);
        break;
    case Deadline::Drain:
        // Another answer would only join the unread ones.
        qCInfo(lcTransport).noquote() << m_label << "cut off: its answers were not read within"
                                      << m_options->readTimeoutMs << "ms";
        // Set before abort() so that close(), if reached from the socket's signals, does nothing.
        m_closing = true;
        m_socket->abort();
        finish();
        return;
    }
    qCInfo(lcTransport).noquote() << m_label << message;
    refuse(message);
}

void ServerSession::send(const Message &answer)
{
    try {
        m_socket->write(encodeFrame(answer, m_dispatcher.get(), m_options->maxFrameSize));
    } catch (const ProtocolError &e) {
        // An answer larger than maxFrameSize is replaced by its error text, so the client still
        // gets exactly one answer to its request.
        m_socket->write(encodeFrame(QCborMap { { proto::Error, e.message() } }));
    } catch (const Exception &e) {
        // A result that cannot be sent is the call's error.
        m_socket->write(encodeFrame(QCborMap { { proto::Error, e.message() } }));
    }
}

void ServerSession::refuse(const QString &message)
{
    if (m_closing)
        return;
    // The fatal flag tells the client that the connection closes next.
    send(SessionDispatcher::fatalAnswer(message));
    close();
}

void ServerSession::close()
{
    if (m_closing || m_finished)
        return;
    m_closing = true;
    m_timer.stop();
    if (!m_socket || m_socket->state() == QAbstractSocket::UnconnectedState) {
        finish();
        return;
    }
    // Lets the last answer go out; a peer that does not read it is cut off.
    m_socket->disconnectFromHost();
    QTimer::singleShot(5000, this, [this] {
        if (!m_finished)
            m_socket->abort();
        finish();
    });
}

void ServerSession::finish()
{
    // Reached from disconnected, from the close timer and from errors alike; only the first call
    // has any effect.
    if (m_finished)
        return;
    m_finished = true;
    m_closing = true;
    m_timer.stop();
    // Drops the dispatcher, and with it the session's server objects and its login, on this
    // thread.
    m_dispatcher.reset();
    qCInfo(lcTransport).noquote() << m_label << "closed";
    emit finished();
}

} // namespace tessaro::transport

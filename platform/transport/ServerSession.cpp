#include "ServerSession.h"

#include "Logging.h"
#include "Protocol.h"
#include "SessionDispatcher.h"

#include <QSslSocket>

Q_LOGGING_CATEGORY(lcTransport, "tessaro.transport")

namespace tessaro::transport {

ServerSession::ServerSession(qintptr socketDescriptor, std::shared_ptr<const ServerOptions> options, QString label,
                             std::shared_ptr<SessionLink> link)
    : m_descriptor(socketDescriptor)
    , m_options(std::move(options))
    , m_link(std::move(link))
    , m_label(std::move(label))
    , m_reader(m_options->maxFrameSize)
    , m_timer(this)
{
    m_timer.setSingleShot(true);
    m_link->session = this;
}

ServerSession::~ServerSession()
{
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
    m_label += QStringLiteral(" (%1:%2)").arg(socket->peerAddress().toString()).arg(socket->peerPort());
    m_dispatcher = std::make_unique<SessionDispatcher>(*m_options, m_label);
    connect(socket, &QTcpSocket::readyRead, this, &ServerSession::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &ServerSession::finish);
    connect(socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error != QAbstractSocket::RemoteHostClosedError)
            qCInfo(lcTransport).noquote() << m_label << "connection error:" << m_socket->errorString();
        close();
    });
    if (auto *ssl = qobject_cast<QSslSocket *>(socket)) {
        ssl->setSslConfiguration(m_options->tls);
        connect(ssl, &QSslSocket::sslErrors, this, [this](const QList<QSslError> &errors) {
            qCWarning(lcTransport).noquote() << m_label << "TLS error:" << errors.value(0).errorString();
        });
        ssl->startServerEncryption();
    }
    qCInfo(lcTransport).noquote() << m_label << "connected";
    rearm();
}

void ServerSession::stop()
{
    close();
}

void ServerSession::onReadyRead()
{
    if (m_closing)
        return;
    m_reader.append(m_socket->readAll());
    try {
        while (!m_closing) {
            const std::optional<QCborMap> request = m_reader.next();
            if (!request)
                break;
            send(m_dispatcher->handle(*request));
            if (m_dispatcher->closing())
                close();
        }
    } catch (const ProtocolError &e) {
        qCWarning(lcTransport).noquote() << m_label << "refused:" << e.message();
        refuse(e.message());
        return;
    }
    rearm();
}

void ServerSession::rearm()
{
    if (m_closing)
        return;
    qint64 wait = -1;
    auto sooner = [&wait, this](qint64 ms, const QString &message) {
        if (ms > 0 && (wait < 0 || ms < wait)) {
            wait = ms;
            m_timeoutMessage = message;
        }
    };
    if (!m_dispatcher->loggedIn())
        sooner(qMax<qint64>(1, m_options->handshakeTimeoutMs - m_sinceStart.elapsed()),
               QStringLiteral("Timed out waiting for the login"));
    if (m_reader.inFrame())
        sooner(m_options->readTimeoutMs, QStringLiteral("Timed out reading a request: the frame was not completed "
                                                       "within %1 ms").arg(m_options->readTimeoutMs));
    else if (m_dispatcher->loggedIn())
        sooner(m_options->idleTimeoutMs, QStringLiteral("Session closed after %1 s without requests")
                                                .arg(m_options->idleTimeoutMs / 1000.0));
    if (wait < 0)
        m_timer.stop();
    else
        m_timer.start(int(qMin<qint64>(wait, INT_MAX)));
}

void ServerSession::onTimeout()
{
    qCInfo(lcTransport).noquote() << m_label << m_timeoutMessage;
    refuse(m_timeoutMessage);
}

void ServerSession::send(const QCborMap &answer)
{
    try {
        m_socket->write(encodeFrame(answer, m_options->maxFrameSize));
    } catch (const ProtocolError &e) {
        m_socket->write(encodeFrame(QCborMap{{proto::Error, e.message()}}));
    }
}

void ServerSession::refuse(const QString &message)
{
    if (m_closing)
        return;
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
    if (m_finished)
        return;
    m_finished = true;
    m_closing = true;
    m_timer.stop();
    m_dispatcher.reset();
    qCInfo(lcTransport).noquote() << m_label << "closed";
    emit finished();
}

} // namespace tessaro::transport

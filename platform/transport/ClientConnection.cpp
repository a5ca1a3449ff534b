/*
 * Implements the client side of one synchronous, logged-in socket to an application server. open
 * connects over plain TCP or TLS under a single handshake deadline, then sends the hello and reads
 * the login answer. After that, roundTrip sends one request, adds the ids of proxies released
 * since the last request, and blocks in readAnswer until a whole frame arrives or the call
 * deadline passes. A socket failure, timeout, malformed frame or fatal server answer marks the
 * connection dead, and every later roundTrip raises with the stored reason. The ObjectMapper
 * overrides turn object ids into shared RemoteObject proxies and back.
 */
#include "ClientConnection.h"

#include "FailoverObject.h"
#include "Protocol.h"
#include "RemoteObject.h"
#include "TicketStore.h"

#include <QCborArray>
#include <QDeadlineTimer>
#include <QSslCertificate>
#include <QSslSocket>
#include <QThread>

namespace tessaro::transport {

namespace {
// Turns a deadline into the millisecond wait the waitFor calls take: forever gives -1, and a
// deadline already past gives 0 rather than a negative number.
int remainingMs(const QDeadlineTimer &deadline)
{
    return deadline.isForever() ? -1 : int(qMax<qint64>(0, deadline.remainingTime()));
}
} // namespace

ConnectionLost::ConnectionLost(QString message, QString endpoint, bool sent)
    : Exception(std::move(message))
    , m_endpoint(std::move(endpoint))
    , m_sent(sent)
{
}

ConnectionLost::~ConnectionLost() = default;

ClientConnection::ClientConnection(QString host, int port, const ClientOptions &options)
    : m_host(std::move(host))
    , m_port(port)
    , m_options(options)
    , m_reader(options.maxFrameSize)
{
}

// Closing aborts the socket; close does nothing when the connection is already dead, so the first
// reason stays.
ClientConnection::~ClientConnection()
{
    close();
}

std::shared_ptr<ClientConnection> ClientConnection::open(
    const QString &host, int port, const Credentials &credentials, const ClientOptions &options)
{
    // The constructor is private, so make_shared cannot reach it; objectForId calls
    // shared_from_this, which needs the connection owned by a shared_ptr.
    std::shared_ptr<ClientConnection> connection(new ClientConnection(host, port, options));
    // One deadline covers connecting, the TLS handshake and the login receipt; a zero or negative
    // setting becomes 1 ms, so a negative value cannot mean forever.
    connection->m_handshake = QDeadlineTimer(qMax(1, options.connectTimeoutMs));
    // If connecting or login throws, the shared_ptr deletes the connection and its destructor
    // closes the socket.
    connection->connectSocket();
    connection->login(credentials);
    return connection;
}

QString ClientConnection::endpoint() const
{
    return QStringLiteral("%1:%2").arg(m_host).arg(m_port);
}

void ClientConnection::connectSocket()
{
    const QString where = QStringLiteral("Cannot connect to the application server at %1: ").arg(endpoint());
    // Ports outside 1..65535 are refused before the quint16 casts below could wrap them, e.g.
    // 70000 would become 4464.
    if (m_port <= 0 || m_port > 65535)
        throw Exception(where + QStringLiteral("the port is not valid"));
    if (m_options.useTls) {
        if (!QSslSocket::supportsSsl())
            throw Exception(where + QStringLiteral("TLS is configured but not available on this machine"));
        auto ssl = std::make_unique<QSslSocket>();
        QSslConfiguration tls = m_options.tls;
        if (!m_options.pinnedCertificates.isEmpty()) {
            // Replacing the CA list means only the pinned certificates can anchor the server's
            // chain.
            tls.setCaCertificates(m_options.pinnedCertificates);
            // Only the key holder can present a pinned certificate; its name is not the point.
            QList<QSslError> expected;
            // Each pinned certificate gets only a HostNameMismatch exemption; ignoreSslErrors with
            // a list ignores just those error and certificate pairs, so any other failure still
            // aborts the handshake.
            for (const QSslCertificate &certificate : m_options.pinnedCertificates)
                expected.append(QSslError(QSslError::HostNameMismatch, certificate));
            ssl->ignoreSslErrors(expected);
        }
        ssl->setSslConfiguration(tls);
        ssl->connectToHostEncrypted(m_host, quint16(m_port));
        // waitForEncrypted covers both the TCP connect and the TLS handshake, bounded by what is
        // left of the handshake deadline.
        if (!ssl->waitForEncrypted(remainingMs(m_handshake))) {
            const QList<QSslError> errors = ssl->sslHandshakeErrors();
            // A handshake error such as an untrusted certificate is raised as a plain Exception,
            // not ConnectionLost, so ClientLogin::login stops at it instead of trying the next
            // server.
            if (!errors.isEmpty())
                throw Exception(where + errors.first().errorString());
            // Gone, or hung in the handshake: as good as unreachable.
            throw ConnectionLost(where
                    + (m_handshake.hasExpired()
                            ? QStringLiteral("no TLS handshake within %1 s").arg(m_options.connectTimeoutMs / 1000.0)
                            : ssl->errorString()),
                endpoint(), false);
        }
        m_socket = std::move(ssl);
    } else {
        m_socket = std::make_unique<QTcpSocket>();
        m_socket->connectToHost(m_host, quint16(m_port));
        if (!m_socket->waitForConnected(remainingMs(m_handshake)))
            throw ConnectionLost(where + m_socket->errorString(), endpoint(), false);
        // The check runs after connecting but before anything is written: without allowPlainText,
        // the peer's address, passed through plainAddress, must be a loopback one.
        if (!m_options.allowPlainText && !plainAddress(m_socket->peerAddress()).isLoopback()) {
            m_socket->abort();
            throw Exception(where
                + QStringLiteral("the connection would not be encrypted; the client configuration "
                                 "names no server certificate (ServerCertificate)"));
        }
    }
    // A request waits for its answer: neither side may hold a frame's tail back.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
}

void ClientConnection::login(const Credentials &credentials)
{
    // The hello asks for a receipt, so a server that accepts the login acknowledges it at once and
    // the slower password check gets its own timeout.
    QCborMap hello { { proto::Op, proto::OpHello }, { proto::VersionKey, proto::Version }, { proto::Receipt, true } };
    // A ticket takes precedence: when one is present the company, user and password are not sent.
    if (!credentials.ticket.isEmpty()) {
        hello.insert(proto::Ticket, credentials.ticket);
    } else {
        hello.insert(proto::Company, credentials.companyId);
        hello.insert(proto::User, credentials.userId);
        hello.insert(proto::Password, credentials.password);
    }
    send(hello);
    // A server that took the login says so at once; one that answers
    // without a receipt must do so within the handshake.
    Answer first = readAnswer(m_handshake, m_options.connectTimeoutMs);
    // With a receipt the real answer is read against loginTimeoutMs, where zero or less waits
    // forever; without one, the first answer is the login's answer and had to arrive within the
    // handshake deadline.
    if (first.map.value(proto::Receipt).toBool())
        first = readAnswer(m_options.loginTimeoutMs > 0 ? QDeadlineTimer(m_options.loginTimeoutMs)
                                                        : QDeadlineTimer(QDeadlineTimer::Forever),
            m_options.loginTimeoutMs);
    // checked raises the server's error, so the session fields are filled only from a successful
    // login answer.
    const QCborMap answer = checked(std::move(first)).map;
    m_session.companyId = answer.value(proto::Company).toString();
    m_session.userId = answer.value(proto::User).toString();
    m_session.userName = answer.value(proto::UserName).toString();
    m_session.databaseName = answer.value(proto::Database).toString();
    m_session.ticket = answer.value(proto::Ticket).toString();
}

void ClientConnection::close()
{
    // m_dead doubles as the closed flag: empty means alive, and a second close keeps the first
    // reason.
    if (m_dead.isEmpty())
        markDead(QStringLiteral("The connection to the application server at %1 is closed").arg(endpoint()));
}

void ClientConnection::markDead(const QString &reason)
{
    // abort drops the socket without flushing pending writes; roundTrip checks m_dead before
    // sending, which keeps later requests away from the reset socket.
    if (m_socket) {
        m_socket->abort();
        m_socket.reset();
    }
    m_dead = reason;
}

void ClientConnection::die(const QString &reason)
{
    // Used where the link itself did not break, such as a malformed answer, so the raise is a
    // plain Exception.
    markDead(reason);
    throw Exception(reason);
}

void ClientConnection::lose(const QString &reason)
{
    markDead(reason);
    // m_lost makes later roundTrip calls raise ConnectionLost too, with sent false because those
    // requests never left.
    m_lost = true;
    // sent is true because the request in flight may already have been carried out by the server.
    throw ConnectionLost(reason, endpoint(), true);
}

void ClientConnection::raise(const QCborMap &answer)
{
    // Maps the server's kind tag to the matching client exception; a missing or unknown kind
    // becomes a plain Exception carrying the message.
    const QString message = answer.value(proto::Error).toString();
    const QString kind = answer.value(proto::Kind).toString();
    if (kind == proto::KindAbort)
        throw EAbort();
    if (kind == proto::KindOle)
        throw EOleError(message);
    if (kind == proto::KindVariant)
        throw EVariantError(message);
    throw Exception(message);
}

void ClientConnection::send(const QCborMap &request)
{
    // A request over the limit is refused here, before anything is sent.
    m_socket->write(encodeFrame(request, m_options.maxFrameSize));
}

Answer ClientConnection::checked(Answer answer)
{
    if (answer.map.value(proto::Ok).toBool())
        return answer;
    // A fatal error answer kills the connection first, so this request raises the server's error
    // while later calls see the stored reason.
    if (answer.map.value(proto::Fatal).toBool())
        markDead(answer.map.value(proto::Error).toString());
    raise(answer.map);
}

Answer ClientConnection::roundTrip(QCborMap request)
{
    // A dead connection raises without touching the socket: ConnectionLost with sent false if the
    // link broke, otherwise the stored reason as a plain Exception.
    if (!m_dead.isEmpty()) {
        if (m_lost)
            throw ConnectionLost(m_dead, endpoint(), false);
        throw Exception(m_dead);
    }
    // The socket is used only on the thread it lives on, so a call from any other thread is
    // refused before any I/O.
    if (QThread::currentThread() != m_socket->thread())
        throw Exception(QStringLiteral("The connection to %1 belongs to another thread").arg(endpoint()));
    {
        // The mutex guards m_released against queueRelease; pending ids ride along on this request
        // and the list is emptied, e.g. released ids 7 and 9 go out as a release array [7, 9] with
        // the next call.
        QMutexLocker lock(&m_releaseLock);
        if (!m_released.isEmpty()) {
            QCborArray ids;
            for (qint64 id : std::as_const(m_released))
                ids.append(id);
            request.insert(proto::Release, ids);
            m_released.clear();
        }
    }
    send(request);
    // Each call gets a fresh deadline of callTimeoutMs; zero or less means wait forever.
    const QDeadlineTimer deadline = m_options.callTimeoutMs > 0 ? QDeadlineTimer(m_options.callTimeoutMs)
                                                                : QDeadlineTimer(QDeadlineTimer::Forever);
    return checked(readAnswer(deadline, m_options.callTimeoutMs));
}

Answer ClientConnection::readAnswer(const QDeadlineTimer &deadline, int limitMs)
{
    try {
        for (;;) {
            // Frames already buffered from an earlier read are used before waiting on the socket
            // again.
            if (std::optional<QByteArray> body = m_reader.nextBody())
                return decodeAnswer(*body, this);
            // A false return can mean a timeout, an error or a closed socket; the checks below
            // tell them apart.
            if (!m_socket->waitForReadyRead(remainingMs(deadline))) {
                // An answer may have come with the close.
                m_reader.append(m_socket->readAll());
                if (std::optional<QByteArray> body = m_reader.nextBody())
                    return decodeAnswer(*body, this);
                if (m_socket->state() != QAbstractSocket::ConnectedState)
                    lose(QStringLiteral("The connection to the application server at %1 was lost: %2")
                             .arg(endpoint(), m_socket->errorString()));
                // limitMs is used only for the message, e.g. 300000 shows as 300 s.
                if (deadline.hasExpired())
                    lose(QStringLiteral("The application server at %1 did not answer within %2 s")
                             .arg(endpoint())
                             .arg(limitMs / 1000.0));
                // Still connected and not expired means the wait returned early, so the loop waits
                // again with what is left of the deadline.
                continue;
            }
            m_reader.append(m_socket->readAll());
        }
    } catch (const ProtocolError &e) {
        // After a framing or decoding error the stream is out of step, so the connection is killed
        // rather than reused.
        die(QStringLiteral("The application server at %1 sent a malformed answer: %2").arg(endpoint(), e.message()));
    }
}

void ClientConnection::queueRelease(qint64 id)
{
    QMutexLocker lock(&m_releaseLock);
    m_released.append(id);
    // Dropping the weak entry means a later objectForId for the same id builds a new proxy.
    m_proxies.remove(id);
}

AutomationRef ClientConnection::createObject(const QString &progId)
{
    const Answer answer = roundTrip(QCborMap { { proto::Op, proto::OpCreate }, { proto::ProgId, progId } });
    // resultOf is given this connection as the mapper for decoding the result, which is then read
    // as an object.
    return resultOf(answer, this).toObject();
}

qint64 ClientConnection::idForObject(const AutomationRef &object)
{
    // A FailoverObject is unwrapped to its current inner proxy; anything that is not a
    // RemoteObject of this same connection is refused, since its id means nothing here.
    const auto *proxy = dynamic_cast<const RemoteObject *>(object.get());
    if (const auto *failover = dynamic_cast<const FailoverObject *>(object.get()))
        proxy = dynamic_cast<const RemoteObject *>(failover->current().get());
    if (!proxy || proxy->connection() != this)
        throw Exception(
            QStringLiteral("Only objects of the application server at %1 can be passed to it").arg(endpoint()));
    return proxy->id();
}

AutomationRef ClientConnection::objectForId(qint64 id)
{
    // A live proxy for the id is reused, so one server object has one proxy per connection; an
    // expired weak entry is replaced by the new one.
    if (std::shared_ptr<RemoteObject> proxy = m_proxies.value(id).lock())
        return proxy;
    auto proxy = std::make_shared<RemoteObject>(shared_from_this(), id);
    m_proxies.insert(id, proxy);
    return proxy;
}

} // namespace tessaro::transport

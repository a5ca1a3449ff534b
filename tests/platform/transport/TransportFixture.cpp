/*
 * Provides the server side of the transport tests: an authenticator with fixed logins, a
 * scriptable object registered under TestProgId, and ServerThread, which runs a TransportServer on
 * its own thread. Every touch of that server goes through a blocking queued call onto its thread.
 * The test thread can then make blocking client calls and query, revoke or delete the server where
 * it lives. Small helpers poll sockets and conditions against deadlines and build raw hello or
 * padded messages for tests that bypass ClientConnection.
 */
#include "TransportFixture.h"

#include "core/Exception.h"
#include "transport/Frame.h"
#include "transport/Protocol.h"
#include "transport/TransportServer.h"

#include <QCborValue>
#include <QThread>
#include <QtEndian>

namespace tessaro::transport::test {

AuthResult FakeAuthenticator::authenticate(
    const QString &companyId, const QString &userId, const QString &password, const QHostAddress &peer)
{
    // Counts every attempt, failed ones included. The peer is kept under a lock because the server
    // thread writes it while the test thread may read lastPeer().
    ++calls;
    {
        QMutexLocker lock(&m_peerLock);
        m_lastPeer = peer;
    }
    const bool known = companyId == QLatin1String("C1")
            && ((userId == QLatin1String("KL") && password == QLatin1String("secret"))
                || (userId == QLatin1String("HR01") && password == QLatin1String("hr-pass")));
    if (!known)
        return {false, QStringLiteral("wrong company, user or password"), {}};
    // This identity feeds TestObject's Identity method: a KL login gives "C1/KL/DB1/G1".
    return {true, {}, SessionIdentity{companyId, userId, QStringLiteral("Name of ") + userId, QStringLiteral("DB1"),
                                      {{QStringLiteral("group"), QStringLiteral("G1")}}}};
}

std::atomic<int> TestObject::alive{0};
std::atomic<int> TestObject::sleepers{0};
std::atomic<int> TestObject::blobs{0};
QSemaphore TestObject::gate;

TestObject::TestObject()
{
    // Paired with the decrement in the destructor, so alive drops back once the server releases an
    // object.
    ++alive;
    addMethod(QStringLiteral("Echo"), [](VariantList &args) { return args.value(0); });
    // Writes two copies of the first argument into the second.
    addMethod(QStringLiteral("Fill"), [](VariantList &args) {
        requireArgs(QStringLiteral("Fill"), args, 2);
        args[1] = Variant::fromList({args[0], args[0]});
        return Variant(true);
    });
    addMethod(QStringLiteral("Grow"), [](VariantList &args) {
        args.append(Variant(QStringLiteral("added")));
        return Variant();
    });
    addMethod(QStringLiteral("Child"), [](VariantList &) { return Variant(AutomationRef(std::make_shared<TestObject>())); });
    addMethod(QStringLiteral("Self"), [this](VariantList &) { return Variant(shared_from_this()); });
    addMethod(QStringLiteral("IsSelf"), [this](VariantList &args) {
        return Variant(args.value(0).toObject().get() == this);
    });
    addMethod(QStringLiteral("Identity"), [this](VariantList &) {
        return Variant(QStringList{m_identity.companyId, m_identity.userId, m_identity.databaseName,
                                   m_identity.attributes.value(QStringLiteral("group")).toString()}
                               .join(QLatin1Char('/')));
    });
    // Fail raises the library's Exception with the given text. Crash raises a plain
    // std::runtime_error, which is not that type.
    addMethod(QStringLiteral("Fail"), [](VariantList &args) -> Variant { throw Exception(args.value(0).toString()); });
    addMethod(QStringLiteral("Abort"), [](VariantList &) -> Variant { Abort(); });
    addMethod(QStringLiteral("Crash"), [](VariantList &) -> Variant { throw std::runtime_error("boom"); });
    addMethod(QStringLiteral("Sleep"), [](VariantList &args) {
        // Counted before the sleep, so a test can see that the call has started while it is still
        // running.
        ++sleepers;
        QThread::msleep(args.value(0).toInt());
        return Variant(true);
    });
    addMethod(QStringLiteral("Blob"), [](VariantList &args) {
        ++blobs;
        return Variant(QString(args.value(0).toInt(), QLatin1Char('b')));
    });
    // The semaphore is static and shared by every instance, so a release from any session wakes
    // the waiter. A permit released before the wait is kept for it, and the call returns false
    // after 10 seconds without one.
    addMethod(QStringLiteral("WaitGate"), [](VariantList &) { return Variant(gate.tryAcquire(1, 10'000)); });
    addMethod(QStringLiteral("OpenGate"), [](VariantList &) {
        gate.release();
        return Variant(true);
    });
    addProperty(QStringLiteral("Value"), [this] { return m_value; }, [this](const Variant &v) { m_value = v; });
}

TestObject::~TestObject()
{
    --alive;
}

void TestObject::bindSession(const SessionIdentity &identity)
{
    m_identity = identity;
}

void registerTestObject()
{
    RegisterOleFactory(TestProgId, [] { return std::make_shared<TestObject>(); });
}

struct ServerThread::Private {
    QThread thread;
    QObject context; // lives on the server thread: queued calls run there
    TransportServer *server = nullptr;
};

ServerOptions ServerThread::defaultOptions()
{
    ServerOptions options;
    options.authenticator = std::make_shared<FakeAuthenticator>();
    return options;
}

ServerThread::ServerThread(ServerOptions options, const QHostAddress &address)
    : d(std::make_unique<Private>())
{
    registerTestObject();
    // Lambdas queued to this object run on the server thread, so the TransportServer created
    // inside one belongs to that thread.
    d->context.moveToThread(&d->thread);
    d->thread.start();
    // Blocks until the lambda has run. This keeps the captured references to options and address
    // valid and sets m_port before login() can use it. Port 0 lets the system pick a free port.
    QMetaObject::invokeMethod(
            &d->context,
            [this, &options, &address] {
                d->server = new TransportServer(std::move(options));
                if (!d->server->listen(address, 0))
                    qFatal("cannot listen on loopback");
                m_port = d->server->serverPort();
            },
            Qt::BlockingQueuedConnection);
}

ServerThread::~ServerThread()
{
    // The server is deleted on its own thread before that thread quits; after quit, the blocking
    // call in shutdown would never be served.
    shutdown();
    d->thread.quit();
    d->thread.wait();
}

void ServerThread::shutdown()
{
    if (!d->server)
        return;
    QMetaObject::invokeMethod(
            &d->context,
            [this] {
                delete d->server;
                d->server = nullptr;
            },
            Qt::BlockingQueuedConnection);
}

int ServerThread::sessionCount() const
{
    int count = 0;
    QMetaObject::invokeMethod(
            &d->context, [this, &count] { count = d->server->sessionCount(); }, Qt::BlockingQueuedConnection);
    return count;
}

std::shared_ptr<ClientConnection> ServerThread::login(const QString &user, const QString &password,
                                                      const ClientOptions &options, const QString &host) const
{
    return ClientConnection::open(host, m_port, Credentials{QStringLiteral("C1"), user, password, {}}, options);
}

int ServerThread::revokeUser(const QString &userId)
{
    int ended = 0;
    // Runs on the server thread, where the ticket store is used; the result is the count the store
    // reports as ended.
    QMetaObject::invokeMethod(
            &d->context,
            [this, &ended, &userId] { ended = d->server->options().tickets->revokeUser(QStringLiteral("C1"), userId); },
            Qt::BlockingQueuedConnection);
    return ended;
}

QString refusalOf(const std::function<void()> &call)
{
    // Only Exception is caught; any other exception passes on to the caller.
    try {
        call();
    } catch (const Exception &e) {
        return e.message();
    }
    return QStringLiteral("<no exception>");
}

bool waitForClose(QTcpSocket &socket, int timeoutMs)
{
    if (socket.state() == QAbstractSocket::UnconnectedState)
        return true;
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired() && socket.state() != QAbstractSocket::UnconnectedState) {
        // The clamp to at least 1 ms keeps the wait finite, since Qt reads -1 as no timeout.
        // Incoming data is read and dropped so a peer that keeps sending still lets the loop see
        // the close.
        socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        socket.readAll();
    }
    return socket.state() == QAbstractSocket::UnconnectedState;
}

QCborMap helloWithPassword(const QString &user, const QString &password)
{
    return QCborMap{{proto::Op, proto::OpHello}, {proto::VersionKey, proto::Version},
                    {proto::Company, QStringLiteral("C1")}, {proto::User, user}, {proto::Password, password}};
}

} // namespace tessaro::transport::test

namespace tessaro::transport::test {

QCborMap paddedTo(QCborMap message, qsizetype bodySize)
{
    const QLatin1StringView pad("pad");
    message.insert(pad, QString());
    const qsizetype bare = QCborValue(message).toCbor().size();
    // A longer text also needs a longer length field: shorten until it fits.
    for (qsizetype n = bodySize - bare; n >= 0; --n) {
        message.insert(pad, QString(n, QLatin1Char('p')));
        if (QCborValue(message).toCbor().size() <= bodySize)
            break;
    }
    return message;
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so an already true condition passes even with a
    // zero timeout; otherwise it is polled every 10 ms.
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(10);
    }
    return true;
}

} // namespace tessaro::transport::test

// A login that names several servers, when the first is hung rather than
// gone: a stopped daemon still has its port open, and the kernel takes the
// connection for it.
#include "TransportFixture.h"

#include "core/Exception.h"
#include "transport/ClientLogin.h"
#include "transport/DaemonConfig.h"
#include "transport/SocketConnection.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace tessaro;
using namespace tessaro::transport;
using namespace tessaro::transport::test;

namespace {

const QString TlsDir = QStringLiteral(TRANSPORT_TEST_DIR "/tls");
const QString Loopback = QStringLiteral("127.0.0.1");

// Checks passwords, but only after `delayMs`: a live server that holds a
// login back after failures, or queues it for its check.
class SlowAuthenticator : public FakeAuthenticator
{
public:
    explicit SlowAuthenticator(int delayMs)
        : m_delayMs(delayMs)
    {
    }
    AuthResult authenticate(
        const QString &companyId, const QString &userId, const QString &password, const QHostAddress &peer) override
    {
        QThread::msleep(m_delayMs);
        return FakeAuthenticator::authenticate(companyId, userId, password, peer);
    }

private:
    int m_delayMs;
};

ServerOptions serverOptions(bool tls, int authenticationDelayMs = 0)
{
    ServerOptions options = ServerThread::defaultOptions();
    if (tls) {
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("appserver.conf"));
        QFile file(name);
        file.open(QIODevice::WriteOnly);
        file.write(
            QStringLiteral("[Server]\nCertificate=%1/server.crt\nPrivateKey=%1/server.key\n").arg(TlsDir).toUtf8());
        file.close();
        options = DaemonConfig::load(name).options();
    }
    options.authenticator = authenticationDelayMs > 0 ? std::make_shared<SlowAuthenticator>(authenticationDelayMs)
                                                      : std::make_shared<FakeAuthenticator>();
    return options;
}

// No limit on a call: only the handshake's own time-out can pass a hung
// server over.
ClientOptions clientOptions(bool tls)
{
    ClientOptions options;
    options.connectTimeoutMs = 300;
    options.callTimeoutMs = 0;
    if (tls)
        options.pinnedCertificates = QSslCertificate::fromPath(TlsDir + QStringLiteral("/server.crt"));
    options.useTls = tls;
    return options;
}

struct LoginCleanup {
    ~LoginCleanup()
    {
        ClientLogin::clear();
        ClientLogin::setOptions({});
        ClientLogin::setMoveListener({});
        ClientLogin::setSessionMembers({ QStringLiteral("Connect") });
    }
};

} // namespace

TEST(FailoverLogin, AHungFirstServerIsPassedOverAndTheOneInUseIsNamed)
{
    for (const bool tls : { false, true }) {
        if (tls && !QSslSocket::supportsSsl())
            continue;
        SCOPED_TRACE(tls ? "TLS" : "plain");
        const LoginCleanup cleanup;
        // Listens, but nothing ever takes its connections from the kernel.
        QTcpServer hung;
        ASSERT_TRUE(hung.listen(QHostAddress::LocalHost, 0));
        ServerThread live(serverOptions(tls));
        const QList<ServerAddress> servers { { Loopback, hung.serverPort() }, { Loopback, live.port() } };
        ClientLogin::setOptions(clientOptions(tls));

        ClientLogin::login(servers, QStringLiteral("C1"), QStringLiteral("KL"), QStringLiteral("secret"));

        EXPECT_EQ(ClientLogin::currentServer(), servers.at(1));
        // What the module's status panel shows for the configured first server.
        SocketConnection connection(TestProgId);
        connection.setAddress(Loopback);
        connection.setPort(hung.serverPort());
        connection.setNetwork(true);
        connection.open();
        EXPECT_EQ(connection.address(), Loopback);
        EXPECT_EQ(connection.port(), live.port());
        EXPECT_EQ(connection.appServer()->call(QStringLiteral("Echo"), 7), Variant(7));
    }
}

// A live server that takes longer than the handshake's time-out to answer
// the login has said at once that it took it, and is waited for.
TEST(FailoverLogin, ALiveServerSlowToCheckTheLoginIsWaitedFor)
{
    const LoginCleanup cleanup;
    ServerThread slow(serverOptions(false, 1000));
    ClientLogin::setOptions(clientOptions(false));
    const SessionInfo session
        = ClientLogin::login(Loopback, slow.port(), QStringLiteral("C1"), QStringLiteral("KL"), QStringLiteral("secret"));
    EXPECT_EQ(session.userId, QStringLiteral("KL"));
    // Its answer, however, has a limit of its own.
    ClientOptions impatient = clientOptions(false);
    impatient.loginTimeoutMs = 200;
    ClientLogin::setOptions(impatient);
    const QString refusal = refusalOf([&] {
        ClientLogin::login(Loopback, slow.port(), QStringLiteral("C1"), QStringLiteral("KL"), QStringLiteral("secret"));
    });
    EXPECT_TRUE(refusal.contains(QStringLiteral("did not answer within 0.2 s"))) << refusal.toStdString();
}

// When the work moves on, the listener hears the server now in use.
TEST(FailoverLogin, AMoveIsToldWithTheServerNowInUse)
{
    const LoginCleanup cleanup;
    auto first = std::make_unique<ServerThread>(serverOptions(false));
    ServerThread second(serverOptions(false));
    const QList<ServerAddress> servers { { Loopback, first->port() }, { Loopback, second.port() } };
    ClientLogin::setOptions(clientOptions(false));
    ClientLogin::setSessionMembers({});
    QList<ServerAddress> told;
    ClientLogin::setMoveListener([&told](const ServerAddress &now) { told.append(now); });
    ClientLogin::login(servers, QStringLiteral("C1"), QStringLiteral("KL"), QStringLiteral("secret"));
    const AutomationRef object = ClientLogin::connect(Loopback, first->port(), TestProgId);
    EXPECT_EQ(object->call(QStringLiteral("Echo"), 1), Variant(1));
    EXPECT_TRUE(told.isEmpty());

    first.reset();
    refusalOf([&] { object->call(QStringLiteral("Echo"), 2); });

    EXPECT_EQ(told, QList<ServerAddress> { servers.at(1) });
    EXPECT_EQ(ClientLogin::serverInUse(Loopback, servers.at(0).port), servers.at(1));
    EXPECT_EQ(object->call(QStringLiteral("Echo"), 3), Variant(3));
}

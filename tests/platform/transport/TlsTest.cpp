/*
 * Checks the transport's TLS mode end to end. The server's certificate and key come from a config
 * file read by DaemonConfig. A client that trusts that certificate logs in and echoes non-ASCII
 * text. A client without that trust fails to log in, and a plain client cannot read the encrypted
 * answers.
 */
#include "TransportFixture.h"

#include "core/Exception.h"
#include "transport/DaemonConfig.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tessaro;
using namespace tessaro::transport;
using namespace tessaro::transport::test;

namespace {
const QString TlsDir = QStringLiteral(TRANSPORT_TEST_DIR "/tls");

ServerOptions tlsServerOptions()
{
    // The directory and the config file in it are removed when this function returns, so
    // DaemonConfig::load must read the file before then.
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("appserver.conf"));
    QFile file(name);
    file.open(QIODevice::WriteOnly);
    file.write(QStringLiteral("[Server]\nCertificate=%1/server.crt\nPrivateKey=%1/server.key\n").arg(TlsDir).toUtf8());
    file.close();
    ServerOptions options = DaemonConfig::load(name).options();
    options.authenticator = std::make_shared<FakeAuthenticator>();
    return options;
}
} // namespace

TEST(Tls, CallsTravelEncrypted)
{
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "TLS is not available: Qt found no OpenSSL at run time";
    ServerThread server(tlsServerOptions());
    ClientOptions trusting;
    trusting.useTls = true;
    trusting.tls.setCaCertificates(QSslCertificate::fromPath(TlsDir + QStringLiteral("/server.crt")));
    const auto connection = server.login(QStringLiteral("KL"), QStringLiteral("secret"), trusting);
    EXPECT_EQ(connection->createObject(TestProgId)->call(QStringLiteral("Echo"), QStringLiteral("加密")),
              Variant(QStringLiteral("加密")));

    // A client that does not trust the certificate refuses the server.
    ClientOptions strict;
    strict.useTls = true;
    EXPECT_THROW(server.login(QStringLiteral("KL"), QStringLiteral("secret"), strict), Exception);
    // A plain client gets no answer it can read and gives up.
    ClientOptions plain;
    // The short timeout makes the plain login give up within about a second instead of waiting for
    // the default.
    plain.callTimeoutMs = 1000;
    EXPECT_THROW(server.login(QStringLiteral("KL"), QStringLiteral("secret"), plain), Exception);
}

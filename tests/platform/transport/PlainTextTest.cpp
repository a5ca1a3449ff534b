// Passwords and tickets cross the network only encrypted, unless both
// sides are configured otherwise; the shipped set-up makes and trusts a
// certificate of its own.
#include "TransportFixture.h"

#include "core/Exception.h"
#include "transport/ClientLogin.h"
#include "transport/DaemonConfig.h"

#include <QDir>
#include <QFile>
#include <QNetworkInterface>
#include <QSslCertificate>
#include <QSslSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tessaro;
using namespace tessaro::transport;
using namespace tessaro::transport::test;

namespace {

// TlsDir holds the test certificate and key used below. DataDir goes three levels up from the test
// folder to the shipped data folder, which holds the server and client-network configurations.
const QString TlsDir = QStringLiteral(TRANSPORT_TEST_DIR "/tls");
const QString DataDir = QStringLiteral(TRANSPORT_TEST_DIR "/../../../data");

// An address of this machine that is not a loopback one; empty when none.
QString lanAddress()
{
    // Returns the first non-loopback IPv4 address. IPv6 addresses are skipped, so a machine that
    // has only IPv6 beyond loopback counts as having none.
    for (const QHostAddress &address : QNetworkInterface::allAddresses())
        if (!address.isLoopback() && address.protocol() == QAbstractSocket::IPv4Protocol)
            return address.toString();
    return {};
}

// Starts from the server defaults and changes only allowPlainText. The tests bind to AnyIPv4 so
// the LAN address from lanAddress() can reach the server.
ServerOptions plainOnAnyAddress(bool allowPlainText)
{
    ServerOptions options = ServerThread::defaultOptions();
    options.allowPlainText = allowPlainText;
    return options;
}

// Writes a two-key [Server] configuration and loads it through DaemonConfig, as the daemon would.
// The temporary directory is removed when this returns, so the options depend only on what load
// already read. The authenticator is swapped for FakeAuthenticator so that KL/secret logs in.
ServerOptions tlsOptions(const QString &certificate, const QString &key)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("appserver.conf"));
    QFile file(name);
    file.open(QIODevice::WriteOnly);
    file.write(QStringLiteral("[Server]\nCertificate=%1\nPrivateKey=%2\n").arg(certificate, key).toUtf8());
    file.close();
    ServerOptions options = DaemonConfig::load(name).options();
    options.authenticator = std::make_shared<FakeAuthenticator>();
    return options;
}

// A workstation's client folder from the shipped networked configuration,
// with `certificate` copied in under the name that configuration trusts.
QString clientFolder(const QTemporaryDir &dir, const QString &certificate)
{
    // With an empty `certificate` only the ini file is copied. That leaves the configuration
    // naming an appserver.crt that does not exist, which produces the "cannot be read" refusal.
    const QString ini = dir.filePath(QStringLiteral("StewardC.ini"));
    QFile::copy(DataDir + QStringLiteral("/client-network/StewardC.ini"), ini);
    if (!certificate.isEmpty())
        QFile::copy(certificate, dir.filePath(QStringLiteral("appserver.crt")));
    return ini;
}

} // namespace

TEST(PlainText, ServerTakesItOnlyFromItsOwnMachineUnlessAllowed)
{
    // Loopback is always allowed plain text, so the refused case needs some other address of this
    // machine.
    const QString lan = lanAddress();
    if (lan.isEmpty())
        GTEST_SKIP() << "this machine has no address besides loopback";
    // The client side allows plain text, so any refusal in the first block must come from the
    // server.
    ClientOptions careless;
    careless.allowPlainText = true;
    {
        ServerThread server(plainOnAnyAddress(false), QHostAddress(QHostAddress::AnyIPv4));
        // Connecting to the LAN address makes the server see a non-loopback peer, so it refuses
        // plain text.
        const QString refused = refusalOf([&] { server.login(QStringLiteral("KL"), QStringLiteral("secret"), careless, lan); });
        EXPECT_TRUE(refused.contains(QStringLiteral("without TLS only from its own machine"))) << refused.toStdString();
        EXPECT_NO_THROW(server.login()); // loopback
    }
    {
        ServerThread server(plainOnAnyAddress(true), QHostAddress(QHostAddress::AnyIPv4));
        EXPECT_NO_THROW(server.login(QStringLiteral("KL"), QStringLiteral("secret"), careless, lan));
        // The client, for its part, sends no password unencrypted unless told to.
        const QString refused = refusalOf([&] { server.login(QStringLiteral("KL"), QStringLiteral("secret"), {}, lan); });
        EXPECT_TRUE(refused.contains(QStringLiteral("would not be encrypted"))) << refused.toStdString();
    }
}

TEST(PlainText, APinnedCertificateIsTrustedUnderAnyName)
{
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "TLS is not available";
    ServerThread server(tlsOptions(TlsDir + QStringLiteral("/server.crt"), TlsDir + QStringLiteral("/server.key")),
                        QHostAddress(QHostAddress::AnyIPv4));
    // The certificate names localhost and 127.0.0.1, not 127.0.0.2.
    ClientOptions pinned;
    pinned.useTls = true;
    // A pinned certificate is matched as it stands, so the host name in it is not checked against
    // 127.0.0.2.
    pinned.pinnedCertificates = QSslCertificate::fromPath(TlsDir + QStringLiteral("/server.crt"));
    EXPECT_NO_THROW(server.login(QStringLiteral("KL"), QStringLiteral("secret"), pinned, QStringLiteral("127.0.0.2")));
    ClientOptions asAuthority;
    asAuthority.useTls = true;
    asAuthority.tls.setCaCertificates(pinned.pinnedCertificates);
    EXPECT_THROW(server.login(QStringLiteral("KL"), QStringLiteral("secret"), asAuthority, QStringLiteral("127.0.0.2")),
                 Exception);
}

// The shipped daemon configuration makes its certificate at the first
// start; the shipped workstation configuration trusts a copy of it.
TEST(PlainText, TheShippedSetUpMakesAndTrustsACertificate)
{
    if (!QSslSocket::supportsSsl())
        GTEST_SKIP() << "TLS is not available";
    QTemporaryDir serverDir;
    const QString configFile = serverDir.filePath(QStringLiteral("appserver.conf"));
    ASSERT_TRUE(QFile::copy(DataDir + QStringLiteral("/server/appserver.conf"), configFile));
    DaemonConfig config = DaemonConfig::load(configFile);
    EXPECT_TRUE(config.options().useTls);
    const QString made = config.createCertificate();
    EXPECT_TRUE(made.contains(QStringLiteral("SHA-256"))) << made.toStdString();
    const QString key = serverDir.filePath(QStringLiteral("appserver.key"));
    const QString certificate = serverDir.filePath(QStringLiteral("appserver.crt"));
    ASSERT_TRUE(QFile::exists(certificate));
    // The mask covers every group and other permission bit. The key file must have none of them,
    // so only its owner can read it.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    EXPECT_EQ(QFile::permissions(key) & others, QFileDevice::Permissions());
    EXPECT_EQ(config.createCertificate(), QString()); // made once
    // Reloading the configuration yields the same certificate, so it is read back from the files
    // rather than made again.
    EXPECT_EQ(DaemonConfig::load(configFile).options().tls.localCertificate(), config.options().tls.localCertificate());

    ServerOptions options = config.options();
    options.authenticator = std::make_shared<FakeAuthenticator>();
    // With the allow list emptied, TestProgId is accepted by the connect call below.
    options.allowedProgIds.clear();
    ServerThread server(options, QHostAddress(QHostAddress::AnyIPv4));
    QTemporaryDir clientDir;
    // loadClientConfiguration sets ClientLogin's process-wide options from the workstation ini.
    // The next line checks that TLS came from there.
    ClientLogin::loadClientConfiguration(clientFolder(clientDir, certificate));
    EXPECT_TRUE(ClientLogin::options().useTls);
    const SessionInfo info = ClientLogin::login(QStringLiteral("127.0.0.2"), server.port(), QStringLiteral("C1"),
                                                QStringLiteral("KL"), QStringLiteral("secret"));
    EXPECT_EQ(info.userId, QStringLiteral("KL"));
    const AutomationRef object = ClientLogin::connect(QStringLiteral("127.0.0.2"), server.port(), TestProgId);
    // Non-ASCII text is echoed back unchanged over the TLS connection.
    EXPECT_EQ(object->call(QStringLiteral("Echo"), QStringLiteral("加密")), Variant(QStringLiteral("加密")));
    ClientLogin::logout();

    // Without the copy the workstation says so rather than sending anything.
    QTemporaryDir bare;
    // This folder has no certificate copy, so login has to fail before anything is sent.
    ClientLogin::loadClientConfiguration(clientFolder(bare, QString()));
    const QString refused = refusalOf([&] {
        ClientLogin::login(QStringLiteral("127.0.0.2"), server.port(), QStringLiteral("C1"), QStringLiteral("KL"),
                           QStringLiteral("secret"));
    });
    EXPECT_TRUE(refused.contains(QStringLiteral("cannot be read"))) << refused.toStdString();
    // ClientLogin's options are process-wide, so they are reset here to keep later tests from
    // inheriting TLS settings.
    ClientLogin::setOptions({});
}

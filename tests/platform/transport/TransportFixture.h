#pragma once

#include "support/RawFrames.h"
#include "transport/Authenticator.h"
#include "transport/ClientConnection.h"
#include "transport/ServerOptions.h"

#include <QMutex>
#include <QSemaphore>
#include <QTcpSocket>
#include <atomic>
#include <functional>
#include <memory>

namespace tessaro::transport::test {

// Accepts "C1"/"KL"/"secret" and "C1"/"HR01"/"hr-pass".
class FakeAuthenticator : public Authenticator
{
public:
    AuthResult authenticate(
        const QString &companyId, const QString &userId, const QString &password, const QHostAddress &peer) override;
    std::atomic<int> calls { 0 };
    QHostAddress lastPeer() const
    {
        QMutexLocker lock(&m_peerLock);
        return m_lastPeer;
    }

private:
    mutable QMutex m_peerLock;
    QHostAddress m_lastPeer;
};

// The server object the tests create as "Transport.Test"; see the .cpp for
// its members. Counts live instances so that releases can be observed.
class TestObject : public DispatchObject, public SessionBound
{
public:
    TestObject();
    ~TestObject() override;
    void bindSession(const SessionIdentity &identity) override;

    static std::atomic<int> alive;
    static std::atomic<int> sleepers; // calls of "Sleep" that have started
    static std::atomic<int> blobs;    // calls of "Blob" (a text of n characters)
    static QSemaphore gate; // "WaitGate" waits for "OpenGate" from another session

private:
    SessionIdentity m_identity;
    Variant m_value;
};

inline const QString TestProgId = QStringLiteral("Transport.Test");
void registerTestObject();

// A TransportServer on its own thread, listening on a loopback port, so
// that the test thread can make blocking client calls.
class ServerThread
{
public:
    explicit ServerThread(ServerOptions options = defaultOptions(),
                          const QHostAddress &address = QHostAddress(QHostAddress::LocalHost));
    ~ServerThread();

    static ServerOptions defaultOptions();
    quint16 port() const { return m_port; }
    int sessionCount() const;
    void shutdown();

    std::shared_ptr<ClientConnection> login(const QString &user = QStringLiteral("KL"),
                                            const QString &password = QStringLiteral("secret"),
                                            const ClientOptions &options = {},
                                            const QString &host = QStringLiteral("127.0.0.1")) const;
    // Revokes a user's logins from the server's own thread, as the
    // application server would.
    int revokeUser(const QString &userId);

private:
    struct Private;
    std::unique_ptr<Private> d;
    quint16 m_port = 0;
};

// The message of the Exception `call` raises, or "<no exception>".
QString refusalOf(const std::function<void()> &call);

bool waitForClose(QTcpSocket &socket, int timeoutMs = 5000);
QCborMap helloWithPassword(const QString &user = QStringLiteral("KL"), const QString &password = QStringLiteral("secret"));
// A request or hello padded with a "pad" text so that its CBOR body is
// exactly `bodySize` bytes.
QCborMap paddedTo(QCborMap message, qsizetype bodySize);
// Waits until `condition` holds, up to `timeoutMs`.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = 5000);

} // namespace tessaro::transport::test

#pragma once

#include "Frame.h"
#include "VariantCbor.h"
#include "transport_export.h"

#include <QCborMap>
#include <QDeadlineTimer>
#include <QHash>
#include <QMutex>
#include <QSslConfiguration>
#include <memory>

class QTcpSocket;

namespace tessaro::transport {

class RemoteObject;

struct TESSARO_TRANSPORT_EXPORT ClientOptions {
    // The handshake: connecting, TLS, and the server's receipt of the
    // login. A server that is stopped or hung is passed over this soon.
    int connectTimeoutMs = 5'000;
    // The login's answer after its receipt: a live server may hold a login
    // back after failed ones (up to a minute for an address) or queue it
    // behind other password checks.
    int loginTimeoutMs = 90'000;
    // How long a call may take before the connection is given up.
    int callTimeoutMs = 300'000;
    qint64 maxFrameSize = DefaultMaxFrameSize;
    // TLS: the server's certificate is verified against `tls`'s CA
    // certificates (the system's when none are set) and the host name.
    bool useTls = false;
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // The server's own (self-signed) certificates: when set, only these are
    // trusted, and under whatever name the server is reached.
    QList<QSslCertificate> pinnedCertificates;
    // Without TLS a login is sent only to a server on the loopback address,
    // unless this is set: the password and ticket would cross the network readable.
    bool allowPlainText = false;
};

// A password for the first login of a process, or the ticket a former
// login got: the handshake sends the ticket when there is one.
struct TESSARO_TRANSPORT_EXPORT Credentials {
    QString companyId;
    QString userId;
    QString password;
    QString ticket;
};

// The connection broke, or the server stopped answering in time. `sent`:
// the request may have reached the server (its outcome is unknown).
class TESSARO_TRANSPORT_EXPORT ConnectionLost : public Exception
{
public:
    ConnectionLost(QString message, QString endpoint, bool sent);
    ~ConnectionLost() override;
    const QString &endpoint() const { return m_endpoint; }
    bool sent() const { return m_sent; }

private:
    QString m_endpoint;
    bool m_sent;
};

// What the server answered to the login.
struct TESSARO_TRANSPORT_EXPORT SessionInfo {
    QString companyId;
    QString userId;
    QString userName;
    QString databaseName;
    QString ticket; // only after a password login
};

// One socket to an application server, logged in. Calls are synchronous:
// the calling thread waits for the answer (the module calls from its
// user-interface thread, as it always did). A connection and its proxies
// belong to the thread that opened it. When the socket dies, or the server
// does not answer in time, the connection is closed and every later call
// raises an Exception that says so (ConnectionLost when the link broke).
class TESSARO_TRANSPORT_EXPORT ClientConnection : public ObjectMapper,
                                                  public std::enable_shared_from_this<ClientConnection>
{
public:
    // Connects and logs in; raises tessaro::Exception with the reason.
    static std::shared_ptr<ClientConnection> open(
        const QString &host, int port, const Credentials &credentials, const ClientOptions &options = {});
    ~ClientConnection() override;

    const SessionInfo &session() const { return m_session; }
    QString endpoint() const;
    bool isConnected() const { return m_dead.isEmpty(); }
    void close();

    // Asks the server for an object by program id; the answer is a proxy.
    AutomationRef createObject(const QString &progId);

    // One request, one answer. Returns an answer with "ok"; an error answer
    // is raised as the Exception kind the server raised.
    Answer roundTrip(QCborMap request);
    // Proxies report here when they die; the next request tells the server.
    void queueRelease(qint64 id);

    qint64 idForObject(const AutomationRef &object) override;
    AutomationRef objectForId(qint64 id) override;

private:
    ClientConnection(QString host, int port, const ClientOptions &options);
    void connectSocket();
    void login(const Credentials &credentials);
    void send(const QCborMap &request);
    Answer readAnswer(const QDeadlineTimer &deadline, int limitMs);
    Answer checked(Answer answer);
    void markDead(const QString &reason);
    [[noreturn]] void die(const QString &reason);
    [[noreturn]] void lose(const QString &reason);
    [[noreturn]] static void raise(const QCborMap &answer);

    QString m_host;
    int m_port;
    ClientOptions m_options;
    std::unique_ptr<QTcpSocket> m_socket;
    FrameReader m_reader;
    QDeadlineTimer m_handshake;
    SessionInfo m_session;
    QString m_dead;
    bool m_lost = false;
    QHash<qint64, std::weak_ptr<RemoteObject>> m_proxies;
    QMutex m_releaseLock;
    QList<qint64> m_released;
};

} // namespace tessaro::transport

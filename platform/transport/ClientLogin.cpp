/*
 * Keeps the process-wide client login: the ticket, the server list and the one in use, and what is
 * needed to log in again elsewhere. login tries the listed servers in order until one takes the
 * password, seals the password in locked memory and adopts that connection. connect creates each
 * object over its own ticket connection and wraps it in a FailoverObject; when the current server
 * is lost, failOver logs in at the other servers in turn and raises the generation. All state
 * lives in one function-static struct behind a mutex, with a second mutex serialising moves.
 */
#include "ClientLogin.h"

#include "FailoverObject.h"
#include "core/IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSslCertificate>

#include <sodium.h>

namespace tessaro::transport {

namespace {

// The password of the login, sealed with a random key that lives in
// locked memory of its own, so that it shows in no dump or swap in the clear.
class SealedSecret
{
public:
    SealedSecret() = default;
    ~SealedSecret() { clear(); }
    SealedSecret(const SealedSecret &) = delete;
    SealedSecret &operator=(const SealedSecret &) = delete;

    // Every seal starts over with a new key and nonce, so the previous key is freed first; the
    // UTF-8 plaintext copy is wiped once encrypted.
    void seal(const QString &secret)
    {
        clear();
        if (sodium_init() < 0)
            throw Exception(QStringLiteral("The cryptography library cannot be initialised"));
        // sodium_malloc places the key in guarded memory of its own, which sodium_free wipes on
        // release.
        m_key = static_cast<unsigned char *>(sodium_malloc(crypto_secretbox_KEYBYTES));
        if (!m_key)
            throw Exception(QStringLiteral("No memory for the login's key"));
        crypto_secretbox_keygen(m_key);
        QByteArray plain = secret.toUtf8();
        m_nonce.resize(crypto_secretbox_NONCEBYTES);
        randombytes_buf(m_nonce.data(), size_t(m_nonce.size()));
        // The box holds the ciphertext plus the authentication tag, e.g. a 10-byte password gives
        // 10 + MACBYTES bytes.
        m_box.resize(plain.size() + qsizetype(crypto_secretbox_MACBYTES));
        crypto_secretbox_easy(reinterpret_cast<unsigned char *>(m_box.data()),
            reinterpret_cast<const unsigned char *>(plain.constData()), size_t(plain.size()),
            reinterpret_cast<const unsigned char *>(m_nonce.constData()), m_key);
        sodium_memzero(plain.data(), size_t(plain.size()));
    }
    bool isSet() const { return m_key != nullptr; }
    QString open() const
    {
        // Returns an empty string when nothing is sealed or the box fails to authenticate, so
        // callers cannot tell these apart from an empty password.
        if (!m_key)
            return {};
        // The buffer is exactly the plaintext size and is wiped after conversion; the returned
        // QString is an ordinary copy.
        QByteArray plain(m_box.size() - qsizetype(crypto_secretbox_MACBYTES), Qt::Uninitialized);
        if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(plain.data()),
                reinterpret_cast<const unsigned char *>(m_box.constData()), size_t(m_box.size()),
                reinterpret_cast<const unsigned char *>(m_nonce.constData()), m_key)
            != 0)
            return {};
        const QString text = QString::fromUtf8(plain);
        sodium_memzero(plain.data(), size_t(plain.size()));
        return text;
    }
    void clear()
    {
        if (m_key)
            sodium_free(m_key);
        m_key = nullptr;
        m_box.clear();
        m_nonce.clear();
    }

private:
    unsigned char *m_key = nullptr;
    QByteArray m_nonce;
    QByteArray m_box;
};

// Members are read and written under mutex; moving is held across a whole failOver so that two
// callers never log in at a new server together.
struct State {
    QMutex mutex;
    QString ticket;
    // The connection that logged in; the server ends the ticket with it.
    std::shared_ptr<ClientConnection> login;
    ClientOptions options;
    QString configurationError;
    // The login's servers, the one in use, and what a new login there needs.
    QList<ServerAddress> servers;
    // -1 when not logged in, otherwise an index into servers.
    int current = -1;
    // Rises by one with each adopted login, so an object's holder can tell whether the login moved
    // since the object was made.
    quint64 generation = 0;
    QString companyId;
    QString userId;
    SealedSecret password;
    // Passed to each FailoverObject that connect makes; setSessionMembers replaces the list.
    QStringList sessionMembers { QStringLiteral("Connect") };
    // Held while the login moves, so that others wait for the new server.
    QMutex moving;
    std::function<void(const ServerAddress &)> moveListener;
};

// A function-local static, built on first use and shared by all threads.
State &state()
{
    static State s;
    return s;
}

void dropLogin()
{
    // The connection is moved out under the lock and closed after it, so close runs without the
    // mutex held.
    std::shared_ptr<ClientConnection> login;
    {
        QMutexLocker lock(&state().mutex);
        state().ticket.clear();
        state().servers.clear();
        state().current = -1;
        state().companyId.clear();
        state().userId.clear();
        state().password.clear();
        login = std::move(state().login);
    }
    if (login)
        login->close();
}

void raiseConfigurationError()
{
    QMutexLocker lock(&state().mutex);
    if (!state().configurationError.isEmpty())
        throw Exception(state().configurationError);
}

// Logs in at one server; the login's connection replaces the former one.
std::shared_ptr<ClientConnection> openLogin(
    const ServerAddress &server, const QString &companyId, const QString &userId, const QString &password)
{
    // No ticket is passed, so this always sends the password login.
    return ClientConnection::open(
        server.host, server.port, Credentials { companyId, userId, password, {} }, ClientLogin::options());
}

void adopt(const std::shared_ptr<ClientConnection> &connection, int index)
{
    std::shared_ptr<ClientConnection> former;
    {
        QMutexLocker lock(&state().mutex);
        // The new connection's ticket replaces the stored one and the generation rises; the former
        // connection is closed after the swap, outside the lock.
        state().ticket = connection->session().ticket;
        former = std::exchange(state().login, connection);
        state().current = index;
        ++state().generation;
    }
    if (former)
        former->close();
}

} // namespace

SessionInfo ClientLogin::login(const QString &host, int port, const QString &companyId, const QString &userId,
                               const QString &password)
{
    return login(QList<ServerAddress> { { host, port } }, companyId, userId, password);
}

SessionInfo ClientLogin::login(
    const QList<ServerAddress> &servers, const QString &companyId, const QString &userId, const QString &password)
{
    // Any earlier login is dropped first, so a failed login leaves the process logged out.
    dropLogin();
    raiseConfigurationError();
    if (servers.isEmpty())
        throw Exception(QStringLiteral("No application server is configured"));
    QString unreachable;
    // Servers are tried in list order; only ConnectionLost moves on, while a refused login or
    // certificate error raises at once.
    for (int i = 0; i < servers.size(); ++i) {
        std::shared_ptr<ClientConnection> connection;
        try {
            connection = openLogin(servers.at(i), companyId, userId, password);
        } catch (const ConnectionLost &e) {
            unreachable = e.message();
            continue;
        }
        {
            QMutexLocker lock(&state().mutex);
            state().servers = servers;
            state().companyId = companyId;
            state().userId = userId;
            // The password is sealed for failOver, which logs in again at another server without
            // asking the user.
            state().password.seal(password);
        }
        adopt(connection, i);
        // The socket must go while the application's event machinery still exists.
        static const bool cleanupAdded = (qAddPostRoutine(&dropLogin), true);
        Q_UNUSED(cleanupAdded);
        return connection->session();
    }
    // Reached only when every server raised ConnectionLost; the message is the last server's.
    throw Exception(unreachable);
}

ServerAddress ClientLogin::currentServer()
{
    QMutexLocker lock(&state().mutex);
    return state().current >= 0 ? state().servers.value(state().current) : ServerAddress();
}

quint64 ClientLogin::generation()
{
    QMutexLocker lock(&state().mutex);
    return state().generation;
}

ServerAddress ClientLogin::serverInUse(const QString &host, int port)
{
    const ServerAddress asked { host, port };
    QMutexLocker lock(&state().mutex);
    // An address outside the login's list is returned unchanged; a listed one maps to the server
    // now in use, e.g. asking for the first after a move to the second gives the second.
    if (state().current < 0 || !state().servers.contains(asked))
        return asked;
    return state().servers.value(state().current);
}

void ClientLogin::setMoveListener(std::function<void(const ServerAddress &now)> listener)
{
    QMutexLocker lock(&state().mutex);
    state().moveListener = std::move(listener);
}

bool ClientLogin::failOver(const QString &lostEndpoint, QString *now)
{
    // Holding moving for the whole attempt makes other callers wait; the endpoint check below then
    // sends them to the server the first caller chose.
    QMutexLocker moving(&state().moving);
    QList<ServerAddress> servers;
    int current = -1;
    QString companyId, userId, password;
    {
        QMutexLocker lock(&state().mutex);
        if (state().current < 0 || state().password.isSet() == false)
            throw Exception(QStringLiteral("Not logged in to an application server"));
        servers = state().servers;
        current = state().current;
        // If another caller already moved away from lostEndpoint, the current server is reported
        // and no new login is made.
        if (servers.value(current).endpoint() != lostEndpoint) {
            *now = servers.value(current).endpoint();
            return false;
        }
        companyId = state().companyId;
        userId = state().userId;
        password = state().password.open();
    }
    QString last;
    for (int step = 1; step <= servers.size(); ++step) {
        // Starts after the current server and wraps around, so the lost server is tried last, e.g.
        // current 1 of 3 tries 2, 0, then 1.
        const int index = (current + step) % int(servers.size());
        try {
            const auto connection = openLogin(servers.at(index), companyId, userId, password);
            // The local password copy is overwritten as soon as the login no longer needs it.
            password.fill(QLatin1Char(' '));
            adopt(connection, index);
            *now = servers.at(index).endpoint();
            // The listener is copied under the lock and called outside it, so it may call back
            // into ClientLogin.
            std::function<void(const ServerAddress &)> listener;
            {
                QMutexLocker lock(&state().mutex);
                listener = state().moveListener;
            }
            if (listener)
                listener(servers.at(index));
            return true;
        } catch (const Exception &e) {
            last = e.message();
        }
    }
    password.fill(QLatin1Char(' '));
    throw Exception(QStringLiteral("The connection to the application server at %1 was lost, and no server of the "
                                   "list takes the login: %2")
                        .arg(lostEndpoint, last));
}

QString ClientLogin::switchNotice(const QString &from, const QString &to, const QString &reason)
{
    Q_UNUSED(reason);
    // The text is translatable under the ClientLogin context; the reason is not part of it.
    return QCoreApplication::translate("ClientLogin",
        "The connection to the application server at %1 was lost; the work goes on "
        "with the server at %2. The last step may not have been done: please repeat "
        "it. Changes not yet saved are kept.")
        .arg(from, to);
}

void ClientLogin::setSessionMembers(const QStringList &members)
{
    QMutexLocker lock(&state().mutex);
    state().sessionMembers = members;
}

AutomationRef ClientLogin::createOnCurrent(const QString &progId, QString *endpoint, quint64 *generation)
{
    raiseConfigurationError();
    Credentials credentials;
    ServerAddress server;
    {
        QMutexLocker lock(&state().mutex);
        credentials.ticket = state().ticket;
        // With current at -1, value yields a default address whose empty host is caught below as
        // not logged in.
        server = state().servers.value(state().current);
        *generation = state().generation;
    }
    if (credentials.ticket.isEmpty() || server.host.isEmpty())
        throw Exception(QStringLiteral("Not logged in to an application server"));
    *endpoint = server.endpoint();
    // Each object gets a connection of its own, opened with the ticket rather than the password.
    return ClientConnection::open(server.host, server.port, credentials, options())->createObject(progId);
}

void ClientLogin::setTicket(const QString &ticket)
{
    QMutexLocker lock(&state().mutex);
    state().ticket = ticket;
}

void ClientLogin::clear()
{
    dropLogin();
}

bool ClientLogin::hasTicket()
{
    QMutexLocker lock(&state().mutex);
    return !state().ticket.isEmpty();
}

void ClientLogin::setOptions(const ClientOptions &options)
{
    QMutexLocker lock(&state().mutex);
    state().options = options;
    // Setting options clears any error left by loading a configuration file.
    state().configurationError.clear();
}

ClientOptions ClientLogin::options()
{
    QMutexLocker lock(&state().mutex);
    return state().options;
}

void ClientLogin::loadClientConfiguration(const QString &fileName)
{
    const IniFile ini(fileName);
    const QString section = QStringLiteral("Server Information");
    ClientOptions options;
    // Only the exact value 1 allows plain text.
    options.allowPlainText = ini.value(section, QStringLiteral("AllowPlainText")).trimmed() == QLatin1String("1");
    QString error;
    QString certificate = ini.value(section, QStringLiteral("ServerCertificate")).trimmed();
    if (!certificate.isEmpty()) {
        // A relative certificate path is resolved against the configuration file's folder, not the
        // working directory.
        if (QFileInfo(certificate).isRelative())
            certificate = QFileInfo(fileName).absoluteDir().filePath(certificate);
        options.pinnedCertificates = QSslCertificate::fromPath(certificate, QSsl::Pem);
        // Naming a certificate turns TLS on; an unreadable file is stored as a configuration error
        // that blocks later logins.
        options.useTls = true;
        if (options.pinnedCertificates.isEmpty())
            error = QStringLiteral("The server certificate %1 named in %2 cannot be read").arg(certificate, fileName);
    }
    // All options are replaced, so settings made earlier through setOptions do not carry over.
    QMutexLocker lock(&state().mutex);
    state().options = options;
    state().configurationError = error;
}

AutomationRef ClientLogin::connect(const QString &host, int port, const QString &progId)
{
    raiseConfigurationError();
    Credentials credentials;
    bool listed = false;
    QStringList sessionMembers;
    {
        QMutexLocker lock(&state().mutex);
        credentials.ticket = state().ticket;
        // Only servers in the login's list get failover; any other address gets a plain proxy on
        // its own connection.
        listed = state().servers.contains(ServerAddress { host, port });
        sessionMembers = state().sessionMembers;
    }
    if (credentials.ticket.isEmpty())
        throw Exception(QStringLiteral("Not logged in to the application server at %1:%2").arg(host).arg(port));
    if (!listed)
        return ClientConnection::open(host, port, credentials, options())->createObject(progId);
    QString endpoint;
    quint64 generation = 0;
    AutomationRef object;
    try {
        // A ConnectionLost on the first create causes one move and one retry; a second failure
        // propagates.
        object = createOnCurrent(progId, &endpoint, &generation);
    } catch (const ConnectionLost &) {
        // The server went since the last request: move on before the first.
        QString now;
        failOver(currentServer().endpoint(), &now);
        object = createOnCurrent(progId, &endpoint, &generation);
    }
    // The wrapper records the endpoint and generation it was made under, against which a later
    // move can be detected.
    return std::make_shared<FailoverObject>(progId, std::move(object), endpoint, generation, sessionMembers);
}

} // namespace tessaro::transport

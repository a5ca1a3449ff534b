#include "ClientLogin.h"

#include "core/IniFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSslCertificate>

namespace tessaro::transport {

namespace {
struct State {
    QMutex mutex;
    QString ticket;
    // The connection that logged in; the server ends the ticket with it.
    std::shared_ptr<ClientConnection> login;
    ClientOptions options;
    QString configurationError;
};

State &state()
{
    static State s;
    return s;
}

void dropLogin()
{
    std::shared_ptr<ClientConnection> login;
    {
        QMutexLocker lock(&state().mutex);
        state().ticket.clear();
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
} // namespace

SessionInfo ClientLogin::login(const QString &host, int port, const QString &companyId, const QString &userId,
                               const QString &password)
{
    dropLogin();
    raiseConfigurationError();
    const auto connection = ClientConnection::open(host, port, Credentials{companyId, userId, password, {}}, options());
    {
        QMutexLocker lock(&state().mutex);
        state().ticket = connection->session().ticket;
        state().login = connection;
    }
    // The socket must go while the application's event machinery still exists.
    static const bool cleanupAdded = (qAddPostRoutine(&dropLogin), true);
    Q_UNUSED(cleanupAdded);
    return connection->session();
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
    options.allowPlainText = ini.value(section, QStringLiteral("AllowPlainText")).trimmed() == QLatin1String("1");
    QString error;
    QString certificate = ini.value(section, QStringLiteral("ServerCertificate")).trimmed();
    if (!certificate.isEmpty()) {
        if (QFileInfo(certificate).isRelative())
            certificate = QFileInfo(fileName).absoluteDir().filePath(certificate);
        options.pinnedCertificates = QSslCertificate::fromPath(certificate, QSsl::Pem);
        options.useTls = true;
        if (options.pinnedCertificates.isEmpty())
            error = QStringLiteral("The server certificate %1 named in %2 cannot be read").arg(certificate, fileName);
    }
    QMutexLocker lock(&state().mutex);
    state().options = options;
    state().configurationError = error;
}

AutomationRef ClientLogin::connect(const QString &host, int port, const QString &progId)
{
    raiseConfigurationError();
    Credentials credentials;
    {
        QMutexLocker lock(&state().mutex);
        credentials.ticket = state().ticket;
    }
    if (credentials.ticket.isEmpty())
        throw Exception(QStringLiteral("Not logged in to the application server at %1:%2").arg(host).arg(port));
    return ClientConnection::open(host, port, credentials, options())->createObject(progId);
}

} // namespace tessaro::transport

#include "ClientLogin.h"

#include <QMutex>

namespace tessaro::transport {

namespace {
struct State {
    QMutex mutex;
    QString ticket;
    ClientOptions options;
};

State &state()
{
    static State s;
    return s;
}
} // namespace

SessionInfo ClientLogin::login(const QString &host, int port, const QString &companyId, const QString &userId,
                               const QString &password)
{
    const auto connection = ClientConnection::open(host, port, Credentials{companyId, userId, password, {}}, options());
    setTicket(connection->session().ticket);
    return connection->session();
}

void ClientLogin::setTicket(const QString &ticket)
{
    QMutexLocker lock(&state().mutex);
    state().ticket = ticket;
}

void ClientLogin::clear()
{
    setTicket({});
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
}

ClientOptions ClientLogin::options()
{
    QMutexLocker lock(&state().mutex);
    return state().options;
}

AutomationRef ClientLogin::connect(const QString &host, int port, const QString &progId)
{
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

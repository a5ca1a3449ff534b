/*
 * Picks how a SocketConnection reaches its server object. open() creates the object in this
 * process for the plain loopback address, and otherwise goes through a connector function. Both
 * the connector and the resolver are process-wide, installed through static setters. address() and
 * port() pass the configured values through the resolver only while the connection is remote.
 */
#include "transport/SocketConnection.h"

#include "core/Exception.h"

namespace tessaro {

namespace {
// Function-local statics are initialised on first use, so a setter called during another file's
// static initialisation still finds a valid object.
SocketConnection::RemoteConnector &remoteConnector()
{
    static SocketConnection::RemoteConnector connector;
    return connector;
}

SocketConnection::ServerInUse &serverInUse()
{
    static SocketConnection::ServerInUse resolver;
    return resolver;
}
} // namespace

void SocketConnection::setRemoteConnector(RemoteConnector connector)
{
    remoteConnector() = std::move(connector);
}

void SocketConnection::setServerInUse(ServerInUse resolver)
{
    serverInUse() = std::move(resolver);
}

std::pair<QString, int> SocketConnection::inUse() const
{
    QString address = m_address;
    int port = m_port;
    if (remote() && serverInUse())
        serverInUse()(&address, &port);
    return { address, port };
}

QString SocketConnection::address() const
{
    return inUse().first;
}

int SocketConnection::port() const
{
    return inUse().second;
}

SocketConnection::SocketConnection(QString progId)
    : m_progId(std::move(progId))
{
}

void SocketConnection::open()
{
    // Opening twice is a no-op, so a new address or port takes effect only after close().
    if (m_server)
        return;
    // Exact string match: "localhost", or the loopback address with network set, goes through the
    // remote connector.
    if (m_address == QLatin1String(Loopback) && !m_network) {
        m_server = CreateOleObject(m_progId);
        return;
    }
    if (m_address.isEmpty())
        throw Exception(QStringLiteral("No application server address is configured"));
    if (!remoteConnector())
        throw Exception(QStringLiteral("Cannot connect to %1:%2: no network transport is available")
                                .arg(m_address)
                                .arg(m_port));
    m_server = remoteConnector()(m_address, m_port, m_progId);
    // A null result from the connector is treated as a failure, as is an exception it raises.
    if (!m_server)
        throw Exception(QStringLiteral("Cannot connect to %1:%2").arg(m_address).arg(m_port));
}

void SocketConnection::close()
{
    m_server.reset();
}

} // namespace tessaro

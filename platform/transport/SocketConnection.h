#pragma once

#include "core/Automation.h"
#include "platform_export.h"

#include <QString>
#include <functional>
#include <utility>

namespace tessaro {

// A connection to a server object named by program id. With the IPv4
// loopback address written exactly "127.0.0.1" the object is created in this
// process and no socket is opened; any other address goes through the
// remote connector that the network transport installs.
class TESSARO_PLATFORM_EXPORT SocketConnection
{
public:
    // Opens a remote server object; raises tessaro::Exception when it cannot.
    using RemoteConnector = std::function<AutomationRef(const QString &address, int port, const QString &progId)>;
    static void setRemoteConnector(RemoteConnector connector);
    // Which server a remote address reaches now (a login that names
    // several may have moved on); rewrites `address` and `port`.
    using ServerInUse = std::function<void(QString *address, int *port)>;
    static void setServerInUse(ServerInUse resolver);

    static constexpr const char *Loopback = "127.0.0.1";

    explicit SocketConnection(QString progId = {});

    const QString &progId() const { return m_progId; }
    void setProgId(const QString &progId) { m_progId = progId; }
    // While connected over the network: the server in use, which may be
    // another of the login's list than the one configured.
    QString address() const;
    void setAddress(const QString &address) { m_address = address; }
    int port() const;
    void setPort(int port) { m_port = port; }
    // Even the loopback address goes over the socket (a server on this
    // machine named with its port).
    bool network() const { return m_network; }
    void setNetwork(bool network) { m_network = network; }

    bool connected() const { return m_server != nullptr; }
    bool remote() const { return m_server && (m_network || m_address != QLatin1String(Loopback)); }
    // Creates or reaches the server object; raises on failure.
    void open();
    void close();
    AutomationRef appServer() const { return m_server; }

private:
    std::pair<QString, int> inUse() const;

    QString m_progId;
    QString m_address;
    int m_port = 211;
    bool m_network = false;
    AutomationRef m_server;
};

} // namespace tessaro

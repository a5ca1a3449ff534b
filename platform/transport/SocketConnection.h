#pragma once

#include "core/Automation.h"
#include "platform_export.h"

#include <QString>
#include <functional>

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

    static constexpr const char *Loopback = "127.0.0.1";

    explicit SocketConnection(QString progId = {});

    const QString &progId() const { return m_progId; }
    void setProgId(const QString &progId) { m_progId = progId; }
    const QString &address() const { return m_address; }
    void setAddress(const QString &address) { m_address = address; }
    int port() const { return m_port; }
    void setPort(int port) { m_port = port; }
    // Even the loopback address goes over the socket (a server on this
    // machine named with its port).
    bool network() const { return m_network; }
    void setNetwork(bool network) { m_network = network; }

    bool connected() const { return m_server != nullptr; }
    // Creates or reaches the server object; raises on failure.
    void open();
    void close();
    AutomationRef appServer() const { return m_server; }

private:
    QString m_progId;
    QString m_address;
    int m_port = 211;
    bool m_network = false;
    AutomationRef m_server;
};

} // namespace tessaro

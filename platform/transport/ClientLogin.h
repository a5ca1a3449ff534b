#pragma once

#include "ClientConnection.h"
#include "transport_export.h"

namespace tessaro::transport {

// Who this process acts for on the application server, and how it reaches
// it. The host logs in once (login()); the server hands back a ticket, which
// every later connection of the process - the module's server objects, the
// host's services - presents instead of the password. The password itself
// is dropped as soon as the server accepted it.
class TESSARO_TRANSPORT_EXPORT ClientLogin
{
public:
    // Connects, logs in, keeps the ticket; raises tessaro::Exception with
    // the server's refusal ("Login failed: ...") or the connection error.
    static SessionInfo login(const QString &host, int port, const QString &companyId, const QString &userId,
                             const QString &password);
    // For a process that got its ticket some other way (handed over by the host).
    static void setTicket(const QString &ticket);
    // Forgets the ticket: later connections need a new login.
    static void clear();
    static bool hasTicket();

    static void setOptions(const ClientOptions &options);
    static ClientOptions options();

    // Opens a connection with the ticket and asks it for `progId`; raises
    // when there is no ticket, the server refuses, or the object is unknown.
    static AutomationRef connect(const QString &host, int port, const QString &progId);
    // Makes SocketConnection reach non-loopback addresses through connect().
    static void installRemoteConnector();
};

} // namespace tessaro::transport

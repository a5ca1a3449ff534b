#pragma once

#include "ClientConnection.h"
#include "transport_export.h"

namespace tessaro::transport {

// Who this process acts for on the application server, and how it reaches
// it. The host logs in once (login()); the server hands back a ticket, which
// every later connection of the process - the module's server objects, the
// host's services - presents instead of the password. The password itself
// is dropped as soon as the server accepted it. The connection that logged
// in stays open: the ticket lives as long as it does, so closing it
// (logout(), clear(), the end of the program) logs the workstation out and
// ends every connection the ticket opened.
class TESSARO_TRANSPORT_EXPORT ClientLogin
{
public:
    // Connects, logs in, keeps the ticket; raises tessaro::Exception with
    // the server's refusal ("Login failed: ...") or the connection error.
    // A former login of the process is logged out first.
    static SessionInfo login(const QString &host, int port, const QString &companyId, const QString &userId,
                             const QString &password);
    // For a process that got its ticket some other way (handed over by the host).
    static void setTicket(const QString &ticket);
    // Logs out and forgets the ticket: later connections need a new login.
    static void clear();
    static void logout() { clear(); }
    static bool hasTicket();

    static void setOptions(const ClientOptions &options);
    static ClientOptions options();
    // Takes TLS from a client configuration ("StewardC.ini"), section
    // [Server Information]: ServerCertificate (a PEM file, relative to the
    // configuration's folder) is the server's certificate to trust, and
    // AllowPlainText=1 permits an unencrypted connection to another machine.
    // A certificate that cannot be read is reported at the next login.
    static void loadClientConfiguration(const QString &fileName);

    // Opens a connection with the ticket and asks it for `progId`; raises
    // when there is no ticket, the server refuses, or the object is unknown.
    static AutomationRef connect(const QString &host, int port, const QString &progId);
    // Makes SocketConnection reach non-loopback addresses through connect().
    static void installRemoteConnector();
};

} // namespace tessaro::transport

#pragma once

#include "ClientConnection.h"
#include "transport_export.h"

#include <functional>

namespace tessaro::transport {

struct TESSARO_TRANSPORT_EXPORT ServerAddress {
    QString host;
    int port = 0;
    QString endpoint() const { return QStringLiteral("%1:%2").arg(host).arg(port); }
    bool operator==(const ServerAddress &other) const = default;
};

// Who this process acts for on the application server, and how it reaches
// it. The host logs in once (login()); the server hands back a ticket, which
// every later connection of the process - the module's server objects, the
// host's services - presents instead of the password. The password itself
// is dropped as soon as the server accepted it. The connection that logged
// in stays open: the ticket lives as long as it does, so closing it
// (logout(), clear(), the end of the program) logs the workstation out and
// ends every connection the ticket opened.
//
// A login may name several servers (daemons on one database): they are
// tried in order, and the first that accepts is used. When the connection
// to it is lost, failOver() logs in at the next one with the credentials
// of the login, which are kept for that in memory only, sealed with a key
// of this process (never in the clear, never on disk), and dropped with
// clear(). Server objects made by connect() follow the login there
// (FailoverObject).
class TESSARO_TRANSPORT_EXPORT ClientLogin
{
public:
    // Connects, logs in, keeps the ticket; raises tessaro::Exception with
    // the server's refusal ("Login failed: ...") or the connection error.
    // A former login of the process is logged out first.
    static SessionInfo login(const QString &host, int port, const QString &companyId, const QString &userId,
                             const QString &password);
    // Tries `servers` in order; a refused login is final (the next server
    // would refuse it too), an unreachable server is skipped.
    static SessionInfo login(
        const QList<ServerAddress> &servers, const QString &companyId, const QString &userId, const QString &password);
    // The server the login is with now; empty without a login.
    static ServerAddress currentServer();
    // Counts the moves to another server.
    static quint64 generation();
    // The server that `host`:`port` stands for now: the one the login is
    // with when the address is of the login's list, else the address itself.
    static ServerAddress serverInUse(const QString &host, int port);
    // Told of every move to another server, on the thread that found the
    // old one gone; one listener at a time (none: an empty function).
    static void setMoveListener(std::function<void(const ServerAddress &now)> listener);
    // After the connection to `lostEndpoint` was lost: logs in at the next
    // server of the list (the lost one last) and returns true, with the new
    // server in `now`; false when the login had moved already. Raises when
    // no server of the list takes the login.
    static bool failOver(const QString &lostEndpoint, QString *now);
    // The text the user is shown once when the work moved to another server.
    static QString switchNotice(const QString &from, const QString &to, const QString &reason);
    // Members whose calls set up a server object's session and are replayed
    // on the object made anew after a move (default: "Connect").
    static void setSessionMembers(const QStringList &members);
    // A new object on the current server, unwrapped (for FailoverObject).
    static AutomationRef createOnCurrent(const QString &progId, QString *endpoint, quint64 *generation);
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
    // An address of the login's list means the server the login is with now,
    // and the object follows the login to another server (FailoverObject).
    static AutomationRef connect(const QString &host, int port, const QString &progId);
    // Makes SocketConnection reach non-loopback addresses through connect().
    static void installRemoteConnector();
};

} // namespace tessaro::transport

/*
 * Sets up the networked back end: it parses server addresses, reads them from the client
 * configuration, and registers factories. Through these, creating "Tessaro.Services" yields a
 * ServicesFront, while the module's server objects are opened through ClientLogin at the first
 * address. A ServicesFront holds no remote object until its Login succeeds, and until then every
 * forwarded call raises tessaro::Exception. start() must run before these objects are created;
 * stop() unregisters them and clears the login state. onMove passes ClientLogin's server-move
 * notices to a QObject's thread.
 */
#include "NetworkServer.h"

#include "environment/StewardIni.h"

#include "core/Exception.h"
#include "transport/ClientLogin.h"
#include "transport/SocketConnection.h"

#include <QCoreApplication>
#include <QPointer>

using tessaro::AutomationRef;
using tessaro::Variant;
using tessaro::VariantList;
using tessaro::transport::ClientLogin;

namespace NetworkServer {

namespace {

const QString ServicesId = QStringLiteral("Tessaro.Services");
const QStringList ServerObjectIds{QStringLiteral("QSRV01S.Class1"), QStringLiteral("PickWinS.Class1")};

// The host's back end before and after the login. Login goes to the
// transport's handshake, so the password crosses the wire once and is not
// kept; every other member is the server's.
class ServicesFront : public tessaro::AutomationObject
{
public:
    // The list is never empty here, because start() returns before registering when it is empty,
    // so constFirst() below always finds an element.
    explicit ServicesFront(QList<Address> addresses)
        : m_addresses(std::move(addresses))
    {
    }

    Variant invoke(const QString &member, VariantList &args) override
    {
        if (member.compare(QLatin1String("Login"), Qt::CaseInsensitive) == 0)
            return login(args);
        // Closing the ticket's connection ends the server's session and
        // every connection the ticket opened.
        if (member.compare(QLatin1String("Logout"), Qt::CaseInsensitive) == 0) {
            // Dropping the remote first means later calls through remote() raise "Not logged in"
            // until the next Login.
            m_remote.reset();
            ClientLogin::logout();
            return {};
        }
        return remote()->invoke(member, args);
    }
    Variant getProperty(const QString &name) override { return remote()->getProperty(name); }
    void setProperty(const QString &name, const Variant &value) override { remote()->setProperty(name, value); }

private:
    // The arguments are company, user and password, in the order SessionCalls::login sends them.
    // The first two are trimmed and the password is passed as given. The answer is [true, "", user
    // name, database name] or [false, the server's message].
    Variant login(const VariantList &args)
    {
        // The remote is reset before trying, so a refused or failed login leaves no remote from an
        // earlier login.
        m_remote.reset();
        try {
            QList<tessaro::transport::ServerAddress> servers;
            for (const Address &a : std::as_const(m_addresses))
                servers.append({ a.host, a.port });
            const auto session = ClientLogin::login(servers, args.value(0).toString().trimmed(),
                args.value(1).toString().trimmed(), args.value(2).toString());
            const Address &first = m_addresses.constFirst();
            m_remote = ClientLogin::connect(first.host, first.port, ServicesId);
            return Variant::fromList({true, QString(), session.userName, session.databaseName});
        } catch (const tessaro::Exception &e) {
            // Only the server's refusal is a refused login; an unreachable
            // server is a failure of its own, told as it is.
            if (!e.message().startsWith(QLatin1String("Login failed:")))
                throw;
            return Variant::fromList({false, e.message()});
        }
    }

    const AutomationRef &remote() const
    {
        if (!m_remote) {
            const tessaro::transport::ServerAddress now = ClientLogin::currentServer();
            const Address &first = m_addresses.constFirst();
            throw tessaro::Exception(
                QCoreApplication::translate("NetworkServer", "Not logged in to the application server at %1:%2.")
                    .arg(now.host.isEmpty() ? first.host : now.host)
                    .arg(now.host.isEmpty() ? first.port : now.port));
        }
        return m_remote;
    }

    QList<Address> m_addresses;
    AutomationRef m_remote;
};

} // namespace

// The text is split at its last colon, so an IPv6 host keeps its inner colons: "[::1]:21100" gives
// host "::1" and port 21100. No colon, a colon at position 0 (":80"), a space in the host, a
// non-numeric port, or a port outside 1..65535 all fail with the same message. Either output
// pointer may be null.
bool parse(const QString &text, Address *address, QString *error)
{
    const QString trimmed = text.trimmed();
    const int colon = trimmed.lastIndexOf(QLatin1Char(':'));
    QString host = colon > 0 ? trimmed.left(colon) : QString();
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    const int port = colon > 0 ? trimmed.mid(colon + 1).toInt(&ok) : 0;
    if (host.isEmpty() || host.contains(QLatin1Char(' ')) || !ok || port < 1 || port > 65535) {
        if (error)
            *error = QCoreApplication::translate("NetworkServer",
                                                 "\"%1\" is not a server address: give HOST:PORT, e.g. 192.168.1.20:21100.")
                             .arg(text);
        return false;
    }
    if (address) {
        address->host = host;
        address->port = port;
    }
    return true;
}

bool parseList(const QString &text, QList<Address> *addresses, QString *error)
{
    QList<Address> result;
    // Empty pieces are skipped, so "a:1;;b:2" gives two addresses. The first bad piece stops the
    // parse and leaves *addresses unchanged.
    const QStringList parts = text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        Address address;
        if (!parse(part, &address, error))
            return false;
        result.append(address);
    }
    // A text with no pieces (empty, or only ";") reaches parse() only to obtain its error message,
    // so this path returns false.
    if (result.isEmpty())
        return parse(text, nullptr, error);
    *addresses = result;
    return true;
}

bool fromClientConfiguration(QList<Address> *addresses)
{
    const TStewardIniC configuration;
    // ServerList is read as a two-row array: row 0 holds the hosts and row 1 the ports, one column
    // per server.
    const Variant &servers = configuration.ServerList();
    // Nothing is taken when the configuration reports an embedded server.
    if (!servers.isArray() || servers.dimCount() != 2 || configuration.EmbeddedServer())
        return false;
    QList<Address> result;
    for (int i = 0; i <= servers.highBound(2); ++i) {
        const QString host = servers.at(0, i).toString().trimmed();
        if (host.isEmpty())
            continue;
        bool ok = false;
        const int port = servers.at(1, i).toString().toInt(&ok);
        // Blank hosts are skipped, and a port that does not parse as a number becomes 211.
        result.append({ host, ok ? port : 211 });
    }
    if (result.isEmpty())
        return false;
    *addresses = result;
    return true;
}

void start(const QList<Address> &addresses)
{
    if (addresses.isEmpty())
        return;
    // Whether to encrypt, and the server certificate to trust, are the client configuration's.
    ClientLogin::loadClientConfiguration(TStewardIniC().ConfigFile());
    ClientLogin::installRemoteConnector();
    // What a server object made anew on another server needs to be told again.
    ClientLogin::setSessionMembers({ QStringLiteral("Connect"), QStringLiteral("SetSession"),
        QStringLiteral("SetTopRow"), QStringLiteral("SetIsSeq"), QStringLiteral("SetValidatorOptions") });
    // Each creation of "Tessaro.Services" makes a new front over its own copy of the address list.
    tessaro::RegisterOleFactory(
        ServicesId, [addresses] { return AutomationRef(std::make_shared<ServicesFront>(addresses)); });
    // The first address is copied by value, so the factories below do not depend on the caller's
    // list after start() returns.
    const Address first = addresses.constFirst();
    for (const QString &progId : ServerObjectIds)
        tessaro::RegisterOleFactory(
            progId, [first, progId] { return ClientLogin::connect(first.host, first.port, progId); });
}

QString serverInUse()
{
    const tessaro::transport::ServerAddress now = ClientLogin::currentServer();
    // An empty host means there is no login over the network, and then the endpoint is not
    // consulted.
    return now.host.isEmpty() ? QString() : now.endpoint();
}

void onMove(QObject *context, std::function<void()> moved)
{
    if (!context) {
        ClientLogin::setMoveListener({});
        return;
    }
    // The listener holds a QPointer, so a destroyed context is skipped rather than called. The
    // queued invoke runs `moved` on the context's thread instead of the caller's.
    ClientLogin::setMoveListener(
        [target = QPointer<QObject>(context), moved = std::move(moved)](const tessaro::transport::ServerAddress &) {
            if (target)
                QMetaObject::invokeMethod(target.data(), moved, Qt::QueuedConnection);
        });
}

void stop()
{
    // Unregisters the same ids that start() registered, then clears ClientLogin's state.
    tessaro::UnregisterOleFactory(ServicesId);
    for (const QString &progId : ServerObjectIds)
        tessaro::UnregisterOleFactory(progId);
    ClientLogin::clear();
}

} // namespace NetworkServer

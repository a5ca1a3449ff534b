#include "NetworkServer.h"

#include "environment/StewardIni.h"

#include "core/Exception.h"
#include "transport/ClientLogin.h"
#include "transport/SocketConnection.h"

#include <QCoreApplication>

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
    explicit ServicesFront(Address address)
        : m_address(std::move(address))
    {
    }

    Variant invoke(const QString &member, VariantList &args) override
    {
        if (member.compare(QLatin1String("Login"), Qt::CaseInsensitive) == 0)
            return login(args);
        return remote()->invoke(member, args);
    }
    Variant getProperty(const QString &name) override { return remote()->getProperty(name); }
    void setProperty(const QString &name, const Variant &value) override { remote()->setProperty(name, value); }

private:
    Variant login(const VariantList &args)
    {
        m_remote.reset();
        try {
            const auto session = ClientLogin::login(m_address.host, m_address.port, args.value(0).toString().trimmed(),
                                                    args.value(1).toString().trimmed(), args.value(2).toString());
            m_remote = ClientLogin::connect(m_address.host, m_address.port, ServicesId);
            return Variant::fromList({true, QString(), session.userName, session.databaseName});
        } catch (const tessaro::Exception &e) {
            return Variant::fromList({false, e.message()});
        }
    }

    const AutomationRef &remote() const
    {
        if (!m_remote)
            throw tessaro::Exception(QCoreApplication::translate("NetworkServer",
                                                                 "Not logged in to the application server at %1:%2.")
                                             .arg(m_address.host)
                                             .arg(m_address.port));
        return m_remote;
    }

    Address m_address;
    AutomationRef m_remote;
};

} // namespace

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
    address->host = host;
    address->port = port;
    return true;
}

bool fromClientConfiguration(Address *address)
{
    const TStewardIniC configuration;
    const Variant &servers = configuration.ServerList();
    if (!servers.isArray() || servers.dimCount() != 2)
        return false;
    const QString host = servers.at(0, 0).toString();
    if (host.isEmpty() || host == QLatin1String(tessaro::SocketConnection::Loopback))
        return false;
    bool ok = false;
    const int port = servers.at(1, 0).toString().toInt(&ok);
    address->host = host;
    address->port = ok ? port : 211;
    return true;
}

void start(const Address &address)
{
    // Whether to encrypt, and the server certificate to trust, are the client configuration's.
    ClientLogin::loadClientConfiguration(TStewardIniC().ConfigFile());
    ClientLogin::installRemoteConnector();
    tessaro::RegisterOleFactory(ServicesId, [address] { return AutomationRef(std::make_shared<ServicesFront>(address)); });
    for (const QString &progId : ServerObjectIds)
        tessaro::RegisterOleFactory(progId, [address, progId] {
            return ClientLogin::connect(address.host, address.port, progId);
        });
}

void stop()
{
    tessaro::UnregisterOleFactory(ServicesId);
    for (const QString &progId : ServerObjectIds)
        tessaro::UnregisterOleFactory(progId);
    ClientLogin::clear();
}

} // namespace NetworkServer

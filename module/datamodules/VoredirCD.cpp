/*
 * TdmVoredir connects the data module to the application server and to a lookup server at the same
 * address, and wires its client datasets to the session. The constructor creates the
 * condition-saving dataset. ConnectServer works in a fixed order: it takes the first configured
 * server, opens the connection, and gives the server to every top-level dataset that has a
 * provider. It then logs the session in through Connect and, only when that returns 0, reads the
 * server settings, connects the lookup server, runs the AfterConnect hook and opens the nested
 * datasets. Disconnect closes both connections and clears the server.
 */
#include "datamodules/VoredirCD.h"

#include "core/Exception.h"
#include "data/ClientDataSet.h"
#include "environment/StewardIni.h"
#include "session/Brokers.h"

using tessaro::Variant;

TdmVoredir::TdmVoredir(QObject *owner)
    : TDataModule(owner)
    , m_midas(QLatin1String(ServerProgId))
    , m_lookupData(QLatin1String(LookupProgId))
{
    setObjectName(QStringLiteral("dmVoredir"));
    m_saveCondition = new tessaro::ClientDataSet(this);
    m_saveCondition->setObjectName(QStringLiteral("cdsSaveCondition"));
    m_saveCondition->setProviderName(QStringLiteral("pvdConSave"));
    // The index orders saved conditions by NCONDITION, then CREATOR, then PROGRAMME.
    m_saveCondition->addIndexDef({QStringLiteral("Index1"), QStringLiteral("NCONDITION;CREATOR;PROGRAMME"), {}, 0});
}

QList<tessaro::ClientDataSet *> TdmVoredir::DataSets() const
{
    // This finds every ClientDataSet below the module at any depth, cdsSaveCondition included.
    return findChildren<tessaro::ClientDataSet *>();
}

TdmVoredir::~TdmVoredir() = default;

bool TdmVoredir::ConnectServer()
{
    QString address;
    int port = DefaultPort;
    bool network = false;
    {
        const TStewardIniC config;
        const Variant &servers = config.ServerList();
        // Only the first column of the server list is used, with the address in row 0 and the port
        // in row 1; a port that is not a number becomes DefaultPort. Without a list, the address
        // is empty and the mode is not network.
        if (servers.isArray() && servers.dimCount() == 2 && servers.highBound(2) >= 0) {
            address = servers.at(0, 0).toString();
            port = int(servers.at(1, 0).toInt64Or(DefaultPort));
            network = !config.EmbeddedServer();
        }
    }
    // The connection is closed first so the new address, port and mode take effect on the open.
    m_midas.close();
    m_midas.setAddress(address);
    m_midas.setPort(port);
    m_midas.setNetwork(network);
    if (!m_midas.connected())
        m_midas.open();
    AttachAppServer(m_midas.appServer());
    // False is returned when no server object came back or there are no brokers.
    if (!m_appServer.isObject() || !m_brokers)
        return false;

    // The session is logged in with six items in this order, the last two passed as text.
    const Variant connectArray = Variant::fromList({m_brokers->ProgramCode(), m_brokers->UserId(),
                                                    m_brokers->CompanyId(), m_brokers->DatabaseName(),
                                                    Variant(m_connectFlag).toString(),
                                                    Variant(m_brokers->ProgramFlag()).toString()});
    const tessaro::AutomationRef server = m_appServer.toObject();
    const int result = server->call(QStringLiteral("Connect"), connectArray).toInt();
    // A refused session has no settings to read: the server would only raise.
    if (result != 0)
        return false;
    m_brokers->SetServerSettingsText(server->call(QStringLiteral("SvrData")).toString());
    ConnectLookupServer();
    AfterConnect();
    OpenNestedDataSets();
    return result == 0;
}

void TdmVoredir::AttachAppServer(const tessaro::AutomationRef &server)
{
    m_appServer = server ? Variant(server) : Variant();
    for (tessaro::ClientDataSet *dataSet : DataSets()) {
        // Nested datasets are skipped because they read through their master's field, and so are
        // datasets without a provider.
        if (!dataSet->dataSetField() && !dataSet->providerName().isEmpty())
            dataSet->setAppServer(server);
    }
}

void TdmVoredir::ConnectLookupServer()
{
    m_lookupData.close();
    // The lookup server gets the main connection's address, port and mode.
    m_lookupData.setAddress(m_midas.address());
    m_lookupData.setPort(m_midas.port());
    m_lookupData.setNetwork(m_midas.network());
    if (!m_lookupData.connected())
        m_lookupData.open();
}

void TdmVoredir::Disconnect()
{
    m_midas.close();
    m_lookupData.close();
    // Clearing the server variant makes later server lookups see none.
    m_appServer = Variant();
}

void TdmVoredir::AfterConnect() {}
void TdmVoredir::OpenNestedDataSets()
{
    for (tessaro::ClientDataSet *dataSet : DataSets()) {
        // Only nested datasets that are not yet open are opened.
        if (dataSet->dataSetField() && !dataSet->isActive())
            dataSet->open();
    }
}

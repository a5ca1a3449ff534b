#pragma once

#include "core/Variant.h"
#include "datamodules/DataModule.h"
#include "transport/SocketConnection.h"

#include <QObject>
#include <QPointer>

class TBrokers;

namespace tessaro {
class ClientDataSet;
}

// First data module of the chain: the two connections to the application
// server (MIDAS for the module's datasets and remote methods, scLookUpData
// for lookup data) and the date conventions.
class TdmVoredir : public TDataModule
{
    Q_OBJECT
public:
    static constexpr const char *ServerProgId = "QSRV01S.Class1";
    static constexpr const char *LookupProgId = "PickWinS.Class1";
    static constexpr int DefaultPort = 211;

    explicit TdmVoredir(QObject *owner);
    ~TdmVoredir() override;

    TBrokers *Brokers() const { return m_brokers; }
    void SetBrokers(TBrokers *brokers) { m_brokers = brokers; }

    // Connects MIDAS and the lookup connection, opens the session on the
    // server and loads the server settings; false when the server refused.
    bool ConnectServer();
    void ConnectLookupServer();
    // Closes both connections.
    void Disconnect();
    virtual void AfterConnect();
    virtual void OpenNestedDataSets();

    tessaro::SocketConnection &MIDAS() { return m_midas; }
    tessaro::SocketConnection &LookUpData() { return m_lookupData; }
    const tessaro::Variant &AppServer() const { return m_appServer; }
    bool ConnectFlag() const { return m_connectFlag; }
    // Saved query conditions of this user and program, on MIDAS.
    tessaro::ClientDataSet *cdsSaveCondition() const { return m_saveCondition; }
    // Every client dataset the data module owns.
    QList<tessaro::ClientDataSet *> DataSets() const;

    int DateKind() const { return m_dateKind; }
    void SetDateKind(int v) { m_dateKind = v; }
    const QString &DateSeparator() const { return m_dateSeparator; }
    void SetDateSeparator(const QString &v) { m_dateSeparator = v; }

private:
    QPointer<TBrokers> m_brokers;
    tessaro::SocketConnection m_midas;
    tessaro::SocketConnection m_lookupData;
    tessaro::Variant m_appServer;
    tessaro::ClientDataSet *m_saveCondition;
    bool m_connectFlag = true;
    int m_dateKind = 1;
    QString m_dateSeparator;
};

#pragma once

#include "core/Automation.h"
#include "transport_export.h"

#include <memory>

namespace tessaro::transport {

class ClientConnection;

// The client's stand-in for an object the server holds: every member call
// and property access is one round trip. By-reference arguments come back
// into the caller's list; objects in answers become proxies of their own.
// When the proxy dies the server is told to drop its object.
class TESSARO_TRANSPORT_EXPORT RemoteObject : public AutomationObject
{
public:
    RemoteObject(std::shared_ptr<ClientConnection> connection, qint64 id);
    ~RemoteObject() override;

    Variant invoke(const QString &member, VariantList &args) override;
    Variant getProperty(const QString &name) override;
    void setProperty(const QString &name, const Variant &value) override;

    qint64 id() const { return m_id; }
    const ClientConnection *connection() const { return m_connection.get(); }

private:
    std::shared_ptr<ClientConnection> m_connection;
    qint64 m_id;
};

} // namespace tessaro::transport

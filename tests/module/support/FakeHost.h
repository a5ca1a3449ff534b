#pragma once

#include "core/Automation.h"

#include <QStringList>
#include <QTemporaryDir>
#include <functional>

// Scriptable stand-ins for the host's automation manager and its three
// services. Every call is logged as "Member(arg, arg)"; answers come from
// handlers the test sets, by member name (case-insensitive).
class FakeService : public tessaro::AutomationObject
{
public:
    using Handler = std::function<tessaro::Variant(tessaro::VariantList &args)>;

    void on(const QString &member, Handler handler) { m_handlers.insert(member.toLower(), std::move(handler)); }
    void onValue(const QString &member, const tessaro::Variant &value)
    {
        on(member, [value](tessaro::VariantList &) { return value; });
    }

    tessaro::Variant invoke(const QString &member, tessaro::VariantList &args) override;
    tessaro::Variant getProperty(const QString &name) override;
    void setProperty(const QString &name, const tessaro::Variant &value) override;

    void clearLog()
    {
        log.clear();
        calls.clear();
    }

    QStringList log;
    QList<tessaro::VariantList> calls; // arguments of each logged call

private:
    QHash<QString, Handler> m_handlers;
    QHash<QString, tessaro::Variant> m_properties;
};

struct FakeHost {
    FakeHost();
    ~FakeHost();
    // Registers the manager as "HelmWorkCenter.Manager" for stand-alone starts.
    void registerManager();
    // Rewrites the installation's StewardC.ini with more sections after the server's.
    void writeClientConfig(const QByteArray &moreSections = {});

    std::shared_ptr<FakeService> manager = std::make_shared<FakeService>();
    std::shared_ptr<FakeService> validator = std::make_shared<FakeService>();
    std::shared_ptr<FakeService> lookup = std::make_shared<FakeService>();
    std::shared_ptr<FakeService> counter = std::make_shared<FakeService>();
    // The application server's objects, created in-process over the loopback address.
    std::shared_ptr<FakeService> server = std::make_shared<FakeService>();
    std::shared_ptr<FakeService> lookupData = std::make_shared<FakeService>();
    // A client installation whose configuration names the loopback address.
    std::unique_ptr<QTemporaryDir> installation;
    // Catalogue texts by "E000038".
    QHash<QString, QString> messages;
};

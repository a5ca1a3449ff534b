#pragma once

#include "core/Automation.h"
#include "transport_export.h"

#include <QList>
#include <QPair>
#include <QStringList>

namespace tessaro::transport {

// A server object reached through ClientLogin that outlives the server it
// was made on. When its connection is lost, the login moves to the next
// server of the list (ClientLogin::failOver) and the object is made anew
// there, with the calls that set up its session (`sessionMembers`, e.g.
// "Connect") replayed in their order. A request that may have reached the
// lost server is not repeated - its outcome is unknown - but raised with a
// notice that names the new server; one that never left is sent again.
// Whatever the client keeps (a dataset's pending changes) is untouched.
class TESSARO_TRANSPORT_EXPORT FailoverObject : public AutomationObject
{
public:
    FailoverObject(
        QString progId, AutomationRef object, QString endpoint, quint64 generation, QStringList sessionMembers);
    ~FailoverObject() override;

    Variant invoke(const QString &member, VariantList &args) override;
    Variant getProperty(const QString &name) override;
    void setProperty(const QString &name, const Variant &value) override;

    // The object on the server now in use.
    const AutomationRef &current() const { return m_object; }
    const QString &endpoint() const { return m_endpoint; }

private:
    template <typename Call> auto guarded(Call &&call) -> decltype(call());
    void remake();
    bool isSessionMember(const QString &member) const;

    QString m_progId;
    AutomationRef m_object;
    QString m_endpoint;
    quint64 m_generation;
    QStringList m_sessionMembers;
    QList<QPair<QString, VariantList>> m_sessionCalls;
};

} // namespace tessaro::transport

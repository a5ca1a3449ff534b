#pragma once

#include "core/Automation.h"
#include "transport_export.h"

#include <QHostAddress>
#include <QString>
#include <QVariantMap>
#include <functional>

namespace tessaro::transport {

// Who a server session acts for. The server fills it from the verified
// login only; nothing a later request claims changes it.
struct TESSARO_TRANSPORT_EXPORT SessionIdentity {
    QString companyId;
    QString userId;
    QString userName;
    QString databaseName;
    // Whatever else the application server wants to carry with the session
    // (user group, rights); the transport passes it along untouched.
    QVariantMap attributes;
};

struct TESSARO_TRANSPORT_EXPORT AuthResult {
    bool ok = false;
    QString error;            // shown to the client on refusal; say nothing about which part was wrong
    SessionIdentity identity; // when ok
};

// Verifies a login for the server. The application server implements it
// with its user table (crypto_pwhash_str_verify). Sessions run on their own
// threads and call it at the same time: implementations must be
// thread-safe. The password is never logged or kept by the transport.
class TESSARO_TRANSPORT_EXPORT Authenticator
{
public:
    virtual ~Authenticator();
    // `peer` is the client's address (null in-process), so that failures
    // can be counted per address as well as per user.
    virtual AuthResult authenticate(
        const QString &companyId, const QString &userId, const QString &password, const QHostAddress &peer)
        = 0;
};

// The hook by which server objects learn their session. The server creates
// every object a client asks for through its ObjectFactory; the default one
// (defaultObjectFactory) calls CreateOleObject(progId) and, when the object
// derives from SessionBound, calls bindSession with the verified identity
// before any request reaches the object. Objects are created, called and
// destroyed only on their session's thread, so an object may keep a
// per-thread SQL connection.
class TESSARO_TRANSPORT_EXPORT SessionBound
{
public:
    virtual ~SessionBound();
    virtual void bindSession(const SessionIdentity &identity) = 0;
};

// Raises tessaro::Exception (EOleError "Invalid class string" for an unknown
// program id) when the object cannot be made.
using ObjectFactory = std::function<AutomationRef(const QString &progId, const SessionIdentity &identity)>;
TESSARO_TRANSPORT_EXPORT AutomationRef defaultObjectFactory(const QString &progId, const SessionIdentity &identity);

} // namespace tessaro::transport

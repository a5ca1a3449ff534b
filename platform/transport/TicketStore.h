#pragma once

#include "Authenticator.h"
#include "transport_export.h"

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <optional>

namespace tessaro::transport {

// Tickets let a process that logged in once with a password open further
// sessions (the module's connections) without keeping the password. A
// ticket is 32 random bytes; the store keeps only their SHA-256 digest, so
// a memory dump does not hand out live tickets. Shared by all sessions of a
// server, hence the lock.
class TESSARO_TRANSPORT_EXPORT TicketStore
{
public:
    explicit TicketStore(qint64 lifetimeSeconds = 12 * 3600);

    QString issue(const SessionIdentity &identity);
    // The identity of a live ticket; nothing for an unknown or expired one.
    std::optional<SessionIdentity> redeem(const QString &ticket);
    void revoke(const QString &ticket);

private:
    struct Entry {
        SessionIdentity identity;
        QDateTime expires;
    };
    static QByteArray digest(const QString &ticket);
    void dropExpired(const QDateTime &now);

    qint64 m_lifetime;
    QMutex m_mutex;
    QHash<QByteArray, Entry> m_entries;
};

} // namespace tessaro::transport

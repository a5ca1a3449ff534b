#pragma once

#include "Authenticator.h"
#include "transport_export.h"

#include <QHostAddress>
#include <QList>
#include <QString>
#include <functional>
#include <memory>

namespace tessaro::transport {

// Tickets let a workstation that logged in once with a password open
// further sessions (the module's connections) without keeping the password.
// A ticket belongs to the session that logged in: it opens sessions only
// from that session's address and only while that session lasts; when it
// ends (logout, lost connection) or the ticket is revoked, the ticket dies
// and the sessions it opened are asked to end as well.
//
// A ticket is 32 random bytes; the store keeps only their SHA-256 digest, so
// a memory dump does not hand out live tickets. Shared by all sessions of a
// server and safe to call from any thread.
class TESSARO_TRANSPORT_EXPORT TicketStore
{
public:
    // Asks a session to end; called from any thread, never under the store's lock.
    using EndSession = std::function<void()>;
    class Pass;

    explicit TicketStore(qint64 lifetimeSeconds = 12 * 3600);
    ~TicketStore();

    struct Issued {
        QString ticket;
        std::shared_ptr<Pass> pass; // the logging-in session holds it as long as it lives
    };
    Issued issue(const SessionIdentity &identity, const QHostAddress &peer = {}, EndSession endSession = {});
    // A pass for one more session of a live ticket; null (and `why`, for the
    // log only) for an unknown, expired or revoked ticket or another address.
    std::shared_ptr<Pass> join(const QString &ticket, const QHostAddress &peer, EndSession endSession = {},
                               QString *why = nullptr);

    // Kills a ticket and ends every session of its login.
    void revoke(const QString &ticket);
    // The same for every login of a user (deactivated, password changed);
    // an empty company means every company. Returns the logins ended.
    int revokeUser(const QString &companyId, const QString &userId);
    int liveTickets() const;
    // One identity for each user and company with a live login.
    QList<SessionIdentity> liveIdentities() const;

    struct Login;
    struct State;

private:
    std::shared_ptr<State> m_state;
};

// One session's hold on its login. Dropping the first pass of a login (the
// password session's) ends the login; later ones only leave it.
class TESSARO_TRANSPORT_EXPORT TicketStore::Pass
{
public:
    Pass(std::shared_ptr<State> state, std::shared_ptr<Login> login, quint64 member);
    ~Pass();
    Pass(const Pass &) = delete;
    Pass &operator=(const Pass &) = delete;

    const SessionIdentity &identity() const;
    // A request arrived on this session.
    void touch();
    // Since the last request on any session of the login.
    qint64 msSinceActivity() const;

private:
    std::shared_ptr<State> m_state;
    std::shared_ptr<Login> m_login;
    quint64 m_member; // 0 for the session that logged in
};

// Same address, with IPv4-mapped IPv6 addresses read as IPv4.
TESSARO_TRANSPORT_EXPORT QHostAddress plainAddress(const QHostAddress &address);

} // namespace tessaro::transport

/*
 * Keeps live logins keyed by the SHA-256 digest of their ticket, in a State shared through
 * shared_ptr by the store and every Pass. issue() makes a login with its owner pass, member 0, and
 * join() adds member passes bound to the same peer address. A login ends through revoke(),
 * revokeUser() or the destruction of its owner pass. Ending it removes it from the table under the
 * mutex and collects the end callbacks, which run only after the lock is released. Expired logins
 * are dropped lazily, on each issue and join.
 */
#include "TicketStore.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QRandomGenerator>

#include <atomic>
#include <chrono>

namespace tessaro::transport {

namespace {
// A steady clock, so that activity ages do not jump when the wall clock is changed.
qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
}

QByteArray digest(const QString &ticket)
{
    return QCryptographicHash::hash(ticket.toUtf8(), QCryptographicHash::Sha256);
}
} // namespace

QHostAddress plainAddress(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

struct TicketStore::Login {
    SessionIdentity identity;
    QByteArray digest;
    QDateTime expires;
    QHostAddress peer;
    bool ended = false;
    EndSession endOwner;
    QList<std::pair<quint64, EndSession>> members;
    quint64 nextMember = 1;
    // Atomic because touch() and msSinceActivity() use it without taking the mutex, from sessions
    // on different threads.
    std::atomic<qint64> lastActivity{steadyMs()};
};

struct TicketStore::State {
    qint64 lifetime = 0;
    mutable QMutex mutex;
    QHash<QByteArray, std::shared_ptr<Login>> live;

    void dropExpired(const QDateTime &now)
    {
        live.removeIf([&now](const auto &it) { return it.value()->expires <= now; });
    }

    // Under the lock: marks the login ended and hands back whom to tell.
    QList<EndSession> end(Login &login)
    {
        QList<EndSession> toCall;
        // The ended flag makes a second end a no-op, so each callback runs at most once.
        if (login.ended)
            return toCall;
        login.ended = true;
        live.remove(login.digest);
        // The callbacks are moved out, so an ended login keeps none of them.
        if (login.endOwner)
            toCall.append(std::move(login.endOwner));
        for (auto &member : login.members)
            if (member.second)
                toCall.append(std::move(member.second));
        login.members.clear();
        return toCall;
    }
};

namespace {
// Runs outside the lock, because a callback that calls back into the store would otherwise block
// on the non-recursive QMutex.
void callAll(const QList<TicketStore::EndSession> &calls)
{
    for (const auto &call : calls)
        call();
}
} // namespace

TicketStore::TicketStore(qint64 lifetimeSeconds)
    : m_state(std::make_shared<State>())
{
    m_state->lifetime = lifetimeSeconds;
}

TicketStore::~TicketStore() = default;

TicketStore::Issued TicketStore::issue(const SessionIdentity &identity, const QHostAddress &peer, EndSession endSession)
{
    QByteArray raw(32, Qt::Uninitialized);
    // Fills the 32 bytes as 8 quint32 words; base64url without padding turns them into a
    // 43-character ticket.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(raw.data()), raw.size() / 4);
    const QString ticket = QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto login = std::make_shared<Login>();
    login->identity = identity;
    login->digest = digest(ticket);
    // With the default lifetime of 12 * 3600 seconds, a ticket expires 43200 seconds after issue.
    login->expires = now.addSecs(m_state->lifetime);
    login->peer = plainAddress(peer);
    login->endOwner = std::move(endSession);
    // The lock is taken only after the hashing and allocation, which keeps the critical section
    // short.
    QMutexLocker lock(&m_state->mutex);
    m_state->dropExpired(now);
    m_state->live.insert(login->digest, login);
    return {ticket, std::make_shared<Pass>(m_state, login, 0)};
}

std::shared_ptr<TicketStore::Pass> TicketStore::join(const QString &ticket, const QHostAddress &peer,
                                                     EndSession endSession, QString *why)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    auto refuse = [why](const QString &reason) {
        if (why)
            *why = reason;
        return std::shared_ptr<Pass>();
    };
    QMutexLocker lock(&m_state->mutex);
    m_state->dropExpired(now);
    const std::shared_ptr<Login> login = m_state->live.value(digest(ticket));
    if (!login || login->ended || login->expires <= now)
        return refuse(QStringLiteral("unknown, expired or revoked ticket"));
    // A null peer at issue binds the ticket to no address; otherwise both sides are compared after
    // plainAddress().
    if (!login->peer.isNull() && login->peer != plainAddress(peer))
        return refuse(QStringLiteral("ticket of user %1 presented from %2, issued to %3")
                              .arg(login->identity.userId, plainAddress(peer).toString(), login->peer.toString()));
    // Member numbers start at 1 and only grow, so 0 stays the owner's and a departed member's
    // number is never reused.
    const quint64 member = login->nextMember++;
    login->members.append({member, std::move(endSession)});
    return std::make_shared<Pass>(m_state, login, member);
}

void TicketStore::revoke(const QString &ticket)
{
    QList<EndSession> toCall;
    {
        QMutexLocker lock(&m_state->mutex);
        // An unknown ticket is ignored without error.
        if (const std::shared_ptr<Login> login = m_state->live.value(digest(ticket)))
            toCall = m_state->end(*login);
    }
    callAll(toCall);
}

int TicketStore::revokeUser(const QString &companyId, const QString &userId)
{
    QList<EndSession> toCall;
    int ended = 0;
    {
        QMutexLocker lock(&m_state->mutex);
        // A copy of the values, because end() removes entries from live while the loop runs.
        const QList<std::shared_ptr<Login>> logins = m_state->live.values();
        for (const std::shared_ptr<Login> &login : logins) {
            // An empty companyId matches every company: ("", "u1") ends the logins of u1 in all
            // companies.
            if (login->identity.userId != userId || (!companyId.isEmpty() && login->identity.companyId != companyId))
                continue;
            toCall += m_state->end(*login);
            ++ended;
        }
    }
    callAll(toCall);
    return ended;
}

int TicketStore::liveTickets() const
{
    QMutexLocker lock(&m_state->mutex);
    return int(m_state->live.size());
}

QList<SessionIdentity> TicketStore::liveIdentities() const
{
    QList<SessionIdentity> result;
    QMutexLocker lock(&m_state->mutex);
    for (const std::shared_ptr<Login> &login : std::as_const(m_state->live)) {
        // Linear de-duplication by user and company over the result gathered so far.
        const bool known = std::any_of(result.cbegin(), result.cend(), [&login](const SessionIdentity &i) {
            return i.userId == login->identity.userId && i.companyId == login->identity.companyId;
        });
        if (!known && !login->ended)
            result.append(login->identity);
    }
    return result;
}

TicketStore::Pass::Pass(std::shared_ptr<State> state, std::shared_ptr<Login> login, quint64 member)
    : m_state(std::move(state))
    , m_login(std::move(login))
    , m_member(member)
{
}

TicketStore::Pass::~Pass()
{
    QList<EndSession> toCall;
    {
        QMutexLocker lock(&m_state->mutex);
        if (m_member == 0) {
            // The owner pass ending the login: the owner's callback is cleared first, and the
            // members are still asked to end.
            m_login->endOwner = nullptr; // this session is ending already
            toCall = m_state->end(*m_login);
        } else {
            // A member pass only leaves; the login and its other sessions stay live.
            m_login->members.removeIf([this](const auto &m) { return m.first == m_member; });
        }
    }
    callAll(toCall);
}

const SessionIdentity &TicketStore::Pass::identity() const
{
    return m_login->identity;
}

void TicketStore::Pass::touch()
{
    // The time is shared by the login, so a request on any of its sessions resets the age for all
    // of them.
    m_login->lastActivity = steadyMs();
}

qint64 TicketStore::Pass::msSinceActivity() const
{
    return steadyMs() - m_login->lastActivity;
}

} // namespace tessaro::transport

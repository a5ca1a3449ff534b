#include "TicketStore.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

namespace tessaro::transport {

TicketStore::TicketStore(qint64 lifetimeSeconds)
    : m_lifetime(lifetimeSeconds)
{
}

QByteArray TicketStore::digest(const QString &ticket)
{
    return QCryptographicHash::hash(ticket.toUtf8(), QCryptographicHash::Sha256);
}

void TicketStore::dropExpired(const QDateTime &now)
{
    m_entries.removeIf([&now](const auto &it) { return it.value().expires <= now; });
}

QString TicketStore::issue(const SessionIdentity &identity)
{
    QByteArray raw(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(raw.data()), raw.size() / 4);
    const QString ticket = QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QMutexLocker lock(&m_mutex);
    dropExpired(now);
    m_entries.insert(digest(ticket), Entry{identity, now.addSecs(m_lifetime)});
    return ticket;
}

std::optional<SessionIdentity> TicketStore::redeem(const QString &ticket)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QMutexLocker lock(&m_mutex);
    dropExpired(now);
    const auto it = m_entries.constFind(digest(ticket));
    if (it == m_entries.constEnd())
        return std::nullopt;
    return it->identity;
}

void TicketStore::revoke(const QString &ticket)
{
    QMutexLocker lock(&m_mutex);
    m_entries.remove(digest(ticket));
}

} // namespace tessaro::transport

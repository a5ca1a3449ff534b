#include "providers/SqlCursor.h"
#include "storage/Storage.h"
#include "storage/StorageError.h"

namespace tessaro::server {

SqlCursor::SqlCursor(Storage &storage, const QString &database)
    : m_db(storage.readConnection(database))
    , m_stream(storage.driver().streamsWhileBusy())
{
}

SqlCursor::~SqlCursor() = default;

void SqlCursor::open(const QString &sql, const QVariantList &values)
{
    m_query.emplace(m_db);
    m_query->setForwardOnly(m_stream);
    if (!m_query->prepare(sql))
        throw StorageError(QStringLiteral("Invalid query"), m_query->lastError());
    for (const QVariant &v : values)
        m_query->addBindValue(v);
    if (!m_query->exec())
        throw StorageError(QStringLiteral("The query failed"), m_query->lastError());
    m_done = false;
    m_ahead = false;
}

bool SqlCursor::step()
{
    if (m_done)
        return false;
    if (m_query->next())
        return true;
    if (m_query->lastError().isValid())
        throw StorageError(QStringLiteral("Reading the rows failed"), m_query->lastError());
    m_done = true;
    m_query->finish(); // lets the connection's snapshot go
    return false;
}

bool SqlCursor::fetch()
{
    if (m_ahead) {
        m_ahead = false;
        return true;
    }
    return step();
}

std::optional<QSqlRecord> SqlCursor::next()
{
    if (!fetch())
        return std::nullopt;
    return m_query->record();
}

bool SqlCursor::atEnd()
{
    if (!m_ahead)
        m_ahead = step();
    return !m_ahead;
}

QSqlQuery SqlCursor::prepare(const QString &sql)
{
    QSqlQuery q(m_db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw StorageError(QStringLiteral("Invalid query"), q.lastError());
    return q;
}

QVariant SqlCursor::scalar(const QString &sql, const QVariantList &values)
{
    QSqlQuery q = prepare(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec() || !q.next())
        throw StorageError(QStringLiteral("The query failed"), q.lastError());
    return q.value(0);
}

} // namespace tessaro::server

#include "providers/SqlCursor.h"
#include "storage/Storage.h"
#include "storage/StorageError.h"

#include <QSqlError>

namespace tessaro::server {

SqlCursor::SqlCursor(Storage &storage, const QString &database)
    : m_storage(storage)
    , m_database(database)
    , m_stream(storage.driver().streamsWhileBusy())
{
    storage.readConnection(database); // fails now rather than at open
}

SqlCursor::~SqlCursor() = default;

void SqlCursor::open(const QString &sql, const QVariantList &values)
{
    m_query.reset();
    m_rows.clear();
    m_row = -1;
    m_done = false;
    m_ahead = false;
    if (!m_stream) {
        m_sql = sql;
        m_values = values;
        m_taken = 0;
        m_exhausted = false;
        loadPage();
        return;
    }
    m_query.emplace(m_storage.readConnection(m_database));
    m_query->setForwardOnly(true);
    if (!m_query->prepare(sql))
        throw StorageError(QStringLiteral("Invalid query"), m_query->lastError());
    for (const QVariant &v : values)
        m_query->addBindValue(v);
    if (!m_query->exec())
        throw StorageError(QStringLiteral("The query failed"), m_query->lastError());
}

void SqlCursor::setPageSize(int rows)
{
    m_pageSize = rows;
}

void SqlCursor::loadPage()
{
    // The connection is the request's only: keep the rows, not the
    // statement, and ask for one row more than a page to know whether
    // another page follows.
    QString sql = m_sql;
    QVariantList values = m_values;
    if (m_pageSize > 0) {
        sql = QStringLiteral("SELECT * FROM (") + m_sql + QStringLiteral(") AS page LIMIT ? OFFSET ?");
        values << qint64(m_pageSize) + 1 << m_taken;
    }
    QSqlQuery q(m_storage.readConnection(m_database));
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw StorageError(QStringLiteral("Invalid query"), q.lastError());
    for (const QVariant &v : std::as_const(values))
        q.addBindValue(v);
    if (!q.exec())
        throw StorageError(QStringLiteral("The query failed"), q.lastError());
    m_record = q.record();
    const int columns = m_record.count();
    qint64 got = 0;
    while (q.next()) {
        QVariantList row;
        row.reserve(columns);
        for (int i = 0; i < columns; ++i)
            row.append(q.value(i));
        m_rows.append(std::move(row));
        ++got;
    }
    if (q.lastError().isValid())
        throw StorageError(QStringLiteral("Reading the rows failed"), q.lastError());
    m_taken += got;
    m_exhausted = m_pageSize <= 0 || got <= m_pageSize;
}

QVariant SqlCursor::value(int column) const
{
    if (m_stream)
        return m_query->value(column);
    return m_rows.at(m_row).value(column);
}

bool SqlCursor::step()
{
    if (m_done)
        return false;
    if (!m_stream) {
        if (m_row + 1 >= m_rows.size() && !m_exhausted) {
            m_rows.clear();
            m_row = -1;
            loadPage();
        }
        if (m_row + 1 < m_rows.size()) {
            ++m_row;
            return true;
        }
        m_done = true;
        m_rows.clear();
        m_row = -1;
        return false;
    }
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
    if (m_stream)
        return m_query->record();
    QSqlRecord record = m_record;
    const QVariantList &row = m_rows.at(m_row);
    for (int i = 0; i < row.size(); ++i)
        record.setValue(i, row.at(i));
    return record;
}

bool SqlCursor::atEnd()
{
    if (!m_ahead)
        m_ahead = step();
    return !m_ahead;
}

QSqlQuery SqlCursor::prepare(const QString &sql)
{
    QSqlQuery q(m_storage.readConnection(m_database));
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

/*
 * Keeps prepared queries on a process-wide shelf keyed by connection name and SQL text. The
 * constructor takes a matching query off the shelf, newest first, or prepares a new forward-only
 * one. giveBack() runs from the destructor and from move assignment; it finishes the query and
 * appends it to its connection's list, evicting the oldest entry once the list is over the limit.
 * forget() drops a connection's whole list, and one mutex guards every access to the shelf.
 */
#include "storage/KeptStatements.h"
#include "storage/StorageError.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QSqlDriver>
#include <utility>

namespace tessaro::server {

namespace {

// Enough for the statements a connection runs at every request (the login
// and rights checks, a browse's rows and their details) beside others'.
constexpr qsizetype KeptPerConnection = 48;

struct Kept {
    QString sql;
    QSqlQuery query;
};

struct Shelf {
    QMutex mutex;
    // Per connection, least recently given back first.
    QHash<QString, QList<Kept>> byConnection;
};

// Never destroyed: at the process's exit the statements it may still hold
// would go after the database driver that made them.
Shelf &shelf()
{
    static Shelf *s = new Shelf;
    return *s;
}

} // namespace

KeptStatement::KeptStatement(const QSqlDatabase &db, const QString &sql)
    : m_connection(db.connectionName())
    , m_sql(sql)
{
    {
        Shelf &s = shelf();
        const QMutexLocker lock(&s.mutex);
        const auto it = s.byConnection.find(m_connection);
        if (it != s.byConnection.end()) {
            QList<Kept> &kept = *it;
            // The search runs from the end, so the most recently given-back copy of the text is
            // reused first.
            for (qsizetype i = kept.size() - 1; i >= 0; --i) {
                if (kept.at(i).sql == sql) {
                    m_query = std::move(kept[i].query);
                    // The query leaves the shelf, so two holders of the same text never share one
                    // query.
                    kept.removeAt(i);
                    m_prepared = true;
                    return;
                }
            }
        }
    }
    // When no copy is kept, the query is prepared outside the shelf's lock.
    m_query = QSqlQuery(db);
    m_query.setForwardOnly(true);
    m_prepared = m_query.prepare(sql);
}

KeptStatement::~KeptStatement()
{
    giveBack();
}

KeptStatement::KeptStatement(KeptStatement &&other) noexcept
    : m_connection(std::move(other.m_connection))
    , m_sql(std::move(other.m_sql))
    , m_query(std::move(other.m_query))
    , m_prepared(std::exchange(other.m_prepared, false))
{
}

KeptStatement &KeptStatement::operator=(KeptStatement &&other) noexcept
{
    if (this != &other) {
        giveBack();
        m_connection = std::move(other.m_connection);
        m_sql = std::move(other.m_sql);
        m_query = std::move(other.m_query);
        m_prepared = std::exchange(other.m_prepared, false);
    }
    return *this;
}

void KeptStatement::giveBack()
{
    if (!m_prepared)
        return;
    m_prepared = false;
    // finish() releases the result set, so what goes on the shelf holds no rows.
    m_query.finish();
    // A connection closed meanwhile keeps nothing.
    const QSqlDriver *driver = m_query.driver();
    if (!driver || !driver->isOpen()) {
        m_query = QSqlQuery();
        return;
    }
    // Declared before the lock so that an evicted query is destroyed after the mutex is released.
    QSqlQuery dropped;
    Shelf &s = shelf();
    const QMutexLocker lock(&s.mutex);
    QList<Kept> &kept = s.byConnection[m_connection];
    kept.append(Kept { m_sql, std::move(m_query) });
    if (kept.size() > KeptPerConnection)
        dropped = std::move(kept.takeFirst().query);
    m_query = QSqlQuery();
}

void KeptStatement::forget(const QString &connectionName)
{
    QList<Kept> dropped;
    Shelf &s = shelf();
    const QMutexLocker lock(&s.mutex);
    // The list leaves the hash under the lock, and its queries are destroyed only once the lock is
    // released.
    dropped = s.byConnection.take(connectionName);
}

KeptStatement execKept(const QSqlDatabase &db, const QString &sql, const QVariantList &values, const QString &what)
{
    KeptStatement statement(db, sql);
    QSqlQuery &q = statement.query();
    if (!statement.prepared())
        throw StorageError(what, q.lastError());
    // Values bind by position, in order, to the ? marks.
    for (qsizetype i = 0; i < values.size(); ++i)
        q.bindValue(int(i), values.at(i));
    if (!q.exec())
        throw StorageError(what, q.lastError());
    // Returned by move, so the statement stays the caller's while it reads rows and goes back to
    // the shelf when the caller's object is destroyed.
    return statement;
}

} // namespace tessaro::server

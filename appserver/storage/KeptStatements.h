#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

namespace tessaro::server {

// A statement its connection keeps prepared, by its text, so that what
// every request runs is parsed once per connection rather than once per
// request. While this holds it, the statement is its holder's alone (two
// holders of the same text on one connection get one each); it goes back
// reset, holding no rows and no snapshot of the data. A connection keeps
// its most recently used statements, a few dozen, and they go with it when
// it closes (forget()).
class KeptStatement
{
public:
    // The statement of `sql` on `db`, prepared forward only where the
    // connection keeps none free; prepared() tells whether that worked
    // (query().lastError() says why not).
    KeptStatement(const QSqlDatabase &db, const QString &sql);
    ~KeptStatement();
    KeptStatement(KeptStatement &&other) noexcept;
    KeptStatement &operator=(KeptStatement &&other) noexcept;
    KeptStatement(const KeptStatement &) = delete;
    KeptStatement &operator=(const KeptStatement &) = delete;

    bool prepared() const { return m_prepared; }
    QSqlQuery &query() { return m_query; }
    const QString &sql() const { return m_sql; }

    // Drops what the connection named `connectionName` keeps, before it closes.
    static void forget(const QString &connectionName);

private:
    void giveBack();

    QString m_connection;
    QString m_sql;
    QSqlQuery m_query;
    bool m_prepared = false;
};

// Runs `sql` with ? values on a kept statement; raises StorageError naming `what`.
KeptStatement execKept(const QSqlDatabase &db, const QString &sql, const QVariantList &values,
    const QString &what = QStringLiteral("The statement failed"));

} // namespace tessaro::server

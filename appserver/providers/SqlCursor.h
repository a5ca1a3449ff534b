#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariantList>
#include <optional>

namespace tessaro::server {

class Storage;

// A forward cursor over a query that may carry SQL text from a client. It
// runs on a read-only connection of its own with the client guard on, so the
// text can only read, never the credentials; it stays open between calls so
// that the next packet continues where the last one stopped. Belongs to the
// thread that opened it. Failures raise StorageError with the database's text.
class SqlCursor
{
public:
    SqlCursor(Storage &storage, const QString &database);
    ~SqlCursor();
    SqlCursor(const SqlCursor &) = delete;
    SqlCursor &operator=(const SqlCursor &) = delete;

    void open(const QString &sql, const QVariantList &values);
    // The next row; nullopt at the end.
    std::optional<QSqlRecord> next();
    bool atEnd(); // no row after those fetched so far

    // Further statements on the same guarded connection.
    QSqlQuery prepare(const QString &sql);
    QVariant scalar(const QString &sql, const QVariantList &values);

private:
    void fill();

    QString m_name;
    QSqlDatabase m_db;
    std::optional<QSqlQuery> m_query;
    std::optional<QSqlRecord> m_ahead; // read ahead to know whether more rows follow
    bool m_done = true;
    bool m_stream = true;
};

} // namespace tessaro::server

#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariantList>
#include <optional>

namespace tessaro::server {

class Storage;

// A forward cursor over a query that may carry SQL text from a client. It
// runs on the thread's read-only connection with the client guard on, so
// the text can only read, never the credentials; it stays open between
// calls so that the next packet continues where the last one stopped.
// Belongs to the thread that opened it. Failures raise StorageError with
// the database's text.
class SqlCursor
{
public:
    SqlCursor(Storage &storage, const QString &database);
    ~SqlCursor();
    SqlCursor(const SqlCursor &) = delete;
    SqlCursor &operator=(const SqlCursor &) = delete;

    void open(const QString &sql, const QVariantList &values);
    // Moves to the next row, whose columns value() then reads; false at the end.
    bool fetch();
    QVariant value(int column) const { return m_query->value(column); }
    // The next row as a record; nullopt at the end.
    std::optional<QSqlRecord> next();
    // No row after those fetched so far. Looks ahead, so read the values of
    // the fetched row first.
    bool atEnd();

    // Further statements on the same guarded connection.
    QSqlQuery prepare(const QString &sql);
    QVariant scalar(const QString &sql, const QVariantList &values);

private:
    bool step();

    QSqlDatabase m_db;
    std::optional<QSqlQuery> m_query;
    bool m_ahead = false; // the query stands on a row not yet fetched
    bool m_done = true;
    bool m_stream = true;
};

} // namespace tessaro::server

#pragma once

#include "storage/KeptStatements.h"
#include "storage/StorageDriver.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariantList>
#include <optional>

namespace tessaro::server {

class Storage;

// A forward cursor over a query that may carry SQL text from a client. It
// runs on a read-only connection scoped to the session's company, so the
// text can only read, and only that company's data; every statement and
// every packet of rows runs under the client time limit. It stays open
// between calls so that the next packet continues where the last one
// stopped. Where the driver streams (SQLite) the statement runs on the
// request's pooled connection and lets go when the request ends (and when
// the thread's other cursor on that database opens, so that every open sees
// every committed row): no snapshot outlives a request, and the next
// request runs it again from the row it stood on. Elsewhere the rows are
// taken a page at a time. Belongs to the thread that opened it. A refused,
// stopped or failed statement raises tessaro::Exception with a catalogue
// message in `language`; the database's text goes to the server log.
class SqlCursor
{
public:
    // `serverText`: the statements hold no text of a client (a provider
    // that ignores the client's condition); they read on the request's
    // read-write connection, unscoped, a page at a time. `oneOff`: all rows
    // are read in the call that opens it (a hint; it changes nothing now).
    SqlCursor(Storage &storage, const QString &database, const QString &language = QString(), bool serverText = false,
        bool oneOff = false);
    ~SqlCursor();
    SqlCursor(const SqlCursor &) = delete;
    SqlCursor &operator=(const SqlCursor &) = delete;

    void open(const QString &sql, const QVariantList &values);
    // Rows per page where rows are taken in pages (0: all at once); a hint
    // for the next open and the pages after it.
    void setPageSize(int rows);
    // Moves to the next row, whose columns value() then reads; false at the end.
    bool fetch();
    QVariant value(int column) const;
    // The next row as a record; nullopt at the end.
    std::optional<QSqlRecord> next();
    // No row after those fetched so far. Looks ahead, so read the values of
    // the fetched row first.
    bool atEnd();

    // Gives the cursor its whole time limit, and its answer size limit,
    // again: at open and at each packet a later request asks for.
    void restartLimit();
    // Counts `bytes` of values taken from the cursor towards the answer's
    // size limit (next() counts its own); raises when past it.
    void account(qint64 bytes);
    static qint64 sizeOf(const QVariant &value);

    // A further statement on the same guarded connection, kept prepared
    // with the connection for later requests.
    KeptStatement keptStatement(const QString &sql);
    QVariant scalar(const QString &sql, const QVariantList &values);

    // The catalogue message for a client statement that failed for `failure`.
    static QString message(Storage &storage, ClientFailure failure, const QString &language);

    // A streaming cursor left unread for a while lets its statement go: it
    // then holds no snapshot of the data, so others' saves are not kept from
    // the database file while its user only reads the screen. Its next row
    // runs the statement again and goes on after the row it stood on (at its
    // place while that row is still there, else found by its values, else
    // by its place alone). This
    // thread's cursors unread for `idleMs` or more let go now; a thread with
    // an event loop does so by itself every IdleCheckMs for cursors unread
    // for IdleReleaseMs.
    static void ReleaseIdle(qint64 idleMs);
    static constexpr int IdleReleaseMs = 10'000;
    static constexpr int IdleCheckMs = 5'000;

private:
    bool step();
    // Runs the statement (`sql` empty), or `sql`, the statement made to
    // pass over its first `passing` rows.
    void execStatement(const QString &sql = QString(), qint64 passing = 0);
    // Streaming: the statement's next row into m_current; false at its end.
    bool nextRow();
    void release();
    void resume();
    // Runs the statement again up to its `row`-th row; false when it has fewer.
    bool stepTo(qint64 row);
    // Whether the row the statement stands on is the one it stood on when let go.
    bool standsOnRow() const;
    void loadPage();
    // Rows of the statement from `offset` on, `count` of them (0: all).
    QList<QVariantList> pageRows(qint64 offset, qint64 count);
    [[noreturn]] void fail(const QSqlError &error, const QString &sql) const;
    [[noreturn]] void fail(ClientFailure failure, const QString &detail, const QString &sql) const;
    [[noreturn]] void failCut() const;

    Storage &m_storage;
    QString m_database;
    QString m_language;
    QSqlDatabase connection() const;

    bool m_serverText = false;
    bool m_sizeColumn = false; // the rows carry the value-limit column last
    QSqlDatabase m_db; // where the statement streams
    QDeadlineTimer m_deadline;
    qint64 m_bytes = 0;
    std::optional<KeptStatement> m_kept; // streaming: the statement
    // Without streaming: the statement, the rows of the page in hand and
    // the one fetched, how many rows the pages so far took.
    QString m_sql;
    QVariantList m_values;
    QSqlRecord m_record;
    QList<QVariantList> m_rows;
    qsizetype m_row = -1;
    qint64 m_taken = 0;
    QVariantList m_last; // the last row taken
    int m_pageSize = 0;
    bool m_exhausted = true;
    bool m_ahead = false; // the query stands on a row not yet fetched
    bool m_done = true;
    bool m_stream = true;
    // Streaming: rows the statement has stepped past since it was opened,
    // and when a row was last asked for.
    qint64 m_stepped = 0;
    QVariantList m_standing; // let go: the values of the row it stood on
    QVariantList m_current; // the values of the row it stands on
    int m_columns = 0;
    bool m_onRow = false;
    bool m_released = false;
    QElapsedTimer m_lastUse;
};

} // namespace tessaro::server

#pragma once

#include <QDeadlineTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>

namespace tessaro::server {

// What the server needs to know of a table column to describe it to clients.
struct ColumnInfo {
    QString name;
    QString type; // declared type, upper case: VARCHAR, DOUBLE PRECISION, INTEGER, TEXT
    int size = 0; // declared length of a text column, 0 otherwise
    int keyPosition = 0; // 1-based position in the primary key, 0 when not a key column
};

// Bounds on SQL text that comes from a client.
struct ClientLimits {
    int statementMs = 30'000; // one statement, or one packet of a cursor's rows
    qint64 maxValueBytes = 16 * 1024 * 1024; // one value (PostgreSQL: one row)
    qint64 maxResultBytes = 64 * 1024 * 1024; // the rows of one answer, about as sent
};

// Why a client statement did not run to its end.
enum class ClientFailure {
    Failed, // bad SQL, a missing column: the client's text is wrong
    Refused, // reaches outside the session's company, writes, or calls a function it may not
    TimedOut, // ran past ClientLimits::statementMs
    TooLarge, // a value past ClientLimits::maxValueBytes
    TooMany, // an answer past ClientLimits::maxResultBytes
};

// Everything that differs between the database systems the server stores
// its data in. The server's other classes write portable SQL and ask the
// driver for the rest. Failures raise StorageError.
class StorageDriver
{
public:
    virtual ~StorageDriver();

    virtual QString name() const = 0;

    // Opens a connection under `connectionName` in the calling thread, on
    // the system database with the company databases `companies` reachable.
    // A read-only connection cannot change anything at all.
    virtual QSqlDatabase open(const QString &connectionName, const QStringList &companies,
                              bool readOnly) = 0;
    // Makes one more company database reachable on an open connection.
    virtual void attachCompany(QSqlDatabase &db, const QString &database) = 0;
    // A connection on which unqualified table names are those of one company
    // database; for creating and seeding it.
    virtual QSqlDatabase openCompany(const QString &connectionName, const QString &database) = 0;
    // Creates an empty system database or company database (for --init-db).
    virtual void createSystem() = 0;
    virtual void createCompany(const QString &database) = 0;
    // Called once the tables of a new database exist (`database` empty for
    // the system database), e.g. to grant the client role its reading.
    virtual void finishCreate(QSqlDatabase & /*db*/, const QString & /*database*/) {}

    // How SQL names a table of a company database.
    virtual QString companyTable(const QString &database, const QString &table) const = 0;
    // Starts a transaction that takes the write lock at once, so that two
    // sessions numbering documents wait for each other instead of failing.
    virtual QString beginWrite() const = 0;
    // Appended to the read of a row that the transaction is about to change
    // or delete, so that no other session changes it in between (" FOR
    // UPDATE" where rows are locked one by one; empty where beginWrite()
    // already holds the whole database).
    virtual QString lockRowClause() const { return {}; }
    // Serialises numbering of one table and prefix within the running
    // write transaction (nothing to do where beginWrite() locks everything).
    virtual void lockNumbering(QSqlDatabase & /*db*/, const QString & /*key*/) {}
    // Whether beginWrite() takes the whole database, so that the server
    // lets one writer in at a time rather than have the others poll.
    virtual bool serialisesWriters() const { return false; }

    // Makes `db`, a read-only connection opened for the company database
    // `database`, one for client SQL: statements on it can only read, only
    // that company's tables and the few system tables clients read (their
    // rows of that company alone; never the credentials), call only
    // harmless functions, and run under clientLimits(). The scope belongs
    // to the connection, so a connection lent again keeps its own company.
    virtual void setClientScope(QSqlDatabase &db, const QString &database) = 0;
    // Raises ClientSqlError (Refused) for client text the database would
    // run as more than one statement or that names a function clients may
    // not call, where the connection's rights alone do not stop it.
    virtual void checkClientSql(const QString & /*sql*/) const { }
    // Around every client statement, or step of one, on a scoped
    // connection: it must end by `deadline` (where the database needs it,
    // in a transaction of its own).
    virtual void beginClientStatement(QSqlDatabase &db, const QDeadlineTimer &deadline);
    virtual void endClientStatement(QSqlDatabase &db);
    // A client SELECT that fails when a row holds a value past the limit,
    // where the database itself cannot cap values; it then carries one
    // column more, last, which callers drop. Unchanged elsewhere.
    virtual QString sizeChecked(const QString &sql) const { return sql; }
    virtual bool addsSizeColumn() const { return false; }
    // Whether the thread's open client statement was refused memory: a value
    // it handed over since may be missing.
    virtual bool clientMemoryCut() const { return false; }
    // Why a client statement failed.
    virtual ClientFailure classify(const QSqlError &error) const = 0;
    // The column whose value a failed write would have stored twice against
    // a unique index (the first of several), from the database's text and
    // code; empty for any other failure.
    virtual QString duplicateColumn(const QString &detail, const QString &code) const = 0;

    // Asked now and then while a client statement runs: true stops it
    // (its client has gone). One for the process; none by default.
    using CancelCheck = bool (*)();
    static void setCancelCheck(CancelCheck check);
    static CancelCheck cancelCheck();
    // Where a statement blocks the thread (PostgreSQL), the check is made
    // from another thread: this gives one for the calling thread's client.
    using ClientProbe = std::function<bool()>;
    using ProbeMaker = ClientProbe (*)();
    static void setProbeMaker(ProbeMaker maker);
    static ProbeMaker probeMaker();
    // A stop another thread raises for the calling thread's client
    // statements (a count nobody waits for any more): they end as if at
    // their time limit. Null: none.
    static void setThreadStop(const std::atomic<bool> *stop);
    static const std::atomic<bool> *threadStop();
    static bool threadStopped();

    void setClientLimits(const ClientLimits &limits) { m_limits = limits; }
    const ClientLimits &clientLimits() const { return m_limits; }

    // Columns of a table, in table order; `database` empty for the system database.
    virtual QList<ColumnInfo> columns(QSqlDatabase &db, const QString &database,
                                      const QString &table) = 0;

    // A text that changes whenever a table of the databases reachable on
    // `db` is created, dropped or altered; cached layouts are dropped when
    // it does. Empty: the driver cannot tell (layouts are then kept).
    virtual QString schemaVersion(QSqlDatabase & /*db*/) { return {}; }

    // Whether a cursor may stream its rows while other statements run on
    // the same connection (PostgreSQL's streaming mode holds the connection
    // until the last row is read, so its cursors take the whole result).
    virtual bool streamsWhileBusy() const { return true; }
    // Moves `query`, run and not read yet, past its next `rows` rows
    // without reading their values; how many it passed (fewer at the end of
    // its rows, and then it is finished). A failure goes to `error`.
    virtual qint64 skipRows(QSqlQuery &query, qint64 rows, QSqlError &error);
    // `sql` (a SELECT, its ? values bound first) made to pass over as many
    // of its first rows as one more value bound after its own says, without
    // making them; empty where the driver cannot (skipRows() then does).
    virtual QString passingFirstRows(const QString & /*sql*/) const { return {}; }
    // Moves `query`, run and forward only, to its next row and reads that
    // row's first `columns` values into `values`, as the driver's own
    // value() would give them; false at the end of its rows (it is then
    // finished) or on a failure, which goes to `error`. A query moved here
    // is read through here alone: its own value() may stand on another row.
    virtual bool nextRow(QSqlQuery &query, int columns, QVariantList &values, QSqlError &error);

    // What LIKE (and ILIKE) in SQL the server resolves becomes: a pattern
    // match that ignores the case of Latin letters, as SQLite's LIKE does,
    // so that a condition selects the same rows on every storage.
    virtual QString caseBlindLike() const { return QStringLiteral("LIKE"); }

    // Makes the indexes of the searched columns (SearchColumns.h) of the
    // company database `database` where they are missing, filling a new
    // one from the rows there are; `database` empty: the connection's own
    // company database, while it is created.
    virtual void prepareSearch(QSqlDatabase & /*db*/, const QString & /*database*/) { }
    // A condition on `table` of `database`, rewritten where the database's
    // planner needs help to use those indexes; the same rows either way.
    virtual QString searchable(const QString &condition, const QString & /*database*/, const QString & /*table*/) const
    {
        return condition;
    }

    // The SQL dialect reported to clients (1: "||" concatenation).
    virtual int sqlDialect() const { return 1; }

    // A query of `table` (as c) for many keys at once: `keys` places bound
    // in order, each finding the rows whose `compared` equals it where
    // `condition` (if any) holds. A row answers its key's place (from 0),
    // then `columns`. A list of values joined with the table, or where the
    // planner might read the whole table for that, one lookup per key.
    virtual QString keyLookup(const QString &table, const QString &columns, const QString &compared,
                              const QString &condition, int keys) const;

protected:
    // The keys of keyLookup as a table k of (place, key).
    static QString keyList(int keys);

private:
    ClientLimits m_limits;
};

// The table whose rows hold password hashes; client SQL may never read it.
inline constexpr const char *CredentialsTable = "ADMPW";

// Company database names become SQL identifiers and file names: letters,
// digits and underscores, starting with a letter, at most 20 characters.
bool isValidDatabaseName(const QString &name);

} // namespace tessaro::server

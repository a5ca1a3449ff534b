#pragma once

#include "storage/StorageDriver.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QRecursiveMutex>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>
#include <QVariantList>
#include <QWaitCondition>
#include <functional>
#include <memory>

namespace tessaro::server {

class ConnectionPool;

// The server's data: a driver and the company databases it knows. A request
// borrows a read-write connection from a bounded pool and gives it back
// when its thread returns to its event loop; cursors over client
// conditions read on a read-only connection with the client guard on,
// borrowed the same way from a bounded pool per company database, so that
// the handles the server holds do not grow with its sessions. A request
// never holds a read-write connection while its client statements run or
// while it waits for a read-only one, so that logins and saves never wait
// behind client SQL. Table layouts are read once. Failures raise
// StorageError.
class Storage
{
public:
    explicit Storage(std::unique_ptr<StorageDriver> driver);
    ~Storage();
    Storage(const Storage &) = delete;
    Storage &operator=(const Storage &) = delete;

    StorageDriver &driver() const { return *m_driver; }

    // Connections per pool (default: twice the processor cores) and how long
    // a request waits for one; set before the first connection is made.
    void setPoolSize(int size, int waitMs = 60'000);
    int poolSize() const { return m_poolSize; }
    // Gives back what the calling thread borrowed, each connection tested
    // first; true when one was broken (the database restarted, the network
    // dropped it) and has been dropped, so that a request may be tried again.
    bool recoverConnections();
    // Gives back what the calling thread borrowed, untested, before work
    // that needs no connection.
    void giveBackConnections();
    // Gives back the calling thread's read-write connection, untested,
    // unless a write transaction runs on it: before work that may take
    // long and writes nothing. connection() lends one again; what was
    // taken of it before (handles, statements) is not used after.
    void giveBackWriter();
    // Connections the pools hold open, lent or idle.
    int pooledConnections();
    static int defaultPoolSize();

    // The read-write connection of the running request, with every known
    // company attached.
    QSqlDatabase connection();

    // The read-only connection of the running request for `database` (a
    // company database), scoped to that company for client SQL
    // (StorageDriver::setClientScope) and shared by the request's cursors.
    // Connections are pooled per database, so one lent again is scoped to
    // the company it is asked for. Statements left open on it let go when
    // it goes back (ConnectionPool::setGiveBackHook). Asking for it gives
    // back the request's read-write connection first (giveBackWriter()).
    QSqlDatabase readConnection(const QString &database);
    // A read-only connection of its own for `database`. Close it with releaseConnection().
    QSqlDatabase openReadConnection(const QString &database);
    // The same, scoped for client SQL like readConnection()'s, outside the
    // pools: for work on a thread of its own that no request waits on.
    QSqlDatabase openClientConnection(const QString &database);
    // The same, kept open between uses: one given back by
    // keepClientConnection() (`kept` then true), else a new one. Opening one
    // reads the whole schema, which work as short as a count would repeat
    // at every browse.
    QSqlDatabase takeClientConnection(const QString &database, bool *kept = nullptr);
    // Gives back a connection takeClientConnection() lent, for the next
    // one to take; with `broken` (its work failed), or when one is kept for
    // the database already, it is closed instead; `db` is left empty.
    void keepClientConnection(const QString &database, QSqlDatabase &db, bool broken);
    // A read-write connection of its own, outside the pool, with every known
    // company attached: for work that keeps one transaction open across
    // requests of its thread (an import sent in batches). Close it with
    // releaseConnection().
    QSqlDatabase openOwnConnection();
    static void releaseConnection(const QString &connectionName);

    // Columns of a table (`database` empty for the system database), read
    // once and kept until the schema version changes (checked at most every
    // `layoutCheckMs`), so that a server that runs on after a change of the
    // tables does not describe them as they were.
    QList<ColumnInfo> columns(const QString &database, const QString &table);
    void setLayoutCheckInterval(int ms) { m_layoutCheckMs = ms; }

    // Held by a write transaction where the driver locks the whole database,
    // so that a second writer waits here for its turn instead of polling.
    QRecursiveMutex &writeLock() { return m_writeLock; }

    // A save: its writes on `db`, inside a running write transaction; false
    // when they must be undone.
    using Save = std::function<bool(QSqlDatabase &db)>;
    // Runs `save` in a write transaction and commits it. Where the driver
    // lets one writer in at a time, the saves that wait their turn meanwhile
    // go together: whichever of their threads gets the turn runs them all
    // on its connection, each in a savepoint of its own, and one commit
    // (with its full sync) stores them all. A save that answers false or
    // raises is undone alone; what it raised is raised again on its own
    // thread. When the transaction itself is lost (the commit fails), every
    // save of the group raises and none is stored.
    void writeTogether(const Save &save);
    // Saves waiting for their turn now (for tests and the log).
    int waitingSaves();

    // The company databases the system database lists (ORVMB).
    QStringList companyDatabases();
    bool isCompanyDatabase(const QString &database);

    // Client SQL keeps its table prefixes: "$$TABLE" and "NAME..TABLE" name
    // tables of a company database. Resolves both outside quoted text;
    // "NAME.." must be `database` itself, else StorageError. LIKE and ILIKE
    // become the driver's caseBlindLike().
    QString resolve(const QString &sql, const QString &database) const;

    // `condition` (resolved) on `table` of the company database `database`,
    // in the form that lets the driver use the searched columns' indexes.
    // The first one for a database in this process makes those indexes
    // where they are missing (a database made before them gets them then).
    QString searchable(const QString &condition, const QString &database, const QString &table);

private:
    struct Waiting;
    void runTogether(const QList<Waiting *> &group);
    QSqlDatabase openWriteConnection(const QString &name);
    QSqlDatabase openGuardedConnection(const QString &name, const QString &database);
    static void closeConnection(QSqlDatabase &db); // `db` is left empty

    std::unique_ptr<StorageDriver> m_driver;
    QString m_id;
    int m_poolSize;
    int m_poolWaitMs = 60'000;
    QMutex m_poolLock;
    std::shared_ptr<ConnectionPool> m_writePool;
    QHash<QString, std::shared_ptr<ConnectionPool>> m_readPools;
    QHash<QString, QList<QSqlDatabase>> m_idleClientConnections; // by database, lower case
    QRecursiveMutex m_writeLock;
    QMutex m_saveLock;
    QWaitCondition m_savesDone;
    QList<Waiting *> m_waitingSaves;
    bool m_savesRunning = false;
    bool searchReady(const QString &database);
    QMutex m_searchLock;
    QHash<QString, bool> m_searchReady;
    QMutex m_layoutLock;
    QHash<QString, QList<ColumnInfo>> m_layouts;
    QString m_schemaVersion;
    QElapsedTimer m_layoutChecked;
    int m_layoutCheckMs = 10'000;
};

// A write transaction on a connection; rolled back unless committed.
class WriteTransaction
{
public:
    WriteTransaction(Storage &storage, QSqlDatabase db);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction &) = delete;
    WriteTransaction &operator=(const WriteTransaction &) = delete;

    void commit();

private:
    QSqlDatabase m_db;
    QRecursiveMutex *m_lock = nullptr;
    bool m_open = false;
};

// Prepares and runs `sql` with ? values; raises StorageError naming `what`.
QSqlQuery execQuery(const QSqlDatabase &db, const QString &sql, const QVariantList &values,
                    const QString &what = QStringLiteral("The statement failed"));

// Runs a script of statements separated by ";" at line ends (quoted text may
// hold ";" and line breaks). "$$" prefixes are resolved against `database`.
void runScript(Storage &storage, QSqlDatabase &db, const QString &script, const QString &database = {});
QStringList splitStatements(const QString &script);

} // namespace tessaro::server

/*
 * Lends the server's database connections and runs its writes: a lazily made read-write pool, one
 * read-only pool per company database scoped for client SQL, and one idle client connection per
 * database outside the pools. Write transactions take the driver's write lock where it serialises
 * writers and count themselves per thread, so giveBackWriter() leaves a connection in a
 * transaction alone. writeTogether() queues saves under m_saveLock; whichever thread gets the turn
 * runs the whole queue in one transaction with a savepoint per save. Table layouts and the
 * per-database search preparation are cached under locks of their own.
 */
#include "storage/Storage.h"
#include "storage/ConnectionPool.h"
#include "storage/KeptStatements.h"
#include "storage/StorageError.h"

#include <QAtomicInteger>
#include <QMutexLocker>
#include <QSqlQuery>
#include <QThread>
#include <QThreadStorage>
#include <exception>
#include <optional>
#include <utility>

namespace tessaro::server {

namespace {

// Shared by every Storage in the process, so each connection name is unique, as QSqlDatabase's
// registry of names requires.
QAtomicInteger<quint64> s_connectionCounter;

QString uniqueName(const QString &prefix)
{
    return prefix + QString::number(s_connectionCounter.fetchAndAddRelaxed(1));
}

bool isIdentChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// Write transactions open on the calling thread: their connection stays
// with them.
thread_local int t_writing = 0;

} // namespace

Storage::Storage(std::unique_ptr<StorageDriver> driver)
    : m_driver(std::move(driver))
    , m_id(uniqueName(QStringLiteral("tessaro-storage-")))
    , m_poolSize(defaultPoolSize())
{
}

Storage::~Storage()
{
    // Idle client connections are closed outright; the pools can only give back what this thread
    // borrowed.
    for (QList<QSqlDatabase> &idle : m_idleClientConnections) {
        for (QSqlDatabase &db : idle)
            closeConnection(db);
    }
    // Only this thread's connections can be given back or closed from here;
    // others go with their requests and threads.
    {
        QMutexLocker locker(&m_poolLock);
        if (m_writePool)
            m_writePool->giveBack();
        for (const std::shared_ptr<ConnectionPool> &pool : std::as_const(m_readPools))
            pool->giveBack();
    }
}

int Storage::defaultPoolSize()
{
    // Eight cores give 16 connections per pool; a reported count below one is taken as one, so a
    // pool never gets fewer than two.
    return 2 * qMax(1, QThread::idealThreadCount());
}

void Storage::setPoolSize(int size, int waitMs)
{
    QMutexLocker locker(&m_poolLock);
    // Sizes below one become one; pools already made keep the size and wait they were made with,
    // since only their construction reads these.
    m_poolSize = qMax(1, size);
    m_poolWaitMs = waitMs;
}

bool Storage::recoverConnections()
{
    // The pools are copied under the lock and tested outside it, so a slow test does not hold up
    // threads looking for a pool.
    QList<std::shared_ptr<ConnectionPool>> pools;
    {
        QMutexLocker locker(&m_poolLock);
        if (m_writePool)
            pools.append(m_writePool);
        for (const std::shared_ptr<ConnectionPool> &pool : std::as_const(m_readPools))
            pools.append(pool);
    }
    bool broken = false;
    for (const std::shared_ptr<ConnectionPool> &pool : std::as_const(pools))
        broken = pool->giveBack(true) || broken;
    return broken;
}

void Storage::giveBackConnections()
{
    QMutexLocker locker(&m_poolLock);
    if (m_writePool)
        m_writePool->giveBack();
    for (const std::shared_ptr<ConnectionPool> &pool : std::as_const(m_readPools))
        pool->giveBack();
}

void Storage::giveBackWriter()
{
    // While any WriteTransaction of this thread is open its connection stays borrowed.
    if (t_writing > 0)
        return;
    std::shared_ptr<ConnectionPool> pool;
    {
        QMutexLocker locker(&m_poolLock);
        pool = m_writePool;
    }
    // No cursor of a client statement streams on it.
    if (pool)
        pool->giveBackEarly();
}

int Storage::pooledConnections()
{
    QMutexLocker locker(&m_poolLock);
    int n = m_writePool ? m_writePool->openCount() : 0;
    for (const std::shared_ptr<ConnectionPool> &pool : std::as_const(m_readPools))
        n += pool->openCount();
    return n;
}

QSqlDatabase Storage::openWriteConnection(const QString &name)
{
    QSqlDatabase db = m_driver->open(name, {}, false);
    // The companies come from this connection itself: the pool is still
    // making it and cannot lend another.
    QSqlQuery q(db);
    // Runs on the connection being made, since the pool cannot lend one yet; names that fail
    // isValidDatabaseName or repeat another in a different case ("Acme", "ACME") are attached once
    // or not at all.
    if (!q.exec(QStringLiteral("SELECT MB003 FROM ORVMB ORDER BY MB003")))
        throw StorageError(QStringLiteral("Cannot read the companies"), q.lastError());
    QStringList companies;
    while (q.next()) {
        const QString company = q.value(0).toString();
        if (isValidDatabaseName(company) && !companies.contains(company, Qt::CaseInsensitive))
            companies.append(company);
    }
    // The finished query is dropped before the attaches, so no statement of its stays active on
    // the connection while they run.
    q = QSqlQuery();
    for (const QString &company : std::as_const(companies))
        m_driver->attachCompany(db, company);
    return db;
}

QSqlDatabase Storage::openOwnConnection()
{
    return openWriteConnection(uniqueName(m_id + QStringLiteral("-own-")));
}

QSqlDatabase Storage::openGuardedConnection(const QString &name, const QString &database)
{
    // Opened read-only with only this company, then scoped for client SQL before the pool lends
    // it.
    QSqlDatabase db = m_driver->open(name, { database }, true);
    m_driver->setClientScope(db, database);
    return db;
}

QSqlDatabase Storage::connection()
{
    std::shared_ptr<ConnectionPool> pool;
    {
        QMutexLocker locker(&m_poolLock);
        // Made on first call under the lock, so threads calling at the same time share one pool;
        // borrowing happens after the lock is released, so a wait for a free connection does not
        // block other threads reaching the pools.
        if (!m_writePool)
            m_writePool = std::make_shared<ConnectionPool>(m_id + QStringLiteral("-rw"), m_poolSize, m_poolWaitMs,
                                                           [this](const QString &name) { return openWriteConnection(name); });
        pool = m_writePool;
    }
    return pool->borrowed();
}

QSqlDatabase Storage::readConnection(const QString &database)
{
    if (!isValidDatabaseName(database))
        throw StorageError(QStringLiteral("Invalid database name \"%1\"").arg(database));
    // A request that reads here may go on to wait for a read-write
    // connection, never the other way round: two requests never each hold
    // what the other waits for, and the read-write connections stay free
    // for logins and saves while client statements run.
    giveBackWriter();
    std::shared_ptr<ConnectionPool> pool;
    {
        QMutexLocker locker(&m_poolLock);
        // Keyed in lower case, so "Acme" and "acme" share one pool; its connections are opened
        // with the spelling of the first request.
        std::shared_ptr<ConnectionPool> &p = m_readPools[database.toLower()];
        if (!p)
            p = std::make_shared<ConnectionPool>(m_id + QStringLiteral("-ro-") + database.toLower(), m_poolSize,
                                                 m_poolWaitMs, [this, database](const QString &name) {
                                                     return openGuardedConnection(name, database);
                                                 });
        pool = p;
    }
    return pool->borrowed();
}

QSqlDatabase Storage::openReadConnection(const QString &database)
{
    const QString name = uniqueName(m_id + QStringLiteral("-ro-"));
    try {
        return m_driver->open(name, {database}, true);
    } catch (...) {
        // A failed open leaves its name registered with QSqlDatabase; it is removed before the
        // error goes on.
        releaseConnection(name);
        throw;
    }
}

QSqlDatabase Storage::openClientConnection(const QString &database)
{
    if (!isValidDatabaseName(database))
        throw StorageError(QStringLiteral("Invalid database name \"%1\"").arg(database));
    const QString name = uniqueName(m_id + QStringLiteral("-own-"));
    try {
        return openGuardedConnection(name, database);
    } catch (...) {
        releaseConnection(name);
        throw;
    }
}

QSqlDatabase Storage::takeClientConnection(const QString &database, bool *kept)
{
    {
        QMutexLocker locker(&m_poolLock);
        QList<QSqlDatabase> &idle = m_idleClientConnections[database.toLower()];
        if (!idle.isEmpty()) {
            if (kept)
                *kept = true;
            // At most one idle connection is kept per database, since keepClientConnection() adds
            // one only when none is idle.
            return idle.takeLast();
        }
    }
    if (kept)
        *kept = false;
    return openClientConnection(database);
}

void Storage::keepClientConnection(const QString &database, QSqlDatabase &given, bool broken)
{
    // The caller's handle is emptied first, whichever path follows.
    QSqlDatabase db = std::exchange(given, QSqlDatabase());
    if (!broken && db.isOpen()) {
        QMutexLocker locker(&m_poolLock);
        QList<QSqlDatabase> &idle = m_idleClientConnections[database.toLower()];
        // One for each database: the counts of one browse after another
        // take turns on it; counts at the same time open their own.
        if (idle.isEmpty()) {
            idle.append(std::exchange(db, QSqlDatabase()));
            return;
        }
    }
    // Reached for broken or closed connections and when one is already idle for the database.
    closeConnection(db);
}

void Storage::closeConnection(QSqlDatabase &db)
{
    // Closed through the handle: the connection may have been made on another thread.
    const QString name = db.connectionName();
    // Statements kept for this connection name are dropped before it closes.
    KeptStatement::forget(name);
    db.close();
    // The handle is cleared before removeDatabase, so no copy held here still refers to the
    // connection when it is removed.
    db = QSqlDatabase();
    if (!name.isEmpty() && QSqlDatabase::contains(name))
        QSqlDatabase::removeDatabase(name);
}

QList<ColumnInfo> Storage::columns(const QString &database, const QString &table)
{
    const QString key = database.toLower() + QLatin1Char('.') + table.toLower();
    QSqlDatabase db;
    {
        QMutexLocker locker(&m_layoutLock);
        // An interval of zero or less checks the version on every call. The timer restarts before
        // the lock is let go, so other threads in that window skip the check; the version is read
        // outside the lock, and a changed version empties every cached layout.
        if (m_layoutCheckMs <= 0 || !m_layoutChecked.isValid() || m_layoutChecked.hasExpired(m_layoutCheckMs)) {
            m_layoutChecked.start();
            locker.unlock();
            db = connection();
            const QString version = m_driver->schemaVersion(db);
            locker.relock();
            if (version != m_schemaVersion) {
                m_schemaVersion = version;
                m_layouts.clear();
            }
        }
        const auto it = m_layouts.constFind(key);
        if (it != m_layouts.cend())
            return *it;
    }
    // The connection borrowed for the version check is used again where there was one.
    if (!db.isValid())
        db = connection();
    // Read outside the lock; two threads missing the same key may both read it, and the later
    // insert stands.
    const QList<ColumnInfo> result = m_driver->columns(db, database, table);
    QMutexLocker locker(&m_layoutLock);
    m_layouts.insert(key, result);
    return result;
}

void Storage::releaseConnection(const QString &connectionName)
{
    if (!QSqlDatabase::contains(connectionName))
        return;
    KeptStatement::forget(connectionName);
    {
        // The handle lives in its own block so it is destroyed before removeDatabase runs.
        QSqlDatabase db = QSqlDatabase::database(connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
}

QStringList Storage::companyDatabases()
{
    QSqlDatabase db = connection();
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT MB003 FROM ORVMB ORDER BY MB003")))
        throw StorageError(QStringLiteral("Cannot read the companies"), q.lastError());
    QStringList result;
    while (q.next()) {
        const QString name = q.value(0).toString();
        if (isValidDatabaseName(name) && !result.contains(name, Qt::CaseInsensitive))
            result.append(name);
    }
    return result;
}

bool Storage::isCompanyDatabase(const QString &database)
{
    return companyDatabases().contains(database, Qt::CaseInsensitive);
}

QString Storage::resolve(const QString &sql, const QString &database) const
{
    QString out;
    out.reserve(sql.size() + 32);
    QChar quote;
    for (int i = 0; i < sql.size(); ++i) {
        const QChar c = sql.at(i);
        // Inside quotes everything is copied until the same quote character closes them; a doubled
        // quote as in 'it''s' closes and reopens at once, so its text stays untouched.
        if (!quote.isNull()) {
            out += c;
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            out += c;
            continue;
        }
        // "$$ORDERS x" becomes companyTable(database, "ORDERS") then " x"; i is left one before
        // the first character after the name, as the loop's ++i moves it on.
        if (c == QLatin1Char('$') && sql.mid(i, 2) == QStringLiteral("$$")) {
            int end = i + 2;
            while (end < sql.size() && isIdentChar(sql.at(end)))
                ++end;
            const QString table = sql.mid(i + 2, end - i - 2);
            if (table.isEmpty())
                throw StorageError(QStringLiteral("\"$$\" without a table name"));
            out += m_driver->companyTable(database, table);
            i = end - 1;
            continue;
        }
        // NAME..TABLE, where NAME starts a word.
        if (isIdentChar(c) && (i == 0 || !isIdentChar(sql.at(i - 1)))) {
            int end = i;
            while (end < sql.size() && isIdentChar(sql.at(end)))
                ++end;
            if (sql.mid(end, 2) == QStringLiteral("..")) {
                const QString name = sql.mid(i, end - i);
                int tableEnd = end + 2;
                while (tableEnd < sql.size() && isIdentChar(sql.at(tableEnd)))
                    ++tableEnd;
                const QString table = sql.mid(end + 2, tableEnd - end - 2);
                if (name.compare(database, Qt::CaseInsensitive) != 0)
                    throw StorageError(QStringLiteral("Database %1 is not the session's").arg(name));
                if (table.isEmpty())
                    throw StorageError(QStringLiteral("\"%1..\" without a table name").arg(name));
                out += m_driver->companyTable(database, table);
                i = tableEnd - 1;
                continue;
            }
            const QString word = sql.mid(i, end - i);
            // Whole words only: "UNLIKELY" is copied unchanged, while "like" in any case is
            // replaced.
            if (word.compare(QLatin1String("LIKE"), Qt::CaseInsensitive) == 0
                || word.compare(QLatin1String("ILIKE"), Qt::CaseInsensitive) == 0)
                out += m_driver->caseBlindLike();
            else
                out += word;
            i = end - 1;
            continue;
        }
        out += c;
    }
    return out;
}

bool Storage::searchReady(const QString &database)
{
    // Upper-case key, so every spelling of a name shares one entry; a failed preparation is cached
    // as false and not tried again in this process.
    const QString key = database.toUpper();
    {
        QMutexLocker locker(&m_searchLock);
        const auto known = m_searchReady.constFind(key);
        if (known != m_searchReady.constEnd())
            return *known;
    }
    // Writers first, then the flag: the order every writer takes them in.
    std::optional<QMutexLocker<QRecursiveMutex>> writer;
    if (m_driver->serialisesWriters())
        writer.emplace(&m_writeLock);
    QMutexLocker locker(&m_searchLock);
    // Checked again after both locks are held, since another thread may have prepared the database
    // while this one waited.
    const auto known = m_searchReady.constFind(key);
    if (known != m_searchReady.constEnd())
        return *known;
    bool ready = false;
    try {
        QSqlDatabase db = connection();
        m_driver->prepareSearch(db, database);
        ready = true;
    } catch (const StorageError &e) {
        // A failure is logged, not raised: searchable() then passes conditions unchanged for this
        // database.
        qWarning(
            "The searched columns of %s go without their indexes: %s", qPrintable(database), qPrintable(e.message()));
    }
    m_searchReady.insert(key, ready);
    return ready;
}

QString Storage::searchable(const QString &condition, const QString &database, const QString &table)
{
    // An empty database or table name, or a database whose search preparation failed, gives back
    // the condition unchanged.
    if (database.isEmpty() || table.isEmpty() || !searchReady(database))
        return condition;
    return m_driver->searchable(condition, database, table);
}

WriteTransaction::WriteTransaction(Storage &storage, QSqlDatabase db)
    : m_db(std::move(db))
{
    // The lock is taken before BEGIN, so a second writer waits on the mutex; it is unlocked by
    // hand on failure because a constructor that throws runs no destructor.
    if (storage.driver().serialisesWriters()) {
        m_lock = &storage.writeLock();
        m_lock->lock();
    }
    QSqlQuery q(m_db);
    if (!q.exec(storage.driver().beginWrite())) {
        if (m_lock)
            m_lock->unlock();
        throw StorageError(QStringLiteral("Cannot start a transaction"), q.lastError());
    }
    m_open = true;
    // Counted only once BEGIN succeeded, so giveBackWriter() keeps this thread's connection until
    // commit or rollback.
    ++t_writing;
}

WriteTransaction::~WriteTransaction()
{
    if (m_open) {
        QSqlQuery q(m_db);
        // Its result is ignored: the destructor raises nothing.
        q.exec(QStringLiteral("ROLLBACK"));
        --t_writing;
    }
    if (m_lock)
        m_lock->unlock();
}

void WriteTransaction::commit()
{
    QSqlQuery q(m_db);
    // A failed commit raises with m_open still set, so the destructor still rolls back, lowers
    // t_writing and unlocks.
    if (!q.exec(QStringLiteral("COMMIT")))
        throw StorageError(QStringLiteral("Cannot commit"), q.lastError());
    m_open = false;
    --t_writing;
    if (m_lock) {
        m_lock->unlock();
        m_lock = nullptr;
    }
}

// Lives on the waiting thread's stack; the thread that runs the group sets done and error, done
// under m_saveLock.
struct Storage::Waiting {
    const Save *save;
    std::exception_ptr error;
    bool done = false;
};

void Storage::writeTogether(const Save &save)
{
    // A save answering false leaves the transaction uncommitted, and its destructor rolls it back;
    // what the save raises passes straight on.
    if (!m_driver->serialisesWriters()) {
        // Writers run side by side, each in its own transaction.
        QSqlDatabase db = connection();
        WriteTransaction transaction(*this, db);
        if (save(db))
            transaction.commit();
        return;
    }
    // Borrowed before waiting: a thread whose turn comes must not wait for
    // a connection that the threads waiting on it hold.
    connection();
    Waiting mine { &save, {}, false };
    QMutexLocker locker(&m_saveLock);
    m_waitingSaves.append(&mine);
    // Waits while another group runs; a thread whose save that group took wakes with done set and
    // goes straight to its error check.
    while (!mine.done && m_savesRunning)
        m_savesDone.wait(&m_saveLock);
    if (!mine.done) {
        // The turn is this thread's: it takes every save waiting now.
        const QList<Waiting *> group = std::exchange(m_waitingSaves, {});
        m_savesRunning = true;
        locker.unlock();
        // Run outside the lock, so more saves can queue for the next group meanwhile.
        runTogether(group);
        locker.relock();
        for (Waiting *waiting : group)
            waiting->done = true;
        m_savesRunning = false;
        m_savesDone.wakeAll();
    }
    locker.unlock();
    // A save's error, or the group's, is raised on the thread that gave the save.
    if (mine.error)
        std::rethrow_exception(mine.error);
}

int Storage::waitingSaves()
{
    QMutexLocker locker(&m_saveLock);
    return int(m_waitingSaves.size());
}

void Storage::runTogether(const QList<Waiting *> &group)
{
    try {
        QSqlDatabase db = connection();
        WriteTransaction transaction(*this, db);
        for (qsizetype i = 0; i < group.size(); ++i) {
            Waiting *waiting = group.at(i);
            // Named by position, so each save in the transaction has its own savepoint: save0,
            // save1 and so on.
            const QString savepoint = QStringLiteral("save%1").arg(i);
            execQuery(db, QStringLiteral("SAVEPOINT ") + savepoint, {}, QStringLiteral("Cannot start a save"));
            bool keep = false;
            try {
                keep = (*waiting->save)(db);
            } catch (...) {
                // A save that raises is undone like one that answers false.
                waiting->error = std::current_exception();
            }
            if (!keep) {
                // Undone alone; where the database has already undone the
                // whole transaction this fails, and so does every save.
                execQuery(db, QStringLiteral("ROLLBACK TO SAVEPOINT ") + savepoint, {},
                    QStringLiteral("The saves stored together were lost"));
            }
            // Released after a rollback to it too, so savepoints do not pile up through the group.
            execQuery(db, QStringLiteral("RELEASE SAVEPOINT ") + savepoint, {},
                QStringLiteral("The saves stored together were lost"));
        }
        transaction.commit();
    } catch (...) {
        // A failure outside the saves (a savepoint, the commit, the connection) goes to every save
        // of the group that has no error of its own; saves that raised keep theirs.
        const std::exception_ptr error = std::current_exception();
        for (Waiting *waiting : group) {
            if (!waiting->error)
                waiting->error = error;
        }
    }
}

QSqlQuery execQuery(const QSqlDatabase &db, const QString &sql, const QVariantList &values, const QString &what)
{
    QSqlQuery q(db);
    if (!q.prepare(sql))
        throw StorageError(what, q.lastError());
    // Values are bound by position, in their order in the list.
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec())
        throw StorageError(what, q.lastError());
    return q;
}

QStringList splitStatements(const QString &script)
{
    // Splits at every ';' outside single quotes and drops "--" comments: "a; 'x;y'; -- c;\nb"
    // gives "a", "'x;y'" and "b", each trimmed; empty pieces are skipped.
    QStringList result;
    QString current;
    bool inQuote = false;
    bool inComment = false;
    for (int i = 0; i < script.size(); ++i) {
        const QChar c = script.at(i);
        if (inComment) {
            // The line break ending a comment is dropped along with it.
            if (c == QLatin1Char('\n'))
                inComment = false;
            continue;
        }
        if (!inQuote && c == QLatin1Char('-') && script.mid(i, 2) == QStringLiteral("--")) {
            inComment = true;
            continue;
        }
        if (c == QLatin1Char('\''))
            inQuote = !inQuote;
        if (!inQuote && c == QLatin1Char(';')) {
            if (!current.trimmed().isEmpty())
                result.append(current.trimmed());
            current.clear();
            continue;
        }
        current += c;
    }
    if (!current.trimmed().isEmpty())
        result.append(current.trimmed());
    return result;
}

void runScript(Storage &storage, QSqlDatabase &db, const QString &script, const QString &database)
{
    const QStringList statements = splitStatements(script);
    for (const QString &statement : statements) {
        QSqlQuery q(db);
        // With no database the statements run as written, "$$" prefixes included.
        const QString sql = database.isEmpty() ? statement : storage.resolve(statement, database);
        if (!q.exec(sql))
            throw StorageError(sql.left(200), q.lastError());
    }
}

} // namespace tessaro::server

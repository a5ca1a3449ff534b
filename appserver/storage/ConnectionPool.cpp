/*
 * Lends pooled connections to threads. A thread's first borrowed() takes one from the pool and
 * records it in that thread's Loans, which queues a single giveAllBack() on the thread's event
 * loop, so everything the request borrowed returns when it yields. take() waits under the pool's
 * mutex for an idle connection or a free slot, checks idle ones that are old or suspect with
 * works(), and opens new ones through the opener outside the lock. put() takes connections back:
 * open ones go idle and broken ones are dropped. A StorageError failure mark makes the return a
 * checked one, and one broken connection flags every idle one for a check.
 */
#include "storage/ConnectionPool.h"
#include "storage/KeptStatements.h"
#include "storage/StorageError.h"

#include <QAtomicInteger>
#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QSqlQuery>
#include <QThread>
#include <QThreadStorage>
#include <atomic>
#include <optional>

namespace tessaro::server {

namespace {

// Numbers the connections this process opens, because Qt connection names are global to the
// process and each must be unique.
QAtomicInteger<quint64> s_counter;
// Atomic so that setGiveBackHook on one thread does not race with threads that run the hook when
// they give back.
std::atomic<ConnectionPool::GiveBackHook> s_giveBackHook { nullptr };

void runGiveBackHook()
{
    if (const ConnectionPool::GiveBackHook hook = s_giveBackHook.load())
        hook();
}

// What one thread has borrowed, given back when the thread returns to its
// event loop: a request runs to completion before queued calls do, so that
// is where one request ends and the next begins. A thread without an event
// loop keeps its connections until it ends.
class Loans : public QObject
{
public:
    struct Loan {
        // Weak, so a loan never keeps its pool alive; when the pool is gone by give-back time, the
        // connection is simply released.
        std::weak_ptr<ConnectionPool> pool;
        QSqlDatabase db;
    };

    // No hook at the thread's end: what it would reach may be gone already.
    ~Loans() override { giveAllBack(false); }

    QSqlDatabase *find(const ConnectionPool *pool)
    {
        const auto it = m_loans.find(pool);
        return it == m_loans.end() ? nullptr : &it->db;
    }
    void add(const std::shared_ptr<ConnectionPool> &pool, QSqlDatabase db)
    {
        m_loans.insert(pool.get(), Loan{pool, std::move(db)});
        // Only one give-back is queued per turn of the event loop; giveAllBack clears the flag, so
        // the next borrow after it queues again.
        if (!m_posted) {
            m_posted = true;
            QMetaObject::invokeMethod(this, [this] { giveAllBack(); }, Qt::QueuedConnection);
        }
    }
    std::optional<Loan> take(const ConnectionPool *pool)
    {
        const auto it = m_loans.find(pool);
        if (it == m_loans.end())
            return std::nullopt;
        Loan loan = std::move(*it);
        m_loans.erase(it);
        return loan;
    }
    void giveAllBack(bool hook = true)
    {
        m_posted = false;
        if (hook && !m_loans.isEmpty())
            runGiveBackHook();
        // The mark is taken once for all of the thread's loans: a failure anywhere in the request
        // gets every connection it borrowed checked.
        const bool suspect = StorageError::takeFailureMark();
        // The keys are copied because take() erases from the hash during the loop.
        const QList<const ConnectionPool *> pools = m_loans.keys();
        for (const ConnectionPool *key : pools) {
            std::optional<Loan> loan = take(key);
            if (std::shared_ptr<ConnectionPool> pool = loan ? loan->pool.lock() : nullptr)
                pool->put(std::move(loan->db), suspect);
        }
    }

private:
    QHash<const ConnectionPool *, Loan> m_loans;
    bool m_posted = false;
};

// QThreadStorage deletes the Loans when its thread ends, which gives back without the hook.
QThreadStorage<Loans *> s_loans;

Loans &loans()
{
    if (!s_loans.hasLocalData())
        s_loans.setLocalData(new Loans);
    return *s_loans.localData();
}

} // namespace

ConnectionPool::ConnectionPool(QString name, int size, int waitMs, Opener open)
    : m_name(std::move(name))
    , m_size(qMax(1, size))
    , m_waitMs(waitMs)
    , m_open(std::move(open))
{
}

ConnectionPool::~ConnectionPool()
{
    for (Idle &idle : m_idle) {
        KeptStatement::forget(idle.db.connectionName());
        idle.db.close();
    }
    m_idle.clear();
    // Kept statements go before removeDatabase so that no prepared query outlives its connection.
    for (const QString &name : std::as_const(m_names)) {
        KeptStatement::forget(name);
        QSqlDatabase::removeDatabase(name);
    }
}

QSqlDatabase ConnectionPool::borrowed()
{
    Loans &mine = loans();
    // Repeated calls during one request get the same connection.
    if (QSqlDatabase *db = mine.find(this))
        return *db;
    QSqlDatabase db = take();
    mine.add(shared_from_this(), db);
    return db;
}

bool ConnectionPool::giveBack(bool check)
{
    if (!lentHere())
        return false;
    runGiveBackHook();
    if (std::optional<Loans::Loan> loan = s_loans.localData()->take(this))
        return put(std::move(loan->db), check || StorageError::takeFailureMark());
    return false;
}

bool ConnectionPool::giveBackEarly()
{
    if (!lentHere())
        return false;
    if (std::optional<Loans::Loan> loan = s_loans.localData()->take(this))
        return put(std::move(loan->db), StorageError::failureMarked());
    return false;
}

bool ConnectionPool::lentHere() const
{
    return s_loans.hasLocalData() && s_loans.localData()->find(this);
}

QSqlDatabase ConnectionPool::take()
{
    QMutexLocker locker(&m_mutex);
    // One deadline for the whole wait, so repeated wake-ups never stretch it past m_waitMs; for
    // example, with size 4, four open names and none idle, the loop waits.
    const QDeadlineTimer deadline(m_waitMs);
    while (m_idle.isEmpty() && m_names.size() >= m_size) {
        if (!m_freed.wait(&m_mutex, deadline))
            throw StorageError(QStringLiteral("All %1 connections to the database are busy; try again").arg(m_size));
    }
    // Counted before the lock is released, and still counted when a broken idle connection is
    // replaced below.
    ++m_lent;
    if (!m_idle.isEmpty()) {
        // The most recently returned connection is lent first.
        Idle idle = m_idle.takeLast();
        if (!idle.check && idle.since.elapsed() < m_checkAfterMs)
            return idle.db;
        // The test is a round trip to the server, so it runs outside the lock.
        locker.unlock();
        if (works(idle.db))
            return idle.db;
        // Broken: its place goes to a new connection, and the others of its
        // age are likely broken too.
        const QString old = idle.db.connectionName();
        // The handle is cleared first so that removeDatabase finds no copy of the connection still
        // in use.
        idle.db = QSqlDatabase();
        locker.relock();
        suspectIdle();
        m_names.removeOne(old);
        locker.unlock();
        KeptStatement::forget(old);
        QSqlDatabase::removeDatabase(old);
        locker.relock();
    }
    const QString name = m_name + QLatin1Char('-') + QString::number(s_counter.fetchAndAddRelaxed(1));
    m_names.append(name);
    locker.unlock();
    // On failure the slot and the lent count are undone and a waiter is woken to try for itself.
    try {
        return m_open(name);
    } catch (...) {
        locker.relock();
        m_names.removeOne(name);
        --m_lent;
        m_freed.wakeOne();
        locker.unlock();
        if (QSqlDatabase::contains(name))
            QSqlDatabase::removeDatabase(name);
        throw;
    }
}

bool ConnectionPool::works(QSqlDatabase &db)
{
    if (!db.isValid() || !db.isOpen())
        return false;
    // A real round trip, because isOpen() alone does not show a connection the server or network
    // dropped.
    QSqlQuery q(db);
    if (q.exec(QStringLiteral("SELECT 1")) && q.next())
        return true;
    q = QSqlQuery();
    KeptStatement::forget(db.connectionName());
    db.close();
    StorageError::takeFailureMark();
    return false;
}

bool ConnectionPool::put(QSqlDatabase db, bool suspect)
{
    // The test runs before the lock is taken; without suspicion, only a closed or invalid
    // connection is dropped.
    const bool keep = suspect ? works(db) : db.isValid() && db.isOpen();
    QMutexLocker locker(&m_mutex);
    --m_lent;
    m_freed.wakeOne();
    if (keep) {
        // The idle timer starts now, so the check in take() counts from the connection's return.
        Idle idle { std::move(db), {} };
        idle.since.start();
        m_idle.append(std::move(idle));
        return false;
    }
    // A closed or broken connection makes room for a new one.
    if (suspect)
        suspectIdle();
    const QString name = db.connectionName();
    m_names.removeOne(name);
    locker.unlock();
    KeptStatement::forget(name);
    db = QSqlDatabase();
    if (!name.isEmpty() && QSqlDatabase::contains(name))
        QSqlDatabase::removeDatabase(name);
    // True only when a suspect connection was tested and dropped; an unsuspected closed one is
    // dropped quietly.
    return suspect;
}

void ConnectionPool::suspectIdle()
{
    // Called with the pool's mutex held.
    for (Idle &idle : m_idle)
        idle.check = true;
}

void ConnectionPool::setGiveBackHook(GiveBackHook hook)
{
    s_giveBackHook = hook;
}

int ConnectionPool::openCount() const
{
    QMutexLocker locker(&m_mutex);
    // Counts lent connections as well as idle ones.
    return int(m_names.size());
}

} // namespace tessaro::server

#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QSqlDatabase>
#include <QStringList>
#include <QWaitCondition>
#include <functional>
#include <memory>

namespace tessaro::server {

// At most `size` connections of one kind (read-write, or read-only on one
// company database). A thread borrows one for the request it runs and
// gives it back when it returns to its event loop (or ends), so that many
// sessions share few connections; when all are lent, a request waits its
// turn. A connection is used by one thread at a time, handed over under
// the pool's lock. A connection that sat idle for a while, or that was
// lent to a request that saw a database failure, is checked before it is
// used again and replaced when it is broken (the database restarted, the
// network dropped it).
class ConnectionPool : public std::enable_shared_from_this<ConnectionPool>
{
public:
    using Opener = std::function<QSqlDatabase(const QString &connectionName)>;

    // `waitMs`: how long a request waits for a connection before it is
    // refused as busy.
    ConnectionPool(QString name, int size, int waitMs, Opener open);
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool &) = delete;
    ConnectionPool &operator=(const ConnectionPool &) = delete;

    int size() const { return m_size; }

    // The calling thread's connection from this pool for its running
    // request; borrowed at the first call. Raises StorageError when none
    // came free in time or a new one cannot be opened.
    QSqlDatabase borrowed();
    // Gives back what the calling thread borrowed from this pool now;
    // `check`: test it first. True when it was broken (and dropped).
    bool giveBack(bool check = false);
    // The same before the thread's request ends, where no statement of its
    // cursors is open on it: no hook runs, and it is tested when the request
    // saw a failure, the mark left for what the request gives back later.
    bool giveBackEarly();
    // Whether the calling thread has borrowed from this pool now.
    bool lentHere() const;

    int openCount() const; // for tests and the log

    // Takes a connection back from a loan; `suspect`: check it first.
    // True when it was found broken and dropped.
    bool put(QSqlDatabase db, bool suspect = false);

    // Idle connections older than this are checked when lent (ms).
    void setCheckAfter(int ms) { m_checkAfterMs = ms; }

    // Runs on a thread just before it gives back what it borrowed, so that
    // statements it left open on those connections let go first: the next
    // borrower may be another thread. One for the process.
    using GiveBackHook = void (*)();
    static void setGiveBackHook(GiveBackHook hook);

private:
    struct Idle {
        QSqlDatabase db;
        QElapsedTimer since;
        bool check = false; // another connection of the pool was found broken
    };
    void suspectIdle();
    QSqlDatabase take();
    static bool works(QSqlDatabase &db);

    QString m_name;
    int m_size;
    int m_waitMs;
    Opener m_open;
    mutable QMutex m_mutex;
    QWaitCondition m_freed;
    int m_checkAfterMs = 1000;
    QList<Idle> m_idle;
    QStringList m_names; // every connection this pool opened
    int m_lent = 0;
};

} // namespace tessaro::server

/*
 * Runs a COUNT query on a QThread of its own. start cancels any running job and launches a Job
 * whose thread calls count and publishes the outcome under the job's mutex. wait blocks on the
 * condition variable, while peek looks without blocking. Cancelled jobs are only flagged to stop
 * and moved to m_stopped, which the next cancel reaps and the destructor joins, so a thread never
 * outlives its Job.
 */
#include "providers/BackgroundCount.h"
#include "providers/SqlCursor.h"
#include "storage/Storage.h"
#include "storage/StorageError.h"

#include "core/Exception.h"

#include <QLoggingCategory>
#include <QSqlQuery>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>

Q_LOGGING_CATEGORY(lcBackgroundCount, "tessaro.appserver.sql")

namespace tessaro::server {

namespace {
// Shared by every BackgroundCount: raised before a thread starts and lowered as the thread's last
// step.
std::atomic<int> s_running { 0 };
}

struct BackgroundCount::Job {
    Query query;
    std::atomic<bool> stop { false };
    std::mutex mutex;
    std::condition_variable finished;
    // count, failure and detail are written once under mutex together with done; once done is seen
    // true they no longer change.
    bool done = false;
    qint64 count = 0;
    std::optional<ClientFailure> failure;
    QString detail;
    std::unique_ptr<QThread> thread;

    // Publishes the outcome and wakes every waiter; count calls it exactly once, at its end.
    void finish(qint64 n, std::optional<ClientFailure> why = std::nullopt, const QString &text = QString())
    {
        {
            const std::lock_guard lock(mutex);
            count = n;
            failure = why;
            detail = text;
            done = true;
        }
        finished.notify_all();
    }
};

namespace {

// The count on the calling thread, on a kept connection.
void count(Storage &storage, const BackgroundCount::Query &query, const std::atomic<bool> &stop,
    const std::function<void(qint64, std::optional<ClientFailure>, QString)> &finish)
{
    StorageDriver &driver = storage.driver();
    // Registers the stop flag for this thread so the driver can break off a running statement; it
    // is cleared again before finish.
    StorageDriver::setThreadStop(&stop);
    // One deadline for every attempt; a limit below 1 ms becomes 1 ms.
    const QDeadlineTimer deadline(qMax(1, driver.clientLimits().statementMs));
    qint64 n = 0;
    std::optional<ClientFailure> failure;
    QString detail;
    // A kept connection the database has dropped meanwhile (a restart)
    // fails the count: it is asked once more on a new one.
    for (bool again = true; again;) {
        again = false;
        failure.reset();
        QSqlDatabase db;
        bool kept = false;
        try {
            driver.checkClientSql(query.sql);
            db = storage.takeClientConnection(query.database, &kept);
            QSqlQuery q(db);
            driver.beginClientStatement(db, deadline);
            q.setForwardOnly(true);
            bool ok = q.prepare(query.sql);
            for (const QVariant &v : std::as_const(query.values))
                q.addBindValue(v);
            // A count needs its one row; a missing row counts as a failure.
            ok = ok && q.exec() && q.next();
            if (ok) {
                n = q.value(0).toLongLong();
                // Capped at the open's row limit, e.g. 5000 rows under limit 1000 gives 1000.
                if (query.limit > 0)
                    n = qMin(n, query.limit);
            } else {
                failure = driver.classify(q.lastError());
                detail = q.lastError().text();
            }
            // The statement's transaction ends before the statement goes.
            driver.endClientStatement(db);
        } catch (const ClientSqlError &e) {
            failure = e.failure();
            detail = e.message();
        } catch (const std::exception &e) {
            failure = ClientFailure::Failed;
            detail = QString::fromUtf8(e.what());
        }
        const bool broken = failure == ClientFailure::Failed;
        // The connection goes back even after a failure, with the broken flag set when the failure
        // was Failed.
        if (db.isValid())
            storage.keepClientConnection(query.database, db, broken);
        // Retried only when a kept connection broke and no stop was asked.
        again = broken && kept && !stop.load();
    }
    StorageDriver::setThreadStop(nullptr);
    finish(n, failure, detail);
}

} // namespace

BackgroundCount::BackgroundCount(Storage &storage)
    : m_storage(storage)
{
}

BackgroundCount::~BackgroundCount()
{
    cancel();
    for (const std::shared_ptr<Job> &job : std::as_const(m_stopped))
        job->thread->wait();
}

int BackgroundCount::running()
{
    return s_running.load();
}

void BackgroundCount::start(Query query)
{
    cancel();
    auto job = std::make_shared<Job>();
    job->query = std::move(query);
    Storage &storage = m_storage;
    // The job outlives its thread: it is kept here until the thread ended.
    Job *raw = job.get();
    job->thread.reset(QThread::create([&storage, raw] {
        count(storage, raw->query, raw->stop,
            [raw](qint64 n, std::optional<ClientFailure> why, const QString &text) { raw->finish(n, why, text); });
        s_running.fetch_sub(1);
    }));
    job->thread->setObjectName(QStringLiteral("record count"));
    // Raised before start, so running() never misses a thread that is starting up.
    s_running.fetch_add(1);
    job->thread->start();
    m_job = std::move(job);
}

void BackgroundCount::cancel()
{
    reapStopped();
    if (!m_job)
        return;
    m_job->stop.store(true);
    // Not waited for here: the stop flag makes its thread end soon, and reapStopped or the
    // destructor joins it.
    m_stopped.append(std::move(m_job));
    m_job.reset();
}

void BackgroundCount::reapStopped()
{
    // Walks backwards so removeAt does not shift entries not yet visited.
    for (qsizetype i = m_stopped.size() - 1; i >= 0; --i) {
        if (m_stopped.at(i)->thread->isFinished()) {
            // wait() on a finished thread returns at once, but it still joins the thread before
            // its Job is freed.
            m_stopped.at(i)->thread->wait();
            m_stopped.removeAt(i);
        }
    }
}

qint64 BackgroundCount::result(const Job &job) const
{
    if (!job.failure)
        return job.count;
    // The logged SQL is cut to 400 characters.
    qCWarning(lcBackgroundCount).noquote()
        << "client SQL count on" << job.query.database << "failed -" << job.detail << "-" << job.query.sql.left(400);
    throw Exception(SqlCursor::message(m_storage, *job.failure, job.query.language));
}

std::optional<qint64> BackgroundCount::wait()
{
    if (!m_job)
        return std::nullopt;
    std::unique_lock lock(m_job->mutex);
    // The predicate covers spurious wakeups and a job that was already done before the wait began.
    m_job->finished.wait(lock, [this] { return m_job->done; });
    // Unlocked before result, which may log and throw.
    lock.unlock();
    return result(*m_job);
}

std::optional<qint64> BackgroundCount::peek()
{
    if (!m_job)
        return std::nullopt;
    {
        const std::lock_guard lock(m_job->mutex);
        if (!m_job->done)
            return -1;
    }
    return result(*m_job);
}

} // namespace tessaro::server

#pragma once

#include <QString>
#include <QVariantList>
#include <memory>
#include <optional>

namespace tessaro::server {

class Storage;

// The count of a browse's rows, taken on a thread of its own beside the
// browse's packets, so that a condition no index serves costs the
// first packet only once. The thread reads on a read-only connection
// scoped to the company (kept for the counts after it, Storage::
// takeClientConnection), under the same time limit as a client
// statement. A new count, cancel() and the end of the object stop the
// running one; the thread then lets its statement go at once (SQLite: at
// its next progress check; PostgreSQL: cancelled on the server).
class BackgroundCount
{
public:
    struct Query {
        QString database; // company database
        QString language; // of the catalogue message a failure raises
        QString sql; // SELECT COUNT(*) ... with ? values
        QVariantList values;
        qint64 limit = 0; // the open's row limit (0: none): the count stops there
    };

    explicit BackgroundCount(Storage &storage);
    ~BackgroundCount(); // stops its threads and waits for them
    BackgroundCount(const BackgroundCount &) = delete;
    BackgroundCount &operator=(const BackgroundCount &) = delete;

    // Stops the running count and starts counting `query`.
    void start(Query query);
    // Stops the running count and forgets it.
    void cancel();
    // The count, waiting for it; nullopt when none was started since the
    // last cancel(). A failed count raises tessaro::Exception with its
    // catalogue message.
    std::optional<qint64> wait();
    // The count when done, -1 while it runs, nullopt when none was started.
    // Raises as wait().
    std::optional<qint64> peek();

    // Count threads of the process that have not ended yet.
    static int running();

private:
    struct Job;
    void reapStopped();
    qint64 result(const Job &job) const;

    Storage &m_storage;
    std::shared_ptr<Job> m_job;
    QList<std::shared_ptr<Job>> m_stopped; // asked to stop, not yet ended
};

} // namespace tessaro::server

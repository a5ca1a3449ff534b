/*
 * Implements the storage error classes and the state that StorageDriver keeps outside its
 * instances. A StorageError built from a QSqlError logs the database's text and sets a per-thread
 * failure mark, which takeFailureMark() reads and clears. Its client text leaves out that text
 * when the failure concerns the connection. The cancel check and the probe maker are process-wide
 * atomics, while the stop flag is a pointer held per thread. The base driver also gets its default
 * behaviours here: skipping or reading rows through plain next() and value(), a VALUES-list key
 * lookup, and statement brackets that do nothing. isValidDatabaseName() is defined here too.
 */
#include "storage/StorageError.h"
#include "storage/StorageDriver.h"
#include "storage/StorageLog.h"

#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>

Q_LOGGING_CATEGORY(lcStorage, "tessaro.appserver.storage")

namespace tessaro::server {

void logStorageFailure(const QString &what, const QString &detail)
{
    // noquote() prints both texts as they are, without quotes or escapes.
    qCWarning(lcStorage).noquote() << what << "-" << detail;
}

namespace {
// Set only by the QSqlError constructor below, never by the constructors inherited from Exception.
// Being thread_local, a failure on one worker thread never marks another thread.
thread_local bool t_failed = false;

// Failures of the connection rather than of the statement: their texts
// name hosts, ports and roles, or say how the database is run.
bool aboutTheConnection(const QSqlError &error)
{
    if (error.type() == QSqlError::ConnectionError)
        return true;
    // Besides Qt's own connection errors, a five-character native code whose first two characters
    // are in this list counts as a connection failure. A code of any other length never matches.
    static const QStringList classes { QStringLiteral("08"), QStringLiteral("28"), QStringLiteral("53"),
        QStringLiteral("57"), QStringLiteral("58") };
    const QString code = error.nativeErrorCode();
    return code.size() == 5 && classes.contains(code.left(2));
}

QString clientText(const QString &what, const QSqlError &error)
{
    const QString text = error.text().trimmed();
    // For example, the what "cannot read" with the text "no such column" gives "cannot read: no
    // such column". An empty text, or a connection failure, gives just "cannot read".
    if (text.isEmpty() || aboutTheConnection(error))
        return what;
    return what + QStringLiteral(": ") + text;
}
} // namespace

StorageError::StorageError(const QString &what, const QSqlError &error)
    : Exception(clientText(what, error))
    , m_detail(error.text().trimmed())
    , m_code(error.nativeErrorCode())
{
    t_failed = true;
    // Nothing is logged when the database gave no text, and what is cut to 200 characters so that
    // a long statement does not flood the log.
    if (!m_detail.isEmpty())
        qCWarning(lcStorage).noquote() << what.left(200) << "-" << m_detail << m_code;
}

StorageError::~StorageError() = default;

bool StorageError::takeFailureMark()
{
    const bool failed = t_failed;
    t_failed = false;
    return failed;
}

bool StorageError::failureMarked()
{
    return t_failed;
}

LockTimeoutError::~LockTimeoutError() = default;

ClientSqlError::ClientSqlError(ClientFailure failure, const QString &detail)
    : StorageError(detail)
    , m_failure(failure)
{
}

ClientSqlError::~ClientSqlError() = default;

StorageDriver::~StorageDriver() = default;

namespace {
// Atomics, because one thread sets them while the threads running statements read them.
std::atomic<StorageDriver::CancelCheck> s_cancelCheck { nullptr };
std::atomic<StorageDriver::ProbeMaker> s_probeMaker { nullptr };
}

void StorageDriver::setProbeMaker(ProbeMaker maker)
{
    s_probeMaker = maker;
}

StorageDriver::ProbeMaker StorageDriver::probeMaker()
{
    return s_probeMaker.load();
}

void StorageDriver::setCancelCheck(CancelCheck check)
{
    s_cancelCheck = check;
}

StorageDriver::CancelCheck StorageDriver::cancelCheck()
{
    return s_cancelCheck.load();
}

namespace {
// The atomic it points to is read by threadStopped() and must stay alive until the thread sets the
// pointer back to null.
thread_local const std::atomic<bool> *t_stop = nullptr;
}

void StorageDriver::setThreadStop(const std::atomic<bool> *stop)
{
    t_stop = stop;
}

const std::atomic<bool> *StorageDriver::threadStop()
{
    return t_stop;
}

bool StorageDriver::threadStopped()
{
    // A relaxed load is enough because only the flag itself is read; a null pointer counts as not
    // stopped.
    return t_stop && t_stop->load(std::memory_order_relaxed);
}

qint64 StorageDriver::skipRows(QSqlQuery &query, qint64 rows, QSqlError &error)
{
    qint64 passed = 0;
    // Only next() is called and value() never is. For example, asking for 10 rows with 4 left
    // returns 4 and leaves the query finished.
    while (passed < rows && query.next())
        ++passed;
    if (passed < rows)
        error = query.lastError();
    return passed;
}

QString StorageDriver::keyList(int keys)
{
    QStringList places;
    places.reserve(keys);
    // For keys 2 this gives "(VALUES (0, ?), (1, ?)) AS k", with one place number and one bound
    // key per entry.
    for (int i = 0; i < keys; ++i)
        places.append(QStringLiteral("(%1, ?)").arg(i));
    return QStringLiteral("(VALUES %1) AS k").arg(places.join(QStringLiteral(", ")));
}

QString StorageDriver::keyLookup(
    const QString &table, const QString &columns, const QString &compared, const QString &condition, int keys) const
{
    // The VALUES columns are read as column1 and column2. For example, table T, columns "c.A",
    // compared "c.B", no condition and 2 keys give "SELECT k.column1, c.A FROM (VALUES (0, ?), (1,
    // ?)) AS k JOIN T c ON c.B = k.column2".
    return QStringLiteral("SELECT k.column1, %2 FROM %5 JOIN %1 c ON %3 = k.column2%4")
        .arg(table, columns, compared, condition.isEmpty() ? QString() : QStringLiteral(" AND ") + condition,
            keyList(keys));
}

bool StorageDriver::nextRow(QSqlQuery &query, int columns, QVariantList &values, QSqlError &error)
{
    if (!query.next()) {
        error = query.lastError();
        return false;
    }
    // Sized to `columns` on each row, so a list reused from a wider read does not keep stale
    // values at its end.
    values.resize(columns);
    for (int i = 0; i < columns; ++i)
        values[i] = query.value(i);
    return true;
}

// The base brackets do nothing; drivers that need a transaction or a timer around a client
// statement override both.
void StorageDriver::beginClientStatement(QSqlDatabase &, const QDeadlineTimer &) { }

void StorageDriver::endClientStatement(QSqlDatabase &) { }

bool isValidDatabaseName(const QString &name)
{
    // One letter followed by up to 19 letters, digits or underscores, so 1 to 20 characters. "A"
    // and "A_1" pass, "1A" and any 21-character name do not.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z][A-Za-z0-9_]{0,19}$"));
    return pattern.match(name).hasMatch();
}

} // namespace tessaro::server

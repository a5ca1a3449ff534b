#include "providers/SqlCursor.h"
#include "storage/CatalogueText.h"
#include "storage/ConnectionPool.h"
#include "storage/Storage.h"
#include "storage/StorageError.h"

#include "core/Exception.h"

#include <QAbstractEventDispatcher>
#include <QLoggingCategory>
#include <QSet>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QThread>
#include <QTimer>

#include <atomic>

Q_LOGGING_CATEGORY(lcClientSql, "tessaro.appserver.sql")

namespace tessaro::server {

namespace {

// This thread's streaming cursors, and the timer that lets the idle ones go
// (only where the thread runs an event loop).
thread_local QSet<SqlCursor *> t_streaming;
thread_local QTimer *t_idleTimer = nullptr;

void watchIdle(SqlCursor *cursor)
{
    t_streaming.insert(cursor);
    if (t_idleTimer || !QThread::currentThread()->eventDispatcher())
        return;
    t_idleTimer = new QTimer;
    t_idleTimer->setInterval(SqlCursor::IdleCheckMs);
    QObject::connect(t_idleTimer, &QTimer::timeout, [] { SqlCursor::ReleaseIdle(SqlCursor::IdleReleaseMs); });
    t_idleTimer->start();
}

void forgetIdle(SqlCursor *cursor)
{
    t_streaming.remove(cursor);
    if (t_streaming.isEmpty() && t_idleTimer) {
        delete t_idleTimer;
        t_idleTimer = nullptr;
    }
}

// The time limit (and, where needed, the transaction) of one client
// statement or one packet of its rows. Declared after the query it
// guards, so that it ends before the query lets its statement go.
class ClientStatement
{
public:
    ClientStatement(StorageDriver &driver, QSqlDatabase db, const QDeadlineTimer &deadline)
        : m_driver(driver)
        , m_db(std::move(db))
    {
        m_driver.beginClientStatement(m_db, deadline);
    }
    ~ClientStatement()
    {
        try {
            m_driver.endClientStatement(m_db);
        } catch (...) {
        }
    }
    ClientStatement(const ClientStatement &) = delete;
    ClientStatement &operator=(const ClientStatement &) = delete;

    // SQLite's driver takes a value it could not be given memory for as
    // empty, so rows read under a refused budget are not handed on.
    bool cut() const { return m_driver.clientMemoryCut(); }

private:
    StorageDriver &m_driver;
    QSqlDatabase m_db;
};

// A statement of our own on a PostgreSQL connection, let go once its rows
// are read and the client statement's transaction has ended.
class StatementName
{
public:
    StatementName(QSqlDatabase db, bool used)
        : m_db(std::move(db))
    {
        static std::atomic<quint64> counter { 0 };
        if (used)
            m_name = QStringLiteral("tessaro_rows_%1").arg(++counter);
    }
    ~StatementName()
    {
        if (m_prepared)
            QSqlQuery(m_db).exec(QStringLiteral("DEALLOCATE ") + m_name);
    }
    StatementName(const StatementName &) = delete;
    StatementName &operator=(const StatementName &) = delete;
    const QString &name() const { return m_name; }
    void prepared() { m_prepared = true; }

private:
    QSqlDatabase m_db;
    QString m_name;
    bool m_prepared = false;
};

// The text with its "?" marks as PostgreSQL's $1, $2, ..., outside quotes,
// as the driver numbers them for its own prepared statements.
QString numbered(const QString &sql)
{
    QString result;
    result.reserve(sql.size() + 16);
    QChar quote;
    int count = 0;
    for (const QChar ch : sql) {
        if (!quote.isNull()) {
            if (ch == quote)
                quote = QChar();
            result += ch;
        } else if (ch == QLatin1Char('?')) {
            result += QLatin1Char('$') + QString::number(++count);
        } else {
            if (ch == QLatin1Char('\'') || ch == QLatin1Char('"'))
                quote = ch;
            result += ch;
        }
    }
    return result;
}

QString withoutTrailingSemicolons(QString sql)
{
    sql = sql.trimmed();
    while (sql.endsWith(QLatin1Char(';')))
        sql = sql.chopped(1).trimmed();
    return sql;
}

const char *failureName(ClientFailure failure)
{
    switch (failure) {
    case ClientFailure::Refused:
        return "refused";
    case ClientFailure::TimedOut:
        return "stopped at the time limit";
    case ClientFailure::TooLarge:
        return "stopped at the value limit";
    case ClientFailure::TooMany:
        return "stopped at the answer size limit";
    case ClientFailure::Failed:
        break;
    }
    return "failed";
}

} // namespace

QString SqlCursor::message(Storage &storage, ClientFailure failure, const QString &language)
{
    const ClientLimits &limits = storage.driver().clientLimits();
    QString type = QStringLiteral("E"), id, argument, fallback;
    switch (failure) {
    case ClientFailure::Refused:
        id = QStringLiteral("000040");
        fallback = QStringLiteral("The query was refused: it may only read the data of this company.");
        break;
    case ClientFailure::TimedOut:
        id = QStringLiteral("000041");
        argument = QString::number(qMax(1, (limits.statementMs + 999) / 1000));
        fallback = QStringLiteral("The query ran longer than %s seconds and was stopped.");
        break;
    case ClientFailure::TooLarge:
        id = QStringLiteral("000042");
        argument = QString::number(qMax<qint64>(1, limits.maxValueBytes / (1024 * 1024)));
        fallback = QStringLiteral("A value of the query exceeds the limit of %s MB.");
        break;
    case ClientFailure::TooMany:
        id = QStringLiteral("000043");
        argument = QString::number(qMax<qint64>(1, limits.maxResultBytes / (1024 * 1024)));
        fallback = QStringLiteral("The answer of the query exceeds %s MB; narrow the condition.");
        break;
    case ClientFailure::Failed:
        type = QStringLiteral("W");
        id = QStringLiteral("000001");
        fallback = QStringLiteral("The query failed; please check the condition.");
        break;
    }
    QString text;
    try {
        text = catalogueText(storage, type, id, language);
    } catch (const Exception &) {
    }
    if (text.isEmpty())
        text = fallback;
    return text.replace(QLatin1String("%s"), argument);
}

SqlCursor::SqlCursor(Storage &storage, const QString &database, const QString &language, bool serverText, bool)
    : m_storage(storage)
    , m_database(database)
    , m_language(language)
    , m_serverText(serverText)
    , m_stream(!serverText && storage.driver().streamsWhileBusy())
{
    // The pooled connection may go to another thread once this request
    // ends: the thread's statements let go first, to be run again where
    // they stopped when next asked.
    static const bool hooked = [] {
        ConnectionPool::setGiveBackHook([] { SqlCursor::ReleaseIdle(0); });
        return true;
    }();
    Q_UNUSED(hooked);
    connection(); // fails now rather than at open
}

QSqlDatabase SqlCursor::connection() const
{
    return m_serverText ? m_storage.connection() : m_storage.readConnection(m_database);
}

SqlCursor::~SqlCursor()
{
    forgetIdle(this);
}

void SqlCursor::ReleaseIdle(qint64 idleMs)
{
    for (SqlCursor *cursor : std::as_const(t_streaming)) {
        if (!cursor->m_lastUse.isValid() || cursor->m_lastUse.elapsed() >= idleMs)
            cursor->release();
    }
}

void SqlCursor::release()
{
    if (!m_stream || !m_kept || m_released)
        return;
    if (m_done) {
        m_kept.reset(); // nothing to resume, but the statement belongs to the connection
        return;
    }
    m_standing.clear();
    if (m_stepped > 0 && m_onRow)
        m_standing = m_current;
    m_kept.reset();
    m_onRow = false;
    m_released = true;
}

// Streaming: the statement on the thread's connection, at its first row.
void SqlCursor::execStatement(const QString &sql, qint64 passing)
{
    m_db = connection();
    m_kept.reset();
    // Run again at every request that reads on: kept prepared.
    m_kept.emplace(m_db, sql.isEmpty() ? m_sql : sql);
    QSqlQuery &query = m_kept->query();
    if (!m_kept->prepared())
        fail(query.lastError(), m_sql);
    ClientStatement limit(m_storage.driver(), m_db, m_deadline);
    for (qsizetype i = 0; i < m_values.size(); ++i)
        query.bindValue(int(i), m_values.at(i));
    if (!sql.isEmpty())
        query.bindValue(int(m_values.size()), passing);
    if (!query.exec())
        fail(query.lastError(), m_sql);
    if (limit.cut())
        failCut();
    m_columns = query.record().count();
    m_onRow = false;
}

bool SqlCursor::nextRow()
{
    QSqlError error;
    m_onRow = m_storage.driver().nextRow(m_kept->query(), m_columns, m_current, error);
    if (!m_onRow && error.isValid())
        fail(error, m_sql);
    return m_onRow;
}

bool SqlCursor::standsOnRow() const
{
    return m_onRow && m_current == m_standing;
}

bool SqlCursor::stepTo(qint64 row)
{
    m_stepped = 0;
    // The rows before it are only passed (where the driver can, by the
    // statement itself, without making them); the row itself is read.
    const QString passing = row > 1 ? m_storage.driver().passingFirstRows(m_sql) : QString();
    if (!passing.isEmpty()) {
        execStatement(passing, row - 1);
        ClientStatement limit(m_storage.driver(), m_db, m_deadline);
        if (!nextRow())
            return false;
        m_stepped = row;
        return true;
    }
    execStatement();
    ClientStatement limit(m_storage.driver(), m_db, m_deadline);
    if (row > 1) {
        QSqlError error;
        m_stepped = m_storage.driver().skipRows(m_kept->query(), row - 1, error);
        if (error.isValid())
            fail(error, m_sql);
        if (m_stepped < row - 1)
            return false;
    }
    while (m_stepped < row && nextRow())
        ++m_stepped;
    if (limit.cut())
        failCut();
    return m_stepped == row;
}

void SqlCursor::resume()
{
    m_released = false;
    m_lastUse.start();
    const qint64 past = m_stepped; // the row it stood on, ahead or not
    // Where nothing was saved or removed before it meanwhile, the row it
    // stood on is at its place, even among rows alike in every value.
    if (stepTo(past) && (m_standing.isEmpty() || standsOnRow()))
        return;
    if (!m_standing.isEmpty()) {
        // Else, found again by its values, the row it stood on is where it
        // goes on: rows saved or removed before it meanwhile neither repeat
        // nor go missing. A row changed since is looked for by its place.
        m_stepped = 0;
        execStatement();
        ClientStatement limit(m_storage.driver(), m_db, m_deadline);
        while (nextRow()) {
            ++m_stepped;
            if (limit.cut())
                failCut();
            if (standsOnRow())
                return;
        }
        if (stepTo(past))
            return;
    }
    // Rows went away meanwhile: nothing is left past where it stood.
    m_ahead = false;
    m_done = true;
    m_kept->query().finish();
}

void SqlCursor::restartLimit()
{
    m_lastUse.start(); // a request reads on
    m_deadline = QDeadlineTimer(qMax(1, m_storage.driver().clientLimits().statementMs));
    m_bytes = 0;
}

qint64 SqlCursor::sizeOf(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
        return 8 + value.toString().size();
    case QMetaType::QByteArray:
        return 8 + value.toByteArray().size();
    default:
        return 9;
    }
}

void SqlCursor::account(qint64 bytes)
{
    m_bytes += bytes;
    const qint64 cap = m_storage.driver().clientLimits().maxResultBytes;
    if (cap > 0 && m_bytes > cap)
        fail(ClientFailure::TooMany, QStringLiteral("%1 bytes of rows").arg(m_bytes), m_sql);
}

void SqlCursor::fail(const QSqlError &error, const QString &sql) const
{
    fail(m_storage.driver().classify(error), error.text(), sql);
}

void SqlCursor::failCut() const
{
    fail(ClientFailure::TooMany, QStringLiteral("memory refused while reading"), m_sql);
}

void SqlCursor::fail(ClientFailure failure, const QString &detail, const QString &sql) const
{
    qCWarning(lcClientSql).noquote() << "client SQL on" << m_database << failureName(failure) << "-" << detail << "-"
                                     << sql.left(400);
    throw Exception(message(m_storage, failure, m_language));
}

void SqlCursor::open(const QString &sqlText, const QVariantList &values)
{
    m_kept.reset();
    m_rows.clear();
    m_row = -1;
    m_done = false;
    m_ahead = false;
    m_released = false;
    const QString sql = withoutTrailingSemicolons(sqlText);
    m_sql = sql;
    restartLimit();
    try {
        if (!m_serverText)
            m_storage.driver().checkClientSql(sql);
    } catch (const ClientSqlError &e) {
        fail(e.failure(), e.message(), sql);
    }
    m_values = values;
    if (!m_stream) {
        m_taken = 0;
        m_last.clear();
        m_exhausted = false;
        loadPage();
        return;
    }
    // A new query sees every row committed so far. The thread's other
    // half-read statements on its connection hold the connection on the
    // data as it was when the first of them began: they let go first, and
    // read on where they stopped when next asked.
    for (SqlCursor *other : std::as_const(t_streaming)) {
        if (other != this && other->m_database.compare(m_database, Qt::CaseInsensitive) == 0)
            other->release();
    }
    execStatement();
    m_stepped = 0;
    watchIdle(this);
}

void SqlCursor::setPageSize(int rows)
{
    m_pageSize = rows;
}

QList<QVariantList> SqlCursor::pageRows(qint64 offset, qint64 count)
{
    StorageDriver &driver = m_storage.driver();
    m_sizeColumn = !m_serverText && driver.addsSizeColumn();
    QString sql = m_sizeColumn ? driver.sizeChecked(m_sql) : m_sql;
    QVariantList values = m_values;
    if (count > 0) {
        // The line break ends a comment the text may end in.
        sql = QStringLiteral("SELECT * FROM (") + sql + QStringLiteral("\n) AS page LIMIT ? OFFSET ?");
        values << count << offset;
    }
    QSqlDatabase db = connection();
    // PostgreSQL's driver hands over the rows of a statement run as text one
    // at a time, but a prepared statement's all at once: the values go to a
    // statement of our own, run as text.
    const bool ownStatement = !values.isEmpty() && db.driver()->dbmsType() == QSqlDriver::PostgreSQL;
    StatementName statement(db, ownStatement);
    QSqlQuery q(db);
    std::optional<ClientStatement> limit;
    if (!m_serverText)
        limit.emplace(driver, db, m_deadline);
    q.setForwardOnly(true);
    if (ownStatement) {
        QSqlQuery prepare(db);
        if (!prepare.exec(QStringLiteral("PREPARE ") + statement.name() + QStringLiteral(" AS ") + numbered(sql)))
            fail(prepare.lastError(), m_sql);
        statement.prepared();
        QStringList literals;
        for (const QVariant &v : std::as_const(values)) {
            QSqlField field(QString(), v.metaType());
            if (!v.isNull())
                field.setValue(v);
            literals.append(db.driver()->formatValue(field));
        }
        if (!q.exec(QStringLiteral("EXECUTE %1 (%2)").arg(statement.name(), literals.join(QLatin1Char(',')))))
            fail(q.lastError(), m_sql);
    } else if (values.isEmpty()) {
        if (!q.exec(sql))
            fail(q.lastError(), m_sql);
    } else {
        if (!q.prepare(sql))
            fail(q.lastError(), m_sql);
        for (const QVariant &v : std::as_const(values))
            q.addBindValue(v);
        if (!q.exec())
            fail(q.lastError(), m_sql);
    }
    m_record = q.record();
    if (m_sizeColumn && !m_record.isEmpty())
        m_record.remove(m_record.count() - 1);
    const int columns = m_record.count();
    // The driver hands the rows over one at a time: a page stops being read
    // once the rows held are past the answer's limit, so that a request
    // holds about that much at most (the rows are counted again as taken).
    const qint64 cap = driver.clientLimits().maxResultBytes;
    qint64 held = m_bytes;
    QList<QVariantList> rows;
    while (q.next()) {
        if (cap > 0 && held > cap)
            fail(ClientFailure::TooMany, QStringLiteral("%1 bytes of rows read").arg(held), m_sql);
        QVariantList row;
        row.reserve(columns);
        for (int i = 0; i < columns; ++i) {
            row.append(q.value(i));
            held += sizeOf(row.constLast());
        }
        rows.append(std::move(row));
    }
    if (limit && limit->cut())
        failCut();
    if (q.lastError().isValid())
        fail(q.lastError(), m_sql);
    return rows;
}

void SqlCursor::loadPage()
{
    // The connection is the request's only: keep the rows, not the
    // statement, and ask for one row more than a page to know whether
    // another page follows.
    if (m_pageSize <= 0) {
        m_rows = pageRows(0, 0);
        m_taken = m_rows.size();
        m_exhausted = true;
        return;
    }
    const qint64 wanted = qint64(m_pageSize) + 1;
    QList<QVariantList> rows;
    if (m_taken == 0 || m_last.isEmpty()) {
        rows = pageRows(m_taken, wanted);
    } else {
        // A later page starts with the last row of the one before. Where
        // rows were saved or removed before it meanwhile, that row is
        // looked for a few places either side, so that no row repeats or
        // goes missing; failing that, the page goes by its place.
        rows = pageRows(m_taken - 1, wanted + 1);
        if (!rows.isEmpty() && rows.constFirst() == m_last) {
            rows.removeFirst();
        } else {
            constexpr qint64 Reach = 16;
            const qint64 from = qMax<qint64>(0, m_taken - 1 - Reach);
            QList<QVariantList> around = pageRows(from, (m_taken - 1 - from) + Reach + 1 + wanted);
            const qsizetype at = around.indexOf(m_last);
            if (at >= 0) {
                m_taken = from + at + 1;
                rows = around.mid(at + 1, wanted);
            } else {
                rows = pageRows(m_taken, wanted);
            }
        }
    }
    const qint64 got = rows.size();
    if (got > 0)
        m_last = rows.constLast();
    m_rows += rows;
    m_taken += got;
    m_exhausted = got <= m_pageSize;
}

QVariant SqlCursor::value(int column) const
{
    if (m_stream)
        return m_onRow ? m_current.value(column) : QVariant();
    return m_rows.at(m_row).value(column);
}

bool SqlCursor::step()
{
    if (m_done)
        return false;
    if (!m_stream) {
        if (m_row + 1 >= m_rows.size() && !m_exhausted) {
            m_rows.clear();
            m_row = -1;
            loadPage();
        }
        if (m_row + 1 < m_rows.size()) {
            ++m_row;
            return true;
        }
        m_done = true;
        m_rows.clear();
        m_row = -1;
        return false;
    }
    if (m_released) {
        resume();
        if (m_done)
            return false;
    }
    {
        ClientStatement limit(m_storage.driver(), m_db, m_deadline);
        if (nextRow()) {
            ++m_stepped;
            if (limit.cut())
                failCut();
            return true;
        }
    }
    m_done = true;
    m_kept->query().finish(); // lets the connection's snapshot go
    return false;
}

bool SqlCursor::fetch()
{
    if (m_ahead) {
        if (m_released) {
            resume();
            if (m_done)
                return false;
        }
        m_ahead = false;
        return true;
    }
    return step();
}

std::optional<QSqlRecord> SqlCursor::next()
{
    if (!fetch())
        return std::nullopt;
    QSqlRecord record;
    if (m_stream) {
        record = m_kept->query().record();
        for (int i = 0; i < record.count(); ++i)
            record.setValue(i, m_current.value(i));
    } else {
        record = m_record;
        const QVariantList &row = m_rows.at(m_row);
        for (int i = 0; i < row.size(); ++i)
            record.setValue(i, row.at(i));
    }
    qint64 bytes = 0;
    for (int i = 0; i < record.count(); ++i)
        bytes += sizeOf(record.value(i));
    account(bytes);
    return record;
}

bool SqlCursor::atEnd()
{
    if (!m_ahead)
        m_ahead = step();
    return !m_ahead;
}

KeptStatement SqlCursor::keptStatement(const QString &sql)
{
    KeptStatement statement(connection(), sql);
    if (!statement.prepared())
        fail(statement.query().lastError(), sql);
    return statement;
}

QVariant SqlCursor::scalar(const QString &sql, const QVariantList &values)
{
    // A request of its own (the count of an open cursor): a limit of its own.
    const QDeadlineTimer deadline(qMax(1, m_storage.driver().clientLimits().statementMs));
    QSqlDatabase db = connection();
    QSqlQuery q(db);
    std::optional<ClientStatement> limit;
    if (!m_serverText)
        limit.emplace(m_storage.driver(), db, deadline);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        fail(q.lastError(), sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec() || !q.next())
        fail(q.lastError(), sql);
    if (limit && limit->cut())
        failCut();
    return q.value(0);
}

} // namespace tessaro::server

#include "storage/PostgresDriver.h"
#include "storage/ClientScope.h"
#include "storage/SearchColumns.h"
#include "storage/Storage.h"
#include "storage/StorageError.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlQuery>

#include <libpq-fe.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace tessaro::server {

namespace {

// Statements without parameters run unprepared: PostgreSQL prepares only
// queries and changes of rows, not CREATE, GRANT or SET.
void exec(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        throw StorageError(sql.left(120), q.lastError());
}

bool exists(QSqlDatabase &db, const QString &sql, const QVariantList &values)
{
    return execQuery(db, sql, values).next();
}

// Role names go into statements that take no parameters.
QString quotedIdentifier(const QString &name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,62}$"));
    if (!plain.match(name).hasMatch())
        throw StorageError(QStringLiteral("Invalid role name \"%1\"").arg(name));
    return QLatin1Char('"') + name + QLatin1Char('"');
}

QString quotedLiteral(QString text)
{
    return QLatin1Char('\'') + text.replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

bool isIdentChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

// Whether PostgreSQL would run `sql` as more than one statement: quoted
// text (with and without backslash escapes), quoted names, dollar quoting
// and nested comments are skipped as PostgreSQL reads them.
bool hasSecondStatement(const QString &sql)
{
    const qsizetype n = sql.size();
    bool ended = false;
    qsizetype i = 0;
    while (i < n) {
        const QChar c = sql.at(i);
        const QChar next = i + 1 < n ? sql.at(i + 1) : QChar();
        if (c == QLatin1Char('-') && next == QLatin1Char('-')) {
            while (i < n && sql.at(i) != QLatin1Char('\n'))
                ++i;
            continue;
        }
        if (c == QLatin1Char('/') && next == QLatin1Char('*')) {
            int depth = 0;
            while (i < n) {
                if (sql.mid(i, 2) == QLatin1String("/*")) {
                    ++depth;
                    i += 2;
                } else if (sql.mid(i, 2) == QLatin1String("*/")) {
                    i += 2;
                    if (--depth == 0)
                        break;
                } else {
                    ++i;
                }
            }
            continue;
        }
        if (c.isSpace()) {
            ++i;
            continue;
        }
        if (c == QLatin1Char(';')) {
            ended = true;
            ++i;
            continue;
        }
        if (ended)
            return true;
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const bool escapes = c == QLatin1Char('\'') && i > 0 && sql.at(i - 1).toLower() == QLatin1Char('e')
                && (i < 2 || !isIdentChar(sql.at(i - 2)));
            ++i;
            while (i < n) {
                const QChar d = sql.at(i);
                if (escapes && d == QLatin1Char('\\')) {
                    i += 2;
                } else if (d == c) {
                    ++i;
                    if (i < n && sql.at(i) == c)
                        ++i; // doubled: part of the text
                    else
                        break;
                } else {
                    ++i;
                }
            }
            continue;
        }
        if (c == QLatin1Char('$') && (i == 0 || !isIdentChar(sql.at(i - 1))) && !next.isDigit()) {
            qsizetype end = i + 1;
            while (end < n && isIdentChar(sql.at(end)) && sql.at(end) != QLatin1Char('$'))
                ++end;
            if (end < n && sql.at(end) == QLatin1Char('$')) {
                const QString tag = sql.mid(i, end - i + 1);
                const qsizetype close = sql.indexOf(tag, end + 1);
                i = close < 0 ? n : close + tag.size();
                continue;
            }
        }
        if (isIdentChar(c)) {
            while (i < n && isIdentChar(sql.at(i)))
                ++i;
            continue;
        }
        ++i;
    }
    return false;
}

// Functions no client query needs: they sleep, read files, signal or lock
// for other sessions, run SQL text of their own, change settings, or reach
// large objects and other databases. Names are matched anywhere in the
// text, quoted or not.
const QRegularExpression &deniedNames()
{
    static const QRegularExpression names(
        QStringLiteral("\\b(pg_sleep\\w*|pg_read_\\w+|pg_ls_\\w+|pg_stat_file|pg_file_\\w+|lo_\\w+|dblink\\w*"
                       "|pg_(try_)?advisory\\w*|pg_(terminate|cancel|signal)_backend|pg_reload_conf|pg_rotate_logfile"
                       "|pg_promote|set_config|\\w*_to_xml\\w*|ts_stat|ts_rewrite|pg_notify|pg_logical_\\w+"
                       "|pg_replication_\\w+|pg_create_\\w+|pg_drop_\\w+|pg_export_snapshot|pg_stat_activity"
                       "|pg_locks)\\b"
                       // Escaped names and text could spell any of them.
                       "|\\bU&[\"']"),
        QRegularExpression::CaseInsensitiveOption);
    return names;
}

// Raised by a client SELECT for a row past the value limit (see sizeChecked()).
const QLatin1String ValueLimitMark("tessaro value limit exceeded");

} // namespace

PostgresDriver::PostgresDriver(PostgresSettings settings)
    : m_settings(std::move(settings))
{
}

void PostgresDriver::requireName(const QString &database) const
{
    if (!isValidDatabaseName(database))
        throw StorageError(QStringLiteral("Invalid database name \"%1\"").arg(database));
}

QSqlDatabase PostgresDriver::connect(const QString &connectionName, const QString &user)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
    db.setHostName(m_settings.host);
    db.setPort(m_settings.port);
    db.setDatabaseName(m_settings.database);
    db.setUserName(user);
    db.setPassword(m_settings.password);
    db.setConnectOptions(connectOptions());
    // Where and as whom goes to the server log with the database's reason.
    if (!db.open()) {
        const QSqlError error = db.lastError();
        throw StorageError(QStringLiteral("The database cannot be reached; try again later"),
            QSqlError(QStringLiteral("%1 at %2:%3 as %4")
                          .arg(m_settings.database, m_settings.host)
                          .arg(m_settings.port)
                          .arg(user),
                error.text(), QSqlError::ConnectionError, error.nativeErrorCode()));
    }
    return db;
}

QString PostgresDriver::connectOptions() const
{
    // Session settings travel with the connection start: no extra round
    // trips, and a new connection after a broken one has them again.
    QStringList server;
    if (m_settings.lockTimeoutMs > 0)
        server << QStringLiteral("-c lock_timeout=%1").arg(m_settings.lockTimeoutMs);
    if (m_settings.idleInTransactionMs > 0)
        server << QStringLiteral("-c idle_in_transaction_session_timeout=%1").arg(m_settings.idleInTransactionMs);
    QStringList options;
    if (m_settings.connectTimeoutS > 0)
        options << QStringLiteral("connect_timeout=%1").arg(m_settings.connectTimeoutS);
    if (m_settings.keepAliveIdleS > 0) {
        const int interval = qMax(1, m_settings.keepAliveIntervalS);
        options << QStringLiteral("keepalives=1") << QStringLiteral("keepalives_idle=%1").arg(m_settings.keepAliveIdleS)
                << QStringLiteral("keepalives_interval=%1").arg(interval) << QStringLiteral("keepalives_count=3");
        server << QStringLiteral("-c tcp_keepalives_idle=%1").arg(m_settings.keepAliveIdleS)
               << QStringLiteral("-c tcp_keepalives_interval=%1").arg(interval)
               << QStringLiteral("-c tcp_keepalives_count=3");
    }
    if (!server.isEmpty())
        options << QStringLiteral("options='%1'").arg(server.join(QLatin1Char(' ')));
    return options.join(QLatin1Char(';'));
}

QSqlDatabase PostgresDriver::open(const QString &connectionName, const QStringList &companies, bool readOnly)
{
    // A read-only connection for one company logs in as that company's
    // reader, so that nothing it runs can become another company's.
    const QString user = !readOnly ? m_settings.user
        : companies.size() == 1    ? m_settings.companyReader(companies.first())
                                   : m_settings.reader();
    QSqlDatabase db = connect(connectionName, user);
    if (readOnly)
        exec(db, QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"));
    for (const QString &company : companies)
        attachCompany(db, company);
    return db;
}

void PostgresDriver::attachCompany(QSqlDatabase &db, const QString &database)
{
    // Every schema is reachable already; only check that it is there.
    requireName(database);
    if (!exists(db, QStringLiteral("SELECT 1 FROM pg_namespace WHERE nspname = lower(?)"), {database}))
        throw StorageError(QStringLiteral("No company database %1 in %2").arg(database, m_settings.database));
}

QSqlDatabase PostgresDriver::openCompany(const QString &connectionName, const QString &database)
{
    requireName(database);
    QSqlDatabase db = connect(connectionName, m_settings.user);
    attachCompany(db, database);
    exec(db, QStringLiteral("SET search_path TO %1").arg(database));
    return db;
}

void PostgresDriver::ensureRole(QSqlDatabase &db, const QString &role)
{
    if (!exists(db, QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = ?"), { role }))
        exec(db,
            QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD %2")
                .arg(quotedIdentifier(role), quotedLiteral(m_settings.password)));
}

QString PostgresDriver::scopeSchema(const QString &database)
{
    // "$" never occurs in a company database name.
    return QLatin1Char('"') + database.toLower() + QStringLiteral("$sys\"");
}

void PostgresDriver::createScopeViews(QSqlDatabase &db, const QString &database)
{
    const QString schema = scopeSchema(database);
    const QString reader = quotedIdentifier(m_settings.companyReader(database));
    exec(db, QStringLiteral("CREATE SCHEMA IF NOT EXISTS %1").arg(schema));
    const QList<ScopedTable> tables = clientSystemTables(QStringLiteral("public."), database);
    for (const ScopedTable &t : tables) {
        const QString create = QStringLiteral("CREATE OR REPLACE VIEW %1.%2 WITH (security_barrier) AS %3")
                                   .arg(schema, t.name, t.select);
        try {
            exec(db, create);
        } catch (const StorageError &) {
            // Made by an older version with columns this one leaves out.
            exec(db, QStringLiteral("DROP VIEW %1.%2").arg(schema, t.name));
            exec(db, create);
        }
    }
    exec(db, QStringLiteral("GRANT USAGE ON SCHEMA %1 TO %2").arg(schema, reader));
    exec(db, QStringLiteral("GRANT SELECT ON ALL TABLES IN SCHEMA %1 TO %2").arg(schema, reader));
}

void PostgresDriver::revokeFromPublic(QSqlDatabase &db)
{
    // Only a superuser may; otherwise checkClientSql() refuses the names.
    QSqlQuery q = execQuery(db, QStringLiteral("SELECT rolsuper FROM pg_roles WHERE rolname = current_user"), {});
    if (!q.next() || !q.value(0).toBool())
        return;
    q = execQuery(db,
        QStringLiteral("SELECT p.oid::regprocedure::text FROM pg_proc p WHERE p.proname ~ "
                       "'^(pg_(try_)?advisory_|pg_(terminate|cancel)_backend$|pg_sleep)'"),
        {});
    QStringList functions;
    while (q.next())
        functions.append(q.value(0).toString());
    const QString user = quotedIdentifier(m_settings.user);
    for (const QString &f : std::as_const(functions)) {
        exec(db, QStringLiteral("REVOKE EXECUTE ON FUNCTION %1 FROM PUBLIC").arg(f));
        // The server itself numbers documents under advisory locks.
        exec(db, QStringLiteral("GRANT EXECUTE ON FUNCTION %1 TO %2").arg(f, user));
    }
}

void PostgresDriver::createSystem()
{
    const QString name = QStringLiteral("tessaro-create-system");
    {
        QSqlDatabase db = connect(name, m_settings.user);
        if (exists(db, QStringLiteral("SELECT 1 FROM pg_tables WHERE schemaname = 'public' AND tablename = 'orvma'"), {}))
            throw StorageError(QStringLiteral("The system database exists already in %1").arg(m_settings.database));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

void PostgresDriver::createCompany(const QString &database)
{
    requireName(database);
    const QString name = QStringLiteral("tessaro-create-") + database;
    {
        QSqlDatabase db = connect(name, m_settings.user);
        if (exists(db, QStringLiteral("SELECT 1 FROM pg_namespace WHERE nspname = lower(?)"), {database}))
            throw StorageError(QStringLiteral("The company database %1 exists already").arg(database));
        exec(db, QStringLiteral("CREATE SCHEMA %1").arg(database));
        ensureRole(db, m_settings.companyReader(database));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

void PostgresDriver::finishCreate(QSqlDatabase &db, const QString &database)
{
    const bool systemReady
        = exists(db, QStringLiteral("SELECT 1 FROM pg_tables WHERE schemaname = 'public' AND tablename = 'orvmb'"), {});
    if (!database.isEmpty()) {
        const QString reader = quotedIdentifier(m_settings.companyReader(database));
        exec(db, QStringLiteral("GRANT USAGE ON SCHEMA %1 TO %2").arg(database, reader));
        exec(db, QStringLiteral("GRANT SELECT ON ALL TABLES IN SCHEMA %1 TO %2").arg(database, reader));
        exec(db,
            QStringLiteral("ALTER ROLE %1 SET search_path TO %2, %3")
                .arg(reader, scopeSchema(database), database.toLower()));
        // A company added to a running system gets its views now; the first
        // ones get them with the system tables.
        if (systemReady)
            createScopeViews(db, database);
        return;
    }
    QSqlQuery q = execQuery(db, QStringLiteral("SELECT DISTINCT MB003 FROM ORVMB"), {});
    QStringList databases;
    while (q.next()) {
        if (isValidDatabaseName(q.value(0).toString()))
            databases.append(q.value(0).toString());
    }
    for (const QString &company : std::as_const(databases))
        createScopeViews(db, company);
    revokeFromPublic(db);
}

QString PostgresDriver::companyTable(const QString &database, const QString &table) const
{
    return database + QLatin1Char('.') + table;
}

void PostgresDriver::lockNumbering(QSqlDatabase &db, const QString &key)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT pg_advisory_xact_lock(hashtext(?))"));
    q.addBindValue(key.toLower());
    if (q.exec())
        return;
    // 55P03: the lock time limit ran out while another session held the key.
    if (q.lastError().nativeErrorCode() == QLatin1String("55P03"))
        throw LockTimeoutError(
            QStringLiteral("The numbering of %1 is held by another session").arg(key), q.lastError());
    throw StorageError(QStringLiteral("Cannot lock the numbering of %1").arg(key), q.lastError());
}

void PostgresDriver::setClientScope(QSqlDatabase &db, const QString &database)
{
    requireName(database);
    // The scope is the role the connection logged in as; no statement can
    // take it off.
    if (db.userName() != m_settings.companyReader(database))
        throw StorageError(QStringLiteral("Client SQL of %1 needs a connection of its reader").arg(database));
    exec(db, QStringLiteral("SET search_path TO %1, %2").arg(scopeSchema(database), database.toLower()));
}

void PostgresDriver::checkClientSql(const QString &sql) const
{
    if (hasSecondStatement(sql))
        throw ClientSqlError(ClientFailure::Refused, QStringLiteral("More than one statement: %1").arg(sql.left(200)));
    const QRegularExpressionMatch m = deniedNames().match(sql);
    if (m.hasMatch())
        throw ClientSqlError(
            ClientFailure::Refused, QStringLiteral("%1 is not allowed: %2").arg(m.captured(0), sql.left(200)));
}

namespace {

// While a client statement blocks its thread, another thread asks whether
// the client is still there and cancels the statement when it has gone.
class GoneWatch
{
public:
    GoneWatch(StorageDriver::ClientProbe probe, PGcancel *cancel, int everyMs)
        : m_thread([this, probe = std::move(probe), cancel, everyMs] {
            std::unique_lock lock(m_mutex);
            while (!m_stop.wait_for(lock, std::chrono::milliseconds(everyMs), [this] { return m_stopping; })) {
                if (probe()) {
                    char error[256];
                    PQcancel(cancel, error, int(sizeof error));
                    break;
                }
            }
            PQfreeCancel(cancel);
        })
    {
    }
    ~GoneWatch()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_stop.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_stop;
    bool m_stopping = false;
    std::thread m_thread; // last: starts when the rest is ready
};

thread_local std::unique_ptr<GoneWatch> t_goneWatch;

PGconn *connectionOf(const QSqlDatabase &db)
{
    const QVariant handle = db.driver() ? db.driver()->handle() : QVariant();
    // Qt names the type by the struct behind libpq's typedef.
    if (!handle.isValid()
        || (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0))
        return nullptr;
    return *static_cast<PGconn *const *>(handle.constData());
}

} // namespace

void PostgresDriver::beginClientStatement(QSqlDatabase &db, const QDeadlineTimer &deadline)
{
    t_goneWatch.reset();
    exec(db, QStringLiteral("BEGIN"));
    exec(db, QStringLiteral("SET LOCAL statement_timeout = %1").arg(qMax<qint64>(1, deadline.remainingTime())));
    const ProbeMaker maker = probeMaker();
    ClientProbe probe = maker ? maker() : ClientProbe();
    // A thread's own stop is a flag: looked at often, it stops the statement soon.
    const std::atomic<bool> *stop = threadStop();
    if (stop)
        probe = [stop, client = std::move(probe)] { return stop->load() || (client && client()); };
    if (!probe)
        return;
    if (PGconn *connection = connectionOf(db))
        if (PGcancel *cancel = PQgetCancel(connection))
            t_goneWatch = std::make_unique<GoneWatch>(std::move(probe), cancel, stop ? 20 : 100);
}

void PostgresDriver::endClientStatement(QSqlDatabase &db)
{
    t_goneWatch.reset();
    // Ends a failed transaction as well; nothing was written either way.
    QSqlQuery q(db);
    q.exec(QStringLiteral("COMMIT"));
}

QString PostgresDriver::keyLookup(const QString &table, const QString &columns, const QString &compared,
                                  const QString &condition, int keys) const
{
    // Joined with a list of values, a table without statistics yet (as
    // after a large import) is read whole into a hash; a lateral lookup
    // per key keeps to the index.
    return QStringLiteral("SELECT k.column1, f.* FROM %5 CROSS JOIN LATERAL "
                          "(SELECT %2 FROM %1 c WHERE %3 = k.column2%4 LIMIT 1) AS f")
        .arg(table, columns, compared, condition.isEmpty() ? QString() : QStringLiteral(" AND ") + condition,
             keyList(keys));
}

QString PostgresDriver::sizeChecked(const QString &sql) const
{
    // Not a constant, so the error comes only from a row that has it.
    return QStringLiteral(
        "SELECT sized.*, CAST(CASE WHEN pg_column_size(sized.*) > %1 THEN '%2' ELSE '0' END AS integer) "
        "FROM (%3\n) AS sized")
        .arg(clientLimits().maxValueBytes)
        .arg(ValueLimitMark, sql);
}

ClientFailure PostgresDriver::classify(const QSqlError &error) const
{
    const QString state = error.nativeErrorCode();
    if (error.databaseText().contains(ValueLimitMark) || state == QLatin1String("54000"))
        return ClientFailure::TooLarge;
    if (state == QLatin1String("57014"))
        return ClientFailure::TimedOut;
    if (state == QLatin1String("42501") || state == QLatin1String("25006"))
        return ClientFailure::Refused;
    return ClientFailure::Failed;
}

QString PostgresDriver::duplicateColumn(const QString &detail, const QString &code) const
{
    if (code != QLatin1String("23505"))
        return {};
    // "DETAIL:  Key (ta008)=(...) already exists."; an index on an
    // expression names the column only inside it, so its name tells it
    // ('unique constraint "cndta_ta008"': table and column).
    static const QRegularExpression key(QStringLiteral("Key \\(\"?([A-Za-z0-9_]+)\"?\\)="));
    static const QRegularExpression index(QStringLiteral("unique constraint \"[A-Za-z0-9]+_([A-Za-z0-9_]+)\""));
    const QString column = key.match(detail).captured(1);
    return (column.isEmpty() ? index.match(detail).captured(1) : column).toUpper();
}

QList<ColumnInfo> PostgresDriver::columns(QSqlDatabase &db, const QString &database, const QString &table)
{
    if (!database.isEmpty())
        requireName(database);
    const QString schema = database.isEmpty() ? QStringLiteral("public") : database.toLower();
    QSqlQuery q(db);
    q.prepare(QStringLiteral(
            "SELECT c.column_name, upper(c.data_type), coalesce(c.character_maximum_length, 0), "
            "coalesce((SELECT k.ordinal_position FROM information_schema.key_column_usage k "
            "  JOIN information_schema.table_constraints t ON t.constraint_name = k.constraint_name "
            "   AND t.constraint_schema = k.constraint_schema AND t.constraint_type = 'PRIMARY KEY' "
            "  WHERE k.table_schema = c.table_schema AND k.table_name = c.table_name "
            "   AND k.column_name = c.column_name), 0) "
            "FROM information_schema.columns c WHERE c.table_schema = ? AND c.table_name = lower(?) "
            "ORDER BY c.ordinal_position"));
    q.addBindValue(schema);
    q.addBindValue(table);
    if (!q.exec())
        throw StorageError(QStringLiteral("Cannot read the columns of %1").arg(table), q.lastError());
    QList<ColumnInfo> result;
    while (q.next()) {
        ColumnInfo c;
        c.name = q.value(0).toString().toUpper();
        c.type = q.value(1).toString();
        if (c.type == QLatin1String("CHARACTER VARYING"))
            c.type = QStringLiteral("VARCHAR");
        else if (c.type == QLatin1String("CHARACTER"))
            c.type = QStringLiteral("CHAR");
        c.size = q.value(2).toInt();
        c.keyPosition = q.value(3).toInt();
        result.append(c);
    }
    if (result.isEmpty())
        throw StorageError(QStringLiteral("No table %1").arg(table));
    return result;
}

QString PostgresDriver::schemaVersion(QSqlDatabase &db)
{
    // A created, altered or dropped column or key leaves a catalogue row of
    // a newer transaction, or one row fewer.
    QSqlQuery q(db);
    if (!q.exec(
            QStringLiteral("SELECT (SELECT count(*) || ':' || coalesce(max(a.xmin::text::bigint), 0) "
                           "        FROM pg_attribute a JOIN pg_class c ON c.oid = a.attrelid "
                           "        JOIN pg_namespace n ON n.oid = c.relnamespace "
                           "        WHERE c.relkind = 'r' AND n.nspname NOT IN ('pg_catalog', 'information_schema') "
                           "          AND n.nspname NOT LIKE 'pg_toast%') || '/' || "
                           "       (SELECT count(*) || ':' || coalesce(max(xmin::text::bigint), 0) "
                           "        FROM pg_constraint WHERE contype = 'p')"))
        || !q.next())
        return {};
    return q.value(0).toString();
}

void PostgresDriver::prepareSearch(QSqlDatabase &db, const QString &database)
{
    const QString schema = database.isEmpty() ? QString() : database.toLower() + QLatin1Char('.');
    // Trigrams for "contains"; where the extension cannot be had, the
    // equality and prefix indexes are still made.
    bool trigrams = exists(db, QStringLiteral("SELECT 1 FROM pg_extension WHERE extname = 'pg_trgm'"), {});
    if (!trigrams) {
        QSqlQuery q(db);
        trigrams = q.exec(QStringLiteral("CREATE EXTENSION IF NOT EXISTS pg_trgm SCHEMA public"));
        if (!trigrams)
            qWarning("No trigram indexes: %s", qPrintable(q.lastError().text()));
    }
    const QString schemaName
        = database.isEmpty() ? QStringLiteral("current_schema()") : quotedLiteral(database.toLower());
    for (const SearchedTable &t : searchedTables()) {
        const QString table = t.table.toLower();
        if (!exists(db,
                QStringLiteral("SELECT 1 FROM pg_tables WHERE schemaname = %1 AND tablename = ?").arg(schemaName),
                { table }))
            continue;
        const auto has = [&](const QString &index) {
            return exists(db,
                QStringLiteral("SELECT 1 FROM pg_indexes WHERE schemaname = %1 AND indexname = ?").arg(schemaName),
                { index });
        };
        for (const QString &column : t.columns) {
            const QString c = column.toLower();
            if (!has(table + QStringLiteral("_find_") + c))
                exec(db, QStringLiteral("CREATE INDEX IF NOT EXISTS %1_find_%2 ON %3%1 (%2)").arg(table, c, schema));
            if (trigrams && !has(table + QStringLiteral("_trgm_") + c))
                exec(db,
                    QStringLiteral("CREATE INDEX IF NOT EXISTS %1_trgm_%2 ON %3%1 USING gin (%2 public.gin_trgm_ops)")
                        .arg(table, c, schema));
        }
    }
}

} // namespace tessaro::server

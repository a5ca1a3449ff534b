#include "storage/PostgresDriver.h"
#include "storage/Storage.h"
#include "storage/StorageError.h"

#include <QRegularExpression>
#include <QSqlQuery>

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
    QSqlDatabase db = connect(connectionName, readOnly ? m_settings.reader() : m_settings.user);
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

void PostgresDriver::ensureReader(QSqlDatabase &db)
{
    if (!exists(db, QStringLiteral("SELECT 1 FROM pg_roles WHERE rolname = ?"), {m_settings.reader()}))
        exec(db, QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD %2")
                         .arg(quotedIdentifier(m_settings.reader()), quotedLiteral(m_settings.password)));
}

void PostgresDriver::createSystem()
{
    const QString name = QStringLiteral("tessaro-create-system");
    {
        QSqlDatabase db = connect(name, m_settings.user);
        if (exists(db, QStringLiteral("SELECT 1 FROM pg_tables WHERE schemaname = 'public' AND tablename = 'orvma'"), {}))
            throw StorageError(QStringLiteral("The system database exists already in %1").arg(m_settings.database));
        ensureReader(db);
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
        ensureReader(db);
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

void PostgresDriver::finishCreate(QSqlDatabase &db, const QString &database)
{
    const QString schema = database.isEmpty() ? QStringLiteral("public") : database;
    const QString reader = quotedIdentifier(m_settings.reader());
    exec(db, QStringLiteral("GRANT USAGE ON SCHEMA %1 TO %2").arg(schema, reader));
    exec(db, QStringLiteral("GRANT SELECT ON ALL TABLES IN SCHEMA %1 TO %2").arg(schema, reader));
    if (database.isEmpty())
        exec(db, QStringLiteral("REVOKE ALL ON %1 FROM %2").arg(QLatin1String(CredentialsTable), reader));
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

void PostgresDriver::setClientGuard(QSqlDatabase &db, bool on)
{
    // The guard is the reader role itself, on a read-only connection;
    // a statement cannot take it off.
    if (on && db.userName() != m_settings.reader())
        throw StorageError(QStringLiteral("Client SQL needs a read-only connection"));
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

} // namespace tessaro::server

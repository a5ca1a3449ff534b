#include "storage/SqliteDriver.h"
#include "storage/ClientScope.h"
#include "storage/SearchColumns.h"
#include "storage/SqliteClientFunctions.h"
#include "storage/SqliteMemoryBudget.h"
#include "storage/StorageError.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QReadWriteLock>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlResult>
#include <optional>
#include <sqlite3.h>
#include <utility>

namespace tessaro::server {

namespace {

// Client SQL reads the system tables it may through views of our own; the
// views read the real tables under names that are drawn at random for the
// process, so that a statement cannot pose as one of them (a common table
// expression of the same name would pass for a view).
const QString &innerPrefix()
{
    static const QString prefix
        = QStringLiteral("scope_%1_").arg(QRandomGenerator::system()->generate64(), 16, 16, QLatin1Char('0'));
    return prefix;
}

// Functions no query needs: loading code, the tokenizer hook that hands
// out a process address, and file access of extensions.
bool deniedFunction(const char *name)
{
    static const char *const denied[] = { "load_extension", "fts3_tokenizer", "readfile", "writefile", "edit",
        "zipfile", "sqlar_compress", "sqlar_uncompress" };
    for (const char *d : denied) {
        if (qstricmp(name, d) == 0)
            return true;
    }
    return false;
}

bool isSchemaTable(const char *table)
{
    return qstrnicmp(table, "sqlite_", 7) == 0;
}

// The system database's tables that client SQL does not see through a view
// of its own, upper case; the same for every connection of the process.
struct HiddenTables {
    QReadWriteLock lock;
    QSet<QString> names;
};

HiddenTables &hiddenTables()
{
    static HiddenTables tables;
    return tables;
}

bool isHiddenSystemTable(const char *table)
{
    HiddenTables &hidden = hiddenTables();
    QReadLocker lock(&hidden.lock);
    return hidden.names.contains(QString::fromUtf8(table).toUpper());
}

thread_local bool t_declaringTable = false;

// Allows what a SELECT needs and nothing else: the session company's
// database, the scoped views and, through them alone, the system tables.
int clientGuard(void *, int action, const char *arg1, const char *arg2, const char *database, const char *inner)
{
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_RECURSIVE:
        return SQLITE_OK;
    case SQLITE_FUNCTION:
        return arg2 && deniedFunction(arg2) ? SQLITE_DENY : SQLITE_OK;
    case SQLITE_UPDATE:
        // A virtual table (the trigram index) declaring its columns when a
        // connection first reaches it is authorised as an update of the
        // schema table, each column, then a read of its row id. No client
        // statement updates anything (the connection is read-only besides).
        t_declaringTable
            = arg1 && qstricmp(arg1, "sqlite_master") == 0 && database && qstricmp(database, "main") == 0 && !inner;
        return t_declaringTable ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_PRAGMA:
        // The trigram index asks whether the file changed; that and nothing else.
        return arg1 && qstricmp(arg1, "data_version") == 0 && !arg2 ? SQLITE_OK : SQLITE_DENY;
    case SQLITE_READ: {
        if (std::exchange(t_declaringTable, false) && arg1 && qstricmp(arg1, "sqlite_master") == 0 && arg2
            && qstricmp(arg2, "ROWID") == 0)
            return SQLITE_OK;
        if (!arg1 || isSchemaTable(arg1) || qstricmp(arg1, CredentialsTable) == 0)
            return SQLITE_DENY;
        // A read without columns ("SELECT COUNT(*) FROM t") names the table
        // as written, without a database when unqualified: one of the system
        // tables is refused then, as a read of its columns would be.
        if (arg2 && !*arg2 && !database && isHiddenSystemTable(arg1))
            return SQLITE_DENY;
        // No database: a common table expression's own rows.
        if (database && qstricmp(database, "main") == 0)
            return inner && QLatin1String(inner).startsWith(innerPrefix(), Qt::CaseInsensitive) ? SQLITE_OK
                                                                                                : SQLITE_DENY;
        // The views themselves and the one company database attached.
        return SQLITE_OK;
    }
    default:
        return SQLITE_DENY;
    }
}

// The time limit of the client statement the thread runs, if any.
thread_local std::optional<QDeadlineTimer> t_deadline;
// What it may allocate: a row as large as the answer, read as UTF-16 (the
// driver asks for text so), and one value being built.
thread_local std::optional<SqliteMemoryBudget> t_memory;

int progress(void *)
{
    if (StorageDriver::threadStopped())
        return 1;
    if (!t_deadline)
        return 0;
    if (t_deadline->hasExpired())
        return 1;
    const StorageDriver::CancelCheck gone = StorageDriver::cancelCheck();
    return gone && gone() ? 1 : 0;
}

sqlite3 *handleOf(QSqlDatabase &db)
{
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        throw StorageError(QStringLiteral("The connection is not an SQLite connection"));
    sqlite3 *handle = *static_cast<sqlite3 *const *>(v.constData());
    if (!handle)
        throw StorageError(QStringLiteral("The SQLite connection is not open"));
    return handle;
}

void exec(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        throw StorageError(sql, q.lastError());
}

// Once a checkpoint has copied the log back, the next write cuts it to this
// size: a log that a long read let grow does not keep its size for good.
void limitJournal(QSqlDatabase &db, const QString &schema)
{
    exec(db, QStringLiteral("PRAGMA \"%1\".journal_size_limit = %2").arg(schema).arg(SqliteDriver::JournalLimitBytes));
}

} // namespace

SqliteDriver::SqliteDriver(const QString &folder, int busyTimeoutMs)
    : m_folder(folder)
    , m_busyTimeoutMs(busyTimeoutMs)
{
}

QString SqliteDriver::systemPath() const
{
    return m_folder.filePath(QStringLiteral("system.sqlite"));
}

QString SqliteDriver::companyPath(const QString &database) const
{
    return m_folder.filePath(database + QStringLiteral(".sqlite"));
}

QSqlDatabase SqliteDriver::open(const QString &connectionName, const QStringList &companies, bool readOnly)
{
    if (!QFileInfo::exists(systemPath()))
        throw StorageError(QStringLiteral("No system database at %1").arg(systemPath()));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(systemPath());
    QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(m_busyTimeoutMs);
    if (readOnly)
        options += QStringLiteral(";QSQLITE_OPEN_READONLY");
    db.setConnectOptions(options);
    if (!db.open())
        throw StorageError(QStringLiteral("Cannot open %1").arg(systemPath()), db.lastError());
    limitJournal(db, QStringLiteral("main"));
    for (const QString &company : companies)
        attachCompany(db, company);
    return db;
}

void SqliteDriver::attachCompany(QSqlDatabase &db, const QString &database)
{
    if (!isValidDatabaseName(database))
        throw StorageError(QStringLiteral("Invalid database name \"%1\"").arg(database));
    const QString path = companyPath(database);
    if (!QFileInfo::exists(path))
        throw StorageError(QStringLiteral("No company database %1 at %2").arg(database, path));
    QSqlQuery q(db);
    q.prepare(QStringLiteral("ATTACH DATABASE ? AS \"%1\"").arg(database));
    q.addBindValue(path);
    if (!q.exec())
        throw StorageError(QStringLiteral("Cannot attach %1").arg(database), q.lastError());
    limitJournal(db, database);
}

QSqlDatabase SqliteDriver::openCompany(const QString &connectionName, const QString &database)
{
    if (!isValidDatabaseName(database))
        throw StorageError(QStringLiteral("Invalid database name \"%1\"").arg(database));
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(companyPath(database));
    if (!QFileInfo::exists(companyPath(database)) || !db.open())
        throw StorageError(QStringLiteral("Cannot open %1").arg(companyPath(database)), db.lastError());
    return db;
}

void SqliteDriver::createFile(const QString &path)
{
    if (QFileInfo::exists(path))
        throw StorageError(QStringLiteral("%1 exists already").arg(path));
    if (!m_folder.exists()) {
        if (!m_folder.mkpath(QStringLiteral(".")))
            throw StorageError(QStringLiteral("Cannot create the folder %1").arg(m_folder.path()));
        QFile::setPermissions(
            m_folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    // Created empty and owner-only before SQLite opens it: the file will
    // hold password hashes and personal data.
    {
        QFile file(path);
        if (!file.open(QIODevice::NewOnly | QIODevice::WriteOnly))
            throw StorageError(QStringLiteral("Cannot create %1: %2").arg(path, file.errorString()));
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    const QString name = QStringLiteral("tessaro-create-") + path;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open())
            throw StorageError(QStringLiteral("Cannot create %1").arg(path), db.lastError());
        // Readers keep reading while a session saves.
        exec(db, QStringLiteral("PRAGMA journal_mode=WAL"));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

void SqliteDriver::createSystem()
{
    createFile(systemPath());
}

void SqliteDriver::createCompany(const QString &database)
{
    if (!isValidDatabaseName(database))
        throw StorageError(QStringLiteral("Invalid database name \"%1\"").arg(database));
    createFile(companyPath(database));
}

QString SqliteDriver::companyTable(const QString &database, const QString &table) const
{
    return database + QLatin1Char('.') + table;
}

void SqliteDriver::rememberHiddenTables(QSqlDatabase &db, const QList<ScopedTable> &scoped)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT name FROM main.sqlite_master WHERE type IN ('table', 'view')")))
        throw StorageError(QStringLiteral("Cannot read the system tables"), q.lastError());
    QSet<QString> names;
    while (q.next())
        names.insert(q.value(0).toString().toUpper());
    for (const ScopedTable &t : scoped)
        names.remove(t.name.toUpper());
    HiddenTables &hidden = hiddenTables();
    QWriteLocker lock(&hidden.lock);
    hidden.names.unite(names);
}

void SqliteDriver::setClientScope(QSqlDatabase &db, const QString &database)
{
    sqlite3 *handle = handleOf(db);
    sqlite3_set_authorizer(handle, nullptr, nullptr);
    // Temporary views live with the connection and shadow the system
    // tables of the same names.
    const QList<ScopedTable> tables = clientSystemTables(QStringLiteral("main."), database);
    rememberHiddenTables(db, tables);
    for (const ScopedTable &t : tables) {
        const QString inner = innerPrefix() + t.name;
        exec(db, QStringLiteral("CREATE TEMP VIEW IF NOT EXISTS \"%1\" AS %2").arg(inner, t.select));
        exec(db,
            QStringLiteral("CREATE TEMP VIEW IF NOT EXISTS \"%1\" AS SELECT * FROM temp.\"%2\"").arg(t.name, inner));
    }
    sqlite3_limit(
        handle, SQLITE_LIMIT_LENGTH, int(qBound(qint64(1024), clientLimits().maxValueBytes, qint64(1'000'000'000))));
    sqlite3_progress_handler(handle, 1000, progress, nullptr);
    installClientFunctions(handle);
    sqlite3_set_authorizer(handle, clientGuard, nullptr);
}

void SqliteDriver::beginClientStatement(QSqlDatabase &, const QDeadlineTimer &deadline)
{
    t_deadline = deadline;
    t_memory.reset();
    const ClientLimits &limits = clientLimits();
    if (limits.maxResultBytes > 0)
        t_memory.emplace(2 * limits.maxResultBytes + limits.maxValueBytes);
}

void SqliteDriver::endClientStatement(QSqlDatabase &)
{
    t_deadline.reset();
    t_memory.reset();
}

namespace {

sqlite3_stmt *statementOf(const QSqlQuery &query)
{
    const QVariant handle = query.result() ? query.result()->handle() : QVariant();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3_stmt*") != 0)
        return nullptr;
    return *static_cast<sqlite3_stmt *const *>(handle.constData());
}

// One step of `statement` underneath its query; false at the end of its
// rows or on a failure (in `error`), the query then finished: past its end
// the statement would start again.
bool stepUnder(QSqlQuery &query, sqlite3_stmt *statement, QSqlError &error)
{
    const int rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        error = QSqlError(QStringLiteral("Unable to fetch row"),
            QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(statement))), QSqlError::StatementError,
            QString::number(rc));
    query.finish();
    return false;
}

} // namespace

qint64 SqliteDriver::skipRows(QSqlQuery &query, qint64 rows, QSqlError &error)
{
    // The driver reads every column of every row it steps to; rows only
    // passed over are stepped past underneath it. Its first row is read
    // at once by the run itself and is taken through it.
    sqlite3_stmt *statement = rows > 1 ? statementOf(query) : nullptr;
    if (!statement)
        return StorageDriver::skipRows(query, rows, error);
    if (!query.next()) {
        error = query.lastError();
        return 0;
    }
    for (qint64 passed = 1; passed < rows; ++passed) {
        if (!stepUnder(query, statement, error))
            return passed;
    }
    return rows;
}

bool SqliteDriver::clientMemoryCut() const
{
    return t_memory && SqliteMemoryBudget::exceeded();
}

QString SqliteDriver::passingFirstRows(const QString &sql) const
{
    // The offset is counted before a row's columns are read, where the
    // statement is flattened into this one. The line break ends a comment
    // the text may end in.
    return QStringLiteral("SELECT * FROM (") + sql + QStringLiteral("\n) LIMIT -1 OFFSET ?");
}

bool SqliteDriver::nextRow(QSqlQuery &query, int columns, QVariantList &values, QSqlError &error)
{
    // The driver would read every column of each row, its text converted to
    // UTF-16 inside the database first: the rows after the first (which the
    // run itself read) are stepped and read underneath it, as UTF-8.
    sqlite3_stmt *statement = statementOf(query);
    if (!statement)
        return StorageDriver::nextRow(query, columns, values, error);
    if (query.at() == QSql::BeforeFirstRow) {
        if (!query.next()) {
            error = query.lastError();
            return false;
        }
    } else if (!stepUnder(query, statement, error)) {
        return false;
    }
    const QSql::NumericalPrecisionPolicy precision = query.numericalPrecisionPolicy();
    values.resize(columns);
    for (int i = 0; i < columns; ++i) {
        QVariant &value = values[i];
        switch (sqlite3_column_type(statement, i)) {
        case SQLITE_INTEGER:
            value = qlonglong(sqlite3_column_int64(statement, i));
            break;
        case SQLITE_FLOAT:
            if (precision == QSql::LowPrecisionInt32)
                value = sqlite3_column_int(statement, i);
            else if (precision == QSql::LowPrecisionInt64)
                value = qlonglong(sqlite3_column_int64(statement, i));
            else
                value = sqlite3_column_double(statement, i);
            break;
        case SQLITE_NULL:
            value = QVariant(QMetaType::fromType<QString>());
            break;
        case SQLITE_BLOB:
            value = QByteArray(
                static_cast<const char *>(sqlite3_column_blob(statement, i)), sqlite3_column_bytes(statement, i));
            break;
        default:
            value = QString::fromUtf8(
                reinterpret_cast<const char *>(sqlite3_column_text(statement, i)), sqlite3_column_bytes(statement, i));
            break;
        }
    }
    return true;
}

ClientFailure SqliteDriver::classify(const QSqlError &error) const
{
    // The driver's code is the primary result code, or an extended one.
    const int code = error.nativeErrorCode().toInt() & 0xff;
    switch (code) {
    case SQLITE_INTERRUPT:
        return ClientFailure::TimedOut;
    case SQLITE_TOOBIG:
        return ClientFailure::TooLarge;
    case SQLITE_NOMEM:
        // Short of memory with the budget counting: the budget refused it.
        return SqliteMemoryBudget::installed() ? ClientFailure::TooMany : ClientFailure::Failed;
    case SQLITE_AUTH:
    case SQLITE_READONLY:
        return ClientFailure::Refused;
    default:
        break;
    }
    const QString text = error.databaseText();
    if (text.contains(QLatin1String("not authorized")) || text.contains(QLatin1String("prohibited")))
        return ClientFailure::Refused;
    if (text.contains(QLatin1String("interrupted")))
        return ClientFailure::TimedOut;
    if (text.contains(QLatin1String("too big")))
        return ClientFailure::TooLarge;
    return ClientFailure::Failed;
}

QString SqliteDriver::duplicateColumn(const QString &detail, const QString &) const
{
    // "UNIQUE constraint failed: CNDTA.TA008, CNDTA.TA009", or for an index
    // on an expression "UNIQUE constraint failed: index 'CNDTA_TA008'"
    // (the index is named after its table and column).
    static const QRegularExpression unique(QStringLiteral("UNIQUE constraint failed: [A-Za-z0-9_]+\\.([A-Za-z0-9_]+)"));
    static const QRegularExpression index(
        QStringLiteral("UNIQUE constraint failed: index '[A-Za-z0-9]+_([A-Za-z0-9_]+)'"));
    const QString column = unique.match(detail).captured(1);
    return column.isEmpty() ? index.match(detail).captured(1).toUpper() : column;
}

QList<ColumnInfo> SqliteDriver::columns(QSqlDatabase &db, const QString &database, const QString &table)
{
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    if (!identifier.match(table).hasMatch() || (!database.isEmpty() && !isValidDatabaseName(database)))
        throw StorageError(QStringLiteral("Invalid table name \"%1\"").arg(table));
    const QString schema = database.isEmpty() ? QStringLiteral("main") : database;
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA \"%1\".table_info(\"%2\")").arg(schema, table)))
        throw StorageError(QStringLiteral("Cannot read the columns of %1").arg(table), q.lastError());
    static const QRegularExpression sized(QStringLiteral("^\\s*([A-Za-z ]+?)\\s*\\(\\s*(\\d+)"));
    QList<ColumnInfo> result;
    while (q.next()) {
        ColumnInfo c;
        c.name = q.value(1).toString();
        c.type = q.value(2).toString().toUpper().trimmed();
        const auto m = sized.match(c.type);
        if (m.hasMatch()) {
            c.type = m.captured(1);
            c.size = m.captured(2).toInt();
        }
        c.keyPosition = q.value(5).toInt();
        result.append(c);
    }
    if (result.isEmpty())
        throw StorageError(QStringLiteral("No table %1").arg(table));
    return result;
}

QString SqliteDriver::schemaVersion(QSqlDatabase &db)
{
    // Each file counts its own schema changes.
    QSqlQuery list(db);
    if (!list.exec(QStringLiteral("PRAGMA database_list")))
        return {};
    QStringList names;
    while (list.next())
        names.append(list.value(1).toString());
    list = QSqlQuery();
    QStringList versions;
    for (const QString &name : std::as_const(names)) {
        if (name != QLatin1String("main") && !isValidDatabaseName(name))
            continue;
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("PRAGMA %1.schema_version").arg(name)) && q.next())
            versions.append(name.toLower() + QLatin1Char('=') + q.value(0).toString());
    }
    return versions.join(QLatin1Char(';'));
}

void SqliteDriver::prepareSearch(QSqlDatabase &db, const QString &database)
{
    const QString schema = database.isEmpty() ? QString() : QStringLiteral("\"%1\".").arg(database);
    const auto has = [&](const QString &name) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT 1 FROM %1sqlite_master WHERE name = ? COLLATE NOCASE").arg(schema));
        q.addBindValue(name);
        if (!q.exec())
            throw StorageError(QStringLiteral("Cannot read the tables of %1").arg(database), q.lastError());
        return q.next();
    };
    for (const SearchedTable &t : searchedTables()) {
        if (!has(t.table))
            continue;
        const QString trigrams = trigramTable(t.table);
        bool missing = !has(trigrams);
        for (const QString &column : t.columns)
            missing |= !has(t.table + QStringLiteral("_FIND_") + column);
        for (const char *suffix : { "_AI", "_AU", "_AD" })
            missing |= !has(trigrams + QLatin1String(suffix));
        if (!missing)
            continue;
        const QString columns = t.columns.join(QStringLiteral(", "));
        const QString newValues = QStringLiteral("new.") + t.columns.join(QStringLiteral(", new."));
        exec(db, QStringLiteral("SAVEPOINT prepare_search"));
        try {
            for (const QString &column : t.columns)
                exec(db,
                    QStringLiteral("CREATE INDEX IF NOT EXISTS %1%2_FIND_%3 ON %2 (%3)").arg(schema, t.table, column));
            const bool fresh = !has(trigrams);
            if (fresh) {
                // Without positions: a pattern only asks which rows hold its trigrams.
                exec(db,
                    QStringLiteral("CREATE VIRTUAL TABLE %1%2 USING fts5(%3, tokenize='trigram', detail=none)")
                        .arg(schema, trigrams, columns));
            }
            exec(db,
                QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1%2_AI AFTER INSERT ON %3 BEGIN "
                               "INSERT INTO %2 (rowid, %4) VALUES (new.rowid, %5); END")
                    .arg(schema, trigrams, t.table, columns, newValues));
            exec(db,
                QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1%2_AU AFTER UPDATE OF %4 ON %3 BEGIN "
                               "DELETE FROM %2 WHERE rowid = old.rowid; "
                               "INSERT INTO %2 (rowid, %4) VALUES (new.rowid, %5); END")
                    .arg(schema, trigrams, t.table, columns, newValues));
            exec(db,
                QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1%2_AD AFTER DELETE ON %3 BEGIN "
                               "DELETE FROM %2 WHERE rowid = old.rowid; END")
                    .arg(schema, trigrams, t.table));
            if (fresh)
                exec(db,
                    QStringLiteral("INSERT INTO %1%2 (rowid, %3) SELECT rowid, %3 FROM %1%4")
                        .arg(schema, trigrams, columns, t.table));
            exec(db, QStringLiteral("RELEASE prepare_search"));
        } catch (...) {
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK TO prepare_search"));
            QSqlQuery(db).exec(QStringLiteral("RELEASE prepare_search"));
            throw;
        }
    }
}

QString SqliteDriver::searchable(const QString &condition, const QString &database, const QString &table) const
{
    const SearchedTable *searched = searchedTable(table);
    return searched ? withSqliteSearch(condition, *searched, companyTable(database, trigramTable(searched->table)))
                    : condition;
}

} // namespace tessaro::server

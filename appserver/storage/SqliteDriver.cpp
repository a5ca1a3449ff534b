#include "storage/SqliteDriver.h"
#include "storage/StorageError.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlQuery>
#include <sqlite3.h>

namespace tessaro::server {

namespace {

// Allows what a SELECT needs and nothing else; the credentials table stays
// unreadable even to a SELECT.
int clientGuard(void *, int action, const char *arg1, const char *, const char *, const char *)
{
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE:
        return SQLITE_OK;
    case SQLITE_READ:
        return arg1 && qstricmp(arg1, CredentialsTable) == 0 ? SQLITE_DENY : SQLITE_OK;
    default:
        return SQLITE_DENY;
    }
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

QSqlDatabase SqliteDriver::open(const QString &connectionName, const QStringList &companies,
                                bool readOnly)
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
        QFile::setPermissions(m_folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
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

void SqliteDriver::setClientGuard(QSqlDatabase &db, bool on)
{
    sqlite3_set_authorizer(handleOf(db), on ? clientGuard : nullptr, nullptr);
}

QList<ColumnInfo> SqliteDriver::columns(QSqlDatabase &db, const QString &database,
                                        const QString &table)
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

} // namespace tessaro::server

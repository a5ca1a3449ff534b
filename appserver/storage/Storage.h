#pragma once

#include "storage/StorageDriver.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariantList>
#include <QStringList>
#include <memory>

namespace tessaro::server {

// The server's data: a driver and the company databases it knows. Hands out
// one read-write connection per thread (a Qt SQL connection belongs to the
// thread that opened it) and separate read-only connections for cursors
// over client conditions. Failures raise StorageError.
class Storage
{
public:
    explicit Storage(std::unique_ptr<StorageDriver> driver);
    ~Storage();
    Storage(const Storage &) = delete;
    Storage &operator=(const Storage &) = delete;

    StorageDriver &driver() const { return *m_driver; }

    // This thread's read-write connection, with every known company attached.
    QSqlDatabase connection();

    // A read-only connection of its own for `database` (a company database),
    // for a cursor that outlives one call. Close it with releaseConnection().
    QSqlDatabase openReadConnection(const QString &database);
    static void releaseConnection(const QString &connectionName);

    // The company databases the system database lists (ORVMB).
    QStringList companyDatabases();
    bool isCompanyDatabase(const QString &database);

    // Client SQL keeps its table prefixes: "$$TABLE" and "NAME..TABLE" name
    // tables of a company database. Resolves both outside quoted text;
    // "NAME.." must be `database` itself, else StorageError.
    QString resolve(const QString &sql, const QString &database) const;

private:
    struct ThreadConnection;
    std::unique_ptr<StorageDriver> m_driver;
    QString m_id;
};

// A write transaction on a connection; rolled back unless committed.
class WriteTransaction
{
public:
    WriteTransaction(Storage &storage, QSqlDatabase db);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction &) = delete;
    WriteTransaction &operator=(const WriteTransaction &) = delete;

    void commit();

private:
    QSqlDatabase m_db;
    bool m_open = false;
};

// Prepares and runs `sql` with ? values; raises StorageError naming `what`.
QSqlQuery execQuery(const QSqlDatabase &db, const QString &sql, const QVariantList &values,
                    const QString &what = QStringLiteral("The statement failed"));

// Runs a script of statements separated by ";" at line ends (quoted text may
// hold ";" and line breaks). "$$" prefixes are resolved against `database`.
void runScript(Storage &storage, QSqlDatabase &db, const QString &script, const QString &database = {});
QStringList splitStatements(const QString &script);

} // namespace tessaro::server

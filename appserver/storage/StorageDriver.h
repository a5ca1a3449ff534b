#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace tessaro::server {

// What the server needs to know of a table column to describe it to clients.
struct ColumnInfo {
    QString name;
    QString type; // declared type, upper case: VARCHAR, DOUBLE PRECISION, INTEGER, TEXT
    int size = 0; // declared length of a text column, 0 otherwise
    int keyPosition = 0; // 1-based position in the primary key, 0 when not a key column
};

// Everything that differs between the database systems the server stores
// its data in. The server's other classes write portable SQL and ask the
// driver for the rest. Failures raise StorageError.
class StorageDriver
{
public:
    virtual ~StorageDriver();

    virtual QString name() const = 0;

    // Opens a connection under `connectionName` in the calling thread, on
    // the system database with the company databases `companies` reachable.
    // A read-only connection cannot change anything at all.
    virtual QSqlDatabase open(const QString &connectionName, const QStringList &companies,
                              bool readOnly) = 0;
    // Makes one more company database reachable on an open connection.
    virtual void attachCompany(QSqlDatabase &db, const QString &database) = 0;
    // A connection on which unqualified table names are those of one company
    // database; for creating and seeding it.
    virtual QSqlDatabase openCompany(const QString &connectionName, const QString &database) = 0;
    // Creates an empty system database or company database (for --init-db).
    virtual void createSystem() = 0;
    virtual void createCompany(const QString &database) = 0;
    // Called once the tables of a new database exist (`database` empty for
    // the system database), e.g. to grant the client role its reading.
    virtual void finishCreate(QSqlDatabase & /*db*/, const QString & /*database*/) {}

    // How SQL names a table of a company database.
    virtual QString companyTable(const QString &database, const QString &table) const = 0;
    // Starts a transaction that takes the write lock at once, so that two
    // sessions numbering documents wait for each other instead of failing.
    virtual QString beginWrite() const = 0;
    // Appended to the read of a row that the transaction is about to change
    // or delete, so that no other session changes it in between (" FOR
    // UPDATE" where rows are locked one by one; empty where beginWrite()
    // already holds the whole database).
    virtual QString lockRowClause() const { return {}; }
    // Serialises numbering of one table and prefix within the running
    // write transaction (nothing to do where beginWrite() locks everything).
    virtual void lockNumbering(QSqlDatabase & /*db*/, const QString & /*key*/) {}
    // Whether beginWrite() takes the whole database, so that the server
    // lets one writer in at a time rather than have the others poll.
    virtual bool serialisesWriters() const { return false; }

    // While on, statements prepared on `db` can only read, and not read the
    // credentials table. Used for SQL text that comes from a client.
    virtual void setClientGuard(QSqlDatabase &db, bool on) = 0;

    // Columns of a table, in table order; `database` empty for the system database.
    virtual QList<ColumnInfo> columns(QSqlDatabase &db, const QString &database,
                                      const QString &table) = 0;

    // A text that changes whenever a table of the databases reachable on
    // `db` is created, dropped or altered; cached layouts are dropped when
    // it does. Empty: the driver cannot tell (layouts are then kept).
    virtual QString schemaVersion(QSqlDatabase & /*db*/) { return {}; }

    // Whether a cursor may stream its rows while other statements run on
    // the same connection (PostgreSQL's streaming mode holds the connection
    // until the last row is read, so its cursors take the whole result).
    virtual bool streamsWhileBusy() const { return true; }

    // The SQL dialect reported to clients (1: "||" concatenation).
    virtual int sqlDialect() const { return 1; }
};

// The table whose rows hold password hashes; client SQL may never read it.
inline constexpr const char *CredentialsTable = "ADMPW";

// Company database names become SQL identifiers and file names: letters,
// digits and underscores, starting with a letter, at most 20 characters.
bool isValidDatabaseName(const QString &name);

} // namespace tessaro::server

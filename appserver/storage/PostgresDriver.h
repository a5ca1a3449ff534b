#pragma once

#include "storage/StorageDriver.h"

namespace tessaro::server {

// Where the PostgreSQL data is and who the server is there. The password is
// the same for both roles and never comes from a configuration file in the
// clear (see daemon/StorageConfig).
struct PostgresSettings {
    QString host = QStringLiteral("127.0.0.1");
    int port = 5432;
    QString database;
    QString user;
    QString password;
    // The start of the roles client SQL runs as, one per company database
    // (reader() + "_" + database): each reads its company's schema and
    // the views of the system tables kept for it, and changes nothing.
    // Empty: user + "_reader".
    QString readerUser;
    // Limits that keep one stopped or vanished server from holding up the
    // others: how long a statement waits for a lock, how long a transaction
    // may sit idle before PostgreSQL ends its session (freeing its locks),
    // and TCP keepalives on both ends so that a dead peer is noticed
    // within about idle + 3 x interval seconds. 0 switches a limit off.
    int lockTimeoutMs = 10'000;
    int idleInTransactionMs = 30'000;
    int keepAliveIdleS = 10;
    int keepAliveIntervalS = 5;
    int connectTimeoutS = 10;

    QString reader() const { return readerUser.isEmpty() ? user + QStringLiteral("_reader") : readerUser; }
    QString companyReader(const QString &database) const { return (reader() + QLatin1Char('_') + database).toLower(); }
};

// PostgreSQL: one database; the system tables in the schema "public" and one
// schema per company database, so that "NAME.TABLE" names a company's table
// as it does with SQLite's attached files. Writers lock rows and numbering
// keys one by one instead of the whole database.
class PostgresDriver : public StorageDriver
{
public:
    explicit PostgresDriver(PostgresSettings settings);

    QString name() const override { return QStringLiteral("postgres"); }
    QSqlDatabase open(const QString &connectionName, const QStringList &companies, bool readOnly) override;
    void attachCompany(QSqlDatabase &db, const QString &database) override;
    QSqlDatabase openCompany(const QString &connectionName, const QString &database) override;
    void createSystem() override;
    void createCompany(const QString &database) override;
    void finishCreate(QSqlDatabase &db, const QString &database) override;
    QString companyTable(const QString &database, const QString &table) const override;
    // PostgreSQL's LIKE heeds case.
    QString caseBlindLike() const override { return QStringLiteral("ILIKE"); }
    void prepareSearch(QSqlDatabase &db, const QString &database) override;
    QString beginWrite() const override { return QStringLiteral("BEGIN"); }
    QString lockRowClause() const override { return QStringLiteral(" FOR UPDATE"); }
    void lockNumbering(QSqlDatabase &db, const QString &key) override;
    void setClientScope(QSqlDatabase &db, const QString &database) override;
    void checkClientSql(const QString &sql) const override;
    void beginClientStatement(QSqlDatabase &db, const QDeadlineTimer &deadline) override;
    void endClientStatement(QSqlDatabase &db) override;
    QString sizeChecked(const QString &sql) const override;
    bool addsSizeColumn() const override { return true; }
    ClientFailure classify(const QSqlError &error) const override;
    QString duplicateColumn(const QString &detail, const QString &code) const override;
    QList<ColumnInfo> columns(QSqlDatabase &db, const QString &database, const QString &table) override;
    QString schemaVersion(QSqlDatabase &db) override;
    bool streamsWhileBusy() const override { return false; }
    QString keyLookup(const QString &table, const QString &columns, const QString &compared, const QString &condition,
                      int keys) const override;

    const PostgresSettings &settings() const { return m_settings; }

private:
    QSqlDatabase connect(const QString &connectionName, const QString &user);
    QString connectOptions() const;
    void requireName(const QString &database) const;
    void ensureRole(QSqlDatabase &db, const QString &role);
    // The schema of the scoped system views of a company database.
    static QString scopeSchema(const QString &database);
    void createScopeViews(QSqlDatabase &db, const QString &database);
    void revokeFromPublic(QSqlDatabase &db);

    PostgresSettings m_settings;
};

} // namespace tessaro::server

#pragma once

#include "storage/ClientScope.h"
#include "storage/StorageDriver.h"

#include <QDir>

namespace tessaro::server {

// The embedded default: one SQLite file for the system database
// ("system.sqlite") and one per company database ("<name>.sqlite"), all in
// one folder; company files are attached under the database name.
class SqliteDriver : public StorageDriver
{
public:
    // The size the write-ahead log of each file is cut back to.
    static constexpr qint64 JournalLimitBytes = 16 * 1024 * 1024;

    // A writer from outside this server is waited for up to `busyTimeoutMs`.
    explicit SqliteDriver(const QString &folder, int busyTimeoutMs = 15000);

    QString name() const override { return QStringLiteral("sqlite"); }
    QSqlDatabase open(const QString &connectionName, const QStringList &companies,
                      bool readOnly) override;
    void attachCompany(QSqlDatabase &db, const QString &database) override;
    QSqlDatabase openCompany(const QString &connectionName, const QString &database) override;
    void createSystem() override;
    void createCompany(const QString &database) override;
    QString companyTable(const QString &database, const QString &table) const override;
    QString beginWrite() const override { return QStringLiteral("BEGIN IMMEDIATE"); }
    bool serialisesWriters() const override { return true; }
    void setClientScope(QSqlDatabase &db, const QString &database) override;
    void beginClientStatement(QSqlDatabase &db, const QDeadlineTimer &deadline) override;
    void endClientStatement(QSqlDatabase &db) override;
    qint64 skipRows(QSqlQuery &query, qint64 rows, QSqlError &error) override;
    QString passingFirstRows(const QString &sql) const override;
    bool nextRow(QSqlQuery &query, int columns, QVariantList &values, QSqlError &error) override;
    ClientFailure classify(const QSqlError &error) const override;
    bool clientMemoryCut() const override;
    QString duplicateColumn(const QString &detail, const QString &code) const override;
    QList<ColumnInfo> columns(QSqlDatabase &db, const QString &database, const QString &table) override;
    QString schemaVersion(QSqlDatabase &db) override;
    void prepareSearch(QSqlDatabase &db, const QString &database) override;
    QString searchable(const QString &condition, const QString &database, const QString &table) const override;

    QString systemPath() const;
    QString companyPath(const QString &database) const;

private:
    void createFile(const QString &path);
    // Notes the system tables `db` holds beyond those scoped for clients.
    static void rememberHiddenTables(QSqlDatabase &db, const QList<ScopedTable> &scoped);

    QDir m_folder;
    int m_busyTimeoutMs;
};

} // namespace tessaro::server

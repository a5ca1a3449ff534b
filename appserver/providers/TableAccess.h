#pragma once

#include "storage/StorageDriver.h"

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariantMap>
#include <optional>

namespace tessaro::server {

class Storage;

// One table as the apply step writes it: its columns (the only names that
// ever reach SQL) and key, with row reads and writes by key. Each statement
// is prepared once and run for every row. Belongs to one connection and
// one thread. Raises StorageError with the database's text.
class TableAccess
{
public:
    // `database` empty for a system table. Raises for an unknown table.
    TableAccess(Storage &storage, QSqlDatabase db, const QString &database, const QString &table,
                const QStringList &keyFields);

    const QString &name() const { return m_name; }
    const QString &sqlName() const { return m_sqlName; }
    const QStringList &keyFields() const { return m_keys; }
    bool hasColumn(const QString &column) const;
    QString column(const QString &name) const; // as the table spells it; empty when missing
    int columnSize(const QString &name) const;
    // What a save checks of a stored row: the key, the row version and the
    // creator with the creator's group, those the table has.
    const QString &checkColumns() const { return m_checkColumns; }

    // Keys map column names (any case) to values.
    // With `forChange` the row stays locked for the running transaction.
    std::optional<QSqlRecord> read(const QVariantMap &key, const QString &columns = QStringLiteral("*"),
                                   bool forChange = false);
    void insert(const QVariantMap &values);
    void update(const QVariantMap &key, const QVariantMap &values);
    // Changes the row of `key` only while its FLAG is still `version`, and
    // answers its check columns as stored; nullopt when no such row is
    // there (gone, or changed since). One statement instead of a read and
    // a write.
    std::optional<QSqlRecord> updateVersion(const QVariantMap &key, double version, const QVariantMap &values);
    void remove(const QVariantMap &key);
    // Deletes the rows whose `columns` equal `values`.
    void removeWhere(const QStringList &columns, const QVariantList &values);
    // Keys of at most `max` rows whose `columns` equal `values` and that
    // `condition` (SQL over this table's columns) does not hold for: false
    // or unknown both count as outside.
    QList<QVariantMap> rowsOutside(
        const QString &condition, const QStringList &columns, const QVariantList &values, int max);

private:
    QString keyWhere(const QVariantMap &key, QVariantList &values) const;
    QString columnsWhere(const QStringList &columns) const; // "C = ?" each, joined by AND
    // Columns of the table among the names of values, spelled as the table
    // does; their values appended to bound in the same order.
    QStringList knownColumns(const QVariantMap &values, QVariantList &bound) const;
    QStringList assignments(const QVariantMap &values, QVariantList &bound) const; // "C = ?" each

    QSqlQuery &run(const QString &sql, const QVariantList &values);

    QSqlDatabase m_db;
    QString m_lockClause;
    QString m_checkColumns;
    QString m_name;
    QString m_sqlName;
    QStringList m_keys;
    QList<ColumnInfo> m_columns;
    QHash<QString, int> m_byName; // upper-case name -> index in m_columns
    QHash<QString, QSqlQuery> m_statements;
};

} // namespace tessaro::server

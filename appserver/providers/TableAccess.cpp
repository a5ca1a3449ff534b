/*
 * Reads and writes single rows of one table through prepared statements on a given connection. The
 * constructor learns the table's columns, resolves the key fields to their stored spelling and
 * fixes the company-qualified table name. The other methods build their SQL from these, bind
 * values positionally and run it through run(), which keeps each distinct text prepared for reuse.
 * Callers' column names are matched case-insensitively. Names the table lacks are skipped in
 * writes but raise in key and column tests.
 */
#include "providers/TableAccess.h"
#include "storage/Storage.h"
#include "storage/StorageError.h"

#include <QSqlQuery>

namespace tessaro::server {

TableAccess::TableAccess(Storage &storage, QSqlDatabase db, const QString &database, const QString &table,
                         const QStringList &keyFields)
    : m_db(std::move(db))
{
    // Names are indexed upper-cased, so lookups fold a caller's spelling to find the stored one.
    m_columns = storage.columns(database, table);
    for (int i = 0; i < m_columns.size(); ++i)
        m_byName.insert(m_columns.at(i).name.toUpper(), i);
    m_lockClause = storage.driver().lockRowClause();
    m_name = table;
    m_sqlName = database.isEmpty() ? table : storage.driver().companyTable(database, table);
    for (const QString &key : keyFields) {
        // Only the first word of a key field counts, so an entry such as CODE DESC names the
        // column CODE. A key the table lacks raises, and so does having no key at all.
        const QString c = column(key.trimmed().section(QLatin1Char(' '), 0, 0));
        if (c.isEmpty())
            throw StorageError(QStringLiteral("Table %1 has no key column %2").arg(table, key));
        m_keys.append(c);
    }
    if (m_keys.isEmpty())
        throw StorageError(QStringLiteral("Table %1 has no key").arg(table));
    // These are the columns updateVersion() returns: the keys, then FLAG, CREATOR and USR_GROUP
    // where the table has them and they are not already keys.
    QStringList checked = m_keys;
    for (const char *name : {"FLAG", "CREATOR", "USR_GROUP"}) {
        const QString c = column(QLatin1String(name));
        if (!c.isEmpty() && !checked.contains(c))
            checked.append(c);
    }
    m_checkColumns = checked.join(QStringLiteral(", "));
}

QString TableAccess::column(const QString &name) const
{
    // Names mostly come spelled as stored; only the others need folding.
    int i = m_byName.value(name, -1);
    if (i < 0)
        i = m_byName.value(name.toUpper(), -1);
    return i < 0 ? QString() : m_columns.at(i).name;
}

bool TableAccess::hasColumn(const QString &name) const
{
    return !column(name).isEmpty();
}

int TableAccess::columnSize(const QString &name) const
{
    // Returns 0 for a column the table lacks.
    int i = m_byName.value(name, -1);
    if (i < 0)
        i = m_byName.value(name.toUpper(), -1);
    return i < 0 ? 0 : m_columns.at(i).size;
}

// Each distinct text is prepared once and kept, and the query returned is that kept one. The next
// run of the same text binds and executes it again, so callers that read rows finish it before
// returning. A failed prepare raises and keeps nothing.
QSqlQuery &TableAccess::run(const QString &sql, const QVariantList &values)
{
    auto it = m_statements.find(sql);
    if (it == m_statements.end()) {
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        if (!q.prepare(sql))
            throw StorageError(QStringLiteral("The statement failed"), q.lastError());
        it = m_statements.insert(sql, q);
    }
    QSqlQuery &q = *it;
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    if (!q.exec())
        throw StorageError(QStringLiteral("The statement failed"), q.lastError());
    return q;
}

// Appends one value per key column to `values`, in key order and after any values already there. A
// key missing from `key` binds a null, which `= ?` never matches.
QString TableAccess::keyWhere(const QVariantMap &key, QVariantList &values) const
{
    QStringList tests;
    for (const QString &k : m_keys) {
        tests.append(k + QStringLiteral(" = ?"));
        values.append(key.value(k));
    }
    return tests.join(QStringLiteral(" AND "));
}

std::optional<QSqlRecord> TableAccess::read(const QVariantMap &key, const QString &columns, bool forChange)
{
    QVariantList values;
    const QString where = keyWhere(key, values);
    QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3").arg(columns, m_sqlName, where);
    // With `forChange` the driver's row-lock clause is added. Only the first matching row is
    // returned.
    if (forChange)
        sql += m_lockClause;
    QSqlQuery &q = run(sql, values);
    std::optional<QSqlRecord> row;
    if (q.next())
        row = q.record();
    q.finish();
    return row;
}

// Names and bound values stay aligned, in the map's key order. Keys that name no column are
// skipped without error.
QStringList TableAccess::knownColumns(const QVariantMap &values, QVariantList &bound) const
{
    QStringList names;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        int i = m_byName.value(it.key(), -1);
        if (i < 0)
            i = m_byName.value(it.key().toUpper(), -1);
        if (i < 0)
            continue;
        const ColumnInfo &info = m_columns.at(i);
        names.append(info.name);
        // An empty text is stored as the schema's '' (as rows from elsewhere
        // hold it), so that a test for '' finds it.
        const QVariant &v = it.value();
        // For example, a null for a VARCHAR column binds '', while a null for a numeric column
        // stays null.
        const bool text = info.type.contains(QLatin1String("CHAR")) || info.type == QLatin1String("TEXT");
        const bool null = v.isNull() || (v.typeId() == QMetaType::QString && v.toString().isNull());
        bound.append(text && null ? QVariant(QStringLiteral("")) : v);
    }
    return names;
}

QStringList TableAccess::assignments(const QVariantMap &values, QVariantList &bound) const
{
    QStringList sets = knownColumns(values, bound);
    for (QString &c : sets)
        c += QStringLiteral(" = ?");
    return sets;
}

void TableAccess::insert(const QVariantMap &values)
{
    QVariantList bound;
    const QStringList names = knownColumns(values, bound);
    const QStringList marks(names.size(), QStringLiteral("?"));
    run(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                .arg(m_sqlName, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
        bound);
}

void TableAccess::update(const QVariantMap &key, const QVariantMap &values)
{
    QVariantList bound;
    const QStringList sets = assignments(values, bound);
    // When nothing known is left to change, no statement runs. Key values are appended after the
    // SET values, the order of their marks.
    if (sets.isEmpty())
        return;
    const QString where = keyWhere(key, bound);
    run(QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(m_sqlName, sets.join(QStringLiteral(", ")), where), bound);
}

std::optional<QSqlRecord> TableAccess::updateVersion(const QVariantMap &key, double version, const QVariantMap &values)
{
    QVariantList bound;
    const QStringList sets = assignments(values, bound);
    const QString flag = column(QStringLiteral("FLAG"));
    // Unlike update(), an empty change or a table without FLAG raises.
    if (sets.isEmpty() || flag.isEmpty())
        throw StorageError(QStringLiteral("Nothing to change in %1").arg(m_name));
    // The row changes only while its flag equals `version`, with a null flag counting as 0.
    // nullopt means no row matched: the row is gone or carries another flag. A returned record
    // holds the check columns.
    const QString where = keyWhere(key, bound) + QStringLiteral(" AND COALESCE(%1, 0) = ?").arg(flag);
    bound.append(version);
    QSqlQuery &q = run(QStringLiteral("UPDATE %1 SET %2 WHERE %3 RETURNING %4")
                               .arg(m_sqlName, sets.join(QStringLiteral(", ")), where, m_checkColumns),
                       bound);
    std::optional<QSqlRecord> row;
    if (q.next())
        row = q.record();
    q.finish();
    return row;
}

void TableAccess::remove(const QVariantMap &key)
{
    QVariantList values;
    const QString where = keyWhere(key, values);
    run(QStringLiteral("DELETE FROM %1 WHERE %2").arg(m_sqlName, where), values);
}

QString TableAccess::columnsWhere(const QStringList &columns) const
{
    QStringList tests;
    for (const QString &name : columns) {
        const QString c = column(name);
        if (c.isEmpty())
            throw StorageError(QStringLiteral("Table %1 has no column %2").arg(m_name, name));
        tests.append(c + QStringLiteral(" = ?"));
    }
    return tests.join(QStringLiteral(" AND "));
}

void TableAccess::removeWhere(const QStringList &columns, const QVariantList &values)
{
    // `values` must follow `columns` in order, and an unknown column raises before anything runs.
    run(QStringLiteral("DELETE FROM %1 WHERE %2").arg(m_sqlName, columnsWhere(columns)), values);
}

// Returns the keys of rows that match the column tests but not `condition`, at most `max` of them,
// ordered by key. The CASE form also counts a row whose condition is NULL as outside, which NOT
// (condition) would skip.
QList<QVariantMap> TableAccess::rowsOutside(
    const QString &condition, const QStringList &columns, const QVariantList &values, int max)
{
    // The table keeps its own name as alias, so that a condition may name it.
    QSqlQuery &q = run(QStringLiteral("SELECT %1 FROM %2 %3 WHERE %4 AND CASE WHEN (%5) THEN 0 ELSE 1 END = 1 "
                                      "ORDER BY %1 LIMIT %6")
                           .arg(m_keys.join(QStringLiteral(", ")), m_sqlName, m_name, columnsWhere(columns), condition)
                           .arg(max),
        values);
    QList<QVariantMap> rows;
    while (q.next()) {
        QVariantMap key;
        for (int i = 0; i < m_keys.size(); ++i)
            key.insert(m_keys.at(i), q.value(i));
        rows.append(key);
    }
    q.finish();
    return rows;
}

} // namespace tessaro::server

/*
 * Reads check and lookup definitions from the system tables and runs their SQL. Both readers match
 * the name upper-cased and trimmed and the id trimmed, use only the first matching row, and give
 * nullopt when there is none. runDefinition resolves the SQL against the company database before
 * it builds the parameters, because those are derived from the resolved text.
 */
#include "services/Definitions.h"
#include "services/SqlRows.h"
#include "storage/Storage.h"

namespace tessaro::server {

std::optional<CheckDefinition> CheckDefinition::read(Storage &storage, const QString &table, const QString &id)
{
    QSqlQuery q = execQuery(storage.connection(), QStringLiteral("SELECT CK003, CK004, CK006 FROM ADMCK WHERE CK001 = ? AND CK002 = ?"),
                            {table.trimmed().toUpper(), id.trimmed()}, QStringLiteral("Cannot read the check definitions"));
    if (!q.next())
        return std::nullopt;
    CheckDefinition d;
    d.sql = q.value(0).toString();
    d.columns = SqlRows::columnList(q.value(1).toString());
    const QString kind = q.value(2).toString().trimmed().toUpper();
    // Any other kind, including an empty one, answers as Row; " q " trims and upper-cases to "Q"
    // and answers Rows.
    d.answer = kind == QLatin1String("N") ? Answer::Counted : kind == QLatin1String("Q") ? Answer::Rows : Answer::Row;
    return d;
}

std::optional<LookupDefinition> LookupDefinition::read(Storage &storage, const QString &name, const QString &id)
{
    QSqlQuery q = execQuery(storage.connection(), QStringLiteral("SELECT LK003, LK004, LK005 FROM ADMLK WHERE LK001 = ? AND LK002 = ?"),
                            {name.trimmed().toUpper(), id.trimmed()}, QStringLiteral("Cannot read the lookup definitions"));
    if (!q.next())
        return std::nullopt;
    LookupDefinition d;
    d.sql = q.value(0).toString();
    d.columns = SqlRows::columnList(q.value(1).toString());
    // Split on every comma without trimming; callers such as LookupLists trim each caption.
    d.captions = q.value(2).toString().split(QLatin1Char(','));
    return d;
}

QSqlQuery runDefinition(Storage &storage, const QString &database, const QString &sql, const Variant &values,
                        const QString &what)
{
    const QString resolved = storage.resolve(sql, database);
    // A single non-array value becomes a one-element list that fills the first "?".
    const VariantList list = values.isArray() ? values.toList() : VariantList{values};
    return execQuery(storage.connection(), resolved, SqlRows::parameters(resolved, list), what);
}

} // namespace tessaro::server

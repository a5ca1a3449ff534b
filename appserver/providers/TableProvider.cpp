/*
 * Reads a program's master and detail tables from the session's settings and serves them two ways:
 * as query specifications for reading, and as DocumentTables for writing. names() reads and checks
 * the table and key settings and finds each table's database; every spec and document build calls
 * it again, so the settings are read afresh each time. documentTables builds TableAccess objects
 * on the connection it is given, then adds the positional key links, the numbering columns and the
 * base-data limit. applyUpdates builds them inside storage.writeTogether on the connection handed
 * over there, while requireWithinLimit builds them on the session's own connection.
 */
#include "providers/TableProvider.h"
#include "objects/ServerSession.h"
#include "providers/DeltaWriter.h"
#include "storage/SqlNames.h"
#include "storage/Storage.h"
#include "storage/StorageError.h"

#include <QRegularExpression>
#include <QSqlQuery>

namespace tessaro::server {

namespace {

// Splits a comma list such as "TA001, TA002" into checked column names in their order. Empty and
// blank entries, as in "TA001,,TA002" or after a trailing comma, are dropped, so a blank setting
// gives no keys.
QStringList keyList(const QString &text)
{
    QStringList keys;
    const QStringList entries = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &entry : entries) {
        if (!entry.trimmed().isEmpty())
            keys.append(checkedName(entry, QStringLiteral("key column")));
    }
    return keys;
}

} // namespace

TableProvider::TableProvider(std::shared_ptr<ServerSession> session, QString nestedField)
    : SqlProvider(std::move(session))
    , m_nestedField(std::move(nestedField))
{
}

QString TableProvider::databaseOf(const QString &table) const
{
    // A table of the company database, else of the system database.
    Storage &storage = session().storage();
    // Asking for the columns is the existence test. A StorageError from the company database sends
    // the lookup to the system database, and if that one lacks the table too, its error goes to
    // the caller.
    try {
        storage.columns(session().database(), table);
        return session().database();
    } catch (const StorageError &) {
        storage.columns(QString(), table);
        return {};
    }
}

TableProvider::Names TableProvider::names() const
{
    Names n;
    const QString master = session().setting(QStringLiteral("M11_TABLE"));
    // A missing master table stops every spec and save, since each of them goes through names().
    if (master.trimmed().isEmpty())
        throw Exception(QStringLiteral("The program %1 has no master table (M11_TABLE)").arg(session().program()));
    n.masterTable = checkedName(master, QStringLiteral("table"));
    n.masterKeys = keyList(session().setting(QStringLiteral("M11_KEY")));
    n.masterDatabase = databaseOf(n.masterTable);
    const QString detail = session().setting(QStringLiteral("D11_TABLE"));
    // Detail rows exist only when this provider got a nested field and D11_TABLE is set; otherwise
    // the detail fields stay empty and both detailSpec and documentTables treat the program as
    // master-only.
    if (!m_nestedField.isEmpty() && !detail.trimmed().isEmpty()) {
        n.detailTable = checkedName(detail, QStringLiteral("table"));
        n.detailKeys = keyList(session().setting(QStringLiteral("D11_KEY")));
        n.detailDatabase = databaseOf(n.detailTable);
    }
    return n;
}

QString TableProvider::fromText(const QString &database, const QString &table) const
{
    const Storage &storage = session().storage();
    // A system table is named bare, while a company table takes the driver's qualified name;
    // either way the plain name follows as alias, so "CNDTA.TA001" works in both cases.
    return (database.isEmpty() ? table : storage.driver().companyTable(database, table)) + QLatin1Char(' ') + table;
}

LevelSpec TableProvider::masterSpec()
{
    session().requireQueryRight();
    const Names n = names();
    LevelSpec spec;
    spec.from = fromText(n.masterDatabase, n.masterTable);
    spec.columns = tableColumns(n.masterDatabase, n.masterTable, n.masterKeys);
    // Each master column is read as alias.column, so it cannot clash with a like-named column of
    // another table in the same query.
    for (ColumnSpec &c : spec.columns)
        c.expression = n.masterTable + QLatin1Char('.') + c.def.name;
    spec.order = n.masterKeys.join(QStringLiteral(", "));
    return spec;
}

std::optional<DetailSpec> TableProvider::detailSpec()
{
    const Names n = names();
    if (n.detailTable.isEmpty())
        return std::nullopt;
    DetailSpec d;
    d.fieldName = m_nestedField;
    d.level.from = fromText(n.detailDatabase, n.detailTable);
    d.level.columns = tableColumns(n.detailDatabase, n.detailTable, n.detailKeys);
    d.level.order = n.detailKeys.join(QStringLiteral(", "));
    // Links pair by position and stop at the shorter list: master keys A, B with detail keys A, B,
    // C link A to A and B to B, and C stays the detail's own row key.
    for (int i = 0; i < n.masterKeys.size() && i < n.detailKeys.size(); ++i) {
        d.masterFields.append(n.masterKeys.at(i));
        d.detailColumns.append(n.detailKeys.at(i));
    }
    return d;
}

DocumentTables TableProvider::documentTables(QSqlDatabase db)
{
    const Names n = names();
    Storage &storage = session().storage();
    TableAccess master(storage, db, n.masterDatabase, n.masterTable, n.masterKeys);
    std::optional<TableAccess> detail;
    if (!n.detailTable.isEmpty())
        detail.emplace(storage, db, n.detailDatabase, n.detailTable, n.detailKeys);
    DocumentTables tables { std::move(master), std::move(detail), m_nestedField, {}, {}, {}, {}, {} };
    if (tables.detail) {
        for (int i = 0; i < n.masterKeys.size() && i < n.detailKeys.size(); ++i) {
            // column() answers the name as the table spells it, or an empty string when the table
            // lacks it, so a link can be empty.
            tables.masterLinks.append(tables.master.column(n.masterKeys.at(i)));
            tables.detailLinks.append(tables.detail->column(n.detailKeys.at(i)));
        }
    }
    const QString typeField = session().setting(QStringLiteral("SEQ_TYPE_FIELD"));
    if (!typeField.trimmed().isEmpty()) {
        // The number is the last master key column; the type and date columns are looked up only
        // when SEQ_TYPE_FIELD is set.
        tables.numberField = tables.master.keyFields().constLast();
        tables.typeField = tables.master.column(checkedName(typeField, QStringLiteral("column")));
        tables.dateField = tables.master.column(
            checkedName(session().setting(QStringLiteral("SEQ_DATE_FIELD")), QStringLiteral("column")));
    }
    // The base-data limit holds on the tables the rights check names, here as in the client.
    const QString limit = session().setting(QStringLiteral("BaseLimited")).trimmed();
    if (!limit.isEmpty()) {
        // A table is limited only when H11_TABLE or D11_TABLE names it, compared without case:
        // H11_TABLE = cndta marks a master CNDTA. The limit text is resolved only when some table
        // matched.
        for (const char *prefix : { "H11", "D11" }) {
            const QString table = session().setting(QLatin1String(prefix) + QStringLiteral("_TABLE")).trimmed();
            if (table.isEmpty())
                continue;
            tables.masterLimited |= table.compare(tables.master.name(), Qt::CaseInsensitive) == 0;
            tables.detailLimited |= tables.detail && table.compare(tables.detail->name(), Qt::CaseInsensitive) == 0;
        }
        if (tables.masterLimited || tables.detailLimited)
            tables.limit = storage.resolve(limit, session().database());
    }
    return tables;
}

ApplyResult TableProvider::applyUpdates(const Delta &delta, int maxErrors)
{
    session().requireConnected();
    // It may be stored together with other sessions' saves, on another
    // thread's connection: what it writes with is made there.
    Storage &storage = session().storage();
    ApplyResult result;
    DeltaWriter::LateTexts late;
    // The callback's return tells writeTogether whether the save committed. The result and late
    // texts are copied out because the writer lives only inside the callback.
    storage.writeTogether([&](QSqlDatabase &db) {
        DeltaWriter writer(session(), db, documentTables(db));
        result = writer.applyWithin(delta, maxErrors);
        late = writer.lateTexts();
        return result.committed;
    });
    // The explanation runs after the shared write, on the session's own connection rather than the
    // one the callback used.
    DeltaWriter::explain(session(), storage.connection(), late, result);
    return result;
}

void TableProvider::requireWithinLimit(const QStringList &keyValues)
{
    session().requireConnected();
    QSqlDatabase db = session().storage().connection();
    DocumentTables tables = documentTables(db);
    QVariantMap key;
    const QStringList &keys = tables.master.keyFields();
    // Values pair with key columns by position, and a missing value binds an empty string: two
    // keys with one value give the second key "".
    for (int i = 0; i < keys.size(); ++i)
        key.insert(keys.at(i), keyValues.value(i));
    DeltaWriter(session(), db, std::move(tables)).requireStoredWithinLimit(key);
}

} // namespace tessaro::server

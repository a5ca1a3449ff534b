/*
 * Writes a client's delta of documents, each a master row with nested detail rows, into the master
 * and detail tables through the caller's connection. applyWithin takes each document in turn,
 * under a savepoint when errors are tolerated, and hands it to insertDocument, modifyDocument or
 * deleteDocument, which share the key, value and stamping helpers. A refusal throws RowError
 * through refuse, carrying the path of the row: the document's index, then the nested set and row.
 * applyWithin turns each failure into an UpdateError, and messages that need another read after
 * the rollback are collected in m_late for explain to fill in. The limit checks keep stored and
 * written rows within m_tables.limit.
 */
#include "providers/DeltaWriter.h"
#include "objects/Numbering.h"
#include "objects/ServerSession.h"
#include "providers/RecordAttachments.h"
#include "storage/Storage.h"
#include "storage/StorageError.h"
#include "storage/StorageLog.h"

#include <QSqlField>
#include <QSqlQuery>
#include <cmath>

namespace tessaro::server {

namespace {

// These columns are stamped at insert and never taken from a client's change.
const QStringList CreatorColumns{QStringLiteral("COMPANY"), QStringLiteral("CREATOR"), QStringLiteral("USR_GROUP"),
                                 QStringLiteral("CREATE_DATE")};

void execPlain(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery q(db);
    if (!q.exec(sql))
        throw StorageError(sql, q.lastError());
}

// A statement without values, prepared once where the database prepares
// such statements (SQLite does; PostgreSQL prepares no SAVEPOINT).
class Statement
{
public:
    Statement(QSqlDatabase &db, QString sql)
        : m_db(db)
        , m_sql(std::move(sql))
        , m_query(db)
    {
        // Prepared only on SQLite and only when the prepare succeeds; otherwise run executes the
        // text afresh each time.
        m_prepared = m_db.driverName() == QLatin1String("QSQLITE") && m_query.prepare(m_sql);
    }
    void run()
    {
        if (!m_prepared) {
            execPlain(m_db, m_sql);
            return;
        }
        if (!m_query.exec())
            throw StorageError(m_sql, m_query.lastError());
    }

private:
    QSqlDatabase &m_db;
    QString m_sql;
    QSqlQuery m_query;
    bool m_prepared = false;
};

// An empty, null or non-numeric version counts as 0.
double flagOf(const Variant &v)
{
    return v.isEmptyOrNull() ? 0.0 : v.toDoubleOr(0.0);
}

// Values go in the map's key order, trimmed and joined by '-': {DOC: "A1 ", NR: 7} gives "A1-7".
QString keyText(const QVariantMap &key)
{
    QStringList parts;
    for (auto it = key.cbegin(); it != key.cend(); ++it)
        parts.append(it.value().toString().trimmed());
    return parts.join(QLatin1Char('-'));
}

} // namespace

DeltaWriter::DeltaWriter(ServerSession &session, QSqlDatabase db, DocumentTables tables)
    : m_session(session)
    , m_db(std::move(db))
    , m_tables(std::move(tables))
{
}

void DeltaWriter::checkStoredWithinLimit(const QVariantMap &masterKey, const QList<int> &path)
{
    // Without a limit nothing is checked.
    if (m_tables.limit.isEmpty())
        return;
    TableAccess &master = m_tables.master;
    QVariantList keyValues;
    for (const QString &k : master.keyFields())
        keyValues.append(masterKey.value(k));
    // The master row needs only one outside row to be refused.
    if (m_tables.masterLimited && !master.rowsOutside(m_tables.limit, master.keyFields(), keyValues, 1).isEmpty())
        refuse(path,
            m_session.message(
                QStringLiteral("E"), QStringLiteral("200571"), QStringLiteral("\r\n\r\n") + keyText(masterKey)));
    if (!m_tables.detailLimited || !m_tables.detail)
        return;
    QVariantList links;
    for (const QString &m : std::as_const(m_tables.masterLinks))
        links.append(masterKey.value(m));
    // Four keys name the rows; a fifth says there are more.
    const QList<QVariantMap> outside = m_tables.detail->rowsOutside(m_tables.limit, m_tables.detailLinks, links, 5);
    if (outside.isEmpty())
        return;
    QStringList keys;
    // Example: six rows outside return five, shown as four keys and "...".
    for (int i = 0; i < outside.size() && i < 4; ++i)
        keys.append(keyText(outside.at(i)));
    if (outside.size() > 4)
        keys.append(QStringLiteral("..."));
    refuse(path,
        m_session.message(QStringLiteral("E"), QStringLiteral("200573"),
            QStringLiteral("\r\n\r\n") + keys.join(QStringLiteral("\r\n"))));
}

// For callers outside a delta: the refusal loses its path and becomes a plain Exception.
void DeltaWriter::requireStoredWithinLimit(const QVariantMap &masterKey)
{
    try {
        checkStoredWithinLimit(masterKey, {});
    } catch (const RowError &e) {
        throw Exception(e.message);
    }
}

void DeltaWriter::checkWrittenWithinLimit(TableAccess &table, const QVariantMap &key, const QList<int> &path)
{
    // Whether the table is the master is decided by its address.
    const bool limited = &table == &m_tables.master ? m_tables.masterLimited : m_tables.detailLimited;
    if (!limited || m_tables.limit.isEmpty())
        return;
    QVariantList values;
    for (const QString &k : table.keyFields())
        values.append(key.value(k));
    // Runs after the write, so the database judges the row as stored; a refusal is undone with the
    // document.
    if (!table.rowsOutside(m_tables.limit, table.keyFields(), values, 1).isEmpty())
        refuse(path, m_session.message(QStringLiteral("E"), QStringLiteral("000095"), keyText(key)));
}

QString DeltaWriter::caption(ServerSession &session, QSqlDatabase &db, const QString &table, const QString &column)
{
    // "ENG" reads MD004, any other language MD003; a blank or missing caption falls back to the
    // column's name.
    const bool english = session.language() == QLatin1String("ENG");
    QSqlQuery q = execQuery(db,
        QStringLiteral("SELECT MD003, MD004 FROM ADMMD WHERE upper(MD001) = upper(?) AND upper(MD002) = upper(?)"),
        { table, column }, QStringLiteral("Cannot read the data dictionary"));
    const QString text = q.next() ? q.value(english ? 1 : 0).toString().trimmed() : QString();
    return text.isEmpty() ? column : text;
}

void DeltaWriter::refuse(const QList<int> &path, const QString &message)
{
    throw RowError{path, message};
}

void DeltaWriter::explain(ServerSession &session, QSqlDatabase db, const LateTexts &late, ApplyResult &result)
{
    // Each index is the place of an error in result.errors, recorded by applyWithin with an empty
    // message.
    if (!late.lock.isEmpty()) {
        const QString text = session.message(QStringLiteral("E"), QStringLiteral("000052"));
        for (int i : std::as_const(late.lock))
            result.errors[i].message = text;
    }
    if (!late.storage.isEmpty()) {
        const QString text = session.message(QStringLiteral("E"), QStringLiteral("000008"));
        for (int i : std::as_const(late.storage))
            result.errors[i].message = text;
    }
    for (const auto &[i, column] : std::as_const(late.duplicate))
        result.errors[i].message = session.message(
            QStringLiteral("E"), QStringLiteral("000002"), caption(session, db, late.masterTable, column));
}

ApplyResult DeltaWriter::applyWithin(const Delta &delta, int maxErrors)
{
    // Reset on every call, since its indexes refer to this call's result.errors.
    m_late = LateTexts();
    m_late.masterTable = m_tables.master.name();
    ApplyResult result;
    // Where the first refusal undoes everything, undoing the whole save
    // keeps each document whole.
    const bool perDocument = maxErrors != 0;
    Statement savepoint(m_db, QStringLiteral("SAVEPOINT document"));
    Statement release(m_db, QStringLiteral("RELEASE SAVEPOINT document"));
    Statement rollback(m_db, QStringLiteral("ROLLBACK TO SAVEPOINT document"));
    for (int i = 0; i < delta.rows.size(); ++i) {
        if (perDocument)
            savepoint.run();
        try {
            applyDocument(delta.fields, delta.rows.at(i), i);
            if (perDocument)
                release.run();
        } catch (const RowError &e) {
            if (perDocument) {
                rollback.run();
                release.run();
            }
            // The path of a RowError reaches into nested rows; the failures below only name the
            // document.
            result.errors.append(UpdateError { e.path, e.message, m_tables.master.name(), 1 });
        } catch (const StorageError &e) {
            // The database's words (a constraint, a table) stay in the log.
            if (perDocument) {
                rollback.run();
                release.run();
            }
            // A numbering lock not had in time gets its own message after the rollback.
            const QString duplicate = m_session.storage().driver().duplicateColumn(e.detail(), e.code());
            if (dynamic_cast<const LockTimeoutError *>(&e)) {
                m_late.lock.append(int(result.errors.size()));
            } else if (!duplicate.isEmpty()) {
                // Another save stored the same value since it was checked.
                m_late.duplicate.append({ int(result.errors.size()), duplicate });
            } else {
                logStorageFailure(QStringLiteral("save of %1").arg(m_tables.master.name()), e.message());
                m_late.storage.append(int(result.errors.size()));
            }
            // The message stays empty until explain fills it from m_late at this same index.
            result.errors.append(UpdateError { { i }, QString(), m_tables.master.name(), 2 });
        } catch (const Exception &e) {
            if (perDocument) {
                rollback.run();
                release.run();
            }
            result.errors.append(UpdateError{{i}, e.message(), m_tables.master.name(), 2});
        }
        // A negative maxErrors sets no limit; with maxErrors 2 the third error ends the save
        // uncommitted and leaves later documents untried.
        if (maxErrors >= 0 && result.errors.size() > maxErrors) {
            result.committed = false;
            return result; // undone
        }
    }
    return result;
}

QVariantMap DeltaWriter::keyOf(const TableAccess &table, const FieldDefs &fields, const Row &values,
                               const QList<int> &path) const
{
    QVariantMap key;
    for (const QString &k : table.keyFields()) {
        const int i = Packets::indexOf(fields, k);
        if (i < 0 || i >= values.size())
            refuse(path, QStringLiteral("The row carries no value of the key column %1").arg(k));
        key.insert(k, values.at(i).toQVariant());
    }
    return key;
}

const QStringList &DeltaWriter::columnsOf(const TableAccess &table, const FieldDefs &fields)
{
    // Cached by the addresses of the table and the field list, so each pair maps its columns once
    // per writer.
    const QPair<const void *, const void *> key(&table, &fields);
    auto it = m_columnMaps.find(key);
    if (it != m_columnMaps.end())
        return *it;
    QStringList columns;
    columns.reserve(fields.size());
    for (const FieldDef &f : fields)
        columns.append(f.type == FieldType::DataSet ? QString() : table.column(f.name));
    return *m_columnMaps.insert(key, columns);
}

QVariantMap DeltaWriter::insertedValues(const TableAccess &table, const FieldDefs &fields, const DeltaRow &row)
{
    const QStringList &columns = columnsOf(table, fields);
    QVariantMap values;
    for (int i = 0; i < fields.size(); ++i) {
        const QString &c = columns.at(i);
        if (c.isEmpty())
            continue;
        const Variant v = row.value(i);
        // Empty values are left out of the insert.
        if (!v.isEmpty())
            values.insert(c, v.toQVariant());
    }
    // The session's company, user and group overwrite whatever the client sent.
    auto stamp = [&](const char *column, const QString &value) {
        const QString c = table.column(QLatin1String(column));
        if (!c.isEmpty())
            values.insert(c, value);
    };
    stamp("COMPANY", m_session.company());
    stamp("CREATOR", m_session.user());
    stamp("USR_GROUP", m_session.userGroup());
    const QString flag = table.column(QStringLiteral("FLAG"));
    if (!flag.isEmpty()) {
        const double f = std::fabs(values.value(flag).toDouble());
        // The version's sign is dropped and zero becomes 1: -3 gives 3, a missing one 1.
        values.insert(flag, f == 0 ? 1.0 : f);
    }
    return values;
}

QVariantMap DeltaWriter::changedValues(const TableAccess &table, const FieldDefs &fields, const DeltaRow &row)
{
    const QStringList &columns = columnsOf(table, fields);
    QVariantMap values;
    for (int i = 0; i < fields.size(); ++i) {
        if (!row.isChanged(i))
            continue;
        const QString &c = columns.at(i);
        // Key columns pass through here; changedNonKeyValues and applyDetail deal with them.
        if (c.isEmpty() || CreatorColumns.contains(c, Qt::CaseInsensitive))
            continue;
        values.insert(c, row.value(i).toQVariant());
    }
    return values;
}

void DeltaWriter::stampUpdate(const TableAccess &table, const DeltaRow &row, const FieldDefs &fields,
                              const QSqlRecord &stored, QVariantMap &values) const
{
    const QString modifier = table.column(QStringLiteral("MODIFIER"));
    if (!modifier.isEmpty())
        values.insert(modifier, m_session.user());
    const QString flag = table.column(QStringLiteral("FLAG"));
    if (flag.isEmpty())
        return;
    // The row version always moves, also when a client did not stamp it.
    const double storedFlag = stored.value(QStringLiteral("FLAG")).toDouble();
    const int i = Packets::indexOf(fields, flag);
    const double sent = i >= 0 && row.isChanged(i) ? std::fabs(flagOf(row.value(i))) : storedFlag;
    // Example: stored 999 and not changed by the client gives 0; a client that sends 5 over a
    // stored 3 keeps 5.
    values.insert(flag, sent != storedFlag ? sent : std::fmod(storedFlag + 1, 1000.0));
}

QSqlRecord DeltaWriter::checkedStoredRow(TableAccess &table, const FieldDefs &fields, const DeltaRow &row,
                                         const QList<int> &path)
{
    const QVariantMap key = keyOf(table, fields, row.oldValues, path);
    const std::optional<QSqlRecord> stored = table.read(key, table.checkColumns(), true);
    if (!stored)
        refuse(path, m_session.message(QStringLiteral("E"), QStringLiteral("000050"), keyText(key)));
    const int flag = Packets::indexOf(fields, QStringLiteral("FLAG"));
    // Compared only when both the client and the table have FLAG: the version the client read must
    // still be the stored one.
    if (flag >= 0 && table.hasColumn(QStringLiteral("FLAG"))
        && flagOf(row.oldValues.value(flag)) != stored->value(QStringLiteral("FLAG")).toDouble())
        refuse(path, m_session.message(QStringLiteral("E"), QStringLiteral("000051"), keyText(key)));
    return *stored;
}

void DeltaWriter::applyDocument(const FieldDefs &fields, const DeltaRow &row, int index)
{
    // Nested rows extend this path with their set and row.
    const QList<int> path { index };
    switch (row.kind) {
    case DeltaKind::Insert:
        insertDocument(fields, row, path);
        return;
    case DeltaKind::Modify:
    // An unchanged master still goes through here, so its nested changes are applied without
    // writing the master row.
    case DeltaKind::Unchanged:
        modifyDocument(fields, row, path);
        return;
    case DeltaKind::Delete:
        deleteDocument(fields, row, path);
        return;
    }
}

void DeltaWriter::insertDocument(const FieldDefs &fields, const DeltaRow &row, const QList<int> &path)
{
    TableAccess &master = m_tables.master;
    if (!m_session.rights().canAdd())
        refuse(path, m_session.message(QStringLiteral("E"), QStringLiteral("000047")));
    QVariantMap values = insertedValues(master, fields, row);
    if (m_session.numbering() && !m_tables.numberField.isEmpty()) {
        Numbering numbering(m_session.storage(), m_db, m_session.database());
        const QString type = values.value(m_tables.typeField).toString();
        const QString date = values.value(m_tables.dateField).toString();
        // A number the numbering keeps stays; otherwise the next one is taken, and an empty one
        // leaves the client's value.
        if (!numbering.keeps(
                master.name(), m_tables.numberField, type, date, values.value(m_tables.numberField).toString())) {
            const QString number = numbering.next(master.name(), m_tables.numberField, type, date, true);
            if (!number.isEmpty())
                values.insert(m_tables.numberField, number);
        }
    }
    QVariantMap key;
    for (const QString &k : master.keyFields())
        key.insert(k, values.value(k));
    // The existence read is made after numbering, on the key as it will be written.
    if (master.read(key, QStringLiteral("1")))
        refuse(path, QStringLiteral("Record %1 exists already.").arg(keyText(key)));
    master.insert(values);
    // Checked after the insert so the row is judged as stored; a refusal is undone with the
    // document.
    checkWrittenWithinLimit(master, key, path);
    applyDetails(fields, row, key, path);
    // The session keeps the last key column of the new record.
    m_session.setLastNumber(key.value(master.keyFields().constLast()).toString());
}

QVariantMap DeltaWriter::changedNonKeyValues(
    const FieldDefs &fields, const DeltaRow &row, const QVariantMap &key, const QList<int> &path)
{
    TableAccess &master = m_tables.master;
    QVariantMap values = changedValues(master, fields, row);
    for (const QString &k : master.keyFields()) {
        // Compared as text; an unchanged key value is dropped from the change, a different one
        // refuses the row.
        if (values.contains(k) && values.value(k).toString() != key.value(k).toString())
            refuse(path, QStringLiteral("The key of record %1 cannot be changed.").arg(keyText(key)));
        values.remove(k);
    }
    return values;
}

void DeltaWriter::requireCanChange(const QSqlRecord &stored, const QVariantMap &key, const QList<int> &path) const
{
    if (!m_session.rights().canChange(
            stored.value(QStringLiteral("CREATOR")).toString(), stored.value(QStringLiteral("USR_GROUP")).toString()))
        refuse(path, m_session.message(QStringLiteral("E"), QStringLiteral("000048"), keyText(key)));
}

void DeltaWriter::modifyDocument(const FieldDefs &fields, const DeltaRow &row, const QList<int> &path)
{
    TableAccess &master = m_tables.master;
    const QVariantMap key = keyOf(master, fields, row.oldValues, path);
    const int flagField = Packets::indexOf(fields, QStringLiteral("FLAG"));
    if (row.kind == DeltaKind::Modify && flagField >= 0 && master.hasColumn(QStringLiteral("FLAG"))) {
        // The version check, the write and the read of who may change
        // the row in one statement; a refusal rolls the document back.
        const double version = flagOf(row.oldValues.value(flagField));
        checkStoredWithinLimit(key, path);
        QVariantMap values = changedNonKeyValues(fields, row, key, path);
        QSqlRecord asRead;
        // The record holds only FLAG, set to the client's version, so stampUpdate moves the
        // version on from what the client read.
        asRead.append(QSqlField(QStringLiteral("FLAG")));
        asRead.setValue(0, version);
        stampUpdate(master, row, fields, asRead, values);
        const std::optional<QSqlRecord> stored = master.updateVersion(key, version, values);
        // No row back means the record is gone or its version moved; the second read tells which.
        if (!stored) {
            if (!master.read(key, QStringLiteral("1")))
                refuse(path, m_session.message(QStringLiteral("E"), QStringLiteral("000050"), keyText(key)));
            refuse(path, m_session.message(QStringLiteral("E"), QStringLiteral("000051"), keyText(key)));
        }
        requireCanChange(*stored, key, path);
        checkWrittenWithinLimit(master, key, path);
        applyDetails(fields, row, key, path);
        return;
    }
    QSqlRecord stored;
    if (row.kind == DeltaKind::Modify) {
        stored = checkedStoredRow(master, fields, row, path);
    } else {
        // An unchanged row is only checked to exist, without the version check.
        const std::optional<QSqlRecord> found = master.read(key, master.checkColumns(), true);
        if (!found)
            refuse(path, m_session.message(QStringLiteral("E"), QStringLiteral("000050"), keyText(key)));
        stored = *found;
    }
    // An unchanged master without nested rows skips the limit check.
    if (row.kind == DeltaKind::Modify || !row.nested.isEmpty())
        checkStoredWithinLimit(key, path);
    requireCanChange(stored, key, path);
    if (row.kind == DeltaKind::Modify) {
        QVariantMap values = changedNonKeyValues(fields, row, key, path);
        stampUpdate(master, row, fields, stored, values);
        master.update(key, values);
        checkWrittenWithinLimit(master, key, path);
    }
    applyDetails(fields, row, key, path);
}

void DeltaWriter::deleteDocument(const FieldDefs &fields, const DeltaRow &row, const QList<int> &path)
{
    TableAccess &master = m_tables.master;
    const QSqlRecord stored = checkedStoredRow(master, fields, row, path);
    const QVariantMap key = keyOf(master, fields, row.oldValues, path);
    if (!m_session.rights().canDelete(
            stored.value(QStringLiteral("CREATOR")).toString(), stored.value(QStringLiteral("USR_GROUP")).toString()))
        refuse(path, m_session.message(QStringLiteral("E"), QStringLiteral("000049"), keyText(key)));
    checkStoredWithinLimit(key, path);
    // Nested deltas go first, then every detail row linked to the record is removed with the
    // master.
    applyDetails(fields, row, key, path);
    if (m_tables.detail) {
        QVariantList values;
        for (const QString &m : m_tables.masterLinks)
            values.append(key.value(master.column(m)));
        m_tables.detail->removeWhere(m_tables.detailLinks, values);
    }
    master.remove(key);
    // The record's attachments go with it, in the same transaction.
    QStringList keyValues;
    for (const QString &k : master.keyFields())
        keyValues.append(key.value(k).toString());
    // The key values joined by "||" name the record's attachments for this program and company.
    removeRecordAttachments(m_db, m_session.program(), m_session.company(), keyValues.join(QStringLiteral("||")));
}

void DeltaWriter::applyDetails(const FieldDefs &fields, const DeltaRow &master, const QVariantMap &masterKey,
                               const QList<int> &path)
{
    for (int n = 0; n < master.nested.size(); ++n) {
        const NestedDelta &nested = master.nested.at(n);
        const int fieldIndex = Packets::indexOf(fields, nested.fieldName);
        // Only the provider's own nested field is taken, ignoring case, and only when a detail
        // table exists.
        if (!m_tables.detail || nested.fieldName.compare(m_tables.nestedField, Qt::CaseInsensitive) != 0
            || fieldIndex < 0)
            refuse(path, QStringLiteral("Unknown nested rows \"%1\".").arg(nested.fieldName));
        const FieldDefs &children = fields.at(fieldIndex).children;
        for (int r = 0; r < nested.rows.size(); ++r)
            applyDetail(children, nested.rows.at(r), masterKey, path + QList<int>{n, r});
    }
}

void DeltaWriter::applyDetail(const FieldDefs &fields, const DeltaRow &row, const QVariantMap &masterKey,
                              const QList<int> &path)
{
    // applyDetails refuses nested rows when no detail table exists, so the detail is there
    // whenever this runs.
    TableAccess &detail = *m_tables.detail;
    auto linkValues = [&](QVariantMap &values) {
        for (int i = 0; i < m_tables.detailLinks.size(); ++i)
            values.insert(detail.column(m_tables.detailLinks.at(i)),
                          masterKey.value(m_tables.master.column(m_tables.masterLinks.at(i))));
    };
    switch (row.kind) {
    case DeltaKind::Insert: {
        QVariantMap values = insertedValues(detail, fields, row);
        linkValues(values); // replaces the placeholder of a new document
        QVariantMap key;
        for (const QString &k : detail.keyFields())
            key.insert(k, values.value(k));
        if (detail.read(key, QStringLiteral("1")))
            refuse(path, QStringLiteral("Row %1 exists already.").arg(keyText(key)));
        detail.insert(values);
        checkWrittenWithinLimit(detail, key, path);
        return;
    }
    case DeltaKind::Modify:
    case DeltaKind::Delete: {
        const QSqlRecord stored = checkedStoredRow(detail, fields, row, path);
        // The stored row must carry this master's link values, so a client cannot change another
        // record's rows through it.
        for (int i = 0; i < m_tables.detailLinks.size(); ++i) {
            if (stored.value(m_tables.detailLinks.at(i)).toString()
                != masterKey.value(m_tables.master.column(m_tables.masterLinks.at(i))).toString())
                refuse(path, QStringLiteral("The row belongs to another record."));
        }
        const QVariantMap key = keyOf(detail, fields, row.oldValues, path);
        if (row.kind == DeltaKind::Delete) {
            detail.remove(key);
            return;
        }
        QVariantMap values = changedValues(detail, fields, row);
        // Unlike the master, a changed detail key is dropped without a refusal.
        for (const QString &k : detail.keyFields())
            values.remove(k);
        stampUpdate(detail, row, fields, stored, values);
        detail.update(key, values);
        checkWrittenWithinLimit(detail, key, path);
        return;
    }
    case DeltaKind::Unchanged:
        // Unchanged detail rows need no write.
        return;
    }
}

} // namespace tessaro::server

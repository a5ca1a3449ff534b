#pragma once

#include "data/Packet.h"
#include "providers/TableAccess.h"

#include <QHash>
#include <QPair>
#include <optional>

namespace tessaro::server {

class ServerSession;

// How a master table and its nested rows are stored.
struct DocumentTables {
    TableAccess master;
    std::optional<TableAccess> detail;
    QString nestedField;           // the DataSet field that carries detail rows
    QStringList masterLinks;       // master key columns ...
    QStringList detailLinks;       // ... and the detail columns that repeat them
    QString numberField;           // numbered key column (empty: none)
    QString typeField, dateField;  // document type and date for numbering
    // The user's base-data limit (SQL over a table's columns, prefixes
    // resolved; empty: none) and which of the two tables it restricts.
    QString limit;
    bool masterLimited = false;
    bool detailLimited = false;
};

// Stores a delta of documents (master rows with nested rows) in one
// transaction. Each document is all or nothing: a refused row rolls its
// document back and comes back as an error with its path. Rights are the
// session's; a row whose FLAG moved since it was read is refused, never
// overwritten; audit columns that name the creator are the session's.
class DeltaWriter
{
public:
    DeltaWriter(ServerSession &session, QSqlDatabase db, DocumentTables tables);

    // Stores `delta` within the write transaction running on the writer's
    // connection (Storage::writeTogether); `committed` false: it must be
    // undone. The texts of the database's own refusals are read by
    // explain(), once the transaction is over.
    ApplyResult applyWithin(const Delta &delta, int maxErrors);
    // Refusals by the database itself, by error index: the numbering held by
    // another server, a failure, a value another save stored meanwhile (with
    // its column). On PostgreSQL the failed transaction cannot read the
    // catalogue: their texts wait for its end.
    struct LateTexts {
        QList<int> lock;
        QList<int> storage;
        QList<std::pair<int, QString>> duplicate;
        QString masterTable;
    };
    const LateTexts &lateTexts() const { return m_late; }
    // Puts the texts of `late` into `result`, read on `db`.
    static void explain(ServerSession &session, QSqlDatabase db, const LateTexts &late, ApplyResult &result);
    // What a change of the stored document `masterKey` would be refused
    // for by the base-data limit, raised as tessaro::Exception.
    void requireStoredWithinLimit(const QVariantMap &masterKey);

private:
    struct RowError {
        QList<int> path;
        QString message;
    };

    void applyDocument(const FieldDefs &fields, const DeltaRow &row, int index);
    void insertDocument(const FieldDefs &fields, const DeltaRow &row, const QList<int> &path);
    // A change of the master row, or only of its nested rows (Unchanged).
    void modifyDocument(const FieldDefs &fields, const DeltaRow &row, const QList<int> &path);
    void deleteDocument(const FieldDefs &fields, const DeltaRow &row, const QList<int> &path);
    // The changed columns of the master row without its key, refusing a changed key.
    QVariantMap changedNonKeyValues(
        const FieldDefs &fields, const DeltaRow &row, const QVariantMap &key, const QList<int> &path);
    // Refuses a change the user's rights do not allow on the stored row.
    void requireCanChange(const QSqlRecord &stored, const QVariantMap &key, const QList<int> &path) const;
    void applyDetails(const FieldDefs &fields, const DeltaRow &master, const QVariantMap &masterKey,
                      const QList<int> &path);
    void applyDetail(const FieldDefs &fields, const DeltaRow &row, const QVariantMap &masterKey,
                     const QList<int> &path);
    // Reads the stored row for a change or delete and checks its FLAG.
    QSqlRecord checkedStoredRow(TableAccess &table, const FieldDefs &fields, const DeltaRow &row,
                                const QList<int> &path);
    QVariantMap keyOf(const TableAccess &table, const FieldDefs &fields, const Row &values,
                      const QList<int> &path) const;
    QVariantMap changedValues(const TableAccess &table, const FieldDefs &fields, const DeltaRow &row);
    QVariantMap insertedValues(const TableAccess &table, const FieldDefs &fields, const DeltaRow &row);
    void stampUpdate(const TableAccess &table, const DeltaRow &row, const FieldDefs &fields,
                     const QSqlRecord &stored, QVariantMap &values) const;
    // Refuses a change to a stored document that holds rows outside the
    // user's base-data limit; none of it may be changed or deleted.
    void checkStoredWithinLimit(const QVariantMap &masterKey, const QList<int> &path);
    // Refuses a row just written that lies outside the limit (added there,
    // or moved out of it).
    void checkWrittenWithinLimit(TableAccess &table, const QVariantMap &key, const QList<int> &path);
    // The dictionary's caption of a column of `table` in the user's language.
    static QString caption(ServerSession &session, QSqlDatabase &db, const QString &table, const QString &column);
    [[noreturn]] static void refuse(const QList<int> &path, const QString &message);
    // The table column of each field (empty: none, or a nested DataSet),
    // worked out once per apply.
    const QStringList &columnsOf(const TableAccess &table, const FieldDefs &fields);

    ServerSession &m_session;
    QSqlDatabase m_db;
    DocumentTables m_tables;
    LateTexts m_late;
    QHash<QPair<const void *, const void *>, QStringList> m_columnMaps;
};

} // namespace tessaro::server

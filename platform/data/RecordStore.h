#pragma once

#include "data/DataSetTypes.h"
#include "data/PackedRow.h"
#include "data/Packet.h"

#include <QSet>
#include <memory>
#include <vector>

namespace tessaro {

class RecordStore;
using StorePtr = std::shared_ptr<RecordStore>;

// One row of a store. Its values as fetched are packed bytes; a row that
// differs from them (inserted, or modified while the change log runs) holds
// its current values unpacked. Nested rows stay inside the packed bytes
// until something asks for their store.
struct StoredRecord {
    const quint8 *packed = nullptr; // as fetched (in the arena); null for an inserted row
    std::unique_ptr<Row> changed; // current values when they differ from `packed`
    std::unique_ptr<StorePtr[]> nested; // stores made so far, one slot per DataSet column
    UpdateStatus status = UpdateStatus::Unmodified;
    bool purged = false; // gone for good (merged delete, cancelled insert)
};

// The rows of a dataset, shared by the dataset, its clones and (for nested
// rows) the master row that holds them. Record ids are indexes into
// records() and stay valid while the store lives; cursors keep their own
// views of ids. `revision` moves on every change of which rows exist, so a
// cursor whose view was built on an older revision rebuilds it.
class RecordStore
{
public:
    explicit RecordStore(
        FieldDefs defs, RecordStore *parent = nullptr, int parentRecord = -1, ArenaPtr arena = nullptr);

    const FieldDefs &defs() const { return m_defs; }
    const QList<int> &nestedColumns() const { return m_nestedColumns; }
    int nestedOrdinal(int column) const { return int(m_nestedColumns.indexOf(column)); }

    int size() const { return int(m_records.size()); }
    const StoredRecord &record(int id) const { return m_records[size_t(id)]; }
    // Ids of live rows (not deleted, not purged) in natural order.
    std::vector<int> liveOrder() const;
    quint64 revision() const { return m_revision; }

    // Current values (DataSet columns read as empty).
    Variant value(int id, int column) const;
    Row values(int id) const;
    // Values as fetched: those of an unchanged row, the original of a
    // modified or deleted one; empty for an inserted row.
    Variant oldValue(int id, int column) const;
    Row oldValues(int id) const;

    // The store of a row's nested rows for DataSet column `ordinal`, made on
    // first use; all of them for the row.
    StorePtr nested(int id, int ordinal);
    std::vector<StorePtr> nestedStores(int id);
    // Stores made so far (only those can hold changes).
    template <typename F> void forEachNested(int id, F f) const
    {
        const StoredRecord &r = record(id);
        if (!r.nested)
            return;
        for (int k = 0; k < m_nestedColumns.size(); ++k) {
            if (r.nested[size_t(k)])
                f(k, *r.nested[size_t(k)]);
        }
    }

    // Adds fetched rows (nested values as arrays of rows); answers the first new id.
    int appendFetched(const QList<Row> &rows);
    // Adds a new row before the natural position of `beforeId` (-1: at the end).
    int insertRecord(Row values, std::vector<StorePtr> nested, UpdateStatus status, int beforeId);
    StorePtr newNestedStore(int column, int parentRecord);
    void setParentRecord(int id) { m_parentRecord = id; }

    // Change log.
    void touch(int id);
    void modify(int id, const Row &values, bool log);
    void remove(int id, bool log);
    void revert(int id);
    void merge(int id); // the row's own change becomes the fetched state
    int changeCount() const;
    void cancelAll();
    void mergeAll();
    bool hasChanges(int id) const;
    QList<int> touchedIds() const; // sorted

    // Packets.
    QList<Row> rows(bool includeNested) const; // live rows
    Row packetRow(int id) const; // values with nested rows filled in

private:
    void bump() { ++m_revision; }
    const quint8 *pack(const Row &values);
    void repack(int id, const Row &values); // the row's fetched state becomes `values`
    void dropNested(StoredRecord &r) { r.nested.reset(); }

    FieldDefs m_defs;
    QList<int> m_nestedColumns;
    ArenaPtr m_arena;
    std::vector<StoredRecord> m_records;
    std::vector<int> m_order; // natural order of every id ever added
    QSet<int> m_touched;
    RecordStore *m_parent;
    int m_parentRecord;
    quint64 m_revision = 1;
    std::vector<quint8> m_scratch;
};

// Ordering of values: null first, numbers by value, texts by code points
// (optionally ignoring case), dates by time, booleans false first.
int compareValues(const Variant &a, const Variant &b, bool caseInsensitive = false);

} // namespace tessaro

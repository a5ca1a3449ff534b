#pragma once

#include "data/DataSetTypes.h"
#include "data/Packet.h"

#include <QSet>
#include <memory>
#include <vector>

namespace tessaro {

class RecordStore;
using StorePtr = std::shared_ptr<RecordStore>;

// One row of a store: its current values, the values as fetched once it was
// changed, its change-log status and the stores of its nested rows.
struct StoredRecord {
    Row values;                        // one per data column; DataSet columns stay empty
    std::unique_ptr<Row> old;          // as fetched, when Modified or Deleted
    UpdateStatus status = UpdateStatus::Unmodified;
    bool purged = false;               // gone for good (merged delete, cancelled insert)
    std::vector<StorePtr> nested;      // one per DataSet column, in column order
};

// The rows of a dataset, shared by the dataset, its clones and (for nested
// rows) the master row that holds them. Record ids are indexes into
// records() and stay valid while the store lives; cursors keep their own
// views of ids. `revision` moves on every change of which rows exist, so a
// cursor whose view was built on an older revision rebuilds it.
class RecordStore
{
public:
    explicit RecordStore(FieldDefs defs, RecordStore *parent = nullptr, int parentRecord = -1);

    const FieldDefs &defs() const { return m_defs; }
    const QList<int> &nestedColumns() const { return m_nestedColumns; }
    int nestedOrdinal(int column) const { return int(m_nestedColumns.indexOf(column)); }

    std::vector<StoredRecord> &records() { return m_records; }
    const std::vector<StoredRecord> &records() const { return m_records; }
    StoredRecord &record(int id) { return m_records[size_t(id)]; }
    const StoredRecord &record(int id) const { return m_records[size_t(id)]; }
    // Ids of live rows (not deleted, not purged) in natural order.
    std::vector<int> liveOrder() const;
    quint64 revision() const { return m_revision; }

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
    QList<Row> rows(bool includeNested) const;   // live rows
    Row packetRow(int id) const;                 // values with nested rows filled in

private:
    void bump() { ++m_revision; }

    FieldDefs m_defs;
    QList<int> m_nestedColumns;
    std::vector<StoredRecord> m_records;
    std::vector<int> m_order; // natural order of every id ever added
    QSet<int> m_touched;
    RecordStore *m_parent;
    int m_parentRecord;
    quint64 m_revision = 1;
};

// Ordering of values: null first, numbers by value, texts by code points
// (optionally ignoring case), dates by time, booleans false first.
int compareValues(const Variant &a, const Variant &b, bool caseInsensitive = false);

} // namespace tessaro

/*
 * Keeps a dataset's rows as packed bytes in a shared arena, with an unpacked overlay for rows
 * changed since fetching, and a change log of touched ids. Nested DataSet columns become child
 * stores on demand; each child shares the parent's arena and reports touches upward through its
 * parent pointer and parent record id. Reads go to the overlay first, then to the packed bytes;
 * merge folds the overlay into new packed bytes, and revert drops it. Changes to which rows are
 * live bump the revision so cursors rebuild their views.
 */
#include "data/RecordStore.h"

#include <algorithm>

namespace tessaro {

// A missing arena is replaced by a fresh one; nested stores pass theirs in, so every level of one
// tree packs into the same arena.
RecordStore::RecordStore(FieldDefs defs, RecordStore *parent, int parentRecord, ArenaPtr arena)
    : m_defs(std::move(defs))
    , m_arena(arena ? std::move(arena) : std::make_shared<RowArena>())
    , m_parent(parent)
    , m_parentRecord(parentRecord)
{
    // The position of a DataSet column in m_nestedColumns is the ordinal used by nested() and by
    // each record's slot array; for columns [Text, DataSet, Int, DataSet], ordinal 0 is column 1
    // and ordinal 1 is column 3.
    for (int i = 0; i < m_defs.size(); ++i) {
        if (m_defs[i].type == FieldType::DataSet)
            m_nestedColumns.append(i);
    }
}

std::vector<int> RecordStore::liveOrder() const
{
    std::vector<int> ids;
    ids.reserve(m_order.size());
    // m_order keeps every id ever added, so deleted and purged ids are filtered out here rather
    // than removed from it.
    for (int id : m_order) {
        const StoredRecord &r = m_records[size_t(id)];
        if (!r.purged && r.status != UpdateStatus::Deleted)
            ids.push_back(id);
    }
    return ids;
}

Variant RecordStore::value(int id, int column) const
{
    const StoredRecord &r = record(id);
    // A row with an overlay answers from it, even for columns its packed bytes also hold.
    if (r.changed)
        return r.changed->value(column);
    if (!r.packed || column < 0 || column >= m_defs.size())
        return Variant();
    return PackedRow::value(PackedRow::cell(r.packed, column), *m_arena);
}

Row RecordStore::values(int id) const
{
    const StoredRecord &r = record(id);
    if (r.changed)
        return *r.changed;
    // With neither an overlay nor packed bytes, the answer is a row of empty values as wide as the
    // field list.
    return r.packed ? PackedRow::unpack(r.packed, m_defs, *m_arena, false) : Row(m_defs.size());
}

Variant RecordStore::oldValue(int id, int column) const
{
    const StoredRecord &r = record(id);
    // The overlay is ignored, so a modified row answers its fetched value and an inserted row (no
    // packed bytes) an empty Variant.
    if (!r.packed || column < 0 || column >= m_defs.size())
        return Variant();
    return PackedRow::value(PackedRow::cell(r.packed, column), *m_arena);
}

Row RecordStore::oldValues(int id) const
{
    const StoredRecord &r = record(id);
    return r.packed ? PackedRow::unpack(r.packed, m_defs, *m_arena, false) : Row(m_defs.size());
}

StorePtr RecordStore::nested(int id, int ordinal)
{
    StoredRecord &r = m_records[size_t(id)];
    if (ordinal < 0 || ordinal >= m_nestedColumns.size())
        return nullptr;
    // The slot array is allocated once, for all DataSet columns, on this row's first nested
    // request.
    if (!r.nested)
        r.nested = std::make_unique<StorePtr[]>(size_t(m_nestedColumns.size()));
    StorePtr &slot = r.nested[size_t(ordinal)];
    if (!slot) {
        const int column = m_nestedColumns[ordinal];
        slot = newNestedStore(column, id);
        // Only rows with packed bytes carry nested rows to adopt; a store made for an inserted row
        // starts empty.
        if (r.packed) {
            // The rows stay where they are packed; the store only points at them.
            const std::vector<const quint8 *> rows = PackedRow::nestedRows(PackedRow::cell(r.packed, column));
            for (const quint8 *row : rows) {
                StoredRecord child;
                child.packed = row;
                // Child ids follow the packed order, so child id k is the k-th nested row and is
                // live in natural order.
                slot->m_order.push_back(int(slot->m_records.size()));
                slot->m_records.push_back(std::move(child));
            }
        }
    }
    return slot;
}

std::vector<StorePtr> RecordStore::nestedStores(int id)
{
    std::vector<StorePtr> stores;
    for (int k = 0; k < m_nestedColumns.size(); ++k)
        stores.push_back(nested(id, k));
    return stores;
}

StorePtr RecordStore::newNestedStore(int column, int parentRecord)
{
    // The child shares this store's arena and points back to it, so touches in nested rows reach
    // this row's change log.
    return std::make_shared<RecordStore>(m_defs[column].children, this, parentRecord, m_arena);
}

const quint8 *RecordStore::pack(const Row &values)
{
    // m_scratch is a reusable buffer: pack writes into it, and the pointer the arena's store call
    // returns is what the record keeps.
    m_scratch.clear();
    PackedRow::pack(values, m_defs, *m_arena, m_scratch);
    return m_arena->store(m_scratch);
}

void RecordStore::repack(int id, const Row &values)
{
    // Nested rows live in the old bytes: their stores take them over first.
    if (!m_nestedColumns.isEmpty() && !record(id).purged)
        nestedStores(id);
    // After the nested rows are adopted, the new bytes become the fetched state and the overlay is
    // dropped because it now equals them.
    StoredRecord &r = m_records[size_t(id)];
    r.packed = pack(values);
    r.changed.reset();
}

int RecordStore::appendFetched(const QList<Row> &rows)
{
    // Returns the first new id: appending 3 rows to a store of size 5 adds ids 5, 6 and 7 and
    // returns 5.
    const int first = int(m_records.size());
    m_records.reserve(m_records.size() + size_t(rows.size()));
    m_order.reserve(m_order.size() + size_t(rows.size()));
    for (const Row &row : rows) {
        const int id = int(m_records.size());
        StoredRecord rec;
        rec.packed = pack(row);
        m_records.push_back(std::move(rec));
        m_order.push_back(id);
    }
    // One bump for the whole batch, so cursors rebuild once.
    bump();
    return first;
}

int RecordStore::insertRecord(Row values, std::vector<StorePtr> nested, UpdateStatus status, int beforeId)
{
    const int id = int(m_records.size());
    StoredRecord rec;
    // DataSet cells are cleared in the values; the row's nested rows live in the passed stores
    // instead.
    for (int col : std::as_const(m_nestedColumns)) {
        if (col < values.size())
            values[col] = Variant();
    }
    // An Unmodified insert is packed as fetched data; any other status keeps its values only in
    // the overlay with no packed bytes, so its oldValues are empty.
    if (status == UpdateStatus::Unmodified)
        rec.packed = pack(values);
    else
        rec.changed = std::make_unique<Row>(std::move(values));
    rec.status = status;
    if (!m_nestedColumns.isEmpty()) {
        rec.nested = std::make_unique<StorePtr[]>(size_t(m_nestedColumns.size()));
        // Stores beyond the DataSet column count are ignored, and missing ones leave null slots
        // that nested() fills later; each adopted store is re-pointed at the new id so its touches
        // reach this row.
        for (size_t k = 0; k < nested.size() && k < size_t(m_nestedColumns.size()); ++k) {
            rec.nested[k] = std::move(nested[k]);
            if (rec.nested[k])
                rec.nested[k]->setParentRecord(id);
        }
    }
    m_records.push_back(std::move(rec));
    // A beforeId not found in m_order makes find return end, so the row goes last, as with -1.
    auto at = beforeId < 0 ? m_order.end() : std::find(m_order.begin(), m_order.end(), beforeId);
    m_order.insert(at, id);
    // Only a changed status enters the change log; an Unmodified insert counts as fetched.
    if (status != UpdateStatus::Unmodified)
        touch(id);
    bump();
    return id;
}

void RecordStore::touch(int id)
{
    // A root store has parent record -1 and no parent, so the upward walk of touches stops at the
    // top.
    if (id < 0)
        return;
    m_touched.insert(id);
    if (m_parent)
        m_parent->touch(m_parentRecord);
}

void RecordStore::modify(int id, const Row &values, bool log)
{
    // Equal values change nothing, so a no-op edit neither sets Modified nor touches the log.
    if (this->values(id) == values)
        return;
    StoredRecord &r = m_records[size_t(id)];
    if (r.status == UpdateStatus::Unmodified && !log) {
        // Not logged: the new values are the fetched state.
        repack(id, values);
        return;
    }
    // Inserted and Deleted rows keep their status; only an Unmodified row becomes Modified.
    if (r.status == UpdateStatus::Unmodified)
        r.status = UpdateStatus::Modified;
    r.changed = std::make_unique<Row>(values);
    if (log)
        touch(id);
}

void RecordStore::remove(int id, bool log)
{
    StoredRecord &r = m_records[size_t(id)];
    // An unlogged removal, or removal of a row inserted since the last merge, purges it at once
    // since there is no stored row to delete; otherwise the row is marked Deleted and stays in the
    // log until merge or revert.
    if (!log || r.status == UpdateStatus::Inserted) {
        r.purged = true;
        r.status = UpdateStatus::Unmodified;
        dropNested(r);
        m_touched.remove(id);
    } else {
        r.status = UpdateStatus::Deleted;
        touch(id);
    }
    bump();
}

void RecordStore::revert(int id)
{
    StoredRecord &r = m_records[size_t(id)];
    switch (r.status) {
    // A cancelled insert is purged; its overlay stays, but purged rows are skipped by liveOrder,
    // hasChanges and changeCount.
    case UpdateStatus::Inserted:
        r.purged = true;
        dropNested(r);
        bump();
        break;
    // Undoing a delete returns the row to liveOrder, hence the bump; a row modified and then
    // deleted also loses its edits here.
    case UpdateStatus::Deleted:
        bump();
        r.changed.reset();
        break;
    case UpdateStatus::Modified:
        r.changed.reset();
        break;
    case UpdateStatus::Unmodified:
        break;
    }
    r.status = UpdateStatus::Unmodified;
    // Nested stores are cancelled too, so a reverted row carries no change at any depth; after an
    // insert's dropNested none are left to visit.
    forEachNested(id, [](int, RecordStore &n) { n.cancelAll(); });
    m_touched.remove(id);
}

void RecordStore::merge(int id)
{
    StoredRecord &r = m_records[size_t(id)];
    // A merged delete purges the row; otherwise the overlay is copied before repack, because
    // repack resets the very Row it would read from.
    if (r.status == UpdateStatus::Deleted) {
        r.purged = true;
        dropNested(r);
        r.changed.reset();
        bump();
    } else if (r.changed) {
        const Row current = *r.changed;
        repack(id, current);
    }
    m_records[size_t(id)].status = UpdateStatus::Unmodified;
    // The row stays in the log while a nested store still holds changes; mergeAll merges children
    // first so that it normally leaves.
    if (!hasChanges(id))
        m_touched.remove(id);
}

bool RecordStore::hasChanges(int id) const
{
    const StoredRecord &r = record(id);
    if (r.purged)
        return false;
    if (r.status != UpdateStatus::Unmodified)
        return true;
    bool any = false;
    // Only stores made so far are checked, since rows never opened cannot hold nested changes.
    forEachNested(id, [&any](int, const RecordStore &n) { any = any || n.changeCount() > 0; });
    return any;
}

int RecordStore::changeCount() const
{
    int count = 0;
    // A touched row counts once for its own status plus every change in its nested stores,
    // recursively; a modified master with two modified detail rows counts 3, and a row touched
    // only through a nested edit adds just the nested count.
    for (int id : m_touched) {
        const StoredRecord &r = record(id);
        if (r.purged)
            continue;
        if (r.status != UpdateStatus::Unmodified)
            ++count;
        forEachNested(id, [&count](int, const RecordStore &n) { count += n.changeCount(); });
    }
    return count;
}

QList<int> RecordStore::touchedIds() const
{
    QList<int> ids(m_touched.begin(), m_touched.end());
    // Sorting makes revert and merge walk ids in creation order rather than in QSet's hash order.
    std::sort(ids.begin(), ids.end());
    return ids;
}

void RecordStore::cancelAll()
{
    // Iterates a copy, since revert removes ids from m_touched while the loop runs.
    for (int id : touchedIds())
        revert(id);
    m_touched.clear();
}

void RecordStore::mergeAll()
{
    // Children merge before the row, so merge then finds no nested changes and removes the id.
    for (int id : touchedIds()) {
        forEachNested(id, [](int, RecordStore &n) { n.mergeAll(); });
        merge(id);
    }
    m_touched.clear();
}

Row RecordStore::packetRow(int id) const
{
    const StoredRecord &r = record(id);
    // Fast path: an unchanged fetched row with no nested stores made unpacks straight from its
    // bytes, with the same true flag used for nested rows below.
    if (!r.changed && r.packed && !r.nested)
        return PackedRow::unpack(r.packed, m_defs, *m_arena, true);
    Row row = values(id);
    for (int k = 0; k < m_nestedColumns.size(); ++k) {
        const int column = m_nestedColumns[k];
        VariantList nested;
        // A store that was made wins, since it may hold edits; otherwise nested rows come from the
        // packed bytes, and an inserted row with no store gets an empty list.
        if (r.nested && r.nested[size_t(k)]) {
            // rows(true) calls packetRow again, so every deeper level fills in the same way.
            for (const Row &nr : r.nested[size_t(k)]->rows(true))
                nested.append(Variant::fromList(nr));
        } else if (r.packed) {
            for (const quint8 *nr : PackedRow::nestedRows(PackedRow::cell(r.packed, column)))
                nested.append(Variant::fromList(PackedRow::unpack(nr, m_defs[column].children, *m_arena, true)));
        }
        row[column] = Variant::fromList(nested);
    }
    return row;
}

QList<Row> RecordStore::rows(bool includeNested) const
{
    QList<Row> out;
    for (int id : liveOrder())
        out.append(includeNested ? packetRow(id) : values(id));
    return out;
}

int compareValues(const Variant &a, const Variant &b, bool caseInsensitive)
{
    // Empty and null are equal and sort before any value: compare(null, 5) is -1, compare(null,
    // empty) is 0.
    const bool an = a.isEmptyOrNull(), bn = b.isEmptyOrNull();
    if (an || bn)
        return an == bn ? 0 : (an ? -1 : 1);
    using K = Variant::Kind;
    // Two integers compare as 64-bit values, avoiding the rounding of doubles beyond 2^53.
    if (a.kind() == K::Integer && b.kind() == K::Integer) {
        const qint64 x = a.toInt64(), y = b.toInt64();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (a.isNumeric() && b.isNumeric()) {
        const double x = a.toDouble(), y = b.toDouble();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (a.kind() == K::Date && b.kind() == K::Date) {
        const QDateTime x = a.toDateTime(), y = b.toDateTime();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    if (a.kind() == K::Boolean && b.kind() == K::Boolean)
        return int(a.toBool()) - int(b.toBool());
    // Any other pair, mixed kinds such as a number against a text included, compares by text form;
    // Qt may return any magnitude, normalised here to -1, 0 or 1.
    const int c
        = QString::compare(a.toString(), b.toString(), caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace tessaro

#include "data/RecordStore.h"

#include <algorithm>

namespace tessaro {

RecordStore::RecordStore(FieldDefs defs, RecordStore *parent, int parentRecord)
    : m_defs(std::move(defs)), m_parent(parent), m_parentRecord(parentRecord)
{
    for (int i = 0; i < m_defs.size(); ++i) {
        if (m_defs[i].type == FieldType::DataSet)
            m_nestedColumns.append(i);
    }
}

std::vector<int> RecordStore::liveOrder() const
{
    std::vector<int> ids;
    ids.reserve(m_order.size());
    for (int id : m_order) {
        const StoredRecord &r = m_records[size_t(id)];
        if (!r.purged && r.status != UpdateStatus::Deleted)
            ids.push_back(id);
    }
    return ids;
}

StorePtr RecordStore::newNestedStore(int column, int parentRecord)
{
    return std::make_shared<RecordStore>(m_defs[column].children, this, parentRecord);
}

int RecordStore::appendFetched(const QList<Row> &rows)
{
    const int first = int(m_records.size());
    m_records.reserve(m_records.size() + size_t(rows.size()));
    m_order.reserve(m_order.size() + size_t(rows.size()));
    for (const Row &row : rows) {
        const int id = int(m_records.size());
        StoredRecord rec;
        rec.values = row;
        for (int col : std::as_const(m_nestedColumns)) {
            StorePtr nested = newNestedStore(col, id);
            QList<Row> nestedRows;
            for (const Variant &r : row.value(col).toList())
                nestedRows.append(r.toList());
            nested->appendFetched(nestedRows);
            rec.values[col] = Variant();
            rec.nested.push_back(std::move(nested));
        }
        m_records.push_back(std::move(rec));
        m_order.push_back(id);
    }
    bump();
    return first;
}

int RecordStore::insertRecord(Row values, std::vector<StorePtr> nested, UpdateStatus status, int beforeId)
{
    const int id = int(m_records.size());
    StoredRecord rec;
    rec.values = std::move(values);
    rec.nested = std::move(nested);
    rec.status = status;
    for (const StorePtr &n : rec.nested)
        n->setParentRecord(id);
    m_records.push_back(std::move(rec));
    auto at = beforeId < 0 ? m_order.end() : std::find(m_order.begin(), m_order.end(), beforeId);
    m_order.insert(at, id);
    if (status != UpdateStatus::Unmodified)
        touch(id);
    bump();
    return id;
}

void RecordStore::touch(int id)
{
    if (id < 0)
        return;
    m_touched.insert(id);
    if (m_parent)
        m_parent->touch(m_parentRecord);
}

void RecordStore::modify(int id, const Row &values, bool log)
{
    StoredRecord &r = record(id);
    if (r.values == values)
        return;
    if (log && r.status == UpdateStatus::Unmodified) {
        r.old = std::make_unique<Row>(r.values);
        r.status = UpdateStatus::Modified;
    }
    r.values = values;
    if (log)
        touch(id);
}

void RecordStore::remove(int id, bool log)
{
    StoredRecord &r = record(id);
    if (!log || r.status == UpdateStatus::Inserted) {
        r.purged = true;
        r.status = UpdateStatus::Unmodified;
        r.nested.clear();
        m_touched.remove(id);
    } else {
        if (!r.old)
            r.old = std::make_unique<Row>(r.values);
        r.status = UpdateStatus::Deleted;
        touch(id);
    }
    bump();
}

void RecordStore::revert(int id)
{
    StoredRecord &r = record(id);
    switch (r.status) {
    case UpdateStatus::Inserted:
        r.purged = true;
        r.nested.clear();
        bump();
        break;
    case UpdateStatus::Deleted:
        bump();
        [[fallthrough]];
    case UpdateStatus::Modified:
        if (r.old)
            r.values = *r.old;
        break;
    case UpdateStatus::Unmodified:
        break;
    }
    r.old.reset();
    r.status = UpdateStatus::Unmodified;
    for (const StorePtr &n : r.nested)
        n->cancelAll();
    m_touched.remove(id);
}

void RecordStore::merge(int id)
{
    StoredRecord &r = record(id);
    if (r.status == UpdateStatus::Deleted) {
        r.purged = true;
        r.nested.clear();
        bump();
    }
    r.old.reset();
    r.status = UpdateStatus::Unmodified;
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
    return std::any_of(r.nested.begin(), r.nested.end(),
                       [](const StorePtr &n) { return n->changeCount() > 0; });
}

int RecordStore::changeCount() const
{
    int count = 0;
    for (int id : m_touched) {
        const StoredRecord &r = record(id);
        if (r.purged)
            continue;
        if (r.status != UpdateStatus::Unmodified)
            ++count;
        for (const StorePtr &n : r.nested)
            count += n->changeCount();
    }
    return count;
}

QList<int> RecordStore::touchedIds() const
{
    QList<int> ids(m_touched.begin(), m_touched.end());
    std::sort(ids.begin(), ids.end());
    return ids;
}

void RecordStore::cancelAll()
{
    for (int id : touchedIds())
        revert(id);
    m_touched.clear();
}

void RecordStore::mergeAll()
{
    for (int id : touchedIds()) {
        for (const StorePtr &n : record(id).nested)
            n->mergeAll();
        merge(id);
    }
    m_touched.clear();
}

Row RecordStore::packetRow(int id) const
{
    const StoredRecord &r = record(id);
    Row row = r.values;
    for (int k = 0; k < m_nestedColumns.size() && size_t(k) < r.nested.size(); ++k) {
        VariantList nested;
        for (const Row &nr : r.nested[size_t(k)]->rows(true))
            nested.append(Variant::fromList(nr));
        row[m_nestedColumns[k]] = Variant::fromList(nested);
    }
    return row;
}

QList<Row> RecordStore::rows(bool includeNested) const
{
    QList<Row> out;
    for (int id : liveOrder())
        out.append(includeNested ? packetRow(id) : record(id).values);
    return out;
}

int compareValues(const Variant &a, const Variant &b, bool caseInsensitive)
{
    const bool an = a.isEmptyOrNull(), bn = b.isEmptyOrNull();
    if (an || bn)
        return an == bn ? 0 : (an ? -1 : 1);
    using K = Variant::Kind;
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
    const int c = QString::compare(a.toString(), b.toString(),
                                   caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

} // namespace tessaro

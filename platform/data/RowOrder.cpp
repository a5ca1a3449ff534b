/*
 * Compares record ids of a store column by column for sorting, reversing the sense for descending
 * columns and stopping at the first unequal column. Text columns use a Chinese QCollator for the
 * GBK and Big5 code pages and compareValues otherwise. prepare caches collation sort keys per
 * record id so a sort does not rebuild them on every comparison. State sits in a shared Data, so
 * the copies sort algorithms make share that cache.
 */
#include "data/RowOrder.h"

#include "core/CodePage.h"

namespace tessaro {

RowOrder::RowOrder(const RecordStore &store, std::vector<Column> columns, bool caseInsensitive, int codePage)
    : m_d(std::make_shared<Data>())
{
    m_d->store = &store;
    m_d->columns = std::move(columns);
    m_d->ci = caseInsensitive;
    if (codePage == CodePage::GBK || codePage == CodePage::Big5) {
        m_d->collator.emplace(QLocale(QLocale::Chinese, codePage == CodePage::GBK ? QLocale::China : QLocale::Taiwan));
        m_d->collator->setCaseSensitivity(caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive);
    }
}

void RowOrder::prepare(const std::vector<int> &ids)
{
    if (!m_d->collator)
        return;
    // Keys are rebuilt from scratch, one vector per column, indexed by record id and sized to the
    // whole store so every id fits; null or empty texts get no key.
    m_d->keys.assign(m_d->columns.size(), {});
    for (size_t c = 0; c < m_d->columns.size(); ++c) {
        const int col = m_d->columns[c].column;
        if (!FieldTypes::isText(m_d->store->defs()[col].type))
            continue;
        auto &keys = m_d->keys[c];
        keys.resize(size_t(m_d->store->size()));
        for (int id : ids) {
            const Variant v = m_d->store->value(id, col);
            if (!v.isEmptyOrNull())
                keys[size_t(id)].emplace(m_d->collator->sortKey(v.toString()));
        }
    }
}

int RowOrder::compareText(int c, int a, int b) const
{
    const int col = m_d->columns[size_t(c)].column;
    const Variant x = m_d->store->value(a, col);
    const Variant y = m_d->store->value(b, col);
    // Null or empty values go to compareValues, which puts them first, so the missing cached keys
    // of such rows are never read.
    if (!m_d->collator || x.isEmptyOrNull() || y.isEmptyOrNull())
        return compareValues(x, y, m_d->ci);
    // Cached keys are used when prepare filled this column; without them the two strings are
    // collated directly.
    if (size_t(c) < m_d->keys.size() && !m_d->keys[size_t(c)].empty()) {
        const auto &keys = m_d->keys[size_t(c)];
        const int k = keys[size_t(a)]->compare(*keys[size_t(b)]);
        return k < 0 ? -1 : (k > 0 ? 1 : 0);
    }
    const int k = m_d->collator->compare(x.toString(), y.toString());
    return k < 0 ? -1 : (k > 0 ? 1 : 0);
}

bool RowOrder::operator()(int a, int b) const
{
    for (size_t c = 0; c < m_d->columns.size(); ++c) {
        const Column &col = m_d->columns[c];
        const int r = FieldTypes::isText(m_d->store->defs()[col.column].type)
            ? compareText(int(c), a, b)
            : compareValues(m_d->store->value(a, col.column), m_d->store->value(b, col.column), m_d->ci);
        if (r != 0)
            return col.descending ? r > 0 : r < 0;
    }
    // Rows equal on every column return false, as a strict weak ordering needs.
    return false;
}

} // namespace tessaro

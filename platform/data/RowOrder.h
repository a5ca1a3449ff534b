#pragma once

#include "data/RecordStore.h"

#include <QCollator>
#include <memory>
#include <optional>
#include <vector>

namespace tessaro {

// The order of an index over a store's rows. Text compares as the data code
// page's users expect: Chinese by the collation of that code page's locale
// (pronunciation for 936, strokes for 950), anything else by code points.
// For a whole sort the text keys are computed once per row (prepare).
class RowOrder
{
public:
    struct Column {
        int column;
        bool descending;
    };

    RowOrder(const RecordStore &store, std::vector<Column> columns, bool caseInsensitive, int codePage);

    bool isEmpty() const { return m_d->columns.empty(); }
    void prepare(const std::vector<int> &ids);
    bool operator()(int a, int b) const;

private:
    int compareText(int col, int a, int b) const;

    struct Data {
        const RecordStore *store;
        std::vector<Column> columns;
        bool ci;
        std::optional<QCollator> collator;
        // Per sorted text column, keys by record id (only while sorting).
        std::vector<std::vector<std::optional<QCollatorSortKey>>> keys;
    };
    std::shared_ptr<Data> m_d; // comparators are copied by the sort algorithms
};

} // namespace tessaro

#pragma once

#include "data/Provider.h"
#include "data_export.h"

#include <functional>

namespace tessaro {

// A provider over rows held in memory, for tests, benchmarks and small
// server-side lists. Rows are matched for Modify and Delete by the key
// fields (FieldDef::Key flags, or all fields of `old` when none is flagged);
// with a version field set (such as "FLAG"), a row whose stored version
// differs from the delta's old version is refused. Nested deltas are
// applied to the nested rows of their master row. A delta is applied to a
// copy and stored only when committed, so a rollback leaves nothing behind.
class TESSARO_DATA_EXPORT MemoryProvider : public Provider
{
public:
    // Decides whether a row belongs to the answer of the last request.
    using RowFilter = std::function<bool(const Row &row, const Variant &request)>;

    MemoryProvider(FieldDefs fields, QList<Row> rows = {});
    ~MemoryProvider() override;

    void setVersionField(const QString &name) { m_versionField = name; }
    void setFilter(RowFilter filter) { m_filter = std::move(filter); }

    const FieldDefs &fields() const { return m_fields; }
    const QList<Row> &rows() const { return m_rows; }
    void setRows(QList<Row> rows);

    DataPacket getRecords(int count, bool reset) override;
    ApplyResult applyUpdates(const Delta &delta, int maxErrors) override;

    int getRecordsCalls() const { return m_getCalls; }

private:
    QList<Row> m_rows;
    FieldDefs m_fields;
    QString m_versionField;
    RowFilter m_filter;
    QList<int> m_cursorRows; // rows of the open answer
    int m_cursor = 0;
    int m_getCalls = 0;
};

} // namespace tessaro

/*
 * Serves an in-memory row list as a provider. getRecords pages through the indexes of rows that
 * passed the filter at the last reset. applyUpdates walks a delta tree onto a copy of the rows and
 * records one error per refused row. It replaces the stored rows only while the error count stays
 * within the limit. Columns are matched between provider and delta by name, and nested deltas
 * recurse into the row lists held in DataSet columns.
 */
#include "data/MemoryProvider.h"

#include "core/Exception.h"

namespace tessaro {

namespace {

struct ApplyContext {
    QString versionField;
    int maxErrors;
    QList<UpdateError> errors;
    // A negative limit never stops the walk. With maxErrors 2, the third error stops it and rolls
    // back.
    bool tooMany() const { return maxErrors >= 0 && errors.size() > maxErrors; }
};

// Provider column -> delta column, by name.
QList<int> columnMap(const FieldDefs &provider, const FieldDefs &delta)
{
    QList<int> map;
    // Each entry is the delta column with that name, or -1 when the delta lacks it.
    for (const FieldDef &f : provider)
        map.append(Packets::indexOf(delta, f.name));
    return map;
}

QList<int> keyColumns(const FieldDefs &fields)
{
    QList<int> keys;
    for (int i = 0; i < fields.size(); ++i) {
        if (fields[i].has(FieldDef::Key))
            keys.append(i);
    }
    if (keys.isEmpty()) {
        for (int i = 0; i < fields.size(); ++i) {
            if (fields[i].type != FieldType::DataSet)
                keys.append(i);
        }
    }
    return keys;
}

QList<int> identity(int n)
{
    QList<int> map;
    for (int i = 0; i < n; ++i)
        map.append(i);
    return map;
}

int findRow(const QList<Row> &rows, const QList<int> &keys, const QList<int> &map, const Row &values)
{
    for (int r = 0; r < rows.size(); ++r) {
        bool match = true;
        for (int k : keys) {
            // Key columns the delta does not carry are skipped, and an old value past the end of
            // `values` compares as null.
            if (map[k] < 0)
                continue;
            if (rows[r][k] != values.value(map[k], Variant::null())) {
                match = false;
                break;
            }
        }
        if (match)
            return r;
    }
    return -1;
}

void fail(ApplyContext &ctx, const QList<int> &path, const QString &message, int code)
{
    // Codes: 1 for a missing or changed row, 2 for a duplicate key, 3 for an unknown nested field.
    ctx.errors.append(UpdateError{path, message, QStringLiteral("MemoryProvider"), code});
}

void applyRows(ApplyContext &ctx, const FieldDefs &fields, const FieldDefs &deltaFields,
               QList<Row> &store, const QList<DeltaRow> &rows, const QList<int> &prefix);

void applyNested(ApplyContext &ctx, const FieldDefs &fields, const FieldDefs &deltaFields,
                 Row &row, const DeltaRow &d, const QList<int> &path)
{
    for (int n = 0; n < d.nested.size() && !ctx.tooMany(); ++n) {
        const int col = Packets::indexOf(fields, d.nested[n].fieldName);
        const int dcol = Packets::indexOf(deltaFields, d.nested[n].fieldName);
        if (col < 0 || dcol < 0 || fields[col].type != FieldType::DataSet) {
            fail(ctx, path, QStringLiteral("Unknown nested field %1").arg(d.nested[n].fieldName), 3);
            continue;
        }
        QList<Row> nestedRows;
        // The nested rows are unpacked into a row list, updated in place by the recursive call,
        // then packed back into the master's column.
        for (const Variant &r : row[col].toList())
            nestedRows.append(r.toList());
        // The error path adds the nested delta's index, then the row index inside it: row 2 of the
        // second nested delta under top row 0 is {0, 1, 2}.
        applyRows(ctx, fields[col].children, deltaFields[dcol].children, nestedRows,
                  d.nested[n].rows, path + QList<int>{n});
        VariantList out;
        for (const Row &r : std::as_const(nestedRows))
            out.append(Variant::fromList(r));
        row[col] = Variant::fromList(out);
    }
}

void applyRows(ApplyContext &ctx, const FieldDefs &fields, const FieldDefs &deltaFields,
               QList<Row> &store, const QList<DeltaRow> &rows, const QList<int> &prefix)
{
    const QList<int> map = columnMap(fields, deltaFields);
    const QList<int> keys = keyColumns(fields);
    const int version = Packets::indexOf(fields, ctx.versionField);
    for (int i = 0; i < rows.size() && !ctx.tooMany(); ++i) {
        const DeltaRow &d = rows[i];
        const QList<int> path = prefix + QList<int>{i};
        if (d.kind == DeltaKind::Insert) {
            Row row;
            for (int c = 0; c < fields.size(); ++c) {
                const bool nested = fields[c].type == FieldType::DataSet;
                Variant v = map[c] >= 0 ? d.newValues.value(map[c]) : Variant();
                // DataSet columns start as an empty list, and empty values become null.
                row.append(nested ? Variant::array(0) : (v.isEmpty() ? Variant::null() : v));
            }
            // The new row is already in provider column order, so it is compared through an
            // identity map.
            if (findRow(store, keys, identity(int(fields.size())), row) >= 0) {
                fail(ctx, path, QStringLiteral("Key violation: the record already exists"), 2);
                continue;
            }
            applyNested(ctx, fields, deltaFields, row, d, path);
            store.append(std::move(row));
            continue;
        }
        const int at = findRow(store, keys, map, d.oldValues);
        // With a version field set, a stored version that differs from the delta's old one refuses
        // the row even though its keys match.
        const bool versionMoved = at >= 0 && version >= 0 && map[version] >= 0
                && store[at][version] != d.oldValues.value(map[version], Variant::null());
        if (at < 0 || versionMoved) {
            fail(ctx, path, QStringLiteral("Record changed by another user"), 1);
            continue;
        }
        if (d.kind == DeltaKind::Modify) {
            for (int c = 0; c < fields.size(); ++c) {
                // Only changed columns are written; nested columns change only through
                // applyNested.
                if (map[c] >= 0 && fields[c].type != FieldType::DataSet && d.isChanged(map[c]))
                    store[at][c] = d.newValues.at(map[c]);
            }
        }
        applyNested(ctx, fields, deltaFields, store[at], d, path);
        // A Delete applies its nested deltas first, then drops the row.
        if (d.kind == DeltaKind::Delete)
            store.removeAt(at);
    }
}

} // namespace

MemoryProvider::MemoryProvider(FieldDefs fields, QList<Row> rows)
    : m_rows(std::move(rows)), m_fields(std::move(fields))
{
}

MemoryProvider::~MemoryProvider() = default;

void MemoryProvider::setRows(QList<Row> rows)
{
    m_rows = std::move(rows);
    m_cursorRows.clear();
    m_cursor = 0;
}

DataPacket MemoryProvider::getRecords(int count, bool reset)
{
    ++m_getCalls;
    // A reset filters again against the last request and rewinds. After setRows, the answer is
    // empty with eof set until the next reset.
    if (reset) {
        m_cursorRows.clear();
        for (int i = 0; i < m_rows.size(); ++i) {
            if (!m_filter || m_filter(m_rows[i], lastRequest()))
                m_cursorRows.append(i);
        }
        m_cursor = 0;
    }
    DataPacket p;
    p.fields = m_fields;
    const int available = int(m_cursorRows.size()) - m_cursor;
    // A negative count takes all remaining rows. With 10 matching rows and count 4, the calls
    // return 4, 4 and 2 rows, and only the third sets eof.
    const int n = count < 0 ? available : qMin(count, available);
    for (int i = 0; i < n; ++i)
        p.rows.append(m_rows.value(m_cursorRows[m_cursor + i]));
    m_cursor += n;
    p.eof = m_cursor >= m_cursorRows.size();
    return p;
}

ApplyResult MemoryProvider::applyUpdates(const Delta &delta, int maxErrors)
{
    ApplyContext ctx{m_versionField, maxErrors, {}};
    QList<Row> copy = m_rows;
    applyRows(ctx, m_fields, delta.fields, copy, delta.rows, {});
    ApplyResult result;
    result.errors = ctx.errors;
    // Errors within the limit still commit: the refused rows are skipped and the rest is stored.
    result.committed = !ctx.tooMany();
    if (result.committed)
        m_rows = std::move(copy);
    return result;
}

} // namespace tessaro

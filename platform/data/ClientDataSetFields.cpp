/*
 * Reads and writes field values for the current row, or for a peeked row, on behalf of fields.
 * Data fields read through Private::currentValue, which chooses between the edit buffer and the
 * stored row. Calculated fields read a separate calc row, or the peek's own calc row while a peek
 * lasts. Writes go only to the edit buffer: the value is converted, validated with rollback, then
 * the change handler, recalculation and a record notification follow. RowPeek sets the private
 * peek index for its lifetime and restores the earlier one, so peeks can nest.
 */
#include "data/ClientDataSetPrivate.h"

#include "core/Exception.h"

namespace tessaro {

namespace {
[[noreturn]] void fail(const QString &text)
{
    throw Exception(text);
}
} // namespace

// ---- field values

Variant ClientDataSet::fieldValue(const Field &field) const
{
    const int s = field.storageIndex();
    if (field.isCalculated()) {
        // While a peek lasts, calculated fields read the values computed for the peeked row rather
        // than for the cursor's row.
        const Row &calc = d->peek >= 0 ? d->peekCalc : d->calc;
        return s >= 0 && s < calc.size() ? calc.at(s) : Variant::null();
    }
    if (s < 0)
        return Variant::null();
    // A nested dataset field's value is the bound detail's whole packet; it is null when no detail
    // is bound or the detail is closed.
    if (field.dataType() == FieldType::DataSet) {
        ClientDataSet *nested = field.nestedDataSet();
        return nested && nested->isActive() ? nested->data() : Variant::null();
    }
    const Variant v = d->currentValue(s);
    // Empty cells are answered as null, so callers see only one kind of missing value.
    return v.isEmpty() ? Variant::null() : v;
}

const quint8 *ClientDataSet::packedRow() const
{
    // Packed bytes exist only in browse state without a peek; in edit or insert the current values
    // live in the edit buffer.
    if (d->peek >= 0 || d->state != DataSetState::Browse || !d->store)
        return nullptr;
    const int id = d->currentId();
    if (id < 0)
        return nullptr;
    const StoredRecord &r = d->store->record(id);
    return r.changed ? nullptr : r.packed;
}

void ClientDataSet::setFieldValue(Field &field, const Variant &value)
{
    const int s = field.storageIndex();
    // Calculated fields may be set in any state, typically from the calc-fields handler; an index
    // outside the calc row is ignored silently.
    if (field.isCalculated()) {
        Row &calc = d->peek >= 0 ? d->peekCalc : d->calc;
        if (s >= 0 && s < calc.size())
            calc[s] = field.converted(value);
        return;
    }
    if (d->state == DataSetState::CalcFields)
        fail(QStringLiteral("Field '%1' cannot be modified while calculating").arg(field.fieldName()));
    if (d->state != DataSetState::Edit && d->state != DataSetState::Insert)
        fail(QStringLiteral("%1: Dataset not in edit or insert mode").arg(objectName()));
    if (field.isReadOnly() || field.dataType() == FieldType::DataSet)
        fail(QStringLiteral("Field '%1' cannot be modified").arg(field.displayLabel()));
    if (s < 0)
        fail(QStringLiteral("Field '%1' has no column in the data").arg(field.fieldName()));
    const Variant next = field.converted(value);
    // The buffer is changed before validation so the validate handler reads the new value through
    // the field; if anything throws, the old cell and the modified flag come back and the error
    // passes on.
    const Variant previous = d->edit[s];
    const bool wasModified = d->isModified;
    d->edit[s] = next;
    d->isModified = true;
    try {
        if (field.onValidate())
            field.onValidate()(field);
    } catch (...) {
        d->edit[s] = previous;
        d->isModified = wasModified;
        throw;
    }
    // The change handler runs only after validation succeeds; if it throws, the new value stays,
    // but recalculation and the notification are skipped.
    if (field.onChange())
        field.onChange()(field);
    d->recalc();
    d->notifyRecord(&field);
}

Variant ClientDataSet::fieldOldValue(const Field &field) const
{
    const int s = field.storageIndex();
    if (field.isCalculated() || s < 0 || !d->store)
        return Variant::null();
    // The peeked row comes first; a row being inserted has no stored id, so it has no old values.
    const int id = d->peek >= 0 ? d->view[size_t(d->peek)] : (d->state == DataSetState::Insert ? -1 : d->currentId());
    if (id < 0)
        return Variant::null();
    if (d->store->record(id).status == UpdateStatus::Inserted)
        return Variant::null();
    const Variant v = d->store->oldValue(id, s);
    return v.isEmpty() ? Variant::null() : v;
}

// ---- peeking

ClientDataSet::RowPeek::RowPeek(const ClientDataSet &dataSet, int row)
    : m_dataSet(dataSet)
    , m_previous(dataSet.d->peek)
{
    Private &p = *dataSet.d;
    // The view is refreshed first so the row number is checked against the current order; an
    // out-of-range row leaves the peek unchanged.
    p.ensureView();
    if (row < 0 || size_t(row) >= p.view.size())
        return;
    p.peek = row;
    // Calc values for the peeked row start as nulls. The state is switched to CalcFields so
    // data-field writes are refused, and handler exceptions are swallowed so a model read never
    // fails.
    p.peekCalc = Row(p.calcCount, Variant::null());
    if (p.calcCount > 0 && p.handlers[size_t(DataSetEvent::CalcFields)]) {
        const DataSetState saved = p.state;
        p.state = DataSetState::CalcFields;
        try {
            p.handlers[size_t(DataSetEvent::CalcFields)](p.q);
        } catch (...) {
        }
        p.state = saved;
    }
}

ClientDataSet::RowPeek::~RowPeek()
{
    // Restores the earlier peek index, which is -1 when no peek was active before.
    m_dataSet.d->peek = m_previous;
}

} // namespace tessaro

// TFDBGrid: check-box columns and the selection of rows.
#include "controls/FDBGrid.h"


#include "controls/Glyphs.h"
#include "core/Dialogs.h"
#include "core/Exception.h"
#include "data/ClientDataSet.h"
#include "data/DataSetModel.h"
#include "data/DataSource.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>

using namespace tessaro;

namespace {

// EAbort is the silent refusal; every other Exception is shown as an error dialog.
void report(const Exception &e)
{
    if (!dynamic_cast<const EAbort *>(&e))
        Dialogs::message(DialogKind::Error, e.message());
}

// Comparison ignores case; an empty list matches nothing.
bool matchesOne(const QString &text, const QStringList &values)
{
    for (const QString &v : values) {
        if (text.compare(v, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
} // namespace

// The key is upper-cased here and in checkValues, so field names match regardless of case. Both
// lists are split on ";". The cache is cleared because it may hold stale answers, and the viewport
// is repainted.
void TFDBGrid::SetCheckBoxColumn(const QString &fieldName, const QString &checkedValues, const QString &uncheckedValues)
{
    m_checkColumns.insert(
        fieldName.toUpper(), { checkedValues.split(QLatin1Char(';')), uncheckedValues.split(QLatin1Char(';')) });
    m_checkCache.clear();
    viewport()->update();
}

// A null field gives an empty pair. A column set by SetCheckBoxColumn takes priority over the
// dataset's control type. For a "CheckBox" control type, parameters 0 and 1 become the checked and
// unchecked values, defaulting to Y and N. Fields that are not check boxes are cached with an
// empty pair too, so the lookup is not repeated.
QPair<QStringList, QStringList> TFDBGrid::checkValues(const Field *field) const
{
    if (!field)
        return {};
    // Asked for every painted cell: answers are kept until the dataset's control types change.
    const QStringList controlTypes = field->dataSet().controlType();
    if (controlTypes != m_cachedControlTypes) {
        m_cachedControlTypes = controlTypes;
        m_checkCache.clear();
    }
    const auto cached = m_checkCache.constFind(field);
    if (cached != m_checkCache.constEnd())
        return *cached;
    QPair<QStringList, QStringList> values;
    const auto it = m_checkColumns.constFind(field->fieldName().toUpper());
    if (it != m_checkColumns.constEnd()) {
        values = *it;
    } else {
        const ControlTypeEntry entry = field->dataSet().controlTypeOf(field->fieldName());
        if (entry.controlType.compare(QLatin1String("CheckBox"), Qt::CaseInsensitive) == 0)
            values = { QStringList { entry.parameters.value(0, QStringLiteral("Y")) },
                QStringList { entry.parameters.value(1, QStringLiteral("N")) } };
    }
    m_checkCache.insert(field, values);
    return values;
}

// The selection field always counts as a check-box column; any other field qualifies when it has
// at least one checked value.
bool TFDBGrid::IsCheckBoxColumn(const Field *field) const
{
    if (!field)
        return false;
    if (!m_selectionField.isEmpty() && field->fieldName().compare(m_selectionField, Qt::CaseInsensitive) == 0)
        return true;
    return !checkValues(field).first.isEmpty();
}

// Returns no value for ordinary columns and out-of-range rows, which tells PaintCell to draw text.
// The selection column reflects row selection, not the field's value. Otherwise the edit text is
// compared with the checked list only, so an unknown value shows as unchecked.
std::optional<bool> TFDBGrid::CellChecked(int row, int column) const
{
    Field *field = FieldAt(column);
    if (!IsCheckBoxColumn(field) || row < 0 || row >= m_model->rowCount())
        return std::nullopt;
    if (!m_selectionField.isEmpty() && field->fieldName().compare(m_selectionField, Qt::CaseInsensitive) == 0)
        return IsRowSelected(row);
    const QString text = m_model->index(row, column).data(Qt::EditRole).toString();
    return matchesOne(text, checkValues(field).first);
}

// Toggling the selection column works even when the grid is read-only, because that check comes
// later. Otherwise the cell must be editable. The first unchecked value is written when the cell
// is checked, else the first checked value. Example: lists "Y;T" and "N;F" with text "t" write
// "N". Errors are reported and give false.
bool TFDBGrid::ToggleCurrentCell()
{
    Field *field = SelectedField();
    const int row = CurrentRow();
    if (!IsCheckBoxColumn(field) || row < 0)
        return false;
    if (!m_selectionField.isEmpty() && field->fieldName().compare(m_selectionField, Qt::CaseInsensitive) == 0) {
        ToggleCurrentRowSelected();
        return true;
    }
    if (m_readOnly || !(m_model->flags(currentIndex()) & Qt::ItemIsEditable))
        return false;
    const bool checked = CellChecked(row, currentIndex().column()).value_or(false);
    const QPair<QStringList, QStringList> values = checkValues(field);
    try {
        field->dataSet().edit();
        field->setText(checked ? values.second.value(0) : values.first.value(0));
    } catch (const Exception &e) {
        report(e);
        return false;
    }
    return true;
}

void TFDBGrid::SetSelectionField(const QString &fieldName)
{
    m_selectionField = fieldName;
    viewport()->update();
}

// Uses the same insert-row mapping as PaintCell. The unsaved inserted row has no bookmark, so it
// can never be selected; a closed dataset or a negative row also gives NoBookmark.
Bookmark TFDBGrid::bookmarkOfRow(int row) const
{
    ClientDataSet *ds = DataSet();
    if (!ds || !ds->isActive() || row < 0)
        return NoBookmark;
    if (ds->state() == DataSetState::Insert) {
        const int insertRow = ds->recNo() - 1;
        if (row == insertRow)
            return NoBookmark;
        if (row > insertRow)
            --row;
    }
    return ds->bookmarkAt(row);
}

bool TFDBGrid::IsRowSelected(int row) const
{
    const Bookmark bookmark = bookmarkOfRow(row);
    return bookmark != NoBookmark && m_selected.contains(bookmark);
}

// Uses the dataset's current bookmark directly, so no row mapping is needed.
bool TFDBGrid::IsCurrentRowSelected() const
{
    ClientDataSet *ds = DataSet();
    return ds && ds->isActive() && m_selected.contains(ds->bookmark());
}

void TFDBGrid::SetRowSelected(int row, bool selected)
{
    const Bookmark bookmark = bookmarkOfRow(row);
    // Nothing is repainted or signalled when the row has no bookmark or is already in the
    // requested state.
    if (bookmark == NoBookmark || m_selected.contains(bookmark) == selected)
        return;
    if (selected)
        m_selected.insert(bookmark);
    else
        m_selected.remove(bookmark);
    viewport()->update();
    emit SelectionChanged();
}

void TFDBGrid::ToggleCurrentRowSelected()
{
    const int row = CurrentRow();
    SetRowSelected(row, !IsRowSelected(row));
}

// Adds every record's bookmark to the existing selection. NoBookmark is removed in case bookmarkAt
// returned it. SelectionChanged is emitted even when nothing was added.
void TFDBGrid::SelectAll()
{
    ClientDataSet *ds = DataSet();
    if (!ds || !ds->isActive())
        return;
    const int rows = ds->recordCount();
    for (int row = 0; row < rows; ++row)
        m_selected.insert(ds->bookmarkAt(row));
    m_selected.remove(NoBookmark);
    viewport()->update();
    emit SelectionChanged();
}

void TFDBGrid::UnselectAll()
{
    // Always emits SelectionChanged, even when the selection was already empty.
    m_selected.clear();
    viewport()->update();
    emit SelectionChanged();
}

void TFDBGrid::FitColumns()
{
    ClientDataSet *ds = DataSet();
    const int columns = m_model->columnCount();
    if (!ds || !ds->isActive() || columns == 0)
        return;
    int sum = 0;
    int shown = 0;
    for (int c = 0; c < columns; ++c) {
        if (!isColumnHidden(c)) {
            sum += columnWidth(c);
            ++shown;
        }
    }
    const int room = viewport()->width();
    if (shown == 0 || sum >= room)
        return; // wider than the grid: the scroll bar shows the rest
    // Spare width is shared equally among the shown columns, and the remainder of the integer
    // division stays unused. Example: room 500, sum 410, 4 columns gives grow 22 and leaves 2 px.
    const int grow = (room - sum) / shown;
    for (int c = 0; c < columns; ++c) {
        if (!isColumnHidden(c))
            setColumnWidth(c, columnWidth(c) + grow);
    }
}

// ---- cursor

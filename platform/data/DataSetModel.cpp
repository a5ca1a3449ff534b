/*
 * Adapts a ClientDataSet, reached through a DataSource, to Qt's table model. The nested Link
 * receives the data source's notifications and turns them into refresh calls or into a dataChanged
 * for the current row. m_columns, m_captions and m_rows are a snapshot taken by refresh; rowCount
 * and columnCount answer from that snapshot, while cell text is read live from the dataset at the
 * row asked for. While a record is being inserted, the model shows one extra row at the cursor,
 * filled from the edit buffer.
 */
#include "data/DataSetModel.h"

#include "data/ClientDataSet.h"

#include "core/Dialogs.h"
#include "core/Exception.h"

namespace tessaro {

class DataSetModel::Link : public DataLink
{
public:
    explicit Link(DataSetModel &model) : m_model(model) {}
    void activeChanged() override { m_model.refresh(); }
    void dataSetChanged() override { m_model.refresh(); }
    // A scroll re-reads the model only when the row count changed, so plain cursor moves do not
    // repaint every cell.
    void dataSetScrolled(int) override { m_model.refreshRowsIfGrown(); }
    void editingChanged() override { m_model.refresh(); }
    // The changed field is ignored and the whole current row is reported.
    void recordChanged(Field *) override
    {
        const int row = m_model.currentRow();
        if (row >= 0 && m_model.columnCount() > 0)
            emit m_model.dataChanged(m_model.index(row, 0), m_model.index(row, m_model.columnCount() - 1));
    }

private:
    DataSetModel &m_model;
};

DataSetModel::DataSetModel(QObject *parent) : QAbstractTableModel(parent), m_link(std::make_unique<Link>(*this))
{
}

DataSetModel::~DataSetModel()
{
    // Detaching the link first keeps the data source from notifying a model that is being
    // destroyed.
    m_link->setDataSource(nullptr);
}

void DataSetModel::setDataSource(DataSource *source)
{
    m_source = source;
    m_link->setDataSource(source);
}

ClientDataSet *DataSetModel::dataSet() const
{
    return m_source ? m_source->dataSet() : nullptr;
}

Field *DataSetModel::fieldAt(int column) const
{
    return m_columns.value(column, nullptr);
}

int DataSetModel::columnOf(const Field *field) const
{
    return int(m_columns.indexOf(const_cast<Field *>(field)));
}

// recNo is 1-based. An empty dataset still has a current row while inserting: the new one.
int DataSetModel::currentRow() const
{
    ClientDataSet *ds = dataSet();
    if (!ds || !ds->isActive() || (ds->isEmpty() && ds->state() != DataSetState::Insert))
        return -1;
    return ds->recNo() - 1;
}

void DataSetModel::setCurrentRow(int row)
{
    ClientDataSet *ds = dataSet();
    if (ds && ds->isActive() && row >= 0 && row != currentRow())
        ds->setRecNo(row + 1);
}

void DataSetModel::rebuildColumns()
{
    m_columns.clear();
    ClientDataSet *ds = dataSet();
    if (!ds)
        return;
    for (Field *f : ds->fields()) {
        if (f->isVisible())
            m_columns.append(f);
    }
}

int DataSetModel::displayRows() const
{
    ClientDataSet *ds = dataSet();
    if (!ds || !ds->isActive())
        return 0;
    // For example, 10 stored records while inserting give 11 rows.
    return ds->recordCount() + (ds->state() == DataSetState::Insert ? 1 : 0);
}

void DataSetModel::refresh()
{
    const QList<Field *> previous = m_columns;
    rebuildColumns();
    const int rows = displayRows();
    QStringList captions;
    captions.reserve(m_columns.size());
    for (const Field *f : std::as_const(m_columns))
        captions.append(f->displayLabel());
    // On a column change or the first show, the model is reset. m_columns briefly holds the old
    // list so that views still see the old layout when beginResetModel is called.
    if (m_columns != previous || !m_shown) {
        const QList<Field *> columns = m_columns;
        m_columns = previous;
        beginResetModel();
        m_columns = columns;
        m_captions = captions;
        m_rows = rows;
        m_shown = true;
        endResetModel();
        return;
    }
    // Same columns: rows come and go at the end and the rest is re-read, so
    // views keep their column widths and scroll place (a fetched packet adds
    // its rows without rebuilding the view).
    if (rows > m_rows) {
        beginInsertRows({}, m_rows, rows - 1);
        m_rows = rows;
        endInsertRows();
    } else if (rows < m_rows) {
        beginRemoveRows({}, rows, m_rows - 1);
        m_rows = rows;
        endRemoveRows();
    }
    if (m_rows > 0 && !m_columns.isEmpty())
        emit dataChanged(index(0, 0), index(m_rows - 1, int(m_columns.size()) - 1));
    if (m_rows > 0)
        emit headerDataChanged(Qt::Vertical, 0, m_rows - 1);
    // Captions may have been translated or renamed meanwhile.
    if (captions != m_captions) {
        m_captions = captions;
        emit headerDataChanged(Qt::Horizontal, 0, int(m_columns.size()) - 1);
    }
}

void DataSetModel::refreshRowsIfGrown()
{
    if (displayRows() != m_rows)
        refresh();
}

int DataSetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int DataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

QString DataSetModel::cellText(int row, Field *field, bool display) const
{
    ClientDataSet *ds = dataSet();
    // The row being inserted is not stored yet: it is read from the edit buffer.
    int storedRow = row;
    // Rows after the insert row map to one stored row earlier: with the insert row at 3, display
    // row 5 reads stored row 4.
    if (ds->state() == DataSetState::Insert) {
        const int insertRow = ds->recNo() - 1;
        if (row == insertRow)
            return display ? field->displayText() : field->text();
        if (row > insertRow)
            --storedRow;
    }
    // The field's text is read while the RowPeek for storedRow is alive.
    ClientDataSet::RowPeek peek(*ds, storedRow);
    return display ? field->displayText() : field->text();
}

QVariant DataSetModel::data(const QModelIndex &index, int role) const
{
    Field *field = fieldAt(index.column());
    if (!field || !index.isValid() || index.row() >= m_rows)
        return {};
    try {
        switch (role) {
        case Qt::DisplayRole:
            return cellText(index.row(), field, true);
        case Qt::EditRole:
            return cellText(index.row(), field, false);
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(FieldTypes::isNumeric(field->dataType())
                                               ? Qt::AlignRight | Qt::AlignVCenter
                                               : Qt::AlignLeft | Qt::AlignVCenter);
        default:
            return {};
        }
    } catch (const Exception &) {
        return {}; // a failing display handler shows an empty cell
    }
}

bool DataSetModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    Field *field = fieldAt(index.column());
    ClientDataSet *ds = dataSet();
    if (!field || !ds || role != Qt::EditRole || m_readOnly)
        return false;
    // Qt's views do not expect exceptions: a refused edit is reported here.
    try {
        // Moving the cursor may leave it elsewhere, for example when leaving the previous row
        // fails; then the edit is dropped and false is answered.
        setCurrentRow(index.row());
        if (currentRow() != index.row())
            return false;
        ds->edit();
        field->setText(value.toString());
        return true;
    } catch (const EAbort &) {
        return false; // the validator has said why
    } catch (const Exception &e) {
        showError(e.message());
        return false;
    }
}

void DataSetModel::showError(const QString &text) const
{
    MessageDialogRequest request;
    request.kind = DialogKind::Error;
    request.text = text;
    Dialogs::showMessage(request);
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    Field *field = fieldAt(section);
    return field ? QVariant(field->displayLabel()) : QVariant();
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex &index) const
{
    Field *field = fieldAt(index.column());
    if (!field)
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    // Editable only when the model and the field are both writable, the field is not calculated,
    // and it is not a nested dataset field.
    if (!m_readOnly && !field->isReadOnly() && !field->isCalculated() && field->dataType() != FieldType::DataSet)
        f |= Qt::ItemIsEditable;
    return f;
}

bool DataSetModel::canFetchMore(const QModelIndex &parent) const
{
    ClientDataSet *ds = dataSet();
    return !parent.isValid() && ds && ds->isActive() && !ds->allFetched();
}

void DataSetModel::fetchMore(const QModelIndex &parent)
{
    ClientDataSet *ds = dataSet();
    // Unlike canFetchMore, this also requires browse state, so no fetch happens during an edit or
    // insert.
    if (parent.isValid() || !ds || !ds->isActive() || ds->state() != DataSetState::Browse)
        return;
    try {
        ds->getNextPacket(); // tells the model through the data source
    } catch (const Exception &e) {
        showError(e.message());
    }
}

} // namespace tessaro

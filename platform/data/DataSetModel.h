#pragma once

#include "data/DataSource.h"
#include "data_export.h"

#include <QAbstractTableModel>

namespace tessaro {

class Field;

// Shows a dataset in a QTableView: one column per visible field, headed by
// its display label; display text through the field's get-text handler,
// edits through its set-text handler (the row is put in edit state and
// posted when the cursor leaves it, as the dataset does). When the view asks
// for more rows (canFetchMore/fetchMore) and the provider has more, the next
// packet is fetched. The current row is the dataset's cursor. A refused
// edit or fetch is shown as an error message (a silent abort shows nothing).
class TESSARO_DATA_EXPORT DataSetModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit DataSetModel(QObject *parent = nullptr);
    ~DataSetModel() override;

    DataSource *dataSource() const { return m_source; }
    void setDataSource(DataSource *source);
    ClientDataSet *dataSet() const;

    Field *fieldAt(int column) const; // nullptr outside the columns
    int columnOf(const Field *field) const; // -1 when not shown
    int currentRow() const; // the cursor's row, -1 when none
    void setCurrentRow(int row); // moves the cursor

    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

    // Re-reads columns and rows (also done on every dataSetChanged). With the
    // same columns as before, rows are inserted or removed at the end and the
    // others re-read instead of resetting the model.
    void refresh();

private:
    class Link;
    void rebuildColumns();
    int displayRows() const;
    void refreshRowsIfGrown();
    QString cellText(int row, Field *field, bool display) const;
    void showError(const QString &text) const;

    DataSource *m_source = nullptr;
    std::unique_ptr<Link> m_link;
    QList<Field *> m_columns;
    QStringList m_captions; // of m_columns, as last shown
    int m_rows = 0;
    bool m_readOnly = false;
    bool m_shown = false; // columns were laid out once
};

} // namespace tessaro

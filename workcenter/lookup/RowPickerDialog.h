#pragma once

#include <QDialog>
#include <QStringList>

class QLineEdit;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTableView;

// A searchable grid of rows: typing filters on every column, Enter or a
// double click chooses the current row, Esc cancels. The lookup windows for
// F2 lookups, addresses and characters are this dialog with their own rows.
class RowPickerDialog : public QDialog
{
    Q_OBJECT
public:
    RowPickerDialog(const QString &objectName, const QString &title, QWidget *parent = nullptr);

    void setRows(const QStringList &captions, const QList<QStringList> &rows);
    // Makes the first row whose column 0 equals `text` current.
    void selectFirstColumn(const QString &text);
    void setFilterText(const QString &text);

    // Index into the rows given to setRows, -1 when no row is current.
    int chosenRow() const;
    int visibleRowCount() const;
    QTableView *grid() const { return m_grid; }
    QLineEdit *searchEdit() const { return m_search; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void selectFirstVisible();

    QLineEdit *m_search;
    QTableView *m_grid;
    QStandardItemModel *m_model;
    QSortFilterProxyModel *m_filter;
};

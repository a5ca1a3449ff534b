/*
 * Shows caller-supplied rows in a sortable table behind a case-insensitive filter proxy that
 * matches the search text in any column. Each cell records the index of its source row, so
 * chosenRow maps whatever row is current after sorting and filtering back to the list given to
 * setRows. New rows and changes to the search text make the first visible row current. Up and Down
 * in the search box move the current row without leaving the box.
 */
#include "lookup/RowPickerDialog.h"

#include "ui/HostTexts.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

RowPickerDialog::RowPickerDialog(const QString &objectName, const QString &title, QWidget *parent)
    : QDialog(parent)
    , m_search(new QLineEdit(this))
    , m_grid(new QTableView(this))
    , m_model(new QStandardItemModel(this))
    , m_filter(new QSortFilterProxyModel(this))
{
    setObjectName(objectName);
    setWindowTitle(title);
    m_search->setObjectName(QStringLiteral("edSearch"));
    m_search->setPlaceholderText(HostTexts::text("Search"));
    m_search->setClearButtonEnabled(true);
    // Installed so eventFilter sees the search box's key presses.
    m_search->installEventFilter(this);
    m_filter->setSourceModel(m_model);
    // -1 makes the filter match in any column.
    m_filter->setFilterKeyColumn(-1);
    m_filter->setFilterCaseSensitivity(Qt::CaseInsensitive);
    m_grid->setObjectName(QStringLiteral("gdRows"));
    m_grid->setModel(m_filter);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSortingEnabled(true);
    m_grid->verticalHeader()->hide();
    m_grid->horizontalHeader()->setStretchLastSection(true);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_search);
    layout->addWidget(m_grid);
    layout->addWidget(buttons);
    resize(560, 420);

    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(m_grid, &QTableView::doubleClicked, this, &QDialog::accept);
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_filter->setFilterFixedString(text);
        selectFirstVisible();
    });
}

void RowPickerDialog::setRows(const QStringList &captions, const QList<QStringList> &rows)
{
    // clear() removes the header labels as well, so they are set again right after it.
    m_model->clear();
    m_model->setHorizontalHeaderLabels(captions);
    for (int r = 0; r < rows.size(); ++r) {
        QList<QStandardItem *> items;
        for (const QString &text : rows.at(r)) {
            auto *item = new QStandardItem(text);
            // The source row index travels with every cell, so chosenRow can read it from column 0
            // whatever the sort order or filter.
            item->setData(r, Qt::UserRole);
            items << item;
        }
        m_model->appendRow(items);
    }
    m_grid->resizeColumnsToContents();
    selectFirstVisible();
}

void RowPickerDialog::selectFirstColumn(const QString &text)
{
    if (text.isEmpty())
        return;
    // Only visible rows are searched, in their current order, with an exact, case-sensitive
    // comparison.
    for (int r = 0; r < m_filter->rowCount(); ++r) {
        const QModelIndex index = m_filter->index(r, 0);
        if (index.data().toString() == text) {
            m_grid->setCurrentIndex(index);
            return;
        }
    }
}

void RowPickerDialog::setFilterText(const QString &text)
{
    m_search->setText(text);
}

int RowPickerDialog::chosenRow() const
{
    const QModelIndex current = m_grid->currentIndex();
    if (!current.isValid())
        return -1;
    // For example, after a descending sort visible row 0 may be source row 5, so 5 is returned.
    return m_filter->index(current.row(), 0).data(Qt::UserRole).toInt();
}

int RowPickerDialog::visibleRowCount() const
{
    return m_filter->rowCount();
}

void RowPickerDialog::selectFirstVisible()
{
    if (m_filter->rowCount() > 0)
        m_grid->setCurrentIndex(m_filter->index(0, 0));
    else
        m_grid->setCurrentIndex({});
}

bool RowPickerDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Up and down in the search box move through the rows.
    if (watched == m_search && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Down || key == Qt::Key_Up) {
            // Bounded to the visible rows: Down on the last row stays there, Up on row 0 stays
            // there, and with no current row (row -1) Down gives row 0.
            const int row = qBound(0, m_grid->currentIndex().row() + (key == Qt::Key_Down ? 1 : -1),
                                   m_filter->rowCount() - 1);
            if (row >= 0)
                m_grid->setCurrentIndex(m_filter->index(row, 0));
            // The key is consumed so the line edit does not act on it.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// The condition grid of TQBEForm: its cells, editors and keys.
#include "query/QBEForm.h"

#include "controls/ControlTypes.h"
#include "datamodules/FieldTexts.h"

#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

// Runs the four-column query condition grid of TQBEForm: field, operator, value and AND/OR logic.
// Item data roles on each row's value cell record how it is edited (numbers only, a mask, a pick
// list or a Y/N check box). PickField sets these roles when the field cell takes a new label, and
// the delegate reads them to build an editor and passes typed text to CommitValue for checking.
// Key, wheel and mouse events go through gridKey and eventFilter, which drop rows without a field,
// append a row only after the last one is complete, and keep at least one row. Writes made by code
// run under QSignalBlocker or m_filling so the itemChanged handler ignores them.
enum Role : int {
    RoleNumeric = Qt::UserRole + 1,
    RoleMask,
    RolePick, // display parts of the code list
    RoleCheck,
    RolePicked, // on the field cell: the label the value cell was set up for
};

// Row backgrounds painted by the delegate: paint counts rows from zero, so the first, third and
// later odd-numbered rows on screen get OddRowColour.
const QColor OddRowColour(0xFB, 0xFF, 0xEC); // 15532027
const QColor EvenRowColour(0xCE, 0xF9, 0xE7); // 15202766

// Returns an empty string for a cell that has no item yet, so any cell can be tested without
// creating it.
QString cellText(const QTableWidget *grid, int row, int column)
{
    const QTableWidgetItem *item = grid->item(row, column);
    return item ? item->text() : QString();
}

// Creates and installs the item on first use so text or roles can be set on any cell; the table
// takes ownership of the new item.
QTableWidgetItem *cell(QTableWidget *grid, int row, int column)
{
    QTableWidgetItem *item = grid->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        grid->setItem(row, column, item);
    }
    return item;
}

} // namespace

// Pick lists for the field, operator, code-list and logic cells, a masked
// or numbers-only edit for other values; values are checked when stored.
class TQBEGridDelegate : public QStyledItemDelegate
{
public:
    // Parented to the form so it is deleted with it; m_form gives editors the form's pick lists
    // and sends commits through PickField and CommitValue.
    explicit TQBEGridDelegate(TQBEForm &form)
        : QStyledItemDelegate(&form)
        , m_form(form)
    {
    }

    // Columns 0, 1 and 3 always get a non-editable combo. For the value column the roles decide: a
    // check-box cell gets no editor because its check state is toggled instead, a non-empty pick
    // list gives an editable combo, and otherwise a line edit is built, limited to digits and dots
    // when numeric and masked when a mask is set.
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const int column = index.column();
        if (column == 0 || column == 1 || column == 3) {
            auto *combo = new QComboBox(parent);
            if (column == 0) {
                // Field and operator entries hold tab-separated parts; only the text before the
                // first tab is listed, and that text is what ends up in the cell.
                for (const QString &pick : std::as_const(m_form.m_fieldPick))
                    combo->addItem(pick.section(QLatin1Char('\t'), 0, 0));
            } else if (column == 1) {
                for (const QString &line : std::as_const(m_form.m_operators))
                    combo->addItem(line.section(QLatin1Char('\t'), 0, 0));
            } else {
                combo->addItems({ QStringLiteral("AND"), QStringLiteral("OR") });
            }
            return combo;
        }
        if (index.data(RoleCheck).toBool())
            return nullptr;
        const QStringList pick = index.data(RolePick).toStringList();
        if (!pick.isEmpty()) {
            auto *combo = new QComboBox(parent);
            combo->setEditable(true);
            combo->addItems(pick);
            return combo;
        }
        auto *edit = new QLineEdit(parent);
        if (index.data(RoleNumeric).toBool())
            edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9.]*")), edit));
        const QString mask = index.data(RoleMask).toString();
        if (!mask.isEmpty())
            edit->setInputMask(KlControls::InputMaskOf(mask));
        Q_UNUSED(option)
        return edit;
    }

    // An editable combo shows the cell text even when it is not in the list; a fixed combo selects
    // the matching entry and otherwise keeps the entry it already shows.
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            const QString text = index.data(Qt::EditRole).toString();
            const int at = combo->findText(text);
            if (combo->isEditable())
                combo->setEditText(text);
            else if (at >= 0)
                combo->setCurrentIndex(at);
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }

    // A field pick goes through PickField so the value cell is set up again, and value-column
    // combo text goes through CommitValue; operator and logic text is written straight into the
    // model.
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            if (index.column() == 0) {
                m_form.PickField(index.row(), combo->currentText());
                return;
            }
            if (index.column() == 2) {
                m_form.CommitValue(index.row(), combo->currentText());
                return;
            }
            model->setData(index, combo->currentText());
            return;
        }
        if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
            // A masked edit with nothing typed holds only its literals.
            const bool blank
                = !edit->inputMask().isEmpty() && !edit->text().contains(QRegularExpression(QStringLiteral("[0-9]")));
            // Without a mask the raw text is kept; with one, displayText is used, which keeps the
            // mask's literals and the placeholders of unfilled positions.
            const QString typed
                = blank ? QString() : (edit->inputMask().isEmpty() ? edit->text() : edit->displayText());
            // An untouched masked edit commits an empty string, so the cell is cleared instead of
            // holding only separators.
            if (!m_form.CommitValue(index.row(), typed)) {
                // Refused: the cell goes back into edit with what was typed.
                const QPersistentModelIndex again(index);
                QTableWidget *grid = m_form.sg1;
                // Reopening waits for the event loop because the view is still closing this
                // editor. The persistent index stops the reopen if the row was removed meanwhile,
                // and the new editor's text is replaced with what was typed.
                QTimer::singleShot(0, grid, [grid, again, typed] {
                    if (!again.isValid())
                        return;
                    grid->setCurrentIndex(again);
                    grid->edit(again);
                    if (auto *e = qobject_cast<QLineEdit *>(grid->indexWidget(again)))
                        e->setText(typed);
                });
            }
        }
    }

    // Fills the row colour first, then forces black text so it stays readable on the light
    // backgrounds whatever the palette.
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        painter->fillRect(option.rect, index.row() % 2 == 0 ? OddRowColour : EvenRowColour);
        QStyleOptionViewItem o(option);
        o.palette.setColor(QPalette::Text, Qt::black);
        QStyledItemDelegate::paint(painter, o, index);
    }

private:
    TQBEForm &m_form;
};

// Builds the first tab with the grid: column 2 stretches with the dialog while the others keep
// fixed widths. Event filters on the table and its viewport route keys, wheel and clicks through
// eventFilter, and one row is added so the grid never starts empty.
void TQBEForm::buildGridPage()
{
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    PageControl1->addTab(TabSheet1, QStringLiteral("一般选项"));
    auto *layout = new QVBoxLayout(TabSheet1);
    sg1 = new QTableWidget(0, 4, TabSheet1);
    sg1->setObjectName(QStringLiteral("sg1"));
    sg1->setHorizontalHeaderLabels(
        { QStringLiteral("查询字段"), QStringLiteral("操作符"), QStringLiteral("条件"), QString() });
    sg1->setColumnWidth(0, 131);
    sg1->setColumnWidth(1, 88);
    sg1->setColumnWidth(2, 187);
    sg1->setColumnWidth(3, 32 + 24);
    sg1->horizontalHeader()->setStretchLastSection(false);
    sg1->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
    sg1->verticalHeader()->setVisible(false);
    sg1->setSelectionMode(QAbstractItemView::SingleSelection);
    // AllEditTriggers includes a change of the current cell, so moving into a cell starts editing
    // it at once.
    sg1->setEditTriggers(QAbstractItemView::AllEditTriggers);
    sg1->setItemDelegate(new TQBEGridDelegate(*this));
    sg1->installEventFilter(this);
    sg1->viewport()->installEventFilter(this);
    layout->addWidget(sg1);
    // Defaults the operator and logic of a row only when the cursor arrives from another row.
    connect(sg1, &QTableWidget::currentCellChanged, this, [this](int row, int, int previousRow, int) {
        if (row >= 0 && row != previousRow)
            enterRow(row);
    });
    connect(sg1, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        // A check-box value cell holds the checked or the unchecked value.
        if (m_filling || item->column() != 2 || !item->data(RoleCheck).toBool())
            return;
        // Checked stores "Y" and unchecked "N", the same values SetGridRows turns back into a
        // check state.
        const QString text = item->checkState() == Qt::Checked ? QStringLiteral("Y") : QStringLiteral("N");
        if (item->text() != text) {
            // Blocking stops this setText from firing itemChanged again.
            const QSignalBlocker block(sg1);
            item->setText(text);
        }
    });
    addGridRow();
}

// Appends a row with all four items created. Only row 0 gets "AND" here; later rows get their
// defaults from enterRow.
void TQBEForm::addGridRow()
{
    const int row = sg1->rowCount();
    sg1->insertRow(row);
    for (int c = 0; c < 4; ++c)
        cell(sg1, row, c);
    if (row == 0)
        cell(sg1, 0, 3)->setText(QStringLiteral("AND"));
}

// Fills only empty cells, with the display part of the first operator and "AND", so choices
// already made stay; signals are blocked so these defaults skip the itemChanged handler.
void TQBEForm::enterRow(int row)
{
    if (row < 0 || row >= sg1->rowCount())
        return;
    const QSignalBlocker block(sg1);
    if (cellText(sg1, row, 1).isEmpty() && !m_operators.isEmpty())
        cell(sg1, row, 1)->setText(m_operators.constFirst().section(QLatin1Char('\t'), 0, 0));
    if (cellText(sg1, row, 3).isEmpty())
        cell(sg1, row, 3)->setText(QStringLiteral("AND"));
}

// Clears the text and every edit role of the value cell and restores plain editable flags, which
// removes the check-box flag PickField may have set.
void TQBEForm::resetValueCell(int row)
{
    const QSignalBlocker block(sg1);
    QTableWidgetItem *value = cell(sg1, row, 2);
    value->setText(QString());
    value->setData(RoleNumeric, false);
    value->setData(RoleMask, QString());
    value->setData(RolePick, QStringList());
    value->setData(RoleCheck, false);
    value->setData(Qt::CheckStateRole, QVariant());
    value->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable);
}

// Writes the label and, only when it differs from the label the value cell was last set up for
// (RolePicked), clears the value cell and configures it from the record found by the trimmed
// label. Picking the same label again keeps the typed value; an unknown label leaves a plain
// editable cell.
void TQBEForm::PickField(int row, const QString &label)
{
    if (row < 0 || row >= sg1->rowCount())
        return;
    QTableWidgetItem *fieldCell = cell(sg1, row, 0);
    {
        const QSignalBlocker block(sg1);
        fieldCell->setText(label);
    }
    if (fieldCell->data(RolePicked).toString() == label)
        return;
    fieldCell->setData(RolePicked, label);
    resetValueCell(row);
    const TRecordInfo *info = m_records.ByLabel(label.trimmed());
    if (!info)
        return;
    const QSignalBlocker block(sg1);
    QTableWidgetItem *value = cell(sg1, row, 2);
    // Kind class 0 with no value list gives a numbers-only edit. A check-box field becomes a
    // checkable cell starting at "N". Any other field gets its edit mask and the display parts of
    // its values, and an empty value list there yields a plain line edit.
    if (QBEText::FieldKindClass(info->DataType) == 0 && info->Values.isEmpty()) {
        value->setData(RoleNumeric, true);
    } else if (info->IsCheckBox) {
        value->setData(RoleCheck, true);
        // ItemIsEditable is left out so only the check state can change the value.
        value->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        value->setCheckState(Qt::Unchecked);
        value->setText(QStringLiteral("N"));
    } else {
        value->setData(RoleMask, info->EditMask);
        QStringList shown;
        for (const QString &line : info->Values)
            shown.append(line.section(QLatin1Char('\t'), 0, 0));
        value->setData(RolePick, shown);
    }
}

// False also for a row whose value item does not exist.
bool TQBEForm::IsNumericRow(int row) const
{
    const QTableWidgetItem *value = sg1->item(row, 2);
    return value && value->data(RoleNumeric).toBool();
}

// Strips control characters and line breaks, then checks the text against the value cell's roles.
// Blank text in a valid row is always accepted. A failed date or year-month check shows an error
// and returns false with the cell unchanged, so the delegate reopens the editor.
bool TQBEForm::CommitValue(int row, const QString &typed)
{
    if (row < 0 || row >= sg1->rowCount())
        return false;
    QTableWidgetItem *value = cell(sg1, row, 2);
    QString text = QBEText::WithoutControls(typed);
    text.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
    if (value->data(RoleNumeric).toBool()) {
        // Text for which NumberText yields nothing is dropped, so the cell is stored empty instead
        // of refusing the edit.
        if (!text.trimmed().isEmpty() && QBEText::NumberText(text).isEmpty())
            text.clear();
    } else if (!text.trimmed().isEmpty()) {
        const QString mask = value->data(RoleMask).toString();
        const QBEText::DateRules rules = dateRules();
        // Only cells whose mask equals the form's current date or year-month mask are checked; any
        // other mask passes unchecked.
        if (!mask.isEmpty() && mask == rules.dateMask) {
            const QString stored = QBEText::DisplayDateToStored(text, rules.dateOrder, rules.separator);
            if (stored.isEmpty() || !FieldTexts::isValidStoredDate(stored)) {
                showError(MessageLine(6));
                return false;
            }
        } else if (!mask.isEmpty() && mask == rules.yearMonthMask) {
            const QString stored = FieldTexts::enterYearMonth(rules.dateOrder, rules.separator, text);
            // Characters 4 and 5 of the stored result are read as the month. "202413" has six
            // characters but month 13 and is refused, as is any result shorter than six.
            const int month = stored.mid(4, 2).toInt();
            if (stored.size() < 6 || month < 1 || month > 12) {
                showError(MessageLine(7));
                return false;
            }
        }
    }
    const QSignalBlocker block(sg1);
    value->setText(text);
    return true;
}

// One entry per row in grid order, blank rows included; missing items read as empty strings.
QList<QBEText::GridRow> TQBEForm::GridRows() const
{
    QList<QBEText::GridRow> rows;
    for (int r = 0; r < sg1->rowCount(); ++r)
        rows.append({ cellText(sg1, r, 0), cellText(sg1, r, 1), cellText(sg1, r, 2), cellText(sg1, r, 3) });
    return rows;
}

// Rebuilds the grid from saved rows. Each field goes through PickField first so the value cell is
// set up before its value is written, then operator, value and logic are copied as saved.
// m_filling keeps the check-box handler from rewriting values during the fill.
void TQBEForm::SetGridRows(const QList<QBEText::GridRow> &rows)
{
    m_filling = true;
    sg1->setRowCount(0);
    addGridRow();
    {
        const QSignalBlocker block(sg1);
        // Removes the "AND" that addGridRow put on row 0 so a loaded row keeps its saved logic; it
        // is put back below when no rows are loaded.
        cell(sg1, 0, 3)->setText(QString());
    }
    for (int i = 0; i < rows.size(); ++i) {
        if (i > 0)
            addGridRow();
        const QBEText::GridRow &r = rows.at(i);
        PickField(i, r.field);
        const QSignalBlocker block(sg1);
        cell(sg1, i, 1)->setText(r.op);
        QTableWidgetItem *value = cell(sg1, i, 2);
        // Whitespace-only values are stored empty; a check-box cell is checked only for exactly
        // "Y".
        value->setText(r.value.trimmed().isEmpty() ? QString() : r.value);
        if (value->data(RoleCheck).toBool())
            value->setCheckState(r.value == QLatin1String("Y") ? Qt::Checked : Qt::Unchecked);
        cell(sg1, i, 3)->setText(r.logic);
    }
    if (rows.isEmpty()) {
        const QSignalBlocker block(sg1);
        cell(sg1, 0, 3)->setText(QStringLiteral("AND"));
    }
    m_filling = false;
}

// Walks from the bottom so removals do not shift rows still to be visited. Rows with an empty
// field are removed while more than one remains, and a last such row only has its other three
// texts cleared. Returns how many rows changed: fields "A", "", "" give 2 and leave only row "A".
int TQBEForm::RemoveEmptyRows()
{
    int changed = 0;
    for (int r = sg1->rowCount() - 1; r >= 0; --r) {
        if (!cellText(sg1, r, 0).isEmpty())
            continue;
        if (sg1->rowCount() > 1) {
            sg1->removeRow(r);
            ++changed;
        } else {
            bool any = false;
            for (int c = 1; c < 4; ++c)
                any = any || !cellText(sg1, r, c).isEmpty();
            if (any) {
                const QSignalBlocker block(sg1);
                for (int c = 1; c < 4; ++c)
                    cell(sg1, r, c)->setText(QString());
                ++changed;
            }
        }
    }
    return changed;
}

// Returns the index of a row to append, or -1. A row is allowed only for Return, Enter or Down,
// when field picks exist, the cursor is on the last row and every row has a field; a lone row also
// needs operator and logic. Three filled rows with the cursor on row 2 give 3.
int TQBEForm::NextRowIndex(int key) const
{
    if (m_fieldPick.isEmpty() || (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Down))
        return -1;
    const int count = sg1->rowCount();
    if (sg1->currentRow() != count - 1)
        return -1;
    if (count == 1 && (cellText(sg1, 0, 1).isEmpty() || cellText(sg1, 0, 3).isEmpty()))
        return -1;
    for (int r = 0; r < count; ++r) {
        if (cellText(sg1, r, 0).isEmpty())
            return -1;
    }
    return count;
}

bool TQBEForm::gridKey(QKeyEvent *key)
{
    const int k = key->key();
    // Ctrl+Delete removes the current row, or empties the only row and resets its set-up so one
    // row always remains.
    if (k == Qt::Key_Delete && (key->modifiers() & Qt::ControlModifier)) {
        const int row = sg1->currentRow();
        if (row < 0)
            return true;
        if (sg1->rowCount() >= 2) {
            sg1->removeRow(row);
        } else {
            const QSignalBlocker block(sg1);
            for (int c = 0; c < 4; ++c)
                cell(sg1, row, c)->setText(QString());
            cell(sg1, row, 0)->setData(RolePicked, QString());
            resetValueCell(row);
        }
        return true;
    }
    // Dropping empty rows consumes the key so the cursor does not also move over the changed rows.
    if (k == Qt::Key_Up || k == Qt::Key_Down) {
        if (RemoveEmptyRows() > 0)
            return true;
        // Down on a complete last row appends a row and moves to its field cell instead of leaving
        // the grid.
        if (k == Qt::Key_Down) {
            const int next = NextRowIndex(k);
            if (next >= 0) {
                addGridRow();
                enterRow(next);
                sg1->setCurrentCell(next, 0);
                return true;
            }
        }
        return false;
    }
    // Return in the logic column starts a new row when NextRowIndex allows one, otherwise wraps to
    // the first field cell.
    if ((k == Qt::Key_Return || k == Qt::Key_Enter) && sg1->currentColumn() == 3) {
        const int next = NextRowIndex(k);
        if (next >= 0) {
            addGridRow();
            enterRow(next);
            sg1->setCurrentCell(next, 0);
        } else {
            sg1->setCurrentCell(0, 0);
        }
        return true;
    }
    // Outside an editor Return moves one cell right; the logic column never gets here because the
    // branch above consumes the key.
    if ((k == Qt::Key_Return || k == Qt::Key_Enter) && !gridEditing()) {
        sg1->setCurrentCell(sg1->currentRow(), sg1->currentColumn() + 1);
        return true;
    }
    return false;
}

bool TQBEForm::eventFilter(QObject *watched, QEvent *event)
{
    // The base filter sees only the key presses gridKey does not consume.
    if (watched == sg1 && event->type() == QEvent::KeyPress)
        return gridKey(static_cast<QKeyEvent *>(event)) || QDialog::eventFilter(watched, event);
    if (watched == sg1->viewport()) {
        // A scroll that removed empty rows is swallowed so the view does not also scroll over the
        // changed rows.
        if (event->type() == QEvent::Wheel && RemoveEmptyRows() > 0)
            return true;
        if (event->type() == QEvent::MouseButtonPress) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            const QModelIndex index = sg1->indexAt(mouse->position().toPoint());
            // A click on a non-field column of a row with a field tidies empty rows first, and the
            // click still goes on.
            if (index.isValid() && index.column() != 0 && !cellText(sg1, index.row(), 0).isEmpty())
                RemoveEmptyRows();
        }
    }
    return QDialog::eventFilter(watched, event);
}

// An open editor is detected through the widget at the current cell.
bool TQBEForm::gridEditing() const
{
    const QModelIndex current = sg1->currentIndex();
    return current.isValid() && sg1->indexWidget(current) != nullptr;
}

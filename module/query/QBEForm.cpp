/*
 * Fills the condition dialog's field pickers and grid field data, and turns the dialog's pages
 * into a where clause and sort order. InitMaster and InitBody record the master and optional body
 * data sets, tables, select lists and keys, then fill the pickers; InitMaster also builds the
 * per-field TRecordInfo entries of the grid and prefills key rows. DoCondition produces m_where
 * from the grid or the memo, or a combined where with a body count query, plus the sort order;
 * AskCondition and BuildCondition call it and convert the result from screen text. Picker items
 * hold a padded label, a tab and the column text, with field names kept in a parallel list indexed
 * by combo position.
 */
#include "query/QBEForm.h"

#include "controls/ControlTypes.h"
#include "core/Dialogs.h"
#include "data/ClientDataSet.h"
#include "data/Field.h"
#include "datamodules/FieldTexts.h"
#include "datamodules/VoredirCD.h"
#include "localisation/CodeConverter.h"
#include "localisation/LanguageController.h"
#include "localisation/ScreenText.h"
#include "session/Brokers.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QShowEvent>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using tessaro::ClientDataSet;
using tessaro::Field;
using tessaro::FieldType;

namespace {

// Used in place of the given select list whenever the master table is ATTACH.
const char *const AttachSelectList = "ORVMA.MA002 UserName, ADM.MB002 ProgName, ORV.MB002 CompanyName, DMS.Status, "
                                     "DMS.DocName, DMS.DocType, DMS.Description";

bool isAttach(const QString &table)
{
    // Case-insensitive, so "attach" also matches.
    return table.compare(QLatin1String("ATTACH"), Qt::CaseInsensitive) == 0;
}

// True when the last digits characters parse as an integer of at least 1: "MB02" with 2 digits
// gives 2, true; "MB00" gives 0 and "NAME" fails to parse, both false.
bool endsInNumber(const QString &name, int digits)
{
    bool ok = false;
    const int n = name.right(digits).toInt(&ok);
    return ok && n >= 1;
}

bool isAttachField(const QString &name)
{
    // Matched case-sensitively against the field name.
    static const QStringList names = { QStringLiteral("Parent"), QStringLiteral("KeyValues"),
        QStringLiteral("CompanyID"), QStringLiteral("UserID"), QStringLiteral("Type"), QStringLiteral("SeqNo"),
        QStringLiteral("FileName"), QStringLiteral("DocID"), QStringLiteral("Revision"), QStringLiteral("AddDate"),
        QStringLiteral("AddTime"), QStringLiteral("KeyFields") };
    return names.contains(name);
}

QString shown(const QString &text)
{
    // Tabs are shown as two spaces; the stored item data keeps the tab.
    return QString(text).replace(QLatin1Char('\t'), QStringLiteral("  "));
}

QListWidgetItem *listItem(const QString &text)
{
    auto *item = new QListWidgetItem(shown(text));
    // The raw text goes into UserRole, which SortItems and AddSortFields read back; the tooltip
    // collapses the tab and padding, so "Name      \tT.NAME" shows as "Name T.NAME".
    item->setData(Qt::UserRole, text);
    item->setToolTip(QString(text).replace(QLatin1Char('\t'), QLatin1Char(' ')).simplified());
    return item;
}

} // namespace

void TQBEForm::InitMaster(
    ClientDataSet *master, const QString &table, bool rowLimitHidden, const QString &selectList, const QString &keys)
{
    m_master = master;
    m_masterTable = table;
    m_masterKeys = keys;
    m_masterSelectList = isAttach(table) ? QString::fromLatin1(AttachSelectList) : selectList.trimmed();
    // Built before m_rowLimitHidden is set, so the field list does not depend on it.
    buildFieldList(false);
    m_rowLimitHidden = rowLimitHidden;
    Panel2->setVisible(!rowLimitHidden);
    PageControl1->setCurrentIndex(0);
    m_records.Clear();
    try {
        LoadConditionList();
    } catch (...) {
        buildGridFieldList();
        translateOnce();
        prefillKeyRows();
        throw;
    }
    buildGridFieldList();
    translateOnce();
    prefillKeyRows();
}

void TQBEForm::InitBody(
    ClientDataSet *body, const QString &table, const QString &joinText, const QString &selectList, const QString &keys)
{
    m_body = body;
    m_bodyTable = table;
    // A blank join text keeps any join text set earlier.
    if (!joinText.trimmed().isEmpty())
        m_bodyJoinText = joinText;
    m_bodySelectList = selectList.trimmed();
    m_bodyKeys = keys;
    // The body option is hidden whenever the row limit is hidden.
    chkBody->setVisible(!m_rowLimitHidden);
    buildFieldList(true);
}

Field *TQBEForm::fieldOf(ClientDataSet *dataSet, const QString &name) const
{
    return dataSet ? dataSet->findField(name) : nullptr;
}

void TQBEForm::buildFieldList(bool body)
{
    ClientDataSet *ds = body ? m_body.data() : m_master.data();
    QStringList &names = body ? m_bodyFieldNames : m_fieldNames;
    QComboBox *combo = body ? cboField2 : cboField;
    const QString table = body ? m_bodyTable : m_masterTable;
    const QStringList items = QBEText::SelectItems(body ? m_bodySelectList : m_masterSelectList);
    names.clear();
    QStringList ordinary, audit, ordinaryNames, auditNames;
    if (ds) {
        for (Field *f : ds->fields()) {
            // Only data fields are listed; calculated or lookup fields and nested data-set fields
            // are skipped.
            if (f->fieldKind() != tessaro::FieldKind::Data || f->dataType() == FieldType::DataSet)
                continue;
            const QString name = f->fieldName();
            QString column;
            bool isAudit = false;
            // Audit columns use their own name and are placed after all other fields.
            if (TdmVoredir::IsAuditColumn(name)) {
                column = name;
                isAudit = true;
            } else if ((endsInNumber(name, 2) && f->isVisible()) || (body && endsInNumber(name, 3) && f->isVisible())
                || (isAttach(table) && (body || isAttachField(name)))) {
                column = name;
            } else if (f->isVisible() && !items.isEmpty()) {
                bool inSelect = false;
                column = QBEText::ColumnTextOf(name, items, &inSelect);
                if (body && inSelect) {
                    for (const QString &item : items) {
                        if (item.contains(name)) {
                            if (item.contains(QLatin1String("SELECT"), Qt::CaseInsensitive))
                                column.clear();
                            break;
                        }
                    }
                    if (column.isEmpty())
                        continue;
                }
            } else {
                // Hidden fields, and fields left when the select list is empty, are not offered.
                continue;
            }
            QString label = f->displayLabel().trimmed();
            if (!m_translated)
                label = toData(label);
            // The label is padded to LabelWidth before the tab; with width 10, "Name" becomes
            // "Name      \tT.NAME".
            const QString text = label.leftJustified(LabelWidth(), QLatin1Char(' ')) + QLatin1Char('\t') + column;
            (isAudit ? audit : ordinary).append(text);
            (isAudit ? auditNames : ordinaryNames).append(name);
        }
    }
    // Names and texts are both ordered ordinary then audit, so combo position i matches names[i].
    names = ordinaryNames + auditNames;
    QStringList all = ordinary + audit;
    // The translated body list is converted in one call as newline-joined text, then split back
    // into items.
    if (body && m_translated && m_env.converter)
        all = m_env.converter->ToScreen(tessaro::Variant(all.join(QLatin1Char('\n'))))
                  .toString()
                  .split(QLatin1Char('\n'));
    {
        // Signals are blocked so refilling fires no index-change handlers; prepareValueEditor is
        // called explicitly below instead.
        const QSignalBlocker block(combo);
        combo->clear();
        for (const QString &text : std::as_const(all)) {
            if (!text.isEmpty())
                combo->addItem(shown(text), text);
        }
    }
    // Only the master side feeds ListBox1, the source of sort fields.
    if (!body) {
        ListBox1->clear();
        for (const QString &text : std::as_const(all))
            ListBox1->addItem(listItem(text));
    }
    if (combo->count() > 0) {
        combo->setCurrentIndex(0);
        prepareValueEditor(body);
    }
}

QString TQBEForm::dateMask() const
{
    // Without a data module the default date mask with "/" is used.
    return m_env.dataModule ? m_env.dataModule->DateFieldEditMask() : FieldTexts::dateEditMask(1, QStringLiteral("/"));
}

QString TQBEForm::yearMonthMask() const
{
    return m_env.dataModule ? m_env.dataModule->YMFieldEditMask()
                            : FieldTexts::yearMonthEditMask(1, QStringLiteral("/"));
}

QBEText::DateRules TQBEForm::dateRules() const
{
    QBEText::DateRules rules;
    rules.dateMask = dateMask();
    rules.yearMonthMask = yearMonthMask();
    if (m_env.dataModule) {
        rules.dateOrder = m_env.dataModule->DateOrder();
        rules.separator = m_env.dataModule->DateSeparator();
    }
    // An empty separator, also when there is no data module, becomes "/".
    if (rules.separator.isEmpty())
        rules.separator = QStringLiteral("/");
    return rules;
}

QStringList TQBEForm::codeListOf(
    ClientDataSet *dataSet, const QString &fieldName, bool *checkBox, QString *checked, QString *unchecked) const
{
    *checkBox = false;
    if (!dataSet)
        return {};
    const tessaro::ControlTypeEntry entry = dataSet->controlTypeOf(fieldName);
    // A CheckBox control with at least two parameters yields its checked and unchecked values and
    // no code list.
    if (entry.controlType.compare(QLatin1String("CheckBox"), Qt::CaseInsensitive) == 0
        && entry.parameters.size() >= 2) {
        *checkBox = true;
        *checked = entry.parameters.at(0);
        *unchecked = entry.parameters.at(1);
        return {};
    }
    // Only a CustomEdit control naming a combo box of the main window yields a code list.
    if (entry.controlType.compare(QLatin1String("CustomEdit"), Qt::CaseInsensitive) != 0 || entry.parameters.isEmpty()
        || !m_env.mainWindow)
        return {};
    const auto *combo = m_env.mainWindow->findChild<QComboBox *>(entry.parameters.first());
    QStringList lines;
    if (!combo)
        return lines;
    const QVariant items = combo->property("Items");
    // A string-list "Items" property is used as it stands; otherwise each entry becomes "text TAB
    // data", or just text when it has no data.
    if (items.metaType().id() == QMetaType::QStringList)
        return items.toStringList();
    for (int i = 0; i < combo->count(); ++i) {
        const QVariant data = combo->itemData(i);
        lines.append(data.isValid() ? combo->itemText(i) + QLatin1Char('\t') + data.toString() : combo->itemText(i));
    }
    return lines;
}

void TQBEForm::buildGridFieldList()
{
    m_records.Clear();
    m_fieldPick.clear();
    sg1->setRowCount(0);
    // The grid always keeps one blank row, even without a master data set.
    addGridRow();
    if (!m_master)
        return;
    const QString dMask = dateMask();
    const QString ymMask = yearMonthMask();
    for (Field *f : m_master->fields()) {
        // Hidden fields and data types that FieldKindClass rejects with a negative value get no
        // grid entry.
        if (f->fieldKind() != tessaro::FieldKind::Data || !f->isVisible() || QBEText::FieldKindClass(f->dataType()) < 0)
            continue;
        const QString name = f->fieldName();
        auto info = std::make_unique<TRecordInfo>();
        info->Label = f->displayLabel().trimmed();
        if (!m_translated)
            info->Label = fromScreen(info->Label);
        info->DataType = f->dataType();
        // Numbered or ATTACH fields use table.name, for example "T.MA02"; fields in the select
        // list use their select expression; with an empty select list other fields are left out;
        // the rest use table.name.
        if (endsInNumber(name, 2) || isAttach(m_masterTable))
            info->Expression = m_masterTable + QLatin1Char('.') + name;
        else if (m_masterSelectList.contains(name))
            info->Expression = QBEText::ExpressionInSelect(name, m_masterSelectList);
        else if (m_masterSelectList.isEmpty())
            continue;
        else
            info->Expression = m_masterTable + QLatin1Char('.') + name;
        // Dates are recognised by the date edit mask or by the CREATE_DATE and MODI_DATE names.
        const bool date = f->editMask() == dMask || name.compare(QLatin1String("CREATE_DATE"), Qt::CaseInsensitive) == 0
            || name.compare(QLatin1String("MODI_DATE"), Qt::CaseInsensitive) == 0;
        if (date)
            info->EditMask = dMask;
        else if (!f->editMask().isEmpty() && f->editMask() == ymMask)
            info->EditMask = ymMask;
        QString checked, unchecked;
        info->Values = codeListOf(m_master, name, &info->IsCheckBox, &checked, &unchecked);
        // Check-box fields take no edit mask.
        if (info->IsCheckBox)
            info->EditMask.clear();
        m_fieldPick.append(info->Label + QLatin1Char('\t') + name);
        // Records are keyed by field name and take ownership of the info.
        m_records.Add(name, std::move(info));
    }
}

void TQBEForm::prefillKeyRows()
{
    if (!m_master)
        return;
    int placed = 0;
    // One grid row per visible key field: the first uses the existing blank row, each later one
    // adds a row, so keys "A, B" fill two rows.
    for (const QString &raw : m_masterKeys.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        Field *f = m_master->findField(raw.trimmed());
        if (!f || !f->isVisible())
            continue;
        if (placed > 0)
            addGridRow();
        PickField(sg1->rowCount() - 1, f->displayLabel().trimmed());
        ++placed;
    }
    if (placed > 0)
        sg1->setCurrentCell(0, 2);
}

void TQBEForm::SetDefaultTopRow(int rows)
{
    const QString text = QString::number(rows);
    int index = cbTopRow->findText(text);
    // A count not yet offered is inserted at the top; 300 missing from the list becomes item 0.
    if (index < 0) {
        cbTopRow->insertItem(0, text);
        index = 0;
    }
    cbTopRow->setCurrentIndex(index);
}

int TQBEForm::TopRowLimit() const
{
    bool ok = false;
    const int n = cbTopRow->currentText().trimmed().toInt(&ok);
    // Text that is not a number, including an empty one, gives 500.
    return ok ? n : 500;
}

// ---- conditions

void TQBEForm::DoCondition()
{
    if (activePage() == 0) {
        // A pending grid edit is stored first.
        if (gridEditing())
            sg1->setCurrentCell(-1, -1);
        m_where = QBEText::GridCondition(GridRows(), m_records, m_operators, dateRules());
        // The grid page has no sort order, so AskCondition falls back to the master keys.
        m_orderBy.clear();
        return;
    }
    // With the body option checked, the master and body memos are combined with a count query over
    // the master and body tables, their keys and the join.
    if (chkBody->isChecked()) {
        m_where = Memo1->toPlainText().trimmed();
        m_bodyWhere = Memo2->toPlainText().trimmed();
        const QString count = QBEText::CountQuery(m_env.brokers ? m_env.brokers->DatabaseName() : QString(),
            m_masterTable, m_masterKeys.split(QLatin1Char(','), Qt::SkipEmptyParts), m_bodyTable,
            m_bodyKeys.split(QLatin1Char(','), Qt::SkipEmptyParts), m_bodyJoinText, m_bodyWhere);
        m_whereWithBody = QBEText::WhereWithBody(m_where, m_bodyWhere, count);
    } else {
        // Memo lines are rejoined with CRLF and end with one when not empty: "A=1\nAND B=2"
        // becomes "A=1\r\nAND B=2\r\n".
        m_where = Memo1->toPlainText().split(QLatin1Char('\n')).join(QStringLiteral("\r\n"));
        if (!m_where.isEmpty())
            m_where += QStringLiteral("\r\n");
    }
    m_orderBy = QBEText::OrderBy(SortItems(), m_masterTable, m_masterSelectList);
}

QString TQBEForm::CurrentWhere() const
{
    const int page = activePage();
    // The combined where is used only on pages 1 and 2 with the body option checked; otherwise the
    // plain where is returned.
    return chkBody->isChecked() && (page == 1 || page == 2) ? m_whereWithBody : m_where;
}

bool TQBEForm::AskCondition(QString &condition, QString &order)
{
    // A cancelled dialog returns false and leaves both outputs untouched.
    if (tessaro::Dialogs::exec(*this) != QDialog::Accepted)
        return false;
    DoCondition();
    // With no sort chosen the order falls back to the master key list.
    order = m_orderBy.trimmed().isEmpty() ? m_masterKeys : m_orderBy;
    condition = fromScreen(CurrentWhere());
    return true;
}

bool TQBEForm::BuildCondition(QString &condition, QString &order)
{
    DoCondition();
    // Unlike AskCondition, the order stays empty when no sort is chosen; the result is always
    // true.
    condition = fromScreen(CurrentWhere());
    order = m_orderBy;
    return true;
}

// ---- advanced and body pages

void TQBEForm::prepareValueEditor(bool body)
{
    QComboBox *fieldBox = body ? cboField2 : cboField;
    QComboBox *value = body ? cboValue2 : cboValue;
    QCheckBox *check = body ? ckbValue2 : ckbValue;
    const QStringList &names = body ? m_bodyFieldNames : m_fieldNames;
    ClientDataSet *ds = body ? m_body.data() : m_master.data();
    // The editor is first reset to free text with no mask, validator or kind and the check box
    // hidden, so nothing carries over from the previous field.
    value->clear();
    value->setEditable(true);
    value->lineEdit()->setInputMask(QString());
    value->lineEdit()->setValidator(nullptr);
    value->setProperty("kind", QString());
    value->setVisible(true);
    check->setVisible(false);
    check->setChecked(false);
    const int index = fieldBox->currentIndex();
    Field *f = index >= 0 && index < names.size() ? fieldOf(ds, names.at(index)) : nullptr;
    if (!f)
        return;
    // Number types accept an optional minus, digits and an optional point: "-12.5" passes, "1e3"
    // does not.
    if (QBEText::IsUnquotedType(f->dataType())) {
        value->lineEdit()->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("-?[0-9]*\\.?[0-9]*")), value->lineEdit()));
    } else if (f->editMask() == dateMask()
        || f->fieldName().compare(QLatin1String("CREATE_DATE"), Qt::CaseInsensitive) == 0
        || f->fieldName().compare(QLatin1String("MODI_DATE"), Qt::CaseInsensitive) == 0) {
        value->lineEdit()->setInputMask(KlControls::InputMaskOf(dateMask()));
        // The kind property tells AddTerm to convert the typed text as a date; "ym" does the same
        // for year and month.
        value->setProperty("kind", QStringLiteral("date"));
    } else if (!f->editMask().isEmpty() && f->editMask() == yearMonthMask()) {
        value->lineEdit()->setInputMask(KlControls::InputMaskOf(yearMonthMask()));
        value->setProperty("kind", QStringLiteral("ym"));
    }
    bool checkBox = false;
    QString checked, unchecked;
    const QStringList lines = codeListOf(ds, f->fieldName(), &checkBox, &checked, &unchecked);
    // A check-box field shows the check box in place of the combo.
    if (checkBox) {
        check->setProperty("checkedValue", checked);
        check->setProperty("uncheckedValue", unchecked);
        check->setVisible(true);
        value->setVisible(false);
    } else if (!lines.isEmpty()) {
        for (const QString &line : lines) {
            const qsizetype tab = line.indexOf(QLatin1Char('\t'));
            // Each "text TAB code" line shows the text and stores the code; a line without a tab
            // stores its own text.
            value->addItem(tab < 0 ? line : line.left(tab), tab < 0 ? line : line.mid(tab + 1));
        }
        value->setEditable(false);
    }
    // No value is preselected.
    value->setCurrentIndex(-1);
    if (value->isEditable())
        value->setEditText(QString());
}

bool TQBEForm::AddTerm(bool body)
{
    QComboBox *fieldBox = body ? cboField2 : cboField;
    QComboBox *opBox = body ? CbOperator2 : CbOperator;
    QComboBox *value = body ? cboValue2 : cboValue;
    QCheckBox *check = body ? ckbValue2 : ckbValue;
    QPlainTextEdit *memo = body ? Memo2 : Memo1;
    const QStringList &names = body ? m_bodyFieldNames : m_fieldNames;
    ClientDataSet *ds = body ? m_body.data() : m_master.data();
    const int index = fieldBox->currentIndex();
    Field *f = index >= 0 && index < names.size() ? fieldOf(ds, names.at(index)) : nullptr;
    if (!f)
        return false;
    QString stored;
    // The check box is also used when the dialog is hidden but the check-box values were set.
    if (check->isVisible() || (!value->isVisible() && check->property("checkedValue").isValid())) {
        stored = check->isChecked() ? check->property("checkedValue").toString()
                                    : check->property("uncheckedValue").toString();
    } else if (!value->isEditable()) {
        stored = value->currentData().toString();
    } else {
        // When a mask is set and the input does not yet satisfy it, the raw display text is taken
        // instead.
        const QString typed = value->lineEdit()->hasAcceptableInput() || value->lineEdit()->inputMask().isEmpty()
            ? value->currentText()
            : value->lineEdit()->displayText();
        const QString kind = value->property("kind").toString();
        const QBEText::DateRules rules = dateRules();
        if (kind == QLatin1String("date"))
            stored = FieldTexts::enterDate(rules.dateOrder, rules.separator, typed);
        else if (kind == QLatin1String("ym"))
            stored = FieldTexts::enterYearMonth(rules.dateOrder, rules.separator, typed);
        else
            stored = fromScreen(QBEText::WithoutControls(typed));
    }
    QBEText::AdvancedTerm term;
    term.fieldName = f->fieldName();
    // The column text is the part after the tab in the picked item's data.
    term.columnText = fieldBox->currentData().toString().section(QLatin1Char('\t'), 1);
    term.dataType = f->dataType();
    term.operatorIndex = opBox->currentIndex();
    term.value = stored;
    const QString text = QBEText::AdvancedCondition(
        term, body ? m_bodyTable : m_masterTable, body ? m_bodySelectList : m_masterSelectList);
    if (text.isEmpty()) {
        showError(MessageLine(0));
        (value->isVisible() ? static_cast<QWidget *>(value) : check)->setFocus();
        return false;
    }
    // The first line gets no connective; later lines get AND or OR from the radio buttons.
    const bool first = memo->toPlainText().isEmpty();
    const QString logic = (body ? rbOr2 : rbOr)->isChecked() ? QStringLiteral("OR") : QStringLiteral("AND");
    memo->appendPlainText(QBEText::MemoLine(text, first, logic));
    (body ? rgLogic2 : rgLogic)->setEnabled(true);
    return true;
}

QList<QBEText::SortItem> TQBEForm::SortItems() const
{
    QList<QBEText::SortItem> items;
    for (int i = 0; i < ListBox2->count(); ++i) {
        const QListWidgetItem *item = ListBox2->item(i);
        // A checked item means descending order.
        items.append({ item->data(Qt::UserRole).toString(), item->checkState() == Qt::Checked });
    }
    return items;
}

void TQBEForm::SetSortItems(const QList<QBEText::SortItem> &items)
{
    ListBox2->clear();
    for (const QBEText::SortItem &s : items) {
        QListWidgetItem *item = listItem(s.text);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(s.descending ? Qt::Checked : Qt::Unchecked);
        ListBox2->addItem(item);
    }
}

void TQBEForm::AddSortFields()
{
    QList<QBEText::SortItem> items = SortItems();
    for (int i = 0; i < ListBox1->count(); ++i) {
        const QListWidgetItem *item = ListBox1->item(i);
        if (!item->isSelected())
            continue;
        const QString text = item->data(Qt::UserRole).toString();
        // Items already in the sort list are not added twice; new ones are appended ascending.
        const bool held = std::any_of(items.cbegin(), items.cend(), [&](const auto &s) { return s.text == text; });
        if (!held)
            items.append({ text, false });
    }
    SetSortItems(items);
}

void TQBEForm::RemoveSortField()
{
    // With no current item this deletes nullptr, which does nothing.
    delete ListBox2->currentItem();
}

void TQBEForm::MoveSortItem(int from, int to)
{
    if (from < 0 || from >= ListBox2->count())
        return;
    QListWidgetItem *item = ListBox2->takeItem(from);
    // The count is taken after the item is removed, so an out-of-range target appends it: with
    // three items, moving 0 to 5 puts it last.
    ListBox2->insertItem(to < 0 || to >= ListBox2->count() ? ListBox2->count() : to, item);
}

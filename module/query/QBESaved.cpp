// The saved-condition panel of TQBEForm.
#include "query/QBEForm.h"

#include "core/ErrorText.h"
#include "core/Exception.h"
#include "data/ClientDataSet.h"
#include "data/Field.h"
#include "datamodules/VoredirCD.h"
#include "query/DocuConditionCF.h"
#include "query/SavedConditionStore.h"
#include "session/Brokers.h"

#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using tessaro::ClientDataSet;
using tessaro::Variant;

namespace {

// Runs the saved-condition panel of TQBEForm: a list of named conditions with buttons to save the
// current page under a name, open one back into the pages, delete it, and in-place renaming. Every
// operation builds a TSavedConditionStore over m_env's data module and brokers; names go through
// toData on the way to the store. A save or delete reloads the list and then calls
// m_env.conditionsChanged, while a successful rename calls m_env.conditionRenamed. ViewHandlers
// holds the names of the four list view styles, which the menu and tool button select by name.
const char *const ViewHandlers[4] = { "ViewIcon", "ViewSmallIcon", "ViewList", "ViewReport" };

// Shows the wait cursor while the object lives, so it is restored even when loading throws;
// copying is deleted so each set has exactly one restore.
class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

} // namespace

// Builds the panel: a tool button whose click cycles the view style and whose menu picks one, the
// condition list, and save, open and delete buttons. Ends with SetViewStyle(0) so the list starts
// with large icons and the first menu action checked.
void TQBEForm::buildSavedPanel()
{
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("pnlCondition"));
    panel->setFocusPolicy(Qt::StrongFocus);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *tools = new QHBoxLayout;
    ToolButton1 = new QToolButton(panel);
    ToolButton1->setObjectName(QStringLiteral("ToolButton1"));
    ToolButton1->setIcon(style()->standardIcon(QStyle::SP_FileDialogListView));
    ToolButton1->setPopupMode(QToolButton::MenuButtonPopup);
    ToolButton1->setToolTip(QStringLiteral("检视"));
    mnList = new QMenu(ToolButton1);
    mnList->setObjectName(QStringLiteral("mnList"));
    const char *const names[4] = { "N7", "N8", "N9", "N10" };
    const char *const captions[4] = { "大型图标(&G)", "小型图标(&M)", "清单(&L)", "详细信息(&D)" };
    auto *group = new QActionGroup(mnList);
    for (int i = 0; i < 4; ++i) {
        QAction *action = mnList->addAction(QString::fromUtf8(captions[i]));
        action->setObjectName(QLatin1String(names[i]));
        action->setCheckable(true);
        group->addAction(action);
        // Each action passes its handler name, which runViewStyle maps back to index i.
        connect(action, &QAction::triggered, this, [this, i] { runViewStyle(QLatin1String(ViewHandlers[i])); });
    }
    ToolButton1->setMenu(mnList);
    connect(ToolButton1, &QToolButton::clicked, this, &TQBEForm::NextViewStyle);
    tools->addWidget(ToolButton1);
    tools->addStretch(1);
    layout->addLayout(tools);

    lstCondition = new QTreeWidget(panel);
    lstCondition->setObjectName(QStringLiteral("lstCondition"));
    lstCondition->setColumnCount(2);
    lstCondition->setRootIsDecorated(false);
    lstCondition->setHeaderLabels({ MessageLine(2), MessageLine(3) });
    lstCondition->headerItem()->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
    lstCondition->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    lstCondition->setSortingEnabled(true);
    lstCondition->sortByColumn(0, Qt::AscendingOrder);
    // Names are edited in place; the change arrives through itemChanged at renameEdited.
    lstCondition->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    layout->addWidget(lstCondition, 1);
    connect(lstCondition, &QTreeWidget::itemChanged, this, &TQBEForm::renameEdited);
    connect(lstCondition, &QTreeWidget::itemDoubleClicked, this, [this] { OpenSelected(); });

    auto *buttons = new QHBoxLayout;
    btnInsert = new QPushButton(QStringLiteral("保存(&N)"), panel);
    btnInsert->setObjectName(QStringLiteral("btnInsert"));
    btnOpen = new QPushButton(QStringLiteral("开启(&O)"), panel);
    btnOpen->setObjectName(QStringLiteral("btnOpen"));
    btnDelete = new QPushButton(QStringLiteral("删除(&D)"), panel);
    btnDelete->setObjectName(QStringLiteral("btnDelete"));
    for (QPushButton *b : { btnInsert, btnOpen, btnDelete }) {
        // autoDefault is off so focusing one of these buttons does not make it the default button
        // for Return.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    connect(btnInsert, &QPushButton::clicked, this, &TQBEForm::SaveFromDialog);
    connect(btnOpen, &QPushButton::clicked, this, &TQBEForm::OpenSelected);
    connect(btnDelete, &QPushButton::clicked, this, &TQBEForm::DeleteSelected);
    SetViewStyle(0);
}

// An unknown name changes nothing.
void TQBEForm::runViewStyle(const QString &name)
{
    for (int i = 0; i < 4; ++i) {
        if (name == QLatin1String(ViewHandlers[i]) + QString())
            SetViewStyle(i);
    }
}

// Cycles 0, 1, 2, 3 and back to 0; from the detail view (3) it returns to large icons.
void TQBEForm::NextViewStyle()
{
    runViewStyle(QLatin1String(ViewHandlers[(m_viewStyle + 1) % 4]));
}

// Out-of-range values are clamped, so 5 acts as 3. Icons are 32 for style 0, 0 for style 2 and 16
// otherwise, and only style 3 shows the header and the date column. The action group unchecks the
// other actions when the matching one is checked.
void TQBEForm::SetViewStyle(int style)
{
    m_viewStyle = qBound(0, style, 3);
    const bool details = m_viewStyle == 3;
    const int extent = m_viewStyle == 0 ? 32 : (m_viewStyle == 2 ? 0 : 16);
    lstCondition->setIconSize(QSize(extent, extent));
    lstCondition->setHeaderHidden(!details);
    lstCondition->setColumnHidden(1, !details);
    const QList<QAction *> actions = mnList->actions();
    if (m_viewStyle < actions.size())
        actions.at(m_viewStyle)->setChecked(true);
}

// Clears the list and refills it from the store, stopping early when the store is unavailable.
// Style 2 is used during the load and the earlier style is put back afterwards, also before an
// exception is rethrown to the caller.
void TQBEForm::LoadConditionList()
{
    {
        const QSignalBlocker block(lstCondition);
        lstCondition->clear();
    }
    TSavedConditionStore store(m_env.dataModule, m_env.brokers);
    if (!store.Available())
        return;
    WaitCursor wait;
    const int previous = m_viewStyle;
    SetViewStyle(2);
    try {
        const QList<TSavedConditionStore::Entry> entries = store.Load();
        const QIcon icon = style()->standardIcon(QStyle::SP_FileIcon);
        const QSignalBlocker block(lstCondition);
        // Sorting is off while filling so items are not re-sorted after each insert, and signals
        // are blocked so the new items do not reach renameEdited.
        lstCondition->setSortingEnabled(false);
        for (const TSavedConditionStore::Entry &entry : entries) {
            const QString name = m_translated ? screen(entry.name) : entry.name;
            const QDate day = QDate::fromString(entry.created, QStringLiteral("yyyyMMdd"));
            auto *item = new QTreeWidgetItem(lstCondition);
            item->setText(0, name);
            // The shown name is also kept under Qt::UserRole, which renameEdited and
            // RenameCondition use as the name before an edit.
            item->setData(0, Qt::UserRole, name);
            item->setIcon(0, icon);
            // A creation stamp that does not parse as yyyyMMdd leaves the date column empty.
            item->setText(1, day.isValid() ? QLocale().toString(day, QLocale::ShortFormat) : QString());
            item->setFlags(item->flags() | Qt::ItemIsEditable);
        }
        lstCondition->setSortingEnabled(true);
        lstCondition->sortByColumn(0, Qt::AscendingOrder);
    } catch (...) {
        SetViewStyle(previous);
        throw;
    }
    SetViewStyle(previous);
}

// Page 0 saves the grid rows; any other page saves both memos, the sort items and the body flag,
// with memo line breaks as CR LF.
QBEText::Content TQBEForm::CurrentContent() const
{
    QBEText::Content content;
    content.page = activePage();
    content.topRow = cbTopRow->currentText();
    if (content.page == 0) {
        content.rows = GridRows();
    } else {
        content.memo1 = Memo1->toPlainText().split(QLatin1Char('\n')).join(QStringLiteral("\r\n"));
        content.sort = SortItems();
        content.body = chkBody->isChecked();
        content.memo2 = Memo2->toPlainText().split(QLatin1Char('\n')).join(QStringLiteral("\r\n"));
    }
    return content;
}

// Serialises the current page and hands it to the store with the page number; replace lets an
// existing name be overwritten.
bool TQBEForm::SaveCondition(const QString &name, bool replace)
{
    const QBEText::Content content = CurrentContent();
    return TSavedConditionStore(m_env.dataModule, m_env.brokers)
        .Save(toData(name), toData(QBEText::Serialise(content)), content.page, replace);
}

void TQBEForm::SaveFromDialog()
{
    // A pending grid edit is finished first; a refused one keeps the focus.
    lstCondition->parentWidget()->setFocus();
    // The save stops while an editor is still open on the current grid cell.
    if (gridEditing())
        return;
    const TSavedConditionStore store(m_env.dataModule, m_env.brokers);
    // The store's Exists check lets Ask tell whether a name is taken; replace then travels from
    // Ask into SaveCondition.
    const auto exists = [&store](const QString &name) { return store.Exists(name); };
    bool replace = false;
    const QString name = TfrmDocuCondition::Ask(windowTitle(), exists, replace, this);
    if (name.isEmpty())
        return;
    if (!SaveCondition(name, replace)) {
        showError(MessageLine(1));
        return;
    }
    // A failed reload only shows its message: the save has already succeeded, so listeners are
    // still told.
    try {
        LoadConditionList();
    } catch (const std::exception &e) {
        showError(tessaro::messageOf(e));
    }
    if (m_env.conditionsChanged)
        m_env.conditionsChanged();
}

// Loads saved text into the page it came from and returns false when it cannot be parsed or
// anything throws. Grid rows are converted with dataToScreen and passed to SetGridRows; the other
// pages restore memos with LF line breaks, sort items and the body option.
bool TQBEForm::RestoreCondition(int page, const QString &text)
{
    try {
        QBEText::Content content;
        if (!QBEText::Restore(page, text, content))
            return false;
        if (page == 2 || content.body) {
            // The body page exists only with the body option.
            const QSignalBlocker block(chkBody);
            chkBody->setChecked(true);
            PageControl1->setTabVisible(2, true);
        }
        PageControl1->setCurrentIndex(page);
        cbTopRow->setEditText(content.topRow);
        if (page == 0) {
            for (QBEText::GridRow &row : content.rows) {
                row.field = dataToScreen(row.field);
                row.op = dataToScreen(row.op);
                row.value = dataToScreen(row.value);
                row.logic = dataToScreen(row.logic);
            }
            SetGridRows(content.rows);
            return true;
        }
        for (QBEText::SortItem &item : content.sort)
            item.text = dataToScreen(item.text);
        Memo1->setPlainText(dataToScreen(content.memo1).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        SetSortItems(content.sort);
        {
            const QSignalBlocker block(chkBody);
            chkBody->setChecked(content.body);
        }
        PageControl1->setTabVisible(2, content.body);
        // Page 2 saved without the body flag falls back to page 1, because its tab was just
        // hidden.
        PageControl1->setCurrentIndex(content.body || page == 1 ? page : 1);
        Memo2->setPlainText(dataToScreen(content.memo2).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

// Needs a current item, data module, brokers and saved-condition dataset. A name the store cannot
// find is ignored silently, while a restore failure or exception shows MessageLine(4).
void TQBEForm::OpenSelected()
{
    QTreeWidgetItem *item = lstCondition->currentItem();
    TdmVoredir *dm = m_env.dataModule;
    if (!item || !dm || !m_env.brokers || !dm->cdsSaveCondition())
        return;
    try {
        int page = 0;
        QString text;
        if (!TSavedConditionStore(dm, m_env.brokers).Find(toData(item->text(0)), page, text))
            return;
        if (!RestoreCondition(page, text))
            showError(MessageLine(4));
    } catch (const std::exception &) {
        showError(MessageLine(4));
    }
}

// Asks for confirmation with the name appended, then removes it and reloads the list. A store
// refusal stops without a message, and an exception shows its text through screen.
void TQBEForm::DeleteSelected()
{
    QTreeWidgetItem *item = lstCondition->currentItem();
    if (!item || !m_env.dataModule || !m_env.brokers)
        return;
    if (!confirm(MessageLine(5) + item->text(0)))
        return;
    try {
        if (!TSavedConditionStore(m_env.dataModule, m_env.brokers).Remove(toData(item->text(0))))
            return;
        LoadConditionList();
    } catch (const std::exception &e) {
        showError(screen(tessaro::messageOf(e)));
        return;
    }
    // Listeners are told only after a successful removal and reload.
    if (m_env.conditionsChanged)
        m_env.conditionsChanged();
}

// Rejects a blank name, a name over MaxNameLength or one used by another item, each with its own
// message; an unchanged name returns false silently. The store's answer has three cases: no value
// is a silent failure, non-empty text is an error shown after MessageLine(11), and empty text is
// success.
bool TQBEForm::RenameCondition(const QString &oldName, const QString &newName)
{
    if (newName.trimmed().isEmpty()) {
        showError(MessageLine(8));
        return false;
    }
    if (newName.size() > TfrmDocuCondition::MaxNameLength) {
        showError(MessageLine(9));
        return false;
    }
    for (int i = 0; i < lstCondition->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *other = lstCondition->topLevelItem(i);
        // The item being renamed is skipped by its old name, so only other items count as
        // duplicates.
        if (other->data(0, Qt::UserRole).toString() != oldName && other->data(0, Qt::UserRole).toString() == newName) {
            showError(MessageLine(10));
            return false;
        }
    }
    if (newName == oldName)
        return false;
    const std::optional<QString> answer
        = TSavedConditionStore(m_env.dataModule, m_env.brokers).Rename(toData(oldName), toData(newName));
    if (!answer)
        return false;
    if (!answer->isEmpty()) {
        showError(MessageLine(11));
        showError(screen(*answer));
        return false;
    }
    if (m_env.conditionRenamed)
        m_env.conditionRenamed(oldName, newName);
    return true;
}

// For column 0 edits: on success the new name becomes the item's stored name, otherwise the old
// text is put back. Signals are blocked so these writes do not call renameEdited again.
void TQBEForm::renameEdited(QTreeWidgetItem *item, int column)
{
    if (column != 0 || !item)
        return;
    const QString oldName = item->data(0, Qt::UserRole).toString();
    const QString newName = item->text(0);
    if (newName == oldName)
        return;
    const bool renamed = RenameCondition(oldName, newName);
    const QSignalBlocker block(lstCondition);
    if (renamed)
        item->setData(0, Qt::UserRole, newName);
    else
        item->setText(0, oldName);
}

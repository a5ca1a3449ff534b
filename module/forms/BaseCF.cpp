// TfrmBase: the window's components, its states and which command is
// available when.
#include "forms/BaseCF.h"

#include "controls/BrowseGrid.h"
#include "controls/ControlTypes.h"
#include "controls/FDBGrid.h"
#include "core/Exception.h"
#include "data/ClientDataSet.h"
#include "data/DataSetModel.h"
#include "data/DataSource.h"
#include "data/Field.h"
#include "datamodules/BaseCD.h"
#include "environment/Alerts.h"
#include "localisation/CodeConverter.h"
#include "session/Brokers.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <pugixml.hpp>

using tessaro::ClientDataSet;
using tessaro::DataSetState;
using tessaro::Field;
using tessaro::Variant;

namespace {

// Follows the master for the window: rights and counter on every record
// change, commands on every state change.
class MasterLink : public tessaro::DataLink
{
public:
    explicit MasterLink(TfrmBase &form)
        : m_form(form)
    {
    }
    void activeChanged() override { moved(); }
    void dataSetChanged() override { moved(); }
    void dataSetScrolled(int) override { moved(); }
    void editingChanged() override
    {
        m_form.RunCommand([this] { m_form.UpdateCommands(); });
    }

private:
    void moved()
    {
        m_form.RunCommand([this] { m_form.AfterMasterScroll(m_form.cdsMain()); });
    }
    TfrmBase &m_form;
};

bool insideGrid(const QWidget *w)
{
    for (; w; w = w->parentWidget()) {
        if (qobject_cast<const QAbstractItemView *>(w))
            return true;
        if (w->isWindow())
            break;
    }
    return false;
}

TdmVoredir *createBaseModule(QObject *owner)
{
    return new TdmBase(owner);
}

} // namespace

TfrmBase::TfrmBase(QWidget *owner, DataModuleClass dataModuleClass)
    : TfrmVoredir(owner, dataModuleClass ? dataModuleClass : &createBaseModule)
{
    setObjectName(QStringLiteral("frmBase"));
    buildWindow();
    buildCommands();
    m_masterLink = std::make_unique<MasterLink>(*this);
    if (dmBase())
        m_masterLink->setDataSource(dmBase()->dsMain());
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && now->window() == this)
            setCommandEnabled(QStringLiteral("mnSearch"), insideGrid(now));
    });
    SetFormState(fsBrowse);
}

TfrmBase::~TfrmBase()
{
    if (m_masterLink)
        m_masterLink->setDataSource(nullptr);
}

TdmBase *TfrmBase::dmBase() const
{
    return qobject_cast<TdmBase *>(DataModule());
}

ClientDataSet *TfrmBase::cdsMain() const
{
    TdmBase *dm = dmBase();
    return dm ? dm->cdsMain() : nullptr;
}

// ---- components

void TfrmBase::buildWindow()
{
    setMinimumSize(800, 540);
    resize(1000, 680);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_menuBar = new QMenuBar(this);
    m_menuBar->setObjectName(QStringLiteral("mmMain"));
    layout->setMenuBar(m_menuBar);

    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("tbMain"));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolBar->setIconSize(QSize(20, 20));
    layout->addWidget(m_toolBar);

    m_pnlHead = new QWidget(this);
    m_pnlHead->setObjectName(QStringLiteral("pnlHead"));
    auto *headLayout = new QVBoxLayout(m_pnlHead);
    headLayout->setContentsMargins(0, 0, 0, 0);
    m_pnlHead->hide(); // leaves that put key fields above the pages show it
    layout->addWidget(m_pnlHead);

    m_pgHead = new QTabWidget(this);
    m_pgHead->setObjectName(QStringLiteral("pgHead"));
    m_tbsHead1 = new QWidget;
    m_tbsHead1->setObjectName(QStringLiteral("tbsHead1"));
    m_tbsUDF = new QWidget;
    m_tbsUDF->setObjectName(QStringLiteral("tbsUDF"));
    m_tbsBrowse = new QWidget;
    m_tbsBrowse->setObjectName(QStringLiteral("tbsBrowse"));
    m_pgHead->addTab(m_tbsHead1, QStringLiteral("详细字段"));
    m_pgHead->addTab(m_tbsUDF, QStringLiteral("自定义信息"));
    m_pgHead->addTab(m_tbsBrowse, QStringLiteral("信息浏览"));
    layout->addWidget(m_pgHead, 1);

    auto *browseLayout = new QVBoxLayout(m_tbsBrowse);
    browseLayout->setContentsMargins(2, 2, 2, 2);
    auto *grid = new TFDBGrid(m_tbsBrowse);
    grid->setObjectName(QStringLiteral("gdHead"));
    grid->SetReadOnly(true);
    grid->SetGrawGridInBlank(true);
    grid->SetAllowInsert(false);
    if (TdmBase *dm = dmBase()) {
        grid->SetDataSource(dm->dsMain());
        grid->SetSelectionField(QStringLiteral("MultiSelected"));
        dm->SetRowSelectedQuery([grid] { return grid->IsCurrentRowSelected(); });
    }
    TBrowseGrid::Hooks hooks;
    hooks.IsBrowsing = [this] { return m_formState == fsBrowse; };
    hooks.SimpleSql = [this](const QString &sql, const QString &columns) -> std::optional<QList<QStringList>> {
        if (!Brokers())
            return std::nullopt;
        const Variant rows = Brokers()->CallCounter(QStringLiteral("SimpleSQL"),
            Variant::fromList({ sql, columns, Brokers()->DatabaseName(), QStringLiteral("N") }));
        if (!rows.isArray())
            return std::nullopt;
        QList<QStringList> out;
        for (const Variant &row : rows.toList()) {
            QStringList texts;
            for (const Variant &value : row.toList())
                texts.append(value.toString());
            out.append(texts);
        }
        return out;
    };
    hooks.RunProgram = [this](const QString &code, const QString &condition) { RunProgram(code, condition); };
    hooks.Alert = [this](const QString &text) {
        WriteAlert(Brokers() ? Brokers()->ProgramCode() : QString(), text, QLatin1Char('D'));
    };
    hooks.ShowDetailPage = [this] {
        RunCommand([this] {
            ShowPage(0);
            pgHeadChange();
        });
    };
    hooks.UpdateCommands = [this] { RunCommand([this] { UpdateCommands(); }); };
    m_browseGrid = new TBrowseGrid(grid, std::move(hooks));
    m_browseGrid->TitleSortEnabled = true;
    m_gdHead = grid;
    browseLayout->addWidget(grid);

    m_statusBar = new QStatusBar(this);
    m_statusBar->setObjectName(QStringLiteral("sbMain"));
    m_statusBar->setSizeGripEnabled(false);
    const char *panelNames[] = { "sbState", "sbMessage", "sbCountCaption", "sbCounter", "sbServer" };
    for (const char *name : panelNames) {
        auto *panel = new QLabel(m_statusBar);
        panel->setObjectName(QLatin1String(name));
        panel->setFrameShape(QFrame::StyledPanel);
        panel->setFrameShadow(QFrame::Sunken);
        m_panels.append(panel);
    }
    m_panels[0]->setMinimumWidth(45);
    m_panels[2]->setText(QStringLiteral("单据笔数"));
    m_panels[3]->setText(QStringLiteral("0/0"));
    m_panels[3]->setMinimumWidth(60);
    m_statusBar->addWidget(m_panels[0]);
    m_statusBar->addWidget(m_panels[1], 1);
    m_statusBar->addPermanentWidget(m_panels[2]);
    m_statusBar->addPermanentWidget(m_panels[3]);
    m_statusBar->addPermanentWidget(m_panels[4]);
    layout->addWidget(m_statusBar);

    connect(m_pgHead, &QTabWidget::currentChanged, this, [this](int) { RunCommand([this] { pgHeadChange(); }); });
    m_pgHead->installEventFilter(this);
}

QAction *TfrmBase::addCommand(QMenu *menu, const QString &name, const QString &caption, const QKeySequence &key)
{
    auto *action = new QAction(caption, this);
    action->setObjectName(name);
    if (!key.isEmpty()) {
        action->setShortcut(key);
        action->setShortcutContext(Qt::WindowShortcut);
    }
    menu->addAction(action);
    // Keys work while the menu bar is hidden, too.
    addAction(action);
    m_actions.insert(name, action);
    return action;
}

QToolButton *TfrmBase::addButton(const QString &name, const QString &caption, int glyph)
{
    auto *button = new QToolButton(m_toolBar);
    button->setObjectName(name);
    button->setText(caption);
    button->setToolTip(caption);
    button->setIcon(style()->standardIcon(QStyle::StandardPixmap(glyph)));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    m_toolBar->addWidget(button);
    m_buttons.insert(name, button);
    return button;
}

void TfrmBase::buildCommands()
{
    auto *data = m_menuBar->addMenu(QStringLiteral("资料(&D)"));
    data->setObjectName(QStringLiteral("MenuItem1"));
    auto *move = m_menuBar->addMenu(QStringLiteral("浏览(&V)"));
    move->setObjectName(QStringLiteral("mnBrowse"));
    auto *tools = m_menuBar->addMenu(QStringLiteral("工具(&T)"));
    tools->setObjectName(QStringLiteral("mnTools"));

    auto command = [this](const QString &name, std::function<void()> handler) {
        ConnectCommand(m_actions.value(name), &QAction::triggered, std::move(handler));
    };
    auto button = [this](const QString &name, std::function<void()> handler) {
        ConnectCommand(m_buttons.value(name), &QToolButton::clicked, std::move(handler));
    };

    addCommand(data, QStringLiteral("miAdd"), QStringLiteral("新增(&A)"), Qt::Key_F5);
    addCommand(data, QStringLiteral("miQuery"), QStringLiteral("查询(&Q)"), Qt::Key_F6);
    addCommand(data, QStringLiteral("miEdit"), QStringLiteral("更改(&E)"), Qt::Key_F7);
    addCommand(data, QStringLiteral("miDelete"), QStringLiteral("删除(&D)"), Qt::Key_F8);
    data->addSeparator();
    addCommand(data, QStringLiteral("miOK"), QStringLiteral("确定"), Qt::Key_F12);
    addCommand(data, QStringLiteral("miCancel"), QStringLiteral("取消"));
    data->addSeparator();
    addCommand(data, QStringLiteral("miPrint"), QStringLiteral("打印(&T)"));
    addCommand(data, QStringLiteral("miPreview"), QStringLiteral("预览(&B)"));
    QMenu *formats = data->addMenu(QStringLiteral("凭证格式"));
    formats->setObjectName(QStringLiteral("mnVoucherFormats"));
    formats->menuAction()->setObjectName(QStringLiteral("miVoucherFormats"));
    m_actions.insert(QStringLiteral("miVoucherFormats"), formats->menuAction());
    addCommand(data, QStringLiteral("miBBPrint"), QStringLiteral("整批打印"));
    addCommand(data, QStringLiteral("miBBSelectAll"), QStringLiteral("全选"));
    addCommand(data, QStringLiteral("miBBUnSelectAll"), QStringLiteral("全不选"));
    data->addSeparator();
    addCommand(data, QStringLiteral("miTable2Excel"), QStringLiteral("资料转Excel(含格式)"), Qt::CTRL | Qt::Key_F1);
    addCommand(data, QStringLiteral("miTable2Excel2"), QStringLiteral("资料转Excel(不含格式)"), Qt::CTRL | Qt::Key_F2);
    data->addSeparator();
    addCommand(data, QStringLiteral("miExit"), QStringLiteral("退出(&X)"));

    addCommand(move, QStringLiteral("miFirst"), QStringLiteral("第一个(&F)"), Qt::CTRL | Qt::Key_H);
    addCommand(move, QStringLiteral("miPrior"), QStringLiteral("上一个(&P)"), Qt::CTRL | Qt::Key_P);
    addCommand(move, QStringLiteral("miNext"), QStringLiteral("下一个(&N)"), Qt::CTRL | Qt::Key_N);
    addCommand(move, QStringLiteral("miLast"), QStringLiteral("最后一个(&L)"), Qt::CTRL | Qt::Key_E);
    move->addSeparator();
    addCommand(move, QStringLiteral("mnSearch"), QStringLiteral("快速定位(&F)"), Qt::CTRL | Qt::Key_F);

    QAction *toolBar
        = addCommand(tools, QStringLiteral("miToolBar"), QStringLiteral("工具栏(&S)"), Qt::CTRL | Qt::Key_S);
    toolBar->setCheckable(true);
    toolBar->setChecked(true);
    QAction *manager
        = addCommand(tools, QStringLiteral("miManager"), QStringLiteral("管理字段(&M)"), Qt::CTRL | Qt::Key_M);
    manager->setCheckable(true);
    addCommand(tools, QStringLiteral("NG"), QStringLiteral("保存视图(&G)"));
    tools->addSeparator();
    addCommand(tools, QStringLiteral("miCacl"), QStringLiteral("计算器"));
    addCommand(tools, QStringLiteral("miColorFilter"), QStringLiteral("颜色筛选"));
    addCommand(tools, QStringLiteral("miOptions"), QStringLiteral("选项(&O)"));

    // The print button's drop-down: print directly or preview.
    auto *popPrint = new QMenu(this);
    popPrint->setObjectName(QStringLiteral("popPrint"));
    auto *direct = new QAction(QStringLiteral("直接打印"), this);
    direct->setObjectName(QStringLiteral("miDirectPrint"));
    popPrint->addAction(direct);
    m_actions.insert(direct->objectName(), direct);
    auto *previewPrint = new QAction(QStringLiteral("打印预览"), this);
    previewPrint->setObjectName(QStringLiteral("miPriewPrint"));
    popPrint->addAction(previewPrint);
    m_actions.insert(previewPrint->objectName(), previewPrint);
    // Saved conditions drop down from the query button.
    auto *popQuery = new QMenu(this);
    popQuery->setObjectName(QStringLiteral("popSavedConditions"));

    addButton(QStringLiteral("btnAdd"), QStringLiteral("新增"), QStyle::SP_FileIcon);
    addButton(QStringLiteral("btnQuery"), QStringLiteral("查询"), QStyle::SP_FileDialogContentsView);
    m_buttons.value(QStringLiteral("btnQuery"))->setMenu(popQuery);
    m_buttons.value(QStringLiteral("btnQuery"))->setPopupMode(QToolButton::MenuButtonPopup);
    addButton(QStringLiteral("btnEdit"), QStringLiteral("更改"), QStyle::SP_FileDialogDetailedView);
    addButton(QStringLiteral("btnDelete"), QStringLiteral("删除"), QStyle::SP_TrashIcon);
    addButton(QStringLiteral("btnPrint"), QStringLiteral("打印"), QStyle::SP_DriveFDIcon);
    m_buttons.value(QStringLiteral("btnPrint"))->setMenu(popPrint);
    m_buttons.value(QStringLiteral("btnPrint"))->setPopupMode(QToolButton::MenuButtonPopup);
    m_toolBar->addSeparator();
    addButton(QStringLiteral("btnFirst"), QStringLiteral("第一个"), QStyle::SP_MediaSkipBackward);
    addButton(QStringLiteral("btnPrior"), QStringLiteral("上一个"), QStyle::SP_MediaSeekBackward);
    addButton(QStringLiteral("btnNext"), QStringLiteral("下一个"), QStyle::SP_MediaSeekForward);
    addButton(QStringLiteral("btnLast"), QStringLiteral("最后一个"), QStyle::SP_MediaSkipForward);
    m_toolBar->addSeparator();
    addButton(QStringLiteral("btnOK"), QStringLiteral("保存"), QStyle::SP_DialogSaveButton);
    addButton(QStringLiteral("btnCancel"), QStringLiteral("取消"), QStyle::SP_DialogCancelButton);
    m_toolBar->addSeparator();
    addButton(QStringLiteral("btnCacl"), QStringLiteral("计算器"), QStyle::SP_ComputerIcon);
    addButton(QStringLiteral("btnColorFilter"), QStringLiteral("颜色筛选"), QStyle::SP_DialogHelpButton);

    const auto add = [this] { BeginAdd(true); };
    const auto query = [this] { RunQuery(); };
    const auto edit = [this] { BeginEdit(); };
    const auto remove = [this] { DeleteRecord(true); };
    const auto print = [this] { PrintRecord(); };
    const auto save = [this] { SaveRecord(); };
    const auto cancel = [this] { CancelRecord(true); };
    const auto calculator = [this] { RunCalculator(QApplication::focusWidget()); };
    command(QStringLiteral("miAdd"), add);
    button(QStringLiteral("btnAdd"), add);
    command(QStringLiteral("miQuery"), query);
    button(QStringLiteral("btnQuery"), query);
    command(QStringLiteral("miEdit"), edit);
    button(QStringLiteral("btnEdit"), edit);
    command(QStringLiteral("miDelete"), remove);
    button(QStringLiteral("btnDelete"), remove);
    command(QStringLiteral("miPrint"), print);
    command(QStringLiteral("miDirectPrint"), print);
    button(QStringLiteral("btnPrint"), print);
    command(QStringLiteral("miPreview"), print);
    command(QStringLiteral("miPriewPrint"), print);
    command(QStringLiteral("miOK"), save);
    button(QStringLiteral("btnOK"), save);
    command(QStringLiteral("miCancel"), cancel);
    button(QStringLiteral("btnCancel"), cancel);
    command(QStringLiteral("miFirst"), [this] { MoveFirst(); });
    button(QStringLiteral("btnFirst"), [this] { MoveFirst(); });
    command(QStringLiteral("miPrior"), [this] { MovePrior(); });
    button(QStringLiteral("btnPrior"), [this] { MovePrior(); });
    command(QStringLiteral("miNext"), [this] { MoveNext(); });
    button(QStringLiteral("btnNext"), [this] { MoveNext(); });
    command(QStringLiteral("miLast"), [this] { MoveLast(); });
    button(QStringLiteral("btnLast"), [this] { MoveLast(); });
    command(QStringLiteral("miToolBar"),
        [this] { m_toolBar->setVisible(Action(QStringLiteral("miToolBar"))->isChecked()); });
    command(QStringLiteral("miManager"), [this] { ToggleAuditColumns(); });
    command(QStringLiteral("mnSearch"), [this] { FindInGrid(); });
    command(QStringLiteral("NG"), [this] { SaveGridViews(); });
    command(QStringLiteral("miExit"), [this] { CloseForm(); });
    command(QStringLiteral("miCacl"), calculator);
    button(QStringLiteral("btnCacl"), calculator);
    command(QStringLiteral("miOptions"), [this] { ShowOptions(); });
    command(QStringLiteral("miBBSelectAll"), [this] {
        if (auto *grid = qobject_cast<TFDBGrid *>(m_gdHead))
            grid->SelectAll();
    });
    command(QStringLiteral("miBBUnSelectAll"), [this] {
        if (auto *grid = qobject_cast<TFDBGrid *>(m_gdHead))
            grid->UnselectAll();
    });
    setCommandEnabled(QStringLiteral("mnSearch"), false);
}

QAction *TfrmBase::Action(const QString &name) const
{
    return m_actions.value(name);
}

QToolButton *TfrmBase::Button(const QString &name) const
{
    return m_buttons.value(name);
}

QLabel *TfrmBase::StatusPanel(int index) const
{
    return m_panels.value(index);
}

void TfrmBase::setCommandEnabled(const QString &name, bool on)
{
    if (QAction *action = m_actions.value(name))
        action->setEnabled(on);
    else if (QToolButton *button = m_buttons.value(name))
        button->setEnabled(on);
}

QList<QWidget *> TfrmBase::DataPages() const
{
    QList<QWidget *> pages;
    if (!m_pgHead)
        return pages;
    for (int i = 0; i < m_pgHead->count(); ++i) {
        if (m_pgHead->widget(i) == m_tbsBrowse)
            break;
        pages.append(m_pgHead->widget(i));
    }
    return pages;
}

int TfrmBase::InsertDataPage(QWidget *page, const QString &caption)
{
    const int at = m_pgHead->indexOf(m_tbsUDF);
    return m_pgHead->insertTab(at < 0 ? m_pgHead->indexOf(m_tbsBrowse) : at, page, caption);
}

bool TfrmBase::IsBrowsePage(int index) const
{
    return m_pgHead && m_pgHead->widget(index) == m_tbsBrowse;
}

void TfrmBase::ShowPage(int index)
{
    if (m_pgHead && index >= 0 && index < m_pgHead->count() && m_pgHead->currentIndex() != index)
        m_pgHead->setCurrentIndex(index);
}

// ---- states and commands

QString TfrmBase::Text(const char *chinese, const char *english) const
{
    const QString page = DisplayCodePage();
    if (page == QLatin1String("936") || page == QLatin1String("950"))
        return KlConverter() ? KlConverter()->ToScreenText(QString::fromUtf8(chinese)) : QString::fromUtf8(chinese);
    return QString::fromUtf8(english);
}

QString TfrmBase::StateText(TFormState state) const
{
    switch (state) {
    case fsEdit:
        return Text("更改", "Edit");
    case fsInsert:
        return Text("新增", "Insert");
    default:
        return Text("浏览", "Browse");
    }
}

void TfrmBase::SetFormState(TFormState state)
{
    m_formState = state;
    if (TdmBase *dm = dmBase()) {
        dm->SetFormState(state == fsInsert ? TdmBase::TFormState::Insert
                : state == fsEdit          ? TdmBase::TFormState::Edit
                                           : TdmBase::TFormState::Browse);
    }
    ShowState(int(state) + 1);
}

QString TfrmBase::BoundField(const QWidget *control)
{
    if (!control)
        return {};
    if (const auto *aware = dynamic_cast<const TDataAwareControl *>(control))
        return aware->DataField();
    return control->property("dataField").toString();
}

QString TfrmBase::BoundDataSetName(const QWidget *control)
{
    if (!control)
        return {};
    if (const auto *aware = dynamic_cast<const TDataAwareControl *>(control)) {
        const tessaro::DataSource *source = aware->DataSource();
        return source && source->dataSet() ? source->dataSet()->objectName() : QString();
    }
    return control->property("dataSetName").toString();
}

QList<QWidget *> TfrmBase::BoundEditors() const
{
    QList<QWidget *> editors;
    const QList<QWidget *> all = findChildren<QWidget *>();
    for (QWidget *w : all) {
        if (!BoundField(w).isEmpty() && !insideGrid(w))
            editors.append(w);
    }
    return editors;
}

QWidget *TfrmBase::EditorOf(Field *field) const
{
    if (!field)
        return nullptr;
    const QString dataSetName = field->dataSet().objectName();
    for (QWidget *w : BoundEditors()) {
        const QString boundSet = BoundDataSetName(w);
        if (BoundField(w).compare(field->fieldName(), Qt::CaseInsensitive) == 0
            && (boundSet.isEmpty() || boundSet.compare(dataSetName, Qt::CaseInsensitive) == 0))
            return w;
    }
    return nullptr;
}

void TfrmBase::ShowState(int stateCode)
{
    const bool editing = stateCode == 2 || stateCode == 3;
    // Buttons on the data pages and the head panel act on the record being edited.
    QList<QWidget *> holders = DataPages();
    holders.append(m_pnlHead);
    for (QWidget *holder : std::as_const(holders)) {
        if (!holder)
            continue;
        const QList<QAbstractButton *> buttons = holder->findChildren<QAbstractButton *>();
        for (QAbstractButton *b : buttons) {
            if (qobject_cast<QPushButton *>(b) || qobject_cast<QToolButton *>(b))
                b->setEnabled(editing);
        }
    }
    if (TdmBase *dm = dmBase()) {
        const QStringList keys = dm->KeyFields().split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString &key : keys) {
            if (QWidget *editor = EditorOf(cdsMain()->findField(key.trimmed())))
                editor->setEnabled(stateCode != 2);
        }
    }
    const QList<QWidget *> pages = DataPages();
    for (int i = 0; i < pages.size(); ++i)
        pages.at(i)->setEnabled(Rights().Has(i) && editing);
    if (m_tbsBrowse)
        m_tbsBrowse->setEnabled(!editing);
    if (m_pnlHead)
        m_pnlHead->setEnabled(Rights().Has(0) && editing);
    if (!m_panels.isEmpty())
        m_panels[0]->setText(StateText(TFormState(qBound(0, stateCode - 1, 2))));
    UpdateCommands();
}

void TfrmBase::UpdateCommands()
{
    if (!m_pgHead || m_inCommandUpdate) {
        TfrmVoredir::UpdateCommands();
        return;
    }
    m_inCommandUpdate = true;
    const auto done = qScopeGuard([this] { m_inCommandUpdate = false; });
    ClientDataSet *master = cdsMain();
    const bool editing = master && (master->state() == DataSetState::Edit || master->state() == DataSetState::Insert);
    const bool rows = master && master->isActive() && !master->isEmpty() && !editing;
    const TProgramRights &r = Rights();
    auto both = [this](const char *button, const char *item, bool on) {
        setCommandEnabled(QLatin1String(button), on);
        setCommandEnabled(QLatin1String(item), on);
    };
    both("btnAdd", "miAdd", !editing && r.CanAdd() && IsAllowed(opAdd));
    both("btnQuery", "miQuery", !editing && r.CanQuery() && IsAllowed(opQuery));
    both("btnEdit", "miEdit", rows && r.CanEdit() && IsAllowed(opEdit));
    both("btnDelete", "miDelete", rows && r.CanDelete() && IsAllowed(opDelete));
    const bool print = rows && r.CanPrint() && IsAllowed(opPrint);
    setCommandEnabled(QStringLiteral("btnPrint"), print);
    both("btnFirst", "miFirst", rows);
    both("btnPrior", "miPrior", rows);
    both("btnNext", "miNext", rows);
    both("btnLast", "miLast", rows);
    setCommandEnabled(QStringLiteral("miExit"), !editing);
    m_lastSaveFailed = false;
    ApplyExtraRights();

    // Printing needs a print program and a record to print.
    const bool printable = print && !ReportProgram().isEmpty() && m_formState == fsBrowse && master
        && master->isActive() && !master->isEmpty();
    setCommandEnabled(QStringLiteral("btnPrint"), printable);
    for (const char *name : { "miPrint", "miPreview", "miVoucherFormats", "miDirectPrint", "miPriewPrint" })
        setCommandEnabled(QLatin1String(name), printable);

    const bool changing = m_formState == fsEdit || m_formState == fsInsert;
    both("btnOK", "miOK", changing);
    both("btnCancel", "miCancel", changing);
    const bool exportable = master && master->isActive() && !master->isEmpty() && !editing && r.CanPrint();
    setCommandEnabled(QStringLiteral("miTable2Excel"), exportable);
    setCommandEnabled(QStringLiteral("miTable2Excel2"), exportable);
    if (m_pgHead && m_tbsBrowse)
        m_pgHead->setTabVisible(m_pgHead->indexOf(m_tbsBrowse), m_formState == fsBrowse);
    if (QToolButton *query = m_buttons.value(QStringLiteral("btnQuery"))) {
        QToolButton *colour = m_buttons.value(QStringLiteral("btnColorFilter"));
        colour->setEnabled(query->isEnabled());
        colour->setVisible(!query->isHidden());
        setCommandEnabled(QStringLiteral("miColorFilter"), query->isEnabled());
    }
    UpdateBatchCommands();
}

void TfrmBase::UpdateBatchCommands()
{
    const QAction *direct = m_actions.value(QStringLiteral("miDirectPrint"));
    const QToolButton *print = m_buttons.value(QStringLiteral("btnPrint"));
    const bool batch = direct && direct->isEnabled() && print && print->isEnabled() && !ReportProgram().isEmpty();
    setCommandEnabled(QStringLiteral("miBBPrint"), batch);
    const bool selectAll = m_formState == fsBrowse && batch;
    setCommandEnabled(QStringLiteral("miBBSelectAll"), selectAll);
    setCommandEnabled(QStringLiteral("miBBUnSelectAll"), selectAll);
    if (TdmBase *dm = dmBase())
        dm->SetMultiSelectEnabled(selectAll);
}

void TfrmBase::ApplyCommandRights()
{
    DeriveCommandRights();
}

void TfrmBase::AfterMasterScroll(ClientDataSet *dataSet)
{
    if (dataSet && Rights().Has(31) && dataSet->isActive()) {
        const Field *creator = dataSet->findField(QStringLiteral("CREATOR"));
        const Field *group = dataSet->findField(QStringLiteral("USR_GROUP"));
        const bool hasRow = !dataSet->isEmpty();
        Rights().RecordRights(hasRow && creator ? creator->asString().trimmed() : QString(),
            hasRow && group ? group->asString().trimmed() : QString(), Brokers() ? Brokers()->UserId() : QString());
    }
    ApplyCommandRights();
    updateCounter();
    syncGridRow();
}

void TfrmBase::updateCounter()
{
    if (m_panels.size() < 4)
        return;
    ClientDataSet *master = cdsMain();
    const qint64 total = dmBase() ? dmBase()->TotalCount() : 0;
    const int recNo = master && master->isActive() ? master->recNo() : 0;
    m_panels[3]->setText(
        recNo > 0 ? QString::number(recNo) + QLatin1Char('/') + QString::number(total) : QString::number(total));
}

void TfrmBase::syncGridRow()
{
    // The grid follows the cursor by itself.
}

// ---- set-up

bool TfrmBase::ConnectDataModule()
{
    // The data module shows and stores texts as the window does.
    if (DataModule())
        DataModule()->SetConverter(KlConverter());
    if (ClientDataSet *master = cdsMain()) {
        if (master->providerName().isEmpty())
            master->setProviderName(QStringLiteral("pvdMain"));
    }
    return TfrmVoredir::ConnectDataModule();
}

void TfrmBase::LoadRights()
{
    TfrmVoredir::LoadRights();
    TdmBase *dm = dmBase();
    if (dm)
        dm->ShowAuditColumns(cdsMain(), false);
    SetFormState(fsBrowse);
    AfterMasterScroll(cdsMain());
    if (dm && m_panels.size() > 4)
        m_panels[4]->setText(dm->MIDAS().address() + QStringLiteral(" - ") + QString::number(dm->MIDAS().port()));
}

void TfrmBase::AfterInit()
{
    TfrmVoredir::AfterInit();
    if (TdmBase *dm = dmBase())
        dm->LoadNumberOptions();
    ReadOptions();
    AddComboRequiredFields();
    m_conditionBuilder = CreateConditionBuilder();
    if (m_pgHead && m_tbsUDF)
        m_pgHead->setTabVisible(m_pgHead->indexOf(m_tbsUDF), false);
    if (TdmBase *dm = dmBase()) {
        dm->ApplyLocalCurrency();
        dm->SetColorManage(m_isColorManage);
    }
}

void TfrmBase::ReadOptions()
{
    if (!Brokers())
        return;
    const QPair<const char *, bool *> options[]
        = { { "IsFocusPageOne", &m_isFocusPageOne }, { "IsKeepOnAdd", &m_isKeepOnAdd },
              { "IsColorManage", &m_isColorManage }, { "FastInputEnabled", &m_fastInputEnabled } };
    for (int i = 0; i < 4; ++i) {
        try {
            const QString section = QStringLiteral("InputSettings%1").arg(i + 1, 3, 10, QLatin1Char('0'));
            const Variant answer = Brokers()->CallCounter(QStringLiteral("GetUserDefine"),
                Variant::fromList({ Brokers()->CompanyId(), Brokers()->UserId(), Brokers()->ProgramCode(), section }));
            const QByteArray document = answer.toString().toUtf8();
            pugi::xml_document xml;
            if (document.trimmed().isEmpty() || !xml.load_buffer(document.constData(), size_t(document.size())))
                continue;
            const std::string path = std::string("//") + options[i].first;
            const pugi::xml_node element = xml.select_node(path.c_str()).node();
            // A missing element keeps the default; anything but "True" is off.
            if (element)
                *options[i].second = QString::fromUtf8(element.text().get()) == QLatin1String("True");
        } catch (const std::exception &e) {
            WriteAlert(Brokers()->ProgramCode(), QString::fromUtf8(e.what()), QLatin1Char('D'));
        }
    }
}

std::unique_ptr<TConditionBuilder> TfrmBase::CreateConditionBuilder()
{
    TConditionBuilder::Setup setup;
    if (TdmBase *dm = dmBase()) {
        setup.master = dm->cdsMain();
        setup.masterTable = dm->MasterTable();
        setup.queryFieldList = dm->QueryFieldList();
        setup.keyFields = dm->KeyFields();
    }
    setup.sqlType = SqlType();
    return CreateSimpleConditionBuilder(setup, [this](const char *c, const char *e) { return Text(c, e); });
}

void TfrmBase::SetConditionBuilder(std::unique_ptr<TConditionBuilder> builder)
{
    m_conditionBuilder = std::move(builder);
}

void TfrmBase::AfterShow()
{
    TfrmVoredir::AfterShow();
    if (RunMode() != 10) {
        ApplyUserLayout();
        LoadGridViews();
        ColourMarkedFields();
    }
    if (TdmBase *dm = dmBase()) {
        for (const char *name : { "M11_TABLE", "D11_TABLE", "H11_TABLE", "F11_TABLE" }) {
            const QString table = Brokers() ? Brokers()->GetServerSetting(QLatin1String(name)).trimmed() : QString();
            if (!table.isEmpty())
                dm->LoadColumnLimits(table);
        }
    }
    if (!m_runModeDone) {
        m_runModeDone = true;
        runAtFirstShow();
    }
}

void TfrmBase::runAtFirstShow()
{
    const int mode = RunMode();
    if (!StartText().isEmpty() && mode != 11) {
        try {
            OpenByCondition(cdsMain(), StartText(), QString());
        } catch (const std::exception &e) {
            WriteAlert(QStringLiteral("Class BaseCF-476"), QString::fromUtf8(e.what()), QLatin1Char('D'));
            throw;
        }
        m_conditionBuilder = CreateConditionBuilder();
        AfterAutoOpen();
        SetStartText(QString());
    }
    switch (mode) {
    case 1:
        BeginAdd(true);
        break;
    case 3:
        BeginEdit();
        break;
    case 5:
        PrintRecord();
        break;
    case 7:
        AddWithStartValues(RunParam());
        break;
    case 8:
        EditWithStartValues(RunParam());
        break;
    case 11:
        ImportData(StartText());
        break;
    default:
        break;
    }
}

void TfrmBase::FormShow()
{
    TfrmVoredir::FormShow();
    if (m_browseGrid) {
        m_browseGrid->ProgramCode = Brokers() ? Brokers()->ProgramCode() : QString();
        m_browseGrid->SqlType = SqlType();
        m_browseGrid->LoadLinkColumns();
    }
    if (QToolButton *b = m_buttons.value(QStringLiteral("btnColorFilter")))
        b->setToolTip(b->text().isEmpty() ? Text("颜色筛选", "Colour filter") : b->text());
    if (QToolButton *b = m_buttons.value(QStringLiteral("btnCacl")))
        b->setToolTip(b->text().isEmpty() ? Text("计算器", "Calculator") : b->text());
    if (m_closeAfterShow) {
        m_closeAfterShow = false;
        CloseLater();
    }
}

// ---- hooks with their own Parts

void TfrmBase::PrintRecord() { }

void TfrmBase::FollowLink(QAbstractItemView *grid, ClientDataSet *)
{
    if (m_browseGrid && grid == m_browseGrid->Grid())
        m_browseGrid->FollowLink();
}
void TfrmBase::ViewDocument() { }
void TfrmBase::SaveGridViews() { }
void TfrmBase::LoadGridViews() { }
void TfrmBase::AddComboRequiredFields() { }
void TfrmBase::AfterAutoOpen() { }
void TfrmBase::FindInGrid() { }
void TfrmBase::ShowOptions() { }

QString TfrmBase::AdjustCondition(const QString &condition)
{
    return condition;
}

bool TfrmBase::KeepEditOnCancel()
{
    return false;
}

Field *TfrmBase::FieldOfTable(const QString &table, const QString &field)
{
    TdmBase *dm = dmBase();
    if (!dm || !Brokers())
        return nullptr;
    if (table.compare(Brokers()->GetServerSetting(QStringLiteral("M11_TABLE")), Qt::CaseInsensitive) != 0)
        return nullptr;
    return dm->cdsMain()->findField(field);
}

void TfrmBase::ToggleAuditColumns()
{
    m_auditVisible = !m_auditVisible;
    if (QAction *manager = m_actions.value(QStringLiteral("miManager")))
        manager->setChecked(m_auditVisible);
    if (TdmBase *dm = dmBase())
        dm->ShowAuditColumns(cdsMain(), m_auditVisible);
}

void TfrmBase::ColourMarkedFields()
{
    TdmBase *dm = dmBase();
    if (!dm)
        return;
    const QColor requiredColour(255, 255, 175);
    const QColor keyColour(0, 200, 200);
    auto paint = [](QWidget *w, const QColor &colour) {
        QPalette palette = w->palette();
        palette.setColor(QPalette::Base, colour);
        palette.setColor(QPalette::Button, colour);
        w->setPalette(palette);
        w->setAutoFillBackground(true);
    };
    auto isChoice = [](QWidget *w) {
        return w->inherits("QComboBox") || w->inherits("QCheckBox") || w->inherits("QRadioButton")
            || w->inherits("QGroupBox") || w->inherits("QButtonGroup");
    };
    const QStringList groups = m_requiredFields.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &group : groups) {
        const qsizetype colon = group.indexOf(QLatin1Char(':'));
        if (colon < 0 || group.left(colon).trimmed().compare(cdsMain()->objectName(), Qt::CaseInsensitive) != 0)
            continue;
        const QStringList names = group.mid(colon + 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString &name : names) {
            QWidget *editor = EditorOf(cdsMain()->findField(name.trimmed()));
            if (editor && !isChoice(editor))
                paint(editor, requiredColour);
        }
    }
    const QStringList keys = dm->KeyFields().split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &key : keys) {
        if (QWidget *editor = EditorOf(cdsMain()->findField(key.trimmed())))
            paint(editor, keyColour);
    }
    if (m_browseGrid) {
        m_browseGrid->KeyFields = dm->KeyFields();
        m_browseGrid->ProgramCode = Brokers() ? Brokers()->ProgramCode() : QString();
        m_browseGrid->SqlType = SqlType();
    }
    if (auto *grid = qobject_cast<TFDBGrid *>(m_gdHead)) {
        grid->FitColumns();
        grid->horizontalHeader()->viewport()->update();
    }
}

void TfrmBase::AddRequiredFields(const QString &groups)
{
    QList<QPair<QString, QStringList>> merged;
    auto merge = [&merged](const QString &text) {
        const QStringList parts = text.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (const QString &part : parts) {
            const qsizetype colon = part.indexOf(QLatin1Char(':'));
            if (colon <= 0)
                continue;
            const QString dataSet = part.left(colon).trimmed();
            qsizetype at = -1;
            for (qsizetype i = 0; i < merged.size(); ++i) {
                if (merged.at(i).first.compare(dataSet, Qt::CaseInsensitive) == 0)
                    at = i;
            }
            if (at < 0) {
                merged.append({ dataSet, {} });
                at = merged.size() - 1;
            }
            const QStringList names = part.mid(colon + 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
            for (const QString &raw : names) {
                const QString name = raw.trimmed();
                if (!name.isEmpty() && !merged[at].second.contains(name, Qt::CaseInsensitive))
                    merged[at].second.append(name);
            }
        }
    };
    merge(m_requiredFields);
    merge(groups);
    QStringList out;
    for (const auto &g : std::as_const(merged))
        out.append(g.first + QLatin1Char(':') + g.second.join(QLatin1Char(',')));
    m_requiredFields = out.join(QLatin1Char(';'));
}

// ---- keys and closing

namespace {
// No lookup runs on a read-only control: the key ends here.
void refuseOnReadOnly(int &key, const QWidget *control)
{
    if (!control)
        return;
    const QVariant readOnly
        = control->property("ReadOnly").isValid() ? control->property("ReadOnly") : control->property("readOnly");
    if (readOnly.isValid() && readOnly.toBool()) {
        key = 0;
        tessaro::Abort();
    }
}
} // namespace

void TfrmBase::HandleF2(int &key, QWidget *control)
{
    TfrmVoredir::HandleF2(key, control);
    refuseOnReadOnly(key, control);
}

void TfrmBase::HandleF3(int &key, QWidget *control)
{
    TfrmVoredir::HandleF3(key, control);
    refuseOnReadOnly(key, control);
}

void TfrmBase::HandleF4(int &key, QWidget *control)
{
    TfrmVoredir::HandleF4(key, control);
    refuseOnReadOnly(key, control);
}

void TfrmBase::HandleF11(int &key, QWidget *control)
{
    TfrmVoredir::HandleF11(key, control);
    key = 0;
}

bool TfrmBase::isCommandKey(const QKeyEvent *key) const
{
    const QKeySequence pressed(key->keyCombination());
    for (const QAction *action : m_actions) {
        if (action->isEnabled() && !action->shortcut().isEmpty() && action->shortcut() == pressed)
            return true;
    }
    return false;
}

bool TfrmBase::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_pgHead && event->type() == QEvent::MouseButtonPress)
        m_rememberedPage = m_pgHead->currentIndex();
    if (watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == this) {
        auto *widget = static_cast<QWidget *>(watched);
        QWidget *focus = QApplication::focusWidget();
        const bool target = widget == focus || (!focus && widget == this);
        // The window's command keys win over an editor's own use of them.
        if (event->type() == QEvent::ShortcutOverride && target && isCommandKey(static_cast<QKeyEvent *>(event)))
            return true;
        if (event->type() == QEvent::KeyPress && target) {
            bool handled = false;
            RunCommand([&] { handled = FormKeyDown(widget, static_cast<QKeyEvent *>(event)); });
            if (handled)
                return true;
        }
    }
    return TfrmVoredir::eventFilter(watched, event);
}

bool TfrmBase::FormKeyDown(QWidget *, QKeyEvent *key)
{
    if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
        if (m_formState == fsBrowse)
            CloseForm();
        else
            CancelRecord(true);
        return true;
    }
    return false;
}

void TfrmBase::CloseForm()
{
    close();
}

bool TfrmBase::CloseQuery()
{
    if (m_formState == fsBrowse)
        return true;
    const int answer
        = Ask(QStringLiteral("D"), m_formState == fsEdit ? QStringLiteral("000002") : QStringLiteral("000001"));
    if (answer == tessaro::mrYes)
        return SaveRecord();
    if (answer == tessaro::mrNo) {
        CancelRecord(false);
        return true;
    }
    return false;
}

void TfrmBase::FormClose(TCloseAction &action)
{
    m_conditionBuilder.reset();
    action = caFree;
    TfrmVoredir::FormClose(action);
}

int TfrmBase::Ask(const QString &type, const QString &id, const tessaro::VariantList &args)
{
    if (!Brokers())
        return tessaro::mrOk;
    return Brokers()->ShowMessageId(type, id, args);
}

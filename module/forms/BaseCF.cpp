// TfrmBase: the window's components, its keys and closing.
#include "forms/BaseCF.h"
#include "forms/InsideGrid.h"
#include "forms/RecordCommands.h"

#include "controls/BrowseGrid.h"
#include "controls/ControlTypes.h"
#include "controls/FDBGrid.h"
#include "controls/ToolBarOverflow.h"
#include "core/Exception.h"
#include "data/ClientDataSet.h"
#include "data/DataSetModel.h"
#include "data/DataSource.h"
#include "data/Field.h"
#include "datamodules/BaseCD.h"
#include "environment/Alerts.h"
#include "localisation/CodeConverter.h"
#include "query/ColorManager.h"
#include "session/Brokers.h"
#include "settings/LayoutDoc.h"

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
    // Holds a reference, so the form must outlive the link; the form's destructor detaches it from
    // the data source first.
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
    // Activation, a data change and scrolling all lead here, refreshing through AfterMasterScroll
    // for the current master.
    void moved()
    {
        m_form.RunCommand([this] { m_form.AfterMasterScroll(m_form.cdsMain()); });
    }
    TfrmBase &m_form;
};

// The factory used when the constructor is given no data module class.
TdmVoredir *createBaseModule(QObject *owner)
{
    return new TdmBase(owner);
}

} // namespace

// buildWindow must run before buildCommands, because the commands attach to the menu bar and
// toolbar it creates. The master link is attached only when the module is a TdmBase.
TfrmBase::TfrmBase(QWidget *owner, DataModuleClass dataModuleClass)
    : TfrmVoredir(owner, dataModuleClass ? dataModuleClass : &createBaseModule)
{
    setObjectName(QStringLiteral("frmBase"));
    m_colours = new TColorManager(*this, this);
    buildWindow();
    buildCommands();
    m_masterLink = std::make_unique<MasterLink>(*this);
    if (dmBase())
        m_masterLink->setDataSource(dmBase()->dsMain());
    // The search command is enabled only while the focus is in a grid inside this window. Focus
    // moving to another window leaves the setting as it was.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && now->window() == this)
            setCommandEnabled(QStringLiteral("mnSearch"), insideGrid(now));
    });
    SetFormState(fsBrowse);
}

TfrmBase::~TfrmBase()
{
    // Detaching first stops link callbacks from reaching a form that is being destroyed.
    if (m_masterLink)
        m_masterLink->setDataSource(nullptr);
}

TdmBase *TfrmBase::dmBase() const
{
    // Null when the module is not a TdmBase; cdsMain and the actions check for that.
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
    new TToolBarOverflow(m_toolBar);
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
    // Tab order is detail page 0, user-defined page 1, browse page 2. ShowPage(0), DataPages and
    // InsertDataPage rely on the browse page coming after the data pages.
    m_pgHead->addTab(m_tbsHead1, QStringLiteral("详细字段"));
    m_pgHead->addTab(m_tbsUDF, QStringLiteral("自定义信息"));
    m_pgHead->addTab(m_tbsBrowse, QStringLiteral("信息浏览"));
    layout->addWidget(m_pgHead, 1);

    buildBrowsePage();
    buildStatusBar(layout);

    // Every tab change goes through pgHeadChange, which may switch back. The event filter
    // installed below records the page before a mouse click.
    connect(m_pgHead, &QTabWidget::currentChanged, this, [this](int) { RunCommand([this] { pgHeadChange(); }); });
    m_pgHead->installEventFilter(this);
}

void TfrmBase::buildBrowsePage()
{
    auto *browseLayout = new QVBoxLayout(m_tbsBrowse);
    browseLayout->setContentsMargins(2, 2, 2, 2);
    auto *grid = new TFDBGrid(m_tbsBrowse);
    grid->setObjectName(QStringLiteral("gdHead"));
    // The browse grid is read-only and cannot insert. Rows are picked through the MultiSelected
    // field, and the module asks the grid whether the current row is selected.
    grid->SetReadOnly(true);
    grid->SetGrawGridInBlank(true);
    grid->SetAllowInsert(false);
    if (TdmBase *dm = dmBase()) {
        grid->SetDataSource(dm->dsMain());
        grid->SetSelectionField(QStringLiteral("MultiSelected"));
        dm->SetRowSelectedQuery([grid] { return grid->IsCurrentRowSelected(); });
        // A query's total arrives after its first packet.
        connect(
            dm, &TdmBase::TotalCountChanged, this, [this] { RunCommand([this] { AfterMasterScroll(cdsMain()); }); });
    }
    TBrowseGrid::Hooks hooks = CommonGridHooks();
    // Opening a row from the grid shows page 0 and then runs the page check directly. ShowPage
    // emits no change when page 0 is already current, so the check would otherwise not run.
    hooks.ShowDetailPage = [this] {
        RunCommand([this] {
            ShowPage(0);
            pgHeadChange();
        });
    };
    hooks.UpdateCommands = [this] { RunCommand([this] { UpdateCommands(); }); };
    // Cell and row colours come from the colour manager's rules.
    hooks.ColourRules
        = [this](Field *field, int, bool, TCellColors &colors) { m_colours->PaintHeadCell(field, colors); };
    hooks.RowHint = [this](int row) { return m_colours->RowHint(row); };
    m_browseGrid = new TBrowseGrid(grid, std::move(hooks));
    m_browseGrid->TitleSortEnabled = true;
    m_gdHead = grid;
    browseLayout->addWidget(grid);
}

void TfrmBase::buildStatusBar(QVBoxLayout *layout)
{
    m_statusBar = new QStatusBar(this);
    m_statusBar->setObjectName(QStringLiteral("sbMain"));
    m_statusBar->setSizeGripEnabled(false);
    // Panel order is fixed: 0 state, 1 message (the stretching one), 2 count caption, 3 counter
    // starting at 0/0, 4 server. StatusPanel looks panels up by this index.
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
}

void TfrmBase::buildCommands()
{
    m_commands = std::make_unique<TRecordCommands>(*this, m_menuBar, m_toolBar);
    // Build creates the actions and buttons that connectCommands then finds by name.
    m_commands->Build();
    connectCommands();
}

QAction *TfrmBase::addCommand(QMenu *menu, const QString &name, const QString &caption, const QKeySequence &key)
{
    return m_commands->AddCommand(menu, name, caption, key);
}

QToolButton *TfrmBase::addButton(const QString &name, const QString &caption, int glyph)
{
    return m_commands->AddButton(name, caption, glyph);
}

void TfrmBase::connectCommands()
{
    // Menu items connect on triggered and toolbar buttons on clicked, and one handler serves both
    // names of a command.
    auto command = [this](const QString &name, std::function<void()> handler) {
        ConnectCommand(Action(name), &QAction::triggered, std::move(handler));
    };
    auto button = [this](const QString &name, std::function<void()> handler) {
        ConnectCommand(Button(name), &QToolButton::clicked, std::move(handler));
    };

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
    command(QStringLiteral("miPreview"), [this] { PreviewRecord(); });
    command(QStringLiteral("miPriewPrint"), [this] { PreviewRecord(); });
    command(QStringLiteral("miBBPrint"), [this] { BatchPrint(); });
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
    // The toolbar follows the checked state of its menu item.
    command(QStringLiteral("miToolBar"),
        [this] { m_toolBar->setVisible(Action(QStringLiteral("miToolBar"))->isChecked()); });
    command(QStringLiteral("miManager"), [this] { ToggleAuditColumns(); });
    command(QStringLiteral("mnSearch"), [this] { FindInGrid(); });
    command(QStringLiteral("miTable2Excel"), [this] { ExportTable(); });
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
    const auto colourFilter = [this] {
        if (m_colours->ExecuteFilterForm())
            ApplyColourFilter();
    };
    command(QStringLiteral("miColorFilter"), colourFilter);
    button(QStringLiteral("btnColorFilter"), colourFilter);
    connect(m_colours, &TColorManager::ColourRuleChosen, this,
        [this](int index) { RunCommand([this, index] { ColourRuleClick(index); }); });
    // Starts disabled until the focus handler in the constructor sees a grid.
    setCommandEnabled(QStringLiteral("mnSearch"), false);
}

QAction *TfrmBase::Action(const QString &name) const
{
    return m_commands->Action(name);
}

QToolButton *TfrmBase::Button(const QString &name) const
{
    return m_commands->Button(name);
}

QLabel *TfrmBase::StatusPanel(int index) const
{
    // value gives null for an index outside the five panels.
    return m_panels.value(index);
}

void TfrmBase::setCommandEnabled(const QString &name, bool on)
{
    m_commands->SetEnabled(name, on);
}

QList<QWidget *> TfrmBase::DataPages() const
{
    QList<QWidget *> pages;
    if (!m_pgHead)
        return pages;
    // The data pages are the tabs before the browse page, in order.
    for (int i = 0; i < m_pgHead->count(); ++i) {
        if (m_pgHead->widget(i) == m_tbsBrowse)
            break;
        pages.append(m_pgHead->widget(i));
    }
    return pages;
}

int TfrmBase::InsertDataPage(QWidget *page, const QString &caption)
{
    // New pages go in front of the user-defined page, or in front of the browse page when there is
    // none. With the three built-in tabs a page lands at index 1, moving the user-defined page to
    // 2 and browse to 3.
    const int at = m_pgHead->indexOf(m_tbsUDF);
    return m_pgHead->insertTab(at < 0 ? m_pgHead->indexOf(m_tbsBrowse) : at, page, caption);
}

bool TfrmBase::IsBrowsePage(int index) const
{
    return m_pgHead && m_pgHead->widget(index) == m_tbsBrowse;
}

void TfrmBase::ShowPage(int index)
{
    // Out-of-range indexes and the current page are ignored, so no currentChanged fires for them.
    if (m_pgHead && index >= 0 && index < m_pgHead->count() && m_pgHead->currentIndex() != index)
        m_pgHead->setCurrentIndex(index);
}

// ---- keys and closing

namespace {
// No lookup runs on a read-only control: the key ends here.
void refuseOnReadOnly(int &key, const QWidget *control)
{
    if (!control)
        return;
    // The capitalised property is tried first, then Qt's own readOnly.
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
    // The base handling runs first; for a read-only control the key is then cleared and
    // tessaro::Abort is called.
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
    // F11 is always consumed after the base handling.
    key = 0;
}

bool TfrmBase::eventFilter(QObject *watched, QEvent *event)
{
    // Remembers the page shown before a click on the tabs, for pgHeadChange to return to.
    if (watched == m_pgHead && event->type() == QEvent::MouseButtonPress)
        m_rememberedPage = m_pgHead->currentIndex();
    if (watched->isWidgetType() && static_cast<QWidget *>(watched)->window() == this) {
        auto *widget = static_cast<QWidget *>(watched);
        QWidget *focus = QApplication::focusWidget();
        // Only the focused widget counts, or the window itself when nothing has the focus, so a
        // key is handled once rather than once for each filtered ancestor.
        const bool target = widget == focus || (!focus && widget == this);
        // The window's command keys win over an editor's own use of them.
        if (event->type() == QEvent::ShortcutOverride && target
            && m_commands->IsCommandKey(static_cast<QKeyEvent *>(event)))
            return true;
        if (event->type() == QEvent::KeyPress && target) {
            bool handled = false;
            // A key the form handles is swallowed; any other key goes on to the base filter.
            RunCommand([&] { handled = FormKeyDown(widget, static_cast<QKeyEvent *>(event)); });
            if (handled)
                return true;
        }
    }
    return TfrmVoredir::eventFilter(watched, event);
}

bool TfrmBase::FormKeyDown(QWidget *, QKeyEvent *key)
{
    // Escape with no modifier closes the form in Browse and otherwise cancels with a confirmation.
    // It is consumed in both cases.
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

// In Browse the close goes ahead. Yes saves and lets the window close only if the save succeeds,
// No discards without asking again, and any other answer keeps the window open.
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
    // The builder is released on close; RunQuery and RefreshData create a new one when needed.
    m_conditionBuilder.reset();
    // caFree is set before the base handler runs, and the base handler may still change it.
    action = caFree;
    TfrmVoredir::FormClose(action);
}

int TfrmBase::Ask(const QString &type, const QString &id, const tessaro::VariantList &args)
{
    // Without a broker every question answers mrOk, so confirmations pass and deletes proceed.
    if (!Brokers())
        return tessaro::mrOk;
    return Brokers()->ShowMessageId(type, id, args);
}

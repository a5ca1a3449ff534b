// TfrmDouble: the body area, its commands, page arrangement, keys and the body grid.
#include "forms/DoubleCF.h"

#include "controls/KlcEdit.h"

#include "controls/BrowseGrid.h"
#include "controls/FDBGrid.h"
#include "core/Exception.h"
#include "data/ClientDataSet.h"
#include "data/DataSetModel.h"
#include "data/DataSource.h"
#include "data/Field.h"
#include "datamodules/DoubleCD.h"
#include "environment/Alerts.h"
#include "localisation/CodeConverter.h"
#include "query/ColorManager.h"
#include "settings/LayoutFields.h"
#include "session/Brokers.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

using tessaro::ClientDataSet;
using tessaro::DataSetState;
using tessaro::Field;
using tessaro::Variant;

namespace {

TdmVoredir *createDoubleModule(QObject *owner)
{
    return new TdmDouble(owner);
}

bool isEditing(const ClientDataSet *dataSet)
{
    return dataSet && (dataSet->state() == DataSetState::Edit || dataSet->state() == DataSetState::Insert);
}

void hideToolBarWidget(QToolBar *bar, QWidget *widget)
{
    for (QAction *action : bar->actions()) {
        if (bar->widgetForAction(action) == widget)
            action->setVisible(false);
    }
}

} // namespace

TfrmDouble::TfrmDouble(QWidget *owner, DataModuleClass dataModuleClass)
    : TfrmSingle(owner, dataModuleClass ? dataModuleClass : &createDoubleModule)
{
    setObjectName(QStringLiteral("frmDouble"));
    buildBody();
    buildCommands();
    bindDataModule();
    RememberHeadHeight();
    ArrangePages();
}

TfrmDouble::~TfrmDouble()
{
    // The data module outlives the window's widgets for a moment.
    if (TdmDouble *dm = dmDouble()) {
        dm->SetBodyCheck({});
        dm->SetBodyDefaults({});
        dm->SetBodyFormula({});
        dm->SetBodyGridStart({});
        dm->SetPageQuery({}, {});
        dm->disconnect(this);
    }
    disconnect(qApp, nullptr, this, nullptr);
}

TdmDouble *TfrmDouble::dmDouble() const
{
    return qobject_cast<TdmDouble *>(DataModule());
}

ClientDataSet *TfrmDouble::cdsBody1() const
{
    TdmDouble *dm = dmDouble();
    return dm ? dm->cdsBody1() : nullptr;
}

QString TfrmDouble::LangText(const char *key, const char *defaultText) const
{
    return GetLangText(QStringLiteral("TfrmDouble"), QLatin1String(key), QString::fromUtf8(defaultText), true);
}

// ---- components

void TfrmDouble::buildBody()
{
    auto *layout = qobject_cast<QVBoxLayout *>(this->layout());
    const int at = layout->indexOf(pgHead());
    layout->removeWidget(pgHead());

    m_sprBody = new QSplitter(Qt::Vertical, this);
    m_sprBody->setObjectName(QStringLiteral("sprBody"));
    m_sprBody->setHandleWidth(1);
    m_sprBody->setChildrenCollapsible(false);
    m_sprBody->addWidget(pgHead());

    m_pgBody = new QTabWidget(m_sprBody);
    m_pgBody->setObjectName(QStringLiteral("pgBody"));
    m_pgBody->setFocusPolicy(Qt::NoFocus);
    m_tbsBody1 = new QWidget;
    m_tbsBody1->setObjectName(QStringLiteral("tbsBody1"));
    m_pgBody->addTab(m_tbsBody1, QStringLiteral("单身"));
    m_pgBody->tabBar()->hide();
    m_sprBody->addWidget(m_pgBody);
    m_sprBody->setStretchFactor(0, 0);
    m_sprBody->setStretchFactor(1, 1);
    layout->insertWidget(at, m_sprBody, 1);

    auto *bodyLayout = new QVBoxLayout(m_tbsBody1);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_gdBody1 = new TFDBGrid(m_tbsBody1);
    m_gdBody1->setObjectName(QStringLiteral("gdBody1"));
    m_gdBody1->setMinimumHeight(60);
    bodyLayout->addWidget(m_gdBody1);

    TBrowseGrid::Hooks hooks;
    hooks.IsBrowsing = [this] { return FormState() == fsBrowse; };
    hooks.SimpleSql = [this](const QString &sql, const QString &columns) -> std::optional<QList<QStringList>> {
        if (!Brokers())
            return std::nullopt;
        return Brokers()->SimpleSqlTexts(sql, columns);
    };
    hooks.RunProgram = [this](const QString &code, const QString &condition) { RunProgram(code, condition); };
    hooks.Alert = [this](const QString &text) {
        WriteAlert(Brokers() ? Brokers()->ProgramCode() : QString(), text, QLatin1Char('D'));
    };
    hooks.ColourRules = [this](Field *field, int, bool, TCellColors &colors) {
        if (ColorManager())
            ColorManager()->PaintBodyCell(m_gdBody1, field, colors);
    };
    m_bodyBrowse = new TBrowseGrid(m_gdBody1, std::move(hooks));
    // The body grid sorts the body and edits every column; the browse
    // behaviour it keeps is the link columns and the key titles.
    disconnect(m_gdBody1, &TFDBGrid::TitleButtonClick, m_bodyBrowse, nullptr);
    disconnect(m_gdBody1, &TFDBGrid::ColEnter, m_bodyBrowse, nullptr);
    disconnect(m_gdBody1, &TFDBGrid::DblClick, m_bodyBrowse, nullptr);
    m_gdBody1->SetSelectionField(QString());
    m_gdBody1->SetReadOnly(true);
    m_gdBody1->SetAllowInsert(false);
    m_gdBody1->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_gdBody1->setWordWrap(true);
    m_gdBody1->OnCalcTitleImage = [this](Field *field, int &image) {
        TdmDouble *dm = dmDouble();
        if (dm && !dm->SortedBodyField().isEmpty()
            && field->fieldName().compare(dm->SortedBodyField(), Qt::CaseInsensitive) == 0)
            image = dm->BodySortedAscending() ? 0 : 1;
    };
    connect(m_gdBody1, &TFDBGrid::TitleButtonClick, this,
        [this](const QString &fieldName) { RunCommand([this, fieldName] { gdBody1TitleButtonClick(fieldName); }); });
    m_gdBody1->installEventFilter(this);
    m_gdBody1->viewport()->installEventFilter(this);

    m_pnlFoot = new QWidget(this);
    m_pnlFoot->setObjectName(QStringLiteral("pnlFoot"));
    m_pnlFoot->setFixedHeight(25);
    m_pnlFoot->hide();
    layout->insertWidget(at + 1, m_pnlFoot);

    // The document's status stamp, over the head's top right corner.
    m_imgConfirm = new QLabel(tbsHead1());
    m_imgConfirm->setObjectName(QStringLiteral("ImgConfirm"));
    m_imgConfirm->setFixedSize(49, 48);
    m_imgConfirm->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_imgConfirm->setAttribute(Qt::WA_TranslucentBackground);
    tbsHead1()->installEventFilter(this);
    pnlHead()->installEventFilter(this);
    pgHead()->installEventFilter(this);

    StatusPanel(2)->setMinimumWidth(60);
    StatusPanel(3)->setMinimumWidth(50);

    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *old, QWidget *now) {
        if (!now || now->window() != this)
            return;
        const bool wasIn = inBodyGrid(old);
        const bool isIn = inBodyGrid(now);
        if (isIn && !wasIn)
            RunCommand([this] { gdBody1Enter(); });
        else if (wasIn && !isIn)
            RunCommand([this] { gdBody1Exit(); });
    });
}

void TfrmDouble::buildCommands()
{
    QMenu *data = findChild<QMenu *>(QStringLiteral("MenuItem1"));
    QMenu *browse = findChild<QMenu *>(QStringLiteral("mnBrowse"));
    auto moveAfter = [data](QAction *action, const QString &afterName) {
        const QList<QAction *> actions = data->actions();
        for (qsizetype i = 0; i < actions.size(); ++i) {
            if (actions.at(i)->objectName() == afterName) {
                data->removeAction(action);
                data->insertAction(actions.value(i + 1), action);
                return;
            }
        }
    };
    // Document status commands, after the record commands.
    auto *n2 = new QAction(this);
    n2->setObjectName(QStringLiteral("N2"));
    n2->setSeparator(true);
    data->addAction(n2);
    moveAfter(n2, QStringLiteral("miDelete"));
    QString after = QStringLiteral("N2");
    for (const auto &item : { std::pair { "miConfirm", "单据审核" }, std::pair { "miUnConfirm", "撤销审核" },
             std::pair { "miInvalid", "单据作废" } }) {
        QAction *a = addCommand(data, QLatin1String(item.first), QString::fromUtf8(item.second));
        moveAfter(a, after);
        after = a->objectName();
    }
    // The body exports: no menu entry, only their keys.
    QAction *bodyExcel = addCommand(
        data, QStringLiteral("miBodyToExcel"), QStringLiteral("单身资料转Excel（含格式）"), Qt::CTRL | Qt::Key_F3);
    QAction *bodyExcel2 = addCommand(
        data, QStringLiteral("miBodyToExcel2"), QStringLiteral("单身资料转Excel（不含格式）"), Qt::CTRL | Qt::Key_F4);
    moveAfter(bodyExcel, QStringLiteral("miTable2Excel2"));
    moveAfter(bodyExcel2, QStringLiteral("miBodyToExcel"));
    const std::function<void()> exportFormatted = [this] {
        if (TdmDouble *dm = dmDouble())
            dm->ExportBodyFormatted(cdsMain(), cdsBody1(), this);
    };
    const std::function<void()> exportPlain = [this] {
        if (TdmDouble *dm = dmDouble())
            dm->ExportBodyPlain(cdsMain(), cdsBody1(), this);
    };
    for (QAction *a : { bodyExcel, bodyExcel2 }) {
        // A hidden action takes no keys and is never enabled: a window
        // shortcut stands in for it and carries its enabled state.
        a->setVisible(false);
        auto *key = new QShortcut(a->shortcut(), this);
        key->setObjectName(QStringLiteral("sc") + a->objectName().mid(2));
        key->setContext(Qt::WindowShortcut);
        ConnectCommand(key, &QShortcut::activated, a == bodyExcel ? exportFormatted : exportPlain);
        ConnectCommand(a, &QAction::triggered, a == bodyExcel ? exportFormatted : exportPlain);
        m_bodyExportKeys.append(key);
    }
    QAction *bbConfirm = addCommand(data, QStringLiteral("miBBConfirm"), QStringLiteral("整批审核"));
    QAction *bbCancel = addCommand(data, QStringLiteral("miBBCancelConfirm"), QStringLiteral("整批撤销审核"));
    moveAfter(bbConfirm, QStringLiteral("miBBPrint"));
    moveAfter(bbCancel, QStringLiteral("miBBConfirm"));
    QAction *refresh = addCommand(browse, QStringLiteral("miReFresh"), QStringLiteral("刷新(&R)"), Qt::Key_F9);

    m_dropDown = new QMenu(this);
    m_dropDown->setObjectName(QStringLiteral("DropDownPopupMenu"));
    addCommand(m_dropDown, QStringLiteral("KLPager"), QStringLiteral("消息中心"));
    addCommand(m_dropDown, QStringLiteral("Attach"), QStringLiteral("附件"))->setVisible(false);
    addCommand(m_dropDown, QStringLiteral("mnuCopy"), QStringLiteral("复制单据"))->setVisible(false);
    m_popRavel = new QMenu(this);
    m_popRavel->setObjectName(QStringLiteral("popRavel"));
    for (const auto &item : { std::pair { "miGoConfirm", "送签-审核" }, std::pair { "miGoUnConfirm", "送签-取消审核" },
             std::pair { "miGoInvalid", "送签-作废" }, std::pair { "miViewRavel", "查看Ravel签核状况" },
             std::pair { "mConfirmErp", "审核'已核准'单据" }, std::pair { "mUpdateConfirm", "修改'已核准'单据" } })
        addCommand(m_popRavel, QLatin1String(item.first), QString::fromUtf8(item.second));
    m_popLookup = new QMenu(this);
    m_popLookup->setObjectName(QStringLiteral("popLookup"));
    const std::pair<const char *, int> lookups[] = { { "miF2Window", LookupRequestEvent::F2 },
        { "miF3Window", LookupRequestEvent::F3 }, { "miF4Window", LookupRequestEvent::F4 } };
    for (const auto &[name, message] : lookups) {
        const QString caption = QStringLiteral("F%1 查询窗口").arg(message - LookupRequestEvent::F2 + 2);
        QAction *a = new QAction(caption, this);
        a->setObjectName(QLatin1String(name));
        m_popLookup->addAction(a);
        const int request = message;
        connect(a, &QAction::triggered, this, [this, request] {
            // Answered by the window as the key would be, once the menu is gone.
            QCoreApplication::postEvent(this, new LookupRequestEvent(request, m_lookupControl));
        });
    }

    QToolButton *reFresh = addButton(QStringLiteral("btnReFresh"), QStringLiteral("刷新"), QStyle::SP_BrowserReload);
    addButton(QStringLiteral("btnConfirm"), QStringLiteral("审核"), QStyle::SP_DialogApplyButton);
    addButton(QStringLiteral("btnUnConfirm"), QStringLiteral("撤销审核"), QStyle::SP_DialogResetButton);
    addButton(QStringLiteral("btnInvalid"), QStringLiteral("作废"), QStyle::SP_DialogDiscardButton);
    QToolButton *flow
        = addButton(QStringLiteral("btnFlow"), QStringLiteral("消息中心"), QStyle::SP_MessageBoxInformation);
    flow->setMenu(m_dropDown);
    flow->setPopupMode(QToolButton::InstantPopup);
    QToolButton *attach = addButton(QStringLiteral("btnAttach"), QStringLiteral("附件"), QStyle::SP_DirLinkIcon);
    QAction *sepRavel = ToolBar()->addSeparator();
    sepRavel->setObjectName(QStringLiteral("btnSepRavel"));
    QToolButton *ravel = addButton(QStringLiteral("btnRavel"), QStringLiteral("送签"), QStyle::SP_ArrowRight);
    ravel->setMenu(m_popRavel);
    ravel->setPopupMode(QToolButton::InstantPopup);
    // Approval is not offered by this system's programs.
    hideToolBarWidget(ToolBar(), ravel);
    sepRavel->setVisible(false);

    const auto reRead = [this] { RefreshData(); };
    ConnectCommand(refresh, &QAction::triggered, reRead);
    ConnectCommand(reFresh, &QToolButton::clicked, reRead);
    ConnectCommand(attach, &QToolButton::clicked, [this] { attachClick(); });
    ConnectCommand(Action(QStringLiteral("KLPager")), &QAction::triggered, [this] { KLPagerClick(); });
    // After the grid selected every row, the browse page shows them all.
    ConnectCommand(Action(QStringLiteral("miBBSelectAll")), &QAction::triggered, [this] { selectAllRows(); });
}

void TfrmDouble::bindDataModule()
{
    TdmDouble *dm = dmDouble();
    if (!dm)
        return;
    m_gdBody1->SetDataSource(dm->dsBody1());
    dm->SetBodyCheck([this](ClientDataSet &body) { return CheckRequired(&body); });
    dm->SetBodyGridStart([this] {
        // The first column the user can type in.
        for (int column = 0; column < m_gdBody1->DataModel()->columnCount(); ++column) {
            Field *field = m_gdBody1->FieldAt(column);
            if (field && !field->isReadOnly() && !m_gdBody1->isColumnHidden(column)) {
                m_gdBody1->SetSelectedField(field->fieldName());
                return;
            }
        }
    });
    dm->SetPageQuery([this] { return pgHead()->currentWidget() == tbsBrowse(); },
        [this] { return m_pgBody && !m_pgBody->isHidden(); });
    connect(dm, &TdmDouble::CountersChanged, this, [this](const QString &caption, const QString &counter) {
        StatusPanel(2)->setText(caption);
        StatusPanel(3)->setText(counter);
    });
}

const QString &TfrmDouble::LinkColumns() const
{
    return m_bodyBrowse->LinkColumns();
}

// ---- set-up

void TfrmDouble::AfterInit()
{
    TfrmSingle::AfterInit();
    m_reRead = true;
    m_emptyBodyRule = Brokers() ? Brokers()->EmptyBodyRule() : 0;
}

void TfrmDouble::LoadRights()
{
    TfrmSingle::LoadRights();
    // The body's user-defined columns: captions, definitions and their sources.
    if (TUserFields *udf = UserFields(); udf && cdsBody1()) {
        const QString bodyTable
            = Brokers() ? Brokers()->GetServerSetting(QStringLiteral("D11_TABLE")).trimmed() : QString();
        udf->AttachBodyGrid(m_gdBody1, cdsBody1(), bodyTable);
        if (TdmDouble *dm = dmDouble())
            dm->SetBodyDefaults([this](ClientDataSet &body) {
                // The layout's default texts first: user-defined formulas may read them.
                Layout::ApplyBodyDefaults(body, QStringLiteral("gdBody1"), LayoutDoc());
                if (UserFields())
                    UserFields()->FillBodyDefaults(body);
            });
    }
    ArrangePages();
}

void TfrmDouble::LoadClientSettings()
{
    TfrmSingle::LoadClientSettings();
    m_attachAllowed = AttachmentsAvailable();
    SetAttachmentsAllowed(m_attachAllowed);
    m_bodyTitleSort = true;
    if (TdmDouble *dm = dmDouble())
        dm->SetAllowBodyTitleSort(true);
}

void TfrmDouble::ApplyUserLayout()
{
    TfrmSingle::ApplyUserLayout();
    RememberHeadHeight();
}

void TfrmDouble::AfterAutoOpen()
{
    TfrmSingle::AfterAutoOpen();
    if (m_attachAllowed)
        LoadAttachmentKeys();
    ArrangePages();
}

void TfrmDouble::FormShow()
{
    TfrmSingle::FormShow();
    if (TdmDouble *dm = dmDouble()) {
        m_bodyBrowse->KeyFields = TdmDouble::KeyNames(dm->BodyKeyList()).join(QLatin1Char(','));
        m_bodyBrowse->ProgramCode = Brokers() ? Brokers()->ProgramCode() : QString();
        m_bodyBrowse->SqlType = SqlType();
    }
    m_bodyBrowse->LinkHint = GetLangText(QStringLiteral("TfrmSingle"), QStringLiteral("sGridHint"),
        LangText("sGridHint", "按住CTRL并单击鼠标以跟踪链接"));
    UpdateCommands();
    if (RunMode() != 12)
        CreateBodyUserFieldEditors();
    m_bodyBrowse->LoadLinkColumns();
    ArrangePages();
}

void TfrmDouble::RememberHeadHeight()
{
    if (pgHead()->currentWidget() == tbsBrowse() && RunMode() != 12)
        return;
    const int shown
        = m_pgBody && !m_pgBody->isHidden() && pgHead()->height() > 0 && pgHead()->isVisible() ? pgHead()->height() : 0;
    m_headHeight = qMax(shown, qMax(84, pgHead()->minimumSizeHint().height()));
    restoreHeadHeight();
}

// A user-defined body column with a list of values gets the grid's
// drop-down editor (caption TAB value), as the program's own coded columns.
void TfrmDouble::CreateBodyUserFieldEditors()
{
    TUserFields *udf = UserFields();
    ClientDataSet *body = cdsBody1();
    if (!udf || !body)
        return;
    QStringList controlTypes = body->controlType();
    for (Field *field : body->fields()) {
        if (!field->fieldName().startsWith(QLatin1String("UDF"), Qt::CaseInsensitive))
            continue;
        const QStringList pairs = udf->BodyComboItems(field);
        const QString name = QStringLiteral("cbo") + field->fieldName() + QLatin1Char('G');
        if (pairs.size() < 2 || findChild<TKlDBComboBox *>(name))
            continue;
        QStringList items;
        for (qsizetype i = 0; i + 1 < pairs.size(); i += 2)
            items.append(pairs.at(i) + QLatin1Char('\t') + pairs.at(i + 1));
        auto *combo = new TKlDBComboBox(tbsBody1());
        combo->setObjectName(name);
        combo->SetItems(items);
        combo->hide();
        combo->EditLabel()->hide();
        controlTypes.append(field->fieldName() + QStringLiteral(";CustomEdit;") + name);
    }
    body->setControlType(controlTypes);
}

bool TfrmDouble::BodyUserFieldLookup(Field *field)
{
    if (!UserFields() || !field)
        return false;
    UserFields()->BodyLookup(field);
    return true;
}

bool TfrmDouble::AttachmentsAvailable() const
{
    return true;
}

void TfrmDouble::attachClick()
{
    ShowAttachments();
    LoadAttachmentKeys();
    ShowAttachmentState(Button(QStringLiteral("btnAttach")));
}

// ---- fields of the body

Field *TfrmDouble::FieldOfTable(const QString &table, const QString &field)
{
    const QString bodyTable
        = Brokers() ? Brokers()->GetServerSetting(QStringLiteral("D11_TABLE")).trimmed() : QString();
    if (!bodyTable.isEmpty() && table.compare(bodyTable, Qt::CaseInsensitive) == 0)
        return cdsBody1() ? cdsBody1()->findField(field) : nullptr;
    return TfrmSingle::FieldOfTable(table, field);
}

bool TfrmDouble::CheckRequired(ClientDataSet *dataSet)
{
    TdmDouble *dm = dmDouble();
    if (!dm || !dataSet || dataSet != dm->cdsBody1() || FormState() == fsBrowse)
        return TfrmSingle::CheckRequired(dataSet);
    // The body's own key columns, those after the master's, then the required ones.
    const QStringList names = TdmDouble::KeyNames(dm->BodyKeyList()).mid(dm->KeyPairs().size());
    const bool filled
        = (names.isEmpty()
              || CheckFields(dataSet, dataSet->objectName() + QLatin1Char(':') + names.join(QLatin1Char(','))))
        && TfrmSingle::CheckRequired(dataSet);
    // A refused row is finished in the grid, wherever the user went.
    if (!filled && m_gdBody1->isVisible() && m_gdBody1->isEnabled() && !inBodyGrid(QApplication::focusWidget()))
        m_gdBody1->setFocus();
    return filled;
}

// ---- states and commands

void TfrmDouble::ShowState(int stateCode)
{
    TfrmSingle::ShowState(stateCode);
    const bool editing = stateCode == 2 || stateCode == 3;
    if (m_gdBody1)
        m_gdBody1->SetReadOnly(!editing);
    if (m_pnlFoot) {
        m_pnlFoot->setEnabled(editing);
        for (QWidget *w : m_pnlFoot->findChildren<QWidget *>())
            w->setEnabled(editing);
    }
}

void TfrmDouble::UpdateCommands()
{
    TfrmSingle::UpdateCommands();
    if (!m_gdBody1)
        return;
    for (const char *name : { "btnConfirm", "btnUnConfirm", "btnInvalid", "miConfirm", "miUnConfirm", "miInvalid" })
        setCommandEnabled(QLatin1String(name), false);
    if (QAction *copy = Action(QStringLiteral("mnuCopy"))) {
        copy->setVisible(false);
        copy->setEnabled(Button(QStringLiteral("btnFirst"))->isEnabled());
    }
    const bool changing = FormState() != fsBrowse;
    setCommandEnabled(QStringLiteral("btnAttach"),
        m_attachAllowed && (Action(QStringLiteral("miLast"))->isEnabled() || FormState() == fsEdit));
    if (m_attachAllowed)
        ShowAttachmentState(Button(QStringLiteral("btnAttach")));
    ClientDataSet *master = cdsMain();
    const bool exportable
        = master && master->isActive() && !master->isEmpty() && !isEditing(master) && Rights().CanPrint();
    setCommandEnabled(QStringLiteral("miBodyToExcel"), exportable);
    setCommandEnabled(QStringLiteral("miBodyToExcel2"), exportable);
    for (QShortcut *key : std::as_const(m_bodyExportKeys))
        key->setEnabled(exportable);
    const bool reRead = !changing && Rights().CanQuery() && IsAllowed(opQuery) && master && master->isActive();
    setCommandEnabled(QStringLiteral("btnReFresh"), reRead);
    setCommandEnabled(QStringLiteral("miReFresh"), reRead);
    setCommandEnabled(QStringLiteral("KLPager"), !changing);
}

void TfrmDouble::UpdateBatchCommands()
{
    TfrmSingle::UpdateBatchCommands();
    setCommandEnabled(QStringLiteral("miBBConfirm"), false);
    setCommandEnabled(QStringLiteral("miBBCancelConfirm"), false);
}

void TfrmDouble::AfterMasterScroll(ClientDataSet *dataSet)
{
    TfrmSingle::AfterMasterScroll(dataSet);
    showCounters();
}

// ---- pages

bool TfrmDouble::bodyAreaShown() const
{
    return m_pgBody && m_gdBody1 && m_pgBody->isVisible() && m_gdBody1->isVisible() && m_pgBody->height() > 5
        && m_gdBody1->height() > 5;
}

void TfrmDouble::pgHeadChange()
{
    TfrmSingle::pgHeadChange();
    ArrangePages();
}

void TfrmDouble::ArrangePages()
{
    if (!m_pgBody)
        return;
    if (pgHead()->currentWidget() == tbsBrowse()) {
        m_pgBody->hide();
    } else {
        const bool wasHidden = m_pgBody->isHidden();
        m_pgBody->show();
        if (wasHidden)
            restoreHeadHeight();
    }
    showCounters();
}

void TfrmDouble::restoreHeadHeight()
{
    if (!m_pgBody || m_pgBody->isHidden())
        return;
    const int total = qMax(m_sprBody->height(), m_headHeight + 100);
    m_sprBody->setSizes({ m_headHeight, total - m_headHeight });
}

void TfrmDouble::showCounters()
{
    if (!m_pgBody || StatusPanel(3) == nullptr)
        return;
    auto display = [this](const QString &text) { return KlConverter() ? KlConverter()->ToScreenText(text) : text; };
    if (pgHead()->currentWidget() == tbsBrowse()) {
        StatusPanel(2)->setText(GetLangText(
            QStringLiteral("TdmDouble"), QStringLiteral("sHeadRecCount"), QStringLiteral("单头笔数"), true));
        ClientDataSet *master = cdsMain();
        const QString total = dmBase() ? dmBase()->TotalCountText() : QStringLiteral("0");
        const int recNo = master && master->isActive() && !master->isEmpty() ? master->recNo() : 0;
        StatusPanel(3)->setText(display(recNo > 0 ? QString::number(recNo) + QLatin1Char('/') + total : total));
    } else {
        StatusPanel(2)->setText(GetLangText(
            QStringLiteral("TdmDouble"), QStringLiteral("sBodyRecCount"), QStringLiteral("单身笔数"), true));
        ClientDataSet *body = cdsBody1();
        const bool rows = body && body->isActive() && !body->isEmpty();
        StatusPanel(3)->setText(
            display(rows ? QString::number(body->recNo()) + QLatin1Char('/') + QString::number(body->recordCount())
                         : QStringLiteral("0/0")));
    }
}

void TfrmDouble::selectAllRows()
{
    ShowPage(pgHead()->indexOf(tbsBrowse()));
    ArrangePages();
}

void TfrmDouble::placeStamp()
{
    // On the record page, or at the head panel's top right while that is shown.
    QWidget *holder = pnlHead()->isHidden() ? tbsHead1() : pnlHead();
    if (m_imgConfirm->parentWidget() != holder) {
        m_imgConfirm->setParent(holder);
        m_imgConfirm->show();
    }
    m_imgConfirm->move(holder->width() - m_imgConfirm->width() - 5, 5);
    m_imgConfirm->raise();
}

// ---- the body grid

bool TfrmDouble::inBodyGrid(const QWidget *w) const
{
    return w && m_gdBody1 && (w == m_gdBody1 || m_gdBody1->isAncestorOf(w));
}

void TfrmDouble::SetBodyEditing(bool insert, bool remove)
{
    m_gdBody1->SetAllowInsert(insert);
    m_bodyAllowDelete = remove;
}

void TfrmDouble::gdBody1Enter()
{
    ClientDataSet *master = cdsMain();
    ClientDataSet *body = cdsBody1();
    if (m_enteringBody || FormState() == fsBrowse || !master || !body || !body->isActive() || m_gdBody1->ReadOnly()
        || isEditing(body))
        return;
    m_enteringBody = true;
    const auto done = qScopeGuard([this] { m_enteringBody = false; });
    const tessaro::Bookmark mark = body->bookmark();
    // Body rows may then be added under a head that is posted (locally).
    if (isEditing(master)) {
        master->post();
        master->edit();
    }
    if (mark != tessaro::NoBookmark && body->bookmarkValid(mark))
        body->gotoBookmark(mark);
    if (body->isEmpty() && m_gdBody1->AllowInsert())
        body->append();
}

void TfrmDouble::gdBody1Exit()
{
    ClientDataSet *body = cdsBody1();
    if (!isEditing(body))
        return;
    // A new row the user left untouched is no row: it goes, not stored with
    // its keys alone.
    if (body->state() == tessaro::DataSetState::Insert && !body->modified())
        body->cancel();
    else
        body->post();
}

void TfrmDouble::gdBody1TitleButtonClick(const QString &fieldName)
{
    TdmDouble *dm = dmDouble();
    if (!dm || !m_bodyTitleSort || FormState() != fsBrowse)
        return;
    dm->SortBodyByColumn(fieldName);
    m_gdBody1->horizontalHeader()->viewport()->update();
}

void TfrmDouble::FollowLink(QAbstractItemView *grid, ClientDataSet *dataSet)
{
    if (grid == m_gdBody1) {
        m_bodyBrowse->FollowLink();
        return;
    }
    TfrmSingle::FollowLink(grid, dataSet);
}

void TfrmDouble::deleteBodyRow()
{
    ClientDataSet *body = cdsBody1();
    TdmDouble *dm = dmDouble();
    if (!dm || !body || !body->isActive() || body->isEmpty() || m_gdBody1->ReadOnly() || !m_bodyAllowDelete)
        return;
    if (Ask(QStringLiteral("C"), QStringLiteral("000005")) != tessaro::mrOk)
        return;
    if (body->state() == DataSetState::Insert) {
        body->cancel();
        return;
    }
    if (isEditing(body))
        body->cancel();
    dm->DeleteCascade(body, false, false);
}

// ---- lookups

void TfrmDouble::HandleF2(int &key, QWidget *control)
{
    if (inBodyGrid(control)) {
        ClientDataSet *body = cdsBody1();
        if (FormState() == fsBrowse || !body || !body->isActive())
            return;
        if (body->state() == DataSetState::Browse && !body->isEmpty())
            body->edit();
        Field *field = m_gdBody1->SelectedField();
        if (field && field->fieldName().startsWith(QLatin1String("UDF"), Qt::CaseInsensitive))
            BodyUserFieldLookup(field);
        return;
    }
    TfrmSingle::HandleF2(key, control);
}

void TfrmDouble::BodyCustomDlg(QWidget *editor)
{
    ClientDataSet *master = cdsMain();
    if (!isEditing(master))
        return;
    int key = Qt::Key_F2;
    HandleF2(key, editor ? editor : m_gdBody1);
}

void TfrmDouble::PopupLookupMenu(QWidget *control, const QPoint &globalPos)
{
    m_lookupControl = control;
    m_popLookup->popup(globalPos);
}

// ---- keys and events

bool TfrmDouble::FormKeyDown(QWidget *target, QKeyEvent *key)
{
    const Qt::KeyboardModifiers mods = key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    const int code = key->key();
    const bool inBody = inBodyGrid(target);
    if (code == Qt::Key_Down && mods == Qt::ControlModifier) {
        if (pgHead()->currentWidget() == tbsBrowse())
            ShowPage(0);
        ArrangePages();
        if (m_gdBody1->isVisible() && m_gdBody1->isEnabled())
            m_gdBody1->setFocus();
        return true;
    }
    if (inBody && FormState() == fsBrowse && mods == Qt::NoModifier
        && (code == Qt::Key_F2 || code == Qt::Key_F3 || code == Qt::Key_F4))
        return true;
    if (inBody && code == Qt::Key_Delete && mods == Qt::ControlModifier) {
        if (FormState() != fsBrowse)
            deleteBodyRow();
        return true;
    }
    const bool enter = (code == Qt::Key_Return || code == Qt::Key_Enter) && mods == Qt::NoModifier;
    if (enter && inBody)
        return false; // the grid's own Enter: the next column
    if (enter && FormState() != fsBrowse && !FinalControl().isEmpty() && !qobject_cast<QPlainTextEdit *>(target)
        && !qobject_cast<QTextEdit *>(target)) {
        for (QWidget *w = target; w && w != this; w = w->parentWidget()) {
            if (w->objectName() != FinalControl())
                continue;
            // The head is done: the body comes next instead of a save.
            ShowPage(0);
            ArrangePages();
            if (m_gdBody1->isVisible() && m_gdBody1->isEnabled()) {
                m_gdBody1->setFocus();
                if (Field *first = cdsBody1() ? cdsBody1()->field(0) : nullptr)
                    m_gdBody1->SetSelectedField(first->fieldName());
            }
            return true;
        }
    }
    return TfrmSingle::FormKeyDown(target, key);
}

bool TfrmDouble::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_gdBody1 && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
            // Enter moves on to the next shown column of the row.
            const QModelIndex at = m_gdBody1->currentIndex();
            for (int column = at.column() + 1; at.isValid() && column < m_gdBody1->model()->columnCount(); ++column) {
                if (!m_gdBody1->isColumnHidden(column)) {
                    m_gdBody1->setCurrentIndex(m_gdBody1->model()->index(at.row(), column));
                    break;
                }
            }
            return true;
        }
    }
    if (m_imgConfirm && (watched == tbsHead1() || watched == pnlHead())
        && (event->type() == QEvent::Resize || event->type() == QEvent::Show || event->type() == QEvent::Hide))
        placeStamp();
    if (m_pgBody && watched == pgHead() && event->type() == QEvent::Resize && !m_pgBody->isHidden()
        && pgHead()->currentWidget() != tbsBrowse() && isVisible())
        m_headHeight = pgHead()->height();
    return TfrmSingle::eventFilter(watched, event);
}

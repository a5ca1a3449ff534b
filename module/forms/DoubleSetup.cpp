// TfrmDouble: building the body area and the command table.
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
#include "localisation/ScreenText.h"
#include "query/ColorManager.h"
#include "session/Brokers.h"
#include "settings/LayoutFields.h"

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

// Moves `action` of `menu` to just after the item named `afterName`.
void moveActionAfter(QMenu *menu, QAction *action, const QString &afterName)
{
    // The list is copied before the action is removed, so `i + 1` still names the item that
    // followed `afterName`. When `afterName` is the last item, `value` gives null and insertAction
    // appends at the end. If no item has that name, the action keeps its place.
    const QList<QAction *> actions = menu->actions();
    for (qsizetype i = 0; i < actions.size(); ++i) {
        if (actions.at(i)->objectName() == afterName) {
            menu->removeAction(action);
            menu->insertAction(actions.value(i + 1), action);
            return;
        }
    }
}

// A widget placed on a toolbar is held by an action, and the widget's own show or hide does not
// take there, so the holding action is hidden instead.
void hideToolBarWidget(QToolBar *bar, QWidget *widget)
{
    for (QAction *action : bar->actions()) {
        if (bar->widgetForAction(action) == widget)
            action->setVisible(false);
    }
}


} // namespace

void TfrmDouble::buildBody()
{
    // Assumes the window's layout is a QVBoxLayout that already holds the head page. The head page
    // is taken out of it and put at the top of a vertical splitter with the body page below.
    auto *layout = qobject_cast<QVBoxLayout *>(this->layout());
    // Taken before the removal so the splitter can go back into the head's old slot.
    const int at = layout->indexOf(pgHead());
    layout->removeWidget(pgHead());

    m_sprBody = new QSplitter(Qt::Vertical, this);
    m_sprBody->setObjectName(QStringLiteral("sprBody"));
    m_sprBody->setHandleWidth(1);
    // A 1-pixel handle, and neither pane can be dragged shut, so the head and the body grid, which
    // has a minimum height of 60, both stay visible.
    m_sprBody->setChildrenCollapsible(false);
    m_sprBody->addWidget(pgHead());

    m_pgBody = new QTabWidget(m_sprBody);
    m_pgBody->setObjectName(QStringLiteral("pgBody"));
    m_pgBody->setFocusPolicy(Qt::NoFocus);
    m_tbsBody1 = new QWidget;
    m_tbsBody1->setObjectName(QStringLiteral("tbsBody1"));
    m_pgBody->addTab(m_tbsBody1, QStringLiteral("单身"));
    // There is a single body tab, so its tab bar is hidden and only the page shows.
    m_pgBody->tabBar()->hide();
    m_sprBody->addWidget(m_pgBody);
    // Extra height goes to the body pane while the head keeps its size, and the splitter takes
    // stretch 1 in the window layout.
    m_sprBody->setStretchFactor(0, 0);
    m_sprBody->setStretchFactor(1, 1);
    layout->insertWidget(at, m_sprBody, 1);

    // Needs m_tbsBody1 from above, because the grid's layout is built on that page.
    buildBodyGrid();

    // A hidden 25-pixel foot panel, placed right below the splitter at `at + 1`.
    m_pnlFoot = new QWidget(this);
    m_pnlFoot->setObjectName(QStringLiteral("pnlFoot"));
    m_pnlFoot->setFixedHeight(25);
    m_pnlFoot->hide();
    layout->insertWidget(at + 1, m_pnlFoot);

    // The document's status stamp, over the head's top right corner.
    m_imgConfirm = new QLabel(tbsHead1());
    m_imgConfirm->setObjectName(QStringLiteral("ImgConfirm"));
    m_imgConfirm->setFixedSize(49, 48);
    // Clicks pass through the stamp to the head controls beneath it, and its background stays
    // see-through.
    m_imgConfirm->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_imgConfirm->setAttribute(Qt::WA_TranslucentBackground);
    // The head page, its panel and its first tab report their events to this window's eventFilter.
    tbsHead1()->installEventFilter(this);
    pnlHead()->installEventFilter(this);
    pgHead()->installEventFilter(this);

    StatusPanel(2)->setMinimumWidth(60);
    StatusPanel(3)->setMinimumWidth(50);

    // focusChanged is application-wide, so changes into other windows, or to no widget, are
    // dropped. Enter or exit runs only when focus crosses the grid's edge. For example, moving
    // from a head edit to the grid viewport gives isIn true and wasIn false, so enter runs. Moving
    // between two cells of the grid runs neither.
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

// The body grid: it sorts the body by its titles and edits every column.
void TfrmDouble::buildBodyGrid()
{
    // The grid fills the body page with no margins.
    auto *bodyLayout = new QVBoxLayout(m_tbsBody1);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    m_gdBody1 = new TFDBGrid(m_tbsBody1);
    m_gdBody1->setObjectName(QStringLiteral("gdBody1"));
    m_gdBody1->setMinimumHeight(60);
    bodyLayout->addWidget(m_gdBody1);

    // Starts from the common hooks and replaces only the colour rule. A cell is painted by the
    // colour manager when there is one; otherwise `colors` is left as it came.
    TBrowseGrid::Hooks hooks = CommonGridHooks();
    hooks.ColourRules = [this](Field *field, int, bool, TCellColors &colors) {
        if (ColorManager())
            ColorManager()->PaintBodyCell(m_gdBody1, field, colors);
    };
    // The browse grid is constructed first because the disconnects below undo connections it makes
    // on these three signals. Disconnecting with a null method drops every connection from that
    // signal to m_bodyBrowse.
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
    // Gives image 0 for ascending and 1 for descending, but only on the column whose name matches
    // the sorted body field, ignoring case. For example, with sorted field "QTY" descending,
    // column "qty" gets 1. Other columns keep the image they were given.
    m_gdBody1->OnCalcTitleImage = [this](Field *field, int &image) {
        TdmDouble *dm = dmDouble();
        if (dm && !dm->SortedBodyField().isEmpty()
            && field->fieldName().compare(dm->SortedBodyField(), Qt::CaseInsensitive) == 0)
            image = dm->BodySortedAscending() ? 0 : 1;
    };
    // Title clicks now reach the window's own handler, with the field name copied into the
    // command.
    connect(m_gdBody1, &TFDBGrid::TitleButtonClick, this,
        [this](const QString &fieldName) { RunCommand([this, fieldName] { gdBody1TitleButtonClick(fieldName); }); });
    // Both the grid and its viewport are filtered, because mouse presses arrive at the viewport
    // and keys at the grid.
    m_gdBody1->installEventFilter(this);
    m_gdBody1->viewport()->installEventFilter(this);
}

void TfrmDouble::buildCommands()
{
    // These menus are found by the object names TRecordCommands gives them, so the record commands
    // must be built first; otherwise both pointers are null.
    QMenu *data = findChild<QMenu *>(QStringLiteral("MenuItem1"));
    QMenu *browse = findChild<QMenu *>(QStringLiteral("mnBrowse"));
    const auto moveAfter = [data](QAction *action, const QString &afterName) { moveActionAfter(data, action, afterName); };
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
    buildBodyExportKeys(data);
    QAction *bbConfirm = addCommand(data, QStringLiteral("miBBConfirm"), QStringLiteral("整批审核"));
    QAction *bbCancel = addCommand(data, QStringLiteral("miBBCancelConfirm"), QStringLiteral("整批撤销审核"));
    // Placed in this order because the cancel item is positioned by the confirm item's name.
    moveAfter(bbConfirm, QStringLiteral("miBBPrint"));
    moveAfter(bbCancel, QStringLiteral("miBBConfirm"));
    // Refresh goes in the browse menu on F9, and the same action is handed to the button wiring
    // below.
    QAction *refresh = addCommand(browse, QStringLiteral("miReFresh"), QStringLiteral("刷新(&R)"), Qt::Key_F9);

    // Menus come first: the buttons attach m_dropDown and m_popRavel, and look up the KLPager
    // action these menus create.
    buildDocumentMenus();
    buildDocumentButtons(refresh);
}

// The body exports: no menu entry, only their keys.
void TfrmDouble::buildBodyExportKeys(QMenu *data)
{
    // Ctrl+F3 and Ctrl+F4, placed right after the table exports, which use Ctrl+F1 and Ctrl+F2.
    QAction *bodyExcel = addCommand(
        data, QStringLiteral("miBodyToExcel"), QStringLiteral("单身资料转Excel（含格式）"), Qt::CTRL | Qt::Key_F3);
    QAction *bodyExcel2 = addCommand(
        data, QStringLiteral("miBodyToExcel2"), QStringLiteral("单身资料转Excel（不含格式）"), Qt::CTRL | Qt::Key_F4);
    moveActionAfter(data, bodyExcel, QStringLiteral("miTable2Excel2"));
    moveActionAfter(data, bodyExcel2, QStringLiteral("miBodyToExcel"));
    // Both are std::function so the two export commands share one type in the conditional below.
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
        // Takes the action's own key. Its name swaps the first two letters for "sc", so
        // "miBodyToExcel" gives "scBodyToExcel".
        auto *key = new QShortcut(a->shortcut(), this);
        key->setObjectName(QStringLiteral("sc") + a->objectName().mid(2));
        key->setContext(Qt::WindowShortcut);
        // The shortcut and the hidden action both run the same export; only the shortcut is kept
        // in m_bodyExportKeys.
        ConnectCommand(key, &QShortcut::activated, a == bodyExcel ? exportFormatted : exportPlain);
        ConnectCommand(a, &QAction::triggered, a == bodyExcel ? exportFormatted : exportPlain);
        m_bodyExportKeys.append(key);
    }
}

// The message centre's drop-down, approval and the lookup windows' menu.
void TfrmDouble::buildDocumentMenus()
{
    m_dropDown = new QMenu(this);
    m_dropDown->setObjectName(QStringLiteral("DropDownPopupMenu"));
    addCommand(m_dropDown, QStringLiteral("KLPager"), QStringLiteral("消息中心"));
    // Attachments and copying are present in the drop-down but hidden.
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
        // The number shown is the request's offset from F2 plus 2, so F2 gives "F2 查询窗口".
        const QString caption = QStringLiteral("F%1 查询窗口").arg(message - LookupRequestEvent::F2 + 2);
        QAction *a = new QAction(caption, this);
        a->setObjectName(QLatin1String(name));
        m_popLookup->addAction(a);
        // The request is copied into the handler; m_lookupControl is read when the item is
        // triggered, not when the menu is built.
        const int request = message;
        connect(a, &QAction::triggered, this, [this, request] {
            // Answered by the window as the key would be, once the menu is gone.
            QCoreApplication::postEvent(this, new LookupRequestEvent(request, m_lookupControl));
        });
    }
}

void TfrmDouble::buildDocumentButtons(QAction *refresh)
{
    QToolButton *reFresh = addButton(QStringLiteral("btnReFresh"), QStringLiteral("刷新"), QStyle::SP_BrowserReload);
    addButton(QStringLiteral("btnConfirm"), QStringLiteral("审核"), QStyle::SP_DialogApplyButton);
    addButton(QStringLiteral("btnUnConfirm"), QStringLiteral("撤销审核"), QStyle::SP_DialogResetButton);
    addButton(QStringLiteral("btnInvalid"), QStringLiteral("作废"), QStyle::SP_DialogDiscardButton);
    QToolButton *flow
        = addButton(QStringLiteral("btnFlow"), QStringLiteral("消息中心"), QStyle::SP_MessageBoxInformation);
    // InstantPopup makes the whole button open the drop-down, so it has no click command of its
    // own.
    flow->setMenu(m_dropDown);
    flow->setPopupMode(QToolButton::InstantPopup);
    QToolButton *attach = addButton(QStringLiteral("btnAttach"), QStringLiteral("附件"), QStyle::SP_DirLinkIcon);
    // The separator is kept by name so it can be hidden together with the approval button.
    QAction *sepRavel = ToolBar()->addSeparator();
    sepRavel->setObjectName(QStringLiteral("btnSepRavel"));
    QToolButton *ravel = addButton(QStringLiteral("btnRavel"), QStringLiteral("送签"), QStyle::SP_ArrowRight);
    ravel->setMenu(m_popRavel);
    ravel->setPopupMode(QToolButton::InstantPopup);
    // Approval is not offered by this system's programs.
    hideToolBarWidget(ToolBar(), ravel);
    sepRavel->setVisible(false);

    // The F9 item and the refresh button share one handler.
    const auto reRead = [this] { RefreshData(); };
    ConnectCommand(refresh, &QAction::triggered, reRead);
    ConnectCommand(reFresh, &QToolButton::clicked, reRead);
    ConnectCommand(attach, &QToolButton::clicked, [this] { attachClick(); });
    ConnectCommand(Action(QStringLiteral("KLPager")), &QAction::triggered, [this] { KLPagerClick(); });
    // After the grid selected every row, the browse page shows them all.
    ConnectCommand(Action(QStringLiteral("miBBSelectAll")), &QAction::triggered, [this] { selectAllRows(); });
}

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
#include "datamodules/EditState.h"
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

TdmVoredir *createDoubleModule(QObject *owner)
{
    // The default data module, used when the caller gives no module class.
    return new TdmDouble(owner);
}

} // namespace

TfrmDouble::TfrmDouble(QWidget *owner, DataModuleClass dataModuleClass)
    : TfrmSingle(owner, dataModuleClass ? dataModuleClass : &createDoubleModule)
{
    setObjectName(QStringLiteral("frmDouble"));
    // The body widgets must exist before the commands and the binding, which reach m_gdBody1; the
    // head height is remembered before the pages are arranged.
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
        // The callbacks capture this window, so they are cleared before the data module, which
        // lives a little longer, could call them.
        dm->SetBodyCheck({});
        dm->SetBodyDefaults({});
        dm->SetBodyFormula({});
        dm->SetBodyGridStart({});
        dm->SetPageQuery({}, {});
        dm->disconnect(this);
    }
    // Drops any connection from the application object to this window.
    disconnect(qApp, nullptr, this, nullptr);
}

TdmDouble *TfrmDouble::dmDouble() const
{
    // Null when the data module is not a TdmDouble; the callers check for that.
    return qobject_cast<TdmDouble *>(DataModule());
}

ClientDataSet *TfrmDouble::cdsBody1() const
{
    TdmDouble *dm = dmDouble();
    return dm ? dm->cdsBody1() : nullptr;
}

QString TfrmDouble::LangText(const char *key, const char *defaultText) const
{
    // Texts are looked up under the TfrmDouble context, with the UTF-8 default as fallback.
    return GetLangText(QStringLiteral("TfrmDouble"), QLatin1String(key), QString::fromUtf8(defaultText), true);
}

// ---- components

void TfrmDouble::bindDataModule()
{
    TdmDouble *dm = dmDouble();
    if (!dm)
        return;
    m_gdBody1->SetDataSource(dm->dsBody1());
    // Body rows are checked through this window's CheckRequired.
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
    // The first callback answers whether the browse page is current, the second whether the body
    // pages are shown.
    dm->SetPageQuery([this] { return pgHead()->currentWidget() == tbsBrowse(); },
        [this] { return m_pgBody && !m_pgBody->isHidden(); });
    // The module's counter texts go to status panels 2 and 3.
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
    // Zero when no brokers are present.
    m_emptyBodyRule = Brokers() ? Brokers()->EmptyBodyRule() : 0;
}

void TfrmDouble::LoadRights()
{
    TfrmSingle::LoadRights();
    // The body's user-defined columns: captions, definitions and their sources.
    if (TUserFields *udf = UserFields(); udf && cdsBody1()) {
        // The body's user-defined columns are tied to the table named by server setting D11_TABLE.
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
    // The base AttachmentsAvailable always answers true.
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
        // The body's key names, comma-joined, tell the browse helper which columns identify a row.
        m_bodyBrowse->KeyFields = TdmDouble::KeyNames(dm->BodyKeyList()).join(QLatin1Char(','));
        m_bodyBrowse->ProgramCode = Brokers() ? Brokers()->ProgramCode() : QString();
        m_bodyBrowse->SqlType = SqlType();
    }
    // The shared TfrmSingle hint is used first, with this window's own text as fallback.
    m_bodyBrowse->LinkHint = GetLangText(QStringLiteral("TfrmSingle"), QStringLiteral("sGridHint"),
        LangText("sGridHint", "按住CTRL并单击鼠标以跟踪链接"));
    UpdateCommands();
    // Except in run mode 12, the user-defined body editors are created here.
    if (RunMode() != 12)
        CreateBodyUserFieldEditors();
    m_bodyBrowse->LoadLinkColumns();
    ArrangePages();
}

void TfrmDouble::RememberHeadHeight()
{
    // On the browse page, outside run mode 12, the head height is left as it was.
    if (pgHead()->currentWidget() == tbsBrowse() && RunMode() != 12)
        return;
    const int shown
        = m_pgBody && !m_pgBody->isHidden() && pgHead()->height() > 0 && pgHead()->isVisible() ? pgHead()->height() : 0;
    // The height is at least 84 or the head's size hint: with the body hidden and a hint of 60 it
    // becomes 84.
    m_headHeight = qMax(shown, qMax(84, pgHead()->minimumSizeHint().height()));
    restoreHeadHeight();
}

// Each shown user-defined body column gets an editor of its own, bound to
// the grid column: the grid's drop-down (caption TAB value) when the layout
// gives it a list, else a lookup whose F2 hint the grid shows over the column.
void TfrmDouble::CreateBodyUserFieldEditors()
{
    TUserFields *udf = UserFields();
    ClientDataSet *body = cdsBody1();
    if (!udf || !body)
        return;
    QStringList controlTypes = body->controlType();
    for (Field *field : body->fields()) {
        // Only visible fields whose names start with UDF get an editor.
        if (!field->fieldName().startsWith(QLatin1String("UDF"), Qt::CaseInsensitive) || !field->isVisible())
            continue;
        const QString name = QStringLiteral("cbo") + field->fieldName() + QStringLiteral("G_UDF");
        // An editor of that name already exists, so repeated FormShow calls create no duplicates.
        if (findChild<QWidget *>(name))
            continue;
        const QStringList pairs = udf->BodyComboItems(field);
        if (pairs.size() >= 2) {
            QStringList items;
            // The list runs caption, value, caption, value: ["A","1","B","2"] gives "A\t1" and
            // "B\t2", and an odd trailing entry is dropped.
            for (qsizetype i = 0; i + 1 < pairs.size(); i += 2)
                items.append(pairs.at(i) + QLatin1Char('\t') + pairs.at(i + 1));
            auto *combo = new TKlDBComboBox(tbsBody1());
            combo->setObjectName(name);
            combo->SetItems(items);
            combo->hide();
            combo->EditLabel()->hide();
        } else {
            auto *lookup = new TKlBtnDBEdit(tbsBody1());
            lookup->setObjectName(name);
            const QString hint = ScreenText(KlConverter(), udf->BodyColumnHint(m_gdBody1->objectName(), field));
            lookup->setToolTip(hint);
            // The button hint omits the first four characters of the column hint.
            lookup->SetButtonHint(hint.mid(4));
            lookup->SetOnDialog([this](QObject *sender) { BodyCustomDlg(qobject_cast<QWidget *>(sender)); });
            lookup->hide();
            lookup->EditLabel()->hide();
        }
        // Entries read "field;CustomEdit;editor", tying the grid column to the editor by name.
        controlTypes.append(field->fieldName() + QStringLiteral(";CustomEdit;") + name);
    }
    // The whole list is written back once, after every field has been seen.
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
    // A table matching D11_TABLE, in any case, is searched in the body; any other goes to the
    // base.
    if (!bodyTable.isEmpty() && table.compare(bodyTable, Qt::CaseInsensitive) == 0)
        return cdsBody1() ? cdsBody1()->findField(field) : nullptr;
    return TfrmSingle::FieldOfTable(table, field);
}

bool TfrmDouble::CheckRequired(ClientDataSet *dataSet)
{
    TdmDouble *dm = dmDouble();
    // Other data sets, and any check while browsing, go straight to the base.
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
    // State codes 2 and 3 count as editing: the grid becomes writable and the foot panel and its
    // children are enabled.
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
    // The confirm commands are always off in this window.
    for (const char *name : { "btnConfirm", "btnUnConfirm", "btnInvalid", "miConfirm", "miUnConfirm", "miInvalid" })
        setCommandEnabled(QLatin1String(name), false);
    if (QAction *copy = Action(QStringLiteral("mnuCopy"))) {
        copy->setVisible(false);
        // mnuCopy stays hidden; its enabled flag follows btnFirst.
        copy->setEnabled(Button(QStringLiteral("btnFirst"))->isEnabled());
    }
    const bool changing = FormState() != fsBrowse;
    setCommandEnabled(QStringLiteral("btnAttach"),
        m_attachAllowed && (Action(QStringLiteral("miLast"))->isEnabled() || FormState() == fsEdit));
    if (m_attachAllowed)
        ShowAttachmentState(Button(QStringLiteral("btnAttach")));
    ClientDataSet *master = cdsMain();
    // The body exports and their shortcuts need an open, non-empty master that is not being
    // edited, plus the print right.
    const bool exportable
        = master && master->isActive() && !master->isEmpty() && !isEditing(master) && Rights().CanPrint();
    setCommandEnabled(QStringLiteral("miBodyToExcel"), exportable);
    setCommandEnabled(QStringLiteral("miBodyToExcel2"), exportable);
    for (QShortcut *key : std::as_const(m_bodyExportKeys))
        key->setEnabled(exportable);
    // Re-reading needs browse state, the query right and operation, and an open master.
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
    // A page or grid 5 pixels high or less counts as not shown.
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
    // The browse page hides the body pages; showing them again after they were hidden restores the
    // head height.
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
    // The splitter is treated as at least head + 100 high: with a head of 84 and a splitter of
    // 150, the sizes become 84 and 100.
    const int total = qMax(m_sprBody->height(), m_headHeight + 100);
    m_sprBody->setSizes({ m_headHeight, total - m_headHeight });
}

void TfrmDouble::showCounters()
{
    if (!m_pgBody || StatusPanel(3) == nullptr)
        return;
    auto display = [this](const QString &text) { return ScreenText(KlConverter(), text); };
    if (pgHead()->currentWidget() == tbsBrowse()) {
        StatusPanel(2)->setText(GetLangText(
            QStringLiteral("TdmDouble"), QStringLiteral("sHeadRecCount"), QStringLiteral("单头笔数"), true));
        ClientDataSet *master = cdsMain();
        const QString total = dmBase() ? dmBase()->TotalCountText() : QStringLiteral("0");
        const int recNo = master && master->isActive() && !master->isEmpty() ? master->recNo() : 0;
        // Shows "3/120" for the third of 120 masters, or just the total when there is no current
        // row.
        StatusPanel(3)->setText(display(recNo > 0 ? QString::number(recNo) + QLatin1Char('/') + total : total));
    } else {
        StatusPanel(2)->setText(GetLangText(
            QStringLiteral("TdmDouble"), QStringLiteral("sBodyRecCount"), QStringLiteral("单身笔数"), true));
        ClientDataSet *body = cdsBody1();
        const bool rows = body && body->isActive() && !body->isEmpty();
        // Shows the body position as "2/7", or "0/0" when the body is closed or empty.
        StatusPanel(3)->setText(
            display(rows ? QString::number(body->recNo()) + QLatin1Char('/') + QString::number(body->recordCount())
                         : QStringLiteral("0/0")));
    }
}

void TfrmDouble::selectAllRows()
{
    // Selecting all rows means going to the browse page, which also hides the body pages.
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
    // Kept 5 pixels from the holder's top and right edges and raised above its siblings.
    m_imgConfirm->move(holder->width() - m_imgConfirm->width() - 5, 5);
    m_imgConfirm->raise();
}

// ---- the body grid

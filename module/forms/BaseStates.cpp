// TfrmBase: the three states and which command is available when.
#include "forms/BaseCF.h"
#include "forms/CommandRights.h"
#include "forms/InsideGrid.h"

#include "controls/BrowseGrid.h"
#include "controls/ControlTypes.h"
#include "controls/FDBGrid.h"
#include "core/Exception.h"
#include "data/ClientDataSet.h"
#include "data/DataSetModel.h"
#include "data/DataSource.h"
#include "data/Field.h"
#include "datamodules/BaseCD.h"
#include "datamodules/EditState.h"
#include "environment/Alerts.h"
#include "localisation/CodeConverter.h"
#include "localisation/ScreenText.h"
#include "query/ColorManager.h"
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

// ---- states and commands

QString TfrmBase::Text(const char *chinese, const char *english) const
{
    // Code pages 936 and 950 get the Chinese text passed through ScreenText with the window's
    // converter; every other page gets the English text.
    const QString page = DisplayCodePage();
    if (page == QLatin1String("936") || page == QLatin1String("950"))
        return ScreenText(KlConverter(), QString::fromUtf8(chinese));
    return QString::fromUtf8(english);
}

QString TfrmBase::StateText(TFormState state) const
{
    // Any value other than edit or insert reads as Browse.
    switch (state) {
    case fsEdit:
        return Text("更改", "Edit");
    case fsInsert:
        return Text("新增", "Insert");
    default:
        return Text("浏览", "Browse");
    }
}

// The data module's state is kept in step, then ShowState gets the one-based code: browse 1, edit
// 2, insert 3.
void TfrmBase::SetFormState(TFormState state)
{
    m_formState = state;
    if (TdmBase *dm = dmBase()) {
        dm->SetFormState(state == fsInsert ? TdmBase::TFormState::Insert
                : state == fsEdit          ? TdmBase::TFormState::Edit
                                           : TdmBase::TFormState::Browse);
    }
    ShowState(int(state) + 1);
    // Edited records show their own colours; browsing shows the rules'.
    if (m_colours)
        m_colours->ColourControls();
}

// A data-aware control reports its own field. Any other widget is read from its dataField
// property, which gives an empty string when the property is absent.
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

// Only bound widgets outside a grid, as insideGrid judges, count, so grid cell widgets are never
// taken as the window's field editors.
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

// The first bound editor whose field name matches without regard to case wins, and an editor with
// no dataset name matches a field of any dataset. A null field gives nullptr.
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

// Codes 2 and 3 count as editing. Key editors are disabled only for code 2, so a key can be typed
// when inserting but not changed when editing.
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
    // The code is clamped into the enum: code 3 gives index 2, Insert, and a code of 0 or below
    // gives Browse.
    if (!m_panels.isEmpty())
        m_panels[0]->setText(StateText(TFormState(qBound(0, stateCode - 1, 2))));
    UpdateCommands();
}

namespace {

// The state and rights the record commands follow.
RecordCommandState recordCommandState(const TfrmBase &form)
{
    // A snapshot of the master, the form state and the rights, from which both command lists are
    // computed.
    const ClientDataSet *master = form.cdsMain();
    const TProgramRights &r = form.Rights();
    RecordCommandState state;
    state.editing = isEditing(master);
    state.masterHasRows = master && master->isActive() && !master->isEmpty();
    state.browsing = form.FormState() == TfrmBase::fsBrowse;
    state.changing = form.FormState() == TfrmBase::fsEdit || form.FormState() == TfrmBase::fsInsert;
    state.hasReportProgram = !form.ReportProgram().isEmpty();
    // Each may flag needs both the program right and the window's own IsAllowed; printRight keeps
    // the bare print right.
    state.mayAdd = r.CanAdd() && form.IsAllowed(TfrmBase::opAdd);
    state.mayQuery = r.CanQuery() && form.IsAllowed(TfrmBase::opQuery);
    state.mayEdit = r.CanEdit() && form.IsAllowed(TfrmBase::opEdit);
    state.mayDelete = r.CanDelete() && form.IsAllowed(TfrmBase::opDelete);
    state.mayPrint = r.CanPrint() && form.IsAllowed(TfrmBase::opPrint);
    state.printRight = r.CanPrint();
    return state;
}

} // namespace

void TfrmBase::UpdateCommands()
{
    // Before the page control exists, or on a re-entrant call from a step below, only the
    // framework form's update runs.
    if (!m_pgHead || m_inCommandUpdate) {
        TfrmVoredir::UpdateCommands();
        return;
    }
    m_inCommandUpdate = true;
    // The guard clears the flag however the update ends, so an exception does not block later
    // updates.
    const auto done = qScopeGuard([this] { m_inCommandUpdate = false; });
    const RecordCommandState state = recordCommandState(*this);
    // Order matters: ApplyExtraRights runs between the two lists, so settings from the second list
    // win over it, while those from the first list can be overridden.
    for (const auto &[name, on] : RecordCommandsBeforeExtraRights(state))
        setCommandEnabled(name, on);
    m_lastSaveFailed = false;
    ApplyExtraRights();
    for (const auto &[name, on] : RecordCommandsAfterExtraRights(state))
        setCommandEnabled(name, on);
    if (m_pgHead && m_tbsBrowse)
        m_pgHead->setTabVisible(m_pgHead->indexOf(m_tbsBrowse), m_formState == fsBrowse);
    // The colour filter follows the query button. It is enabled with it, and it shows on the tool
    // bar only when the query button is shown and a filter form is available; the menu item is
    // visible whenever the filter is available.
    if (QToolButton *query = Button(QStringLiteral("btnQuery"))) {
        QToolButton *colour = Button(QStringLiteral("btnColorFilter"));
        const bool available = colourFilterAvailable();
        colour->setEnabled(query->isEnabled());
        // A tool bar shows its widgets through their actions.
        const bool shown = !query->isHidden() && available;
        for (QAction *action : m_toolBar->actions()) {
            if (m_toolBar->widgetForAction(action) == colour)
                action->setVisible(shown);
        }
        setCommandEnabled(QStringLiteral("miColorFilter"), query->isEnabled() && available);
        if (QAction *item = Action(QStringLiteral("miColorFilter")))
            item->setVisible(available);
    }
    UpdateBatchCommands();
}

void TfrmBase::UpdateBatchCommands()
{
    const QAction *direct = Action(QStringLiteral("miDirectPrint"));
    const QToolButton *print = Button(QStringLiteral("btnPrint"));
    // Batch print needs direct print and the print button enabled, plus a report program. Row
    // selection is offered only in browse state, and the data module's multi-select follows it.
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
    // With right 31 on and the master open, record rights are derived from the row's CREATOR and
    // USR_GROUP against the session user. With no row, or no such field, an empty value is passed.
    if (dataSet && Rights().Has(31) && dataSet->isActive()) {
        const Field *creator = dataSet->findField(QStringLiteral("CREATOR"));
        const Field *group = dataSet->findField(QStringLiteral("USR_GROUP"));
        const bool hasRow = !dataSet->isEmpty();
        Rights().RecordRights(hasRow && creator ? creator->asString().trimmed() : QString(),
            hasRow && group ? group->asString().trimmed() : QString(), Brokers() ? Brokers()->UserId() : QString());
    }
    // Then the command rights, the counter, the grid row and the control colours follow the new
    // row, in that order.
    ApplyCommandRights();
    updateCounter();
    syncGridRow();
    m_colours->ColourControls();
}

void TfrmBase::updateCounter()
{
    if (m_panels.size() < 4)
        return;
    ClientDataSet *master = cdsMain();
    const QString total = dmBase() ? dmBase()->TotalCountText() : QStringLiteral("0");
    const int recNo = master && master->isActive() ? master->recNo() : 0;
    // Panel 3 shows row/total, e.g. row 5 of 120 gives "5/120"; with no current row, or a closed
    // master, it shows only the total. Panel 3 needs at least four panels.
    m_panels[3]->setText(recNo > 0 ? QString::number(recNo) + QLatin1Char('/') + total : total);
}

void TfrmBase::syncGridRow()
{
    // The grid follows the cursor by itself.
}

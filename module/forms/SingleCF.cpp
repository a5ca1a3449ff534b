/*
 * Runs the single-table maintenance window on top of TfrmBase and its TdmSingle data module. The
 * constructor builds the user-defined page and registers three callbacks with the module: a post
 * check, layout defaults and user-field defaults. The destructor removes those callbacks again.
 * LoadRights records the last named control of each data page, and FormKeyDown uses those names so
 * that Enter moves to the next page or saves the record. FormKeyDown also switches pages from the
 * keyboard and opens the calculator on numeric fields. ImportData adds one saved record for each
 * record element of an XML document.
 */
#include "forms/SingleCF.h"

#include "core/ErrorText.h"
#include "core/Exception.h"
#include "data/ClientDataSet.h"
#include "data/DataSetModel.h"
#include "data/Field.h"
#include "data/FieldType.h"
#include "datamodules/FieldWriter.h"
#include "datamodules/SingleCD.h"
#include "session/Brokers.h"
#include "settings/LayoutApply.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextEdit>

#include <pugixml.hpp>

using tessaro::ClientDataSet;
using tessaro::DataSetState;
using tessaro::Field;
using tessaro::FieldType;

namespace {

// Default data-module factory, used by the constructor when the caller passes none.
TdmVoredir *createSingleModule(QObject *owner)
{
    return new TdmSingle(owner);
}

// Only numeric column types open the calculator on "+", "*" or "/", and BCD and auto-increment
// columns are excluded.
bool takesCalculator(FieldType type)
{
    return tessaro::FieldTypes::isNumeric(type) && type != FieldType::BCD && type != FieldType::AutoInc;
}

bool focusable(const QWidget *w)
{
    // isHidden reflects an explicit hide rather than current visibility, so this test also gives
    // the right answer before the window has been shown.
    return (w->focusPolicy() & Qt::TabFocus) && !w->isHidden() && !w->testAttribute(Qt::WA_ForceDisabled);
}

} // namespace

TfrmSingle::TfrmSingle(QWidget *owner, DataModuleClass dataModuleClass)
    : TfrmBase(owner, dataModuleClass ? dataModuleClass : &createSingleModule)
{
    setObjectName(QStringLiteral("frmSingle"));
    // The helper and its page are created before the callbacks below, because FillUdfDefaults
    // reaches the helper through m_userFields.
    m_userFields = std::make_unique<TUserFields>(*this);
    m_userFields->BuildPage(tbsUDF());
    if (TdmSingle *dm = dmSingle()) {
        // All three callbacks capture this, which is why the destructor clears each one: the
        // module must not keep a callback into a destroyed form.
        dm->SetPostCheck([this] { return CheckRequired(cdsMain()); });
        dm->SetLayoutDefaults([this] { Layout::ApplyMasterDefaults(*this, LayoutDoc()); });
        dm->SetUserFieldDefaults([this](ClientDataSet &d) {
            // Filter "N" loads only definitions whose source list (TL012) is empty, so their
            // defaults are computed without any source values.
            FillUdfDefaults(d, LoadUdfDefinitions(GetProgramCode(), QStringLiteral("Z01"), QStringLiteral("N")));
        });
    }
    buildVoucherMenus();
}

TfrmSingle::~TfrmSingle()
{
    if (TdmSingle *dm = dmSingle()) {
        dm->SetPostCheck({});
        dm->SetLayoutDefaults({});
        dm->SetUserFieldDefaults({});
    }
}

TdmSingle *TfrmSingle::dmSingle() const
{
    // Returns null when the form's module is not a TdmSingle, and every caller here checks for
    // that.
    return qobject_cast<TdmSingle *>(DataModule());
}

ClientDataSet *TfrmSingle::dataSetNamed(const QString &name) const
{
    if (!DataModule())
        return nullptr;
    // Returns the first data set whose object name matches regardless of case, so "CDSBODY1" finds
    // cdsBody1. Returns null when there is no module or no match.
    for (ClientDataSet *d : DataModule()->DataSets()) {
        if (d->objectName().compare(name, Qt::CaseInsensitive) == 0)
            return d;
    }
    return nullptr;
}

// ---- set-up

void TfrmSingle::LoadRights()
{
    TfrmBase::LoadRights();
    ShowPage(0);
    // Runs after the base has set up rights and the first page is shown. handleEnter relies on the
    // names stored here.
    ComputePageLastControls();
    if (Brokers())
        m_userFields->SetMasterDefinitions(HookUdfSources(Brokers()->ProgramCode(), QStringLiteral("Z01")));
    SetupUserFields();
}

void TfrmSingle::ExportTable()
{
    if (TdmSingle *dm = dmSingle())
        dm->ExportFormatted(cdsMain(), this);
}

void TfrmSingle::ComputePageLastControls()
{
    // Both are cleared so that a page which no longer has a named control cannot keep a stale
    // name.
    m_pageLastControls.clear();
    m_finalControl.clear();
    for (QWidget *page : DataPages()) {
        if (page == tbsUDF())
            continue;
        // The last control in tab order among those placed directly on the page.
        QString last;
        // Walks the window's circular focus chain once, starting just after the page and ending
        // when the chain returns to it. Widgets outside the page are skipped.
        for (QWidget *w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain()) {
            if (!page->isAncestorOf(w) || !focusable(w))
                continue;
            QWidget *direct = w;
            // Climbs to the page's direct child. An edit inside group box gbA therefore records
            // "gbA", and if that edit is last in the chain, gbA is the page's last control.
            while (direct->parentWidget() && direct->parentWidget() != page)
                direct = direct->parentWidget();
            if (!direct->isHidden() && !direct->objectName().isEmpty())
                last = direct->objectName();
        }
        if (!last.isEmpty()) {
            m_pageLastControls.append(last);
            // Each later page overwrites this value, so the final control ends up being the last
            // named control of the last data page that has one.
            m_finalControl = last;
        }
    }
}

void TfrmSingle::AddComboRequiredFields()
{
    // Nothing is added when both the display code page and the system code page are "936".
    if (DisplayCodePage() == QLatin1String("936") && SystemCodePage() == QLatin1String("936"))
        return;
    ClientDataSet *master = cdsMain();
    if (!master)
        return;
    QStringList fields;
    const QList<QComboBox *> combos = findChildren<QComboBox *>();
    for (QComboBox *combo : combos) {
        const QString fieldName = BoundField(combo);
        // Skips unbound, hidden or disabled combos, and also the user-defined combos that
        // BuildPage creates.
        if (fieldName.isEmpty() || combo->isHidden() || !combo->isEnabledTo(this)
            || combo->objectName().contains(QLatin1String("cboUDF")))
            continue;
        const QString setName = BoundDataSetName(combo);
        // A combo with no data-set name counts as bound to the master. A combo bound to any other
        // named data set is ignored.
        if (!setName.isEmpty() && setName.compare(master->objectName(), Qt::CaseInsensitive) != 0)
            continue;
        const Field *field = master->findField(fieldName);
        if (field && !field->isReadOnly() && !combo->property("readOnly").toBool())
            fields.append(field->fieldName());
    }
    if (!fields.isEmpty())
        AddRequiredFields(master->objectName() + QLatin1Char(':') + fields.join(QLatin1Char(',')));
}

// ---- required fields

bool TfrmSingle::CheckRequired(ClientDataSet *dataSet)
{
    // A null data set, or a form in browse state, passes without any check.
    if (!dataSet || FormState() == fsBrowse)
        return true;
    if (TdmSingle *dm = dmSingle()) {
        // The master's key fields are checked before the general required list, and a failure
        // there stops the check early.
        if (dataSet == cdsMain() && !CheckFields(dataSet, dataSet->objectName() + QLatin1Char(':') + dm->KeyFields()))
            return false;
    }
    return CheckFields(dataSet, RequiredFields());
}

// ---- record actions

bool TfrmSingle::CancelRecord(bool ask)
{
    return TfrmBase::CancelRecord(ask);
}

// ---- keys

QWidget *TfrmSingle::controlOnPage(QWidget *target, int *pageIndex) const
{
    const QList<QWidget *> pages = DataPages();
    // Climbs from the target towards the form and returns the first widget whose parent is a data
    // page. Returns null when the target lies on no data page.
    for (QWidget *w = target; w && w != this; w = w->parentWidget()) {
        const qsizetype index = pages.indexOf(w->parentWidget());
        if (index >= 0) {
            if (pageIndex)
                *pageIndex = int(index);
            return w;
        }
    }
    return nullptr;
}

void TfrmSingle::focusPageStart(int index)
{
    ShowPage(index);
    QWidget *page = pgHead()->widget(index);
    // Focuses the first visible, enabled widget that accepts tab focus, in focus-chain order.
    // Nothing is focused when the page is null or has no such widget.
    for (QWidget *w = page ? page->nextInFocusChain() : nullptr; w && w != page; w = w->nextInFocusChain()) {
        if (page->isAncestorOf(w) && w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
            w->setFocus();
            return;
        }
    }
}

bool TfrmSingle::handlePageKey(bool forward)
{
    QTabWidget *tabs = pgHead();
    const int count = tabs->count();
    // Even with no tabs the key counts as handled, so the base never sees it.
    if (count == 0)
        return true;
    const bool editing = FormState() != fsBrowse;
    const int current = tabs->currentIndex();
    const int browse = tabs->indexOf(tbsBrowse());
    int target = current;
    for (int step = 0; step < count; ++step) {
        // Adding count before taking the remainder keeps the step in range: with 4 tabs, stepping
        // back from 0 gives 3. The loop stops at the first visible tab it reaches.
        target = (target + (forward ? 1 : -1) + count) % count;
        if (tabs->isTabVisible(target))
            break;
    }
    // While editing, the browse tab is skipped. With tabs 0 to 3 and browse at 3, stepping forward
    // from 2 goes to 0 instead.
    if (editing && forward && target == browse)
        target = 0;
    // Stepping back from page 0 while editing goes to the highest visible tab below the browse
    // tab, rather than wrapping onto the browse tab.
    if (editing && !forward && current == 0) {
        // The last visible data page.
        for (int i = browse - 1; i >= 0; --i) {
            if (tabs->isTabVisible(i)) {
                target = i;
                break;
            }
        }
    }
    ShowPage(target);
    return true;
}

bool TfrmSingle::handleEnter(QWidget *target)
{
    ClientDataSet *master = cdsMain();
    // Enter acts here only while the master is active and not in browse state. Otherwise it is
    // left to the base.
    if (!master || master->state() == DataSetState::Browse || !master->isActive())
        return false;
    // Multi-line editors keep Enter for entering new lines.
    if (qobject_cast<QPlainTextEdit *>(target) || qobject_cast<QTextEdit *>(target))
        return false;
    int page = -1;
    QWidget *control = controlOnPage(target, &page);
    if (!control)
        return false;
    const QString name = control->objectName();
    if (!name.isEmpty() && name == FinalControl()) {
        SaveRecord();
        return true;
    }
    if (!name.isEmpty() && PageLastControls().contains(name)) {
        const QList<QWidget *> pages = DataPages();
        // Moves to the next data page in DataPages order. The user-defined page is passed over
        // only when its tab is hidden.
        for (int next = page + 1; next < pages.size(); ++next) {
            if (pages.at(next) != tbsUDF() || pgHead()->isTabVisible(next)) {
                focusPageStart(next);
                return true;
            }
        }
        // Enter is consumed even when there is no later page, so the base does not act on it.
        return true;
    }
    return false;
}

bool TfrmSingle::FormKeyDown(QWidget *target, QKeyEvent *key)
{
    // Only Ctrl, Shift and Alt are compared, so keypad and Meta modifiers do not stop a shortcut
    // from matching.
    const Qt::KeyboardModifiers mods = key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    const int code = key->key();
    // Ctrl+Shift+Tab may arrive as either Backtab or Tab, so both are accepted, along with
    // Ctrl+PageUp.
    if ((code == Qt::Key_Backtab && mods == (Qt::ControlModifier | Qt::ShiftModifier))
        || (code == Qt::Key_Tab && mods == (Qt::ControlModifier | Qt::ShiftModifier))
        || (code == Qt::Key_PageUp && mods == Qt::ControlModifier))
        return handlePageKey(false);
    if ((code == Qt::Key_Tab && mods == Qt::ControlModifier)
        || (code == Qt::Key_PageDown && mods == Qt::ControlModifier))
        return handlePageKey(true);

    const bool enter = (code == Qt::Key_Return || code == Qt::Key_Enter) && mods == Qt::NoModifier;
    QAbstractItemView *grid = nullptr;
    // Finds the nearest item-view ancestor of the target, if there is one.
    for (QWidget *w = target; w && !grid; w = w->parentWidget())
        grid = qobject_cast<QAbstractItemView *>(w);
    // Enter in the browse grid opens the current record on the first data page.
    if (enter && grid && tbsBrowse()->isAncestorOf(grid)) {
        ShowPage(0);
        pgHeadChange();
        return true;
    }

    const QString typed = key->text();
    if (typed == QLatin1String("+") || typed == QLatin1String("*") || typed == QLatin1String("/")) {
        Field *field = nullptr;
        if (grid) {
            // In a grid, the field is the one behind the current column of its DataSetModel.
            if (auto *model = qobject_cast<tessaro::DataSetModel *>(grid->model()))
                field = model->fieldAt(grid->currentIndex().column());
        } else {
            // The editor itself or the control it is part of.
            for (QWidget *w = target; w && w != this && !field; w = w->parentWidget()) {
                // Outside a grid, the loop climbs to the first widget bound to a field. A bound
                // data-set name is looked up by name, and an empty name means the master.
                const QString bound = BoundField(w);
                if (!bound.isEmpty()) {
                    const QString setName = BoundDataSetName(w);
                    ClientDataSet *d = setName.isEmpty() ? cdsMain() : dataSetNamed(setName);
                    field = d ? d->findField(bound) : nullptr;
                }
            }
        }
        // Any other field, or no field at all, lets the key fall through to the Enter check and
        // the base, so it is typed normally.
        if (field && takesCalculator(field->dataType())) {
            RunCalculator(target);
            return true;
        }
    }
    if (enter && handleEnter(target))
        return true;
    return TfrmBase::FormKeyDown(target, key);
}

// ---- import

void TfrmSingle::ImportData(const QString &document)
{
    // Keep-on-add is switched off for the whole import. The saved value is restored after every
    // outcome.
    const bool keepOnAdd = IsKeepOnAdd();
    SetIsKeepOnAdd(false);
    m_importing = true;
    bool ok = true;
    try {
        pugi::xml_document xml;
        const QByteArray bytes = document.toUtf8();
        const pugi::xml_parse_result parsed = xml.load_buffer(bytes.constData(), size_t(bytes.size()));
        // Expects a document like <dataimport headfields="A|B" bodyfields="C"><rec><head><row
        // A="1" B="2"/></head><body><line C="3"/></body></rec></dataimport>, where the element
        // names of the records and lines are free.
        pugi::xml_node root = xml.child("dataimport");
        if (!parsed || !root)
            throw tessaro::Exception(Text("导入资料的格式不正确", "The import document is not valid"));
        const QStringList headFields
            = QString::fromUtf8(root.attribute("headfields").value()).split(QLatin1Char('|'), Qt::SkipEmptyParts);
        const QStringList bodyFields
            = QString::fromUtf8(root.attribute("bodyfields").value()).split(QLatin1Char('|'), Qt::SkipEmptyParts);
        // Body lines are imported only when a data set named cdsBody1 exists. Otherwise they are
        // skipped.
        ClientDataSet *body = dataSetNamed(QStringLiteral("cdsBody1"));
        // The loop stops after the first record whose save fails, so the records before it stay
        // saved.
        for (pugi::xml_node record = root.first_child(); record && ok; record = record.next_sibling()) {
            if (record.type() != pugi::node_element)
                continue;
            if (!BeginAdd(true))
                throw tessaro::Exception(Text("无法新增资料", "A record cannot be added"));
            const pugi::xml_node row = record.child("head").child("row");
            for (const QString &name : headFields) {
                // A head column with no matching attribute in the row is left unchanged.
                const pugi::xml_attribute value = row.attribute(name.trimmed().toUtf8().constData());
                if (value)
                    SetFieldText(cdsMain()->findField(name.trimmed()), QString::fromUtf8(value.value()));
            }
            if (body) {
                for (pugi::xml_node line = record.child("body").first_child(); line; line = line.next_sibling()) {
                    if (line.type() != pugi::node_element)
                        continue;
                    body->append();
                    for (const QString &name : bodyFields) {
                        const pugi::xml_attribute value = line.attribute(name.trimmed().toUtf8().constData());
                        if (value)
                            SetFieldText(body->findField(name.trimmed()), QString::fromUtf8(value.value()));
                    }
                    body->post();
                }
            }
            ok = SaveRecord();
        }
    } catch (const tessaro::EAbort &) {
        ok = false;
    } catch (const tessaro::Exception &e) {
        ok = false;
        ReportCommandError(e.message());
    } catch (const std::exception &e) {
        ok = false;
        ReportCommandError(tessaro::messageOf(e));
    }
    // These resets come after all the catch blocks, so they run after both success and failure.
    m_importing = false;
    SetIsKeepOnAdd(keepOnAdd);
    if (!ok) {
        // What was not saved is not kept: the host imports it again.
        if (FormState() != fsBrowse)
            CancelRecord(false);
        CloseLater();
    } else {
        // After a full import the window is marked to close once it has been shown.
        m_closeAfterShow = true;
    }
}

// TfrmBase: the record actions on the master dataset, moving between
// records, the query and the calculator.
#include "forms/BaseCF.h"

#include "core/Dialogs.h"
#include "core/ErrorText.h"
#include "core/Exception.h"
#include "data/ClientDataSet.h"
#include "data/DataSetModel.h"
#include "data/Field.h"
#include "datamodules/EditState.h"
#include "datamodules/FieldWriter.h"
#include "datamodules/SingleCD.h"
#include "environment/Alerts.h"
#include "localisation/CodeConverter.h"
#include "localisation/ScreenText.h"
#include "session/Brokers.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTabWidget>
#include <QTextEdit>

using tessaro::ClientDataSet;
using tessaro::DataSetState;
using tessaro::Field;
using tessaro::Variant;
using tessaro::VariantList;

namespace {

// True only when a setFocus call can land: the widget exists, is shown, is enabled and accepts
// focus. BeginAdd and BeginEdit check this before moving the caret to their first editor.
bool canTakeFocus(const QWidget *w)
{
    return w && w->isVisible() && w->isEnabled() && w->focusPolicy() != Qt::NoFocus;
}

// The busy cursor for as long as a server call runs.
class BusyCursor
{
public:
    // The override cursor needs a GUI application, so under a core-only application the guard does
    // nothing and the destructor has nothing to restore.
    BusyCursor()
        : m_on(qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr)
    {
        if (m_on)
            QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    }
    // Runs on a normal exit and during unwinding, so a server call in RunQuery that throws still
    // gets the cursor back.
    ~BusyCursor()
    {
        if (m_on)
            QGuiApplication::restoreOverrideCursor();
    }

private:
    bool m_on;
};

} // namespace

// Pending means cached changes not yet applied (changeCount) or a current record modified since
// its last post. A missing or inactive master never has any.
bool TfrmBase::HasPendingChanges() const
{
    const ClientDataSet *master = cdsMain();
    return master && master->isActive() && (master->changeCount() > 0 || master->modified());
}

// Every dataset is opened through the data module. Only an open of the master copies the module's
// recorded condition and order into m_currentCondition and m_currentOrder, so detail opens leave
// them alone.
void TfrmBase::OpenByCondition(ClientDataSet *dataSet, const QString &condition, const QString &order)
{
    if (TdmBase *dm = dmBase()) {
        dm->OpenByCondition(dataSet, condition, order);
        if (dataSet == dm->cdsMain()) {
            m_currentCondition = dm->CurrentCondition();
            m_currentOrder = dm->CurrentOrder();
        }
    }
}

// clearKept drops the values a single-record module keeps from the previous add. SaveRecord passes
// false, so a keep-on-add series carries those values into the next record. Returns false when
// there is no module or master, or when the empty reopen leaves the master closed.
bool TfrmBase::BeginAdd(bool clearKept)
{
    TdmBase *dm = dmBase();
    ClientDataSet *master = cdsMain();
    if (!dm || !master)
        return false;
    if (clearKept) {
        if (auto *single = qobject_cast<TdmSingle *>(dm))
            single->ClearKeptValues();
    }
    // The record in view, to come back to when the add is cancelled.
    if (m_formState == fsBrowse) {
        m_keyBeforeAdd = Variant();
        // KeyFields is a comma list. Each name is trimmed and looked up, and a missing field gives
        // a null entry so positions still match the key list; "Code, Line" gives two values in
        // that order.
        const QStringList keys = dm->KeyFields().split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (master->isActive() && !master->isEmpty() && !keys.isEmpty()) {
            tessaro::VariantList values;
            for (const QString &key : keys) {
                const Field *field = master->findField(key.trimmed());
                values.append(field ? Variant(field->asString()) : Variant());
            }
            m_keyBeforeAdd = Variant::fromList(values);
        }
    }
    ShowPage(0);
    dm->RefreshToday();
    // The condition 1=2 matches no row, so the master reopens empty with its columns and key
    // order, ready for the append. This is why CancelRecord has to fetch the rows back after an
    // add.
    OpenByCondition(master, QStringLiteral("1=2"), dm->KeyFields());
    if (!master->isActive())
        return false;
    // The state is set on both sides of append, so the form already reads Insert while append's
    // own notifications run, and still reads Insert once they are over.
    SetFormState(fsInsert);
    master->append();
    SetFormState(fsInsert);
    if (canTakeFocus(FirstKeyEditor()))
        FirstKeyEditor()->setFocus();
    return true;
}

// Fails without a module, on an inactive or empty master, on a master not in Browse, or when
// CanChangeRecord refuses. The page switch runs before these checks, so a refused edit can still
// leave page 0 in front.
bool TfrmBase::BeginEdit()
{
    TdmBase *dm = dmBase();
    ClientDataSet *master = cdsMain();
    if (!dm || !master)
        return false;
    if (m_isFocusPageOne || (m_pgHead && m_pgHead->currentWidget() == m_tbsBrowse))
        ShowPage(0);
    if (!master->isActive() || master->state() != DataSetState::Browse || master->isEmpty())
        return false;
    if (!dm->CanChangeRecord())
        return false;
    dm->RefreshToday();
    SetFormState(fsEdit);
    master->edit();
    SetFormState(fsEdit);
    if (canTakeFocus(FirstDataEditor()))
        FirstDataEditor()->setFocus();
    return true;
}

bool TfrmBase::SaveRecord()
{
    TdmBase *dm = dmBase();
    ClientDataSet *master = cdsMain();
    if (!dm || !master)
        return false;
    // The state from before the post is kept because the branches after the apply depend on
    // whether this save finished an add or an edit.
    const TFormState was = m_formState;
    // A refused post (a required field, a column check) has said why and
    // leaves the record as it is.
    if (isEditing(master))
        master->post();
    bool saved = false;
    // EAbort passes straight up. Any other exception from ApplyMaster is written as an alert under
    // the program code and counts as a failed save.
    try {
        saved = dm->ApplyMaster(master);
    } catch (const tessaro::EAbort &) {
        throw;
    } catch (const std::exception &e) {
        WriteAlert(Brokers() ? Brokers()->ProgramCode() : QString(), tessaro::messageOf(e), QLatin1Char('D'));
        saved = false;
    }
    // After a successful save there are three outcomes. A host-started edit returns to Browse and
    // closes the window. A keep-on-add form that just finished an add starts the next add at once,
    // except while importing. Every other case returns to Browse.
    if (saved) {
        if (m_hostEdit) {
            SetFormState(fsBrowse);
            CloseLater();
        } else if (m_isKeepOnAdd && was == fsInsert && !m_importing) {
            BeginAdd(false);
        } else {
            SetFormState(fsBrowse);
        }
    } else {
        Ask(QStringLiteral("E"), QStringLiteral("000008"));
        // The typed values stay for another try.
        if (master->isActive() && !isEditing(master) && !master->isEmpty())
            master->edit();
    }
    // CancelRecord reads this flag to discard an edit the server refused, even when the user
    // answers no.
    m_lastSaveFailed = !saved;
    return saved;
}

// With ask false, or with nothing pending, no question is asked. Insert and Edit get different
// confirmations; in any other state goOn stays true.
bool TfrmBase::CancelRecord(bool ask)
{
    ClientDataSet *master = cdsMain();
    bool goOn = true;
    if (ask && HasPendingChanges()) {
        if (m_formState == fsInsert)
            goOn = Ask(QStringLiteral("C"), QStringLiteral("000004")) == tessaro::mrOk;
        else if (m_formState == fsEdit)
            goOn = Ask(QStringLiteral("C"), QStringLiteral("000002")) == tessaro::mrOk;
    }
    // A record the server refused cannot be kept in Edit: it is discarded.
    if (!goOn && m_formState == fsEdit && m_lastSaveFailed && !KeepEditOnCancel())
        goOn = true;
    if (!goOn)
        return false;
    // Captured before SetFormState switches to Browse, because the reload after an add depends on
    // it.
    const bool adding = m_formState == fsInsert;
    if (master && master->isActive()) {
        if (isEditing(master))
            master->cancel();
        // Also drops changes already posted to the cache but not applied, so the master keeps only
        // what the server holds.
        master->cancelUpdates();
    }
    SetFormState(fsBrowse);
    // A host-started add or edit hands back an empty result and closes the master.
    if (m_hostEdit) {
        SetResultValue(Variant());
        if (master)
            master->close();
    }
    m_currentCondition = QStringLiteral("1=1");
    // An add works on an empty master: the rows the user had come back,
    // on the record they were at.
    if (adding && !m_hostEdit && master && (!master->isActive() || master->isEmpty())) {
        RefreshData();
        if (TdmBase *dm = dmBase(); dm && m_keyBeforeAdd.isArray() && master->isActive()) {
            // A one-field key is stored as a one-element list, and locate then gets the bare
            // value. A compound key is passed as the whole list: ["A7"] becomes "A7", while
            // ["A7","3"] stays a list.
            const Variant key = m_keyBeforeAdd.length() == 1 ? m_keyBeforeAdd.at(0) : m_keyBeforeAdd;
            master->locate(dm->KeyFields(), key);
        }
    }
    return true;
}

// Works only on a browsed, non-empty master that the module lets be changed; ask false skips the
// confirmation. Without a broker Ask returns mrOk, so the delete goes ahead unasked.
bool TfrmBase::DeleteRecord(bool ask)
{
    TdmBase *dm = dmBase();
    ClientDataSet *master = cdsMain();
    if (!dm || !master)
        return false;
    if (!master->isActive() || master->state() != DataSetState::Browse || master->isEmpty())
        return false;
    if (!dm->CanChangeRecord())
        return false;
    if (ask && Ask(QStringLiteral("C"), QStringLiteral("000001")) != tessaro::mrOk)
        return false;
    bool deleted = true;
    try {
        // DeleteCascade removes the row and its dependants in the cache. applyUpdates(0) then
        // sends them and returns the error count, and any error counts as a refusal.
        dm->DeleteCascade(master, true, true);
        // A row the server refused comes back, so what is shown is what is stored.
        if (master->applyUpdates(0) != 0) {
            master->cancelUpdates();
            deleted = false;
        }
    } catch (const tessaro::EAbort &) {
        throw;
    } catch (const std::exception &e) {
        WriteAlert(QStringLiteral("BaseCF-484"), tessaro::messageOf(e), QLatin1Char('D'));
        // A failing cancelUpdates is swallowed, so the error message and the Browse reset below
        // still happen.
        try {
            master->cancelUpdates();
        } catch (const std::exception &) {
        }
        deleted = false;
    }
    if (!deleted)
        Ask(QStringLiteral("E"), QStringLiteral("000007"));
    SetFormState(fsBrowse);
    return deleted;
}

// The error text is converted for display and shown in the window's own dialog, then the broker's
// standard warning follows.
void TfrmBase::showQueryFailure(const std::exception &e)
{
    const QString text = tessaro::messageOf(e);
    tessaro::Dialogs::message(tessaro::DialogKind::Error, ScreenText(KlConverter(), text), windowTitle());
    Ask(QStringLiteral("W"), QStringLiteral("000001"));
}

// Returns true only when the condition builder was accepted and the master opened. The builder is
// created once and reused, so RefreshData re-runs the last condition chosen here.
bool TfrmBase::RunQuery()
{
    if (!m_conditionBuilder)
        m_conditionBuilder = CreateConditionBuilder();
    bool done = false;
    // Runs on every exit: a cancelled builder, a success or an exception. The browse tab stays
    // visible only in Browse and is brought forward, and the grid takes the focus when shown.
    const auto showGrid = qScopeGuard([this] {
        if (m_pgHead && m_tbsBrowse) {
            m_pgHead->setTabVisible(m_pgHead->indexOf(m_tbsBrowse), m_formState == fsBrowse);
            ShowPage(m_pgHead->indexOf(m_tbsBrowse));
        }
        if (m_gdHead && m_gdHead->isVisible())
            m_gdHead->setFocus();
    });
    // A missing broker and a non-numeric setting both give 0, the latter through toInt.
    const int limit = Brokers() ? Brokers()->GetSystemSetting(QStringLiteral("SYS151")).trimmed().toInt() : 0;
    m_conditionBuilder->SetDefaultLimit(limit);
    if (!m_conditionBuilder->Execute(this))
        return false;
    try {
        BusyCursor busy;
        // Only for SqlType 0 is the row limit also sent to the application server before the open.
        if (SqlType() == 0 && dmBase()) {
            if (const tessaro::AutomationRef server = dmBase()->AppServer().objectOrNull())
                server->call(QStringLiteral("SetTopRow"), qint64(m_conditionBuilder->Limit()));
        }
        const QString condition = AdjustCondition(m_conditionBuilder->Condition());
        OpenByCondition(cdsMain(), condition, m_conditionBuilder->OrderKeys());
        // An open that leaves the master closed is turned into an exception, so it takes the same
        // failure path as an open that throws.
        if (cdsMain() && !cdsMain()->isActive())
            throw tessaro::Exception(Text("查询失败", "The query failed"));
        SetFormState(fsBrowse);
        done = true;
    } catch (const tessaro::EAbort &) {
        throw;
    } catch (const std::exception &e) {
        showQueryFailure(e);
        SetFormState(fsBrowse);
    }
    return done;
}

void TfrmBase::RefreshData()
{
    if (!m_conditionBuilder)
        m_conditionBuilder = CreateConditionBuilder();
    // Reopens the master with the builder's current condition and order keys; before any query
    // these are whatever a fresh builder returns.
    OpenByCondition(cdsMain(), m_conditionBuilder->Condition(), m_conditionBuilder->OrderKeys());
}

// ---- moving

void TfrmBase::MoveFirst()
{
    if (ClientDataSet *master = cdsMain(); master && master->isActive())
        master->first();
}

void TfrmBase::MovePrior()
{
    // Checking bof keeps prior from being called on the first row.
    if (ClientDataSet *master = cdsMain(); master && master->isActive() && !master->bof())
        master->prior();
}

void TfrmBase::MoveNext()
{
    ClientDataSet *master = cdsMain();
    if (!master || !master->isActive())
        return;
    master->next();
    // At the end of the fetched rows the second move brings the next packet.
    if (master->eof())
        master->next();
}

void TfrmBase::MoveLast()
{
    ClientDataSet *master = cdsMain();
    if (!master || !master->isActive())
        return;
    // atEnd holds past the end or on the last fetched row. If rows remain on the server, one
    // packet is fetched and the cursor moves to the new last row; an empty packet leaves the
    // cursor where it was. Otherwise this is a plain last.
    const bool atEnd = master->eof() || master->recNo() >= master->recordCount();
    if (atEnd && !master->allFetched()) {
        if (master->getNextPacket() > 0)
            master->last();
        return;
    }
    master->last();
}

// ---- page changes

void TfrmBase::pgHeadChange()
{
    if (!m_pgHead)
        return;
    const int page = m_pgHead->currentIndex();
    const bool editing = m_formState != fsBrowse;
    // A change is undone in two cases. One is an open edit that chose the browse page while the
    // form keeps focus on page one. The other is a data page whose right is set; for example page
    // 3 is refused when Rights().Has(18) is true.
    bool back = editing && IsBrowsePage(page) && m_isFocusPageOne;
    // Pages 1 to 14 may be refused by the page rights.
    if (!IsBrowsePage(page) && page >= 1 && page <= 14 && Rights().Has(15 + page))
        back = true;
    // m_rememberedPage is set by the event filter on a mouse press on the tabs, and below after
    // each accepted change. The inequality keeps a refused page that is also the remembered one
    // from being set again.
    if (back && m_rememberedPage != page) {
        m_pgHead->setCurrentIndex(m_rememberedPage);
        return;
    }
    m_rememberedPage = page;
}

// ---- host-started work

void TfrmBase::AddWithStartValues(const Variant &values)
{
    // The flag makes SaveRecord close the window after a save and CancelRecord hand back an empty
    // result. Start values reach the module only when it is a TdmSingle.
    m_hostEdit = true;
    if (auto *single = qobject_cast<TdmSingle *>(DataModule()))
        single->SetStartValues(values);
    BeginAdd(true);
}

void TfrmBase::EditWithStartValues(const Variant &values)
{
    m_hostEdit = true;
    if (auto *single = qobject_cast<TdmSingle *>(DataModule()))
        single->SetStartValues(values);
    BeginEdit();
}

// ---- numbering and the calculator

QString TfrmBase::GenerateDocumentNumber()
{
    // Returns unKnow without a module or broker, unknown when reading the master throws, and
    // unKnow when the broker's sequence query reports failure.
    TdmBase *dm = dmBase();
    if (!dm || !Brokers())
        return QStringLiteral("unKnow");
    QString dateText;
    VariantList keyValues;
    try {
        ClientDataSet *master = dm->cdsMain();
        // With no date field configured, or a name the master lacks, the current date is used.
        const Field *dateField = m_documentDateField.isEmpty() ? nullptr : master->findField(m_documentDateField);
        // DateKind picks the date order: 2 is month-day-year and 3 is day-month-year, 4 and 5 use
        // two-digit years, and anything else gives a four-digit year first.
        auto byDateOrder = [dm](const QDate &date) {
            switch (dm->DateKind()) {
            case 2:
                return date.toString(QStringLiteral("MMddyyyy"));
            case 3:
                return date.toString(QStringLiteral("ddMMyyyy"));
            case 4:
                return date.toString(QStringLiteral("yyMMdd"));
            case 5:
                return date.toString(QStringLiteral("MMddyy"));
            default:
                return date.toString(QStringLiteral("yyyyMMdd"));
            }
        };
        // A text date field is parsed as yyyyMMdd and reformatted by DateKind; text that does not
        // parse is used trimmed as it is. A real date field is always written yyyyMMdd, whatever
        // DateKind is.
        if (dateField && tessaro::FieldTypes::isText(dateField->dataType())) {
            const QDate date = QDate::fromString(dateField->asString().trimmed(), QStringLiteral("yyyyMMdd"));
            dateText = date.isValid() ? byDateOrder(date) : dateField->asString().trimmed();
        } else if (dateField) {
            dateText = dateField->asDateTime().date().toString(QStringLiteral("yyyyMMdd"));
        } else {
            dateText = byDateOrder(QDate::currentDate());
        }
        const QStringList keys = dm->KeyFields().split(QLatin1Char(','), Qt::SkipEmptyParts);
        // Every key field except the last contributes its value. KeyFields "Branch,No" sends only
        // Branch's value, and a single key sends an empty list.
        for (qsizetype i = 0; i + 1 < keys.size(); ++i) {
            const Field *key = master->findField(keys.at(i).trimmed());
            keyValues.append(key ? key->asString() : QString());
        }
    } catch (const std::exception &) {
        Ask(QStringLiteral("E"), QStringLiteral("000033"));
        return QStringLiteral("unknown");
    }
    bool ok = false;
    const QString number = Brokers()->QueryMaxSeq(
        dm->MasterTable(), dm->KeyFields(), Variant::fromList(keyValues), dateText, Brokers()->ProgramCode(), &ok);
    return ok ? number : QStringLiteral("unKnow");
}

void TfrmBase::RunCalculator(QWidget *focus)
{
    if (!Brokers())
        return;
    Field *field = nullptr;
    auto *plain = qobject_cast<QLineEdit *>(focus);
    // A bound editor takes its field from the module dataset whose name matches case-insensitively
    // (the last match wins), falling back to the master. The line edit is then not used.
    if (!BoundField(focus).isEmpty()) {
        ClientDataSet *dataSet = cdsMain();
        const QString setName = BoundDataSetName(focus);
        if (TdmBase *dm = dmBase(); dm && !setName.isEmpty()) {
            for (ClientDataSet *d : dm->DataSets()) {
                if (d->objectName().compare(setName, Qt::CaseInsensitive) == 0)
                    dataSet = d;
            }
        }
        field = dataSet ? dataSet->findField(BoundField(focus)) : nullptr;
        plain = nullptr;
    } else {
        // An unbound widget is searched from itself upward for an item view over a DataSetModel,
        // and the field of that view's current column is used.
        for (QWidget *w = focus; w && !field; w = w->parentWidget()) {
            auto *view = qobject_cast<QAbstractItemView *>(w);
            auto *model = view ? qobject_cast<tessaro::DataSetModel *>(view->model()) : nullptr;
            if (model)
                field = model->fieldAt(view->currentIndex().column());
        }
        if (field)
            plain = nullptr;
    }
    // The field's text is preferred; a plain line edit is used only when no field was found;
    // otherwise the calculator starts from an empty string.
    const QString value = field ? field->text() : plain ? plain->text() : QString();
    const QString answer = Brokers()->Calculate(value);
    // A blank answer leaves everything unchanged.
    if (answer.trimmed().isEmpty())
        return;
    if (field) {
        // A field is written only when it is writable, its editor is enabled and its dataset is
        // being edited.
        if (field->isReadOnly() || (focus && !focus->isEnabled()) || !isEditing(&field->dataSet()))
            return;
        QString text = answer;
        // When the field shows a percentage, the answer is scaled by 100 with 15 significant
        // digits, so 0.125 becomes 12.5.
        if (field->text().trimmed().endsWith(QLatin1Char('%')))
            text = QString::number(answer.trimmed().toDouble() * 100, 'g', 15);
        SetFieldText(field, text);
    } else if (plain && !plain->isReadOnly() && plain->isEnabled()) {
        plain->setText(answer);
    }
}

// ---- required fields

bool TfrmBase::CheckRequired(ClientDataSet *dataSet)
{
    // Nothing is checked in Browse or for a null dataset.
    if (!dataSet || m_formState == fsBrowse)
        return true;
    return CheckFields(dataSet, m_requiredFields);
}

// list holds groups separated by ';', each written "dataset:field,field". With
// "cdsMain:Code,Name;cdsDetail:Qty", a dataset named cdsMain has Code and Name checked. Returns
// false at the first empty field, after the message and moving focus to that field.
bool TfrmBase::CheckFields(ClientDataSet *dataSet, const QString &list)
{
    const QStringList groups = list.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString &group : groups) {
        const qsizetype colon = group.indexOf(QLatin1Char(':'));
        if (colon < 0 || group.left(colon).trimmed().compare(dataSet->objectName(), Qt::CaseInsensitive) != 0)
            continue;
        const QStringList names = group.mid(colon + 1).split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString &name : names) {
            Field *field = dataSet->findField(name.trimmed());
            // Fields the dataset lacks, and read-only, hidden or calculated fields, are skipped.
            if (!field || field->isReadOnly() || !field->isVisible() || field->isCalculated())
                continue;
            if (!field->asString().trimmed().isEmpty())
                continue;
            // The numbered key is filled by the server.
            if (dmBase() && dmBase()->AutoNumber()
                && field->fieldName().compare(dmBase()->AutoNumberField(), Qt::CaseInsensitive) == 0)
                continue;
            Ask(QStringLiteral("E"), QStringLiteral("000003"), { field->displayLabel() });
            QWidget *focus = QApplication::focusWidget();
            const bool inGrid = focus && qobject_cast<QAbstractItemView *>(focus);
            // For a detail dataset whose grid has the focus, the grid moves to the empty field's
            // column on its current row, or row 0 when there is none.
            if (dataSet != cdsMain() && inGrid) {
                auto *view = qobject_cast<QAbstractItemView *>(focus);
                if (auto *model = qobject_cast<tessaro::DataSetModel *>(view->model())) {
                    const int column = model->columnOf(field);
                    if (column >= 0)
                        view->setCurrentIndex(model->index(qMax(0, view->currentIndex().row()), column));
                }
                return false;
            }
            if (QWidget *editor = EditorOf(field)) {
                // Every page on the way from the editor to the window comes to the front.
                for (QWidget *w = editor; w && w != this; w = w->parentWidget()) {
                    // A QTabWidget keeps its pages inside an internal stacked widget, so a page's
                    // grandparent is the tab widget. Each enclosing tab on the chain is selected,
                    // outer ones included.
                    QWidget *holder = w->parentWidget() ? w->parentWidget()->parentWidget() : nullptr;
                    auto *tabs = qobject_cast<QTabWidget *>(holder);
                    if (!tabs || !tabs->isVisibleTo(this) || !tabs->isEnabled())
                        continue;
                    const int index = tabs->indexOf(w);
                    if (index >= 0 && tabs->isTabVisible(index))
                        tabs->setCurrentIndex(index);
                }
                editor->setFocus();
            }
            return false;
        }
    }
    return true;
}

// Does nothing in this class.
void TfrmBase::ImportData(const QString &) { }

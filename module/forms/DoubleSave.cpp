// TfrmDouble: saving a document, phase by phase.
#include "forms/DoubleCF.h"

#include "datamodules/EditState.h"
#include "forms/DoubleCF.h"

#include "controls/FDBGrid.h"
#include "core/Automation.h"
#include "core/Dialogs.h"
#include "core/ErrorText.h"
#include "core/Exception.h"
#include "data/ClientDataSet.h"
#include "data/Field.h"
#include "datamodules/DoubleCD.h"
#include "datamodules/FieldWriter.h"
#include "environment/Alerts.h"
#include "localisation/CodeConverter.h"
#include "session/Brokers.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>

#include <algorithm>

using tessaro::ClientDataSet;
using tessaro::DataSetState;
using tessaro::Field;
using tessaro::FieldType;
using tessaro::Variant;

bool TfrmDouble::SaveRecord()
{
    TdmDouble *dm = dmDouble();
    ClientDataSet *master = cdsMain();
    ClientDataSet *body = cdsBody1();
    // Saving is refused while browsing; the state is kept in `was` because the later steps change
    // it.
    if (!dm || !master || FormState() == fsBrowse)
        return false;
    const TFormState was = FormState();
    // Pending edits are posted, body first, so the data sets hold them before the empty-body rule
    // and the number checks run.
    if (isEditing(body))
        body->post();
    if (isEditing(master))
        master->post();

    const bool numbered = dm->AutoNumber();
    const Field *numberField = numbered ? master->findField(dm->AutoNumberField()) : nullptr;
    // The number shown before sending is compared with the number the server stored to detect
    // renumbering.
    const QString shown = numberField ? numberField->asString() : QString();
    if (!emptyBodyAllowed(master, body))
        return false;

    dm->RememberKeyValues();
    try {
        if (!sendDocument(dm, master, was, numbered))
            return false;
        afterSave(dm, master, was, numbered, numberField, shown);
    } catch (const tessaro::EAbort &) {
        SetLastSaveFailed(true);
        throw;
    } catch (const std::exception &e) {
        WriteAlert(
            QStringLiteral("Voredir"), QStringLiteral("DoubleCF-876 :") + tessaro::messageOf(e), QLatin1Char('D'));
        SetLastSaveFailed(true);
        // The change stays in edit: the user saves again or cancels, and no
        // other command may drop it meanwhile.
        keepEditing(master);
        SetFormState(was);
        setOkEnabled(true);
        throw;
    }
    SetLastSaveFailed(false);
    return true;
}

void TfrmDouble::keepEditing(ClientDataSet *master)
{
    if (master->isActive() && !master->isEmpty() && !isEditing(master))
        master->edit();
}

void TfrmDouble::setOkEnabled(bool on)
{
    setCommandEnabled(QStringLiteral("btnOK"), on);
    setCommandEnabled(QStringLiteral("miOK"), on);
}

bool TfrmDouble::emptyBodyAllowed(ClientDataSet *master, ClientDataSet *body)
{
    // Only an open, empty body in a shown body area is checked. Rule 2 refuses after an error
    // message, rule 1 stops unless the user confirms with OK, and any other value lets the
    // document through.
    if (!bodyAreaShown() || !body || !body->isActive() || !body->isEmpty())
        return true;
    const QString text = LangText("sNoBodyRec", "单身没有资料");
    bool stop = false;
    if (m_emptyBodyRule == 2) {
        Ask(QStringLiteral("E"), QStringLiteral("000032"), { text });
        stop = true;
    } else if (m_emptyBodyRule == 1) {
        stop = Ask(QStringLiteral("W"), QStringLiteral("100079"), { text }) != tessaro::mrOk;
    }
    if (!stop)
        return true;
    setOkEnabled(true);
    keepEditing(master);
    return false;
}

bool TfrmDouble::sendDocument(TdmDouble *dm, ClientDataSet *master, TFormState was, bool numbered)
{
    if (master->isActive() && !master->isEmpty()) {
        // The head goes through edit and post with its record events suspended; a new document
        // gets its body keys filled in between.
        RecordEventSuspension suspended(*master);
        master->edit();
        if (was == fsInsert)
            dm->FillBodyKeys();
        master->post();
    }
    // The server is told whether the document is numbered, but only when a server object exists.
    if (const tessaro::AutomationRef server = dm->AppServer().objectOrNull())
        server->call(QStringLiteral("SetIsSeq"), numbered);

    // OK stays disabled while ApplyMaster sends the document.
    setOkEnabled(false);
    if (dm->ApplyMaster(master))
        return true;
    Ask(QStringLiteral("E"), QStringLiteral("000008"), { QString() });
    // The user's edits stay; the user cancels or goes on editing.
    keepEditing(master);
    setOkEnabled(false);
    SetLastSaveFailed(true);
    return false;
}

void TfrmDouble::afterSave(TdmDouble *dm, ClientDataSet *master, TFormState was, bool numbered,
    const Field *numberField, const QString &shown)
{
    // Merging the change log makes the saved state count as unchanged.
    master->mergeChangeLog();
    SetBodyEditing(false, false);
    const tessaro::AutomationRef server = dm->AppServer().objectOrNull();
    QString stored;
    if (was == fsInsert && server)
        stored = server->call(QStringLiteral("WhatIs"), QStringLiteral("SEQNO")).toString().trimmed();
    // A document counts as renumbered only when it is new, numbered, and its stored number is
    // non-empty and differs after trimming; shown "A0012 " with stored "A0013" reports A0013,
    // while a stored "A0012" is no renumbering.
    const bool renumbered = numbered && was == fsInsert && !stored.isEmpty() && stored != shown.trimmed();
    if (renumbered) {
        m_storedNumber = stored;
        m_shownNumber = shown;
        Ask(QStringLiteral("I"), QStringLiteral("000006"),
            { numberField ? numberField->displayLabel() : dm->AutoNumberField(), stored });
    }

    // A hosted edit browses and closes. Keep-on-add starts the next new document unless importing.
    // Otherwise the window browses without re-reading and, after renumbering, reloads the document
    // by its stored number.
    if (HostEdit()) {
        SetFormState(fsBrowse);
        CloseLater();
    } else if (IsKeepOnAdd()) {
        m_reRead = true;
        if (was == fsInsert && !m_importing)
            BeginAdd(false);
        else
            SetFormState(fsBrowse);
        UpdateCommands();
    } else {
        m_reRead = false;
        SetFormState(fsBrowse);
        if (renumbered)
            OpenByCondition(master, KeyCondition(stored), QString());
        UpdateCommands();
    }
}

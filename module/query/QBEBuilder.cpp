/*
 * Adapts the TQBEForm condition dialog to the TConditionBuilder interface for a maintenance
 * window, and keeps the window's Query button drop-down filled with the user's saved conditions.
 * The constructor wires the dialog to the form's converter, session and data module, sets up its
 * master side and, for a TdmDouble data module, its body side, then builds the menu. Execute and
 * RunSaved both store a condition and order, which Condition and OrderKeys report; RunSaved also
 * reopens the window's main data with it. The dialog's callbacks capture the builder, which
 * deletes the dialog in its destructor.
 */
#include "query/QBEBuilder.h"

#include "core/Dialogs.h"
#include "core/ErrorText.h"
#include "core/Exception.h"
#include "data/ClientDataSet.h"
#include "data/Field.h"
#include "datamodules/DoubleCD.h"
#include "environment/Alerts.h"
#include "forms/BaseCF.h"
#include "localisation/CodeConverter.h"
#include "localisation/ScreenText.h"
#include "query/QBEForm.h"
#include "session/Brokers.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QToolButton>

using tessaro::ClientDataSet;
using tessaro::Variant;

namespace {

// Owns the dialog and the menu actions it adds; the QObject base lets the actions and their
// triggered connections be parented to the builder.
class TQBEConditionBuilder : public QObject, public TConditionBuilder
{
public:
    explicit TQBEConditionBuilder(TfrmBase *form)
        : m_form(form)
    {
        // The form is the dialog's parent, and m_dialog is a QPointer, so if the form destroys the
        // dialog first the destructor's delete gets nullptr.
        m_dialog = new TQBEForm(form);
        m_dialog->setWindowFlag(Qt::Dialog);
        TQBEForm::Environment env;
        env.converter = form->KlConverter();
        env.brokers = form->Brokers();
        env.dataModule = form->dmBase();
        env.mainWindow = form;
        env.sqlType = form->SqlType();
        // Called by the dialog after each save or delete, so the menu lists the current saved
        // conditions.
        env.conditionsChanged = [this] { RebuildMenu(); };
        // Renames only the captions of existing actions, so their triggered connections stay in
        // place; the match is on the exact screen caption.
        env.conditionRenamed = [this](const QString &from, const QString &to) {
            for (const QPointer<QAction> &action : std::as_const(m_actions)) {
                if (action && action->text() == from)
                    action->setText(to);
            }
        };
        m_dialog->SetEnvironment(env);
        TdmBase *dm = form->dmBase();
        try {
            // Without a data module the dialog gets a null data set and empty table, select list
            // and keys; the row limit is hidden whenever SqlType is not 0.
            m_dialog->InitMaster(dm ? dm->cdsMain() : nullptr, dm ? dm->MasterTable() : QString(), form->SqlType() != 0,
                dm ? dm->QueryFieldList() : QString(), dm ? dm->KeyFields() : QString());
            if (auto *dd = qobject_cast<TdmDouble *>(dm)) {
                QStringList masterKeys, bodyKeys;
                // Each key pair is master column first, body column second; pairs (A,X) and (B,Y)
                // give body keys "X,Y".
                for (const auto &pair : dd->KeyPairs()) {
                    masterKeys.append(pair.first);
                    bodyKeys.append(pair.second);
                }
                // The body table comes from a server setting and is empty when the form has no
                // session.
                const QString table = form->Brokers()
                    ? form->Brokers()->GetServerSetting(QStringLiteral("D11_TABLE")).trimmed()
                    : QString();
                m_dialog->InitBody(
                    dd->cdsBody1(), table, dd->DetailJoins(), dd->DetailSelectList(), bodyKeys.join(QLatin1Char(',')));
            }
        } catch (const std::exception &e) {
            // Setup errors are reported as an alert instead of propagating, so the builder is
            // still returned and the menu still built.
            alert(tessaro::messageOf(e));
        }
        RebuildMenu();
    }

    // Menu actions are removed before the dialog goes, so no action can reach a deleted dialog.
    ~TQBEConditionBuilder() override
    {
        clearMenu();
        delete m_dialog.data();
    }

    void SetDefaultLimit(int rows) override { m_dialog->SetDefaultTopRow(rows); }

    bool Execute(QWidget *parent) override
    {
        Q_UNUSED(parent)
        QString condition, order;
        // A cancelled dialog leaves the previous condition and order in place.
        if (!m_dialog->AskCondition(condition, order))
            return false;
        m_condition = condition;
        m_order = order;
        return true;
    }

    // A blank condition becomes "1=1", so callers always get a where clause that matches every
    // row.
    QString Condition() const override { return m_condition.trimmed().isEmpty() ? QStringLiteral("1=1") : m_condition; }
    QString OrderKeys() const override { return m_order; }
    // Read live from the dialog's row combo, so it falls back to 500 when that text is not a
    // number.
    int Limit() const override { return m_dialog->TopRowLimit(); }
    void RefreshSavedConditions() override { RebuildMenu(); }

    TQBEForm *dialog() const { return m_dialog; }

private:
    void alert(const QString &text) const
    {
        // Falls back to the fixed program code once the form or its session is gone.
        const QString program
            = m_form && m_form->Brokers() ? m_form->Brokers()->ProgramCode() : QStringLiteral("KlQBE");
        WriteAlert(program, text, QLatin1Char('D'));
    }

    QToolButton *queryButton() const { return m_form ? m_form->Button(QStringLiteral("btnQuery")) : nullptr; }

    void clearMenu()
    {
        // Deleting an action also removes it from the menu; QPointer entries of actions already
        // destroyed yield nullptr.
        for (const QPointer<QAction> &action : std::as_const(m_actions))
            delete action.data();
        m_actions.clear();
    }

    // The saved conditions as items of the Query button's drop-down.
    void RebuildMenu()
    {
        clearMenu();
        QToolButton *button = queryButton();
        if (!button)
            return;
        // The menu is cached the first time, because setMenu(nullptr) below detaches it and
        // button->menu() would then return null on every later rebuild.
        if (!m_menu)
            m_menu = button->menu();
        if (!m_menu)
            return;
        m_menu->setObjectName(QStringLiteral("mnCondition"));
        TdmBase *dm = m_form->dmBase();
        TBrokers *brokers = m_form->Brokers();
        ClientDataSet *cds = dm ? dm->cdsSaveCondition() : nullptr;
        const tessaro::AutomationRef server = dm ? dm->AppServer().objectOrNull() : tessaro::AutomationRef();
        if (cds && brokers && server) {
            try {
                // The server reloads the saved-condition table for this user and program; closing
                // and reopening the data set fetches the reloaded rows.
                server->call(
                    QStringLiteral("LoadTable"), Variant::fromList({ brokers->UserId(), brokers->ProgramCode() }));
                cds->close();
                cds->open();
                int i = 0;
                for (cds->first(); !cds->eof(); cds->next(), ++i) {
                    const QString name = cds->fieldByName(QStringLiteral("NCONDITION")).asString();
                    auto *action = new QAction(DataScreenText(m_form->KlConverter(), name), this);
                    // Object names run mnu0, mnu1 and so on in row order.
                    action->setObjectName(QStringLiteral("mnu%1").arg(i));
                    // The caption is read when triggered, so a later rename is picked up; RunSaved
                    // converts it back to data text.
                    connect(action, &QAction::triggered, this, [this, action] { RunSaved(action->text()); });
                    m_menu->addAction(action);
                    m_actions.append(action);
                }
            } catch (const std::exception &e) {
                // Actions added before the failure stay in the menu.
                alert(tessaro::messageOf(e));
            }
        }
        // Without saved conditions the button has no arrow.
        if (m_actions.isEmpty()) {
            button->setMenu(nullptr);
            button->setPopupMode(QToolButton::DelayedPopup);
        } else {
            button->setMenu(m_menu);
            button->setPopupMode(QToolButton::MenuButtonPopup);
        }
    }

    void RunSaved(const QString &caption)
    {
        TfrmBase *form = m_form;
        TdmBase *dm = form ? form->dmBase() : nullptr;
        TBrokers *brokers = form ? form->Brokers() : nullptr;
        ClientDataSet *cds = dm ? dm->cdsSaveCondition() : nullptr;
        // Requires the saved-condition data set to be open, as RebuildMenu leaves it.
        if (!cds || !brokers || !cds->isActive())
            return;
        const QString name = form->KlConverter() ? form->KlConverter()->FromScreenText(caption) : caption;
        // A saved condition is matched on name, creator and program together; no match does
        // nothing.
        if (!cds->locate(QStringLiteral("NCONDITION;CREATOR;PROGRAMME"),
                Variant::fromList({ name, brokers->UserId(), brokers->ProgramCode() })))
            return;
        // The saved page number defaults to 0 when the field is not a number.
        m_dialog->RestoreCondition(int(cds->fieldByName(QStringLiteral("ActivePage")).value().toInt64Or(0)),
            cds->fieldByName(QStringLiteral("VCONDITION")).asString());
        QString condition, order;
        // Builds from the restored dialog state without showing the dialog.
        m_dialog->BuildCondition(condition, order);
        m_condition = condition;
        m_order = order;
        try {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            // The guard restores the cursor on both the normal and the exception path.
            const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
            // Only SqlType 0 passes the row limit to the server before opening.
            if (form->SqlType() == 0) {
                if (const tessaro::AutomationRef server = dm->AppServer().objectOrNull())
                    server->call(QStringLiteral("SetTopRow"), qint64(m_dialog->TopRowLimit()));
            }
            form->OpenByCondition(form->cdsMain(), form->AdjustCondition(Condition()), m_order);
            form->SetFormState(TfrmBase::fsBrowse);
        } catch (const tessaro::EAbort &) {
        } catch (const std::exception &e) {
            const QString text = tessaro::messageOf(e);
            tessaro::Dialogs::message(
                tessaro::DialogKind::Error, ScreenText(form->KlConverter(), text), form->windowTitle());
            brokers->ShowMessageId(QStringLiteral("W"), QStringLiteral("000001"));
        }
        // The browse page and grid focus are applied whether or not the open succeeded.
        if (form->pgHead() && form->tbsBrowse())
            form->ShowPage(form->pgHead()->indexOf(form->tbsBrowse()));
        if (QAbstractItemView *grid = form->gdHead(); grid && grid->isVisible() && grid->isEnabled())
            grid->setFocus();
    }

    QPointer<TfrmBase> m_form;
    QPointer<TQBEForm> m_dialog;
    QPointer<QMenu> m_menu;
    QList<QPointer<QAction>> m_actions;
    QString m_condition;
    QString m_order;
};

} // namespace

// Each call makes a separate builder and dialog for the form.
std::unique_ptr<TConditionBuilder> CreateQBEConditionBuilder(TfrmBase *form)
{
    return std::make_unique<TQBEConditionBuilder>(form);
}

TQBEForm *QBEFormOf(TConditionBuilder *builder)
{
    // Returns nullptr for any builder that is not a TQBEConditionBuilder.
    auto *qbe = dynamic_cast<TQBEConditionBuilder *>(builder);
    return qbe ? qbe->dialog() : nullptr;
}

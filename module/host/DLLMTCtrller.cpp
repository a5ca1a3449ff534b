/*
 * Controller through which the host creates, configures, shows and frees the module's form, kept
 * in a guarded pointer that DoDestroy clears. InitForm comes first: it creates the form through
 * frmVoredirClass, checks that program and host share one dependency version, hands the host
 * object to the session and chains the form's show, hide, destroy and close handlers.
 * SetStartCondition and SetRunMode then configure the form, and ShowFormModal runs it and frees
 * it. DoDestroy copies the form's result into the controller before the pointer is cleared, so
 * results outlive the form.
 */
#include "host/DLLMTCtrller.h"

#include "core/Automation.h"
#include "core/Dialogs.h"
#include "core/ErrorText.h"
#include "core/Exception.h"
#include "forms/VoredirCF.h"
#include "host/DLLFunc.h"
#include "session/Brokers.h"

using tessaro::Exception;
using tessaro::Variant;

namespace {
// Runs during static initialisation, so GetController can create this controller as soon as the
// library is loaded.
const bool controllerClassRegistered = [] {
    DLLControllerClass = []() -> TDLLBaseController * { return new TDLLMTCtrller; };
    return true;
}();

const QString sProgramTooOld = QStringLiteral("This program's version is too old, please update.");
const QString sHostTooOld = QStringLiteral("HelmWorkCenter version too old,please update.");
const QString sHostTooOldFinal = QStringLiteral("HelmWorkCenter version too old,please update!");

void showSimpleMessage(const QString &text)
{
    tessaro::Dialogs::message(tessaro::DialogKind::Plain, text);
}
} // namespace

TDLLMTCtrller::TDLLMTCtrller() = default;

TDLLMTCtrller::~TDLLMTCtrller()
{
    FreeForm(false);
}

TfrmVoredir *TDLLMTCtrller::Form() const
{
    return m_form.data();
}

QString TDLLMTCtrller::GetTitle()
{
    return m_form ? m_form->TitleText() : QString();
}

bool TDLLMTCtrller::GetVisible()
{
    return m_form && m_form->isVisible();
}

void TDLLMTCtrller::SetVisible(bool visible)
{
    if (!m_form)
        return;
    if (!visible) {
        m_form->hide();
        return;
    }
    if (m_form->isMinimized())
        m_form->showNormal();
    m_form->show();
    m_form->raise();
    m_form->activateWindow();
}

quintptr TDLLMTCtrller::GetHandle()
{
    return m_form ? quintptr(m_form->winId()) : 0;
}

void TDLLMTCtrller::checkVersion()
{
    try {
        const tessaro::AutomationRef host = HostObject.toObject();
        if (!host)
            throw Exception(QStringLiteral("The host object is missing"));
        // Compared as numbers, so that 8000.4 is a different generation, not 8000.
        if (DependencyVersion < host->getProperty(QStringLiteral("DependencyVersion")).toDouble()) {
            showSimpleMessage(sProgramTooOld);
            throw Exception(sProgramTooOld);
        }
        if (DependencyVersion > host->getProperty(QStringLiteral("DependencyVersion")).toDouble()) {
            showSimpleMessage(sHostTooOld);
            throw Exception(sHostTooOld);
        }
    } catch (const std::exception &e) {
        showSimpleMessage(sHostTooOldFinal);
        throw Exception(sHostTooOldFinal + tessaro::messageOf(e));
    }
}

void TDLLMTCtrller::chainEvents()
{
    // Without this guard a second call would save the installed wrappers as the saved handlers,
    // and each wrapper would then call itself.
    if (m_chained)
        return;
    m_chained = true;
    m_savedOnShow = m_form->onShow();
    // Each wrapper calls the form's own handler first, then notifies the host.
    m_form->setOnShow([this](QObject *sender) { DoShow(sender); });
    m_savedOnHide = m_form->onHide();
    m_form->setOnHide([this](QObject *sender) { DoHide(sender); });
    m_savedOnDestroy = m_form->onDestroy();
    m_form->setOnDestroy([this](QObject *sender) { DoDestroy(sender); });
    m_savedOnClose = m_form->onClose();
    m_form->setOnClose([this](QObject *sender, TCloseAction &action) { DoClose(sender, action); });
}

int TDLLMTCtrller::InitForm(Variant &startArray)
{
    if (!m_form) {
        if (!frmVoredirClass)
            throw Exception(QStringLiteral("ORV DLL Internal Error :\rNot Assign \"frmVoredirClass\" varible"));
        m_form = frmVoredirClass(nullptr);
        // A new form has no wrappers yet, so chaining must run for it.
        m_chained = false;
        // Set before the version check and the session setup, so both already see the module's
        // path.
        m_form->SetModuleFileName(ModuleFilePath());
        checkVersion();
        m_form->Brokers()->SetHostManager(HostObject);
        DoCreated();
        chainEvents();
    }
    // 0 when InitWithParams accepts the start array, -1 otherwise.
    return m_form->InitWithParams(startArray) ? 0 : -1;
}

int TDLLMTCtrller::SetStartCondition(Variant &value)
{
    if (!m_form || value.isNull() || !value.isArray())
        return -1;
    try {
        // Element 1 carries the condition: ["x", ["ABC", 5]] sets the start text "ABC" and the
        // start value 5, while ["x", "ABC"] sets only the text. A std::exception raised while
        // reading an element gives -1.
        const Variant &element = value.at(1);
        if (element.isArray()) {
            m_form->SetStartText(element.at(0).toString());
            m_form->SetStartValue(element.at(1));
        } else {
            m_form->SetStartText(element.toString());
        }
        return 0;
    } catch (const std::exception &) {
        return -1;
    }
}

quint16 TDLLMTCtrller::NarrowOperations(quint16 allowed, int flags)
{
    // flag bit -> operation element removed when the bit is clear
    static constexpr struct {
        int flag;
        quint16 element;
    } table[] = {
            {0x01, 1 << 0}, // add
            {0x02, 1 << 3}, // delete
            {0x04, 1 << 2}, // query
            {0x08, 1 << 1}, // edit
            {0x10, 1 << 4}, // print
            {0x20, 1 << 5}, // confirm
            {0x40, 1 << 6}, // unconfirm
            {0x80, 1 << 7}, // void
    };
    // With allowed 511 and flags 0x05, the edit, delete, print, confirm, unconfirm and void
    // elements (250 in all) are cleared, leaving 261; bit 256 has no entry, so it is never
    // cleared.
    for (const auto &entry : table) {
        if ((flags & entry.flag) == 0)
            allowed &= quint16(~entry.element);
    }
    return allowed;
}

quint8 TDLLMTCtrller::RunModeOf(int hostMode)
{
    // Modes 1-5, 7 and 8 pass unchanged; 10 gives 9, 12 gives 10, 13 gives 11, and any other mode,
    // such as 6, gives 0.
    switch (hostMode) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 7:
    case 8: return quint8(hostMode);
    case 10: return 9;
    case 12: return 10;
    case 13: return 11;
    default: return 0;
    }
}

int TDLLMTCtrller::SetRunMode(int mode, int flags, Variant &parameter)
{
    if (!m_form)
        return -1;
    m_form->SetAllowedOperations(NarrowOperations(m_form->AllowedOperations(), flags));
    // The operations are narrowed before UpdateCommands, so the commands follow the narrowed set.
    m_form->UpdateCommands();
    m_form->SetRunMode(RunModeOf(mode));
    // Tested against the host's mode, not the mapped one: host mode 10 stores the parameter
    // although the form's run mode becomes 9.
    if (mode == 7 || mode == 8 || mode == 10)
        m_form->SetRunParam(parameter);
    return 0;
}

Variant TDLLMTCtrller::ShowFormModal()
{
    if (!m_form)
        return {};
    m_form->ShowModal();
    // The modal run may have destroyed the form; DoDestroy then cleared the pointer and left the
    // form's result in ResultValue.
    const Variant result = m_form ? m_form->ResultValue() : ResultValue;
    FreeForm(false);
    return result;
}

void TDLLMTCtrller::FreeForm(bool silent)
{
    if (!m_form || m_form->isDestroying())
        return;
    // A form that already closed itself and waits for its deferred free
    // has had its close handling; free it without a second close.
    if (!silent && !m_form->isReleased()) {
        TCloseAction action = caHide;
        DoClose(m_form, action);
    }
    // Checked again because the close handling may already have destroyed the form and cleared the
    // pointer.
    if (m_form)
        m_form->Free();
}

int TDLLMTCtrller::GetSessionInfo(Variant &info)
{
    if (!m_form)
        return -1;
    const TBrokers *brokers = m_form->Brokers();
    // Order: user id, company id, program code, program name.
    info = Variant::array(4);
    info[0] = brokers->UserId();
    info[1] = brokers->CompanyId();
    info[2] = brokers->ProgramCode();
    info[3] = brokers->ProgramName();
    return 0;
}

bool TDLLMTCtrller::IsFormFree()
{
    return !m_form;
}

void TDLLMTCtrller::DoShow(QObject *sender)
{
    if (m_savedOnShow)
        m_savedOnShow(sender);
    Notify(ncShow);
}

void TDLLMTCtrller::DoHide(QObject *sender)
{
    if (m_savedOnHide)
        m_savedOnHide(sender);
    Notify(ncHide);
}

void TDLLMTCtrller::DoDestroy(QObject *sender)
{
    if (m_form) {
        // Copied while the form still exists, so the host and ShowFormModal can read the result
        // after it is gone.
        ResultCode = m_form->ResultCode();
        ResultValue = m_form->ResultValue();
        if (m_savedOnDestroy)
            m_savedOnDestroy(sender);
        Notify(ncDestroy);
    }
    // Cleared even when no form was set, so IsFormFree then reports true.
    m_form.clear();
}

void TDLLMTCtrller::DoClose(QObject *sender, TCloseAction &action)
{
    if (m_savedOnClose)
        m_savedOnClose(sender, action);
    Notify(ncClose);
}

/*
 * Wraps one module controller. start() creates it from the module's factory, hands it the host
 * object and a notify callback, and initialises it with a five-item start array. It then applies
 * the start condition and run mode and shows the form, modal or not. Each notification becomes the
 * notified signal, and ncDestroy also emits finished with the controller's result code.
 */
#include "ProgramRunner.h"

#include "core/Exception.h"

#include <QWidget>

using tessaro::Variant;

ProgramRunner::ProgramRunner(GetControllerFunc getController, tessaro::AutomationRef host, QObject *parent)
    : QObject(parent)
    , m_getController(getController)
    , m_host(std::move(host))
{
}

ProgramRunner::~ProgramRunner()
{
    // The callback is cleared so that a later notification from the controller cannot reach this
    // runner once it is destroyed.
    if (m_controller)
        m_controller->OnNotify = nullptr;
}

int ProgramRunner::start(const StartParams &params, QString *error)
{
    m_programCode = params.programCode;
    try {
        m_controller.reset(m_getController());
    } catch (const std::exception &e) {
        if (error)
            *error = QString::fromUtf8(e.what());
        return NoController;
    }
    if (!m_controller) {
        if (error)
            *error = tr("The module gave no controller.");
        return NoController;
    }
    // Failures up to and including InitForm report InitFailed; from this point on, an exception
    // reports Unexpected.
    int failure = InitFailed;
    try {
        m_controller->HostObject = Variant(m_host);
        m_controller->OnNotify = [this](int code, TDLLBaseController *) {
            emit notified(code);
            if (code == ncDestroy)
                emit finished(m_controller->ResultCode);
        };
        // Start array layout: 0 user, 1 company, 2 database, 3 main window handle as a number, 4
        // extra.
        Variant startArray = Variant::array(5);
        startArray[0] = params.userId;
        startArray[1] = params.companyId;
        startArray[2] = params.databaseName;
        startArray[3] = qint64(params.mainWindow);
        startArray[4] = params.extra;
        if (m_controller->InitForm(startArray) != 0) {
            if (error)
                *error = tr("The program could not initialise its window.");
            m_controller->FreeForm(true);
            return InitFailed;
        }
        failure = Unexpected;
        if (!params.startCondition.isEmpty()) {
            Variant condition = params.startCondition;
            m_controller->SetStartCondition(condition);
        }
        Variant parameter = params.runParameter;
        m_controller->SetRunMode(params.runMode, params.operationFlags, parameter);
        if (params.modal)
            m_modalResult = m_controller->ShowFormModal();
        else
            m_controller->SetVisible(true);
        return Started;
    } catch (const tessaro::Exception &e) {
        if (error)
            *error = e.message();
    } catch (const std::exception &e) {
        if (error)
            *error = QString::fromUtf8(e.what());
    }
    // Any exception frees the half-started form before the failure code is returned.
    if (m_controller)
        m_controller->FreeForm(true);
    return failure;
}

QWidget *ProgramRunner::window() const
{
    if (!m_controller || m_controller->IsFormFree())
        return nullptr;
    // Looks up the module's window by its native handle; the result is null when no QWidget in
    // this process has that handle.
    return QWidget::find(WId(m_controller->GetHandle()));
}

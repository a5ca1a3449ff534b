#pragma once

#include "controller/DLLBaseController.h"
#include "core/Automation.h"

#include <QObject>

#include <memory>

class QWidget;

// Drives one module's controller through its life: create, initialise with
// the start array, set start condition and run mode, show, and free it once
// the module's window is gone.
class ProgramRunner : public QObject
{
    Q_OBJECT
public:
    // Results of start(), the negative ones as ExecWork reports them.
    enum StartResult : int {
        Started = 0,
        NoController = -2,  // GetController failed
        InitFailed = -6,    // the window refused to initialise
        Unexpected = -7,    // anything else raised while starting
    };

    struct StartParams {
        QString programCode;
        QString userId;
        QString companyId;
        QString databaseName;
        quintptr mainWindow = 0;
        tessaro::Variant extra = QString();
        int runMode = 0;
        int operationFlags = 0xFF;
        tessaro::Variant runParameter;
        tessaro::Variant startCondition; // [x, text] or [x, [text, value]]; empty: none
        bool modal = false;
    };

    ProgramRunner(GetControllerFunc getController, tessaro::AutomationRef host, QObject *parent = nullptr);
    ~ProgramRunner() override;

    // Creates the controller and shows the module's window; a negative
    // StartResult with the error text when the module refused to start. A
    // modal start returns once the window is gone, its result in modalResult().
    int start(const StartParams &params, QString *error);

    const QString &programCode() const { return m_programCode; }
    TDLLBaseController *controller() const { return m_controller.get(); }
    // The module's main window, while it exists.
    QWidget *window() const;
    const tessaro::Variant &modalResult() const { return m_modalResult; }

signals:
    void notified(int code);
    void finished(int resultCode);

private:
    GetControllerFunc m_getController;
    tessaro::AutomationRef m_host;
    std::unique_ptr<TDLLBaseController> m_controller;
    QString m_programCode;
    tessaro::Variant m_modalResult;
};

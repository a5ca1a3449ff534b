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
    struct StartParams {
        QString userId;
        QString companyId;
        QString databaseName;
        quintptr mainWindow = 0;
        tessaro::Variant extra = QString();
        int runMode = 0;
        int operationFlags = 0xFF;
        tessaro::Variant runParameter;
        tessaro::Variant startCondition; // [x, text] or [x, [text, value]]; empty: none
    };

    ProgramRunner(GetControllerFunc getController, tessaro::AutomationRef host, QObject *parent = nullptr);
    ~ProgramRunner() override;

    // Creates the controller and shows the module's window; false with the
    // error text when the module refused to start.
    bool start(const StartParams &params, QString *error);

    TDLLBaseController *controller() const { return m_controller.get(); }
    // The module's main window, while it exists.
    QWidget *window() const;

signals:
    void notified(int code);
    void finished(int resultCode);

private:
    GetControllerFunc m_getController;
    tessaro::AutomationRef m_host;
    std::unique_ptr<TDLLBaseController> m_controller;
};

#pragma once

#include "ProgramRunner.h"

#include <QHash>
#include <QList>
#include <QObject>

#include <functional>
#include <memory>

class ModuleLoader;

// Opens programs by code: finds and loads the module file once, checks the
// right to run the program, and keeps a runner for each open program until
// its window is gone. Several programs may be open at once.
class ProgramLauncher : public QObject
{
    Q_OBJECT
public:
    // The results ExecWork reports, 0 when the program started.
    enum Result : int {
        Started = 0,
        MissingModule = -1,
        LoadFailed = -2,
        NoServices = -3,
        RightsError = -4,
        NoRight = -5,
        InitFailed = -6,
        Unexpected = -7,
    };
    // 0 when the session may run the program, else NoServices, RightsError or NoRight.
    using RightsCheck = std::function<int(const QString &programCode, QString *error)>;
    using HostObject = std::function<tessaro::AutomationRef()>;

    ProgramLauncher(QString moduleDir, HostObject host, QObject *parent = nullptr);
    ~ProgramLauncher() override;

    const QString &moduleDir() const { return m_moduleDir; }
    void setRightsCheck(RightsCheck check) { m_rightsCheck = std::move(check); }

    // Opens params.programCode; the error text of a failure in lastError().
    int open(const ProgramRunner::StartParams &params, tessaro::Variant *modalResult = nullptr);
    QString lastError() const { return m_lastError; }

    QList<ProgramRunner *> running() const { return m_running; }
    // Frees every open program's window.
    void closeAll();

signals:
    void programShown(ProgramRunner *runner);
    void programClosed(const QString &programCode, int resultCode);

private:
    ModuleLoader *loaderFor(const QString &programCode, int *failure);

    QString m_moduleDir;
    HostObject m_host;
    RightsCheck m_rightsCheck;
    QHash<QString, std::shared_ptr<ModuleLoader>> m_loaders;
    QList<ProgramRunner *> m_running;
    QString m_lastError;
};

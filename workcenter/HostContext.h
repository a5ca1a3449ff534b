#pragma once

#include "HostSession.h"
#include "help/HelpWindow.h"
#include "services/BackEndLink.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <memory>

class DocumentPrinter;
class HelpPages;
class HostManager;
class ProgramLauncher;

// Everything one host process shares: the session, the back end, the
// automation manager and its services, the open programs, printing and help.
class HostContext : public QObject
{
    Q_OBJECT
public:
    struct Options {
        QString moduleDir;
        QString helpDir;
        QString userDefaultsFile; // "UserDef.ini"; empty: none
        QString server;           // HOST:PORT; empty: in-process
    };

    explicit HostContext(const Options &options, QObject *parent = nullptr);
    ~HostContext() override;

    HostSession &session() { return m_session; }
    const HostSession &session() const { return m_session; }

    // A back end is there: set, or registered by program id.
    bool hasBackEnd() const;
    // Connects on first use; raises tessaro::Exception when there is none.
    tessaro::AutomationRef backEnd();
    void setBackEnd(tessaro::AutomationRef backEnd) { m_backEnd = std::move(backEnd); }
    BackEndLink backEndLink();

    std::shared_ptr<HostManager> manager() const { return m_manager; }
    ProgramLauncher &launcher() { return *m_launcher; }
    DocumentPrinter &printer() { return *m_printer; }
    const HelpPages &helpPages() const { return *m_help; }
    HelpWindow *helpWindow();

    void setMainWindow(QWidget *window) { m_mainWindow = window; }
    QWidget *mainWindow() const { return m_mainWindow; }
    quintptr mainWindowHandle() const;

    // Whether the session may run a program, as the launcher asks it.
    int checkRight(const QString &programCode, QString *error);

    // Registers "HelmWorkCenter.Manager" so that modules started without a
    // host create this context's manager.
    void registerManager();

private:
    HostSession m_session;
    tessaro::AutomationRef m_backEnd;
    std::shared_ptr<HostManager> m_manager;
    std::unique_ptr<ProgramLauncher> m_launcher;
    std::unique_ptr<DocumentPrinter> m_printer;
    std::unique_ptr<HelpPages> m_help;
    QPointer<HelpWindow> m_helpWindow;
    QPointer<QWidget> m_mainWindow;
};

// The stand-alone start: registers "HelmWorkCenter.Manager" with a context of
// its own, made at the first creation, for a module started without the host.
void RegisterHelmWorkCenterManager();

/*
 * Holds what a host session shares: the program launcher, the document printer, the help pages,
 * the back end, connected on first use, and the HostManager that modules reach as
 * HelmWorkCenter.Manager. The launcher and printer get callbacks into this object instead of fixed
 * references, so the back end connects only when first needed and the manager is read when a
 * program asks for it. checkRight links the launcher to the back end's list of programs.
 */
#include "HostContext.h"

#include "BackEnd.h"
#include "HostManager.h"
#include "HostPaths.h"
#include "ProgramLauncher.h"
#include "SessionCalls.h"
#include "help/HelpPages.h"
#include "help/HelpWindow.h"
#include "printing/DocumentPrinter.h"
#include "printing/VoucherDefaults.h"

#include "core/Exception.h"

#include <QCoreApplication>
#include <QWidget>

// The launcher's lambda reads m_manager only when it is called, so it sees the manager set in the
// body below.
HostContext::HostContext(const Options &options, QObject *parent)
    : QObject(parent)
    , m_launcher(std::make_unique<ProgramLauncher>(options.moduleDir, [this] { return tessaro::AutomationRef(m_manager); }))
    , m_printer(std::make_unique<DocumentPrinter>(backEndLink()))
    , m_help(std::make_unique<HelpPages>(options.helpDir))
{
    m_session.server = options.server;
    m_manager = std::make_shared<HostManager>(*this);
    m_printer->setDefaultsFile(options.userDefaultsFile);
    m_launcher->setRightsCheck([this](const QString &code, QString *error) { return checkRight(code, error); });
}

HostContext::~HostContext()
{
    // Programs go before the manager they call.
    m_launcher->closeAll();
    delete m_helpWindow.data();
}

bool HostContext::hasBackEnd() const
{
    return m_backEnd || BackEnd::isAvailable();
}

tessaro::AutomationRef HostContext::backEnd()
{
    // Connects only once. A failed connect throws and leaves m_backEnd empty, so the next call
    // tries again.
    if (!m_backEnd)
        m_backEnd = BackEnd::connect();
    return m_backEnd;
}

BackEndLink HostContext::backEndLink()
{
    return [this] { return backEnd(); };
}

HelpWindow *HostContext::helpWindow()
{
    if (!m_helpWindow)
        m_helpWindow = new HelpWindow;
    return m_helpWindow;
}

quintptr HostContext::mainWindowHandle() const
{
    return m_mainWindow ? quintptr(m_mainWindow->winId()) : 0;
}

int HostContext::checkRight(const QString &programCode, QString *error)
{
    // Without a back end there is no login and nothing to check against: the
    // development start that opens a module directly.
    if (!hasBackEnd())
        return ProgramLauncher::Started;
    tessaro::AutomationRef services;
    try {
        services = backEnd();
    } catch (const tessaro::Exception &e) {
        *error = e.message();
        return ProgramLauncher::NoServices;
    }
    QList<SessionCalls::Program> programs;
    try {
        // A failure to list programs is reported as RightsError, kept apart from NoServices when
        // no connection could be made.
        programs = SessionCalls::programs(services, m_session);
    } catch (const tessaro::Exception &e) {
        *error = e.message();
        return ProgramLauncher::RightsError;
    }
    // A program runs only if its code exactly matches a listed code; QString comparison is
    // case-sensitive.
    for (const SessionCalls::Program &program : programs)
        if (program.code == programCode)
            return ProgramLauncher::Started;
    *error = QCoreApplication::translate("HostContext", "%1 may not run %2.").arg(m_session.userId, programCode);
    return ProgramLauncher::NoRight;
}

void HostContext::registerManager()
{
    // A weak_ptr keeps the factory from holding the manager alive after the context is gone. Any
    // creation after that throws EOleError.
    const std::weak_ptr<HostManager> manager = m_manager;
    tessaro::RegisterOleFactory(QStringLiteral("HelmWorkCenter.Manager"), [manager]() -> tessaro::AutomationRef {
        if (auto alive = manager.lock())
            return alive;
        throw tessaro::EOleError(QStringLiteral("HelmWorkCenter.Manager is no longer available"));
    });
}

void RegisterHelmWorkCenterManager()
{
    tessaro::RegisterOleFactory(QStringLiteral("HelmWorkCenter.Manager"), []() -> tessaro::AutomationRef {
        // The static context is built on the first creation only and parented to the application
        // object, so every later creation returns the same manager.
        static HostContext *context = [] {
            HostContext::Options options;
            options.moduleDir = QCoreApplication::applicationDirPath();
            options.helpDir = HostPaths::helpDir();
            options.userDefaultsFile = VoucherDefaults::defaultFileName();
            return new HostContext(options, QCoreApplication::instance());
        }();
        return context->manager();
    });
}

#include "HostProgram.h"

#include "HostContext.h"
#include "HostPaths.h"
#include "ModuleLoader.h"
#include "ProgramLauncher.h"
#include "SessionCalls.h"
#include "printing/VoucherDefaults.h"
#include "ui/LoginWindow.h"
#include "ui/MainMenuWindow.h"
#include "ui/MessageCentre.h"

#include "environment/StewardIni.h"

#include "core/Dialogs.h"
#include "core/Exception.h"
#include "core/IniFile.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

QString languageOf(const QString &displayCodePage)
{
    if (displayCodePage == QLatin1String("950"))
        return QStringLiteral("CHT");
    if (displayCodePage == QLatin1String("437"))
        return QStringLiteral("ENG");
    return QStringLiteral("CHS");
}

// Without a back end the menu lists the module files next to the host.
QList<SessionCalls::Program> modulePrograms(const QString &folder)
{
    QList<SessionCalls::Program> programs;
    const QStringList files = QDir(folder).entryList({QStringLiteral("*C.so")}, QDir::Files, QDir::Name);
    for (const QString &file : files) {
        const QString code = file.chopped(4);
        if (ModuleLoader::isValidProgramCode(code))
            programs << SessionCalls::Program{code, QString(), code + QLatin1Char('C')};
    }
    return programs;
}

} // namespace

HostProgram::HostProgram(const Options &options, QObject *parent)
    : QObject(parent)
    , m_options(options)
{
    HostContext::Options contextOptions;
    contextOptions.moduleDir = options.moduleDir;
    contextOptions.helpDir = HostPaths::helpDir();
    contextOptions.userDefaultsFile = VoucherDefaults::defaultFileName();
    contextOptions.server = options.server;
    m_context = std::make_unique<HostContext>(contextOptions);
    m_context->registerManager();
    HostSession &session = m_context->session();
    session.companyId = options.companyId;
    session.userId = options.userId;
    session.databaseName = options.databaseName;
    session.language = languageOf(TStewardIniC().UICodePage());
}

HostProgram::~HostProgram()
{
    m_context->launcher().closeAll();
    tessaro::UnregisterOleFactory(QStringLiteral("HelmWorkCenter.Manager"));
}

void HostProgram::fail(const QString &text)
{
    std::fprintf(stderr, "helmworkcenter: %s\n", qPrintable(text));
    if (m_options.screenshot.isEmpty())
        tessaro::Dialogs::message(tessaro::DialogKind::Error, text, QStringLiteral("HelmWorkCenter"));
    m_exitCode = 1;
}

bool HostProgram::headlessPassword(QString *password, QString *error) const
{
    if (!m_options.passwordFile.isEmpty()) {
        QFile file(m_options.passwordFile);
        if (!file.open(QIODevice::ReadOnly)) {
            *error = tr("Cannot read the password file %1.").arg(m_options.passwordFile);
            return false;
        }
        *password = QString::fromUtf8(file.readLine()).remove(QLatin1Char('\n')).remove(QLatin1Char('\r'));
        return true;
    }
    // The demo start logs in with the demo data's settings.
    const tessaro::IniFile demo(HostPaths::demoLoginFile());
    if (!demo.contains(QStringLiteral("Login"), QStringLiteral("Password"))) {
        *error = tr("No password: give --password-file FILE.");
        return false;
    }
    *password = demo.value(QStringLiteral("Login"), QStringLiteral("Password"));
    return true;
}

bool HostProgram::logIn()
{
    HostSession &session = m_context->session();
    if (!m_context->hasBackEnd()) {
        std::fprintf(stderr, "helmworkcenter: no application server services registered; "
                             "opening programs without a login\n");
        return true;
    }
    try {
        const tessaro::AutomationRef backEnd = m_context->backEnd();
        const bool headless = !m_options.passwordFile.isEmpty() || !m_options.screenshot.isEmpty();
        if (!headless)
            return LoginWindow::login(backEnd, session);
        if (m_options.passwordFile.isEmpty()) {
            const tessaro::IniFile demo(HostPaths::demoLoginFile());
            session.companyId = demo.value(QStringLiteral("Login"), QStringLiteral("Company"), session.companyId);
            session.userId = demo.value(QStringLiteral("Login"), QStringLiteral("User"), session.userId);
        }
        QString password;
        QString error;
        if (!headlessPassword(&password, &error)
            || !SessionCalls::login(backEnd, session.companyId, session.userId, password, session, &error)) {
            fail(error);
            return false;
        }
        return true;
    } catch (const tessaro::Exception &e) {
        fail(e.message());
        return false;
    }
}

void HostProgram::fillMenu()
{
    const HostSession &session = m_context->session();
    QList<SessionCalls::Program> programs;
    if (session.loggedIn) {
        try {
            programs = SessionCalls::programs(m_context->backEnd(), session);
        } catch (const tessaro::Exception &e) {
            fail(e.message());
        }
    } else {
        programs = modulePrograms(m_context->launcher().moduleDir());
    }
    m_menu->setPrograms(programs);
    QString text = tr("User %1 · company %2 · database %3")
                           .arg(session.userName.isEmpty() ? session.userId : session.userName, session.companyId,
                                session.databaseName);
    if (!session.server.isEmpty())
        text += tr(" · server %1").arg(session.server);
    m_menu->setSessionText(text);
}

int HostProgram::openProgram(const QString &code, const QString &condition)
{
    const HostSession &session = m_context->session();
    ProgramRunner::StartParams params;
    params.programCode = code;
    params.userId = session.userId;
    params.companyId = session.companyId;
    params.databaseName = session.databaseName;
    params.mainWindow = m_context->mainWindowHandle();
    if (!condition.isEmpty())
        params.startCondition = tessaro::Variant::fromList({0, condition});
    ProgramLauncher &launcher = m_context->launcher();
    const int result = launcher.open(params);
    if (result != ProgramLauncher::Started)
        fail(tr("%1 could not be opened (%2): %3").arg(code).arg(result).arg(launcher.lastError()));
    return result;
}

void HostProgram::takeScreenshot(ProgramRunner *runner)
{
    if (m_screenshotTaken)
        return;
    m_screenshotTaken = true;
    // Let the window lay itself out and paint before the picture is taken.
    QTimer::singleShot(300, this, [this, runner] {
        QWidget *window = runner->window();
        if (!window || !window->grab().save(m_options.screenshot, "PNG")) {
            std::fprintf(stderr, "helmworkcenter: could not save %s\n", qPrintable(m_options.screenshot));
            m_exitCode = 1;
        } else {
            std::printf("helmworkcenter: saved window \"%s\" to %s\n", qPrintable(window->windowTitle()),
                        qPrintable(m_options.screenshot));
            std::fflush(stdout);
        }
        QCoreApplication::exit(m_exitCode);
    });
}

int HostProgram::run()
{
    if (!logIn())
        return m_exitCode;

    m_menu = std::make_unique<MainMenuWindow>();
    m_context->setMainWindow(m_menu.get());
    fillMenu();
    connect(m_menu.get(), &MainMenuWindow::programRequested, this, [this](const QString &code) {
        openProgram(code, QString());
    });
    connect(m_menu->messageCentre(), &MessageCentre::linkActivated, this, [this](const QUrl &url) {
        MessageCentre::Link link;
        if (!MessageCentre::parseLink(url, &link))
            return;
        if (link.companyId.compare(m_context->session().companyId, Qt::CaseInsensitive) != 0) {
            tessaro::Dialogs::message(tessaro::DialogKind::Information,
                                      tr("The message belongs to company %1.").arg(link.companyId));
            return;
        }
        openProgram(link.programCode, link.condition);
    });
    connect(m_menu.get(), &MainMenuWindow::closing, this, [] { QCoreApplication::exit(0); });

    const bool screenshot = !m_options.screenshot.isEmpty();
    if (screenshot)
        connect(&m_context->launcher(), &ProgramLauncher::programShown, this, &HostProgram::takeScreenshot);
    else
        m_menu->show();

    QString program = m_options.programCode.trimmed().toUpper();
    if (program.isEmpty() && screenshot)
        program = QStringLiteral("CNDI02");
    if (!program.isEmpty() && openProgram(program, QString()) != ProgramLauncher::Started && screenshot)
        return m_exitCode;
    m_exitCode = 0;
    const int loopResult = QCoreApplication::exec();
    return m_exitCode ? m_exitCode : loopResult;
}

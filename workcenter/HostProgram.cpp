/*
 * Drives one host run. The constructor builds the HostContext, registers the manager and fills the
 * session from the options and the stored UI code page; start() then either captures the login
 * window or logs in, builds the main menu and opens a requested program. A password file or a
 * screenshot makes the login headless, and a screenshot run ends the event loop itself once the
 * picture is saved. The menu's actions for logging out, switching company, help and messages all
 * act on the same context. m_exitCode is set to 1 by fail() and by a failed picture, and run()
 * prefers a non-zero value over the event loop's result.
 */
#include "HostProgram.h"

#include "BackEnd.h"
#include "HostContext.h"
#include "HostPaths.h"
#include "ModuleLoader.h"
#include "NetworkServer.h"
#include "ProgramLauncher.h"
#include "SessionCalls.h"
#include "help/HelpPages.h"
#include "printing/VoucherDefaults.h"
#include "ui/HostTexts.h"
#include "ui/ApplicationLanguage.h"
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
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>

#include <cstdio>

namespace {

// A start without the login window uses the stand-alone start's ids when
// none are given.
void fillDefaultIds(HostSession &session)
{
    // Only empty ids are filled, so ids from the options or the demo file stand.
    if (session.companyId.isEmpty())
        session.companyId = QStringLiteral("OWJnez49");
    if (session.userId.isEmpty())
        session.userId = QStringLiteral("KL");
}

// Without a back end the menu lists the module files next to the host.
QList<SessionCalls::Program> modulePrograms(const QString &folder)
{
    QList<SessionCalls::Program> programs;
    // Only files ending in "C.so" are listed, sorted by name.
    const QStringList files = QDir(folder).entryList({ QStringLiteral("*C.so") }, QDir::Files, QDir::Name);
    for (const QString &file : files) {
        // Drops the trailing "C.so": "XY01C.so" gives the code "XY01", and the entry's third field
        // becomes "XY01C".
        const QString code = file.chopped(4);
        // A name that fails the loader's check is left out of the menu.
        if (ModuleLoader::isValidProgramCode(code))
            programs << SessionCalls::Program { code, QString(), code + QLatin1Char('C') };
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
    // Registered right after the context is made, before any program is opened.
    m_context->registerManager();
    HostSession &session = m_context->session();
    // These ids may be empty here; logIn fills whatever is still missing.
    session.companyId = options.companyId;
    session.userId = options.userId;
    session.databaseName = options.databaseName;
    session.language = ApplicationLanguage::apply(TStewardIniC().UICodePage());
}

HostProgram::~HostProgram()
{
    // The move callback captures this and calls showSession on the menu, so it is cleared first;
    // then the open programs are closed and the factory is unregistered.
    NetworkServer::onMove(nullptr, {});
    m_context->launcher().closeAll();
    tessaro::UnregisterOleFactory(QStringLiteral("HelmWorkCenter.Manager"));
}

void HostProgram::fail(const QString &text)
{
    // Always written to stderr; the dialog appears only without a screenshot, so a picture run
    // never stops on a dialog.
    std::fprintf(stderr, "helmworkcenter: %s\n", qPrintable(text));
    if (m_options.screenshot.isEmpty())
        tessaro::Dialogs::message(tessaro::DialogKind::Error, text, QStringLiteral("HelmWorkCenter"));
    // Any failure sets the exit code to 1.
    m_exitCode = 1;
}

bool HostProgram::headlessPassword(QString *password, QString *error) const
{
    // A password file wins over the demo file; only its first line is used, with line ends
    // removed, so "secret\r\n" becomes "secret".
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
    // Without a Password entry in the demo file there is no password, and the error points to the
    // password-file option.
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
    // Without a back end there is no login at all; loggedIn stays false, which makes fillMenu list
    // the module files instead.
    if (!m_context->hasBackEnd()) {
        fillDefaultIds(session);
        std::fprintf(stderr,
            "helmworkcenter: no application server services registered; "
            "opening programs without a login\n");
        return true;
    }
    try {
        const tessaro::AutomationRef backEnd = m_context->backEnd();
        // Either option makes the start headless; only an interactive start shows the login
        // window.
        const bool headless = !m_options.passwordFile.isEmpty() || !m_options.screenshot.isEmpty();
        if (!headless)
            return LoginWindow::login(backEnd, session);
        // Only a screenshot start without a password file reads company and user from the demo
        // file, keeping the current ids where the file has no entry.
        if (m_options.passwordFile.isEmpty()) {
            const tessaro::IniFile demo(HostPaths::demoLoginFile());
            session.companyId = demo.value(QStringLiteral("Login"), QStringLiteral("Company"), session.companyId);
            session.userId = demo.value(QStringLiteral("Login"), QStringLiteral("User"), session.userId);
        }
        // The fixed defaults then fill whatever is still empty.
        fillDefaultIds(session);
        QString password;
        QString error;
        // A missing password skips the login call; either failure reports its error through
        // fail().
        if (!headlessPassword(&password, &error)
            || !SessionCalls::login(backEnd, session.companyId, session.userId, password, session, &error)) {
            fail(error);
            return false;
        }
        return true;
    } catch (const tessaro::Exception &e) {
        // Exceptions from connecting or from the login call end the start the same way.
        fail(e.message());
        return false;
    }
}

void HostProgram::fillMenu()
{
    const HostSession &session = m_context->session();
    QList<SessionCalls::Program> programs;
    // Logged in, the menu shows the back end's program list, and a failure there is reported and
    // leaves the list empty; otherwise it shows the module files from the launcher's folder.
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
    // The session line is refreshed on each fill, so a new login or company shows at once.
    showSession();
}

void HostProgram::showSession()
{
    const HostSession &session = m_context->session();
    // The user's name is shown when known, else the id.
    const QString user = session.userName.isEmpty() ? session.userId : session.userName;
    // The server the work is on now, which is not the list's first after a move.
    const QString inUse = NetworkServer::serverInUse();
    m_menu->setSessionText(inUse.isEmpty()
            ? HostTexts::text("User %1 · company %2 · database %3").arg(user, session.companyId, session.databaseName)
            : HostTexts::text("User %1 · company %2 · database %3 · server %4")
                  .arg(user, session.companyId, session.databaseName, inUse));
    // The server passed on is the one in use after a move, else the session's configured one.
    m_menu->setSession(user, session.companyId, inUse.isEmpty() ? session.server : inUse);
}

int HostProgram::openProgram(const QString &code, const QString &condition)
{
    const HostSession &session = m_context->session();
    ProgramRunner::StartParams params;
    params.programCode = code;
    // The same start as a module's ExecWork run but without run mode, modality or run parameter; a
    // failure goes through fail(), so it shows a dialog and sets the exit code.
    params.userId = session.userId;
    params.companyId = session.companyId;
    params.databaseName = session.databaseName;
    params.mainWindow = m_context->mainWindowHandle();
    if (!condition.isEmpty())
        params.startCondition = tessaro::Variant::fromList({ 0, condition });
    ProgramLauncher &launcher = m_context->launcher();
    const int result = launcher.open(params);
    if (result != ProgramLauncher::Started)
        fail(HostTexts::text("%1 could not be opened (%2): %3").arg(code).arg(result).arg(launcher.lastError()));
    return result;
}

void HostProgram::takeScreenshot(ProgramRunner *runner)
{
    // Only the first shown program is captured; later programShown signals change nothing.
    if (m_screenshotTaken)
        return;
    m_screenshotTaken = true;
    captureWindow(runner->window());
}

void HostProgram::captureWindow(QWidget *window)
{
    if (window && !m_options.captureSize.isEmpty()) {
        // "min" resizes to the larger of the minimum size hint and the minimum size; "800x600"
        // splits into 800 and 600; any other value leaves the size alone, and a part that is not a
        // number resizes to 0.
        const QStringList size = m_options.captureSize.split(QLatin1Char('x'));
        if (m_options.captureSize == QLatin1String("min"))
            window->resize(window->minimumSizeHint().expandedTo(window->minimumSize()));
        else if (size.size() == 2)
            window->resize(size.at(0).toInt(), size.at(1).toInt());
    }
    // Let the window lay itself out and paint before the picture is taken.
    QTimer::singleShot(300, this, [this, target = QPointer<QWidget>(window)] {
        // The QPointer becomes null if the window was deleted in the meantime, for instance a
        // login window closed with WA_DeleteOnClose; that counts as a failed picture.
        if (!target || !target->grab().save(m_options.screenshot, "PNG")) {
            std::fprintf(stderr, "helmworkcenter: could not save %s\n", qPrintable(m_options.screenshot));
            m_exitCode = 1;
        } else {
            std::printf("helmworkcenter: saved window \"%s\" to %s\n", qPrintable(target->windowTitle()),
                qPrintable(m_options.screenshot));
            std::fflush(stdout);
        }
        // Ends the event loop with the current exit code, which run() then returns.
        QCoreApplication::exit(m_exitCode);
    });
}

void HostProgram::createMenu()
{
    m_menu = std::make_unique<MainMenuWindow>();
    // The menu becomes the context's main window, whose handle openProgram passes to each started
    // program.
    m_context->setMainWindow(m_menu.get());
    // Re-shows the session line whenever the work moves to another server.
    NetworkServer::onMove(this, [this] { showSession(); });
    connect(m_menu.get(), &MainMenuWindow::programRequested, this,
        [this](const QString &code) { openProgram(code, QString()); });
    // A link that cannot be parsed is ignored; a link for another company, compared without case,
    // only shows a notice and opens nothing.
    connect(m_menu->messageCentre(), &MessageCentre::linkActivated, this, [this](const QUrl &url) {
        MessageCentre::Link link;
        if (!MessageCentre::parseLink(url, &link))
            return;
        if (link.companyId.compare(m_context->session().companyId, Qt::CaseInsensitive) != 0) {
            tessaro::Dialogs::message(tessaro::DialogKind::Information,
                HostTexts::text("The message belongs to company %1.").arg(link.companyId));
            return;
        }
        openProgram(link.programCode, link.condition);
    });
    connect(m_menu.get(), &MainMenuWindow::closeAllRequested, this, [this] { m_context->launcher().closeAll(); });
    connect(m_menu.get(), &MainMenuWindow::logOutRequested, this, [this] { logOut(); });
    connect(m_menu.get(), &MainMenuWindow::switchCompanyRequested, this, [this] { switchCompany(); });
    connect(m_menu.get(), &MainMenuWindow::helpRequested, this, [this] {
        // An empty system and topic ask for the index page; without one, a missing-page notice is
        // shown. The window is shown and raised either way.
        const QUrl index = m_context->helpPages().pageOf(QString(), QString());
        HelpWindow *help = m_context->helpWindow();
        if (index.isEmpty())
            help->showMissing(QString());
        else
            help->showPage(index);
        help->show();
        help->raise();
    });
    // The window menu is rebuilt each time it is about to open, so it always matches the running
    // programs.
    connect(m_menu->windowMenu(), &QMenu::aboutToShow, this, &HostProgram::fillWindowMenu);
    connect(m_menu.get(), &MainMenuWindow::closing, this, [this] {
        // Window state is saved only for a logged-in user or when there is no back end; closing
        // the menu then ends the event loop with 0.
        if (m_context->session().loggedIn || !m_context->hasBackEnd())
            m_menu->saveWindowState(m_context->session().userId);
        QCoreApplication::exit(0);
    });
}

void HostProgram::fillWindowMenu()
{
    QMenu *menu = m_menu->windowMenu();
    // Cleared first so that closed programs disappear; runners without a window are skipped.
    menu->clear();
    const QList<ProgramRunner *> running = m_context->launcher().running();
    for (ProgramRunner *runner : running) {
        QWidget *window = runner->window();
        if (!window)
            continue;
        QAction *action = menu->addAction(window->windowTitle());
        // The window is the connection's context, so the action goes dead once the window is
        // destroyed.
        connect(action, &QAction::triggered, window, [window] {
            window->showNormal();
            window->raise();
            window->activateWindow();
        });
    }
    // With no windows, a disabled entry says so instead of leaving the menu empty.
    if (menu->isEmpty())
        menu->addAction(HostTexts::text("No open programs"))->setEnabled(false);
}

void HostProgram::showMenu()
{
    // Filled and restored for the current user before showing; focus goes to the program list.
    fillMenu();
    m_menu->restoreWindowState(m_context->session().userId);
    m_menu->show();
    m_menu->programList()->setFocus();
}

bool HostProgram::logInAgain(bool companyFirst)
{
    try {
        // companyFirst is passed on to the login window; an exception is reported through fail()
        // and counts as no login.
        return LoginWindow::login(m_context->backEnd(), m_context->session(), companyFirst);
    } catch (const tessaro::Exception &e) {
        fail(e.message());
        return false;
    }
}

bool HostProgram::logOut()
{
    HostSession &session = m_context->session();
    // State is saved under the old user before the session is cleared; programs are closed and the
    // menu hidden before the next login.
    m_menu->saveWindowState(session.userId);
    m_context->launcher().closeAll();
    m_menu->hide();
    session.loggedIn = false;
    session.userName.clear();
    if (m_context->hasBackEnd()) {
        try {
            tessaro::VariantList none;
            // A failed Logout call is only printed; logging out goes on.
            BackEnd::call(m_context->backEnd(), QStringLiteral("Logout"), none);
        } catch (const tessaro::Exception &e) {
            std::fprintf(stderr, "helmworkcenter: %s\n", qPrintable(e.message()));
        }
    }
    // Without a back end, or when the new login is cancelled or fails, the application ends with
    // 0; otherwise the menu is filled again for the new user.
    if (!m_context->hasBackEnd() || !logInAgain(false)) {
        QCoreApplication::exit(0);
        return false;
    }
    showMenu();
    return true;
}

bool HostProgram::switchCompany()
{
    // Without a back end nothing changes, and the answer is the current login state.
    if (!m_context->hasBackEnd())
        return m_context->session().loggedIn;
    // Open programs work in the company they were started in.
    const HostSession before = m_context->session();
    m_menu->saveWindowState(before.userId);
    m_context->launcher().closeAll();
    if (!logInAgain(true)) {
        // A cancelled or failed login puts the copied session back, so the user keeps the old
        // company; the programs closed above stay closed.
        m_context->session() = before;
        return before.loggedIn;
    }
    showMenu();
    return true;
}

bool HostProgram::start()
{
    const bool screenshot = !m_options.screenshot.isEmpty();
    // An empty capture option means "program".
    const QString capture = m_options.capture.isEmpty() ? QStringLiteral("program") : m_options.capture;
    // A login capture prepares and shows the login window without logging in, and the window
    // deletes itself when closed.
    if (screenshot && capture == QLatin1String("login")) {
        try {
            auto *window = new LoginWindow;
            window->setAttribute(Qt::WA_DeleteOnClose);
            LoginWindow::prepare(*window, m_context->backEnd(), m_context->session());
            window->show();
            captureWindow(window);
            return true;
        } catch (const tessaro::Exception &e) {
            fail(e.message());
            return false;
        }
    }
    if (!logIn())
        return false;

    createMenu();
    // A menu capture shows the filled menu and takes its picture; no program is opened.
    if (screenshot && capture == QLatin1String("menu")) {
        showMenu();
        captureWindow(m_menu.get());
        return true;
    }
    // A program capture fills the menu without showing it, and the picture is taken when the
    // launcher first reports a shown program.
    if (screenshot) {
        fillMenu();
        connect(&m_context->launcher(), &ProgramLauncher::programShown, this, &HostProgram::takeScreenshot);
    } else {
        showMenu();
    }

    // The code is trimmed and upper-cased; a screenshot run without a code opens a fixed default
    // program.
    QString program = m_options.programCode.trimmed().toUpper();
    if (program.isEmpty() && screenshot)
        program = QStringLiteral("CNDI02");
    // A failed open ends the start only in a screenshot run; an interactive run keeps the menu
    // open after fail() has shown the error.
    if (!program.isEmpty() && openProgram(program, QString()) != ProgramLauncher::Started && screenshot)
        return false;
    // Reset to 0 here, so a failure reported earlier in an interactive start does not decide the
    // run's exit code.
    m_exitCode = 0;
    return true;
}

int HostProgram::run()
{
    // A start that fails returns its exit code without entering the event loop.
    if (!start())
        return m_exitCode;
    const int loopResult = QCoreApplication::exec();
    // A non-zero m_exitCode, as set by a failed picture, wins over the event loop's result.
    return m_exitCode ? m_exitCode : loopResult;
}

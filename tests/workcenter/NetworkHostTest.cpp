/*
 * Checks the networked host against real application-server daemons, each started on a SQLite
 * folder that was just initialised with three candidates. One test covers parsing of HOST:PORT
 * addresses. One logs in through the login window, first with a wrong password and then with the
 * right one, and reaches the back end and a module's server object over the daemon. One lists a
 * listener that never answers first, and checks that the main window names the daemon actually in
 * use, before and after that daemon is killed. Each network test starts NetworkServer before any
 * back-end call and stops it only after the block holding the back end and host objects has
 * closed.
 */
#include "BackEnd.h"
#include "HostContext.h"
#include "HostProgram.h"
#include "NetworkServer.h"
#include "SessionCalls.h"
#include "ui/HostTexts.h"
#include "ui/LoginWindow.h"

#include "DaemonProcess.h"
#include "support/ScriptedDialogs.h"
#include "ui/MainMenuWindow.h"

#include "core/Exception.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStatusBar>
#include <QTcpServer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using tessaro::server::test::DaemonProcess;

namespace {

TEST(NetworkServerAddress, IsHostColonPort)
{
    // Each case pairs an input with its expected host and port, and a null host marks input that
    // must be refused. Surrounding spaces are trimmed, and an IPv6 address loses its brackets. A
    // missing port, a missing host, port 0, a port above 65535 and a non-numeric port are all
    // refused.
    const struct {
        const char *text;
        const char *host; // nullptr: refused
        int port;
    } cases[] = {
            {"127.0.0.2:21100", "127.0.0.2", 21100},
            {" appserver.example.lan:2110 ", "appserver.example.lan", 2110},
            {"[::1]:21100", "::1", 21100},
            {"127.0.0.2", nullptr, 0},
            {":21100", nullptr, 0},
            {"host:0", nullptr, 0},
            {"host:70000", nullptr, 0},
            {"host:port", nullptr, 0},
    };
    for (const auto &c : cases) {
        NetworkServer::Address address;
        QString error;
        const bool ok = NetworkServer::parse(QString::fromUtf8(c.text), &address, &error);
        EXPECT_EQ(ok, c.host != nullptr) << c.text;
        if (ok) {
            EXPECT_EQ(address.host, QString::fromUtf8(c.host)) << c.text;
            EXPECT_EQ(address.port, c.port) << c.text;
        } else {
            // Only the error text of a refusal is checked: it must name the expected HOST:PORT
            // form.
            EXPECT_TRUE(error.contains(QStringLiteral("HOST:PORT"))) << c.text;
        }
    }
}

// Returns a dialog script that fills the login window with a fixed company and user, sets the
// given password and accepts. The reference dynamic_cast throws std::bad_cast if the dialog shown
// is not a LoginWindow.
ScriptedDialogs::DialogScript typeLogin(const QString &password)
{
    return [=](QDialog &dialog) {
        auto &login = dynamic_cast<LoginWindow &>(dialog);
        login.setCompanyId(QStringLiteral("OWJnez49"));
        login.setUserId(QStringLiteral("KL"));
        login.setPassword(password);
        return int(QDialog::Accepted);
    };
}

// The host against a real daemon: the login window's password opens the
// session, and the back end and the module's server objects are the daemon's.
TEST(NetworkHost, LogsInThroughTheDaemonAndReachesItsObjects)
{
    QTemporaryDir dir;
    QProcess init;
    init.start(QStringLiteral(TESSARO_APPSERVER_BIN),
               {QStringLiteral("--init-db"), dir.filePath(QStringLiteral("db")), QStringLiteral("--candidates"), QStringLiteral("3")});
    // Initialisation gets up to a minute. If it times out or exits non-zero, its standard error is
    // printed with the failure.
    ASSERT_TRUE(init.waitForFinished(60'000) && init.exitCode() == 0) << init.readAllStandardError().toStdString();
    DaemonProcess daemon(dir.path(), QStringLiteral("Driver=sqlite\nFolder=db"));
    ASSERT_TRUE(daemon.start()) << daemon.error().toStdString();
    NetworkServer::start({QStringLiteral("127.0.0.1"), daemon.port()});

    {
        const tessaro::AutomationRef backEnd = BackEnd::connect();
        EXPECT_THROW(SessionCalls::programs(backEnd, HostSession{}), tessaro::Exception); // not logged in yet
        ScriptedDialogs dialogs;
        // Scripts answer the dialogs in the order they were queued: the wrong password first, so
        // the first login is refused, then the right one.
        dialogs.handleDialog(typeLogin(QStringLiteral("guess")));
        dialogs.handleDialog(typeLogin(QStringLiteral("kl-demo")));
        HostSession session;
        ASSERT_TRUE(LoginWindow::login(backEnd, session));
        // Exactly one message box was shown, the one for the refused first attempt.
        ASSERT_EQ(dialogs.messages().size(), 1);
        // The catalogue answers only after a login: the host's own refusal.
        EXPECT_EQ(dialogs.messages().at(0).request.text,
            HostTexts::text("The company, the user id or the password is wrong."));
        EXPECT_TRUE(session.loggedIn);
        EXPECT_EQ(session.databaseName, QStringLiteral("OWJnez49"));

        QStringList codes;
        for (const SessionCalls::Program &program : SessionCalls::programs(backEnd, session))
            codes << program.code;
        EXPECT_TRUE(codes.contains(QStringLiteral("CNDI02"))) << codes.join(QLatin1Char(' ')).toStdString();

        // What the module creates through its connection, even at the loopback address.
        const tessaro::AutomationRef server = tessaro::CreateOleObject(QStringLiteral("QSRV01S.Class1"));
        // Builds Connect's argument list, in which only the user changes between the two calls.
        const auto values = [](const char *user) {
            return tessaro::Variant::fromList({"CNDI02", user, "OWJnez49", "OWJnez49", "1", "Y"});
        };
        EXPECT_EQ(server->call(QStringLiteral("Connect"), values("HR01")).toInt(), 5); // not the login's user
        // Connecting as the logged-in user returns 0, and SvrData then describes the program's
        // table.
        EXPECT_EQ(server->call(QStringLiteral("Connect"), values("KL")).toInt(), 0);
        EXPECT_TRUE(server->call(QStringLiteral("SvrData")).toString().contains(QStringLiteral("M11_TABLE=CNDTA")));
    }
    // Stopped after the block has closed, so the back-end and server references are released
    // first.
    NetworkServer::stop();
    EXPECT_EQ(daemon.terminate(), 0);
}

// A workstation whose list starts with a hung server: the login passes it
// over, and the main window names the server the work is on, also after
// the work moved on to the next one.
TEST(NetworkHost, TheMainWindowNamesTheServerInUse)
{
    QTemporaryDir dir;
    QProcess init;
    init.start(QStringLiteral(TESSARO_APPSERVER_BIN),
        { QStringLiteral("--init-db"), dir.filePath(QStringLiteral("db")), QStringLiteral("--candidates"),
            QStringLiteral("3") });
    ASSERT_TRUE(init.waitForFinished(60'000) && init.exitCode() == 0) << init.readAllStandardError().toStdString();
    // Two daemons in separate directories share the one initialised database through its absolute
    // path, so either can serve the session.
    QTemporaryDir firstDir, secondDir;
    const QString storage = QStringLiteral("Driver=sqlite\nFolder=%1").arg(dir.filePath(QStringLiteral("db")));
    // Held by unique_ptr so it can be killed and destroyed partway through the test.
    auto first = std::make_unique<DaemonProcess>(firstDir.path(), storage);
    DaemonProcess second(secondDir.path(), storage);
    ASSERT_TRUE(first->start()) << first->error().toStdString();
    ASSERT_TRUE(second.start()) << second.error().toStdString();
    QTcpServer hung; // its connections wait in the kernel, never answered
    // Port 0 lets the system pick a free port, which serverPort then reports.
    ASSERT_TRUE(hung.listen(QHostAddress::LocalHost, 0));
    const auto endpoint = [](quint16 port) { return QStringLiteral("127.0.0.1:%1").arg(port); };
    // The order matters: the hung listener comes first, then first, then second. The host should
    // pass over the hung one and settle on first.
    NetworkServer::start({ { QStringLiteral("127.0.0.1"), hung.serverPort() },
        { QStringLiteral("127.0.0.1"), first->port() }, { QStringLiteral("127.0.0.1"), second.port() } });
    {
        HostProgram::Options options;
        options.moduleDir = QStringLiteral(TESSARO_MODULE_DIR);
        // The host program gets the same three endpoints, joined with ';'.
        options.server
            = QStringList { endpoint(hung.serverPort()), endpoint(first->port()), endpoint(second.port()) }.join(
                QLatin1Char(';'));
        HostProgram program(options);
        ScriptedDialogs dialogs;
        dialogs.handleDialog(typeLogin(QStringLiteral("kl-demo")));
        ASSERT_TRUE(program.start());
        const MainMenuWindow &menu = *program.menu();
        // Both the title and the status bar end with the endpoint of the first daemon, the first
        // one in the list that answered.
        EXPECT_TRUE(menu.windowTitle().endsWith(endpoint(first->port()))) << menu.windowTitle().toStdString();
        EXPECT_TRUE(menu.statusBar()->currentMessage().endsWith(endpoint(first->port())))
            << menu.statusBar()->currentMessage().toStdString();

        // Killing and destroying the first daemon leaves its port dead, so the next request sent
        // there fails.
        first->kill();
        first.reset();
        dialogs.clear();
        // The next request finds the server gone and moves on.
        EXPECT_THROW(
            SessionCalls::programs(program.context().backEnd(), program.context().session()), tessaro::Exception);
        // Runs pending events so the title and status bar can pick up the switch to the second
        // server before they are read.
        QCoreApplication::processEvents();
        EXPECT_TRUE(menu.windowTitle().endsWith(endpoint(second.port()))) << menu.windowTitle().toStdString();
        EXPECT_TRUE(menu.statusBar()->currentMessage().endsWith(endpoint(second.port())))
            << menu.statusBar()->currentMessage().toStdString();
    }
    // The second daemon must exit with code 0 when terminated; the first was already killed above.
    NetworkServer::stop();
    EXPECT_EQ(second.terminate(), 0);
}

} // namespace

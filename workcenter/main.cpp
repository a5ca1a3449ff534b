// HelmWorkCenter: the host program that loads module programs and offers them
// its services.

#include "EmbeddedServer.h"
#include "HostProgram.h"
#include "NetworkServer.h"

#include <cstdio>

#include <QApplication>
#include <QCommandLineParser>
#include <QLibrary>

namespace {

// --help and --version are answered before the windowing system starts, so
// that they work without a display.
bool answeredWithoutDisplay(int argc, char *argv[], const QCommandLineParser &parser)
{
    // Scanning argv directly works before any QApplication exists; parser.process() runs only
    // later, after the display is open.
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        // Arguments after "--" are not options, so a "--help" among them is not answered.
        if (arg == "--")
            break;
        if (arg == "--help" || arg == "-h" || arg == "-?") {
            QString help = parser.helpText();
            // The help text's executable placeholder is replaced with the program's fixed name.
            help.replace(QStringLiteral("<executable_name>"), QStringLiteral("helmworkcenter"));
            std::fputs(qPrintable(help), stdout);
            return true;
        }
        if (arg == "--version" || arg == "-v") {
            std::printf("helmworkcenter %s\n", TESSARO_VERSION);
            return true;
        }
    }
    return false;
}

// The acceptance tests drive the real program through an agent library built
// beside it; a normal start never loads it.
void startTestAgent()
{
    // The variable's value is handed to the agent's start function; unset or empty means no agent
    // is loaded.
    const QByteArray name = qgetenv("TESSARO_TEST_AGENT");
    if (name.isEmpty())
        return;
    // applicationDirPath needs the QApplication, which is why this runs after it is created; the
    // library is looked for beside the executable.
    QLibrary library(QCoreApplication::applicationDirPath() + QStringLiteral("/libtessaro-testagent.so"));
    using Start = void (*)(const char *);
    // A missing library or entry point is reported on stderr, and the program starts anyway.
    if (auto start = reinterpret_cast<Start>(library.resolve("tessaroStartTestAgent")))
        start(name.constData());
    else
        std::fprintf(stderr, "helmworkcenter: %s\n", qPrintable(library.errorString()));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setApplicationName(QStringLiteral("helmworkcenter"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TESSARO_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Tessaro host program"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption programOption(
        QStringLiteral("program"), QStringLiteral("Program code to open."), QStringLiteral("CODE"));
    const QCommandLineOption companyOption(
        QStringLiteral("company"), QStringLiteral("Company id."), QStringLiteral("ID"));
    const QCommandLineOption databaseOption(QStringLiteral("database"),
        QStringLiteral("Company database name (without a server login)."), QStringLiteral("NAME"),
        QStringLiteral("OWJnez49"));
    const QCommandLineOption userOption(QStringLiteral("user"), QStringLiteral("User id."), QStringLiteral("ID"));
    const QCommandLineOption passwordFileOption(QStringLiteral("password-file"),
        QStringLiteral("Log in with the password in the file's first line."), QStringLiteral("FILE"));
    const QCommandLineOption serverOption(QStringLiteral("server"),
        QStringLiteral("Application server address; several separated by \";\" are tried in order."),
        QStringLiteral("HOST:PORT"));
    const QCommandLineOption moduleDirOption(QStringLiteral("module-dir"),
        QStringLiteral("Folder of the module files (default: the program's)."), QStringLiteral("DIR"));
    const QCommandLineOption screenshotOption(QStringLiteral("screenshot"),
        QStringLiteral("Save a picture of the program's window (CNDI02 unless --program) and quit."),
        QStringLiteral("FILE"));
    const QCommandLineOption dataDirOption(QStringLiteral("data-dir"),
        QStringLiteral("Folder of the embedded databases (default: the registry's ServerPath)."),
        QStringLiteral("DIR"));
    const QCommandLineOption captureOption(QStringLiteral("capture"),
        QStringLiteral("What --screenshot takes: program, menu or login."), QStringLiteral("WHAT"),
        QStringLiteral("program"));
    const QCommandLineOption captureSizeOption(QStringLiteral("capture-size"),
        QStringLiteral("Size of the window --screenshot takes (WxH, or min)."), QStringLiteral("SIZE"));
    parser.addOptions({ programOption, companyOption, databaseOption, userOption, passwordFileOption, serverOption,
        moduleDirOption, screenshotOption, dataDirOption, captureOption, captureSizeOption });
    // Exit status 0 for a help or version answer, before any window or server starts.
    if (answeredWithoutDisplay(argc, argv, parser))
        return 0;

    QApplication app(argc, argv);
    // Closing the last window does not end the event loop by itself.
    QApplication::setQuitOnLastWindowClosed(false);
    // QCommandLineParser handles unknown or malformed options here by reporting them and exiting.
    parser.process(app);
    startTestAgent();

    // With --server, or a server address in the client configuration, the
    // application server is a daemon; otherwise it runs in this process.
    QList<NetworkServer::Address> servers;
    if (parser.isSet(serverOption)) {
        QString error;
        // An unreadable --server list stops the program with exit status 2 before any server
        // starts.
        if (!NetworkServer::parseList(parser.value(serverOption), &servers, &error)) {
            std::fprintf(stderr, "helmworkcenter: %s\n", qPrintable(error));
            return 2;
        }
    } else if (NetworkServer::fromClientConfiguration(&servers)) {
        // The addresses taken from the configuration are echoed to stderr, so it is visible which
        // server is used.
        for (const NetworkServer::Address &address : std::as_const(servers))
            std::fprintf(stderr, "helmworkcenter: the client configuration names the server %s:%d\n",
                qPrintable(address.host), address.port);
    }
    if (!servers.isEmpty()) {
        NetworkServer::start(servers);
    } else {
        QString error;
        const QString folder
            = parser.isSet(dataDirOption) ? parser.value(dataDirOption) : EmbeddedServer::defaultFolder();
        // A failed embedded start is only reported; the host program still runs.
        if (!EmbeddedServer::start(folder, &error))
            std::fprintf(stderr, "helmworkcenter: %s\n", qPrintable(error));
    }

    HostProgram::Options options;
    options.programCode = parser.value(programOption);
    options.companyId = parser.value(companyOption);
    options.userId = parser.value(userOption);
    options.databaseName = parser.value(databaseOption);
    options.passwordFile = parser.value(passwordFileOption);
    options.screenshot = parser.value(screenshotOption);
    QStringList serverNames;
    for (const NetworkServer::Address &address : std::as_const(servers))
        serverNames.append(QStringLiteral("%1:%2").arg(address.host).arg(address.port));
    // Rebuilt from the parsed addresses and joined with ';' in the same HOST:PORT form --server
    // accepts, whether they came from the option or the configuration; empty when the embedded
    // server is used.
    options.server = serverNames.join(QLatin1Char(';'));
    options.moduleDir
        = parser.isSet(moduleDirOption) ? parser.value(moduleDirOption) : QCoreApplication::applicationDirPath();
    options.capture = parser.value(captureOption);
    options.captureSize = parser.value(captureSizeOption);
    HostProgram program(options);
    // The value run() returns becomes the process's exit status.
    return program.run();
}

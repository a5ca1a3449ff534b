// HelmWorkCenter: the host program that loads module programs and offers them
// its services.

#include "HostManager.h"
#include "ModuleLoader.h"
#include "ProgramRunner.h"

#include "core/Dialogs.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTimer>
#include <QWidget>

#include <cstdio>

using tessaro::Variant;

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("HelmWorkCenter"));
    QApplication::setQuitOnLastWindowClosed(false);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Tessaro host program"));
    parser.addHelpOption();
    const QCommandLineOption programOption(QStringLiteral("program"), QStringLiteral("Program code to open."),
                                           QStringLiteral("CODE"), QStringLiteral("CNDI02"));
    const QCommandLineOption companyOption(QStringLiteral("company"), QStringLiteral("Company id."),
                                           QStringLiteral("ID"), QStringLiteral("OWJnez49"));
    const QCommandLineOption databaseOption(QStringLiteral("database"), QStringLiteral("Company database name."),
                                            QStringLiteral("NAME"), QStringLiteral("OWJnez49"));
    const QCommandLineOption userOption(QStringLiteral("user"), QStringLiteral("User id."), QStringLiteral("ID"),
                                        QStringLiteral("KL"));
    const QCommandLineOption moduleDirOption(QStringLiteral("module-dir"), QStringLiteral("Folder of the module files."),
                                             QStringLiteral("DIR"), QCoreApplication::applicationDirPath());
    const QCommandLineOption screenshotOption(QStringLiteral("screenshot"),
                                              QStringLiteral("Save a picture of the program's window and quit."),
                                              QStringLiteral("FILE"));
    parser.addOptions({programOption, companyOption, databaseOption, userOption, moduleDirOption, screenshotOption});
    parser.process(app);

    const QString programCode = parser.value(programOption).toUpper();
    tessaro::RegisterOleFactory(QStringLiteral("HelmWorkCenter.Manager"),
                                [] { return std::make_shared<HostManager>(); });

    ModuleLoader loader;
    if (!loader.load(ModuleLoader::moduleFileOf(parser.value(moduleDirOption), programCode))) {
        std::fprintf(stderr, "helmworkcenter: %s\n", qPrintable(loader.errorString()));
        return 1;
    }

    ProgramRunner runner(loader.getController(), std::make_shared<HostManager>());
    int exitCode = 0;
    QObject::connect(&runner, &ProgramRunner::finished, &app, [] { QCoreApplication::exit(0); });

    const QString screenshot = parser.value(screenshotOption);
    if (!screenshot.isEmpty()) {
        QObject::connect(&runner, &ProgramRunner::notified, &app, [&](int code) {
            if (code != ncShow)
                return;
            // Let the window lay itself out and paint before the picture is taken.
            QTimer::singleShot(300, &app, [&] {
                QWidget *window = runner.window();
                if (!window || !window->grab().save(screenshot, "PNG")) {
                    std::fprintf(stderr, "helmworkcenter: could not save %s\n", qPrintable(screenshot));
                    exitCode = 1;
                }
                runner.controller()->FreeForm(false);
            });
        });
    }

    ProgramRunner::StartParams params;
    params.userId = parser.value(userOption);
    params.companyId = parser.value(companyOption);
    params.databaseName = parser.value(databaseOption);
    QString error;
    if (!runner.start(params, &error)) {
        std::fprintf(stderr, "helmworkcenter: %s\n", qPrintable(error));
        if (screenshot.isEmpty())
            tessaro::Dialogs::message(tessaro::DialogKind::Error, error, QStringLiteral("HelmWorkCenter"));
        return 1;
    }
    const int loopResult = app.exec();
    return exitCode ? exitCode : loopResult;
}

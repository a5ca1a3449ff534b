// tessaro-appserver: the application server's command line. It builds the
// demo databases (--init-db) or serves clients as a daemon (--config).
#include "daemon/ServerDaemon.h"
#include "daemon/StorageConfig.h"
#include "seed/DatabaseSetup.h"
#include "storage/SqliteDriver.h"
#include "storage/Storage.h"

#include "core/Exception.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

using namespace tessaro::server;

namespace {

int initDatabases(std::unique_ptr<StorageDriver> driver, const QString &where, const QCommandLineParser &parser,
                  const QCommandLineOption &dataDir, const QCommandLineOption &candidates)
{
    Storage storage(std::move(driver));
    DatabaseSetup::Options options;
    options.dataFolder = parser.isSet(dataDir) ? parser.value(dataDir) : defaultDataFolder();
    if (parser.isSet(candidates)) {
        bool ok = false;
        options.candidateCount = parser.value(candidates).toInt(&ok);
        if (!ok || options.candidateCount < 0)
            throw tessaro::Exception(QStringLiteral("--candidates needs a number of 0 or more"));
    }
    DatabaseSetup setup(storage, options);
    setup.run();
    QTextStream(stdout) << "Created the system database and company database " << setup.companyDatabase()
                        << " in " << where << " (" << setup.candidates() << " candidates, "
                        << setup.interviews() << " interviews)\n";
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tessaro-appserver"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Tessaro application server"));
    parser.addHelpOption();
    const QCommandLineOption initDb(QStringLiteral("init-db"),
                                    QStringLiteral("Create the system and demo company databases in DIR."),
                                    QStringLiteral("DIR"));
    const QCommandLineOption dataDir(QStringLiteral("data"),
                                     QStringLiteral("Folder with schema/ and seed/ (default: the build's data/)."),
                                     QStringLiteral("DIR"));
    const QCommandLineOption candidates(QStringLiteral("candidates"),
                                        QStringLiteral("Number of demo candidates (default: seed/demo.ini)."),
                                        QStringLiteral("N"));
    const QCommandLineOption config(QStringLiteral("config"),
                                    QStringLiteral("Serve clients over the network as FILE configures."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption initStorage(QStringLiteral("init-storage"),
                                         QStringLiteral("With --config: create the system and demo company databases "
                                                        "in the storage FILE names (SQLite or PostgreSQL)."));
    parser.addOptions({initDb, dataDir, candidates, config, initStorage});
    parser.process(app);

    try {
        if (parser.isSet(initDb))
            return initDatabases(std::make_unique<SqliteDriver>(parser.value(initDb)), parser.value(initDb), parser,
                                 dataDir, candidates);
        if (parser.isSet(initStorage)) {
            if (!parser.isSet(config))
                throw tessaro::Exception(QStringLiteral("--init-storage needs --config FILE"));
            const tessaro::IniFile ini(parser.value(config));
            return initDatabases(configuredDriver(ini, parser.value(config)), parser.value(config), parser, dataDir,
                                 candidates);
        }
        if (parser.isSet(config))
            return ServerDaemon::run(parser.value(config));
    } catch (const tessaro::Exception &e) {
        QTextStream(stderr) << "tessaro-appserver: " << e.message() << '\n';
        return 1;
    }
    QTextStream(stderr) << "tessaro-appserver: nothing to do (see --help)\n";
    return 2;
}

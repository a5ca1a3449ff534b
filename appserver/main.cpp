// tessaro-appserver: the application server's command line. It builds the
// demo databases (--init-db) or serves clients as a daemon (--config).
#include "ImportCommand.h"
#include "daemon/ServerDaemon.h"
#include "daemon/StorageConfig.h"
#include "seed/DatabaseSetup.h"
#include "storage/SqliteDriver.h"
#include "storage/Storage.h"

#include "core/Exception.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <sys/stat.h>

using namespace tessaro::server;

namespace {

// The data folder comes from --data or the default; --candidates is optional, 0 is accepted, and
// without it Options keeps its default.
DatabaseSetup::Options setupOptions(const QCommandLineParser &parser, const QCommandLineOption &dataDir,
                                    const QCommandLineOption &candidates)
{
    DatabaseSetup::Options options;
    options.dataFolder = parser.isSet(dataDir) ? parser.value(dataDir) : defaultDataFolder();
    if (parser.isSet(candidates)) {
        bool ok = false;
        options.candidateCount = parser.value(candidates).toInt(&ok);
        if (!ok || options.candidateCount < 0)
            throw tessaro::Exception(QStringLiteral("--candidates needs a number of 0 or more"));
    }
    return options;
}

void report(const DatabaseSetup &setup, const QString &where)
{
    QTextStream(stdout) << "Created the system database and company database " << setup.companyDatabase()
                        << " in " << where << " (" << setup.candidates() << " candidates, "
                        << setup.interviews() << " interviews)\n";
}

// Used by --init-storage: it builds directly in the configured storage, with no temporary folder.
int initDatabases(std::unique_ptr<StorageDriver> driver, const QString &where, const DatabaseSetup::Options &options)
{
    Storage storage(std::move(driver));
    DatabaseSetup setup(storage, options);
    setup.run();
    report(setup, where);
    return 0;
}

// SQLite files are built in a temporary folder beside the target and moved
// in only when complete, so that a failure (a full disk) leaves nothing
// half-made behind.
int initSqlite(const QString &target, const DatabaseSetup::Options &options)
{
    // The target's parent folder is created when it is missing.
    const QFileInfo info(target);
    QDir parent = info.absoluteDir();
    if (!parent.exists() && !parent.mkpath(QStringLiteral(".")))
        throw tessaro::Exception(QStringLiteral("Cannot create the folder %1").arg(parent.path()));
    // A hidden folder in the same parent: for target /srv/db it is /srv/.db.init- followed by a
    // random suffix QTemporaryDir puts in place of XXXXXX.
    QTemporaryDir building(parent.filePath(QStringLiteral(".%1.init-XXXXXX").arg(info.fileName())));
    if (!building.isValid())
        throw tessaro::Exception(QStringLiteral("Cannot create a temporary folder in %1: %2")
                                         .arg(parent.path(), building.errorString()));
    // Only the owner may read, write or enter the folder while it is being built.
    QFile::setPermissions(building.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // setup outlives the block only to report its counts afterwards.
    std::unique_ptr<DatabaseSetup> setup;
    {
        // Storage is destroyed at the end of the block, closing the database files before the
        // folder is moved.
        Storage storage(std::make_unique<SqliteDriver>(building.path()));
        setup = std::make_unique<DatabaseSetup>(storage, options);
        setup->run();
    }
    // Reached only after a complete run; when anything throws earlier, QTemporaryDir removes the
    // folder as it goes out of scope.
    moveInPlace(building.path(), info.absoluteFilePath());
    report(*setup, target);
    return 0;
}

} // namespace

// The modes are tried in order: --import, --init-db, --init-storage, then --config to serve. A
// tessaro::Exception prints its message to stderr and returns 1; no mode returns 2.
int main(int argc, char *argv[])
{
    // Databases, their journals and logs hold personal data and password
    // hashes: whatever this process creates is its owner's alone.
    umask(077);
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
    const QCommandLineOption import(QStringLiteral("import"),
        QStringLiteral("Import the candidates of FILE (.xlsx, .csv, .txt or an export of the program)."),
        QStringLiteral("FILE"));
    const QCommandLineOption importData(QStringLiteral("data-dir"),
        QStringLiteral("With --import: the folder of the SQLite databases (or --config FILE)."), QStringLiteral("DIR"));
    const QCommandLineOption company(QStringLiteral("company"), QStringLiteral("With --import: the company."),
        QStringLiteral("ID"));
    const QCommandLineOption user(QStringLiteral("user"),
        QStringLiteral("With --import: the user whose rights apply."), QStringLiteral("ID"));
    const QCommandLineOption mapping(QStringLiteral("mapping"),
        QStringLiteral("With --import: header=column lines that override the automatic matching."),
        QStringLiteral("FILE"));
    const QCommandLineOption updateExisting(QStringLiteral("update-existing"),
        QStringLiteral("With --import: change the candidates that rows match instead of skipping them."));
    const QCommandLineOption skipRefused(QStringLiteral("skip-refused"),
        QStringLiteral("With --import: store the good rows although others are refused."));
    parser.addOptions({initDb, dataDir, candidates, config, initStorage, import, importData, company, user, mapping,
        updateExisting, skipRefused});
    // QCommandLineParser::process exits on --help and on an unknown option.
    parser.process(app);

    try {
        if (parser.isSet(import)) {
            ImportCommand command;
            command.file = parser.value(import);
            command.dataDir = parser.value(importData);
            // With --import, --config names the storage to import into, in place of --data-dir.
            command.configFile = parser.value(config);
            command.company = parser.value(company);
            command.user = parser.value(user);
            command.mappingFile = parser.value(mapping);
            // The captions are read from the client's language folder under the data folder, the
            // same folder --init-db uses.
            command.languageFolder = (parser.isSet(dataDir) ? parser.value(dataDir) : defaultDataFolder())
                + QStringLiteral("/client/MultiLanguage");
            command.updateExisting = parser.isSet(updateExisting);
            command.skipRefused = parser.isSet(skipRefused);
            return command.run();
        }
        if (parser.isSet(initDb))
            return initSqlite(parser.value(initDb), setupOptions(parser, dataDir, candidates));
        if (parser.isSet(initStorage)) {
            // Checked before the plain --config case, so --init-storage with --config fills the
            // storage instead of serving it.
            if (!parser.isSet(config))
                throw tessaro::Exception(QStringLiteral("--init-storage needs --config FILE"));
            const tessaro::IniFile ini(parser.value(config));
            return initDatabases(configuredDriver(ini, parser.value(config)), parser.value(config),
                                 setupOptions(parser, dataDir, candidates));
        }
        // Runs until the daemon stops; its exit code becomes the process's.
        if (parser.isSet(config))
            return ServerDaemon::run(parser.value(config));
    } catch (const tessaro::Exception &e) {
        QTextStream(stderr) << "tessaro-appserver: " << e.message() << '\n';
        return 1;
    }
    QTextStream(stderr) << "tessaro-appserver: nothing to do (see --help)\n";
    return 2;
}

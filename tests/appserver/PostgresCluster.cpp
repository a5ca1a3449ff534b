/*
 * Runs a private PostgreSQL server for the test process and gives tests fresh databases on it.
 * instance() creates the single cluster once; start() checks for initdb and pg_ctl, makes a
 * temporary folder, runs initdb with trust authentication for one user, registers an exit hook
 * that stops the server and deletes the folder, then starts it on a free loopback port.
 * newDatabase() builds a template database with DatabaseSetup on the first call and then clones it
 * under a new numbered name on each call. Administrative statements go through a short-lived
 * connection to the postgres database. When running as root, each server tool runs under runuser
 * as postgres.
 */
#include "PostgresCluster.h"
#include "seed/DatabaseSetup.h"
#include "storage/Storage.h"
#include "storage/StorageError.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>

#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>

namespace tessaro::server::test {

namespace {

// initdb makes this the cluster's superuser, and every connection logs in as it with no password,
// since authentication is set to trust.
const QString User = QStringLiteral("tester");

QString binFolder()
{
    // TESSARO_PG_BIN overrides the default folder of the server binaries.
    const QString fromEnvironment = qEnvironmentVariable("TESSARO_PG_BIN");
    return fromEnvironment.isEmpty() ? QStringLiteral("/usr/lib/postgresql/15/bin") : fromEnvironment;
}

// As root the server refuses to run: the postgres user runs it instead.
QStringList command(const QString &tool, const QStringList &arguments)
{
    QStringList line{QDir(binFolder()).filePath(tool)};
    line += arguments;
    if (geteuid() == 0)
        line = QStringList{QStringLiteral("runuser"), QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--")} + line;
    return line;
}

// Success needs a normal exit with code 0 within 60 s; the output is read even on failure so the
// caller can report it, and output must not be null.
bool run(const QStringList &line, QString *output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(line.first(), line.mid(1));
    const bool ok = process.waitForFinished(60'000) && process.exitStatus() == QProcess::NormalExit
            && process.exitCode() == 0;
    *output = QString::fromLocal8Bit(process.readAll());
    return ok;
}

int freePort()
{
    QTcpServer server;
    // Port 0 lets the system choose a free port; it is released when server goes out of scope, and
    // 0 is returned if listening fails.
    return server.listen(QHostAddress::LocalHost, 0) ? server.serverPort() : 0;
}

// Kept at file level because stopAtExit is called by atexit with no arguments.
std::string s_stopCommand;
std::string s_folder;

// The stop command is skipped when it was never set; a failed stop is only printed, and errors
// while removing the folder are ignored.
void stopAtExit()
{
    if (!s_stopCommand.empty() && std::system(s_stopCommand.c_str()) != 0)
        std::fprintf(stderr, "PostgresCluster: stopping the test cluster failed\n");
    std::error_code ignored;
    std::filesystem::remove_all(s_folder, ignored);
}

} // namespace

PostgresCluster *PostgresCluster::instance(QString *whyNot)
{
    static QString failure;
    // The lambda runs once per process; a failed start keeps the cluster null and its reason in
    // failure, so later callers get the same answer.
    static PostgresCluster *cluster = [] {
        auto *c = new PostgresCluster;
        if (c->start(&failure))
            return c;
        delete c;
        return static_cast<PostgresCluster *>(nullptr);
    }();
    if (!cluster && whyNot)
        *whyNot = failure;
    return cluster;
}

bool PostgresCluster::start(QString *whyNot)
{
    for (const char *tool : {"initdb", "pg_ctl"}) {
        if (!QFileInfo(QDir(binFolder()).filePath(QString::fromLatin1(tool))).isExecutable()) {
            *whyNot = QStringLiteral("PostgreSQL server binaries not found in %1 (install the postgresql package, "
                                     "see scripts/setup, or set TESSARO_PG_BIN)")
                              .arg(binFolder());
            return false;
        }
    }
    char pattern[] = "/tmp/tessaro-pg-XXXXXX";
    // mkdtemp replaces the XXXXXX in pattern with the real name, so pattern then holds the folder
    // path.
    if (!mkdtemp(pattern)) {
        *whyNot = QStringLiteral("cannot make a temporary folder for the cluster");
        return false;
    }
    m_folder = QString::fromLocal8Bit(pattern);
    s_folder = pattern;
    if (geteuid() == 0) {
        const passwd *postgres = getpwnam("postgres");
        // The folder is handed to postgres so that initdb, run as that user, can create the data
        // folder inside it.
        if (!postgres || chown(pattern, postgres->pw_uid, postgres->pw_gid) != 0) {
            *whyNot = QStringLiteral("running as root, but there is no postgres user to run the test cluster");
            return false;
        }
    }
    m_port = freePort();
    const QString data = m_folder + QStringLiteral("/data");
    QString output;
    if (!run(command(QStringLiteral("initdb"), {QStringLiteral("-D"), data, QStringLiteral("-U"), User,
                                                 QStringLiteral("--auth=trust"), QStringLiteral("-E"), QStringLiteral("UTF8"),
                                                 QStringLiteral("--locale=C.UTF-8")}),
             &output)) {
        *whyNot = QStringLiteral("initdb failed: %1").arg(output);
        return false;
    }
    const QStringList stop = command(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), data, QStringLiteral("-m"),
                                                               QStringLiteral("immediate"), QStringLiteral("-w"),
                                                               QStringLiteral("stop")});
    // Immediate mode stops without waiting for open sessions; output goes to /dev/null because
    // std::system runs the line in a shell.
    s_stopCommand = (stop.join(QLatin1Char(' ')) + QStringLiteral(" >/dev/null 2>&1")).toStdString();
    // Registered only after initdb succeeded, so the stop has a data folder to act on.
    std::atexit(stopAtExit);
    // -k puts the Unix socket into the cluster folder, and fsync=off skips flushing to disk for
    // data that is thrown away anyway.
    const QString options = QStringLiteral("-p %1 -c listen_addresses=127.0.0.1 -k %2 -c fsync=off").arg(m_port).arg(m_folder);
    if (!run(command(QStringLiteral("pg_ctl"), {QStringLiteral("-D"), data, QStringLiteral("-l"),
                                                 m_folder + QStringLiteral("/log"), QStringLiteral("-o"), options,
                                                 QStringLiteral("-w"), QStringLiteral("start")}),
             &output)) {
        *whyNot = QStringLiteral("pg_ctl start failed: %1").arg(output);
        return false;
    }
    return true;
}

bool PostgresCluster::restart(QString *output)
{
    return run(command(QStringLiteral("pg_ctl"),
                   { QStringLiteral("-D"), m_folder + QStringLiteral("/data"), QStringLiteral("-l"),
                       m_folder + QStringLiteral("/log"), QStringLiteral("-m"), QStringLiteral("fast"),
                       QStringLiteral("-w"), QStringLiteral("restart") }),
        output);
}

PostgresSettings PostgresCluster::settings(const QString &database) const
{
    PostgresSettings s;
    s.host = QStringLiteral("127.0.0.1");
    s.port = m_port;
    s.database = database;
    s.user = User;
    return s;
}

// Connects to the postgres database, since CREATE DATABASE runs from a session that is not on the
// database being made; the inner block ends db and q before removeDatabase. A failed open or
// statement throws StorageError.
void PostgresCluster::execAdmin(const QString &sql)
{
    const QString name = QStringLiteral("tessaro-test-pg-admin");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        const PostgresSettings s = settings(QStringLiteral("postgres"));
        db.setHostName(s.host);
        db.setPort(s.port);
        db.setDatabaseName(s.database);
        db.setUserName(s.user);
        if (!db.open())
            throw StorageError(QStringLiteral("Cannot reach the test cluster"), db.lastError());
        QSqlQuery q(db);
        if (!q.exec(sql))
            throw StorageError(sql, q.lastError());
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

void PostgresCluster::createTemplate(const QString &demoIni)
{
    execAdmin(QStringLiteral("CREATE DATABASE tessaro_template"));
    {
        // Storage lives in an inner block so its sessions on tessaro_template are closed before
        // the template is copied, because PostgreSQL refuses to copy a template that other
        // sessions are using.
        Storage storage(std::make_unique<PostgresDriver>(settings(QStringLiteral("tessaro_template"))));
        DatabaseSetup::Options options;
        options.dataFolder = defaultDataFolder();
        options.demoSettings = demoIni;
        DatabaseSetup(storage, options).run();
    }
    m_hasTemplate = true;
}

PostgresSettings PostgresCluster::newDatabase(const QString &demoIni)
{
    // demoIni only matters on the first call; later calls copy the template built then.
    if (!m_hasTemplate)
        createTemplate(demoIni);
    // The first call makes tessaro_test_1, the next tessaro_test_2, and so on.
    const QString name = QStringLiteral("tessaro_test_%1").arg(++m_databases);
    execAdmin(QStringLiteral("CREATE DATABASE %1 TEMPLATE tessaro_template").arg(name));
    return settings(name);
}

} // namespace tessaro::server::test

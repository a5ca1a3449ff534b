/*
 * Tests the daemon side of the server: the user-table authenticator and its login throttle,
 * objects bound to a logged-in identity, a real daemon process reached over loopback, the shipped
 * config and unit files, and the reading of limits and Postgres passwords from a config. It also
 * checks that killing the daemon during an apply leaves the company file as it was. DaemonTest and
 * KilledApplyTest work on the fixture's sqlite folder, and a DaemonProcess started on that folder
 * serves the same files. The plain TEST cases need no fixture and read their files from the source
 * data directory.
 */
#include "DaemonProcess.h"
#include "ServerFixture.h"
#include "daemon/ServerDaemon.h"
#include "daemon/StorageConfig.h"
#include "daemon/UserTableAuthenticator.h"
#include "objects/Registration.h"
#include "services/LoginThrottle.h"
#include "storage/PostgresDriver.h"

#include "core/Exception.h"
#include "transport/ClientConnection.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <thread>

namespace tessaro::server::test {

using transport::ClientConnection;
using transport::Credentials;
using transport::SessionIdentity;

namespace {

// Serves as company id and database name alike. The authenticator test expects both to come back
// as this value.
const QString Company = QStringLiteral("OWJnez49");

// Only the user and the company vary. The company fills both of its slots, and the other values
// stay the same in every test here.
Variant connectValues(const QString &user, const QString &company = Company)
{
    return Variant::fromList({ "CNDI02", user, company, company, "1", "Y" });
}

// KL with kl-test is the login that succeeds against the daemon. A refused login surfaces as an
// Exception, which the daemon test catches.
std::shared_ptr<ClientConnection> logIn(
    quint16 port, const QString &user = QStringLiteral("KL"), const QString &password = QStringLiteral("kl-test"))
{
    return ClientConnection::open(QStringLiteral("127.0.0.1"), port, Credentials { Company, user, password, {} });
}

// True while some connection holds the company file's write lock.
bool writeLocked(const QString &file)
{
    const QString name = QStringLiteral("tessaro-test-lock-probe");
    bool locked = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        // With no busy timeout, BEGIN IMMEDIATE fails at once when another connection already
        // holds the write lock, so each probe returns without waiting.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
        if (db.open()) {
            QSqlQuery q(db);
            locked = !q.exec(QStringLiteral("BEGIN IMMEDIATE"));
            // When the probe got the lock it rolls back at once, so the probe never keeps the lock
            // itself. When open fails, the file counts as unlocked.
            if (!locked)
                q.exec(QStringLiteral("ROLLBACK"));
        }
        db.close();
    }
    // Runs after the block has ended, so no QSqlDatabase handle to this name is left when the name
    // is removed.
    QSqlDatabase::removeDatabase(name);
    return locked;
}

} // namespace

class DaemonTest : public ServerFixture
{
protected:
    // Objects registered by a test are unregistered before the fixture's own teardown runs.
    void TearDown() override
    {
        unregisterServerObjects();
        ServerFixture::TearDown();
    }

    // Points the daemon at the fixture's folder with the sqlite driver, so it serves the files the
    // fixture set up.
    QString sqliteSection() const { return QStringLiteral("Driver=sqlite\nFolder=%1").arg(folder()); }
};

TEST_F(DaemonTest, LoginsAreCheckedAgainstTheUserTable)
{
    UserTableAuthenticator authenticator(m_storage);
    const struct {
        const char *name;
        const char *company, *user, *password;
        bool ok;
    } cases[] = {
        { "right", "OWJnez49", "HR01", "hr-test", true },
        { "padded ids", " OWJnez49 ", "HR01 ", "hr-test", true },
        { "wrong password", "OWJnez49", "HR01", "kl-test", false },
        { "unknown user", "OWJnez49", "NOBODY", "hr-test", false },
        { "unknown company", "NOPE", "HR01", "hr-test", false },
        { "empty password", "OWJnez49", "HR01", "", false },
    };
    for (const auto &c : cases) {
        // Each case passes an empty address. "padded ids" expects the spaces around the company
        // and user to be ignored, with the identity given back unpadded.
        const transport::AuthResult result = authenticator.authenticate(
            QString::fromUtf8(c.company), QString::fromUtf8(c.user), QString::fromUtf8(c.password), {});
        EXPECT_EQ(result.ok, c.ok) << c.name;
        if (result.ok) {
            EXPECT_EQ(result.identity.userId, QStringLiteral("HR01")) << c.name;
            EXPECT_EQ(result.identity.companyId, Company) << c.name;
            EXPECT_EQ(result.identity.databaseName, Company) << c.name;
        } else {
            // The same words whatever was wrong.
            EXPECT_EQ(result.error, QStringLiteral("The company, the user id or the password is wrong.")) << c.name;
        }
    }
}

// Failed logins count against the address they came from as well: a
// guesser trying many user names is slowed down all the same.
TEST_F(DaemonTest, FailedLoginsCountAgainstTheirAddress)
{
    UserTableAuthenticator authenticator(m_storage);
    const QHostAddress guesser(QStringLiteral("192.0.2.7"));
    LoginThrottle &throttle = LoginThrottle::shared();
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(
            authenticator.authenticate(Company, QStringLiteral("GUESS%1").arg(i), QStringLiteral("x"), guesser).ok);
    EXPECT_GT(throttle.delayFor(QStringLiteral("HR01"), guesser.toString()), 0);
    EXPECT_EQ(throttle.delayFor(QStringLiteral("HR01"), QStringLiteral("192.0.2.8")), 0);
    // The throttle is a shared instance, so its counts are cleared before later tests run.
    throttle.clear();
}

TEST_F(DaemonTest, ObjectsActOnlyForTheLoggedInUserAndCompany)
{
    registerServerObjects(m_storage);
    const SessionIdentity identity { Company, QStringLiteral("HR01"), QStringLiteral("HR"), Company, {} };
    for (const char *progId : { "QSRV01S.Class1", "PickWinS.Class1" }) {
        const AutomationRef object = ServerDaemon::createBoundObject(QString::fromLatin1(progId), identity);
        // The bound identity is HR01 in Company. Connecting as KL, or as HR01 in "Other", gives 5
        // for both, while HR01 in Company gives 0.
        EXPECT_EQ(object->call(QStringLiteral("Connect"), connectValues(QStringLiteral("KL"))).toInt(), 5) << progId;
        EXPECT_EQ(
            object->call(QStringLiteral("Connect"), connectValues(QStringLiteral("HR01"), QStringLiteral("Other")))
                .toInt(),
            5)
            << progId;
        EXPECT_EQ(object->call(QStringLiteral("Connect"), connectValues(QStringLiteral("HR01"))).toInt(), 0) << progId;
    }
    EXPECT_THROW(ServerDaemon::createBoundObject(QStringLiteral("Nothing.Here"), identity), EOleError);

    // The services are bound by the login already; SetSession may only repeat it.
    registerServices(m_storage);
    const AutomationRef services = ServerDaemon::createBoundObject(QStringLiteral("Tessaro.Services"), identity);
    // SetSession for another user is refused, while the identity already bound by the login
    // passes.
    EXPECT_THROW(services->call(QStringLiteral("SetSession"), Company, QStringLiteral("KL"), Company), Exception);
    EXPECT_NO_THROW(services->call(QStringLiteral("SetSession"), Company, QStringLiteral("HR01"), Company));
    EXPECT_FALSE(services->call(QStringLiteral("Programs"), Company, QStringLiteral("HR01")).isEmpty());
    unregisterServices();
}

TEST_F(DaemonTest, DaemonServesLoginsKeepsPasswordsOutOfItsLogAndStopsOnSigterm)
{
    DaemonProcess daemon(folder(), sqliteSection());
    ASSERT_TRUE(daemon.start()) << daemon.error().toStdString();

    // A wrong password must fail with a message containing "wrong". Getting a session instead
    // counts as a failure, and the test goes on.
    try {
        logIn(daemon.port(), QStringLiteral("KL"), QStringLiteral("not-the-password"));
        ADD_FAILURE() << "a wrong password was accepted";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("wrong"))) << e.message().toStdString();
    }
    {
        // The connection and its objects go out of scope before the daemon is stopped.
        const auto connection = logIn(daemon.port());
        EXPECT_EQ(connection->session().databaseName, Company);
        const AutomationRef server = connection->createObject(QStringLiteral("QSRV01S.Class1"));
        ASSERT_EQ(server->call(QStringLiteral("Connect"), connectValues(QStringLiteral("KL"))).toInt(), 0);
        EXPECT_GT(open(*server, QStringLiteral("pvdMain")).rows.size(), 0);
        // A prog id that the daemon does not allow for clients is refused with EOleError.
        EXPECT_THROW(connection->createObject(QStringLiteral("Transport.Test")), EOleError);
    }
    // A SIGTERM must end the daemon within 15 s with exit code 0.
    EXPECT_EQ(daemon.terminate(), 0);
    const QString log = daemon.log();
    EXPECT_TRUE(log.contains(QStringLiteral("logged in as user KL"))) << log.toStdString();
    // Neither the right password nor the wrong one may appear anywhere in the log.
    EXPECT_FALSE(log.contains(QStringLiteral("kl-test")));
    EXPECT_FALSE(log.contains(QStringLiteral("not-the-password")));
}

TEST(ShippedDaemonConfiguration, ListensAbove1024AndHoldsNoSecret)
{
    const QString file = QStringLiteral(TESSARO_SOURCE_DATA_DIR "/server/appserver.conf");
    const transport::DaemonConfig config = transport::DaemonConfig::load(file);
    EXPECT_GT(config.port(), 1024);
    EXPECT_FALSE(config.logFile().isEmpty());
    EXPECT_EQ(config.options().allowedProgIds, ServerDaemon::defaultProgIds());
    const QString storage = config.ini().value(QStringLiteral("Storage"), QStringLiteral("Driver"));
    EXPECT_EQ(storage, QStringLiteral("sqlite"));
    // The shipped file carries no Password key in [Storage]. The password test below shows that
    // such a key is refused.
    EXPECT_FALSE(config.ini().contains(QStringLiteral("Storage"), QStringLiteral("Password")));
}

// The unit lets the daemon open the handles its sessions need, with room to spare.
TEST(ShippedDaemonConfiguration, TheUnitAllowsHandlesForEverySession)
{
    const transport::DaemonConfig config
        = transport::DaemonConfig::load(QStringLiteral(TESSARO_SOURCE_DATA_DIR "/server/appserver.conf"));
    QFile unit(QStringLiteral(TESSARO_SOURCE_DATA_DIR "/server/tessaro-appserver.service"));
    ASSERT_TRUE(unit.open(QIODevice::ReadOnly));
    qint64 handles = 0;
    for (const QByteArray &line : unit.readAll().split('\n'))
        if (line.startsWith("LimitNOFILE="))
            handles = line.mid(12).trimmed().toLongLong();
    // Allows ten handles per session and doubles that for room. With 100 sessions, for example,
    // the unit must allow at least 2000.
    EXPECT_GE(handles, 2 * 10 * qint64(config.options().maxSessions));
}

TEST(DaemonStorageConfiguration, LimitsHaveDefaultsAndRefuseNonsense)
{
    constexpr qint64 MB = 1024 * 1024;
    const struct {
        const char *name;
        const char *text;
        int objects, statementMs;
        qint64 valueBytes, resultBytes;
        const char *error; // empty: accepted
    } cases[] = {
        { "defaults", "", 200, 30'000, 16 * MB, 64 * MB, "" },
        { "set", "[Limits]\nObjectsPerSession=7\nStatementSeconds=2\nMaxValueMB=3\nMaxResultMB=5", 7, 2'000, 3 * MB,
            5 * MB, "" },
        { "older name", "[Server]\nMaxObjects=11", 11, 30'000, 16 * MB, 64 * MB, "" },
        { "this name wins", "[Server]\nMaxObjects=11\n[Limits]\nObjectsPerSession=9", 9, 30'000, 16 * MB, 64 * MB, "" },
        { "zero", "[Limits]\nStatementSeconds=0", 0, 0, 0, 0, "StatementSeconds in [Limits] must be a number from 1" },
        { "not a number", "[Limits]\nMaxValueMB=lots", 0, 0, 0, 0, "MaxValueMB in [Limits] must be a number" },
        { "past a value's size", "[Limits]\nMaxValueMB=901", 0, 0, 0, 0,
            "MaxValueMB in [Limits] must be a number from 1 to 900" },
    };
    for (const auto &c : cases) {
        IniFile ini;
        ini.parse(QString::fromUtf8(c.text));
        try {
            // With no keys the defaults come back: 200 objects, 30 000 ms per statement, 16 MB per
            // value and 64 MB per result. StatementSeconds=2 becomes 2000 ms. Under [Server],
            // MaxObjects is read, but [Limits] ObjectsPerSession wins over it.
            const ConfiguredLimits limits = configuredLimits(ini, QStringLiteral("appserver.conf"));
            EXPECT_STREQ(c.error, "") << c.name;
            EXPECT_EQ(limits.objectsPerSession, c.objects) << c.name;
            EXPECT_EQ(limits.client.statementMs, c.statementMs) << c.name;
            EXPECT_EQ(limits.client.maxValueBytes, c.valueBytes) << c.name;
            EXPECT_EQ(limits.client.maxResultBytes, c.resultBytes) << c.name;
        } catch (const Exception &e) {
            // *c.error is false for the accepted cases, so any exception from one of them fails
            // here.
            EXPECT_TRUE(*c.error && e.message().contains(QString::fromUtf8(c.error)))
                << c.name << ": " << e.message().toStdString();
        }
    }
}

TEST(DaemonStorageConfiguration, PostgresPasswordComesFromAFileOrTheEnvironmentOnly)
{
    QTemporaryDir dir;
    const QString configFile = dir.filePath(QStringLiteral("appserver.conf"));
    QFile secret(dir.filePath(QStringLiteral("pgpass")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("from-the-file\n");
    secret.close();
    // Gives the "environment" case a variable to read. TESSARO_TEST_NO_SUCH is never set, for the
    // "unset variable" case.
    qputenv("TESSARO_TEST_PG_PASSWORD", "from-the-environment");
    const QString base = QStringLiteral("[Storage]\nDriver=postgres\nDatabase=tessaro\nUser=tessaro\n");
    const struct {
        const char *name;
        QString extra;
        const char *password; // nullptr: refused
        const char *error;
    } cases[] = {
        { "file", QStringLiteral("PasswordFile=pgpass"), "from-the-file", "" },
        { "environment", QStringLiteral("PasswordVariable=TESSARO_TEST_PG_PASSWORD"), "from-the-environment", "" },
        { "none", QString(), "", "" },
        { "in the clear", QStringLiteral("Password=secret"), nullptr, "a password may not stand in the file" },
        { "unset variable", QStringLiteral("PasswordVariable=TESSARO_TEST_NO_SUCH"), nullptr, "is not set" },
        { "missing file", QStringLiteral("PasswordFile=nothing"), nullptr, "cannot read the PasswordFile" },
        { "bad driver", QStringLiteral("Driver=oracle"), nullptr, "must be sqlite or postgres" },
    };
    for (const auto &c : cases) {
        IniFile ini;
        ini.parse(base + c.extra);
        // Parsing would leave two Driver lines, so the value after "Driver=" (mid(7)) is set over
        // the postgres of the base.
        if (c.extra.startsWith(QStringLiteral("Driver=")))
            ini.setValue(QStringLiteral("Storage"), QStringLiteral("Driver"), c.extra.mid(7));
        try {
            const auto driver = configuredDriver(ini, configFile);
            auto *postgres = dynamic_cast<PostgresDriver *>(driver.get());
            ASSERT_NE(postgres, nullptr) << c.name;
            // A case counts as accepted only when it names a password. In the "none" case the
            // password comes out empty.
            EXPECT_TRUE(c.password) << c.name << ": accepted";
            if (c.password)
                EXPECT_EQ(postgres->settings().password, QString::fromUtf8(c.password)) << c.name;
            // Whichever way the password is given, the reader role comes out as tessaro_reader.
            EXPECT_EQ(postgres->settings().reader(), QStringLiteral("tessaro_reader")) << c.name;
        } catch (const Exception &e) {
            // A refusal must belong to a case without a password, and its message must contain the
            // expected words.
            EXPECT_FALSE(c.password) << c.name << ": " << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.error)))
                << c.name << ": " << e.message().toStdString();
        }
    }
}

// A delta is applied in one transaction: killing the server in the middle of
// it leaves the data as it was before the apply, whether the delta holds many
// small documents or a few documents with many body rows each.
class KilledApplyTest : public DaemonTest
{
protected:
    void killDuringApply(int documents, int bodyRows);
};

void KilledApplyTest::killDuringApply(int documents, int bodyRows)
{
    {
        // Counts taken before the daemon starts. The checks after the kill compare against them.
        const int candidatesBefore = scalar(QStringLiteral("SELECT COUNT(*) FROM $$CNDTA")).toInt();
        const int interviewsBefore = scalar(QStringLiteral("SELECT COUNT(*) FROM $$CNDTH")).toInt();
        DaemonProcess daemon(folder(), sqliteSection());
        ASSERT_TRUE(daemon.start()) << daemon.error().toStdString();

        // Set by the client thread just before the apply, and polled from the test thread.
        std::atomic<bool> sent { false };
        // Written only by the client thread, and read only after the join.
        QString outcome;
        std::thread client([&] {
            try {
                const auto connection = logIn(daemon.port());
                const AutomationRef server = connection->createObject(QStringLiteral("QSRV01S.Class1"));
                server->call(QStringLiteral("Connect"), connectValues(QStringLiteral("KL")));
                const DataPacket shape = open(*server, QStringLiteral("pvdMain"), QStringLiteral("1=2"));
                QList<DeltaRow> rows;
                for (int i = 0; i < documents; ++i)
                    rows.append(newCandidate(shape, QStringLiteral("K%1").arg(i, 10, 10, QLatin1Char('0')), bodyRows));
                const Delta delta = deltaOf(shape, rows);
                sent = true;
                const ApplyResult result = apply(*server, QStringLiteral("pvdMain"), delta);
                outcome = QStringLiteral("the apply finished (%1 errors) before the kill").arg(result.errors.size());
            } catch (const Exception &e) {
                outcome = e.message();
            }
        });
        // Kill it once the apply holds the write lock and has had time to write.
        const QString companyFile = QDir(folder()).filePath(Company + QStringLiteral(".sqlite"));
        const QDeadlineTimer deadline(60'000);
        bool inFlight = false;
        // The assignment in the condition leaves inFlight true when the loop stops because the
        // lock was seen. On timeout it holds the result of the last probe.
        while (!deadline.hasExpired() && !(inFlight = sent && writeLocked(companyFile)))
            QThread::msleep(5);
        // Waits a little longer so the apply has written inside its transaction before the kill.
        QThread::msleep(150);
        daemon.kill();
        // Once the daemon is gone, the client's call ends, and the thread records its outcome
        // before it is joined.
        client.join();
        ASSERT_TRUE(inFlight) << "the apply never started: " << outcome.toStdString();
        // An apply that finished before the kill would prove nothing about rollback.
        EXPECT_FALSE(outcome.startsWith(QStringLiteral("the apply finished"))) << outcome.toStdString();

        // The old storage is dropped before a fresh one is opened, so the counts below read the
        // file as the killed daemon left it.
        m_storage.reset();
        m_storage = openSqliteStorage(folder());
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM $$CNDTA")).toInt(), candidatesBefore);
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM $$CNDTH")).toInt(), interviewsBefore);
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM $$CNDTA WHERE TA001 LIKE 'K%'")).toInt(), 0);
        EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM $$CNDTH WHERE TH001 LIKE 'K%'")).toInt(), 0);
        // SQLite answers integrity_check on the named schema with the single row "ok" when it
        // finds no problem.
        EXPECT_EQ(scalar(QStringLiteral("PRAGMA OWJnez49.integrity_check")).toString(), QStringLiteral("ok"));
    }
}

TEST_F(KilledApplyTest, ManyDocuments)
{
    // 6000 documents with 2 body rows each.
    killDuringApply(6000, 2);
}

TEST_F(KilledApplyTest, DocumentsWithManyBodyRows)
{
    // 3 documents with 9999 body rows each.
    killDuringApply(3, 9999);
}

} // namespace tessaro::server::test

#include "ServerFixture.h"
#include "objects/ServerSession.h"
#include "services/ServiceSession.h"
#include "services/ServicesObject.h"
#include "storage/PostgresDriver.h"
#include "storage/StorageError.h"

#include "core/Exception.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <algorithm>
#include <functional>

namespace tessaro::server::test {

using ConnectionPoolTest = ServerFixture;

namespace {

int companies(Storage &storage)
{
    QSqlQuery q(storage.connection());
    return q.exec(QStringLiteral("SELECT COUNT(*) FROM ORVMB")) && q.next() ? q.value(0).toInt() : -1;
}

} // namespace

// A thread gives its connection back when it returns to its event loop,
// that is between two requests, not when it ends.
TEST_F(ConnectionPoolTest, AConnectionGoesBackBetweenRequests)
{
    m_storage->setPoolSize(1, 200);
    ASSERT_GT(companies(*m_storage), 0);
    QCoreApplication::processEvents();
    const QStringList raised = runTogether(1, [&](int) {
        if (companies(*m_storage) <= 0)
            throw Exception(QStringLiteral("no answer"));
    });
    EXPECT_TRUE(raised.at(0).isEmpty()) << raised.at(0).toStdString();
    EXPECT_EQ(m_storage->pooledConnections(), 1);
}

// When every connection stays lent past the wait, the request is refused as
// busy instead of hanging.
TEST_F(ConnectionPoolTest, ARequestWaitsOnlyAsLongAsAllowed)
{
    m_storage->setPoolSize(1, 100);
    ASSERT_GT(companies(*m_storage), 0); // the main thread keeps it: no event loop runs
    const QStringList raised = runTogether(1, [&](int) { companies(*m_storage); });
    EXPECT_TRUE(raised.at(0).contains(QStringLiteral("busy"))) << raised.at(0).toStdString();
}

// A full pool delays a request rather than failing it.
TEST_F(ConnectionPoolTest, ARequestWaitsForTheConnectionToComeFree)
{
    m_storage->setPoolSize(1, 10'000);
    QSemaphore held;
    const QStringList raised = runTogether(2, [&](int t) {
        if (t == 0) {
            companies(*m_storage);
            held.release();
            QThread::msleep(300);
            return; // the thread ends and gives its connection back
        }
        held.acquire();
        if (companies(*m_storage) <= 0)
            throw Exception(QStringLiteral("no answer"));
    });
    EXPECT_TRUE(raised.join(QString()).isEmpty()) << raised.join(QLatin1Char(' ')).toStdString();
}

using SharedConnectionTest = DriverFixture;

// Open cursors do not each hold a connection of their own.
TEST_P(SharedConnectionTest, ManyOpenCursorsOfOneSessionShareConnections)
{
    auto first = connect();
    open(*first, QStringLiteral("pvdMain"), {}, {}, 5);
    const qsizetype before = QSqlDatabase::connectionNames().size();
    for (int i = 0; i < 40; ++i) {
        auto server = connect();
        const DataPacket packet = open(*server, QStringLiteral("pvdMain"), {}, {}, 5);
        ASSERT_FALSE(packet.eof);
    }
    EXPECT_LE(QSqlDatabase::connectionNames().size(), before + 1);
    // Each cursor still goes on where it stopped.
    for (const auto &server : std::as_const(m_servers))
        EXPECT_EQ(more(*server, QStringLiteral("pvdMain"), 5).rows.size(), 5);
}

// Requests on more threads than the pool has connections all get through,
// each waiting its turn, and the pool never opens more than its size.
TEST_P(SharedConnectionTest, MoreSessionsThanConnectionsTakeTurns)
{
    m_storage->setPoolSize(2);
    const QStringList raised = runTogether(6, [&](int t) {
        ServerDataModule server(m_storage);
        server.call(QStringLiteral("Connect"), Variant::fromList({"CNDI02", "KL", "OWJnez49", "OWJnez49", "1", "Y"}));
        const DataPacket packet = open(server, QStringLiteral("pvdMain"), {}, {}, 10);
        if (packet.rows.size() != 10 || more(server, QStringLiteral("pvdMain"), 10).rows.size() != 10)
            throw Exception(QStringLiteral("short packet"));
        const ApplyResult saved = apply(server, QStringLiteral("pvdMain"),
                                        deltaOf(packet, {modifyRow(packet, t, {{QStringLiteral("TA031"), "taken"}})}), -1);
        if (!saved.errors.isEmpty())
            throw Exception(saved.errors.at(0).message);
        QThread::msleep(50); // holds its connection: the thread has no event loop
    });
    EXPECT_TRUE(raised.join(QString()).isEmpty()) << raised.join(QLatin1Char(' ')).toStdString();
    // One read-write pool and one read-only pool for the company, on both storages.
    EXPECT_LE(m_storage->pooledConnections(), 4);
}

// A request whose client statement runs holds only a read connection of
// its company: with one connection in each pool, another session logs in
// and saves while the statement still holds its connection, whether the
// statement is a browse or a plain query.
TEST_P(SharedConnectionTest, LoginsAndSavesDoNotWaitBehindClientStatements)
{
    const QString company = QStringLiteral("OWJnez49");
    const Variant connectValues = Variant::fromList({ "CNDI02", "KL", company, company, "1", "Y" });
    const QList<std::pair<const char *, std::function<void()>>> statements {
        { "browse",
            [&] {
                ServerDataModule reader(m_storage);
                reader.call(QStringLiteral("Connect"), connectValues);
                if (open(reader, QStringLiteral("pvdMain"), {}, {}, 5).rows.size() != 5)
                    throw Exception(QStringLiteral("short packet"));
            } },
        { "plain query",
            [&] {
                ServicesObject services(m_storage);
                services.session().setAuthenticatedUser(QStringLiteral("KL"));
                services.session().bind(company, QStringLiteral("KL"), company);
                const Variant rows = services.call(QStringLiteral("GETCOUNTER"), QStringLiteral("SimpleSql"),
                    Variant::fromList(
                        { QStringLiteral("SELECT COUNT(*) FROM $$CNDTA"), QString(), company, QStringLiteral("N") }),
                    Variant::fromList({ company, company }));
                if (rows.at(0).at(0).toInt() <= 0)
                    throw Exception(QStringLiteral("no count"));
            } },
    };
    m_storage->setPoolSize(1, 10'000);
    auto saver = connect();
    const DataPacket shape = open(*saver, QStringLiteral("pvdMain"), QStringLiteral("1=2"));
    int added = 0;
    for (const auto &[name, statement] : statements) {
        SCOPED_TRACE(name);
        QCoreApplication::processEvents(); // this thread's request ends
        QSemaphore reading;
        QSemaphore done;
        const QStringList raised = runTogether(2, [&](int t) {
            if (t == 0) {
                // Its thread keeps what it borrowed, as a statement still
                // running does, until the other has logged in and saved.
                const auto hold = qScopeGuard([&] { done.acquire(); });
                const auto started = qScopeGuard([&] { reading.release(); });
                statement();
                return;
            }
            const auto finished = qScopeGuard([&] { done.release(); });
            reading.acquire();
            ServicesObject services(m_storage);
            const Variant login
                = services.call(QStringLiteral("Login"), company, QStringLiteral("KL"), QStringLiteral("kl-test"));
            if (!login.at(0).toBool())
                throw Exception(login.at(1).toString());
            const ApplyResult saved = apply(*saver, QStringLiteral("pvdMain"),
                deltaOf(
                    shape, { newCandidate(shape, QStringLiteral("W%1").arg(++added, 10, 10, QLatin1Char('0')), 0) }));
            if (!saved.errors.isEmpty())
                throw Exception(saved.errors.at(0).message);
        });
        EXPECT_EQ(raised, QStringList({ QString(), QString() })) << raised.join(QLatin1Char(' ')).toStdString();
    }
}

INSTANTIATE_DRIVER_TESTS(SharedConnectionTest);

using LayoutCacheTest = DriverFixture;

// Table layouts are read once and kept, until the schema changes.
TEST_P(LayoutCacheTest, LayoutsAreKeptUntilTheSchemaChanges)
{
    const auto hasColumn = [&](const QString &name) {
        const QList<ColumnInfo> columns = m_storage->columns(QStringLiteral("OWJnez49"), QStringLiteral("CNDTA"));
        return std::any_of(columns.cbegin(), columns.cend(), [&](const ColumnInfo &c) { return c.name == name; });
    };
    m_storage->setLayoutCheckInterval(3'600'000);
    ASSERT_FALSE(hasColumn(QStringLiteral("TA999")));
    {
        QSqlQuery q(m_storage->connection());
        ASSERT_TRUE(q.exec(m_storage->resolve(
            QStringLiteral("ALTER TABLE $$CNDTA ADD COLUMN TA999 VARCHAR(4)"), QStringLiteral("OWJnez49"))))
            << q.lastError().text().toStdString();
    }
    EXPECT_FALSE(hasColumn(QStringLiteral("TA999"))); // not asked again within the interval
    m_storage->setLayoutCheckInterval(0);
    EXPECT_TRUE(hasColumn(QStringLiteral("TA999")));
}

INSTANTIATE_DRIVER_TESTS(LayoutCacheTest);

class PostgresConnectionTest : public ServerFixture
{
protected:
    Backend backend() const override { return Backend::Postgres; }
    PostgresSettings settings() const { return static_cast<PostgresDriver &>(m_storage->driver()).settings(); }
};

// A pooled connection that the database ended is found out after the
// request that hit it, and a new one takes its place.
TEST_F(PostgresConnectionTest, ABrokenConnectionIsReplaced)
{
    const auto backendPid = [&] {
        QSqlQuery q(m_storage->connection());
        if (!q.exec(QStringLiteral("SELECT pg_backend_pid()")) || !q.next())
            throw StorageError(QStringLiteral("no answer"), q.lastError());
        return q.value(0).toInt();
    };
    const int first = backendPid();
    QCoreApplication::processEvents(); // the request ends
    {
        Storage admin(std::make_unique<PostgresDriver>(settings()));
        QSqlQuery q(admin.connection());
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(first)));
    }
    EXPECT_THROW(backendPid(), StorageError);
    QCoreApplication::processEvents();
    EXPECT_NE(backendPid(), first);
    EXPECT_EQ(m_storage->pooledConnections(), 1);
}

// A save that cannot get the numbering within the lock time limit, because
// another server holds it, gets the catalogue's message instead of waiting on.
TEST_F(PostgresConnectionTest, NumberingHeldElsewhereGivesTheCatalogueMessage)
{
    PostgresSettings quick = settings();
    quick.lockTimeoutMs = 300;
    Storage other(std::make_unique<PostgresDriver>(settings()));
    QSqlQuery holder(other.connection());
    ASSERT_TRUE(holder.exec(QStringLiteral("SELECT pg_advisory_lock(hashtext('owjnez49.cndta.202612'))")));

    m_storage = std::make_shared<Storage>(std::make_unique<PostgresDriver>(quick));
    auto server = connect();
    const DataPacket shape = open(*server, QStringLiteral("pvdMain"), QStringLiteral("1=2"));
    server->call(QStringLiteral("SetIsSeq"), true);
    QString message;
    try {
        const ApplyResult result
            = apply(*server, QStringLiteral("pvdMain"), deltaOf(shape, { newCandidate(shape, QString(), 0) }), -1);
        message = result.errors.value(0).message;
    } catch (const Exception &e) {
        message = e.message();
    }
    EXPECT_EQ(message, server->session().message(QStringLiteral("E"), QStringLiteral("000052")));
    holder.exec(QStringLiteral("SELECT pg_advisory_unlock_all()"));
}

// A server that stops inside its transaction (frozen, or its machine gone)
// loses the session and its locks once it has been idle too long, and the
// others' saves go on.
TEST_F(PostgresConnectionTest, AHolderThatStopsInsideItsTransactionLosesItsLocks)
{
    PostgresSettings frozen = settings();
    frozen.idleInTransactionMs = 1000;
    Storage stopped(std::make_unique<PostgresDriver>(frozen));
    {
        QSqlQuery holder(stopped.connection());
        ASSERT_TRUE(holder.exec(QStringLiteral("BEGIN")));
        ASSERT_TRUE(holder.exec(QStringLiteral("SELECT pg_advisory_xact_lock(hashtext('owjnez49.cndta.202612'))")));
    }
    // It says nothing more from here on. The others wait at most their lock
    // time limit (10 s), far longer than the holder may sit idle.
    auto server = connect();
    const DataPacket shape = open(*server, QStringLiteral("pvdMain"), QStringLiteral("1=2"));
    server->call(QStringLiteral("SetIsSeq"), true);
    const ApplyResult saved
        = apply(*server, QStringLiteral("pvdMain"), deltaOf(shape, { newCandidate(shape, QString(), 0) }), -1);
    EXPECT_TRUE(saved.errors.isEmpty()) << saved.errors.value(0).message.toStdString();
}

// Why the database could not be reached stays in the server's log: the
// client hears no host, port or role.
TEST(StorageErrorText, TheDatabasesOwnTextIsNotTheMessage)
{
    PostgresSettings nowhere;
    nowhere.host = QStringLiteral("127.0.0.1");
    nowhere.port = 1; // nothing listens there
    nowhere.database = QStringLiteral("nodb");
    nowhere.user = QStringLiteral("somebody");
    PostgresDriver driver(nowhere);
    try {
        driver.open(QStringLiteral("tessaro-test-nowhere"), {}, false);
        FAIL() << "connected to port 1";
    } catch (const StorageError &e) {
        EXPECT_FALSE(e.message().contains(QStringLiteral("somebody"))) << e.message().toStdString();
        EXPECT_FALSE(e.message().contains(QStringLiteral(":1"))) << e.message().toStdString();
        EXPECT_TRUE(e.detail().contains(QStringLiteral("somebody"))) << e.detail().toStdString();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("tessaro-test-nowhere"));
}

} // namespace tessaro::server::test

#include "ServerFixture.h"
#include "storage/StorageError.h"

#include "core/Exception.h"

#include <QCoreApplication>
#include <QSemaphore>
#include <QSqlQuery>
#include <QThread>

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
    // One read-write pool, and on PostgreSQL one read-only pool for the company.
    EXPECT_LE(m_storage->pooledConnections(), backend() == Backend::Postgres ? 4 : 2);
}

INSTANTIATE_DRIVER_TESTS(SharedConnectionTest);

} // namespace tessaro::server::test

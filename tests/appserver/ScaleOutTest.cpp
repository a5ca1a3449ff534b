// Two daemons on one PostgreSQL database, as a site with several
// application servers runs them.
#include "DaemonProcess.h"
#include "PostgresCluster.h"
#include "ServerFixture.h"
#include "storage/PostgresDriver.h"

#include "core/Exception.h"
#include "transport/ClientConnection.h"
#include "transport/ClientLogin.h"

#include <QDeadlineTimer>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <thread>

namespace tessaro::server::test {

using transport::ClientConnection;
using transport::ClientLogin;
using transport::Credentials;

namespace {

// Company code used both for the login and for the Connect values below.
const QString Company = QStringLiteral("OWJnez49");
const QString Password = QStringLiteral("kl-test");

Variant connectValues()
{
    // Same shape of Connect values as the fixture's connect uses, with KL as the user.
    return Variant::fromList({ "CNDI02", "KL", Company, Company, "1", "Y" });
}

// A server object on `port` with its own login, connected as KL.
AutomationRef dataModuleOn(quint16 port)
{
    // Each call opens its own ClientConnection, so every object has a separate login rather than
    // sharing the ClientLogin state.
    const auto connection = ClientConnection::open(
        QStringLiteral("127.0.0.1"), port, Credentials { Company, QStringLiteral("KL"), Password, {} });
    AutomationRef server = connection->createObject(QStringLiteral("QSRV01S.Class1"));
    server->call(QStringLiteral("Connect"), connectValues());
    return server;
}

} // namespace

// Runs on the PostgreSQL backend only; each test gets two daemons pointed at the one database the
// fixture made.
class ScaleOutTest : public ServerFixture
{
protected:
    Backend backend() const override { return Backend::Postgres; }

    void SetUp() override
    {
        ServerFixture::SetUp();
        // The base SetUp skips when no PostgreSQL cluster is available; returning here starts no
        // daemons.
        if (IsSkipped())
            return;
        // The cast holds because backend() is Postgres, for which the base SetUp builds a
        // PostgresDriver.
        const PostgresSettings &pg = static_cast<PostgresDriver &>(m_storage->driver()).settings();
        // Both daemons get this same section, so they share host, port, database and user; the
        // two-argument arg fills %3 and %4 in one call.
        const QString section = QStringLiteral("Driver=postgres\nHost=%1\nPort=%2\nDatabase=%3\nUser=%4\nPoolSize=4\n"
                                               "LockTimeout=5\nIdleTransactionTimeout=10\nKeepAlive=5")
                                    .arg(pg.host)
                                    .arg(pg.port)
                                    .arg(pg.database, pg.user);
        for (int i = 0; i < 2; ++i) {
            m_dirs[i] = std::make_unique<QTemporaryDir>();
            m_daemons[i] = std::make_unique<DaemonProcess>(m_dirs[i]->path(), section);
            // A daemon that fails to start stops the test here, with that daemon's own error text.
            ASSERT_TRUE(m_daemons[i]->start()) << m_daemons[i]->error().toStdString();
        }
    }

    void TearDown() override
    {
        // ClientLogin keeps its login state outside any test object; clearing it keeps one test's
        // current server from carrying into the next.
        ClientLogin::clear();
        // The daemons are destroyed before the base TearDown releases the storage.
        for (auto &daemon : m_daemons)
            daemon.reset();
        ServerFixture::TearDown();
    }

    quint16 port(int daemon) const { return m_daemons[daemon]->port(); }

    std::unique_ptr<QTemporaryDir> m_dirs[2];
    std::unique_ptr<DaemonProcess> m_daemons[2];
};

// Clients of both servers add numbered documents at once: every number is
// handed out once and none is skipped; a save based on a row another
// server changed since is refused, not stored over the other's change.
TEST_F(ScaleOutTest, NumbersAreUniqueAndStaleSavesRefusedAcrossServers)
{
    // Row count taken first, so the last check counts only the rows this test adds.
    const int before = scalar(QStringLiteral("SELECT COUNT(*) FROM $$CNDTA")).toInt();
    constexpr int PerServer = 3;
    constexpr int Adds = 4;
    QStringList numbers[2 * PerServer];
    // Six sessions; t % 2 alternates the daemon, so each server gets three sessions adding four
    // documents apiece.
    const QStringList raised = runTogether(2 * PerServer, [&](int t) {
        AutomationRef server = dataModuleOn(port(t % 2));
        // The condition 1=2 selects no rows; the packet is used only for its field shape.
        const DataPacket shape = open(*server, QStringLiteral("pvdMain"), QStringLiteral("1=2"));
        // The candidates are built with an empty number, and with SetIsSeq set the number comes
        // from the server; WhatIs SEQNO then reads the one handed to the last save.
        server->call(QStringLiteral("SetIsSeq"), true);
        for (int i = 0; i < Adds; ++i) {
            const ApplyResult result
                = apply(*server, QStringLiteral("pvdMain"), deltaOf(shape, { newCandidate(shape, QString(), 1) }));
            if (!result.errors.isEmpty())
                throw Exception(result.errors.at(0).message);
            numbers[t].append(server->call(QStringLiteral("WhatIs"), "SEQNO").toString());
        }
    });
    // runTogether gives one message per session, empty where nothing was thrown, so the joined
    // text is empty only when every session succeeded.
    ASSERT_TRUE(raised.join(QString()).isEmpty()) << raised.join(QLatin1Char(' ')).toStdString();
    QStringList all;
    for (const QStringList &n : numbers)
        all += n;
    all.sort();
    // 2 × 3 × 4 = 24 numbers, all distinct.
    EXPECT_EQ(QSet<QString>(all.cbegin(), all.cend()).size(), 2 * PerServer * Adds);
    ASSERT_EQ(all.size(), 2 * PerServer * Adds);
    // All numbers share their first six characters, and the numeric tail spans exactly their
    // count: a first tail of 1 and a last of 24 give 24 − 1 + 1 = 24, so none was skipped.
    EXPECT_EQ(all.constFirst().left(6), all.constLast().left(6));
    EXPECT_EQ(all.constLast().mid(6).toLongLong() - all.constFirst().mid(6).toLongLong() + 1, all.size())
        << all.join(QLatin1Char(' ')).toStdString();
    // Each add stored exactly one row.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM $$CNDTA")).toInt(), before + all.size());

    // Both read the same row; the first server's save wins, the second's is refused.
    AutomationRef first = dataModuleOn(port(0));
    AutomationRef second = dataModuleOn(port(1));
    const QString condition = QStringLiteral("TA001 = '%1'").arg(all.constFirst());
    const DataPacket readByFirst = open(*first, QStringLiteral("pvdMain"), condition);
    const DataPacket readBySecond = open(*second, QStringLiteral("pvdMain"), condition);
    ASSERT_EQ(readByFirst.rows.size(), 1);
    ASSERT_TRUE(apply(*first, QStringLiteral("pvdMain"),
        deltaOf(readByFirst, { modifyRow(readByFirst, 0, { { QStringLiteral("TA003"), QStringLiteral("甲") } }) }))
                    .errors.isEmpty());
    // The second server saves from a read taken before the first server's save, so its old values
    // no longer match the stored row.
    const ApplyResult stale = apply(*second, QStringLiteral("pvdMain"),
        deltaOf(readBySecond, { modifyRow(readBySecond, 0, { { QStringLiteral("TA003"), QStringLiteral("乙") } }) }),
        -1);
    ASSERT_EQ(stale.errors.size(), 1);
    EXPECT_TRUE(stale.errors.at(0).message.contains(QStringLiteral("读取后已被其他用户修改")))
        << stale.errors.at(0).message.toStdString();
    // The stored value is still the first server's.
    EXPECT_EQ(scalar(QStringLiteral("SELECT TA003 FROM $$CNDTA WHERE TA001 = '%1'").arg(all.constFirst())).toString(),
        QStringLiteral("甲"));
}

// One server killed outright: the other's clients keep reading and saving.
TEST_F(ScaleOutTest, TheOtherServersClientsGoOnWhenOneServerIsKilled)
{
    std::atomic<bool> killed { false };
    std::atomic<bool> stop { false };
    std::atomic<int> roundsAfterKill { 0 };
    QString failures[2];
    std::vector<std::thread> clients;
    for (int t = 0; t < 2; ++t) {
        // Both client threads use the second daemon, which stays alive; thread t edits row t of
        // the first five, so the two never edit the same row.
        clients.emplace_back([&, t] {
            try {
                AutomationRef server = dataModuleOn(port(1));
                while (!stop) {
                    // Sampled before the round begins, so only rounds begun after the kill are
                    // counted.
                    const bool afterKill = killed;
                    const DataPacket packet = open(
                        *server, QStringLiteral("pvdMain"), QStringLiteral("TA003 <> ''"), QStringLiteral("TA001"), 5);
                    const ApplyResult saved = apply(*server, QStringLiteral("pvdMain"),
                        deltaOf(
                            packet, { modifyRow(packet, t, { { QStringLiteral("TA031"), QStringLiteral("on") } }) }),
                        -1);
                    if (!saved.errors.isEmpty())
                        throw Exception(saved.errors.at(0).message);
                    if (afterKill)
                        ++roundsAfterKill;
                }
            } catch (const Exception &e) {
                failures[t] = e.message();
            }
        });
    }
    // The first server has work of its own when it dies.
    AutomationRef doomed = dataModuleOn(port(0));
    // The object on the first daemon holds open work of its own when that daemon dies.
    open(*doomed, QStringLiteral("pvdMain"), {}, {}, 5);
    // Gives the client threads time to start their rounds before the kill.
    QThread::msleep(200);
    m_daemons[0]->kill();
    killed = true;
    const QDeadlineTimer deadline(60'000);
    // Waits for ten rounds after the kill, a failure in either thread, or the 60-second deadline,
    // whichever comes first.
    while (roundsAfterKill < 10 && !deadline.hasExpired() && failures[0].isEmpty() && failures[1].isEmpty())
        QThread::msleep(20);
    stop = true;
    for (std::thread &c : clients)
        c.join();
    EXPECT_TRUE(failures[0].isEmpty()) << failures[0].toStdString();
    EXPECT_TRUE(failures[1].isEmpty()) << failures[1].toStdString();
    EXPECT_GE(roundsAfterKill.load(), 10);
    // The object on the killed daemon can no longer be served.
    EXPECT_THROW(open(*doomed, QStringLiteral("pvdMain"), {}, {}, 5), Exception);
}

// A workstation names both servers: the login takes the first that
// answers; when that one dies, the next step moves to the other with a new
// login and says so once, and the unsaved change is saved there.
TEST_F(ScaleOutTest, AWorkstationMovesToTheNextServerOfItsList)
{
    const QList<transport::ServerAddress> servers { { QStringLiteral("127.0.0.1"), port(0) },
        { QStringLiteral("127.0.0.1"), port(1) } };
    // An unreachable first entry is passed over at login.
    {
        // Listening on port 0 gets a free port; closing it at once leaves a port nothing answers
        // on.
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 nobody = closed.serverPort();
        closed.close();
        ClientLogin::login(
            { { QStringLiteral("127.0.0.1"), nobody }, servers.at(1) }, Company, QStringLiteral("KL"), Password);
        // The unreachable first entry is passed over and the login lands on the second.
        EXPECT_EQ(ClientLogin::currentServer(), servers.at(1));
    }
    ClientLogin::login(servers, Company, QStringLiteral("KL"), Password);
    // With both servers up, the login takes the first entry.
    ASSERT_EQ(ClientLogin::currentServer(), servers.at(0));
    const AutomationRef server
        = ClientLogin::connect(servers.at(0).host, servers.at(0).port, QStringLiteral("QSRV01S.Class1"));
    const AutomationRef other
        = ClientLogin::connect(servers.at(0).host, servers.at(0).port, QStringLiteral("QSRV01S.Class1"));
    server->call(QStringLiteral("Connect"), connectValues());
    other->call(QStringLiteral("Connect"), connectValues());
    const DataPacket packet
        = open(*server, QStringLiteral("pvdMain"), QStringLiteral("TA003 <> ''"), QStringLiteral("TA001"), 1);
    ASSERT_EQ(packet.rows.size(), 1);
    // The edit the user has not saved yet.
    const Delta unsaved
        = deltaOf(packet, { modifyRow(packet, 0, { { QStringLiteral("TA003"), QStringLiteral("换机") } }) });

    // The first server dies after the read and before the edit is saved.
    m_daemons[0]->kill();
    QString notice;
    try {
        // The first call after the kill throws once; its message names the server the workstation
        // moved to.
        apply(*server, QStringLiteral("pvdMain"), unsaved);
    } catch (const Exception &e) {
        notice = e.message();
    }
    EXPECT_TRUE(notice.contains(servers.at(1).endpoint())) << notice.toStdString();
    EXPECT_EQ(ClientLogin::currentServer(), servers.at(1));
    // Said once: the next step and the other objects just work on the new server.
    const ApplyResult saved = apply(*server, QStringLiteral("pvdMain"), unsaved);
    EXPECT_TRUE(saved.errors.isEmpty()) << saved.errors.value(0).message.toStdString();
    // The second object, made on the dead server, works on the new one with no second notice.
    EXPECT_NO_THROW(open(*other, QStringLiteral("pvdMain"), {}, {}, 1));
    const QString number = value(packet, 0, QStringLiteral("TA001")).toString();
    EXPECT_EQ(scalar(QStringLiteral("SELECT TA003 FROM $$CNDTA WHERE TA001 = '%1'").arg(number)).toString(),
        QStringLiteral("换机"));
}

// A server object asked for after the server went, before any request
// noticed, is made on the next server.
TEST_F(ScaleOutTest, ANewObjectAfterTheServerWentIsMadeOnTheNext)
{
    const QList<transport::ServerAddress> servers{ { QStringLiteral("127.0.0.1"), port(0) },
        { QStringLiteral("127.0.0.1"), port(1) } };
    ClientLogin::login(servers, Company, QStringLiteral("KL"), Password);
    // The server is killed before any request could notice it is gone.
    m_daemons[0]->kill();
    const AutomationRef server
        = ClientLogin::connect(servers.at(0).host, servers.at(0).port, QStringLiteral("QSRV01S.Class1"));
    // Although the address asked for is the first server's, the object is made on the second and
    // its Connect returns 0.
    EXPECT_EQ(server->call(QStringLiteral("Connect"), connectValues()).toInt(), 0);
    EXPECT_EQ(ClientLogin::currentServer(), servers.at(1));
}

// PostgreSQL restarts under a live session: its next reads and saves work.
TEST_F(ScaleOutTest, ALiveSessionSurvivesADatabaseRestart)
{
    AutomationRef server = dataModuleOn(port(0));
    const DataPacket before
        = open(*server, QStringLiteral("pvdMain"), QStringLiteral("TA003 <> ''"), QStringLiteral("TA001"), 3);
    ASSERT_EQ(before.rows.size(), 3);
    QString output;
    QString whyNot;
    // The restart happens between two reads of the same live session.
    ASSERT_TRUE(PostgresCluster::instance(&whyNot)->restart(&output)) << output.toStdString();
    const DataPacket after
        = open(*server, QStringLiteral("pvdMain"), QStringLiteral("TA003 <> ''"), QStringLiteral("TA001"), 3);
    ASSERT_EQ(after.rows.size(), 3);
    // The same first key before and after the restart shows the session reads the same data.
    EXPECT_EQ(value(after, 0, QStringLiteral("TA001")), value(before, 0, QStringLiteral("TA001")));
    const ApplyResult saved = apply(*server, QStringLiteral("pvdMain"),
        deltaOf(after, { modifyRow(after, 0, { { QStringLiteral("TA031"), QStringLiteral("after") } }) }));
    EXPECT_TRUE(saved.errors.isEmpty()) << saved.errors.value(0).message.toStdString();
}

} // namespace tessaro::server::test

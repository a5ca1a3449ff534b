#include "providers/BackgroundCount.h"
#include "ServerFixture.h"
#include "providers/SqlCursor.h"

#include "core/Exception.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

namespace tessaro::server::test {

// The count of a browse is taken beside its first packet: the packet does
// not wait for it, PeekRecCount answers it when known, and a new open or
// the session's end stops it.
class BackgroundCountTest : public DriverFixture
{
protected:
    void setStatementLimit(int ms)
    {
        ClientLimits limits = m_storage->driver().clientLimits();
        limits.statementMs = ms;
        m_storage->driver().setClientLimits(limits);
    }

    // 100,000 candidates more, numbered after the demo's: enough that a
    // packet's rows are read in key order on either storage (PostgreSQL's
    // statistics know them).
    void addGeneratedCandidates()
    {
        QSqlQuery q(m_storage->connection());
        const QString insert
            = QStringLiteral("INSERT INTO $$CNDTA (TA001, TA003) "
                             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
                             "SELECT 'Z' || CAST(1000000 + i AS VARCHAR(10)), 'generated' FROM n");
        ASSERT_TRUE(q.exec(m_storage->resolve(insert, QStringLiteral("OWJnez49"))))
            << q.lastError().text().toStdString();
        if (backend() == Backend::Postgres)
            ASSERT_TRUE(q.exec(QStringLiteral("ANALYZE"))) << q.lastError().text().toStdString();
    }

    // The demo's candidates match at once, in key order; each generated one
    // asks a question of its own that takes minutes, so a browse's first
    // packet never reaches them and the count always does.
    static QString slowCondition()
    {
        return QStringLiteral(
            "TA001 < 'Z' OR (SELECT COUNT(*) FROM $$CNDTA a, $$CNDTA b WHERE a.TA001 <> CNDTA.TA001) < 0");
    }

    static qint64 peek(AutomationObject &server) { return server.call(QStringLiteral("PeekRecCount")).toInt64Or(-2); }

    // Asks PeekRecCount until it knows.
    static qint64 peekUntilKnown(AutomationObject &server)
    {
        qint64 n = -1;
        EXPECT_TRUE(QTest::qWaitFor([&] { return (n = peek(server)) >= 0; }, 60'000));
        return n;
    }

    static bool countThreadsEnd()
    {
        return QTest::qWaitFor([] { return BackgroundCount::running() == 0; }, 60'000);
    }
};

TEST_P(BackgroundCountTest, TheCountEqualsTheWaitedCountUnderConditionsAndRowLimits)
{
    auto server = connect();
    const int ones = scalar(QStringLiteral("SELECT COUNT(*) FROM $$CNDTA WHERE TA009 = '1'")).toInt();
    ASSERT_GT(ones, 3);
    const struct {
        const char *name, *condition;
        int topRow;
        qint64 expected;
    } cases[] = {
        { "everything", "", 0, 45 },
        { "nothing", "1=2", 0, 0 },
        { "a condition", "TA009 = '1'", 0, ones },
        { "a limit below the rows", "", 7, 7 },
        { "a limit one below the rows", "", 44, 44 },
        { "a limit at the rows", "", 45, 45 },
        { "a limit one past the rows", "", 46, 45 },
        { "a limit and a condition", "TA009 = '1'", 3, 3 },
    };
    for (const auto &c : cases) {
        if (c.topRow > 0)
            server->call(QStringLiteral("SetTopRow"), c.topRow);
        const DataPacket first = open(*server, QStringLiteral("pvdMain"), QString::fromUtf8(c.condition), {}, 5);
        EXPECT_EQ(first.rows.size(), qMin<qint64>(5, c.expected)) << c.name;
        EXPECT_EQ(peekUntilKnown(*server), c.expected) << c.name;
        EXPECT_EQ(server->call(QStringLiteral("GetRecCount")).toInt64Or(-2), c.expected) << c.name;
        // Asked again, the same answer: the count is kept until the next open.
        EXPECT_EQ(peek(*server), c.expected) << c.name;
    }
}

TEST_P(BackgroundCountTest, TheFirstPacketDoesNotWaitAndANewOpenStopsTheCount)
{
    setStatementLimit(3'600'000);
    addGeneratedCandidates();
    auto server = connect();
    const DataPacket first = open(*server, QStringLiteral("pvdMain"), slowCondition(), {}, 20);
    EXPECT_EQ(first.rows.size(), 20);
    EXPECT_FALSE(first.eof);
    EXPECT_EQ(peek(*server), -1);
    EXPECT_EQ(BackgroundCount::running(), 1);
    // The next query counts its own rows; the slow count ends long before it could have finished.
    open(*server, QStringLiteral("pvdMain"), QStringLiteral("TA001 < 'Z'"), {}, 20);
    EXPECT_EQ(server->call(QStringLiteral("GetRecCount")).toInt(), 45);
    EXPECT_EQ(peek(*server), 45);
    EXPECT_TRUE(countThreadsEnd());
    // A browse the client closes stops its count as well.
    open(*server, QStringLiteral("pvdMain"), slowCondition(), {}, 20);
    EXPECT_EQ(peek(*server), -1);
    server->call(QStringLiteral("DropRecCount"));
    EXPECT_TRUE(countThreadsEnd());
}

TEST_P(BackgroundCountTest, TheSessionsEndStopsItsCount)
{
    setStatementLimit(3'600'000);
    addGeneratedCandidates();
    auto server = connect();
    open(*server, QStringLiteral("pvdMain"), slowCondition(), {}, 20);
    EXPECT_EQ(BackgroundCount::running(), 1);
    m_servers.clear();
    server.reset();
    EXPECT_EQ(BackgroundCount::running(), 0);
}

// The count runs under the client statement's limit and scope: past the
// time limit it fails as the statement would, with the catalogue's text.
TEST_P(BackgroundCountTest, ACountPastTheTimeLimitFailsWithTheCataloguesMessage)
{
    addGeneratedCandidates();
    setStatementLimit(2000);
    auto server = connect();
    EXPECT_EQ(open(*server, QStringLiteral("pvdMain"), slowCondition(), {}, 20).rows.size(), 20);
    const QString timedOut = SqlCursor::message(*m_storage, ClientFailure::TimedOut, QStringLiteral("CHS"));
    for (const char *member : { "GetRecCount", "PeekRecCount" }) {
        try {
            server->call(QString::fromLatin1(member));
            ADD_FAILURE() << member << ": answered";
        } catch (const Exception &e) {
            EXPECT_EQ(e.message().toStdString(), timedOut.toStdString()) << member;
        }
    }
}

TEST_P(BackgroundCountTest, ACountReadsOnlyWhatClientSqlMay)
{
    BackgroundCount count(*m_storage);
    const QString refused = SqlCursor::message(*m_storage, ClientFailure::Refused, QStringLiteral("CHS"));
    const QString failed = SqlCursor::message(*m_storage, ClientFailure::Failed, QStringLiteral("CHS"));
    count.start(
        { QStringLiteral("OWJnez49"), QStringLiteral("CHS"), QStringLiteral("SELECT COUNT(*) FROM ADMPW"), {}, 0 });
    try {
        count.wait();
        ADD_FAILURE() << "the credentials were counted";
    } catch (const Exception &e) {
        // PostgreSQL's client role does not see the table at all.
        EXPECT_TRUE(e.message() == refused || e.message() == failed) << e.message().toStdString();
    }
    count.start({ QStringLiteral("OWJnez49"), QStringLiteral("CHS"),
        m_storage->resolve(QStringLiteral("SELECT COUNT(*) FROM $$CNDTA WHERE TA009 = ?"), QStringLiteral("OWJnez49")),
        { QStringLiteral("1") }, 0 });
    EXPECT_EQ(count.wait(), scalar(QStringLiteral("SELECT COUNT(*) FROM $$CNDTA WHERE TA009 = '1'")).toLongLong());
    count.cancel();
    EXPECT_EQ(count.wait(), std::nullopt);
    EXPECT_EQ(count.peek(), std::nullopt);
}

INSTANTIATE_DRIVER_TESTS(BackgroundCountTest);

} // namespace tessaro::server::test

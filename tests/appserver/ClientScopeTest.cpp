// Client SQL reaches only the session company: its own tables, and of the
// system tables only the few clients read, with that company's rows alone.
// It calls no function that sleeps, signals, locks or loads code, and each
// statement runs under the time, value and answer limits; a refusal or a
// limit hit is a catalogue message in the user's language, never the
// database's own text.
#include "ServicesFixture.h"
#include "support/QtPrinters.h"

#include "core/Exception.h"
#include "services/Refusals.h"
#include "storage/SqliteMemoryBudget.h"
#include "storage/StorageDriver.h"
#include "storage/StorageError.h"

#include <QSqlQuery>
#include <sqlite3.h>

namespace tessaro::server::test {

namespace {

const QString Refused = QStringLiteral("The query was refused: it may only read the data of this company.");
const QString Failed = QStringLiteral("The query failed; please check the condition.");
const QString TimedOut = QStringLiteral("The query ran longer than 1 seconds and was stopped.");
const QString TooLarge = QStringLiteral("A value of the query exceeds the limit of 1 MB.");
const QString TooMany = QStringLiteral("The answer of the query exceeds 2 MB; narrow the condition.");

} // namespace

class ClientScopeTest : public ServicesFixture, public ::testing::WithParamInterface<Backend>
{
protected:
    Backend backend() const override { return GetParam(); }
    bool postgres() const { return GetParam() == Backend::Postgres; }

    void SetUp() override
    {
        ServicesFixture::SetUp();
        if (IsSkipped())
            return;
        ClientLimits limits;
        limits.statementMs = 1000;
        limits.maxValueBytes = 1024 * 1024;
        limits.maxResultBytes = 2 * 1024 * 1024;
        m_storage->driver().setClientLimits(limits);
        write(QStringLiteral("UPDATE ORVMA SET MA004 = 'en_US' WHERE MA001 = 'KL'"));
        // Rows of the other company in the system tables.
        write(QStringLiteral("INSERT INTO ATTACH (Parent, CompanyID, KeyValues, SeqNo, FileName) "
                             "VALUES ('CNDI02', 'OTHER', 'X1', 1, 'other.pdf')"));
        write(QStringLiteral("INSERT INTO ATTACH (Parent, CompanyID, KeyValues, SeqNo, FileName) "
                             "VALUES ('CNDI02', 'OWJnez49', 'A1', 1, 'own.pdf')"));
        addUser(QStringLiteral("ELSEWHERE"), QStringLiteral("x-test"), QString(), QStringLiteral("OTHER"));
        m_services = services();
    }

    void write(const QString &sql)
    {
        QSqlQuery q(m_storage->connection());
        ASSERT_TRUE(q.exec(sql)) << sql.toStdString();
    }

    // The rows of a plain query as "a|b;c|d", or the message it was refused with.
    QString run(const QString &sql, const VariantList &values = {})
    {
        try {
            return flat(counter(*m_services, QStringLiteral("SimpleSql"),
                { sql, QString(), Database, QStringLiteral("N"), Variant::fromList(values) }));
        } catch (const Exception &e) {
            return e.message();
        }
    }

    std::shared_ptr<ServicesObject> m_services;
};

TEST_P(ClientScopeTest, ReadsOnlyTheSessionCompany)
{
    const struct {
        const char *name;
        const char *sql;
        QString answer;
    } cases[] = {
        { "ownTable", "SELECT COUNT(*) FROM $$CNDTA", QStringLiteral("45") },
        { "ownPrefix", "SELECT COUNT(*) FROM OWJnez49..CNDTA", QStringLiteral("45") },
        { "otherPrefix", "SELECT COUNT(*) FROM OTHERDB..CNDTA", Refused },
        { "ownCompanyRow", "SELECT MB001 FROM ORVMB", QStringLiteral("OWJnez49") },
        { "ownAttachments", "SELECT CompanyID, FileName FROM ATTACH", QStringLiteral("OWJnez49|own.pdf") },
        { "ownUsers", "SELECT MA001 FROM ORVMA ORDER BY MA001", QStringLiteral("HR01;HR02;KL") },
        { "catalogue", "SELECT MB001 FROM ADMMB WHERE MB001 = 'CNDI02'", QStringLiteral("CNDI02") },
        { "joinOfBoth", "SELECT COUNT(*) FROM $$CNDTA, ORVMB", QStringLiteral("45") },
        { "countOfAView", "SELECT COUNT(*) FROM ORVMB", QStringLiteral("1") },
        { "countOfItsOwnRows", "WITH r(x) AS (SELECT 1) SELECT COUNT(*) FROM r", QStringLiteral("1") },
    };
    for (const auto &c : cases)
        EXPECT_EQ(run(QString::fromUtf8(c.sql)).toStdString(), c.answer.toStdString()) << c.name;

    // Tables out of reach: the other company's, and the system tables no
    // client reads (rights, saved conditions, preferences, numbering,
    // credentials). Either refused or not found, never rows, never the
    // database's words.
    const char *const outOfReach[] = {
        "SELECT COUNT(*) FROM OTHERDB.CNDTA",
        "SELECT MH003 FROM ADMMH",
        "SELECT VCONDITION FROM DOCUS",
        "SELECT UD004 FROM ADMUD",
        "SELECT NR004 FROM ADMNR",
        "SELECT PW002 FROM ADMPW",
        "SELECT MA006 FROM ORVMA",
        // Reads that name no column: every company's rows counted.
        "SELECT COUNT(*) FROM ADMMH",
        "SELECT COUNT(*) FROM ADMPW",
        "SELECT 1 FROM ADMUD LIMIT 1",
        "SELECT EXISTS (SELECT 1 FROM ADMNR)",
        // The files attached never reach client SQL.
        "SELECT Content FROM ATTACH",
        "SELECT CAST(Content AS TEXT) FROM ATTACH",
        "SELECT length(Content) FROM ATTACH",
    };
    for (const char *sql : outOfReach) {
        const QString answer = run(QString::fromUtf8(sql));
        EXPECT_TRUE(answer == Refused || answer == Failed) << sql << ": " << answer.toStdString();
    }
}

// Plain SQL needs the query right of the program, as the browse does.
TEST_P(ClientScopeTest, PlainSqlNeedsTheProgramsQueryRight)
{
    addUser(QStringLiteral("NR"), QStringLiteral("nr-test"), QString());
    write(QStringLiteral("UPDATE ORVMA SET MA004 = 'en_US' WHERE MA001 = 'NR'"));
    const auto none = services(QStringLiteral("NR"));
    const auto sql = [](AutomationObject &services, const QString &program, const QString &call) {
        try {
            return flat(services.call(QStringLiteral("GETCOUNTER"), call,
                Variant::fromList({ QStringLiteral("SELECT COUNT(*) FROM $$CNDTA"), QString(), Database,
                    QStringLiteral("N"), Variant::fromList({}) }),
                Variant::fromList({ Company, Database, program })));
        } catch (const Exception &e) {
            return e.message();
        }
    };
    const QString noRights = QStringLiteral("There are no rights for this user.");
    for (const char *call : { "SimpleSql", "QueryUDFData" }) {
        EXPECT_EQ(sql(*none, QStringLiteral("CNDI02"), QLatin1String(call)), noRights) << call;
        EXPECT_EQ(sql(*none, QString(), QLatin1String(call)), noRights) << call;
        EXPECT_EQ(sql(*m_services, QStringLiteral("CNDI02"), QLatin1String(call)), QStringLiteral("45")) << call;
    }
    // A right for one program only: that program's query passes, another's not.
    write(QStringLiteral("INSERT INTO ADMMH (MH001, MH002, MH003, MH004) VALUES ('NR', 'CNDI02', "
                         "'A,Y,N,XYYYYYYYYYYY,YYYYYYY,YYYYYYY', '')"));
    EXPECT_EQ(sql(*none, QStringLiteral("cndi02"), QStringLiteral("SimpleSql")), QStringLiteral("45"));
    EXPECT_EQ(sql(*none, QStringLiteral("CNDI03"), QStringLiteral("SimpleSql")), noRights);
}

TEST_P(ClientScopeTest, CannotPoseAsTheScopedViews)
{
    // A common table expression or a qualified name of its own reads the
    // real tables, so it must not pass for the views.
    const QStringList sqliteCases = {
        QStringLiteral("WITH ATTACH AS (SELECT * FROM main.ATTACH) SELECT CompanyID FROM ATTACH"),
        QStringLiteral("SELECT CompanyID FROM main.ATTACH"),
        QStringLiteral("SELECT name FROM sqlite_temp_master"),
        QStringLiteral("SELECT name FROM sqlite_master"),
    };
    const QStringList postgresCases = {
        QStringLiteral("SELECT CompanyID FROM public.ATTACH"),
        QStringLiteral("SELECT COUNT(*) FROM otherdb.cndta"),
        QStringLiteral("WITH x AS (SELECT * FROM public.orvmb) SELECT mb001 FROM x"),
        QStringLiteral("SELECT mb001 FROM \"otherdb$sys\".orvmb"),
    };
    for (const QString &sql : postgres() ? postgresCases : sqliteCases) {
        const QString answer = run(sql);
        EXPECT_TRUE(answer == Refused || answer == Failed) << sql.toStdString() << ": " << answer.toStdString();
    }
}

TEST_P(ClientScopeTest, FunctionsThatReachBeyondTheQueryAreRefused)
{
    const QStringList sqliteCases = {
        QStringLiteral("SELECT fts3_tokenizer('simple')"),
        QStringLiteral("SELECT load_extension('/tmp/x.so')"),
    };
    const QStringList postgresCases = {
        QStringLiteral("SELECT pg_sleep(0)"),
        QStringLiteral("SELECT \"pg_sleep\"(0)"),
        QStringLiteral("SELECT pg_advisory_lock(1)"),
        QStringLiteral("SELECT pg_try_advisory_xact_lock(1)"),
        QStringLiteral("SELECT pg_terminate_backend(1)"),
        QStringLiteral("SELECT pg_cancel_backend(1)"),
        QStringLiteral("SELECT pg_read_file('/etc/passwd')"),
        QStringLiteral("SELECT lo_import('/etc/passwd')"),
        QStringLiteral("SELECT set_config('search_path', 'public', false)"),
        QStringLiteral("SELECT query_to_xml('SELECT 1', true, false, '')"),
        QStringLiteral("SELECT U&\"\\0070g_sleep\"(0)"),
        // A second statement, however it hides its semicolon.
        QStringLiteral("SELECT 1; SELECT 2"),
        QStringLiteral("SELECT E'\\''; RESET ROLE; SELECT '"),
        QStringLiteral("SELECT $a$'$a$; RESET ROLE; SELECT '"),
        QStringLiteral("SELECT 1 /* ; */; SET statement_timeout = 0"),
    };
    for (const QString &sql : postgres() ? postgresCases : sqliteCases)
        EXPECT_EQ(run(sql).toStdString(), Refused.toStdString()) << sql.toStdString();
    // What looks alike but is one statement runs.
    EXPECT_EQ(run(QStringLiteral("SELECT 'a;b' AS x;")), QStringLiteral("a;b"));
    EXPECT_EQ(run(QStringLiteral("SELECT 1 AS x -- ; comment")), QStringLiteral("1"));
}

TEST_P(ClientScopeTest, LimitsStopRunawayStatements)
{
    const QString recursive = QStringLiteral("WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r) ");
    EXPECT_EQ(run(recursive + QStringLiteral("SELECT COUNT(*) FROM r")), TimedOut);
    // The other limits under a time limit no loaded machine reaches.
    ClientLimits limits = m_storage->driver().clientLimits();
    limits.statementMs = 300'000;
    m_storage->driver().setClientLimits(limits);
    const QString big
        = postgres() ? QStringLiteral("SELECT repeat('x', %1) AS v") : QStringLiteral("SELECT zeroblob(%1) AS v");
    // Exactly at the limit still passes where the value alone counts.
    if (!postgres())
        EXPECT_EQ(
            run(QStringLiteral("SELECT length(zeroblob(%1)) AS v").arg(1024 * 1024)), QString::number(1024 * 1024));
    EXPECT_EQ(run(big.arg(1024 * 1024 + 1)), TooLarge);
    // Many small rows add up to an answer past its limit.
    EXPECT_EQ(run(QStringLiteral("WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r WHERE x < 200000) "
                                 "SELECT x, 'some text of a row' AS t FROM r")),
        TooMany);
    // The session goes on.
    EXPECT_EQ(run(QStringLiteral("SELECT COUNT(*) FROM $$CNDTA")), QStringLiteral("45"));
}

// The answer is counted as its rows arrive: reading stops at the limit, so
// a row further on that would fail for a reason of its own is never reached.
TEST_P(ClientScopeTest, AnAnswerStopsBeingReadAtItsLimit)
{
    ClientLimits limits = m_storage->driver().clientLimits();
    limits.statementMs = 300'000;
    m_storage->driver().setClientLimits(limits);
    // Rows of 600,000 bytes; the 11th is past the value limit.
    const QString value = postgres() ? QStringLiteral("repeat('x', %1)") : QStringLiteral("zeroblob(%1)");
    const QString sql
        = QStringLiteral("WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r WHERE x < %1) "
                         "SELECT x, %2 AS v FROM r")
              .arg(QString::number(11), value.arg(QStringLiteral("CASE WHEN x <= 10 THEN 600000 ELSE 2097152 END")));
    EXPECT_EQ(run(sql).toStdString(), TooMany.toStdString());
    // Values for the statement take the places of its marks outside quotes.
    EXPECT_EQ(
        run(QStringLiteral("SELECT '?' AS q, ? AS v"), { Variant(QStringLiteral("it's")) }), QStringLiteral("?|it's"));
    // Three such rows are within the answer's limit.
    const QString three = run(QString(sql).replace(QStringLiteral("x < 11"), QStringLiteral("x < 3")));
    EXPECT_TRUE(three.startsWith(QStringLiteral("1|"))) << three.left(80).toStdString();
}

// SQLite builds a whole row before it is handed over: what it allocates for
// the statement is counted as it goes, so one very wide row stops near the
// answer's limit instead of after taking all its columns' memory.
TEST_P(ClientScopeTest, OneWideRowStopsNearTheAnswersLimit)
{
    if (postgres())
        GTEST_SKIP() << "PostgreSQL checks each row's size against the value limit";
    ASSERT_TRUE(SqliteMemoryBudget::installed());
    ClientLimits limits = m_storage->driver().clientLimits();
    limits.statementMs = 300'000;
    m_storage->driver().setClientLimits(limits);
    // Twenty values of 900,000 bytes: each under the value limit, the row
    // nine times the answer's.
    QStringList columns;
    for (int i = 0; i < 20; ++i)
        columns << QStringLiteral("printf('%.*c', 900000, 'a') AS c%1").arg(i);
    sqlite3_int64 before = 0;
    sqlite3_int64 peak = 0;
    sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &before, &peak, 1);
    EXPECT_EQ(run(QStringLiteral("SELECT ") + columns.join(QStringLiteral(", "))).toStdString(), TooMany.toStdString());
    sqlite3_int64 after = 0;
    sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &after, &peak, 0);
    EXPECT_LT(peak - before, 7 * 1024 * 1024);
    // One such value fits, and the connection reads on.
    EXPECT_EQ(run(QStringLiteral("SELECT ") + columns.first()).size(), 900000);
}

// Functions that compare every position of one text with every position of
// another end within the time limit, however long the texts.
TEST_P(ClientScopeTest, SlowFunctionsEndWithinTheLimit)
{
    ClientLimits limits = m_storage->driver().clientLimits();
    limits.maxValueBytes = 16 * 1024 * 1024;
    limits.maxResultBytes = 16 * 1024 * 1024;
    m_storage->driver().setClientLimits(limits);
    // Texts of n times "a" on either storage.
    const auto as = [this](int n) {
        return (postgres() ? QStringLiteral("repeat('a', %1)") : QStringLiteral("printf('%.*c', %1, 'a')")).arg(n);
    };
    const QString instr = postgres() ? QStringLiteral("strpos(%1, %2)") : QStringLiteral("instr(%1, %2)");
    const struct {
        const char *name;
        QString sql;
        QString answer;
    } cases[] = {
        // As the server was sent it.
        { "instr", QStringLiteral("SELECT ") + instr.arg(as(2400000), as(1200000) + QStringLiteral(" || 'b'")),
            QStringLiteral("0") },
        { "replace", QStringLiteral("SELECT length(replace(%1, %2 || 'b', 'x'))").arg(as(2400000), as(1200000)),
            QStringLiteral("2400000") },
    };
    for (const auto &c : cases)
        EXPECT_EQ(run(c.sql).toStdString(), c.answer.toStdString()) << c.name;
    if (!postgres()) {
        // A pattern with a wildcard whose work would outlast the limit is refused as if it had.
        EXPECT_EQ(run(QStringLiteral("SELECT %1 LIKE '%' || %2 || 'b'").arg(as(2400000), as(40000))), TimedOut);
        EXPECT_EQ(run(QStringLiteral("SELECT %1 GLOB '*' || %2 || 'b'").arg(as(2400000), as(40000))), TimedOut);
        EXPECT_EQ(run(QStringLiteral("SELECT length(trim(%1, printf('%.*c', 1200000, 'b') || 'a'))").arg(as(2400000))),
            QStringLiteral("0"));
        // The same work within bounds is done.
        EXPECT_EQ(run(QStringLiteral("SELECT %1 LIKE '%' || %2 || 'b'").arg(as(10000), as(1000))), QStringLiteral("0"));
    }
    EXPECT_EQ(run(QStringLiteral("SELECT COUNT(*) FROM $$CNDTA")), QStringLiteral("45"));
}

// The functions that take the built-in ones' places on SQLite answer as they did.
TEST_P(ClientScopeTest, SearchFunctionsKeepTheirResults)
{
    if (postgres())
        GTEST_SKIP() << "SQLite's functions";
    const struct {
        const char *sql;
        const char *answer;
    } cases[] = {
        { "SELECT instr('héllo wörld', 'ö')", "8" },
        { "SELECT instr('abc', '')", "1" },
        { "SELECT instr('abc', 'abcd')", "0" },
        { "SELECT instr(x'01020302', x'0302')", "3" },
        { "SELECT instr(12345, 34)", "3" },
        { "SELECT instr(NULL, 'a') IS NULL", "1" },
        { "SELECT replace('aaaa', 'aa', 'b')", "bb" },
        { "SELECT replace('aaa', 'aa', 'b')", "ba" },
        { "SELECT replace('abc', '', 'x')", "abc" },
        { "SELECT replace('abc', 'b', NULL) IS NULL", "1" },
        { "SELECT replace('中文中', '中', '-')", "-文-" },
        { "SELECT trim('xxhixx', 'x')", "hi" },
        { "SELECT ltrim('ééaé', 'é')", "aé" },
        { "SELECT rtrim('ééaé', 'é')", "ééa" },
        { "SELECT trim('abc', '')", "abc" },
        { "SELECT trim('abc', NULL) IS NULL", "1" },
        { "SELECT 'ABC' LIKE 'a_c'", "1" },
        { "SELECT 'abc' LIKE 'a%'", "1" },
        { "SELECT 'abd' LIKE 'a%c'", "0" },
        { "SELECT 'a%c' LIKE 'a!%c' ESCAPE '!'", "1" },
        { "SELECT 'abc' LIKE 'a!%c' ESCAPE '!'", "0" },
        { "SELECT 'abc' LIKE NULL IS NULL", "1" },
        { "SELECT 'abc' GLOB 'a*'", "1" },
        { "SELECT 'Abc' GLOB 'a*'", "0" },
        { "SELECT 'abc' GLOB 'a[a-c]c'", "1" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(run(QString::fromUtf8(c.sql)).toStdString(), std::string(c.answer)) << c.sql;
    EXPECT_EQ(run(QStringLiteral("SELECT 'abc' LIKE 'a' ESCAPE 'xy'")), Failed);
}

TEST_P(ClientScopeTest, RefusalsSpeakTheUsersLanguage)
{
    write(QStringLiteral("UPDATE ORVMA SET MA004 = 'zh_TW' WHERE MA001 = 'KL'"));
    m_services = services();
    EXPECT_EQ(
        run(QStringLiteral("SELECT PW002 FROM OTHERDB..ADMPW")), QStringLiteral("查詢被拒絕: 只能讀取本公司的資料!"));
    const QString failed = run(QStringLiteral("SELECT NO_SUCH_COLUMN FROM $$CNDTA"));
    EXPECT_EQ(failed, QStringLiteral("查詢失敗，請檢查查詢條件!"));
}

// What the database says (it may name its host and user) stays in the log.
TEST_P(ClientScopeTest, DatabaseFailuresReachTheClientAsTheCatalogueMessage)
{
    try {
        Refusals::withoutDriverText(*m_storage, QStringLiteral("ENG"), QStringLiteral("Probe"), []() -> Variant {
            throw StorageError(
                QStringLiteral("Cannot connect to PostgreSQL database tessaro at 10.0.0.5:5432 as tessaro"));
        });
        ADD_FAILURE() << "no refusal";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(),
            QStringLiteral("The server could not complete the request; the details are in the server log."));
    }
    // Errors of the request itself pass as they are.
    EXPECT_THROW(Refusals::withoutDriverText(*m_storage, QStringLiteral("ENG"), QStringLiteral("Probe"),
                     []() -> Variant { throw EOleError(QStringLiteral("Unknown member")); }),
        EOleError);
}

INSTANTIATE_DRIVER_TESTS(ClientScopeTest);

} // namespace tessaro::server::test

/*
 * Tests the server data module: Connect's check of six values and the numbered codes it answers (0
 * accepted, 1 too short, 2 unknown user, 3 wrong company or database, 4 unknown program, 5 not the
 * authenticated user). The other members need a connected session, and query rights are read again
 * for each request instead of once at Connect. It also covers the settings text from SvrData,
 * WhatIs, GetFormat, creation by program id and row restrictions in GetBaseLimitedRecs.
 */
#include "ServerFixture.h"
#include "objects/Registration.h"
#include "objects/ServerSession.h"

#include "core/Exception.h"

#include <QDate>
#include <QRegularExpression>
#include <QSqlQuery>

namespace tessaro::server::test {

using SessionTest = ServerFixture;

TEST_F(SessionTest, ConnectChecksTheSixValues)
{
    const struct {
        const char *name;
        VariantList values;
        int expected;
    } cases[] = {
            {"accepted", {"cndi02", "KL", "OWJnez49", "OWJnez49", "1", "Y"}, 0},
            {"too short", {"CNDI02", "KL"}, 1},
            {"unknown user", {"CNDI02", "NOBODY", "OWJnez49", "OWJnez49", "1", "Y"}, 2},
            {"unknown company", {"CNDI02", "KL", "NOPE", "OWJnez49", "1", "Y"}, 3},
            {"database of another company", {"CNDI02", "KL", "OWJnez49", "Other", "1", "Y"}, 3},
            {"a company the user does not work in", {"CNDI02", "KL", "OTHER", "OTHERDB", "1", "Y"}, 3},
            {"unknown program", {"XXXI99", "KL", "OWJnez49", "OWJnez49", "1", "Y"}, 4},
    };
    for (const auto &c : cases) {
        // A fresh module per case, so no earlier Connect carries over.
        ServerDataModule server(m_storage);
        EXPECT_EQ(server.call(QStringLiteral("Connect"), Variant::fromList(c.values)).toInt(), c.expected) << c.name;
    }
}

// The user table says which companies a user works in; a user of one
// company cannot connect to another, even one that exists.
TEST_F(SessionTest, ConnectAcceptsOnlyTheUsersOwnCompanies)
{
    addUser(QStringLiteral("OT01"), QStringLiteral("ot-test"), QStringLiteral("A,Y,N,XYYYYYYYYYYY,YYYYYYY,YYYYYYY"),
            QStringLiteral("OTHER"));
    // BOTH works in two companies, given as a comma-separated list with a space after the comma.
    addUser(QStringLiteral("BOTH"), QStringLiteral("both-test"), QStringLiteral("A,Y,N,XYYYYYYYYYYY,YYYYYYY,YYYYYYY"),
            QStringLiteral("OWJnez49, OTHER"));
    const struct {
        const char *user, *company, *database;
        int expected;
    } cases[] = {
            {"OT01", "OTHER", "OTHERDB", 0},
            {"OT01", "OWJnez49", "OWJnez49", 3},
            {"BOTH", "OTHER", "OTHERDB", 0},
            {"BOTH", "OWJnez49", "OWJnez49", 0},
            {"HR01", "OTHER", "OTHERDB", 3},
    };
    for (const auto &c : cases) {
        ServerDataModule server(m_storage);
        EXPECT_EQ(server.call(QStringLiteral("Connect"), Variant::fromList({"CNDI02", c.user, c.company, c.database, "1", "Y"}))
                          .toInt(),
                  c.expected)
                << c.user << " in " << c.company;
    }
}

// Without a rights row the client offers no query; the server must not
// hand out the rows either. The refusal is the catalogue's, in the user's language.
TEST_F(SessionTest, OpeningAndReadingNeedTheQueryRight)
{
    // Two users with no rights row. NQE's MA004 is set to en_US, so its refusal comes in English
    // while NQ's stays in Chinese.
    addUser(QStringLiteral("NQ"), QStringLiteral("nq-test"), QString());
    addUser(QStringLiteral("NQE"), QStringLiteral("nqe-test"), QString());
    QSqlQuery q(m_storage->connection());
    ASSERT_TRUE(q.exec(QStringLiteral("UPDATE ORVMA SET MA004 = 'en_US' WHERE MA001 = 'NQE'")));
    const struct {
        const char *user, *text;
    } cases[] = {{"NQ", "没有此用户的权限资料!"}, {"NQE", "There are no rights for this user."}};
    for (const auto &c : cases) {
        ServerDataModule server(m_storage);
        ASSERT_EQ(server.call(QStringLiteral("Connect"), Variant::fromList({"CNDI02", c.user, "OWJnez49", "OWJnez49", "1", "Y"}))
                          .toInt(),
                  0);
        // Both providers must refuse. An open() that returns normally is reported as a failure.
        for (const char *provider : {"pvdMain", "pvdColor"}) {
            try {
                open(server, QString::fromLatin1(provider));
                ADD_FAILURE() << provider << " opened for " << c.user;
            } catch (const Exception &e) {
                EXPECT_EQ(e.message(), QString::fromUtf8(c.text)) << provider;
            }
        }
        // Reading limited records is refused too, not only opening a provider.
        EXPECT_THROW(server.call(QStringLiteral("GetBaseLimitedRecs"), "M11", "", 0), Exception) << c.user;
    }
    // HR01, who has rights, does get rows, so the refusals above come from the missing rights.
    EXPECT_FALSE(open(*connect(QStringLiteral("HR01")), QStringLiteral("pvdMain")).rows.isEmpty());
}

// A right taken away holds from the next request, not only from the next Connect.
TEST_F(SessionTest, RightsAreReadAgainForEveryRequest)
{
    // Connected while the rights still stand. The changes below are made afterwards, against the
    // same session.
    const auto server = connect(QStringLiteral("HR01"));
    ASSERT_FALSE(open(*server, QStringLiteral("pvdMain")).rows.isEmpty());
    const struct {
        const char *name, *update;
    } cases[] = {
        { "rights row emptied", "UPDATE ADMMH SET MH003 = '' WHERE MH001 = 'HR01'" },
        { "rights row removed", "DELETE FROM ADMMH WHERE MH001 = 'HR01'" },
    };
    // The cases run in order: the second deletes the row the first had emptied. After each one the
    // same session is refused, and SvrData shows an empty POWER_DATA line.
    for (const auto &c : cases) {
        QSqlQuery q(m_storage->connection());
        ASSERT_TRUE(q.exec(QString::fromLatin1(c.update))) << c.name;
        EXPECT_THROW(open(*server, QStringLiteral("pvdMain")), Exception) << c.name;
        EXPECT_TRUE(server->call(QStringLiteral("SvrData")).toString().contains(QStringLiteral("POWER_DATA=\r\n")))
            << c.name;
    }
}

TEST_F(SessionTest, MembersNeedAConnectedSession)
{
    ServerDataModule server(m_storage);
    // Before Connect, both SvrData and opening a provider throw.
    EXPECT_THROW(server.call(QStringLiteral("SvrData")), Exception);
    EXPECT_THROW(open(server, QStringLiteral("pvdMain")), Exception);
}

TEST_F(SessionTest, SessionOfAnAuthenticatedUserAcceptsOnlyThatUser)
{
    ServerDataModule server(m_storage);
    server.session().setAuthenticatedUser(QStringLiteral("HR01"));
    // A Connect naming a user other than the authenticated one answers 5.
    EXPECT_EQ(server.call(QStringLiteral("Connect"),
                          Variant::fromList({"CNDI02", "KL", "OWJnez49", "OWJnez49", "1", "Y"})).toInt(), 5);
}

TEST_F(SessionTest, SvrDataCarriesProgramSettingsAndTheUsersRights)
{
    auto server = connect(QStringLiteral("HR01"));
    // SvrData is lines separated by CRLF, and each expected entry must be a whole line.
    const QStringList lines = server->call(QStringLiteral("SvrData")).toString().split(QStringLiteral("\r\n"));
    for (const char *expected : {"M11_TABLE=CNDTA", "M11_KEY=TA001", "D11_TABLE=CNDTH", "D11_KEY=TH001,TH002",
                                 "MAX_RECORD=40", "USER_GROUP=HR", "POWER_DATA=A,Y,Y,XYNNNYYYYNNN,NYNNNYN,NNNNNYN",
                                 "GROUP_LIST='HR'", "EX_POWER=", "BaseLimited=", "H11_KEY="})
        EXPECT_TRUE(lines.contains(QString::fromUtf8(expected))) << expected;
}

TEST_F(SessionTest, WhatIsAnswersDialectTodayAndLastNumber)
{
    auto server = connect();
    EXPECT_EQ(server->call(QStringLiteral("WhatIs"), "SQLTYPE").toInt(), 1);
    // "Whatis" in a different case still answers, so member names are matched regardless of case.
    const QString today = server->call(QStringLiteral("Whatis"), "TODAY").toString();
    // Seventeen digits, of which the first eight are today's date in yyyyMMdd form.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{17}$")).match(today).hasMatch()) << today.toStdString();
    EXPECT_EQ(today.left(8), QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
    // SEQNO answers empty text on this session.
    EXPECT_EQ(server->call(QStringLiteral("WhatIs"), "SEQNO").toString(), QString());
}

TEST_F(SessionTest, GetFormatAnswersTheLayoutDocumentOfTheSessionsCompany)
{
    auto server = connect();
    EXPECT_TRUE(server->call(QStringLiteral("GetFormat"), "OWJnez49", "CNDI02").toString().contains(
            QStringLiteral("<MT_User")));
    // An unknown program and a company other than the session's both answer an empty string rather
    // than throwing.
    EXPECT_EQ(server->call(QStringLiteral("GetFormat"), "OWJnez49", "NOPE01").toString(), QString());
    EXPECT_EQ(server->call(QStringLiteral("GetFormat"), "OTHER", "CNDI02").toString(), QString());
}

TEST_F(SessionTest, ObjectsAreCreatedByProgramId)
{
    // The references are taken before unregistering and stay usable afterwards.
    registerServerObjects(m_storage);
    const AutomationRef server = CreateOleObject(QStringLiteral("QSRV01S.Class1"));
    const AutomationRef lookup = CreateOleObject(QStringLiteral("pickwins.class1"));
    unregisterServerObjects();
    const Variant values = Variant::fromList({"CNDI02", "KL", "OWJnez49", "OWJnez49", "1", "Y"});
    EXPECT_EQ(server->call(QStringLiteral("Connect"), values).toInt(), 0);
    EXPECT_EQ(lookup->call(QStringLiteral("Connect"), values).toInt(), 0);
    // Five lookup rows. Row 2, cell 1 holds the name checked.
    const Variant rows = lookup->call(QStringLiteral("GetLookupData"), "CNDMV", "01");
    ASSERT_EQ(rows.length(), 5);
    EXPECT_EQ(rows.at(2).at(1).toString(), QStringLiteral("员工推荐"));
    // GetLookupColumns answers the column names as one comma-separated string.
    EXPECT_EQ(lookup->call(QStringLiteral("GetLookupColumns"), "CMSMV", "01").at(0).toString(),
              QStringLiteral("MV001,MV002,MV004"));
}

TEST_F(SessionTest, BaseLimitedRecordsFollowTheUsersRestriction)
{
    auto server = connect();
    // No restriction: every row allowed.
    Variant answer = server->call(QStringLiteral("GetBaseLimitedRecs"), "D11", "TH001 = '20250100001'", 3);
    // With no restriction, the first element is 0.
    EXPECT_EQ(answer.at(0).toInt(), 0);

    // A number with at least two interview rows, so that one row can be allowed and another
    // barred.
    const QString candidate =
            scalar(QStringLiteral("SELECT TH001 FROM $$CNDTH GROUP BY TH001 HAVING COUNT(*) >= 2 ORDER BY TH001")).toString();
    QSqlQuery q(m_storage->connection());
    // Row 0001 gets HR and every other row of the same number gets RD.
    ASSERT_TRUE(q.exec(QStringLiteral("UPDATE OWJnez49.CNDTH SET TH004 = CASE WHEN TH002 = '0001' THEN 'HR' ELSE 'RD' END "
                                      "WHERE TH001 = '%1'").arg(candidate)));
    // The restriction for KL is stored in MH006, and a new session is taken after it.
    ASSERT_TRUE(q.exec(QStringLiteral("UPDATE ADMMH SET MH006 = 'TH004 = ''HR''' WHERE MH001 = 'KL'")));
    server = connect();
    const QString condition = QStringLiteral("TH001 = '%1'").arg(candidate);
    const int rows = scalar(QStringLiteral("SELECT COUNT(*) FROM $$CNDTH WHERE ") + condition).toInt();
    answer = server->call(QStringLiteral("GetBaseLimitedRecs"), "D11", condition, rows);
    // With the restriction, the first element is 1 and a single entry follows, beginning with the
    // number and a hyphen.
    EXPECT_EQ(answer.at(0).toInt(), 1);
    ASSERT_EQ(answer.at(1).length(), 1);
    EXPECT_TRUE(answer.at(1).at(0).toString().startsWith(candidate + QLatin1Char('-')));
    // A condition that leaves out the HR row, asked with one row fewer, answers -1.
    answer = server->call(QStringLiteral("GetBaseLimitedRecs"), "D11", condition + QStringLiteral(" AND TH004 <> 'HR'"),
                          rows - 1);
    EXPECT_EQ(answer.at(0).toInt(), -1);
}

} // namespace tessaro::server::test

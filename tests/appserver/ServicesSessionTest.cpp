/*
 * Exercises the services back end through its call interface. Each test builds a ServicesObject
 * over the fixture's storage, and most log in and call SetSession before any other member. Answers
 * are compared as flattened text or as debug strings. Login shows a refusal as a false first
 * element, while the other members shown throw Exception. LoginThrottle::shared() keeps failure
 * counts across objects in the process, so the tests that depend on it clear it or read it
 * directly. Some tests change the database through addUser or plain SQL before they call the
 * members.
 */
#include "ServicesFixture.h"
#include "objects/Registration.h"
#include "services/LoginThrottle.h"
#include "services/ServiceSession.h"

#include "core/Exception.h"

#include <QRegularExpression>
#include <QSqlQuery>

namespace tessaro::server::test {

using ServicesSessionTest = ServicesFixture;

TEST_F(ServicesSessionTest, RegisteredUnderItsProgramId)
{
    // Registration is undone before the ASSERT, so a failed creation cannot leave the program id
    // registered for later tests. The reference taken here stays usable after unregistering.
    registerServices(m_storage);
    const AutomationRef object = CreateOleObject(QStringLiteral("Tessaro.Services"));
    unregisterServices();
    ASSERT_TRUE(object);
    // Each company comes as one row of three cells, and the two rows appear in the order shown.
    EXPECT_EQ(flat(object->call(QStringLiteral("Companies"))),
              QStringLiteral("OTHER|OTHER|OTHERDB;OWJnez49|欧维杰示范公司|OWJnez49"));
}

TEST_F(ServicesSessionTest, LoginRefusesWithoutTellingWhatWasWrong)
{
    const struct {
        const char *name;
        QString company, user, password;
    } cases[] = {
            {"wrong password", Company, QStringLiteral("KL"), QStringLiteral("kl-wrong")},
            {"unknown user", Company, QStringLiteral("NOBODY"), QStringLiteral("kl-test")},
            {"empty password", Company, QStringLiteral("KL"), QString()},
            {"unknown company", QStringLiteral("NOPE"), QStringLiteral("KL"), QStringLiteral("kl-test")},
            {"a company the user does not work in", QStringLiteral("OTHER"), QStringLiteral("KL"), QStringLiteral("kl-test")},
    };
    for (const auto &c : cases) {
        // The throttle is shared by every object in the process. Clearing it gives each case a
        // fresh count, so failures from earlier cases neither slow this attempt nor change its
        // answer.
        LoginThrottle::shared().clear();
        ServicesObject object(m_storage);
        const Variant answer = object.call(QStringLiteral("Login"), c.company, c.user, c.password);
        // A refusal answers exactly two elements. A successful login answers four, as the next
        // test shows.
        ASSERT_EQ(answer.length(), 2) << c.name;
        EXPECT_FALSE(answer.at(0).toBool()) << c.name;
        // One text for every refusal: it tells nothing about which part was wrong.
        EXPECT_EQ(answer.at(1).toString(), ServiceSession::refusalText()) << c.name;
        // An empty password is skipped because an empty string is contained in every text, so
        // contains() would be true.
        if (!c.password.isEmpty())
            EXPECT_FALSE(answer.at(1).toString().contains(c.password)) << c.name;
        // A refused login leaves nothing to bind, so SetSession still throws for the same values.
        EXPECT_THROW(object.call(QStringLiteral("SetSession"), c.company, c.user, Database), Exception) << c.name;
    }
}

TEST_F(ServicesSessionTest, LoginThenSetSessionBindsTheUser)
{
    ServicesObject object(m_storage);
    // Before any login, GETCOUNTER has no bound session and throws.
    EXPECT_THROW(counter(object, QStringLiteral("SimpleSql"), {"SELECT 1 AS X", "X"}), Exception);
    const Variant answer = object.call(QStringLiteral("Login"), Company, QStringLiteral("KL"), QStringLiteral("kl-test"));
    EXPECT_EQ(answer.debugString(), QStringLiteral("[True, \"\", \"系统管理员\", \"OWJnez49\"]"));
    // Only the user who logged in, and only on the company's own database.
    EXPECT_THROW(object.call(QStringLiteral("SetSession"), Company, QStringLiteral("HR01"), Database), Exception);
    EXPECT_THROW(object.call(QStringLiteral("SetSession"), Company, QStringLiteral("KL"), QStringLiteral("Other")), Exception);
    object.call(QStringLiteral("SetSession"), Company, QStringLiteral("KL"), Database);
    // The query gives one row with one cell, so the flattened answer is just "1".
    EXPECT_EQ(flat(counter(object, QStringLiteral("SimpleSql"), {"SELECT 1 AS X", "X"})), QStringLiteral("1"));
    // A request naming another company or user is refused, not obeyed.
    EXPECT_THROW(object.call(QStringLiteral("GETCOUNTER"), QStringLiteral("SimpleSql"), Variant::fromList({"SELECT 1 AS X", "X"}),
                             Variant::fromList({"OTHER", Database})),
                 Exception);
    // Even in a bound session, asking for another user's programs is refused.
    EXPECT_THROW(object.call(QStringLiteral("Programs"), Company, QStringLiteral("HR01")), Exception);
}

// SetSession binds only a company the logged-in user works in: not the
// other company of the server, though it exists and its database matches.
TEST_F(ServicesSessionTest, SetSessionRefusesACompanyOtherThanTheLogins)
{
    // The last argument names the companies the added user works in. The rights string is used as
    // given.
    addUser(QStringLiteral("OT01"), QStringLiteral("ot-test"), QStringLiteral("A,Y,N,XYYYYYYYYYYY,YYYYYYY,YYYYYYY"),
            QStringLiteral("OTHER"));
    ServicesObject object(m_storage);
    ASSERT_TRUE(object.call(QStringLiteral("Login"), Company, QStringLiteral("KL"), QStringLiteral("kl-test")).at(0).toBool());
    // KL does not work in OTHER. OT01 never logged in on this object. Both are refused.
    EXPECT_THROW(object.call(QStringLiteral("SetSession"), QStringLiteral("OTHER"), QStringLiteral("KL"), QStringLiteral("OTHERDB")),
                 Exception);
    EXPECT_THROW(object.call(QStringLiteral("SetSession"), QStringLiteral("OTHER"), QStringLiteral("OT01"), QStringLiteral("OTHERDB")),
                 Exception);

    // A user vouched for by the transport is held to the same rule.
    ServicesObject vouched(m_storage);
    // The user is set directly, with no Login call, as a transport would do after its own check.
    vouched.session().setAuthenticatedUser(QStringLiteral("KL"));
    EXPECT_THROW(vouched.call(QStringLiteral("SetSession"), QStringLiteral("OTHER"), QStringLiteral("KL"), QStringLiteral("OTHERDB")),
                 Exception);

    // The other company's own user logs in and binds there.
    ServicesObject other(m_storage);
    ASSERT_TRUE(other.call(QStringLiteral("Login"), QStringLiteral("OTHER"), QStringLiteral("OT01"), QStringLiteral("ot-test"))
                        .at(0)
                        .toBool());
    other.call(QStringLiteral("SetSession"), QStringLiteral("OTHER"), QStringLiteral("OT01"), QStringLiteral("OTHERDB"));
    // database() shows what SetSession bound.
    EXPECT_EQ(other.session().database(), QStringLiteral("OTHERDB"));
}

// Inside a session, Login checks no other user's password: the right
// password of another user gets the one refusal and counts as a failure.
TEST_F(ServicesSessionTest, LoginInsideASessionIsForItsOwnUserOnly)
{
    auto object = services(QStringLiteral("KL"));
    // The right password of another user gets exactly the same two-element refusal as any wrong
    // login.
    const Variant other = object->call(QStringLiteral("Login"), Company, QStringLiteral("HR01"), QStringLiteral("hr-test"));
    EXPECT_EQ(other.debugString(), QStringLiteral("[False, \"%1\"]").arg(ServiceSession::refusalText()));
    // The refused login leaves the session bound to the user who logged in first.
    EXPECT_EQ(object->session().user(), QStringLiteral("KL"));
    const Variant own = object->call(QStringLiteral("Login"), Company, QStringLiteral("KL"), QStringLiteral("kl-test"));
    EXPECT_TRUE(own.at(0).toBool());
}

// Failed logins feed the throttle; a success clears the user's count, and
// the right password is still accepted after failures.
TEST_F(ServicesSessionTest, FailedLoginsSlowTheNextAttemptButNeverLockTheUserOut)
{
    LoginThrottle &throttle = LoginThrottle::shared();
    ServicesObject object(m_storage);
    // Four wrong guesses for KL, each refused.
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(object.call(QStringLiteral("Login"), Company, QStringLiteral("KL"), QStringLiteral("guess")).at(0).toBool());
    // The delay is kept per user: KL now has one, while HR01, who never failed, has none.
    EXPECT_GT(throttle.delayFor(QStringLiteral("KL"), QString()), 0);
    EXPECT_EQ(throttle.delayFor(QStringLiteral("HR01"), QString()), 0);
    // The right password is accepted despite the delay, and success resets KL's delay to zero.
    EXPECT_TRUE(object.call(QStringLiteral("Login"), Company, QStringLiteral("KL"), QStringLiteral("kl-test")).at(0).toBool());
    EXPECT_EQ(throttle.delayFor(QStringLiteral("KL"), QString()), 0);
}

TEST_F(ServicesSessionTest, ProgramsFollowTheUsersRights)
{
    // NR is added with no rights, so its Programs answer is empty while KL gets one row of five
    // cells.
    addUser(QStringLiteral("NR"), QStringLiteral("nr-test"), {});
    EXPECT_EQ(flat(services()->call(QStringLiteral("Programs"), Company, QStringLiteral("KL"))),
              QStringLiteral("CNDI02|录入人才库基本信息|CNDI02C|CND|Talent Pool Entry"));
    EXPECT_EQ(flat(services(QStringLiteral("NR"))->call(QStringLiteral("Programs"), Company, QStringLiteral("NR"))), QString());
}

TEST_F(ServicesSessionTest, GetSysInfoIsATwoRowTableOfTheCompanysSettings)
{
    const Variant table = services()->call(QStringLiteral("GetSysInfo"), Company);
    // dimCount() of 2 is a two-dimensional table. Dimension 1 has two entries (row 0 holds the
    // keys, row 1 the values), and dimension 2 runs over the settings.
    ASSERT_EQ(table.dimCount(), 2);
    ASSERT_EQ(table.length(1), 2);
    QHash<QString, QString> settings;
    for (int i = 0; i < table.length(2); ++i)
        settings.insert(table.at(0, i).toString(), table.at(1, i).toString());
    EXPECT_EQ(settings.value(QStringLiteral("SYS001")), QStringLiteral("1"));
    EXPECT_EQ(settings.value(QStringLiteral("SYS003")), QStringLiteral("RMB"));
    EXPECT_EQ(settings.value(QStringLiteral("ORV002")), QStringLiteral("欧维杰示范公司"));
    // GetSysInfo for a company other than the bound one throws.
    EXPECT_THROW(services()->call(QStringLiteral("GetSysInfo"), QStringLiteral("OTHER")), Exception);
}

// Every message the module shows, with the number of arguments its callers pass.
TEST_F(ServicesSessionTest, CatalogueHasEveryMessageInThreeLanguages)
{
    const struct {
        const char *type, *id;
        int arguments; // -1: not fixed by the callers
    } messages[] = {
            {"C", "000001", 0}, {"D", "000001", 0}, {"E", "000001", 1}, {"W", "000001", -1}, {"C", "000002", 0},
            {"D", "000002", 0}, {"E", "000002", 1}, {"C", "000003", 0}, {"E", "000003", -1}, {"C", "000004", 0},
            {"E", "000004", 0}, {"W", "000004", 1}, {"C", "000005", 0}, {"E", "000005", -1}, {"W", "000005", 1},
            {"I", "000006", 2}, {"E", "000007", -1}, {"E", "000008", -1}, {"E", "000032", 1}, {"E", "000033", -1},
            {"E", "000038", -1}, {"E", "000040", 0}, {"E", "000052", 0}, {"E", "100002", -1}, {"E", "100007", 1}, {"E", "100012", 1},
            {"W", "100054", 1}, {"W", "100079", 1}, {"E", "100187", -1}, {"E", "100280", 2}, {"E", "100288", 2},
            {"W", "200399", -1}, {"E", "200570", -1}, {"E", "200571", -1}, {"E", "200572", -1}, {"E", "200573", -1},
            {"E", "200574", -1}, {"E", "200575", -1}, {"E", "200820", -1},
    };
    // Counts both %s and %d placeholders.
    static const QRegularExpression placeholder(QStringLiteral("%[sd]"));
    ServicesObject object(m_storage); // no login needed for texts
    for (const auto &m : messages) {
        const QString name = QString::fromLatin1(m.type) + QString::fromLatin1(m.id);
        QList<qsizetype> counts;
        // The same message in three languages. Their placeholder counts are collected so they can
        // be compared with each other and with the callers' count.
        for (const char *language : {"CHS", "CHT", "ENG"}) {
            const QString text = object.call(QStringLiteral("GetMessage"), m.type, m.id, language).toString();
            EXPECT_FALSE(text.trimmed().isEmpty()) << name.toStdString() << ' ' << language;
            counts.append(text.count(placeholder));
        }
        // All three languages must have the same number of placeholders. The callers' count is
        // checked only where the table fixes one.
        EXPECT_TRUE(counts.at(0) == counts.at(1) && counts.at(1) == counts.at(2)) << name.toStdString();
        if (m.arguments >= 0)
            EXPECT_EQ(counts.at(0), m.arguments) << name.toStdString();
    }
    EXPECT_EQ(object.call(QStringLiteral("GetMessage"), "E", "000002", "ENG").toString(),
              QStringLiteral("The value of %s exists already."));
    // An unknown id answers an empty string rather than throwing.
    EXPECT_EQ(object.call(QStringLiteral("GetMessage"), "E", "999999", "CHS").toString(), QString());
    // With the English column emptied, GetMessage answers the CHS text for ENG instead of an empty
    // one.
    QSqlQuery(m_storage->connection()).exec(QStringLiteral("UPDATE ADMMS SET MS005 = '' WHERE MS001 = 'E' AND MS002 = '000038'"));
    EXPECT_EQ(object.call(QStringLiteral("GetMessage"), "E", "000038", "ENG").toString(),
              object.call(QStringLiteral("GetMessage"), "E", "000038", "CHS").toString());
}

TEST_F(ServicesSessionTest, LookupWindowsGetTheirRows)
{
    auto object = services();
    // A request of 19 slots. Slots 0 and 1 pick the lookup, and slots 5 and 6 give the company and
    // database. The rest stay empty.
    VariantList request(19);
    request[0] = QStringLiteral("CNDMV");
    request[1] = QStringLiteral("01");
    request[5] = Company;
    request[6] = Database;
    Variant answer = object->call(QStringLiteral("F2GetData"), Variant::fromList(request));
    // Answer layout: 0 is the captions, 1 the rows, 2 the title, 3 the English captions, 4 the
    // English title. Single rows are wrapped in a list so that flat() can render them.
    EXPECT_EQ(flat(Variant::fromList({answer.at(0)})), QStringLiteral("来源代号|来源名称"));
    EXPECT_EQ(answer.at(1).length(), 5);
    EXPECT_EQ(flat(Variant::fromList({answer.at(1).at(0)})), QStringLiteral("01|招聘网站"));
    // The window's title and the English captions come from the field dictionary.
    EXPECT_EQ(answer.at(2).toString(), QStringLiteral("来源"));
    EXPECT_EQ(flat(Variant::fromList({answer.at(3)})), QStringLiteral("Source No.|Source Name"));
    EXPECT_EQ(answer.at(4).toString(), QStringLiteral("Sources"));
    request[0] = QStringLiteral("CMSMV");
    answer = object->call(QStringLiteral("F2GetData"), Variant::fromList(request));
    // A different lookup over the same request gives rows of three cells.
    EXPECT_EQ(flat(Variant::fromList({answer.at(1).at(0)})), QStringLiteral("E0001|王建国|HR"));
    request[0] = QStringLiteral("NOSUCH");
    // An unknown lookup name throws instead of answering nothing.
    EXPECT_THROW(object->call(QStringLiteral("F2GetData"), Variant::fromList(request)), Exception);

    EXPECT_EQ(flat(object->call(QStringLiteral("Addresses"), QStringLiteral("上海"))), QStringLiteral("上海市徐汇区"));
    // Text that matches nothing and a lone % both answer a length of four.
    EXPECT_EQ(object->call(QStringLiteral("Addresses"), QStringLiteral("no such place")).length(), 4);
    EXPECT_EQ(object->call(QStringLiteral("Addresses"), QStringLiteral("%")).length(), 4);
    const Variant characters = object->call(QStringLiteral("Characters"));
    ASSERT_GT(characters.length(), 0);
    // Each entry of Characters has two cells.
    EXPECT_EQ(characters.at(0).length(), 2);
}

TEST_F(ServicesSessionTest, PhrasesAreKeptPerUser)
{
    auto kl = services();
    // The phrases a user sees before saving any, one per row and joined by ';' in the flattened
    // form.
    const QString common = QStringLiteral("沟通能力强;专业技能扎实;有相关行业经验;建议复试");
    EXPECT_EQ(flat(kl->call(QStringLiteral("Phrases"), Company, QStringLiteral("KL"))), common);
    // Saving replaces the user's whole list. The blank phrase is dropped, leaving two.
    kl->call(QStringLiteral("SavePhrases"), Company, QStringLiteral("KL"),
             Variant::fromList({Variant::fromList({"请下周回电"}), Variant::fromList({"  "}), Variant::fromList({"英语流利"})}));
    EXPECT_EQ(flat(kl->call(QStringLiteral("Phrases"), Company, QStringLiteral("KL"))), QStringLiteral("请下周回电;英语流利"));
    // HR01 still sees the common phrases, so KL's save touched only KL.
    EXPECT_EQ(flat(services(QStringLiteral("HR01"))->call(QStringLiteral("Phrases"), Company, QStringLiteral("HR01"))), common);
    // Saving phrases for a user other than the bound one throws.
    EXPECT_THROW(kl->call(QStringLiteral("SavePhrases"), Company, QStringLiteral("HR01"), Variant::fromList({})), Exception);
    // A phrase too long leaves the saved ones as they were.
    EXPECT_THROW(kl->call(QStringLiteral("SavePhrases"), Company, QStringLiteral("KL"),
                          Variant::fromList({Variant::fromList({QString(300, QLatin1Char('x'))})})),
                 Exception);
    // After the 300-character phrase was refused, the list is the one saved before.
    EXPECT_EQ(flat(kl->call(QStringLiteral("Phrases"), Company, QStringLiteral("KL"))), QStringLiteral("请下周回电;英语流利"));
}

TEST_F(ServicesSessionTest, PrintDataHasFormatsHeadAndBody)
{
    // Takes the first interview number so the test follows whatever the demo data holds.
    const QString number = scalar(QStringLiteral("SELECT TH001 FROM $$CNDTH ORDER BY TH001 LIMIT 1")).toString();
    auto object = services();
    const Variant answer = object->call(QStringLiteral("PrintData"), Company, Database, QStringLiteral("CNDR02"),
                                        Variant::fromList({number}));
    // Three parts: formats, head and body.
    ASSERT_EQ(answer.length(), 3);
    // Each format is a row of four cells. The first has an empty third cell, so two '|' appear
    // together.
    EXPECT_EQ(flat(answer.at(0)), QStringLiteral("人才基本资料表|人才基本资料表||;"
                                                 "人才面试记录表|人才面试记录表|TA001,TA003,TA004,TA008|TH002,TH003,TH004,TH005,TH008,TH012,TH013"));
    const VariantList head = answer.at(1).toList();
    ASSERT_FALSE(head.isEmpty());
    // A head entry is the field, its caption and its value. Here the value is the requested
    // number.
    EXPECT_EQ(head.at(0).debugString(), QStringLiteral("[\"TA001\", \"人才编号\", \"%1\"]").arg(number));
    const Variant body = answer.at(2);
    ASSERT_EQ(body.length(), 3);
    // The first two body parts have equal lengths, and each data row in part 2 has that same
    // length.
    EXPECT_EQ(body.at(0).length(), body.at(1).length());
    ASSERT_GT(body.at(2).length(), 0);
    EXPECT_EQ(body.at(2).at(0).length(), body.at(0).length());

    // A request that carries more than the key values ends with them.
    const Variant longer = object->call(QStringLiteral("PrintData"), Company, Database, QStringLiteral("CNDR02"),
                                        Variant::fromList({"KL", Company, "CNDI02", 0, number}));
    // With five values, only the last is taken as the key, so the head matches the one-value
    // request.
    EXPECT_EQ(longer.at(1).at(0).debugString(), head.at(0).debugString());
    // A key with no record throws, and so does an unknown report below.
    EXPECT_THROW(object->call(QStringLiteral("PrintData"), Company, Database, QStringLiteral("CNDR02"), Variant::fromList({"NONE"})),
                 Exception);
    EXPECT_THROW(object->call(QStringLiteral("PrintData"), Company, Database, QStringLiteral("ZZZR99"), Variant::fromList({number})),
                 Exception);
    // PR is added with a rights string under which PrintData is refused.
    addUser(QStringLiteral("PR"), QStringLiteral("pr-test"), QStringLiteral("A,N,N,XYNNNNYYYNNN,NNNNNNN,NNNNNNN"));
    EXPECT_THROW(services(QStringLiteral("PR"))->call(QStringLiteral("PrintData"), Company, Database, QStringLiteral("CNDR02"),
                                                      Variant::fromList({number})),
                 Exception);
}

} // namespace tessaro::server::test

/*
 * Tests for the services object that the client module calls by member name: value checks, plain
 * SQL reads and batched attachment deletes, record numbering, company date formats and per-user
 * preferences. Each test builds the objects it needs from ServicesFixture on the shared per-test
 * copy of the seeded databases, and sometimes changes rows through m_storage or addUser first. One
 * test logs in two sessions on their own threads. NumberingWordsTest runs its numbering checks on
 * each storage backend.
 */
#include "ServicesFixture.h"
#include "services/ClientSql.h"
#include "services/Validator.h"

#include "core/Exception.h"

#include <QDate>
#include <QSet>
#include <QSqlQuery>

namespace tessaro::server::test {

using ServicesDataTest = ServicesFixture;

namespace {

// Turns a check's answer list into one comparable line: top-level items are joined with '|', and
// any item that is itself an array becomes "<rows>". For example, an answer {"2", "03", <array>}
// gives "2|03|<rows>". Row sets are compared separately with flat().
QString answerText(const Variant &answer)
{
    // Stays empty when the answer is no list, so the text is "" in that case.
    QStringList parts;
    for (const Variant &v : answer.toList())
        parts.append(v.isArray() ? QStringLiteral("<rows>") : v.toString());
    return parts.join(QLatin1Char('|'));
}

} // namespace

// Every check and query the module sends, with the shape of its answer.
TEST_F(ServicesDataTest, ChecksAndQueriesAnswerInTheirShapes)
{
    // Picks the lowest-numbered candidate that has a non-empty TA008, so the identity card case
    // has a real owner to find.
    const QString candidate = scalar(QStringLiteral("SELECT TA001 FROM $$CNDTA WHERE TA008 <> '' ORDER BY TA001 LIMIT 1")).toString();
    const QString name = scalar(QStringLiteral("SELECT TA003 FROM $$CNDTA WHERE TA001 = '%1'").arg(candidate)).toString();
    const QString card = scalar(QStringLiteral("SELECT TA008 FROM $$CNDTA WHERE TA001 = '%1'").arg(candidate)).toString();
    // Gives the same candidate a passport value, so the passport case and the identity card case
    // both resolve to this one candidate and name.
    QSqlQuery(m_storage->connection()).exec(QStringLiteral("UPDATE OWJnez49.CNDTA SET TA036 = 'P1234567' WHERE TA001 = '%1'").arg(candidate));
    // A saved condition owned by KL for CNDI02. The "another user" case asks for the same
    // condition under HR01 and must not see it.
    QSqlQuery(m_storage->connection()).exec(QStringLiteral(
            "INSERT INTO DOCUS (NCONDITION, CREATOR, PROGRAMME, VCONDITION) VALUES ('男性', 'KL', 'CNDI02', '(TA009 = ''1'')')"));
    auto object = services();
    // Each case names the member, table and check id, its argument values, whether the check
    // should report a hit, and the expected answerText. A null QString means the answer is not
    // compared.
    const struct {
        const char *name, *member, *table, *id;
        VariantList values;
        bool found;
        QString answer;
    } cases[] = {
            {"program information", "CheckValue", "ADMMB", "06", {"CNDI02", Database}, true,
             QStringLiteral("录入人才库基本信息|CNDR02|CND|CNDTA|||CNDI02|Y||Talent Pool Entry")},
            {"unknown program", "CheckValue", "ADMMB", "06", {"XXXI99", Database}, false, QString()},
            {"saved condition", "CheckValue", "DOCUS", "01", {"男性", "KL", "CNDI02"}, true, QStringLiteral("男性")},
            {"saved condition of another user", "CheckValue", "DOCUS", "01", {"男性", "HR01", "CNDI02"}, false, QString()},
            {"lookup link", "CheckValue", "F2LINK", "01", {"1", "cndmv", "01"}, true, QStringLiteral("CNDMV|01")},
            {"body column caption", "CheckValue", "ADMMD", "02", {"CNDTH", "UDF01"}, true, QStringLiteral("面试备注|Interview Note")},
            {"field captions", "QueryData", "ADMMD", "03", {"CNDTA"}, true, QString()},
            {"column limits", "QueryData", "NUMFD", "01", {"CNDTA"}, true, QString()},
            {"no column limits", "QueryData", "NUMFD", "01", {"NOSUCH"}, false, QString()},
            {"number used", "CheckValue", "CNDTA", "01", {candidate}, true, QStringLiteral("1|") + candidate},
            {"number free", "CheckValue", "CNDTA", "01", {"ZZZZZZZZZZZ"}, false, QStringLiteral("0")},
            {"identity card owner", "CheckValue", "CNDTA", "02", {card}, true, QStringLiteral("2|%1|%2").arg(candidate, name)},
            {"empty identity card", "CheckValue", "CNDTA", "02", {""}, false, QStringLiteral("0")},
            {"passport owner", "CheckValue", "CNDTA", "03", {"P1234567"}, true, QStringLiteral("2|%1|%2").arg(candidate, name)},
            {"source", "CheckValue", "CNDMV", "01", {"03"}, true, QStringLiteral("2|03|员工推荐")},
            {"unknown source", "CheckValue", "CNDMV", "01", {"99"}, false, QStringLiteral("0")},
            {"referrer", "CheckValue", "CMSMV", "01", {"E0002"}, true, QStringLiteral("2|李秀英|E0002")},
            {"document type", "CheckValue", "CMSMQ", "01", {"CND", "HR", "KL"}, true, QStringLiteral("3|CND|人才登记|1")},
            {"document type by hand", "CheckValue", "CMSMQ", "01", {"CNDM", "HR", "KL"}, true,
             QStringLiteral("3|CNDM|人才登记(手工编号)|4")},
            {"document type of another system", "CheckValue", "CMSMQ", "01", {"CND", "FIN", "KL"}, false, QStringLiteral("0")},
    };
    // Found-ness is checked for every case. The answer is checked only when one is given.
    // QString() is null and so skipped, while QStringLiteral("0") is non-null and compared, which
    // is how the miss cases pin their "0" answer.
    for (const auto &c : cases) {
        Variant answer;
        EXPECT_EQ(check(*object, QLatin1String(c.member), QLatin1String(c.table), QLatin1String(c.id), c.values, &answer), c.found)
                << c.name;
        if (!c.answer.isNull())
            EXPECT_EQ(answerText(answer), c.answer) << c.name;
    }

    // QueryData answers hold rows, which answerText collapses to "<rows>". Their content is
    // checked here through flat instead, by looking for one known row.
    Variant rows;
    ASSERT_TRUE(check(*object, QStringLiteral("QueryData"), QStringLiteral("NUMFD"), QStringLiteral("01"), {"CNDTA"}, &rows));
    EXPECT_TRUE(flat(rows).contains(QStringLiteral("TA012|12|2"))) << flat(rows).toStdString();
    ASSERT_TRUE(check(*object, QStringLiteral("QueryData"), QStringLiteral("ADMMD"), QStringLiteral("03"), {"CNDTA"}, &rows));
    EXPECT_TRUE(flat(rows).contains(QStringLiteral("UDF01|特长|Speciality"))) << flat(rows).toStdString();

    // A table the module has no check for raises an exception rather than answering false.
    EXPECT_THROW(check(*object, QStringLiteral("CheckValue"), QStringLiteral("NOSUCH"), QStringLiteral("01"), {"x"}, nullptr), Exception);
    // Called without the check helper so that a database name other than Database can be passed.
    // Naming another database must raise.
    VariantList otherDatabase{QStringLiteral("CNDMV"), QStringLiteral("01"), QStringLiteral("Other"), Variant::fromList({"03"}), Variant()};
    EXPECT_THROW(object->invoke(QStringLiteral("CheckValue"), otherDatabase), Exception);
}

// Numbers are the 6-character year-month of the requested date plus a 5-digit sequence per month,
// shared by all sessions.
TEST_F(ServicesDataTest, NumbersFollowTheDocumentTypesRuleAndAreNeverHandedOutTwice)
{
    // The highest March 2026 number already seeded; mid(6) drops the year-month prefix. With no
    // such rows the sequence starts from 0.
    const QString last = scalar(QStringLiteral("SELECT MAX(TA001) FROM $$CNDTA WHERE TA001 LIKE '202603%'")).toString();
    const qint64 lastSequence = last.isEmpty() ? 0 : last.mid(6).toLongLong();
    auto first = services();
    auto second = services(QStringLiteral("HR01"));
    // Asks for the next number through QueryMaxSeq. The answer comes back in argument slot 6. A
    // refusal is prefixed with "false:" so the expectation also shows the text the server put in
    // that slot.
    auto next = [](AutomationObject &object, const QString &date) {
        VariantList args{QStringLiteral("CNDTA"), QStringLiteral("TA001"), Variant::fromList({QString()}), date,
                         QStringLiteral("CNDI02"), Database, QString()};
        const bool ok = object.invoke(QStringLiteral("QueryMaxSeq"), args).toBool();
        return ok ? args.at(6).toString() : QStringLiteral("false:") + args.at(6).toString();
    };
    // The day does not count and the session does not count: the 15th, the 20th and then the 1st
    // get consecutive numbers. If lastSequence is 7, then a, b and c are 20260300008, 20260300009
    // and 20260300010.
    const QString a = next(*first, QStringLiteral("20260315"));
    const QString b = next(*second, QStringLiteral("20260320"));
    const QString c = next(*first, QStringLiteral("20260301"));
    EXPECT_EQ(a, QStringLiteral("202603") + QString::number(lastSequence + 1).rightJustified(5, QLatin1Char('0')));
    EXPECT_EQ(b, QStringLiteral("202603") + QString::number(lastSequence + 2).rightJustified(5, QLatin1Char('0')));
    EXPECT_EQ(c, QStringLiteral("202603") + QString::number(lastSequence + 3).rightJustified(5, QLatin1Char('0')));
    EXPECT_EQ(a.size(), 11);
    // Another month starts its own sequence.
    EXPECT_EQ(next(*first, QStringLiteral("21000101")), QStringLiteral("21000100001"));

    // No add right, a column that is not there, a name that is no name: refused.
    addUser(QStringLiteral("NR"), QStringLiteral("nr-test"), QStringLiteral("A,N,N,XYYYYYYYNNNN,NNNNNNN,NNNNNNN"));
    // NR's rights text lacks the add right for this program, so the request is refused and slot 6
    // holds "unKnow".
    EXPECT_EQ(next(*services(QStringLiteral("NR")), QStringLiteral("20260315")), QStringLiteral("false:unKnow"));
    // A key column name carrying extra SQL text is refused with the same "unKnow" answer.
    VariantList badKey{QStringLiteral("CNDTA"), QStringLiteral("TA001;DROP"), Variant::fromList({QString()}), QStringLiteral("20260315"),
                       QStringLiteral("CNDI02"), Database, QString()};
    EXPECT_FALSE(first->invoke(QStringLiteral("QueryMaxSeq"), badKey).toBool());
    EXPECT_EQ(badKey.at(6).toString(), QStringLiteral("unKnow"));
    // A column the table does not have is refused as well.
    VariantList noColumn{QStringLiteral("CNDTA"), QStringLiteral("TA999"), Variant::fromList({QString()}), QStringLiteral("20260315"),
                         QStringLiteral("CNDI02"), Database, QString()};
    EXPECT_FALSE(first->invoke(QStringLiteral("QueryMaxSeq"), noColumn).toBool());
}

// Two sessions asking at the same time, each on its own thread and connection.
TEST_F(ServicesDataTest, SessionsAskingTogetherNeverShareANumber)
{
    // Each thread takes this many December 2026 numbers, 2 * perSession in all.
    constexpr int perSession = 15;
    // One slot per thread index, so each thread writes only its own list and string and the
    // threads never touch shared containers.
    QStringList numbers[2];
    QString failures[2];
    const QStringList raised = runTogether(2, [&](int t) {
        // Each thread builds its own ServicesObject on the shared storage and logs in and sets its
        // session itself, so the two sessions are fully separate.
        ServicesObject object(m_storage);
        object.call(QStringLiteral("Login"), Company, QStringLiteral("KL"), QStringLiteral("kl-test"));
        object.call(QStringLiteral("SetSession"), Company, QStringLiteral("KL"), Database);
        for (int i = 0; i < perSession; ++i) {
            VariantList args{QStringLiteral("CNDTA"), QStringLiteral("TA001"), Variant::fromList({QString()}),
                             QStringLiteral("20261205"), QStringLiteral("CNDI02"), Database, QString()};
            if (!object.invoke(QStringLiteral("QueryMaxSeq"), args).toBool())
                failures[t] += QStringLiteral("refused ");
            numbers[t].append(args.at(6).toString());
        }
    });
    // runTogether answers one entry per thread. Joining them gives "" only when no thread raised.
    EXPECT_EQ(raised.join(QString()), QString());
    EXPECT_EQ(failures[0] + failures[1], QString());
    const QStringList all = numbers[0] + numbers[1];
    // Thirty distinct values prove that no number was handed out twice across the two threads.
    EXPECT_EQ(QSet<QString>(all.cbegin(), all.cend()).size(), 2 * perSession);
}

// The order code says how the digits are laid out, and the stored form is always yyyyMMdd. Orders
// 1 to 3 put the year first, the month first or the day first. Order 5 reads a 3-digit year, and
// order 4 a 2-digit year: 115 becomes 2026 and 99 becomes 2010, both 1911 more. An impossible date
// (February 30) or empty text stores as "". Slashes are dropped before reading.
TEST_F(ServicesDataTest, DatesAreReadInTheCompanysOrder)
{
    const struct {
        const char *text;
        int order;
        const char *stored;
    } cases[] = {
            {"20260315", 1, "20260315"}, {"03152026", 2, "20260315"}, {"15032026", 3, "20260315"},
            {"1150315", 5, "20260315"},  {"990315", 4, "20100315"},   {"20260230", 1, ""},
            {"", 1, ""},                 {"2026/03/15", 1, "20260315"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Validator::storedDate(QLatin1String(c.text), c.order), QLatin1String(c.stored)) << c.text;
}

// The plain queries the module sends, answered with the columns it names.
TEST_F(ServicesDataTest, SimpleSqlAnswersTheModulesQueries)
{
    // Each case gives the SQL, the comma list of columns to answer with and, for most, the
    // database and a flag. flat joins the columns of a row with '|' and the rows with ';', as the
    // two-row print formats case shows.
    auto object = services();
    const struct {
        const char *name;
        VariantList args;
        QString rows;
    } cases[] = {
            {"program name", {"SELECT MB002,MB011,MB012,MB013 FROM ADMMB WHERE MB001='CNDI02'", "MB002,MB011,MB012,MB013", Database, "N"},
             QStringLiteral("录入人才库基本信息|Talent Pool Entry|CNDI02C|11020000")},
            {"print formats, one column, no database",
             {"select NT001,NT002 from WARRANT where UPPER(NT001) like '%CNDR02%' order by NT002", "NT002"},
             QStringLiteral("人才基本资料表;人才面试记录表")},
            {"columns in the order asked", {"SELECT MV001, MV002 FROM $$CNDMV WHERE MV001 = '02'", "MV002,CNDMV.MV001", Database, "N"},
             QStringLiteral("校园招聘|02")},
            {"top 1", {"select top 1 MF001,MF003,MF004,MF005,MF006 from $$CMSMF CMSMF where MF001='RMB'",
                       "MF001,MF003,MF004,MF005,MF006", Database, "N"},
             QStringLiteral("RMB|4|2|4|2")},
            {"database prefix", {"SELECT MV002 FROM OWJnez49..CNDMV WHERE MV001 = '01'", "MV002", Database, "N"},
             QStringLiteral("招聘网站")},
            {"no rows", {"SELECT DISTINCT KeyValues FROM ATTACH WHERE Parent = 'CNDI02' AND CompanyID = 'OWJnez49'", "KeyValues",
                         Database, "N"},
             QString()},
            {"user-defined definitions",
             {" SELECT TL006,TL013,TL012 FROM $$ADMTK ADMTK  LEFT JOIN $$ADMTL ADMTL ON TK001 = TL001 AND TL010 = 'Y'  WHERE  TL012 = '' "
              " AND TK003 = 'Y' AND TL005 = 'Z01' AND TL003 = 'CNDI02' ORDER BY TL011 ",
              "TL006,TL013,TL012", Database, "N"},
             QStringLiteral("UDF03|SELECT MV002 FROM $$CNDMV WHERE MV001 = '01'|")},
            {"link columns", {"SELECT MR004,MR005 FROM ADMMR WHERE MR001= 'CNDI02'", "MR004,MR005"}, QStringLiteral("TA011|TA011C")},
    };
    // The cases cover the $$ company-table prefix, a company..table prefix, a "top 1" row limit, a
    // column list in a different order from the SELECT, a table-qualified column name
    // (CNDMV.MV001) and a query with no rows, which flattens to "".
    for (const auto &c : cases)
        EXPECT_EQ(flat(counter(*object, QStringLiteral("SimpleSql"), c.args)), c.rows) << c.name;
    // The member name is matched without regard to case: SimpleSQL answers like SimpleSql.
    EXPECT_EQ(flat(counter(*object, QStringLiteral("SimpleSQL"), cases[0].args)), cases[0].rows);
    // Only checks that the seeded ADMNH row for CNDI02 is readable; its content is not pinned.
    EXPECT_FALSE(flat(counter(*object, QStringLiteral("SimpleSql"), {"SELECT NH003 FROM $$ADMNH WHERE NH001 = 'CNDI02'", "NH003",
                                                                     Database, "N"}))
                         .isEmpty());
    // The value of a user-defined column, with its parameters.
    EXPECT_EQ(flat(counter(*object, QStringLiteral("QueryUDFData"),
                           {"SELECT MV002 FROM $$CMSMV WHERE MV001 = ?", "", Database, "N", Variant::fromList({"E0003"})})),
              QStringLiteral("张伟"));
    // TOP n is moved to a trailing LIMIT n, DISTINCT stays in place and the trailing semicolon is
    // dropped.
    EXPECT_EQ(ClientSql::limitTop(QStringLiteral("SELECT DISTINCT TOP 5 A FROM T ORDER BY A;")),
              QStringLiteral("SELECT DISTINCT A FROM T ORDER BY A LIMIT 5"));
}

// Client SQL reads and nothing else; the credentials stay out of reach.
// A browse that is still being read must not hold the session's one-off
// queries to the data as it was when the browse began.
TEST_F(ServicesDataTest, SimpleSqlSeesWhatWasSavedWhileABrowseIsHalfRead)
{
    // Opening with a count of 40 leaves the browse half-read, so its reader is still open while
    // the save and the later query run.
    auto server = connect();
    const DataPacket first = open(*server, QStringLiteral("pvdMain"), {}, {}, 40);
    ASSERT_EQ(first.rows.size(), 40);
    const QString number = value(first, 0, QStringLiteral("TA001")).toString();
    // Changes TA003 of the first row and saves it through the same server session that holds the
    // browse.
    const ApplyResult saved = apply(*server, QStringLiteral("pvdMain"),
        deltaOf(first, { modifyRow(first, 0, { { QStringLiteral("TA003"), QStringLiteral("改后的名字") } }) }));
    ASSERT_TRUE(saved.errors.isEmpty()) << saved.errors.at(0).message.toStdString();

    // A separate services object must already read the saved name, not the data as it was when the
    // browse began.
    auto object = services();
    EXPECT_EQ(flat(counter(*object, QStringLiteral("SimpleSQL"),
                  { QStringLiteral("SELECT TA003 FROM $$CNDTA WHERE TA001 = '%1'").arg(number), "TA003", Database, "N" })),
        QStringLiteral("改后的名字"));
    // The browse itself reads on where it was.
    EXPECT_FALSE(more(*server, QStringLiteral("pvdMain"), 40).rows.isEmpty());
}

// Every statement must be refused by both SimpleSql and QueryUDFData. Afterwards ADMMS must have
// its old row count, and ADMPW must still hold exactly 2 rows.
TEST_F(ServicesDataTest, ClientSqlCannotWriteOrReadCredentials)
{
    auto object = services();
    const QString messages = scalar(QStringLiteral("SELECT COUNT(*) FROM ADMMS")).toString();
    const char *refused[] = {
            "DELETE FROM ADMMS",
            "UPDATE ADMMS SET MS003 = ''",
            "INSERT INTO ADMMS (MS001, MS002) VALUES ('E', '999999')",
            "DROP TABLE ADMMS",
            "SELECT PW002 FROM ADMPW",
            "SELECT * FROM ADMPW",
            "SELECT MA001 FROM ORVMA WHERE MA001 IN (SELECT PW001 FROM ADMPW)",
            "SELECT 1 AS X; DELETE FROM ADMMS",
            "ATTACH DATABASE '/tmp/x.sqlite' AS X",
            "PRAGMA writable_schema = 1",
            "SELEC MS001 FROM ADMMS",
            "SELECT MV001 FROM Other..CNDMV",
            "",
    };
    // A call that returns instead of throwing is recorded with ADD_FAILURE. A refusal must also
    // carry a non-empty message.
    for (const char *sql : refused) {
        try {
            counter(*object, QStringLiteral("SimpleSql"), {sql, "", Database, "N"});
            ADD_FAILURE() << "not refused: " << sql;
        } catch (const Exception &e) {
            EXPECT_FALSE(e.message().isEmpty()) << sql;
        }
        EXPECT_THROW(counter(*object, QStringLiteral("QueryUDFData"), {sql, "", Database, "N", Variant::fromList({})}), Exception) << sql;
    }
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM ADMMS")).toString(), messages);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM ADMPW")).toInt(), 2);
    // Reads of the users' own table are fine: it holds no secrets.
    EXPECT_EQ(flat(counter(*object, QStringLiteral("SimpleSql"), {"SELECT MA002 FROM ORVMA WHERE MA001 = 'HR01'", "MA002"})),
              QStringLiteral("人事专员"));
    // Asking for a column the query does not produce raises.
    EXPECT_THROW(counter(*object, QStringLiteral("SimpleSql"), {"SELECT MA002 FROM ORVMA", "NOSUCH"}), Exception);
    // An unknown member name raises instead of returning an empty answer.
    EXPECT_THROW(counter(*object, QStringLiteral("NoSuchCall"), {}), Exception);
}

// Seeds four attachment rows: two for key C0001 with sequence numbers 1 and 2, one for C0002, all
// three of this company, and one C0001 row of company OTHER.
TEST_F(ServicesDataTest, TransactionSqlRemovesOnlyTheSessionsAttachments)
{
    QSqlQuery insert(m_storage->connection());
    for (const char *row : {"('CNDI02', 'OWJnez49', 'C0001', 1)", "('CNDI02', 'OWJnez49', 'C0001', 2)",
                            "('CNDI02', 'OWJnez49', 'C0002', 1)", "('CNDI02', 'OTHER', 'C0001', 1)"})
        ASSERT_TRUE(insert.exec(QStringLiteral("INSERT INTO ATTACH (Parent, CompanyID, KeyValues, SeqNo) VALUES ") + QLatin1String(row)));
    // Lists what is left as CompanyID:KeyValues in a fixed order, so duplicate keys show up twice.
    auto remaining = [this] {
        return scalar(QStringLiteral("SELECT GROUP_CONCAT(CompanyID || ':' || KeyValues, ',') FROM "
                                     "(SELECT * FROM ATTACH ORDER BY CompanyID, KeyValues, SeqNo)"))
                .toString();
    };
    // Builds the DELETE text spacing for spacing, so a statement can be varied only in its company
    // or its key.
    auto statement = [](const QString &company, const QString &key) {
        return QStringLiteral(" DELETE FROM ATTACH  WHERE Parent = 'CNDI02' ") + QStringLiteral("       AND CompanyID = '") + company
               + QStringLiteral("' ") + QStringLiteral("       AND KeyValues = '") + key + QStringLiteral("' ");
    };
    const QString all = QStringLiteral("OTHER:C0001,OWJnez49:C0001,OWJnez49:C0001,OWJnez49:C0002");
    auto object = services();

    // Each refused batch answers a non-empty message and must leave all four rows. The mixed batch
    // shows that one bad statement stops the good one beside it too, so nothing runs.
    const struct {
        const char *name;
        VariantList statements;
    } refused[] = {
            {"another company", {statement(QStringLiteral("OTHER"), QStringLiteral("C0001"))}},
            {"one bad statement spoils the lot",
             {statement(Company, QStringLiteral("C0001")), QStringLiteral("DELETE FROM ATTACH WHERE 1 = 1")}},
            {"a condition slipped in", {statement(Company, QStringLiteral("x' OR '1'='1"))}},
            {"another table", {QStringLiteral("DELETE FROM ADMMS WHERE MS001 = 'E'")}},
            {"an update", {QStringLiteral("UPDATE ATTACH SET Parent = 'X'")}},
    };
    // TransactionSQL reports refusal in its answer text, not by throwing. An empty string means
    // the batch ran.
    for (const auto &c : refused) {
        const Variant result = counter(*object, QStringLiteral("TransactionSQL"), {Variant::fromList(c.statements), QString()});
        EXPECT_FALSE(result.toString().isEmpty()) << c.name;
        EXPECT_EQ(remaining(), all) << c.name;
    }
    // A user who may not delete records may not delete their attachments.
    EXPECT_FALSE(counter(*services(QStringLiteral("HR01")), QStringLiteral("TransactionSQL"),
                         {Variant::fromList({statement(Company, QStringLiteral("C0001"))}), QString()})
                         .toString()
                         .isEmpty());
    // HR01 lacks the delete right, so its otherwise valid batch is refused as well.
    EXPECT_EQ(remaining(), all);

    // KL's valid batch removes both C0001 rows of this company, whatever their SeqNo, and leaves
    // OTHER's C0001 and C0002 untouched.
    EXPECT_EQ(counter(*object, QStringLiteral("TransactionSQL"), {Variant::fromList({statement(Company, QStringLiteral("C0001"))}), QString()})
                      .toString(),
              QString());
    EXPECT_EQ(remaining(), QStringLiteral("OTHER:C0001,OWJnez49:C0002"));
}

// A user who may delete only their own records must not remove the
// attachments of a record someone else created.
TEST_F(ServicesDataTest, AttachmentDeleteFollowsTheRecordsCreatorAndGroup)
{
    // OWN deletes its own records only; GRP also those of its group "HR".
    addUser(QStringLiteral("OWN"), QStringLiteral("own-test"), QStringLiteral("A,Y,Y,XYYNNYYYYNNN,NNNNNNN,NNNNNNN"));
    // GRP differs from OWN only in its second rights group, which is what lets it delete its
    // group's records.
    addUser(QStringLiteral("GRP"), QStringLiteral("grp-test"), QStringLiteral("A,Y,Y,XYYNNYYYYNNN,NNYNNNN,NNNNNNN"));
    // The two lowest candidate numbers, so the record of HR01 and the record of OWN are distinct
    // rows.
    const QString first = scalar(QStringLiteral("SELECT MIN(TA001) FROM $$CNDTA")).toString();
    const QString second = scalar(QStringLiteral("SELECT MIN(TA001) FROM $$CNDTA WHERE TA001 > '%1'").arg(first)).toString();
    QSqlQuery q(m_storage->connection());
    // companyTable gives the driver's real name for the company table, so the same UPDATE works on
    // either backend.
    ASSERT_TRUE(q.exec(QStringLiteral("UPDATE %1 SET CREATOR = 'HR01', USR_GROUP = 'HR' WHERE TA001 = '%2'")
                               .arg(m_storage->driver().companyTable(Database, QStringLiteral("CNDTA")), first)));
    ASSERT_TRUE(q.exec(QStringLiteral("UPDATE %1 SET CREATOR = 'OWN', USR_GROUP = 'HR' WHERE TA001 = '%2'")
                               .arg(m_storage->driver().companyTable(Database, QStringLiteral("CNDTA")), second)));
    // Binds the key instead of pasting it into the SQL.
    auto attach = [&q](const QString &key) {
        q.prepare(QStringLiteral("INSERT INTO ATTACH (Parent, CompanyID, KeyValues, SeqNo) VALUES ('CNDI02', 'OWJnez49', ?, 1)"));
        q.addBindValue(key);
        return q.exec();
    };
    auto attached = [this](const QString &key) {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM ATTACH WHERE KeyValues = '%1'").arg(key)).toInt();
    };
    // Each call uses a fresh services object for the given user and answers TransactionSQL's
    // message, where empty means the delete ran.
    auto remove = [this](const QString &user, const QString &key) {
        const QString sql = QStringLiteral(" DELETE FROM ATTACH  WHERE Parent = 'CNDI02'        AND CompanyID = 'OWJnez49'"
                                           "        AND KeyValues = '%1' ").arg(key);
        return counter(*services(user), QStringLiteral("TransactionSQL"), {Variant::fromList({sql}), QString()}).toString();
    };
    ASSERT_TRUE(attach(first));
    ASSERT_TRUE(attach(second));

    // OWN may delete only its own records, so it is refused on HR01's record and that attachment
    // stays.
    EXPECT_FALSE(remove(QStringLiteral("OWN"), first).isEmpty()) << "HR01's record";
    EXPECT_EQ(attached(first), 1);
    EXPECT_EQ(remove(QStringLiteral("OWN"), second), QString()) << "its own record";
    EXPECT_EQ(attached(second), 0);
    // Only possible because OWN's earlier attempt was refused: the attachment is still there for
    // GRP, which may remove it since the record's group is HR.
    EXPECT_EQ(remove(QStringLiteral("GRP"), first), QString()) << "a record of its group";
    EXPECT_EQ(attached(first), 0);
}

TEST_F(ServicesDataTest, PreferencesForOneProgramAndForAllPrograms)
{
    // Preferences are read per program and section, and written per program or for all programs.
    // An empty answer from SetUserDefine means the write took.
    auto object = services();
    auto get = [&object](const QString &program, const QString &section) {
        return counter(*object, QStringLiteral("GetUserDefine"), {Company, QStringLiteral("KL"), program, section}).toString();
    };
    auto set = [&object](const QString &scope, const QString &path, const QString &value) {
        return counter(*object, QStringLiteral("SetUserDefine"), {Company, QStringLiteral("KL"), scope, path, value}).toString();
    };
    // The scope that stands for all programs.
    const QString all = QStringLiteral("********************");
    EXPECT_EQ(get(QStringLiteral("CNDI02"), QStringLiteral("InputSettings003")), QString());

    // The path is Section/Key. Reading the section back answers its XML with the key as a child
    // element.
    EXPECT_EQ(set(QStringLiteral("CNDI02"), QStringLiteral("InputSettings003/IsColorManage"), QStringLiteral("True")), QString());
    EXPECT_EQ(get(QStringLiteral("CNDI02"), QStringLiteral("InputSettings003")),
              QStringLiteral("<InputSettings003><IsColorManage>True</IsColorManage></InputSettings003>"));
    // A write for CNDI02 alone leaves CNDI03 with nothing.
    EXPECT_EQ(get(QStringLiteral("CNDI03"), QStringLiteral("InputSettings003")), QString());

    EXPECT_EQ(set(all, QStringLiteral("InputSettings002/IsKeepOnAdd"), QStringLiteral("False")), QString());
    for (const char *program : {"CNDI02", "CNDI03"})
        EXPECT_EQ(get(QLatin1String(program), QStringLiteral("InputSettings002")),
                  QStringLiteral("<InputSettings002><IsKeepOnAdd>False</IsKeepOnAdd></InputSettings002>"))
                << program;

    // The program's own value wins until a write for all programs replaces it.
    EXPECT_EQ(set(QStringLiteral("CNDI02"), QStringLiteral("InputSettings002/IsKeepOnAdd"), QStringLiteral("True")), QString());
    // A program's own value shadows the all-programs value, and other programs keep seeing the
    // all-programs one.
    EXPECT_TRUE(get(QStringLiteral("CNDI02"), QStringLiteral("InputSettings002")).contains(QStringLiteral(">True<")));
    EXPECT_TRUE(get(QStringLiteral("CNDI03"), QStringLiteral("InputSettings002")).contains(QStringLiteral(">False<")));
    // A later write for all programs replaces CNDI02's own value as well.
    EXPECT_EQ(set(all, QStringLiteral("InputSettings002/IsKeepOnAdd"), QStringLiteral("False")), QString());
    EXPECT_TRUE(get(QStringLiteral("CNDI02"), QStringLiteral("InputSettings002")).contains(QStringLiteral(">False<")));

    const QString numbers = QStringLiteral(
            "<NumberFieldsSetting Enabled=\"True\">  <QuantityFieldAutoZero>True</QuantityFieldAutoZero>  "
            "<QuantityFieldThousand>True</QuantityFieldThousand>  <MoneyFieldAutoZero>False</MoneyFieldAutoZero>  "
            "<MoneyFieldThousand>True</MoneyFieldThousand></NumberFieldsSetting>");
    // The path "." writes a whole section as XML. It reads back with the whitespace between its
    // elements dropped and its attribute kept.
    EXPECT_EQ(set(all, QStringLiteral("."), numbers), QString());
    EXPECT_EQ(get(QStringLiteral("CNDI02"), QStringLiteral("NumberFieldsSetting")),
              QStringLiteral("<NumberFieldsSetting Enabled=\"True\"><QuantityFieldAutoZero>True</QuantityFieldAutoZero>"
                             "<QuantityFieldThousand>True</QuantityFieldThousand><MoneyFieldAutoZero>False</MoneyFieldAutoZero>"
                             "<MoneyFieldThousand>True</MoneyFieldThousand></NumberFieldsSetting>"));

    // Refused writes change nothing and say why.
    EXPECT_FALSE(set(all, QStringLiteral("."), QStringLiteral("<NumberFieldsSetting><oops></NumberFieldsSetting>")).isEmpty());
    // A section name with a space is refused, and so is a path without a key.
    EXPECT_FALSE(set(all, QStringLiteral("Bad Section/Key"), QStringLiteral("True")).isEmpty());
    EXPECT_FALSE(set(all, QStringLiteral("NoKey"), QStringLiteral("True")).isEmpty());
    // KL's session may not write preferences under HR01's name.
    EXPECT_FALSE(counter(*object, QStringLiteral("SetUserDefine"), {Company, QStringLiteral("HR01"), all, QStringLiteral("A/B"), "True"})
                         .toString()
                         .isEmpty());
    // None of the refused writes, including the malformed XML, changed the stored section.
    EXPECT_TRUE(get(QStringLiteral("CNDI02"), QStringLiteral("NumberFieldsSetting")).contains(QStringLiteral("<MoneyFieldAutoZero>False")));
    // Reading HR01's preferences through KL's session raises instead of answering.
    EXPECT_THROW(counter(*object, QStringLiteral("GetUserDefine"), {Company, QStringLiteral("HR01"), QStringLiteral("CNDI02"),
                                                                    QStringLiteral("NumberFieldsSetting")}),
                 Exception);
    // Another user of the same company sees none of it.
    EXPECT_EQ(counter(*services(QStringLiteral("HR01")), QStringLiteral("GetUserDefine"),
                      {Company, QStringLiteral("HR01"), QStringLiteral("CNDI02"), QStringLiteral("InputSettings002")})
                      .toString(),
              QString());
}

// What the README says of numbering: unique across sessions and daemons,
// and a number handed out for a new record that is cancelled is given back
// unless a later number was taken meanwhile.
class NumberingWordsTest : public ServicesFixture, public ::testing::WithParamInterface<Backend>
{
protected:
    // Takes the backend from the test parameter, so each test here runs once per driver.
    Backend backend() const override { return GetParam(); }

    // QueryMaxSeq and ReleaseSeq take the same arguments: the table, key column, key values, a
    // December 2026 date, the program and the database, with the number in slot 6.
    static VariantList request(const QString &number = {})
    {
        return { QStringLiteral("CNDTA"), QStringLiteral("TA001"), Variant::fromList({ QString() }),
            QStringLiteral("20261205"), QStringLiteral("CNDI02"), Database, number };
    }
    // Answers the new number, or "" when the request is refused.
    static QString take(AutomationObject &object)
    {
        VariantList args = request();
        return object.invoke(QStringLiteral("QueryMaxSeq"), args).toBool() ? args.at(6).toString() : QString();
    }
    // Tries to release `number`. The bool says whether it was taken back.
    static bool giveBack(AutomationObject &object, const QString &number)
    {
        VariantList args = request(number);
        return object.invoke(QStringLiteral("ReleaseSeq"), args).toBool();
    }
};

// The sequence steps below trace how the next number depends on which numbers were given back,
// taken or saved.
TEST_P(NumberingWordsTest, ACancelledAddGivesItsNumberBackUnlessALaterOneWasTaken)
{
    auto first = services();
    auto second = services(QStringLiteral("HR01"));
    // A number of the rule is 6 prefix characters and 5 sequence digits, 11 in all.
    const QString a = take(*first);
    ASSERT_EQ(a.size(), 11);
    // Cancelled with nothing taken after it: the next add gets it again.
    EXPECT_TRUE(giveBack(*first, a));
    // Released with no later number taken, a becomes the next number of any session, here the
    // second one.
    EXPECT_EQ(take(*second), a);

    // Another session took the next one meanwhile: the earlier stays a gap.
    const QString b = take(*first);
    // b comes right after a, since a is held again, now by the second session.
    EXPECT_EQ(b.mid(6).toInt(), a.mid(6).toInt() + 1);
    // The second session holds a for its add, so handing it back from here is refused.
    EXPECT_FALSE(giveBack(*second, a)) << "a is in use by the second session's add";
    EXPECT_TRUE(giveBack(*first, b));
    // b was already returned once, so a second release fails.
    EXPECT_FALSE(giveBack(*first, b)) << "given back once";
    EXPECT_EQ(take(*first), b);

    // A number a saved row holds is never given back.
    QSqlQuery q(m_storage->connection());
    // resolve turns the $$ table into the company's table for this backend. The inserted row makes
    // b a saved number.
    ASSERT_TRUE(q.exec(m_storage->resolve(
        QStringLiteral("INSERT INTO $$CNDTA (TA001, TA003) VALUES ('%1', 'saved')").arg(b), Database)));
    EXPECT_FALSE(giveBack(*first, b));
    const QString c = take(*first);
    // b can no longer be reused, so the next number is one past it.
    EXPECT_EQ(c.mid(6).toInt(), b.mid(6).toInt() + 1);

    // Only a user who may add gives numbers back, and only numbers of the rule.
    addUser(QStringLiteral("NR"), QStringLiteral("nr-test"), QStringLiteral("A,N,N,XYYYYYYYNNNN,NNNNNNN,NNNNNNN"));
    EXPECT_FALSE(giveBack(*services(QStringLiteral("NR")), c));
    // Changing the first character gives a number outside the rule's prefix, which is refused. The
    // unchanged c is then accepted.
    EXPECT_FALSE(giveBack(*first, QStringLiteral("X") + c.mid(1)));
    EXPECT_TRUE(giveBack(*first, c));
}

// Runs NumberingWordsTest on both SQLite and PostgreSQL.
INSTANTIATE_DRIVER_TESTS(NumberingWordsTest);

} // namespace tessaro::server::test

// An import sent in batches stays one transaction on the server: nothing
// is seen before ImportEnd commits, a cancel, a failure in a later batch or
// the session's end leaves nothing stored, repeats are found across
// batches, and a month whose numbers run out is refused with its reason.
#include "ServerFixture.h"

#include "core/Exception.h"
#include "import/ImportWire.h"

#include <QSqlQuery>
#include <QTest>

namespace tessaro::server::test {

namespace {

using CndImport::ImportAction;
using CndImport::ImportOutcome;

// Three fixed cards used across the tests, of 18, 15 and 18 characters. The tests import all three
// as new candidates.
const QString CardA = QStringLiteral("11010519491231002X");
const QString CardB = QStringLiteral("110105491231002");
const QString CardC = QStringLiteral("440524188001010014");

// Builds one file row with name, card and date. The default date falls in January 2020, so stored
// numbers begin with "202001" unless a test gives another date.
CndImport::CandidateRow candidate(
    qint64 fileRow, const QString &name, const QString &card, const QString &date = QStringLiteral("20200115"))
{
    CndImport::CandidateRow row;
    row.fileRow = fileRow;
    row.values
        = { { QStringLiteral("TA003"), name }, { QStringLiteral("TA008"), card }, { QStringLiteral("TA002"), date } };
    return row;
}

// The default column order. Its names must match the keys of candidate()'s values, since the rows
// and the header are laid out by these names.
const QStringList Columns { QStringLiteral("TA003"), QStringLiteral("TA008"), QStringLiteral("TA002") };

// A valid 18-character identity card for each `i` below a thousand.
QString card(int i)
{
    // For i = 0 the body is "11010519800101000". The weighted sum of its digits is
    // 7+9+5+20+2+9+48+9+5 = 114, and 114 % 11 = 4. The character at index 4 of the table is '8',
    // so card(0) is "110105198001010008".
    static const int weights[] = { 7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2 };
    // Padding to three digits gives a 17-character body for i from 0 to 999. With i = 1000 the
    // body would be 18 characters long, the check would read only its first 17, and the card would
    // have 19.
    const QString body = QStringLiteral("11010519800101%1").arg(i, 3, 10, QLatin1Char('0'));
    int sum = 0;
    for (int k = 0; k < 17; ++k)
        sum += (body.at(k).unicode() - '0') * weights[k];
    return body + QLatin1Char("10X98765432"[sum % 11]);
}

} // namespace

class CandidateImportTest : public DriverFixture
{
protected:
    // Sends the column names and the options that open an import. With store false the rows are
    // only checked and nothing is written.
    void begin(ServerDataModule &server, bool store = true, const QStringList &columns = Columns)
    {
        VariantList names;
        for (const QString &c : columns)
            names.append(Variant(c));
        CndImport::ImportOptions options;
        options.store = store;
        VariantList args { Variant::fromList(names), CndImport::optionsVariant(options) };
        server.invoke(QStringLiteral("ImportBegin"), args);
    }

    QList<CndImport::RowResult> send(
        ServerDataModule &server, const QList<CndImport::CandidateRow> &rows, const QStringList &columns = Columns)
    {
        // Each call is one batch. The results come back one per row, in the rows' order, which is
        // how the tests read them.
        VariantList args { CndImport::rowsVariant(columns, rows) };
        return CndImport::outcomeOf(server.invoke(QStringLiteral("ImportRows"), args)).rows;
    }

    // Stores `rows` in one import; answers the numbers they were given.
    QStringList storeAll(const QList<CndImport::CandidateRow> &rows, const QStringList &columns = Columns)
    {
        auto server = connect();
        begin(*server, true, columns);
        QStringList numbers;
        for (const CndImport::RowResult &r : send(*server, rows, columns)) {
            EXPECT_EQ(ImportAction::New, r.action) << r.message.toStdString();
            numbers.append(r.number);
        }
        EXPECT_TRUE(end(*server).committed);
        return numbers;
    }

    ImportOutcome end(ServerDataModule &server, bool cancel = false)
    {
        // The flag picks cancel over commit; the outcome tells which happened and how many rows
        // were added.
        VariantList args { Variant(cancel) };
        return CndImport::outcomeOf(server.invoke(QStringLiteral("ImportEnd"), args));
    }

    qint64 stored(const QStringList &cards)
    {
        // The cards are quoted inline; the ones used here hold only digits and X.
        QStringList quoted;
        for (const QString &c : cards)
            quoted.append(QLatin1Char('\'') + c + QLatin1Char('\''));
        return scalar(
            QStringLiteral("SELECT COUNT(*) FROM $$CNDTA WHERE TA008 IN (%1)").arg(quoted.join(QLatin1Char(','))))
            .toLongLong();
    }

    // The counter of the month's numbers, as ADMNR keeps it.
    void setCounter(const QString &prefix, qint64 value)
    {
        // Deleting first lets the insert work whether or not the month's counter already exists.
        // NR004 is the last number given: with 99998 stored, the next row of that month gets
        // 20200199999.
        QSqlQuery q(m_storage->connection());
        q.prepare(QStringLiteral("DELETE FROM ADMNR WHERE NR001 = 'OWJnez49' AND NR002 = 'CNDTA' AND NR003 = ?"));
        q.addBindValue(prefix);
        ASSERT_TRUE(q.exec());
        q.prepare(QStringLiteral("INSERT INTO ADMNR (NR001, NR002, NR003, NR004) VALUES ('OWJnez49', 'CNDTA', ?, ?)"));
        q.addBindValue(prefix);
        q.addBindValue(value);
        ASSERT_TRUE(q.exec());
    }
};

TEST_P(CandidateImportTest, BatchesAreStoredTogetherWhenTheImportEnds)
{
    auto server = connect();
    begin(*server);
    const QList<CndImport::RowResult> first = send(*server, { candidate(2, QStringLiteral("赵敏"), CardA) });
    const QList<CndImport::RowResult> second = send(*server, { candidate(3, QStringLiteral("钱多"), CardB) });
    ASSERT_EQ(1, first.size());
    ASSERT_EQ(1, second.size());
    EXPECT_EQ(ImportAction::New, first.at(0).action) << first.at(0).message.toStdString();
    EXPECT_EQ(ImportAction::New, second.at(0).action) << second.at(0).message.toStdString();
    // Read on the fixture's own connection, so rows written by the open import must not be visible
    // yet.
    EXPECT_EQ(0, stored({ CardA, CardB })) << "seen before the import ended";
    const ImportOutcome outcome = end(*server);
    EXPECT_TRUE(outcome.committed) << outcome.failure.toStdString();
    EXPECT_EQ(2, outcome.added);
    EXPECT_EQ(2, stored({ CardA, CardB }));
    // Each row has the audit columns and the new candidate's defaults.
    EXPECT_EQ(2,
        scalar(QStringLiteral("SELECT COUNT(*) FROM $$CNDTA WHERE TA008 IN ('%1', '%2') AND CREATOR = 'KL' "
                              "AND TA032 = 'CND' AND FLAG = 1 AND TA003 IN ('赵敏', '钱多')")
                   .arg(CardA, CardB))
            .toInt());
    // Numbered in the month of their date, one after the other.
    EXPECT_TRUE(first.at(0).number.startsWith(QLatin1String("202001"))) << first.at(0).number.toStdString();
    // The last five digits are the month's running number, so the second batch's row takes the
    // next one.
    EXPECT_EQ(first.at(0).number.right(5).toInt() + 1, second.at(0).number.right(5).toInt());
}

// The audit columns are the session's, whatever columns the client sends.
TEST_P(CandidateImportTest, ANewCandidateIsTheSessionsWhateverTheRowsSay)
{
    auto server = connect();
    // CREATOR and FLAG are sent as ordinary import columns, to see whether the client can set
    // them.
    VariantList names { Variant(QStringLiteral("TA003")), Variant(QStringLiteral("TA008")),
        Variant(QStringLiteral("CREATOR")), Variant(QStringLiteral("FLAG")) };
    CndImport::ImportOptions options;
    options.store = true;
    VariantList args { Variant::fromList(names), CndImport::optionsVariant(options) };
    server->invoke(QStringLiteral("ImportBegin"), args);
    CndImport::CandidateRow row = candidate(2, QStringLiteral("赵敏"), CardA);
    // The row claims another creator and another flag; the stored row must carry KL and 1
    // regardless.
    row.values.insert(QStringLiteral("CREATOR"), QStringLiteral("HR01"));
    row.values.insert(QStringLiteral("FLAG"), QStringLiteral("7"));
    VariantList rows { CndImport::rowsVariant(
        { QStringLiteral("TA003"), QStringLiteral("TA008"), QStringLiteral("CREATOR"), QStringLiteral("FLAG") },
        { row }) };
    server->invoke(QStringLiteral("ImportRows"), rows);
    EXPECT_TRUE(end(*server).committed);
    EXPECT_EQ(QStringLiteral("KL/1"),
        scalar(QStringLiteral("SELECT CREATOR || '/' || CAST(CAST(FLAG AS INTEGER) AS VARCHAR(10)) FROM $$CNDTA WHERE "
                              "TA008 = '%1'")
                   .arg(CardA))
            .toString());
}

TEST_P(CandidateImportTest, ACancelStoresNothingOfAnyBatch)
{
    auto server = connect();
    begin(*server);
    send(*server, { candidate(2, QStringLiteral("赵敏"), CardA) });
    send(*server, { candidate(3, QStringLiteral("钱多"), CardB) });
    // Cancelling at the end drops the rows of both batches, not just the last one.
    const ImportOutcome outcome = end(*server, true);
    EXPECT_FALSE(outcome.committed);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(0, outcome.added);
    EXPECT_EQ(0, stored({ CardA, CardB }));
}

// Checking keeps the keys seen; storing finds the earlier rows stored.
TEST_P(CandidateImportTest, ARepeatInALaterBatchIsRefusedWithTheFirstRow)
{
    // Checking only keeps the keys it has seen, while storing finds the earlier rows already
    // written. Both must refuse the repeat.
    for (const bool store : { false, true }) {
        SCOPED_TRACE(store ? "storing" : "checking");
        auto server = connect();
        begin(*server, store);
        send(*server, { candidate(2, QStringLiteral("赵敏"), CardA) });
        send(*server, { candidate(3, QStringLiteral("钱多"), CardB) });
        const QList<CndImport::RowResult> later = send(*server, { candidate(9, QStringLiteral("赵二"), CardA) });
        ASSERT_EQ(1, later.size());
        EXPECT_EQ(ImportAction::Refused, later.at(0).action);
        EXPECT_EQ(QStringLiteral("TA008"), later.at(0).column);
        // The refusal names file row 2, the row that first brought CardA.
        EXPECT_TRUE(later.at(0).message.contains(QStringLiteral("第 2 行"))) << later.at(0).message.toStdString();
        // The import is cancelled, so the storing pass leaves nothing for later tests.
        end(*server, true);
    }
}

// The month holds 99,999 numbers: the row that would take the 100,000th is
// refused, and the rows of the earlier batch go with it.
TEST_P(CandidateImportTest, AMonthWhoseNumbersRunOutRefusesTheImportWhole)
{
    // With 99998 as the last number, the first January row takes 99999, the month's last.
    setCounter(QStringLiteral("202001"), 99998);
    auto server = connect();
    begin(*server);
    const QList<CndImport::RowResult> first = send(*server, { candidate(2, QStringLiteral("赵敏"), CardA) });
    ASSERT_EQ(1, first.size());
    EXPECT_EQ(QStringLiteral("20200199999"), first.at(0).number);
    // CardB is also January and would need 100000, so it is refused. CardC is dated February and
    // would number in a month of its own.
    const QList<CndImport::RowResult> second = send(*server,
        { candidate(3, QStringLiteral("钱多"), CardB),
            candidate(4, QStringLiteral("孙三"), CardC, QStringLiteral("20200201")) });
    ASSERT_EQ(2, second.size());
    EXPECT_EQ(ImportAction::Refused, second.at(0).action);
    EXPECT_TRUE(second.at(0).message.contains(QStringLiteral("202001"))) << second.at(0).message.toStdString();
    EXPECT_TRUE(second.at(0).message.contains(QStringLiteral("99999"))) << second.at(0).message.toStdString();
    const ImportOutcome outcome = end(*server);
    // A single refused row fails the whole import, the first batch's row included.
    EXPECT_FALSE(outcome.committed);
    EXPECT_EQ(0, stored({ CardA, CardB, CardC }));
    // The numbers given out are back: the month's last number is free again.
    EXPECT_EQ(99998,
        scalar(QStringLiteral("SELECT NR004 FROM ADMNR WHERE NR001 = 'OWJnez49' AND NR002 = 'CNDTA' "
                              "AND NR003 = '202001'"))
            .toLongLong());
}

TEST_P(CandidateImportTest, TheSessionsEndRollsBackAnImportLeftOpen)
{
    {
        auto server = connect();
        begin(*server);
        send(*server, { candidate(2, QStringLiteral("赵敏"), CardA) });
        // The fixture keeps its own reference to the session, so both that reference and the local
        // one must go before the session ends.
        m_servers.clear();
    }
    EXPECT_EQ(0, stored({ CardA }));
    // Writers are not kept waiting by it.
    auto next = connect();
    begin(*next);
    send(*next, { candidate(2, QStringLiteral("赵敏"), CardA) });
    EXPECT_TRUE(end(*next).committed);
    EXPECT_EQ(1, stored({ CardA }));
}

// A client that begins an import and goes quiet does not keep the writer:
// the import is undone and other saves go on.
TEST_P(CandidateImportTest, AnImportLeftIdleIsUndoneAndLetsTheWriterGo)
{
    auto server = connect();
    // The import is undone once no batch has come for 1000 ms.
    server->setImportIdleMs(1000);
    begin(*server);
    send(*server, { candidate(2, QStringLiteral("赵敏"), CardA) });
    // A batch that comes in time keeps it open.
    QTest::qWait(300);
    send(*server, { candidate(3, QStringLiteral("钱多"), CardB) });
    // 1500 ms since the last batch exceeds the limit, so both batches are undone.
    QTest::qWait(1500);
    EXPECT_EQ(0, stored({ CardA, CardB }));
    // A second session now takes the writer and commits while the first session still exists.
    auto other = connect();
    begin(*other);
    send(*other, { candidate(2, QStringLiteral("孙丽"), CardC) });
    EXPECT_TRUE(end(*other).committed);
    EXPECT_EQ(1, stored({ CardC }));
    try {
        // The idle session's import is gone. A further batch must fail with a message containing
        // "undone", not start a new import.
        send(*server, { candidate(4, QStringLiteral("李四"), CardA) });
        ADD_FAILURE() << "an undone import took more rows";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.message().contains(QLatin1String("undone"))) << e.message().toStdString();
    }
}

// A row is matched with the stored candidates by number, identity card and
// passport (case and blanks aside), and with the file's earlier rows first.
TEST_P(CandidateImportTest, ARowFindsTheStoredCandidateItNamesOrIsRefusedWithWhy)
{
    const QString Passport = QStringLiteral("E12345678");
    const QStringList columns { QStringLiteral("TA001"), QStringLiteral("TA003"), QStringLiteral("TA008"),
        QStringLiteral("TA035"), QStringLiteral("TA036"), QStringLiteral("TA002") };
    // An empty number leaves TA001 out and an empty card removes TA008. TA035 is "2" for a
    // foreigner and "1" otherwise.
    auto row = [](qint64 fileRow, const QString &number, const QString &card, const QString &passport,
                   bool foreign = false) {
        CndImport::CandidateRow r = candidate(fileRow, QStringLiteral("赵敏"), card);
        if (!number.isEmpty())
            r.values.insert(QStringLiteral("TA001"), number);
        if (card.isEmpty())
            r.values.remove(QStringLiteral("TA008"));
        if (!passport.isEmpty())
            r.values.insert(QStringLiteral("TA036"), passport);
        r.values.insert(QStringLiteral("TA035"), foreign ? QStringLiteral("2") : QStringLiteral("1"));
        return r;
    };
    const QStringList stored
        = storeAll({ row(2, {}, CardA, {}), row(3, {}, CardB, {}), row(4, {}, {}, Passport, true) }, columns);
    ASSERT_EQ(3, stored.size());
    const QString a = stored.at(0), b = stored.at(1), foreigner = stored.at(2);

    // Each case is an import of its own; what is checked is its last row's answer.
    struct Case {
        const char *name;
        QList<CndImport::CandidateRow> rows;
        ImportAction action;
        QString number; // of the match
        QString column;
        QString says;
    };
    const Case cases[] = {
        { "byCard", { row(10, {}, CardA, {}) }, ImportAction::Skip, a, {}, a },
        { "byPassportCaseAndBlanksAside", { row(10, {}, {}, QStringLiteral(" e12345678 "), true) }, ImportAction::Skip,
            foreigner, {}, foreigner },
        { "byNumberAndCard", { row(10, a, CardA, {}) }, ImportAction::Skip, a, {}, a },
        { "byNumberAlone", { row(10, foreigner, CardC, {}) }, ImportAction::Skip, foreigner, {}, foreigner },
        { "numberAndCardOfOthers", { row(10, a, CardB, {}) }, ImportAction::Refused, {}, QStringLiteral("TA008"), b },
        { "cardAndPassportOfOthers", { row(10, {}, CardB, Passport) }, ImportAction::Refused, {},
            QStringLiteral("TA008"), foreigner },
        { "new", { row(10, {}, card(1), {}) }, ImportAction::New, {}, {}, {} },
        // Within the batch and against the stored ones at once: the file's
        // earlier row answers first.
        { "repeatOfAStoredOne", { row(10, {}, CardA, {}), row(11, {}, CardA, {}) }, ImportAction::Refused, {},
            QStringLiteral("TA008"), QStringLiteral("第 10 行") },
        { "repeatOfANewOne", { row(10, {}, card(1), {}), row(11, {}, card(1), {}) }, ImportAction::Refused, {},
            QStringLiteral("TA008"), QStringLiteral("第 10 行") },
    };
    // Each case checks only and is cancelled, so the three stored candidates stay as they are for
    // the next case.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto server = connect();
        begin(*server, false, columns);
        const QList<CndImport::RowResult> results = send(*server, c.rows, columns);
        end(*server, true);
        ASSERT_EQ(c.rows.size(), results.size());
        // Only the last row's answer matters. In the two-row cases that row meets both the stored
        // candidate and the batch's first row, and the earlier file row must be named.
        const CndImport::RowResult &r = results.constLast();
        EXPECT_EQ(c.rows.constLast().fileRow, r.fileRow);
        EXPECT_EQ(c.action, r.action) << r.message.toStdString();
        if (!c.number.isEmpty())
            EXPECT_EQ(c.number, r.number);
        EXPECT_EQ(c.column, r.column);
        EXPECT_TRUE(r.message.contains(c.says)) << r.message.toStdString();
    }
}

// The rows of a batch are looked up together: each finds its own candidate
// wherever it stands in the batch.
TEST_P(CandidateImportTest, EveryRowOfALargeBatchFindsItsStoredCandidate)
{
    QList<CndImport::CandidateRow> rows;
    // 700 distinct cards from card(), all below the thousand that card() supports.
    for (int i = 0; i < 700; ++i)
        rows.append(candidate(i + 2, QStringLiteral("候选%1").arg(i), card(i)));
    const QStringList numbers = storeAll(rows);
    ASSERT_EQ(rows.size(), numbers.size());
    auto server = connect();
    begin(*server, false);
    const QList<CndImport::RowResult> results = send(*server, rows);
    ASSERT_EQ(rows.size(), results.size());
    for (qsizetype i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(i);
        // Each row must find the number stored for it, in the same position, not another row's.
        EXPECT_EQ(ImportAction::Skip, results.at(i).action) << results.at(i).message.toStdString();
        EXPECT_EQ(numbers.at(i), results.at(i).number);
    }
    end(*server, true);
}

// An update changes a stored candidate only where the user may change it:
// their own, or their group's with the group right.
TEST_P(CandidateImportTest, AnUpdateFollowsTheStoredCandidatesCreatorAndGroup)
{
    addUser(QStringLiteral("OWN"), QStringLiteral("own-test"), QStringLiteral("A,Y,Y,XYYNNYYYYNNN,NNNNNNN,NNNNNNN"));
    addUser(QStringLiteral("GRP"), QStringLiteral("grp-test"), QStringLiteral("A,Y,Y,XYYNNYYYYNNN,NYNNNNN,NNNNNNN"));
    const QStringList numbers = storeAll({ candidate(2, QStringLiteral("赵敏"), CardA),
        candidate(3, QStringLiteral("钱多"), CardB), candidate(4, QStringLiteral("孙三"), CardC) });
    ASSERT_EQ(3, numbers.size());
    // A belongs to HR01 in group HR, B to OWN in HR, and C to HR01 in IT.
    const std::pair<const char *, const char *> owners[] = { { "HR01", "HR" }, { "OWN", "HR" }, { "HR01", "IT" } };
    for (int i = 0; i < 3; ++i) {
        QSqlQuery q(m_storage->connection());
        ASSERT_TRUE(q.exec(
            m_storage->resolve(QStringLiteral("UPDATE $$CNDTA SET CREATOR = '%1', USR_GROUP = '%2' WHERE TA001 = '%3'")
                                   .arg(QLatin1String(owners[i].first), QLatin1String(owners[i].second), numbers.at(i)),
                QStringLiteral("OWJnez49"))));
    }
    struct Case {
        const char *user;
        QList<ImportAction> actions; // of the rows for A, B and C
    };
    // OWN may update only B, its own. GRP may update the two HR candidates, A and B. Neither may
    // update C.
    const Case cases[] = {
        { "OWN", { ImportAction::Refused, ImportAction::Update, ImportAction::Refused } },
        { "GRP", { ImportAction::Update, ImportAction::Update, ImportAction::Refused } },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.user);
        auto server = connect(QLatin1String(c.user));
        VariantList names;
        for (const QString &column : Columns)
            names.append(Variant(column));
        CndImport::ImportOptions options;
        // skipRefused lets refused rows pass, so the import still commits the rows it may update.
        options.store = options.updateExisting = options.skipRefused = true;
        VariantList args { Variant::fromList(names), CndImport::optionsVariant(options) };
        server->invoke(QStringLiteral("ImportBegin"), args);
        const QString name = QStringLiteral("改名%1").arg(QLatin1String(c.user));
        const QList<CndImport::RowResult> results
            = send(*server, { candidate(2, name, CardA), candidate(3, name, CardB), candidate(4, name, CardC) });
        ASSERT_EQ(3, results.size());
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(c.actions.at(i), results.at(i).action) << i << ' ' << results.at(i).message.toStdString();
            EXPECT_EQ(numbers.at(i), results.at(i).number);
        }
        EXPECT_TRUE(end(*server).committed);
        for (int i = 0; i < 3; ++i) {
            const QString stored
                = scalar(QStringLiteral("SELECT TA003 FROM $$CNDTA WHERE TA001 = '%1'").arg(numbers.at(i))).toString();
            // The name changed exactly where the row was answered Update, and nowhere else.
            EXPECT_EQ(c.actions.at(i) == ImportAction::Update, stored == name) << i << ' ' << stored.toStdString();
        }
    }
}

INSTANTIATE_DRIVER_TESTS(CandidateImportTest);

} // namespace tessaro::server::test

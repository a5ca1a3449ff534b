// An import sent in batches stays one transaction on the server: nothing
// is seen before ImportEnd commits, a cancel, a failure in a later batch or
// the session's end leaves nothing stored, repeats are found across
// batches, and a month whose numbers run out is refused with its reason.
#include "ServerFixture.h"

#include "core/Exception.h"
#include "import/ImportWire.h"

#include <QTest>

namespace tessaro::server::test {

namespace {

using CndImport::ImportAction;
using CndImport::ImportOutcome;

const QString CardA = QStringLiteral("11010519491231002X");
const QString CardB = QStringLiteral("110105491231002");
const QString CardC = QStringLiteral("440524188001010014");

CndImport::CandidateRow candidate(
    qint64 fileRow, const QString &name, const QString &card, const QString &date = QStringLiteral("20200115"))
{
    CndImport::CandidateRow row;
    row.fileRow = fileRow;
    row.values
        = { { QStringLiteral("TA003"), name }, { QStringLiteral("TA008"), card }, { QStringLiteral("TA002"), date } };
    return row;
}

const QStringList Columns { QStringLiteral("TA003"), QStringLiteral("TA008"), QStringLiteral("TA002") };

} // namespace

class CandidateImportTest : public DriverFixture
{
protected:
    void begin(ServerDataModule &server, bool store = true)
    {
        VariantList names;
        for (const QString &c : Columns)
            names.append(Variant(c));
        CndImport::ImportOptions options;
        options.store = store;
        VariantList args { Variant::fromList(names), CndImport::optionsVariant(options) };
        server.invoke(QStringLiteral("ImportBegin"), args);
    }

    QList<CndImport::RowResult> send(ServerDataModule &server, const QList<CndImport::CandidateRow> &rows)
    {
        VariantList args { CndImport::rowsVariant(Columns, rows) };
        return CndImport::outcomeOf(server.invoke(QStringLiteral("ImportRows"), args)).rows;
    }

    ImportOutcome end(ServerDataModule &server, bool cancel = false)
    {
        VariantList args { Variant(cancel) };
        return CndImport::outcomeOf(server.invoke(QStringLiteral("ImportEnd"), args));
    }

    qint64 stored(const QStringList &cards)
    {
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
    EXPECT_EQ(first.at(0).number.right(5).toInt() + 1, second.at(0).number.right(5).toInt());
}

// The audit columns are the session's, whatever columns the client sends.
TEST_P(CandidateImportTest, ANewCandidateIsTheSessionsWhateverTheRowsSay)
{
    auto server = connect();
    VariantList names { Variant(QStringLiteral("TA003")), Variant(QStringLiteral("TA008")),
        Variant(QStringLiteral("CREATOR")), Variant(QStringLiteral("FLAG")) };
    CndImport::ImportOptions options;
    options.store = true;
    VariantList args { Variant::fromList(names), CndImport::optionsVariant(options) };
    server->invoke(QStringLiteral("ImportBegin"), args);
    CndImport::CandidateRow row = candidate(2, QStringLiteral("赵敏"), CardA);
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
    const ImportOutcome outcome = end(*server, true);
    EXPECT_FALSE(outcome.committed);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(0, outcome.added);
    EXPECT_EQ(0, stored({ CardA, CardB }));
}

// Checking keeps the keys seen; storing finds the earlier rows stored.
TEST_P(CandidateImportTest, ARepeatInALaterBatchIsRefusedWithTheFirstRow)
{
    for (const bool store : { false, true }) {
        SCOPED_TRACE(store ? "storing" : "checking");
        auto server = connect();
        begin(*server, store);
        send(*server, { candidate(2, QStringLiteral("赵敏"), CardA) });
        send(*server, { candidate(3, QStringLiteral("钱多"), CardB) });
        const QList<CndImport::RowResult> later
            = send(*server, { candidate(9, QStringLiteral("赵二"), CardA) });
        ASSERT_EQ(1, later.size());
        EXPECT_EQ(ImportAction::Refused, later.at(0).action);
        EXPECT_EQ(QStringLiteral("TA008"), later.at(0).column);
        EXPECT_TRUE(later.at(0).message.contains(QStringLiteral("第 2 行"))) << later.at(0).message.toStdString();
        end(*server, true);
    }
}

// The month holds 99,999 numbers: the row that would take the 100,000th is
// refused, and the rows of the earlier batch go with it.
TEST_P(CandidateImportTest, AMonthWhoseNumbersRunOutRefusesTheImportWhole)
{
    setCounter(QStringLiteral("202001"), 99998);
    auto server = connect();
    begin(*server);
    const QList<CndImport::RowResult> first = send(*server, { candidate(2, QStringLiteral("赵敏"), CardA) });
    ASSERT_EQ(1, first.size());
    EXPECT_EQ(QStringLiteral("20200199999"), first.at(0).number);
    const QList<CndImport::RowResult> second = send(*server,
        { candidate(3, QStringLiteral("钱多"), CardB),
            candidate(4, QStringLiteral("孙三"), CardC, QStringLiteral("20200201")) });
    ASSERT_EQ(2, second.size());
    EXPECT_EQ(ImportAction::Refused, second.at(0).action);
    EXPECT_TRUE(second.at(0).message.contains(QStringLiteral("202001"))) << second.at(0).message.toStdString();
    EXPECT_TRUE(second.at(0).message.contains(QStringLiteral("99999"))) << second.at(0).message.toStdString();
    const ImportOutcome outcome = end(*server);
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
    server->setImportIdleMs(1000);
    begin(*server);
    send(*server, { candidate(2, QStringLiteral("赵敏"), CardA) });
    // A batch that comes in time keeps it open.
    QTest::qWait(300);
    send(*server, { candidate(3, QStringLiteral("钱多"), CardB) });
    QTest::qWait(1500);
    EXPECT_EQ(0, stored({ CardA, CardB }));
    auto other = connect();
    begin(*other);
    send(*other, { candidate(2, QStringLiteral("孙丽"), CardC) });
    EXPECT_TRUE(end(*other).committed);
    EXPECT_EQ(1, stored({ CardC }));
    try {
        send(*server, { candidate(4, QStringLiteral("李四"), CardA) });
        ADD_FAILURE() << "an undone import took more rows";
    } catch (const Exception &e) {
        EXPECT_TRUE(e.message().contains(QLatin1String("undone"))) << e.message().toStdString();
    }
}

INSTANTIATE_DRIVER_TESTS(CandidateImportTest);

} // namespace tessaro::server::test

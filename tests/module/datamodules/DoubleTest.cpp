// The master-detail data module on the real server and the demo data: the
// candidate with its interview rows.
#include "MasterHelpers.h"

#include "core/Exception.h"
#include "datamodules/DoubleCD.h"
#include "environment/Alerts.h"
#include "session/Brokers.h"

#include <QDir>
#include <QFile>

using namespace tessaro;
using namespace tessaro::server::test;

namespace {

// Each test starts after SetUp has opened the master, so the body keys are read and the body is
// open.
class DoubleTest : public DoubleModuleTest
{
protected:
    void SetUp() override
    {
        DoubleModuleTest::SetUp();
        // Returning here when the base skipped or failed keeps OpenMaster from running on a rig
        // that was never built.
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(dm->OpenMaster());
    }

    // Shortcuts to the master and first body dataset, and to a body field's text on the current
    // row.
    ClientDataSet *main() const { return dm->cdsMain(); }
    ClientDataSet *body() const { return dm->cdsBody1(); }
    QString bodyText(const char *field) const { return body()->fieldByName(QLatin1String(field)).asString(); }
    // A candidate with at least `rows` interview rows.
    QString candidateWithInterviews(int rows)
    {
        // ORDER BY makes the pick the lowest qualifying number, so every run works on the same
        // candidate.
        return scalar(
            QStringLiteral("SELECT TH001 FROM $$CNDTH GROUP BY TH001 HAVING COUNT(*) >= %1 ORDER BY TH001").arg(rows))
            .toString();
    }
    // Places the master on the candidate, requires exactly one master row, and sets form state
    // Edit before the master's edit(). Body appends are accepted only in that state; under Browse
    // an append is ignored, as BodyRowsFollowTheMaster shows.
    void startEdit(const QString &number)
    {
        openCandidate(*rig, number);
        ASSERT_EQ(main()->recordCount(), 1);
        dm->SetFormState(TdmBase::TFormState::Edit);
        main()->edit();
    }
};

} // namespace

// The keys come from the demo data: master TA001 pairs with body TH001, and TH002 numbers the body
// rows.
TEST_F(DoubleTest, OpenMasterReadsTheBodyKeysAndOpensTheBody)
{
    EXPECT_EQ(dm->BodyKeyList(), QStringLiteral("TH001,TH002"));
    EXPECT_EQ(dm->SequenceField(), QStringLiteral("TH002"));
    EXPECT_TRUE(body()->isActive());
    const QList<QPair<QString, QString>> pairs { { QStringLiteral("TA001"), QStringLiteral("TH001") } };
    EXPECT_EQ(dm->KeyPairs(), pairs);
    // A reopened master brings its body along.
    openCandidate(*rig, candidateWithInterviews(2));
    EXPECT_TRUE(body()->isActive());
    EXPECT_GE(body()->recordCount(), 2);
}

// Entries are split at commas, trimmed and cut to their first word, so " TA001 DESC" gives TA001
// and "TH001 X " gives TH001. Pairing stops at the shorter list, so the third body entry gets no
// partner.
TEST_F(DoubleTest, KeyPairingCutsEntriesAndStopsAtTheShorterList)
{
    dm->SetKeyFields(QStringLiteral(" TA001 DESC, TA002"));
    dm->SetBodyKeyList(QStringLiteral("TH001 X ,TH009,TH002"));
    const QList<QPair<QString, QString>> pairs { { QStringLiteral("TA001"), QStringLiteral("TH001") },
        { QStringLiteral("TA002"), QStringLiteral("TH009") } };
    EXPECT_EQ(dm->KeyPairs(), pairs);
    // SequenceField is still the value read when SetUp opened the master.
    EXPECT_EQ(dm->SequenceField(), QStringLiteral("TH002")) << "taken once and kept";
}

TEST_F(DoubleTest, NewDocumentWithBodyRowsIsSavedAndReadBack)
{
    // Reopening with the condition 1=2 gives an empty master to append into. Insert state lets the
    // body take rows before the master has a key.
    main()->close();
    dm->OpenByCondition(main(), QStringLiteral("1=2"), QString());
    dm->SetFormState(TdmBase::TFormState::Insert);
    main()->append();
    mainField(*rig, "TA001").setText(QStringLiteral("T26120091"));
    mainField(*rig, "TA003").setText(QStringLiteral("新人"));
    // Each appended body row takes the next sequence number, 0001 and then 0002, as checked after
    // the loop.
    for (const char *company : { "甲公司", "乙公司" }) {
        body()->append();
        EXPECT_EQ(bodyText("TH001"), QStringLiteral("~~~~~~~~~~~")) << "placeholder cut to the column's 11";
        body()->fieldByName(QStringLiteral("TH006")).setText(QString::fromUtf8(company));
        body()->post();
    }
    body()->first();
    EXPECT_EQ(bodyText("TH002"), QStringLiteral("0001"));
    body()->next();
    EXPECT_EQ(bodyText("TH002"), QStringLiteral("0002"));

    // The master is posted first, and then FillBodyKeys replaces the placeholder in every body row
    // with the master's TA001. Only after that does ApplyMaster save both.
    main()->post();
    dm->FillBodyKeys();
    body()->first();
    EXPECT_EQ(bodyText("TH001"), QStringLiteral("T26120091"));
    ASSERT_TRUE(dm->ApplyMaster(main()));
    dm->SetFormState(TdmBase::TFormState::Browse);

    // The row count in storage shows both rows were written. Reopening then reads them back, and
    // they are sorted because the body's order is not assumed.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM $$CNDTH WHERE TH001 = 'T26120091'")).toInt(), 2);
    openCandidate(*rig, QStringLiteral("T26120091"));
    ASSERT_EQ(main()->recordCount(), 1);
    ASSERT_EQ(body()->recordCount(), 2);
    QStringList rows;
    for (body()->first(); !body()->eof(); body()->next())
        rows.append(bodyText("TH001") + QLatin1Char('/') + bodyText("TH002") + QLatin1Char('/') + bodyText("TH006"));
    rows.sort();
    EXPECT_EQ(rows, (QStringList { QStringLiteral("T26120091/0001/甲公司"), QStringLiteral("T26120091/0002/乙公司") }));
}

TEST_F(DoubleTest, SequenceNumbersOfASavedDocument)
{
    const QString number = candidateWithInterviews(1);
    // Deleting every interview row of the candidate makes the body start empty, so numbering
    // begins at 0001.
    execSql(*m_storage, QStringLiteral("DELETE FROM $$CNDTH WHERE TH001 = '%1'").arg(number));
    startEdit(number);
    ASSERT_EQ(body()->recordCount(), 0);
    body()->append();
    EXPECT_EQ(bodyText("TH001"), number) << "the master's key";
    EXPECT_EQ(bodyText("TH002"), QStringLiteral("0001"));
    body()->post();
    body()->append();
    EXPECT_EQ(bodyText("TH002"), QStringLiteral("0002"));
    body()->post();
    // With 0002 deleted, the last row is 0001, so the next number is 0002 again. After 0003 is set
    // by hand, the next number is 0004, counted on from the last number rather than filling the
    // gap.
    body()->deleteRecord(); // 0002
    body()->append();
    EXPECT_EQ(bodyText("TH002"), QStringLiteral("0002")) << "a deleted last row gives its number again";
    body()->fieldByName(QStringLiteral("TH002")).setText(QStringLiteral("0003"));
    body()->post();
    body()->append();
    EXPECT_EQ(bodyText("TH002"), QStringLiteral("0004")) << "gaps are not reused";
    // Cancelling discards the pending append.
    body()->cancel();
}

TEST_F(DoubleTest, ASequenceNumberWiderThanItsColumnIsRefused)
{
    const QString number = candidateWithInterviews(1);
    execSql(*m_storage, QStringLiteral("DELETE FROM $$CNDTH WHERE TH001 = '%1'").arg(number));
    // One stored row numbered 9998 makes the first append 9999. The one after that would need five
    // digits in a four-character column.
    execSql(*m_storage, QStringLiteral("INSERT INTO $$CNDTH (TH001, TH002) VALUES ('%1', '9998')").arg(number));
    startEdit(number);
    ASSERT_EQ(body()->recordCount(), 1);
    body()->append();
    EXPECT_EQ(bodyText("TH002"), QStringLiteral("9999")) << "the last number that fits";
    body()->post();
    // The log is cleared so shownIds afterwards holds only the message shown for the refused
    // append.
    rig->host.manager->clearLog();
    // 10000 cut to the column would be 1000: no row instead.
    EXPECT_THROW(body()->append(), EAbort);
    // After EAbort no row was added: the body is back in Browse with the 9998 and 9999 rows, and
    // exactly one message id was shown.
    EXPECT_EQ(body()->state(), DataSetState::Browse);
    EXPECT_EQ(body()->recordCount(), 2);
    EXPECT_EQ(rig->shownIds(), QStringList { QStringLiteral("100280") });
    main()->cancel();
}

TEST_F(DoubleTest, BodyRowsFollowTheMaster)
{
    const QString number = candidateWithInterviews(2);
    openCandidate(*rig, number);
    // With the form in Browse, the body's append below must be ignored.
    dm->SetFormState(TdmBase::TFormState::Browse);

    // No body row while the master browses.
    const int rows = body()->recordCount();
    body()->append();
    EXPECT_EQ(body()->state(), DataSetState::Browse);
    EXPECT_EQ(body()->recordCount(), rows);

    // A posted body change puts the master into edit state; so does a delete.
    body()->edit();
    body()->fieldByName(QStringLiteral("TH006")).setText(QStringLiteral("改"));
    body()->post();
    // The master is cancelled back to Browse before the delete, so the Edit state checked
    // afterwards comes from the delete alone.
    EXPECT_EQ(main()->state(), DataSetState::Edit);
    main()->cancel();
    ASSERT_EQ(main()->state(), DataSetState::Browse);
    body()->last();
    body()->deleteRecord();
    EXPECT_EQ(main()->state(), DataSetState::Edit);
    main()->cancel();
}

TEST_F(DoubleTest, ARefusedBodyRowKeepsTheUsersEdits)
{
    const QString number = candidateWithInterviews(2);
    startEdit(number);
    body()->first();
    const QString sequence = bodyText("TH002");
    body()->edit();
    body()->fieldByName(QStringLiteral("TH006")).setText(QStringLiteral("用户的修改"));
    body()->post();
    // The user's TH006 text is posted to the body and the master, but not yet applied.
    main()->post();
    // Someone else changed the interview meanwhile.
    execSql(*m_storage,
        QStringLiteral("UPDATE $$CNDTH SET FLAG = FLAG + 5, TH006 = 'other' WHERE TH001 = '%1' AND TH002 = '%2'")
            .arg(number, sequence));
    // Clearing the dialogs means the single message checked below is the one from this
    // ApplyMaster.
    rig->dialogs.clear();
    EXPECT_FALSE(dm->ApplyMaster(main()));
    ASSERT_EQ(rig->dialogs.messages().size(), 1);
    EXPECT_EQ(rig->dialogs.messages().at(0).request.caption, QStringLiteral("保存错误"));
    EXPECT_EQ(rig->dialogs.messages().at(0).request.kind, DialogKind::Error);
    // The alert log of the refusal must carry both a Context section and a PreviousError section.
    const QString log = alertText();
    EXPECT_TRUE(log.contains(QStringLiteral("Context :"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("PreviousError :"))) << log.toStdString();
    // After the refusal, the body row still shows the user's text, the change stays pending, and
    // storage keeps the other session's value.
    ASSERT_TRUE(body()->locate(QStringLiteral("TH002"), Variant(sequence)));
    EXPECT_EQ(bodyText("TH006"), QStringLiteral("用户的修改"));
    EXPECT_GT(main()->changeCount(), 0) << "the refused change stays pending";
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT TH006 FROM $$CNDTH WHERE TH001 = '%1' AND TH002 = '%2'").arg(number, sequence))
            .toString(),
        QStringLiteral("other"));
}

TEST_F(DoubleTest, TitleClicksSortAscendingDescendingAscending)
{
    openCandidate(*rig, candidateWithInterviews(2));
    dm->SetFormState(TdmBase::TFormState::Browse);
    // Joins the first and last TH002 of the body with '-'. For example, "0001-0003" when ascending
    // becomes "0003-0001" when descending.
    auto firstAndLast = [this] {
        body()->first();
        const QString a = bodyText("TH002");
        body()->last();
        return a + QLatin1Char('-') + bodyText("TH002");
    };
    // The first click sorts ascending, the second descending and the third ascending again, each
    // time on the same column.
    dm->SortBodyByColumn(QStringLiteral("TH002"));
    const QString ascending = firstAndLast();
    EXPECT_TRUE(dm->BodySortedAscending());
    dm->SortBodyByColumn(QStringLiteral("TH002"));
    EXPECT_FALSE(dm->BodySortedAscending());
    const QStringList parts = ascending.split(QLatin1Char('-'));
    EXPECT_EQ(firstAndLast(), parts.at(1) + QLatin1Char('-') + parts.at(0));
    dm->SortBodyByColumn(QStringLiteral("TH002"));
    EXPECT_TRUE(dm->BodySortedAscending());
    EXPECT_EQ(firstAndLast(), ascending);

    // Ignored while changing; unsortable columns are ignored too.
    dm->SetFormState(TdmBase::TFormState::Edit);
    dm->SortBodyByColumn(QStringLiteral("TH006"));
    // Neither the click while in Edit nor the click on an unknown column changed the sorted
    // column.
    EXPECT_EQ(dm->SortedBodyField(), QStringLiteral("TH002"));
    dm->SetFormState(TdmBase::TFormState::Browse);
    dm->SortBodyByColumn(QStringLiteral("NOSUCH"));
    EXPECT_EQ(dm->SortedBodyField(), QStringLiteral("TH002"));

    // Restoring: by the first body-own key column.
    EXPECT_TRUE(dm->RestoreBodyOrder());
    EXPECT_EQ(dm->SortedBodyField(), QString());
    EXPECT_EQ(body()->indexFieldNames(), QStringLiteral("TH002"));
    // A program's own default order wins.
    body()->setIndexFieldNames(QStringLiteral("TH006"));
    // CaptureDefaultBodyOrder records the body's current index as "IndexFieldNames=TH006".
    // RestoreBodyOrder then returns to it rather than to TH002.
    dm->CaptureDefaultBodyOrder();
    EXPECT_EQ(dm->DefaultBodyOrder(), QStringLiteral("IndexFieldNames=TH006"));
    dm->SortBodyByColumn(QStringLiteral("TH002"));
    EXPECT_TRUE(dm->RestoreBodyOrder());
    EXPECT_EQ(body()->indexFieldNames(), QStringLiteral("TH006"));
}

TEST_F(DoubleTest, BodyRightsRefuseTheChange)
{
    const QString number = candidateWithInterviews(2);
    // The RightsServer is built over the module's current app server for program D11 and attached.
    // Each case then only has to change its answer.
    auto rights = std::make_shared<RightsServer>(dm->AppServer().objectOrNull(), QStringLiteral("D11"));
    dm->AttachAppServer(rights);
    openCandidate(*rig, number);
    // The answer's first element decides each case: 0 allows, -1 refuses with 200572, and 1 with a
    // list refuses with 200573.
    const struct {
        const char *name;
        Variant answer;
        bool allowed;
        const char *message;
    } cases[] = {
        { "all rows allowed", Variant::fromList({ 0 }), true, "" },
        { "none allowed", Variant::fromList({ -1 }), false, "200572" },
        { "some allowed", Variant::fromList({ 1, Variant::fromList({ QStringLiteral("none") }) }), false, "200573" },
    };
    for (const auto &c : cases) {
        rights->answer = c.answer;
        // The log is cleared so shownIds holds only the message of this case's check.
        rig->host.manager->clearLog();
        EXPECT_EQ(dm->CanChangeRecord(), c.allowed) << c.name;
        EXPECT_EQ(rig->shownIds().join(QLatin1Char(',')), QLatin1String(c.message)) << c.name;
    }
    // A body without rows cannot fail the check.
    execSql(*m_storage, QStringLiteral("DELETE FROM $$CNDTH WHERE TH001 = '%1'").arg(number));
    openCandidate(*rig, number);
    rights->answer = Variant::fromList({ -1 });
    // Even the refusing answer -1 gives true when the body has no rows to check.
    EXPECT_TRUE(dm->CanChangeRecord());
}

TEST_F(DoubleTest, CountersFollowThePages)
{
    bool headGrid = true;
    bool bodyPage = false;
    // Both callbacks capture by reference and are read each time a counter is asked for. Flipping
    // the two flags switches which dataset the counter describes.
    dm->SetPageQuery([&] { return headGrid; }, [&] { return bodyPage; });
    openCandidate(*rig, candidateWithInterviews(2));
    main()->first();
    EXPECT_EQ(dm->CounterCaption(), QStringLiteral("单头笔数"));
    // The text is position/count; one master row on its first record gives 1/1.
    EXPECT_EQ(dm->CounterText(), QStringLiteral("1/1"));
    headGrid = false;
    bodyPage = true;
    body()->last();
    EXPECT_EQ(dm->CounterCaption(), QStringLiteral("单身笔数"));
    // On the body's last row the text is the row count on both sides, e.g. 3/3.
    EXPECT_EQ(dm->CounterText(), QStringLiteral("%1/%1").arg(body()->recordCount()));
    headGrid = true;
    openCandidate(*rig, QStringLiteral("NOSUCH"));
    // An unknown candidate leaves the master empty, and the text is 0/0.
    EXPECT_EQ(dm->CounterText(), QStringLiteral("0/0"));
}

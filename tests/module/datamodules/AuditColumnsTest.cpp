/*
 * Checks how the candidate data module stamps and counts the audit columns (FLAG, creator,
 * modifier, dates, company and group) on its master dataset. SetUp opens the master and takes the
 * first stored candidate number. Each test switches the form state, calls RefreshToday so the
 * stamp time is current, edits or appends through cdsMain, and saves with ApplyMaster before
 * reopening the candidate to read what was stored. A row that enters editing in the Browse state
 * is left unstamped.
 */
#include "MasterHelpers.h"

#include "core/Exception.h"
#include "session/Brokers.h"

using namespace tessaro;

namespace {
class AuditColumnsTest : public DataModuleTest
{
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        openMaster(*rig);
        number = firstCandidate(*m_storage);
    }

    // Changes the candidate as the user would in the form's Edit state.
    void editAndSave(const QString &name)
    {
        openCandidate(*rig, number);
        rig->dm->SetFormState(TdmBase::TFormState::Edit);
        rig->dm->RefreshToday();
        rig->dm->cdsMain()->edit();
        mainField(*rig, "TA003").setText(name);
        rig->dm->cdsMain()->post();
        ASSERT_TRUE(rig->dm->ApplyMaster(rig->dm->cdsMain()));
        rig->dm->SetFormState(TdmBase::TFormState::Browse);
        openCandidate(*rig, number);
    }

    QString number;
};
} // namespace

TEST_F(AuditColumnsTest, NewRowIsStampedAtOnceAndSavedWithCounterOne)
{
    ClientDataSet *main = rig->dm->cdsMain();
    // The "1=2" condition matches no row, so the master opens empty before the append.
    rig->dm->OpenByCondition(main, QStringLiteral("1=2"), QString());
    rig->dm->SetFormState(TdmBase::TFormState::Insert);
    rig->dm->RefreshToday();
    main->append();
    // While unsaved, a new row carries FLAG -1 and gets the creator, company, group and a
    // 17-character creation time; the modifier columns stay empty. After the apply, the stored
    // FLAG is 1.
    EXPECT_EQ(mainField(*rig, "FLAG").asInteger(), -1);
    EXPECT_EQ(mainField(*rig, "CREATOR").asString(), QStringLiteral("KL"));
    EXPECT_EQ(mainField(*rig, "COMPANY").asString(), QStringLiteral("OWJnez49"));
    EXPECT_EQ(mainField(*rig, "USR_GROUP").asString(), rig->brokers->UserGroup());
    EXPECT_EQ(mainField(*rig, "CREATE_DATE").asString().size(), 17);
    EXPECT_EQ(mainField(*rig, "MODIFIER").asString(), QString());
    EXPECT_EQ(mainField(*rig, "MODI_DATE").asString(), QString());
    EXPECT_EQ(mainField(*rig, "TA012").asFloat(), 0.0) << "null numbers start at 0";

    mainField(*rig, "TA001").setText(QStringLiteral("T26120001"));
    mainField(*rig, "TA002").setText(QStringLiteral("2026/12/13"));
    mainField(*rig, "TA003").setText(QStringLiteral("新同学"));
    mainField(*rig, "TA032").setText(QStringLiteral("CND"));
    main->post();
    ASSERT_TRUE(rig->dm->ApplyMaster(main));
    openCandidate(*rig, QStringLiteral("T26120001"));
    ASSERT_EQ(main->recordCount(), 1);
    EXPECT_EQ(mainField(*rig, "FLAG").asInteger(), 1);
    EXPECT_EQ(mainField(*rig, "CREATOR").asString(), QStringLiteral("KL"));
    EXPECT_EQ(mainField(*rig, "MODIFIER").asString(), QString());
}

TEST_F(AuditColumnsTest, ChangeCounterStates)
{
    // Editing writes the next counter as a negative value, -(stored + 1). So 4 gives -5 and saves
    // as 5, 999 wraps to 0 and saves 0, and NULL counts as 0, giving -1 and then 1.
    const struct {
        const char *name;
        const char *storedFlag;
        int whileEditing;
        int saved;
    } cases[] = {
            {"savedFour", "4", -5, 5},
            {"wrapsAfter999", "999", 0, 0},
            {"nullCountsAsZero", "NULL", -1, 1},
    };
    for (const auto &c : cases) {
        // FLAG is set and MODIFIER cleared directly in storage, so each case starts from its own
        // stored value.
        execSql(*m_storage, QStringLiteral("UPDATE $$CNDTA SET FLAG = %1, MODIFIER = '' WHERE TA001 = '%2'")
                                    .arg(QLatin1String(c.storedFlag), number));
        openCandidate(*rig, number);
        rig->dm->SetFormState(TdmBase::TFormState::Edit);
        rig->dm->RefreshToday();
        ClientDataSet *main = rig->dm->cdsMain();
        main->edit();
        EXPECT_EQ(mainField(*rig, "FLAG").asInteger(), c.whileEditing) << c.name;
        EXPECT_EQ(mainField(*rig, "MODIFIER").asString(), QStringLiteral("KL")) << c.name;
        EXPECT_EQ(mainField(*rig, "MODI_DATE").asString(), rig->dm->TodayText()) << c.name;
        // TA003 gets the case name, cut to ten characters, so each save changes the row.
        mainField(*rig, "TA003").setText(QString::fromLatin1(c.name).left(10));
        main->post();
        // A second edit of a row already stamped keeps the same negative value rather than
        // counting again. The wrap case is skipped because its value 0 is not negative.
        if (c.whileEditing < 0) {
            main->edit(); // already stamped since the last save
            EXPECT_EQ(mainField(*rig, "FLAG").asInteger(), c.whileEditing) << c.name;
            main->post();
        }
        ASSERT_TRUE(rig->dm->ApplyMaster(main)) << c.name;
        rig->dm->SetFormState(TdmBase::TFormState::Browse);
        openCandidate(*rig, number);
        EXPECT_EQ(mainField(*rig, "FLAG").asInteger(), c.saved) << c.name;
    }
}

TEST_F(AuditColumnsTest, EditsOutsideTheEditStateAreNotStamped)
{
    openCandidate(*rig, number);
    const qint64 flag = mainField(*rig, "FLAG").asInteger();
    rig->dm->SetFormState(TdmBase::TFormState::Browse);
    // In the Browse state, edit() leaves FLAG as it was.
    rig->dm->cdsMain()->edit();
    EXPECT_EQ(mainField(*rig, "FLAG").asInteger(), flag);
    rig->dm->cdsMain()->cancel();
}

TEST_F(AuditColumnsTest, TodayFallsBackOrStays)
{
    rig->dm->RefreshToday();
    // RefreshToday produces 17 characters that begin with today's date as yyyyMMdd.
    EXPECT_EQ(rig->dm->TodayText().size(), 17);
    EXPECT_TRUE(rig->dm->TodayText().startsWith(QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))));
    rig->dm->SetTodayText(QStringLiteral("kept"));
    // With the app server detached, RefreshToday keeps the text already set.
    rig->dm->AttachAppServer(nullptr);
    rig->dm->RefreshToday();
    EXPECT_EQ(rig->dm->TodayText(), QStringLiteral("kept")) << "a disconnected server leaves the stamp text";
}

TEST_F(AuditColumnsTest, DetailRowsAreSettledBeforeTheApply)
{
    QSqlQuery q(m_storage->connection());
    // The lowest key in the detail table gives a candidate with at least one detail row.
    ASSERT_TRUE(q.exec(m_storage->resolve(QStringLiteral("SELECT MIN(TH001) FROM $$CNDTH"), QStringLiteral("OWJnez49"))));
    ASSERT_TRUE(q.next());
    number = q.value(0).toString();
    openCandidate(*rig, number);
    ClientDataSet *main = rig->dm->cdsMain();
    auto *body = new ClientDataSet(rig->dm);
    body->setObjectName(QStringLiteral("cdsBody1"));
    // The detail dataset is bound to the master's nested qryBody field.
    body->setDataSetField(main->findField(QStringLiteral("qryBody")));
    body->open();
    ASSERT_GE(body->recordCount(), 1);
    rig->dm->SetFormState(TdmBase::TFormState::Edit);
    rig->dm->RefreshToday();
    main->edit();
    QList<qint64> before;
    for (body->first(); !body->eof(); body->next()) {
        before << body->fieldByName(QStringLiteral("FLAG")).asInteger();
        body->edit();
        // Each detail row is stamped and changed. SettleFlags then turns every counter into
        // (before + 1) % 1000, so 999 becomes 0, and leaves the master's FLAG non-negative.
        rig->dm->StampRecord(body);
        body->fieldByName(QStringLiteral("TH015")).setAsString(QStringLiteral("settled"));
        body->post();
    }
    rig->dm->SettleFlags(main, true);
    int row = 0;
    for (body->first(); !body->eof(); body->next(), ++row)
        EXPECT_EQ(body->fieldByName(QStringLiteral("FLAG")).asInteger(), (before.at(row) + 1) % 1000) << row;
    EXPECT_GE(mainField(*rig, "FLAG").asInteger(), 0);
}

TEST_F(AuditColumnsTest, CaptionsVisibilityAndReadOnly)
{
    ClientDataSet *main = rig->dm->cdsMain();
    EXPECT_EQ(mainField(*rig, "CREATOR").displayLabel(), QStringLiteral("录入者"));
    EXPECT_EQ(mainField(*rig, "FLAG").displayLabel(), QStringLiteral("标识"));
    // IsAuditColumn ignores case, so "usr_group" matches.
    EXPECT_TRUE(TdmVoredir::IsAuditColumn(QStringLiteral("usr_group")));
    EXPECT_FALSE(TdmVoredir::IsAuditColumn(QStringLiteral("TA001")));

    // ShowAuditColumns hides or shows only the audit columns; TA001 stays visible.
    rig->dm->ShowAuditColumns(main, false);
    EXPECT_FALSE(mainField(*rig, "MODI_DATE").isVisible());
    EXPECT_TRUE(mainField(*rig, "TA001").isVisible());
    rig->dm->ShowAuditColumns(main, true);
    EXPECT_TRUE(mainField(*rig, "MODI_DATE").isVisible());

    openCandidate(*rig, number);
    rig->dm->SetFormState(TdmBase::TFormState::Edit);
    // The fixed stamp text 20261213093000123 displays as 2026/12/13 09:30:00:123.
    rig->dm->SetTodayText(QStringLiteral("20261213093000123"));
    main->edit();
    // Audit fields refuse typing with an Exception, yet edit() has still stamped MODIFIER.
    EXPECT_THROW(mainField(*rig, "CREATOR").setText(QStringLiteral("XX")), Exception) << "typing is refused";
    EXPECT_EQ(mainField(*rig, "MODIFIER").asString(), QStringLiteral("KL")) << "stamping still writes";
    EXPECT_EQ(mainField(*rig, "MODI_DATE").displayText(), QStringLiteral("2026/12/13 09:30:00:123"));
    main->cancel();
}

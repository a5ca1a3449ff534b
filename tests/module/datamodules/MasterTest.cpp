/*
 * Drives the data module's master side against the test database through ModuleRig and the
 * fixture's storage. The master table CNDTA holds 45 rows, and it opens in packets whose size
 * comes from the server settings. Tests move the module through its form states and conditions,
 * then check what reaches the data set, the database, the dialogs and the alert log. RightsServer
 * stands in front of the real application server so that rights tests can choose the server's
 * answer. Helpers write to the database directly to set up states, such as a row changed by
 * someone else, that the module itself would not make.
 */
#include "MasterHelpers.h"

#include "core/Exception.h"
#include "environment/Alerts.h"
#include "session/Brokers.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>

using namespace tessaro;
using namespace tessaro::server::test;

namespace {

class MasterTest : public DataModuleTest
{
protected:
    // Shortcut to the module's master data set, which every test here reads and drives.
    ClientDataSet *main() const { return rig->dm->cdsMain(); }
};

} // namespace

TEST_F(MasterTest, OpenMasterReadsTheSessionAndCountsRows)
{
    openMaster(*rig);
    EXPECT_EQ(rig->dm->MasterTable(), QStringLiteral("CNDTA"));
    EXPECT_EQ(rig->dm->KeyFields(), QStringLiteral("TA001"));
    EXPECT_EQ(rig->dm->KeyCount(), 1);
    // The packet holds 40 of the 45 rows. PacketSizeFromMaxRecord below shows how the size follows
    // MAX_RECORD.
    EXPECT_EQ(main()->packetRecords(), 40);
    EXPECT_EQ(main()->recordCount(), 40);
    // TotalCount is the table's row count, not the number of rows fetched so far.
    EXPECT_EQ(rig->dm->TotalCount(), 45);
    ASSERT_NE(main()->findField(QStringLiteral("MultiSelected")), nullptr);
    EXPECT_EQ(rig->dm->MultiSelectField(), main()->findField(QStringLiteral("MultiSelected")));
    // The selection column is placed first, ahead of every database column.
    EXPECT_EQ(main()->findField(QStringLiteral("MultiSelected"))->index(), 0);
    EXPECT_EQ(main()->findField(QStringLiteral("MultiSelected"))->displayText(), QStringLiteral("N"));
    // Its text follows the row-selected query: N while nothing is queried, Y once the query
    // answers true.
    rig->dm->SetRowSelectedQuery([] { return true; });
    EXPECT_EQ(main()->findField(QStringLiteral("MultiSelected"))->displayText(), QStringLiteral("Y"));
}

// The window shows the first packet before the total: the counter writes
// "…" until the count arrives, code that needs the total waits for it, and
// a closed master drops it.
TEST_F(MasterTest, TheTotalFollowsTheFirstPacket)
{
    openMaster(*rig);
    // With 45 rows and a packet of 40, the open ends before the count is known, so it is still
    // pending.
    ASSERT_TRUE(rig->dm->TotalCountPending()) << "45 rows, a packet of 40";
    EXPECT_EQ(rig->dm->TotalCountText(), QStringLiteral("…"));
    QSignalSpy arrived(rig->dm, &TdmBase::TotalCountChanged);
    // Waits up to 15 seconds for the background count to signal.
    EXPECT_TRUE(arrived.wait(15000));
    EXPECT_FALSE(rig->dm->TotalCountPending());
    EXPECT_EQ(rig->dm->TotalCountText(), QStringLiteral("45"));

    // Every row in the first packet: they are the total at once.
    rig->dm->OpenByCondition(main(), QStringLiteral("CNDTA.TA009 = '1'"), QString());
    // All matching rows fit in the first packet, so their number is the total and nothing is left
    // pending.
    EXPECT_FALSE(rig->dm->TotalCountPending());
    EXPECT_EQ(rig->dm->TotalCount(), main()->recordCount());

    openMaster(*rig);
    ASSERT_TRUE(rig->dm->TotalCountPending());
    // Closing while the count is pending drops it, and the counter then reads 0 rather than the
    // ellipsis.
    main()->close();
    EXPECT_FALSE(rig->dm->TotalCountPending());
    EXPECT_EQ(rig->dm->TotalCountText(), QStringLiteral("0"));

    openMaster(*rig);
    // Reading TotalCount while the count is pending still gives the full 45, so the reader waits
    // instead of getting a partial figure.
    EXPECT_EQ(rig->dm->TotalCount(), 45) << "waited for";
    EXPECT_FALSE(rig->dm->TotalCountPending());
}

TEST_F(MasterTest, PacketSizeFromMaxRecord)
{
    // A MAX_RECORD of 100 gives a packet of 40 and a MAX_RECORD of 7 gives 7. Settings without
    // MAX_RECORD give 0.
    const QPair<const char *, int> cases[]
        = { { "MAX_RECORD=100", 40 }, { "MAX_RECORD=7", 7 }, { "M11_TABLE=CNDTA", 0 } };
    for (const auto &c : cases) {
        // Each settings text replaces the last, so M11_KEY is appended every time to keep the key
        // known.
        rig->brokers->SetServerSettingsText(QString::fromUtf8(c.first) + QStringLiteral("\nM11_KEY=TA001"));
        rig->dm->OpenMaster();
        EXPECT_EQ(main()->packetRecords(), c.second) << c.first;
    }
}

TEST_F(MasterTest, OpenMasterAgainForgetsTheLastQuery)
{
    openMaster(*rig);
    // Leaves a condition matching nothing, so that the next OpenMaster can be seen to drop it.
    rig->dm->OpenByCondition(main(), QStringLiteral("CNDTA.TA001 = 'none'"), QString());
    ASSERT_EQ(main()->recordCount(), 0);
    openMaster(*rig);
    EXPECT_EQ(main()->recordCount(), 40) << "a reconnect opens without a condition";
}

TEST_F(MasterTest, ScrollingPastTheEndFetchesTheNextPacket)
{
    openMaster(*rig);
    // The word all is taken as no condition at all, and TA001 is the sort order.
    rig->dm->OpenByCondition(main(), QStringLiteral("all"), QStringLiteral("TA001"));
    EXPECT_EQ(rig->dm->CurrentCondition(), QString()) << "ALL is no condition";
    EXPECT_EQ(main()->recordCount(), 40);
    main()->last();
    // Moving past the last of 40 rows fetches the remaining 5, giving 45.
    main()->next();
    EXPECT_EQ(main()->recordCount(), 45);
    // With fetching on scroll switched off, the same move past the end stays at the 40 fetched
    // rows.
    rig->dm->SetFetchOnScroll(false);
    rig->dm->OpenByCondition(main(), QString(), QString());
    main()->last();
    main()->next();
    EXPECT_EQ(main()->recordCount(), 40) << "find-in-grid keeps to the fetched rows";
}

TEST_F(MasterTest, AFailedOpenIsLoggedAndLeavesTheDatasetClosed)
{
    openMaster(*rig);
    // An unknown column makes the open fail. The data set stays closed, and the log gets the
    // catalogue's message but not the database's text.
    rig->dm->OpenByCondition(main(), QStringLiteral("NOSUCHCOLUMN = 1"), QString());
    EXPECT_FALSE(main()->isActive());
    // The catalogue's words; the database's own stay in the server's log.
    EXPECT_TRUE(alertText().contains(QStringLiteral("查询失败，请检查查询条件!"))) << alertText().toStdString();
    EXPECT_FALSE(alertText().contains(QStringLiteral("NOSUCHCOLUMN"))) << alertText().toStdString();
}

TEST_F(MasterTest, KeyWhereTexts)
{
    ClientDataSet *data = main();
    data->addField(QStringLiteral("TA001"), FieldType::String, 20);
    data->addField(QStringLiteral("TA002"), FieldType::Integer);
    data->createDataSet();
    data->append();
    // The apostrophe checks quoting: it must come out doubled in the where text.
    data->fieldByName(QStringLiteral("TA001")).setAsString(QStringLiteral("O'Brien"));
    data->fieldByName(QStringLiteral("TA002")).setAsInteger(7);
    data->post();
    // With two key fields, each becomes one comparison, joined by and.
    rig->dm->SetKeyFields(QStringLiteral("TA001,TA002"));

    // TA002 is an integer, so it appears unquoted. In the numbered case (insert state, auto
    // numbering on) the generated number stands in its place as quoted text. Without a master
    // table, the column names carry no prefix.
    const struct {
        const char *name;
        const char *table;
        bool insertNumbered;
        const char *where;
    } cases[] = {
        { "withTable", "CNDTA", false, "CNDTA.TA001 = 'O''Brien' and CNDTA.TA002 = 7" },
        { "withoutTable", "", false, "TA001 = 'O''Brien' and TA002 = 7" },
        { "numberedNewRecord", "CNDTA", true, "CNDTA.TA001 = 'O''Brien' and CNDTA.TA002 = '0042'" },
    };
    for (const auto &c : cases) {
        rig->dm->SetMasterTable(QString::fromUtf8(c.table));
        rig->dm->SetAutoNumber(c.insertNumbered);
        rig->dm->SetFormState(c.insertNumbered ? TdmBase::TFormState::Insert : TdmBase::TFormState::Browse);
        rig->dm->SetGeneratedNumber(QStringLiteral("0042"));
        QString where;
        EXPECT_TRUE(rig->dm->KeyWhereText(where)) << c.name;
        EXPECT_EQ(where, QString::fromUtf8(c.where)) << c.name;
    }
    // In edit state no where text is built, and the call gives false.
    data->edit();
    QString where;
    EXPECT_FALSE(rig->dm->KeyWhereText(where)) << "only in browse state";
    data->cancel();

    // The remembered slots hold each key value as text, in key order.
    rig->dm->RememberKeyValues();
    EXPECT_EQ(rig->dm->KeyValueSlots(), (QStringList { QStringLiteral("O'Brien"), QStringLiteral("7") }));
}

TEST_F(MasterTest, AutoNumberingFreesTheLastKey)
{
    main()->addField(QStringLiteral("TA001"), FieldType::String, 20).setRequired(true);
    main()->addField(QStringLiteral("TA002"), FieldType::String, 20).setRequired(true);
    rig->dm->SetKeyFields(QStringLiteral("TA001,TA002"));
    rig->dm->SetAutoNumber(true);
    // Auto numbering takes the last key field and clears its required flag, while the other key
    // stays required.
    EXPECT_EQ(rig->dm->AutoNumberField(), QStringLiteral("TA002"));
    EXPECT_FALSE(main()->fieldByName(QStringLiteral("TA002")).isRequired());
    EXPECT_TRUE(main()->fieldByName(QStringLiteral("TA001")).isRequired());
    rig->dm->SetAutoNumber(false);
    EXPECT_EQ(rig->dm->AutoNumberField(), QString());
    EXPECT_FALSE(main()->fieldByName(QStringLiteral("TA002")).isRequired()) << "switching off leaves it optional";
    // Setting the same names in lower case leaves KeyFields in its upper-case spelling.
    rig->dm->SetKeyFields(QStringLiteral("ta001,ta002"));
    EXPECT_EQ(rig->dm->KeyFields(), QStringLiteral("TA001,TA002")) << "same names in another case are kept";

    // A leaf module names the numbered field itself.
    rig->dm->SetAutoNumber(true);
    // A field named directly replaces the default last key and loses its required flag as well.
    rig->dm->SetAutoNumberField(QStringLiteral("TA001"));
    EXPECT_EQ(rig->dm->AutoNumberField(), QStringLiteral("TA001"));
    EXPECT_FALSE(main()->fieldByName(QStringLiteral("TA001")).isRequired());
}

TEST_F(MasterTest, ASortedMasterKeepsItsOrderWhenReopened)
{
    openMaster(*rig);
    rig->dm->OpenByCondition(main(), QString(), QString());
    // Sorts the open master by TA003. The next open saves that order and puts it back on the
    // reopened rows.
    main()->setIndexFieldNames(QStringLiteral("TA003"));
    rig->dm->OpenByCondition(main(), QStringLiteral("CNDTA.TA009 = '1'"), QString());
    EXPECT_EQ(rig->dm->SavedIndexFields(), QStringLiteral("TA003"));
    EXPECT_EQ(main()->indexFieldNames(), QStringLiteral("TA003"));
}

TEST_F(MasterTest, SelectTextsAreParsedWhenSwitchedOn)
{
    // SYS150 switches the parsing on. In the master select, the key column TA001 is dropped and AS
    // X becomes a plain alias. In the detail select, TH001 is dropped and the join text from LEFT
    // JOIN onward is kept with its leading space.
    rig->brokers->SetSystemSetting(QStringLiteral("SYS150"), QStringLiteral("Y"));
    rig->brokers->SetServerSettingsText(QStringLiteral("M11_TABLE=CNDTA\nM11_KEY=TA001\nMAX_RECORD=40\n"
                                                       "M11_SELECT=SELECT A.TA001, A.TA002 AS X, B.MV002 FROM CNDTA A\n"
                                                       "D11_SELECT=SELECT TH001, TH002 FROM CNDTH LEFT JOIN X ON 1=1"));
    openMaster(*rig);
    EXPECT_EQ(rig->dm->QueryFieldList(), QStringLiteral("A.TA002 X, B.MV002"));
    EXPECT_EQ(rig->dm->DetailSelectList(), QStringLiteral("TH002"));
    EXPECT_EQ(rig->dm->DetailJoins(), QStringLiteral(" LEFT JOIN X ON 1=1"));
}

TEST_F(MasterTest, RightsAnswers)
{
    // Wraps the real server, so only GetBaseLimitedRecs is answered from the test's chosen value.
    auto server = std::make_shared<RightsServer>(rig->dm->AppServer().toObject());
    openMaster(*rig);
    rig->dm->AttachAppServer(server);
    // The H11 rights are keyed on TA001 of CNDTA, the master's own table.
    rig->brokers->SetServerSettingsText(QStringLiteral("H11_TABLE=CNDTA\nH11_KEY=TA001\nM11_KEY=TA001"));
    rig->dm->OpenByCondition(main(),
        QStringLiteral("CNDTA.TA001 IN (SELECT TA001 FROM $$CNDTA ORDER BY TA001 LIMIT 10)"), QStringLiteral("TA001"));
    ASSERT_EQ(main()->recordCount(), 10);
    QStringList keys;
    // Keys are padded with spaces to 11 characters, the form in which the answers below list them.
    for (main()->first(); !main()->eof(); main()->next())
        keys << main()->fieldByName(QStringLiteral("TA001")).asString().leftJustified(11, QLatin1Char(' '));

    // An answer is a count and a list of allowed keys. A count of 0 means no limits, a count equal
    // to the 10 rows allows all, and -1 refuses all with the text ALL. Otherwise the refused keys
    // are listed. threeOfTen allows rows 0, 4 and 5, so seven are refused; the first four are
    // shown and the rest become an ellipsis. eightOfTen refuses only rows 3 and 8, so both are
    // listed.
    const struct {
        const char *name;
        Variant answer;
        bool allowed;
        QString text;
    } cases[] = {
        { "noLimits", Variant::fromList({ 0, Variant::fromList({}) }), true, QString() },
        { "allRows", Variant::fromList({ 10, Variant::fromList({}) }), true, QString() },
        { "none", Variant::fromList({ -1, Variant::fromList({}) }), false, QStringLiteral("ALL") },
        { "threeOfTen", Variant::fromList({ 3, Variant::fromList({ keys.at(0), keys.at(4), keys.at(5) }) }), false,
            QStringList { keys.at(1), keys.at(2), keys.at(3), keys.at(6) }.join(QLatin1Char(';'))
                + QStringLiteral(";...") },
        { "eightOfTen",
            Variant::fromList({ 8,
                Variant::fromList({ keys.at(0), keys.at(1), keys.at(2), keys.at(4), keys.at(5), keys.at(6), keys.at(7),
                    keys.at(9) }) }),
            false, keys.at(3) + QLatin1Char(';') + keys.at(8) },
    };
    for (const auto &c : cases) {
        server->answer = c.answer;
        // Record number 3 is the third row, keys.at(2), so the condition sent to the server is
        // that row's key. The limit sent is the 10 rows loaded.
        main()->setRecNo(3);
        const QString condition = QStringLiteral("CNDTA.TA001='%1'").arg(keys.at(2).trimmed());
        QString text;
        EXPECT_EQ(rig->dm->CheckBaseRights(main(), QStringLiteral("H11"), text), c.allowed) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
        EXPECT_EQ(server->asked.value(0).toString(), QStringLiteral("H11_")) << c.name;
        EXPECT_EQ(server->asked.value(1).toString(), condition) << c.name;
        EXPECT_EQ(server->asked.value(2).toInt64(), 10) << c.name;
    }
    // The last case run is eightOfTen, whose first refused row is keys.at(3).
    EXPECT_EQ(main()->fieldByName(QStringLiteral("TA001")).asString(), keys.at(3).trimmed())
        << "left on the first refused row";
}

TEST_F(MasterTest, RefusedChangesShowTheirMessages)
{
    auto server = std::make_shared<RightsServer>(rig->dm->AppServer().toObject());
    openMaster(*rig);
    rig->dm->AttachAppServer(server);
    rig->brokers->SetServerSettingsText(QStringLiteral("H11_TABLE=CNDTH\nH11_KEY=TH001,TH002\nM11_KEY=TA001"));
    // Opens only candidates that have interview rows, so the nested set below is not empty.
    rig->dm->OpenByCondition(main(), QStringLiteral("CNDTA.TA001 IN (SELECT TH001 FROM $$CNDTH)"), QString());
    auto *interviews = new ClientDataSet(rig->dm);
    interviews->setObjectName(QStringLiteral("cdsInterviews"));
    // The interviews come from the master's nested qryBody field rather than from a query of their
    // own.
    interviews->setDataSetField(main()->findField(QStringLiteral("qryBody")));
    interviews->open();
    ASSERT_GT(interviews->recordCount(), 0);

    server->answer = Variant::fromList({ 0, Variant::fromList({}) });
    EXPECT_TRUE(rig->dm->CanChangeRecord());
    rig->host.manager->clearLog();
    // A refusal of everything shows message 200570. An answer counting more rows than the
    // interviews hold shows 200571 instead.
    server->answer = Variant::fromList({ -1, Variant::fromList({}) });
    EXPECT_FALSE(rig->dm->CanChangeRecord());
    EXPECT_EQ(rig->shownIds(), QStringList { QStringLiteral("200570") });
    rig->host.manager->clearLog();
    server->answer = Variant::fromList({ interviews->recordCount() + 1, Variant::fromList({ QStringLiteral("x") }) });
    EXPECT_FALSE(rig->dm->CanChangeRecord());
    EXPECT_EQ(rig->shownIds(), QStringList { QStringLiteral("200571") });
    // Without H11_KEY in the settings, the rights check is skipped and the change is allowed.
    rig->brokers->SetServerSettingsText(QStringLiteral("M11_KEY=TA001"));
    EXPECT_TRUE(rig->dm->CanChangeRecord()) << "no H11_KEY, no check";
}

TEST_F(MasterTest, KeptValuesCarryOverToTheNextNewRecord)
{
    openMaster(*rig);
    // The spaces around the names are ignored.
    rig->dm->SetKeepFields(QStringLiteral(" TA013 ,TA032"));
    // A condition that is never true opens an empty master ready for new rows.
    rig->dm->OpenByCondition(main(), QStringLiteral("1=2"), QString());
    rig->dm->SetFormState(TdmBase::TFormState::Insert);
    main()->append();
    // The first new record has nothing kept yet, so TA013 starts empty.
    EXPECT_EQ(main()->fieldByName(QStringLiteral("TA013")).asString(), QString());
    mainField(*rig, "TA001").setText(QStringLiteral("T26120002"));
    mainField(*rig, "TA003").setText(QStringLiteral("甲"));
    mainField(*rig, "TA013").setText(QStringLiteral("上海"));
    main()->post();
    // Once the record is applied, the next append copies TA013 from it.
    ASSERT_TRUE(rig->dm->ApplyMaster(main()));
    main()->append();
    EXPECT_EQ(main()->fieldByName(QStringLiteral("TA013")).asString(), QStringLiteral("上海"));
    main()->cancel();
}

TEST_F(MasterTest, ARefusedRowIsReportedAndLogged)
{
    openMaster(*rig);
    const QString number = firstCandidate(*m_storage);
    openCandidate(*rig, number);
    // Raising FLAG directly in the database changes the row after the module read it. The apply
    // below is then refused with a single dialog, both log lines are written, and the change stays
    // pending.
    execSql(*m_storage, QStringLiteral("UPDATE $$CNDTA SET FLAG = FLAG + 7 WHERE TA001 = '%1'").arg(number));
    rig->dm->SetFormState(TdmBase::TFormState::Edit);
    main()->edit();
    mainField(*rig, "TA003").setText(QStringLiteral("后来者"));
    main()->post();
    rig->dialogs.clear();
    EXPECT_FALSE(rig->dm->ApplyMaster(main()));
    ASSERT_EQ(rig->dialogs.messages().size(), 1);
    EXPECT_TRUE(rig->dialogs.texts().at(0).contains(QStringLiteral("读取后已被其他用户修改")));
    const QString log = alertText();
    EXPECT_TRUE(log.contains(QStringLiteral("Single保存失败Context :"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Single保存失败PreviousError :"))) << log.toStdString();
    EXPECT_EQ(main()->changeCount(), 1) << "the refused change stays pending";
}

TEST_F(MasterTest, DeleteCascadeTakesTheInterviewsAlong)
{
    openMaster(*rig);
    QSqlQuery q(m_storage->connection());
    // The smallest interview key is a candidate that surely has interviews to cascade.
    ASSERT_TRUE(
        q.exec(m_storage->resolve(QStringLiteral("SELECT MIN(TH001) FROM $$CNDTH"), QStringLiteral("OWJnez49"))));
    ASSERT_TRUE(q.next());
    const QString number = q.value(0).toString();
    openCandidate(*rig, number);
    auto *body = new ClientDataSet(rig->dm);
    body->setObjectName(QStringLiteral("cdsBody1"));
    body->setDataSetField(main()->findField(QStringLiteral("qryBody")));
    body->open();
    ASSERT_GT(body->recordCount(), 0);
    EXPECT_TRUE(rig->dm->DeleteCascade(main(), true, true));
    // With no errors allowed and none reported, both tables must have lost every row of this
    // number.
    EXPECT_EQ(main()->applyUpdates(0), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM $$CNDTA WHERE TA001 = '%1'").arg(number)).toInt(), 0);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM $$CNDTH WHERE TH001 = '%1'").arg(number)).toInt(), 0);
}

namespace {
// TEST_P case run once for each database driver through INSTANTIATE_DRIVER_TESTS.
class RoundTripTest : public DataModuleDriverTest
{
};
} // namespace

TEST_P(RoundTripTest, OpenEditApplyReopen)
{
    ClientDataSet *main = rig->dm->cdsMain();
    // Column limits, the money field TA012 and the date kind of TA002 are set up before the open,
    // so that the opened fields carry their handlers.
    rig->dm->LoadColumnLimits(QStringLiteral("CNDTA"));
    rig->dm->RegisterCurrencyFields(nullptr, TdmBase::cdtMoney, QStringLiteral("cdsMain:TA012"));
    // Declared before the open, as a leaf module does, so that it keeps its handlers.
    rig->dm->BindFieldKind(main->addField(QStringLiteral("TA002"), FieldType::String, 8), TdmVoredir::fkDate);
    openMaster(*rig);
    rig->dm->ApplyLocalCurrency();
    const QString number = firstCandidate(*m_storage);
    openCandidate(*rig, number);
    ASSERT_EQ(main->recordCount(), 1);
    // The apply raises FLAG by one and wraps it below 1000, so the check below expects (flag + 1)
    // % 1000.
    const qint64 flag = mainField(*rig, "FLAG").asInteger();

    rig->dm->SetFormState(TdmBase::TFormState::Edit);
    // Today is refreshed before the edit, because MODI_DATE is later compared with TodayText.
    rig->dm->RefreshToday();
    ASSERT_TRUE(rig->dm->CanChangeRecord());
    main->edit();
    mainField(*rig, "TA003").setText(QStringLiteral("王小明"));
    // A date typed with a one-digit month and day is stored as eight digits and shown zero-padded
    // with slashes.
    mainField(*rig, "TA002").setText(QStringLiteral("2026/1/5"));
    // The group separator is accepted, and the value is kept to two places: 8765.432 becomes
    // 8765.43.
    mainField(*rig, "TA012").setText(QStringLiteral("8,765.432"));
    main->post();
    ASSERT_TRUE(rig->dm->ApplyMaster(main));
    rig->dm->SetFormState(TdmBase::TFormState::Browse);

    QString where;
    ASSERT_TRUE(rig->dm->KeyWhereText(where));
    rig->dm->OpenByCondition(main, where, QString());
    ASSERT_EQ(main->recordCount(), 1);
    EXPECT_EQ(mainField(*rig, "TA003").asString(), QStringLiteral("王小明"));
    EXPECT_EQ(mainField(*rig, "TA002").asString(), QStringLiteral("20260105"));
    EXPECT_EQ(mainField(*rig, "TA002").displayText(), QStringLiteral("2026/01/05"));
    EXPECT_DOUBLE_EQ(mainField(*rig, "TA012").asFloat(), 8765.43);
    EXPECT_EQ(mainField(*rig, "TA012").displayText(), QStringLiteral("8,765.43"));
    EXPECT_EQ(mainField(*rig, "FLAG").asInteger(), (flag + 1) % 1000);
    // The apply stamps the session user and today's text on the row.
    EXPECT_EQ(mainField(*rig, "MODIFIER").asString(), QStringLiteral("KL"));
    EXPECT_EQ(mainField(*rig, "MODI_DATE").asString(), rig->dm->TodayText());
    EXPECT_EQ(rig->dm->TotalCount(), 1);
}

INSTANTIATE_DRIVER_TESTS(RoundTripTest);

TEST_F(MasterTest, NewRowsTakeStartValuesAndThePostCheckDecides)
{
    openMaster(*rig);
    // Each column is one start value, with the field name in row 0 and the value in row 1. A name
    // the data set lacks is ignored.
    Variant start = Variant::array2(2, 2);
    start.at(0, 0) = QStringLiteral("TA013");
    start.at(1, 0) = QStringLiteral("北京");
    start.at(0, 1) = QStringLiteral("NOSUCHFIELD");
    start.at(1, 1) = QStringLiteral("ignored");
    rig->dm->SetStartValues(start);
    rig->dm->OpenByCondition(main(), QStringLiteral("1=2"), QString());
    rig->dm->SetFormState(TdmBase::TFormState::Insert);
    main()->append();
    EXPECT_EQ(mainField(*rig, "TA013").asString(), QStringLiteral("北京"));
    // String fields start as empty text rather than null.
    EXPECT_EQ(mainField(*rig, "TA003").asString(), QString()) << "null strings start empty";
    EXPECT_FALSE(mainField(*rig, "TA003").isNull());

    bool refuse = true;
    // The post check answers false while refuse is set. The post then aborts with EAbort and the
    // row stays in insert state.
    rig->dm->SetPostCheck([&refuse] { return !refuse; });
    mainField(*rig, "TA001").setText(QStringLiteral("T26120003"));
    EXPECT_THROW(main()->post(), EAbort);
    EXPECT_EQ(main()->state(), DataSetState::Insert) << "a refused post keeps the row open";
    refuse = false;
    main()->post();
    EXPECT_EQ(main()->state(), DataSetState::Browse);
}

TEST_F(MasterTest, ColourCompanionFollowsASavedNewRecord)
{
    // With colours managed, the colour companion opens together with the master.
    rig->dm->SetColorManage(true);
    openMaster(*rig);
    ASSERT_TRUE(rig->dm->cdsMainColor()->isActive());
    rig->dm->OpenByCondition(main(), QStringLiteral("1=2"), QString());
    rig->dm->SetFormState(TdmBase::TFormState::Insert);
    main()->append();
    mainField(*rig, "TA001").setText(QStringLiteral("T26120004"));
    main()->post();
    ASSERT_TRUE(rig->dm->ApplyMaster(main()));
    // Applying a new record reopens the master on that record's key, and the companion follows
    // with its one row.
    EXPECT_EQ(rig->dm->CurrentCondition(), QStringLiteral("CNDTA.TA001='T26120004'"));
    EXPECT_EQ(rig->dm->cdsMainColor()->recordCount(), 1);
}

TEST_F(MasterTest, TheRowLimitIsTheMastersOpenWithColoursOnOrOff)
{
    openMaster(*rig);
    const AutomationRef server = rig->dm->AppServer().objectOrNull();
    ASSERT_TRUE(server);
    ASSERT_GT(rig->dm->cdsMainColor()->recordCount(), 0);
    for (const bool colours : { false, true }) {
        SCOPED_TRACE(colours ? "colours on" : "colours off");
        rig->dm->SetColorManage(colours);
        // The top-row limit of 3 is used by the next open only.
        server->call(QStringLiteral("SetTopRow"), qint64(3));
        rig->dm->OpenByCondition(main(), QString(), QStringLiteral("TA001"));
        rig->dm->FetchAllRows(main());
        EXPECT_EQ(main()->recordCount(), 3);
        // The limit was for one open: the next one lists every row.
        rig->dm->OpenByCondition(main(), QStringLiteral("CNDTA.TA001 <> 'none'"), QString());
        rig->dm->FetchAllRows(main());
        EXPECT_EQ(main()->recordCount(), 45);
    }
    // With colours off nothing is reopened for them: the companion keeps its rows.
    rig->dm->SetColorManage(false);
    const int coloured = rig->dm->cdsMainColor()->recordCount();
    rig->dm->OpenByCondition(main(), QStringLiteral("CNDTA.TA001 = 'none'"), QString());
    EXPECT_EQ(rig->dm->cdsMainColor()->recordCount(), coloured);
    rig->dm->SetColorManage(true);
    // With colours on, the companion reopens on the same condition and finds no rows.
    rig->dm->OpenByCondition(main(), QStringLiteral("CNDTA.TA001 = 'none'"), QString());
    EXPECT_EQ(rig->dm->cdsMainColor()->recordCount(), 0);
}

TEST_F(MasterTest, ACancelledNewRecordGivesItsNumberBack)
{
    openMaster(*rig);
    // Asks the brokers for the next number and gives an empty string if the call fails.
    const auto handOut = [this] {
        bool ok = false;
        const QString number = rig->brokers->QueryMaxSeq(QStringLiteral("CNDTA"), QStringLiteral("TA001"),
            Variant::fromList({ QString() }), QStringLiteral("20261205"), QStringLiteral("CNDI02"), &ok);
        return ok ? number : QString();
    };
    rig->dm->SetFormState(TdmBase::TFormState::Insert);
    // As the document type's check does: numbering on, a number handed out.
    main()->append();
    rig->dm->SetAutoNumber(true);
    ASSERT_EQ(rig->dm->AutoNumberField(), QStringLiteral("TA001"));
    const QString number = handOut();
    ASSERT_FALSE(number.isEmpty());
    mainField(*rig, "TA001").setAsString(number);
    main()->cancel();
    // The cancel returns the unused number, so the next request hands the same one out again.
    EXPECT_EQ(handOut(), number) << "the cancelled add's number comes again";

    // A number typed over the one handed out is nobody's to give back.
    main()->append();
    rig->dm->SetAutoNumber(true);
    // A number typed over the handed-out one is not returned. The next number, compared from the
    // seventh character on, is one past the first.
    mainField(*rig, "TA001").setAsString(QStringLiteral("T0000000001"));
    main()->cancel();
    const QString next = handOut();
    EXPECT_EQ(next.mid(6).toInt(), number.mid(6).toInt() + 1);
}

/*
 * Drives the candidate window TfrmCndI02 through FormRig against seeded candidate data, covering
 * defaults and numbering, identity-number and column checks, duplicate refusal by the window and
 * by the server, related-program launches, F2 lookups, the interview body rows, plain-text export
 * and page layout. Each test starts the window with startCandidate or its own FormRig::Start, then
 * acts through the window's commands or through set(), which writes a field as an editor would.
 * Replies to message boxes are set on rig->dialogs before the step that raises them. shownIds()
 * gives the message ids shown since clearShown(), so a test clears just before the step it checks.
 */
#include "FormRig.h"

#include "candidate/CndI02CD.h"
#include "candidate/CndI02CF.h"
#include "controls/FDBGrid.h"
#include "controls/FDbChkBox.h"
#include "controls/KlcEdit.h"
#include "core/CodePage.h"
#include "core/Dialogs.h"
#include "core/Exception.h"
#include "data/ClientDataSet.h"
#include "data/Field.h"
#include "session/Brokers.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace tessaro;
using namespace tessaro::server::test;

namespace {

// Base colour of an editor whose value is required; tests compare an editor's palette Base against
// it to see which identity field is required.
const QColor Required(255, 255, 175);

// Valid 18-character numbers: the standard's example and one made here.
const QString CardX = QStringLiteral("11010519491231002X");

// qobject_cast gives null if the rig's form is not a TfrmCndI02.
TfrmCndI02 *candidateWindow(FormRig &rig)
{
    return qobject_cast<TfrmCndI02 *>(rig.form.data());
}

QString column(FormRig &rig, const char *name)
{
    // Reads the main dataset's current-record field as text, so an empty field compares equal to
    // QString().
    return rig.main()->fieldByName(QLatin1String(name)).asString();
}

QColor baseOf(FormRig &rig, const char *name)
{
    // Reads the Base role of the named editor's palette, the colour tests compare against
    // Required.
    return rig.form->findChild<QWidget *>(QLatin1String(name))->palette().color(QPalette::Base);
}

} // namespace

// Helpers shared by the candidate tests; they all act on the window held by the rig that
// startCandidate creates.
class CandidateFormTest : public FormTest
{
protected:
    // The default user KL also names the export folder c_data/KL that the export tests look in.
    void startCandidate(const QString &user = QStringLiteral("KL"))
    {
        FormRig::Start s;
        s.user = user;
        s.window = [] { return new TfrmCndI02; };
        start(s);
        // The window is shown so that geometry, focus and enabled states are the ones a user would
        // get.
        rig->show();
    }
    TfrmCndI02 *window() { return candidateWindow(*rig); }
    // With CANDIDATE_SHOTS naming a folder, the window's pictures go there.
    void saveShot(const char *codePage, const QString &page, const QSize &size)
    {
        // With the variable unset or empty, no picture is taken and the layout test only checks.
        const QString folder = qEnvironmentVariable("CANDIDATE_SHOTS");
        if (!folder.isEmpty())
            window()->grab().save(QDir(folder).filePath(
                QStringLiteral("candidate-%1-%2-%3.png").arg(QLatin1String(codePage), page).arg(size.width())));
    }
    // Saves as the save command does: a refused post ends the command silently.
    bool save()
    {
        bool saved = false;
        // saved stays false if the command ends before SaveRecord returns, so a refused save reads
        // as false here.
        window()->RunCommand([&] { saved = window()->SaveRecord(); });
        return saved;
    }
    // Types a value as an editor writes it; a refused value is a silent abort.
    void set(const char *name, const QString &text)
    {
        // Because a refused value is swallowed, each test checks the field afterwards to see
        // whether the typed value stayed.
        try {
            rig->main()->fieldByName(QLatin1String(name)).setText(text);
        } catch (const EAbort &) {
        }
    }
    // The identity-card number of the stored candidate `number`.
    QString cardOf(const QString &number)
    {
        // The number is pasted between quotes, so it must not itself contain a quote.
        return scalar(QStringLiteral("SELECT TA008 FROM $$CNDTA WHERE TA001 = '%1'").arg(number)).toString();
    }
};

TEST_F(CandidateFormTest, NewCandidateGetsDefaultsAndANumberAndIsSaved)
{
    startCandidate();
    // A new record is filled with the window's defaults and a number before anything is typed.
    ASSERT_TRUE(window()->BeginAdd(true));
    EXPECT_EQ(column(*rig, "TA032"), QStringLiteral("CND"));
    EXPECT_EQ(column(*rig, "TA040"), QStringLiteral("2"));
    EXPECT_EQ(column(*rig, "TA009"), QStringLiteral("1"));
    EXPECT_EQ(column(*rig, "TA017"), QStringLiteral("2"));
    EXPECT_EQ(column(*rig, "TA042"), QStringLiteral("N"));
    EXPECT_EQ(column(*rig, "TA035"), QStringLiteral("1"));
    // The creation date starts as today in yyyyMMdd form.
    EXPECT_EQ(column(*rig, "TA002"), QDate::currentDate().toString(QStringLiteral("yyyyMMdd")));
    const QString number = column(*rig, "TA001");
    // The number has 11 characters and starts with the current yyyyMM, e.g. 202601 followed by
    // five more characters.
    EXPECT_EQ(number.size(), 11) << number.toStdString();
    EXPECT_TRUE(number.startsWith(QDate::currentDate().toString(QStringLiteral("yyyyMM")))) << number.toStdString();
    // Under the default identity type the card editor is marked required and the passport editor
    // is not.
    EXPECT_EQ(baseOf(*rig, "edTA008"), Required);
    EXPECT_NE(baseOf(*rig, "edTA036"), Required);

    set("TA003", QStringLiteral("周晓梅"));
    set("TA008", CardX);
    set("TA002", QStringLiteral("2025/01/02"));
    // None of the three entries raises a message, so the save below is the only step that can be
    // refused.
    EXPECT_TRUE(rig->dialogs.messages().isEmpty()) << rig->dialogs.texts().join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(save()) << rig->dialogs.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(scalar(QStringLiteral("SELECT TA008 FROM $$CNDTA WHERE TA003 = '周晓梅'")).toString(), CardX);

    // The next new candidate starts with the creation date of the one before.
    ASSERT_TRUE(window()->BeginAdd(false));
    // The date was typed as 2025/01/02 and is stored as 20250102; a following add starts with it
    // instead of today.
    EXPECT_EQ(column(*rig, "TA002"), QStringLiteral("20250102"));
    window()->CancelRecord(false);
}

// What the README says of numbering, through the window: a new candidate
// cancelled, or whose document type is changed, gives its number back.
TEST_F(CandidateFormTest, ACancelledAddOrAChangedTypeGivesItsNumberBack)
{
    startCandidate();
    ASSERT_TRUE(window()->BeginAdd(true));
    const QString first = column(*rig, "TA001");
    // Checked as a precondition so the comparisons below test reuse, not a missing number.
    ASSERT_EQ(first.size(), 11);
    window()->CancelRecord(false);
    ASSERT_TRUE(window()->BeginAdd(true));
    // Cancelling an add frees its number, so the next add is given the same one.
    EXPECT_EQ(column(*rig, "TA001"), first) << "the cancelled add's number comes again";
    set("TA032", QStringLiteral("CNDM"));
    set("TA032", QStringLiteral("CND"));
    // Switching the type to one without automatic numbering and back numbers the record again, and
    // it gets the same number.
    EXPECT_EQ(column(*rig, "TA001"), first) << "numbered again under the type, with the same number";
    window()->CancelRecord(false);
    ASSERT_TRUE(window()->BeginAdd(true));
    EXPECT_EQ(column(*rig, "TA001"), first);
    window()->CancelRecord(false);
}

TEST_F(CandidateFormTest, IdentityNumberWarningsKeepOrRejectTheValue)
{
    startCandidate();
    ASSERT_TRUE(window()->BeginAdd(true));
    struct Case {
        const char *name;
        QString typed;
        int answer;
        bool warned;
        bool kept;
    };
    const Case cases[] = {
        { "fifteenUnchecked", QStringLiteral("110105491231002"), mrOk, false, true },
        { "upperX", CardX, mrOk, false, true },
        { "lowerXCancelled", QStringLiteral("11010519491231002x"), mrCancel, true, false },
        { "lowerXKept", QStringLiteral("11010519491231002x"), mrOk, true, true },
        { "thirtiethOfFebruary", QStringLiteral("110105200002300000"), mrCancel, true, false },
        { "wrongLength", QStringLiteral("1101051949123100"), mrCancel, true, false },
        { "cleared", QString(), mrCancel, true, false },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        set("TA008", QStringLiteral("440524188001010014"));
        rig->dialogs.clear();
        rig->clearShown();
        // The reply to the warning decides the outcome: mrCancel drops the typed value, mrOk keeps
        // it, as the warned lowerX cases show.
        rig->dialogs.answer(c.answer);
        set("TA008", c.typed);
        // Only the warned cases show W100054; the 15-digit number and the uppercase X card pass
        // without a message.
        EXPECT_EQ(rig->shownIds(), c.warned ? QStringList { QStringLiteral("W100054") } : QStringList());
        if (c.warned)
            EXPECT_TRUE(rig->dialogs.texts().value(0).contains(QStringLiteral("身份证号")));
        EXPECT_EQ(column(*rig, "TA008"), c.kept ? c.typed : QStringLiteral("440524188001010014"));
    }
    window()->CancelRecord(false);
}

TEST_F(CandidateFormTest, ColumnChecksOfSourceSalaryAddressAndIdentityType)
{
    startCandidate();
    ASSERT_TRUE(window()->BeginAdd(true));
    set("TA010", QStringLiteral("03"));
    EXPECT_EQ(column(*rig, "TA010C"), QStringLiteral("员工推荐"));
    rig->dialogs.answer(mrOk);
    set("TA010", QStringLiteral("99"));
    // With mrOk answered, the unknown code 99 stays and its name is cleared.
    EXPECT_EQ(column(*rig, "TA010"), QStringLiteral("99"));
    EXPECT_EQ(column(*rig, "TA010C"), QString());
    set("TA010", QStringLiteral("01"));
    set("TA010", QString());
    // Setting 01 first gives the name a value, which clearing the code then leaves in place.
    EXPECT_EQ(column(*rig, "TA010C"), QStringLiteral("招聘网站")) << "clearing the code keeps the name";
    set("TA011", QStringLiteral("E0003"));
    EXPECT_EQ(column(*rig, "TA011C"), QStringLiteral("张伟"));

    rig->clearShown();
    set("TA012", QStringLiteral("0"));
    EXPECT_TRUE(rig->shownIds().isEmpty());
    set("TA046", QStringLiteral("-1"));
    EXPECT_EQ(rig->shownIds(), QStringList { QStringLiteral("E100012") });
    EXPECT_NE(rig->main()->fieldByName(QStringLiteral("TA046")).asFloat(), -1.0);

    set("TA027", QStringLiteral("上海市徐汇区中山路8号"));
    EXPECT_EQ(column(*rig, "TA029"), QStringLiteral("上海市徐汇区中山路8号"));
    set("TA027", QStringLiteral("北京市东城区人民路1号"));
    EXPECT_EQ(column(*rig, "TA029"), QStringLiteral("上海市徐汇区中山路8号")) << "a filled postal address stays";

    set("TA035", QStringLiteral("2"));
    EXPECT_EQ(baseOf(*rig, "edTA036"), Required);
    EXPECT_NE(baseOf(*rig, "edTA008"), Required);
    EXPECT_EQ(window()->dmCndI02()->RequiredIdentityField(), QStringLiteral("TA036"));
    window()->CancelRecord(false);
}

TEST_F(CandidateFormTest, DocumentTypeDecidesNumberingAndTakenNumbersAreRefused)
{
    // A number that already exists in storage, used below to provoke the duplicate refusal.
    const QString taken = firstCandidate(*m_storage);
    startCandidate();
    ASSERT_TRUE(window()->BeginAdd(true));
    auto *dm = window()->dmCndI02();
    EXPECT_TRUE(dm->AutoNumber());
    set("TA032", QStringLiteral("CNDM"));
    // The document type decides whether the number is generated; under CNDM it is typed by hand.
    EXPECT_FALSE(dm->AutoNumber()) << "numbers of this type are typed by hand";
    rig->clearShown();
    set("TA032", QStringLiteral("ZZZ"));
    // An unknown type shows E100007 and the previous type CNDM is kept.
    EXPECT_EQ(rig->shownIds(), QStringList { QStringLiteral("E100007") });
    EXPECT_EQ(column(*rig, "TA032"), QStringLiteral("CNDM"));

    rig->clearShown();
    set("TA001", taken);
    // A taken number shows E000002, whose text names the number column, and the field does not
    // keep it.
    EXPECT_EQ(rig->shownIds(), QStringList { QStringLiteral("E000002") });
    EXPECT_TRUE(rig->dialogs.texts().last().contains(QStringLiteral("人才编号")));
    EXPECT_NE(column(*rig, "TA001"), taken);
    rig->clearShown();
    set("TA001", QStringLiteral("H0001"));
    // A free hand-typed number under CNDM is accepted with no message.
    EXPECT_TRUE(rig->shownIds().isEmpty());
    EXPECT_EQ(column(*rig, "TA001"), QStringLiteral("H0001"));
    window()->CancelRecord(false);
}

TEST_F(CandidateFormTest, DuplicateIdentityOrPassportNumberIsRefused)
{
    const QString other = firstCandidate(*m_storage);
    // Gives the existing candidate a passport number so both kinds of duplicate can be tried.
    execSql(*m_storage, QStringLiteral("UPDATE $$CNDTA SET TA036 = 'E12345678' WHERE TA001 = '%1'").arg(other));
    const QString card = cardOf(other);
    ASSERT_FALSE(card.isEmpty());
    startCandidate();

    // The holder of the numbers saves them again.
    ASSERT_TRUE(rig->main()->locate(QStringLiteral("TA001"), Variant(other)));
    // Saving the holder's own record must succeed: its numbers are not duplicates of itself.
    ASSERT_TRUE(window()->BeginEdit());
    set("TA003", QStringLiteral("原主人"));
    rig->clearShown();
    EXPECT_TRUE(save()) << rig->shownIds().join(QLatin1Char(',')).toStdString();

    struct Case {
        const char *name;
        const char *type;
        QString card;
        QString passport;
        const char *caption;
    };
    // Type 1 repeats the holder's card; type 2 uses a fresh card but repeats the holder's
    // passport, so each case can only clash on one number.
    const Case cases[] = {
        { "identityCard", "1", card, QString(), "身份证号" },
        { "passport", "2", QStringLiteral("440524188001010014"), QStringLiteral("E12345678"), "护照号码" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(window()->BeginAdd(true));
        set("TA003", QStringLiteral("重复者"));
        set("TA035", QLatin1String(c.type));
        set("TA008", c.card);
        set("TA036", c.passport);
        rig->dialogs.clear();
        rig->clearShown();
        EXPECT_FALSE(save());
        EXPECT_EQ(rig->shownIds(), QStringList { QStringLiteral("E000002") });
        EXPECT_TRUE(rig->dialogs.texts().value(0).contains(QString::fromUtf8(c.caption)))
            << rig->dialogs.texts().value(0).toStdString();
        // A refused save leaves the window in insert state, so the case cancels it before the next
        // add.
        EXPECT_EQ(window()->FormState(), TfrmBase::fsInsert);
        window()->CancelRecord(false);
    }
}

// Another workstation stores the same number between this one's check and
// its save: the server refuses the save and the user is told which number.
TEST_F(CandidateFormTest, NumberSavedMeanwhileBySecondSessionIsRefusedByTheServer)
{
    startCandidate();
    ASSERT_TRUE(window()->BeginAdd(true));
    set("TA003", QStringLiteral("慢一步"));
    set("TA008", CardX);
    const QString other = firstCandidate(*m_storage);
    // The other candidate gets the same card after it was typed here, so the window's own check
    // ran before the conflict existed.
    execSql(*m_storage, QStringLiteral("UPDATE $$CNDTA SET TA008 = '%1' WHERE TA001 = '%2'").arg(CardX, other));
    // The window's own check saw nothing: it runs before the other save here.
    auto *dm = window()->dmCndI02();
    rig->clearShown();
    // The post check is set to an empty one before saving, so the refusal checked below comes from
    // the server.
    dm->SetPostCheck({});
    EXPECT_FALSE(save());
    // The duplicate first, then the framework's failed save.
    EXPECT_EQ(rig->shownIds(), (QStringList { QStringLiteral("E000002"), QStringLiteral("E000008") }));
    EXPECT_TRUE(rig->dialogs.texts().value(0).contains(QStringLiteral("身份证号")));
    EXPECT_EQ(window()->FormState(), TfrmBase::fsInsert);
    // Only the other candidate holds the card afterwards; this insert was not stored.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM $$CNDTA WHERE TA008 = '%1'").arg(CardX)).toInt(), 1);
}

TEST_F(CandidateFormTest, RelatedInformationStartsTheProgramWithTheCandidateCondition)
{
    // The number gets a quote doubled in SQL and stored as 0'C01, so the condition passed on must
    // escape it.
    execSql(*m_storage,
        QStringLiteral("UPDATE $$CNDTA SET TA001 = '0''C01' WHERE TA001 = '%1'").arg(firstCandidate(*m_storage)));
    startCandidate();
    ASSERT_TRUE(rig->main()->locate(QStringLiteral("TA001"), Variant(QStringLiteral("0'C01"))));
    VariantList seen;
    // Records the arguments and returns -1, which the window answers with E000032 below.
    rig->host.manager->on(QStringLiteral("ExecWork"), [&seen](VariantList &args) {
        seen = args;
        return Variant(-1); // not installed here
    });
    const QString before = column(*rig, "TA001");
    QAction *certificates = window()->findChild<QAction *>(QStringLiteral("N7"));
    ASSERT_NE(certificates, nullptr);
    rig->clearShown();
    certificates->trigger();
    // Five arguments: the first holds the program CNDI07 at index 2, the second the condition with
    // the quote doubled again, the third an array of 8, 0 and an empty value.
    ASSERT_EQ(seen.size(), 5);
    EXPECT_EQ(seen.at(0).at(2).toString(), QStringLiteral("CNDI07"));
    EXPECT_EQ(seen.at(1).toString(), QStringLiteral("TA001 ='0''C01'"));
    ASSERT_TRUE(seen.at(2).isArray());
    EXPECT_EQ(seen.at(2).length(), 3);
    EXPECT_EQ(seen.at(2).at(0).toInt(), 8);
    EXPECT_EQ(seen.at(2).at(1).toInt(), 0);
    EXPECT_TRUE(seen.at(2).at(2).isEmpty());
    EXPECT_EQ(rig->shownIds(), QStringList { QStringLiteral("E000032") });
    EXPECT_TRUE(rig->dialogs.texts().value(0).contains(QStringLiteral("作业程序文档不存在")));
    // The failed start leaves the window browsing the same record.
    EXPECT_EQ(window()->FormState(), TfrmBase::fsBrowse);
    EXPECT_EQ(column(*rig, "TA001"), before);

    // Each menu item, in menu order, starts one of these programs; the handler returns 1, so no
    // failure message is raised.
    const QStringList programs { QStringLiteral("CNDI03"), QStringLiteral("CNDI04"), QStringLiteral("CNDI05"),
        QStringLiteral("CNDI06"), QStringLiteral("CNDI07"), QStringLiteral("CNDI27"), QStringLiteral("CNDI28") };
    QStringList started;
    rig->host.manager->on(QStringLiteral("ExecWork"), [&started](VariantList &args) {
        started.append(args.at(0).at(2).toString());
        return Variant(1);
    });
    for (QAction *item : window()->findChild<QMenu *>(QStringLiteral("pmPeopleMd"))->actions())
        item->trigger();
    EXPECT_EQ(started, programs);
}

TEST_F(CandidateFormTest, LookupsFillTheFieldAndTheNameBesideIt)
{
    startCandidate();
    ASSERT_TRUE(window()->BeginAdd(true));
    // The lookup answers one row: code 04 for the CNDMV table, E0005 for any other, each with an
    // empty second column.
    rig->host.lookup->on(QStringLiteral("F2GetData"), [](VariantList &args) {
        const QString table = args.at(0).at(0).toString();
        return Variant::fromList({ Variant::fromList(
            { table == QLatin1String("CNDMV") ? QStringLiteral("04") : QStringLiteral("E0005"), QString() }) });
    });
    // The phrase lookup returns its choice by writing into the fourth argument and returning 1.
    rig->host.lookup->on(QStringLiteral("GetPhrase2"), [](VariantList &args) {
        args[3] = Variant(QStringLiteral("沟通能力强"));
        return Variant(1);
    });
    rig->host.lookup->onValue(QStringLiteral("ShowInputDay"), Variant(QStringLiteral("20260315")));
    rig->host.lookup->onValue(QStringLiteral("PopupAddress"), Variant(QStringLiteral("广东省深圳市南山区")));
    // Presses F2 on the named editor through HandleF2, which takes the key by reference.
    auto f2 = [this](const char *editor) {
        QWidget *w = window()->findChild<QWidget *>(QLatin1String(editor));
        int key = Qt::Key_F2;
        window()->HandleF2(key, w);
    };
    f2("edTA010");
    EXPECT_EQ(column(*rig, "TA010"), QStringLiteral("04"));
    // After the lookup writes the code, the name beside it is filled just as when the code is
    // typed.
    EXPECT_EQ(column(*rig, "TA010C"), QStringLiteral("猎头公司"));
    // The last lookup call asked the CNDMV table, the one whose answer was 04.
    EXPECT_EQ(rig->host.lookup->calls.last().at(0).at(0).toString(), QStringLiteral("CNDMV"));
    f2("edTA011");
    EXPECT_EQ(column(*rig, "TA011C"), QStringLiteral("陈静"));
    f2("edTA031");
    EXPECT_EQ(column(*rig, "TA031"), QStringLiteral("沟通能力强"));
    f2("edTA014");
    EXPECT_EQ(column(*rig, "TA014"), QStringLiteral("20260315"));
    f2("edTA027");
    EXPECT_EQ(column(*rig, "TA027"), QStringLiteral("广东省深圳市南山区"));
    // The log is cleared so that the check below sees only the telephone editor's F2.
    rig->host.lookup->clearLog();
    f2("edTA015");
    EXPECT_TRUE(rig->host.lookup->log.isEmpty()) << "no lookup for the telephone";
    window()->CancelRecord(false);
}

TEST_F(CandidateFormTest, GraduationBoxAndBodyRowsFollowTheRecord)
{
    startCandidate();
    ASSERT_TRUE(window()->BeginEdit()) << rig->shownIds().join(QLatin1Char(',')).toStdString();
    // While editing, every visible interview column is read-only and the grid allows neither
    // insert nor delete.
    for (Field *field : window()->dmCndI02()->cdsBody1()->fields()) {
        if (field->isVisible())
            EXPECT_TRUE(field->isReadOnly()) << field->fieldName().toStdString();
    }
    EXPECT_FALSE(window()->gdBody1()->AllowInsert());
    EXPECT_FALSE(window()->BodyAllowsDelete());
    window()->CancelRecord(false);

    // Nor a new candidate: its interview rows are entered elsewhere too.
    ASSERT_TRUE(window()->BeginAdd(true));
    EXPECT_FALSE(window()->gdBody1()->AllowInsert());
    EXPECT_FALSE(window()->BodyAllowsDelete());
    auto *date = window()->findChild<QWidget *>(QStringLiteral("edTA043"));
    auto *box = window()->findChild<TFDbCheckBox *>(QStringLiteral("chkTA042"));
    ASSERT_TRUE(date && box);
    // Commands are updated first so the date editor's enabled state reflects the unchecked box.
    window()->UpdateCommands();
    EXPECT_FALSE(date->isEnabled());
    box->Click();
    EXPECT_TRUE(box->Checked());
    EXPECT_TRUE(date->isEnabled());
    set("TA043", QStringLiteral("2026/07/01"));
    // The date typed with slashes is stored as yyyyMMdd.
    EXPECT_EQ(column(*rig, "TA043"), QStringLiteral("20260701"));
    box->Click();
    // Unchecking clears the date and disables it; checking again enables it but does not bring the
    // date back.
    EXPECT_EQ(column(*rig, "TA043"), QString());
    EXPECT_FALSE(date->isEnabled());
    box->Click();
    EXPECT_TRUE(date->isEnabled());
    EXPECT_EQ(column(*rig, "TA043"), QString());
    window()->CancelRecord(false);
}

// The interview rows follow their candidate in the body grid, cannot be
// removed while it is changed, and go with it when it is deleted.
TEST_F(CandidateFormTest, InterviewRowsFollowTheirCandidateAndGoWithIt)
{
    startCandidate();
    // Waits for activation so that the keyboard focus set below, and the key click, reach the
    // grid.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window()));
    // The first candidate with at least two interview rows, so the row count shows whether a
    // delete happened.
    const QString number
        = scalar(QStringLiteral("SELECT TH001 FROM $$CNDTH GROUP BY TH001 HAVING COUNT(*) >= 2 ORDER BY TH001"))
              .toString();
    ASSERT_FALSE(number.isEmpty());
    const auto interviews = [&] {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM $$CNDTH WHERE TH001 = '%1'").arg(number)).toInt();
    };
    const int stored = interviews();
    window()->OpenByCondition(rig->main(), QStringLiteral("CNDTA.TA001='%1'").arg(number), QString());
    window()->ShowPage(0);
    ClientDataSet *body = window()->cdsBody1();
    EXPECT_EQ(body->recordCount(), stored);
    EXPECT_EQ(body->fieldByName(QStringLiteral("TH001")).asString(), number);

    ASSERT_TRUE(window()->BeginEdit());
    window()->gdBody1()->setFocus();
    rig->dialogs.answer(mrOk);
    // Ctrl+Delete in the grid while editing deletes nothing, even with mrOk answered to any
    // question.
    QTest::keyClick(window()->gdBody1(), Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(body->recordCount(), stored);
    ASSERT_TRUE(window()->CancelRecord(false));

    rig->dialogs.answer(mrOk);
    bool deleted = false;
    // Deleting the candidate also deletes its interview rows, checked by both counts below.
    window()->RunCommand([&] { deleted = window()->DeleteRecord(true); });
    ASSERT_TRUE(deleted) << rig->dialogs.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM $$CNDTA WHERE TA001 = '%1'").arg(number)).toInt(), 0);
    EXPECT_EQ(interviews(), 0);
}

TEST_F(CandidateFormTest, PlainTextExportWritesCodePage936WithCrLf)
{
    // Interview rows are removed before candidates, leaving one known candidate as the only
    // exported row.
    execSql(*m_storage, QStringLiteral("DELETE FROM $$CNDTH"));
    execSql(*m_storage, QStringLiteral("DELETE FROM $$CNDTA"));
    execSql(*m_storage,
        QStringLiteral("INSERT INTO $$CNDTA (TA001, TA002, TA003, TA008, TA009, TA017, TA035, TA042, TA046, FLAG) "
                       "VALUES ('20260100001', '20260105', '李雷', '11010519491231002X', '2', '1', '2', 'Y', 0, 1)"));
    startCandidate();
    QTemporaryDir work;
    auto *dm = window()->dmCndI02();
    // The trailing slash is part of the path the export builds on; files go to c_data/<user> under
    // it.
    dm->SetExportWorkingDirectory(work.path() + QLatin1Char('/'));
    // The c_data folder is made beforehand.
    ASSERT_TRUE(QDir(work.path()).mkdir(QStringLiteral("c_data")));
    // mrNo is the reply given to the message box the export raises.
    rig->dialogs.answer(mrNo);
    ASSERT_TRUE(dm->ExportPlainText(rig->main(), window(), window()->ExportTexts()))
        << rig->dialogs.texts().join(QLatin1Char('|')).toStdString();
    const QDir folder(QDir(work.path()).filePath(QStringLiteral("c_data/KL")));
    const QStringList files = folder.entryList({ QStringLiteral("CNDI02_*.xls") }, QDir::Files);
    ASSERT_EQ(files.size(), 1) << folder.path().toStdString();
    // The name has the length of CNDI02_ plus a 14-digit timestamp plus .xls; the example's digits
    // do not matter.
    EXPECT_EQ(files.first().size(), QStringLiteral("CNDI02_20260101120000.xls").size());
    QFile file(folder.filePath(files.first()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();

    QStringList labels;
    for (Field *field : rig->main()->fields()) {
        if (field->isVisible())
            labels.append(field->displayLabel());
    }
    // Decoded as code page 936 and split on CRLF, a trailing CRLF leaves an empty third element.
    QStringList lines = bytes.isEmpty() ? QStringList() : CodePage::decode(bytes, 936).split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 3) << "header, one candidate, final line end";
    EXPECT_EQ(lines.at(2), QString());
    EXPECT_TRUE(lines.at(0).contains(QStringLiteral("人才编号\t建立日期\t姓名\t出生日期\t工作年资\t身份证号\t")));
    // A tab follows every visible column, so the header holds as many tabs as there are labels.
    EXPECT_EQ(lines.at(0).count(QLatin1Char('\t')), labels.size()) << "a separator after every shown column";
    const QStringList cells = lines.at(1).split(QLatin1Char('\t'));
    // Finds a cell by the position of its label among the visible fields; a missing label gives an
    // empty cell.
    auto cell = [&](const char *label) { return cells.value(labels.indexOf(QString::fromUtf8(label))); };
    EXPECT_EQ(cell("人才编号"), QStringLiteral("20260100001"));
    EXPECT_EQ(cell("建立日期"), QStringLiteral("2026/01/05"));
    EXPECT_EQ(cell("姓名"), QStringLiteral("李雷"));
    EXPECT_EQ(cell("身份证号"), QStringLiteral("11010519491231002X") + QChar(3));
    EXPECT_EQ(cell("性别"), QStringLiteral("女"));
    EXPECT_EQ(cell("婚姻状况"), QStringLiteral("已婚"));
    EXPECT_EQ(cell("身份别"), QStringLiteral("2.国外人士"));
    EXPECT_EQ(cell("是否应届毕业生"), QStringLiteral("Y"));
    // The tab after the last column leaves one empty extra cell.
    EXPECT_EQ(cells.size(), labels.size() + 1);
    // The name in GBK, byte for byte.
    EXPECT_TRUE(bytes.contains(QByteArray("\t\xc0\xee\xc0\xd7\t")));
    EXPECT_TRUE(bytes.contains(QByteArray("11010519491231002X\x03\t")));
    // Only CRLF line ends: exactly two line feeds, each after a carriage return.
    EXPECT_FALSE(bytes.contains(QByteArray("\n\n")));
    EXPECT_EQ(bytes.count("\r\n"), 2);
    EXPECT_EQ(bytes.count('\n'), 2);
}

TEST_F(CandidateFormTest, PlainTextExportKeepsEveryValueInItsCellAndEveryCharacter)
{
    execSql(*m_storage, QStringLiteral("DELETE FROM $$CNDTH"));
    execSql(*m_storage, QStringLiteral("DELETE FROM $$CNDTA"));
    execSql(*m_storage,
        QStringLiteral("INSERT INTO $$CNDTA (TA001, TA002, TA003, TA022, TA031, TA037, TA015, TA009, TA017, TA035, "
                       "TA042, TA046, FLAG) VALUES ('20260100001', '20260105', '王䶮𠮷', '=1+1', 'a\tb\r\nc\nd', "
                       "'@x', '+8613800000000', '1', '1', '1', 'N', 0, 1)"));
    startCandidate();
    QTemporaryDir work;
    auto *dm = window()->dmCndI02();
    dm->SetExportWorkingDirectory(work.path() + QLatin1Char('/'));
    rig->dialogs.answer(mrNo);
    ASSERT_TRUE(dm->ExportPlainText(rig->main(), window(), window()->ExportTexts()));
    const QDir folder(QDir(work.path()).filePath(QStringLiteral("c_data/KL")));
    const QStringList files = folder.entryList({ QStringLiteral("CNDI02_*.xls") }, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile file(folder.filePath(files.first()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Decoded as GB18030, so characters outside GBK survive the round trip.
    const QStringList lines = CodePage::decode(file.readAll(), CodePage::GB18030).split(QStringLiteral("\r\n"));
    // Three parts means one header, one record and the empty tail, so the line breaks inside TA031
    // were not written as line ends.
    ASSERT_EQ(lines.size(), 3) << "a line break inside a value does not split the record";
    QStringList labels;
    for (Field *field : rig->main()->fields()) {
        if (field->isVisible())
            labels.append(field->displayLabel());
    }
    const QStringList cells = lines.at(1).split(QLatin1Char('\t'));
    EXPECT_EQ(cells.size(), labels.size() + 1) << "a tab inside a value moves no column";
    auto cell = [&](const char *label) { return cells.value(labels.indexOf(QString::fromUtf8(label))); };
    // A value starting with =, @ or + gets a leading apostrophe; tab, CR LF and LF each become one
    // space, so a\tb\r\nc\nd gives a b c d.
    const struct {
        const char *label;
        const char *written;
    } cases[] = {
        { "姓名", "王䶮𠮷" }, // beyond GBK: kept by GB18030
        { "英文姓名", "'=1+1" }, // a formula start is written as text
        { "电子邮件", "'@x" },
        { "联络电话一", "'+8613800000000" },
        { "备注", "a b c d" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(cell(c.label), QString::fromUtf8(c.written)) << c.label;
}

// Every page in the three languages, at the usual and at the smallest size:
// no two controls overlap and no caption is cut.
TEST_F(CandidateFormTest, PagesFitInEveryLanguageAndSize)
{
    // An empty code page starts the window in its default language, whose pictures are named 936.
    for (const char *page : { "", "950", "437" }) {
        SCOPED_TRACE(page);
        // A new rig per code page, so each language starts a fresh window.
        rig.reset();
        FormRig::Start s;
        s.uiCodePage = QLatin1String(page);
        s.window = [] { return new TfrmCndI02; };
        start(s);
        rig->show();
        for (const QSize &size :
            { QSize(1280, 800), window()->minimumSizeHint().expandedTo(window()->minimumSize()) }) {
            window()->resize(size);
            QApplication::processEvents();
            QList<QWidget *> pages { window()->findChild<QWidget *>(QStringLiteral("pnlCandidate")) };
            for (QWidget *p : window()->DataPages())
                pages.append(p);
            for (int i = 0; i < pages.size(); ++i) {
                QWidget *holder = pages.at(i);
                // The first holder, pnlCandidate, is always shown; each data page is brought
                // forward in the header tabs before it is checked.
                if (i > 0)
                    window()->pgHead()->setCurrentWidget(holder);
                QApplication::processEvents();
                QList<QWidget *> shown;
                for (QWidget *w : holder->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
                    // Only visible direct children count; Qt's own children, named qt_, are left
                    // out.
                    if (w->isVisible() && !w->objectName().startsWith(QLatin1String("qt_")))
                        shown.append(w);
                }
                for (QWidget *w : shown) {
                    const QString where = holder->objectName() + QLatin1Char('/') + w->objectName() + QLatin1Char(' ')
                        + QString::number(size.width());
                    // Every control lies inside its holder and no label is narrower than its size
                    // hint; the pair loop then flags any two controls that overlap.
                    EXPECT_TRUE(holder->rect().contains(w->geometry())) << where.toStdString();
                    if (auto *label = qobject_cast<QLabel *>(w))
                        EXPECT_GE(label->width(), label->sizeHint().width())
                            << where.toStdString() << " " << label->text().toStdString();
                    for (QWidget *other : shown) {
                        if (other != w && other->geometry().intersects(w->geometry()))
                            ADD_FAILURE() << where.toStdString() << " overlaps " << other->objectName().toStdString();
                    }
                }
                if (i > 0)
                    saveShot(*page ? page : "936", holder->objectName(), size);
            }
            // The browse tab's picture is taken only at the usual size.
            if (size.width() == 1280) {
                window()->pgHead()->setCurrentWidget(window()->tbsBrowse());
                QApplication::processEvents();
                saveShot(*page ? page : "936", QStringLiteral("tbsBrowse"), size);
            }
        }
    }
}

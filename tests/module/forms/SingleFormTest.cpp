/*
 * Runs a single-table maintenance window against the server test databases through FormRig, and
 * checks what it offers and what it stores. Each test starts the window, shows it, then works it
 * through form-state calls, key clicks, scripted dialog answers and direct SQL. It then checks the
 * form state, the enabled commands, the catalogue message ids shown and the rows in the table. A
 * dialog's scripted answer must be set before the call that raises it, and clearShown comes before
 * each step whose messages are checked on their own. The page helpers further down add a second
 * data page of editors for the focus, page and key tests.
 */
#include "FormRig.h"

#include "controls/GSpdBtn.h"
#include "controls/KlcEdit.h"
#include "core/Dialogs.h"
#include "core/Exception.h"
#include "data/ClientDataSet.h"
#include "data/Field.h"
#include "datamodules/SingleCD.h"
#include "query/QBEForm.h"
#include "session/Brokers.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace tessaro;
using namespace tessaro::server::test;

namespace {

// Reads from whatever row the main data set's cursor is on, so callers position the cursor first.
QString field(const FormRig &rig, const char *name)
{
    return rig.main()->fieldByName(QLatin1String(name)).asString();
}

void setField(const FormRig &rig, const char *name, const QString &text)
{
    rig.main()->fieldByName(QLatin1String(name)).setText(text);
}

// Falls back to the form when no widget has focus, so a key click always has a target.
QWidget *focused(QWidget *form)
{
    return QApplication::focusWidget() ? QApplication::focusWidget() : form;
}

// Status panel 0 holds the form state's display text, compared here with the state name in the
// display language.
QString stateText(const FormRig &rig)
{
    return rig.form->StatusPanel(0)->text();
}

// The browse page is found by its widget, not by a fixed index, because the data pages a test
// inserts shift the tab indexes.
bool browseTabVisible(const FormRig &rig)
{
    return rig.form->pgHead()->isTabVisible(rig.form->pgHead()->indexOf(rig.form->tbsBrowse()));
}

// A new candidate as far as the server requires it.
void fillNewCandidate(FormRig &rig, const QString &number)
{
    // The key is passed in and TA003 gets a fixed name. Callers use distinct numbers (T26120901,
    // T26120903, ...), so each test's database count finds only its own row.
    setField(rig, "TA001", number);
    setField(rig, "TA003", QStringLiteral("新人"));
}

} // namespace

class SingleFormTest : public FormTest
{
};

TEST_F(SingleFormTest, StartsInBrowseWithTheFirstPacketAndItsCommands)
{
    start();
    rig->show();
    EXPECT_EQ(rig->form->FormState(), TfrmBase::fsBrowse);
    EXPECT_EQ(stateText(*rig), QStringLiteral("浏览"));
    ASSERT_TRUE(rig->main()->isActive());
    // The first packet holds 40 of the 45 rows. The count of 45 arrives later, which is why the
    // status text is waited for, for up to 15 seconds.
    EXPECT_EQ(rig->main()->recordCount(), 40);
    // The first packet shows at once, the total once the server counted it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig->form->StatusPanel(3)->text() == QStringLiteral("1/45"); }, 15000))
        << rig->form->StatusPanel(3)->text().toStdString();
    EXPECT_TRUE(rig->form->StatusPanel(4)->text().contains(QStringLiteral(" - ")));
    // In browse every add, query, edit, delete, navigation and exit command is on, while save and
    // cancel stay off until a change begins.
    for (const char *on : { "btnAdd", "miAdd", "btnQuery", "miQuery", "btnEdit", "miEdit", "btnDelete", "miDelete",
             "btnNext", "miLast", "miExit" })
        EXPECT_TRUE(rig->enabled(QLatin1String(on))) << on;
    for (const char *off : { "btnOK", "miOK", "btnCancel", "miCancel" })
        EXPECT_FALSE(rig->enabled(QLatin1String(off))) << off;
    EXPECT_TRUE(browseTabVisible(*rig));
    // The user-defined page stays hidden for this window.
    EXPECT_FALSE(rig->form->pgHead()->isTabVisible(rig->form->pgHead()->indexOf(rig->form->tbsUDF())));
    EXPECT_TRUE(rig->shownIds().isEmpty()) << rig->shownIds().join(QLatin1Char(',')).toStdString();
}

TEST_F(SingleFormTest, StatesSwitchCommandsPagesAndStatusText)
{
    start();
    rig->show();
    struct Expect {
        const char *name;
        TfrmBase::TFormState state;
        const char *text;
        bool add, edit, ok, exit, browseTab, dataPage;
    };
    // Checks one snapshot of the form state, the status text and the commands. btnOK and miCancel
    // are both compared with the ok flag: in this table save and cancel are on exactly while a
    // record is being changed, and add, edit and exit are off then.
    const auto check = [this](const Expect &e) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(rig->form->FormState(), e.state);
        EXPECT_EQ(stateText(*rig), QString::fromUtf8(e.text));
        EXPECT_EQ(rig->enabled(QStringLiteral("btnAdd")), e.add);
        EXPECT_EQ(rig->enabled(QStringLiteral("miEdit")), e.edit);
        EXPECT_EQ(rig->enabled(QStringLiteral("btnOK")), e.ok);
        EXPECT_EQ(rig->enabled(QStringLiteral("miCancel")), e.ok);
        EXPECT_EQ(rig->enabled(QStringLiteral("miExit")), e.exit);
        EXPECT_EQ(browseTabVisible(*rig), e.browseTab);
        // tbsHead1 is expected to be enabled only in edit and insert, and the browse tab is
        // expected to be hidden in both.
        EXPECT_EQ(rig->form->tbsHead1()->isEnabled(), e.dataPage);
    };
    ASSERT_TRUE(rig->form->BeginEdit());
    check({ "edit", TfrmBase::fsEdit, "更改", false, false, true, false, false, true });
    EXPECT_EQ(rig->main()->state(), DataSetState::Edit);
    ASSERT_TRUE(rig->form->CancelRecord(true));
    check({ "browse after edit", TfrmBase::fsBrowse, "浏览", true, true, false, true, true, false });
    rig->clearShown();
    ASSERT_TRUE(rig->form->BeginAdd(true));
    check({ "insert", TfrmBase::fsInsert, "新增", false, false, true, false, false, true });
    EXPECT_EQ(rig->main()->state(), DataSetState::Insert);
    // Starting an add shows page 0 and swaps the window's condition for 1=2, which matches no row.
    // Cancelling restores 1=1 and reloads the rows.
    EXPECT_EQ(rig->form->pgHead()->currentIndex(), 0);
    EXPECT_EQ(rig->form->CurrentCondition(), QStringLiteral("1=2"));
    ASSERT_TRUE(rig->form->CancelRecord(true));
    EXPECT_TRUE(rig->shownIds().isEmpty()) << "nothing typed, nothing to ask";
    EXPECT_EQ(rig->form->CurrentCondition(), QStringLiteral("1=1"));
    // The rows that were there come back, so there is a record to change.
    check({ "browse after add", TfrmBase::fsBrowse, "浏览", true, true, false, true, true, false });
    EXPECT_FALSE(rig->main()->isEmpty());
}

// Rights x allowed operations x record owner: which of add, edit and
// delete the window offers on a row.
TEST_F(SingleFormTest, CommandEnablingFromRightsAllowedOperationsAndOwner)
{
    const QString own = firstCandidate(*m_storage);
    // Makes every candidate belong to KL in group ADMIN, except one row that becomes HR02's in
    // group HR. The cases can then pick a row the user owns or a row someone else owns.
    execSql(*m_storage, QStringLiteral("UPDATE $$CNDTA SET CREATOR = 'KL', USR_GROUP = 'ADMIN'"));
    execSql(*m_storage,
        QStringLiteral("UPDATE $$CNDTA SET CREATOR = 'HR02', USR_GROUP = 'HR' WHERE TA001 = '%1'").arg(own));
    start();
    rig->show();
    // Own records: change, delete; group's records: change only; others': nothing.
    const QString recordRights = QStringLiteral("A,Y,Y,XYYNNNYYYNNN,NYNNNNN,NNNNNNN");
    const QString plainRights = QStringLiteral("A,Y,N,XYYNNNYYYNNN,NNNNNNN,NNNNNNN");
    // allowed is a bit mask. From the full 511 the cases clear 1, 2 or 8, and the expectations tie
    // each bit to add, edit and delete: for example 511 & ~2 = 509 turns edit off. The record
    // rights depend on the row and the quoted group list, with single or double quotes alike. The
    // plain rights ignore the owner, and the host mask and the record rights must both allow a
    // command.
    const struct {
        const char *name;
        QString power;
        QString groups;
        quint16 allowed;
        bool othersRow;
        bool add, edit, del;
    } cases[] = {
        { "plainOwnRow", plainRights, QString(), 511, false, true, true, true },
        { "plainOthersRowIgnoresOwner", plainRights, QString(), 511, true, true, true, true },
        { "hostWithoutEdit", plainRights, QString(), 511 & ~2, false, true, false, true },
        { "hostWithoutDelete", plainRights, QString(), 511 & ~8, false, true, true, false },
        { "hostWithoutAdd", plainRights, QString(), 511 & ~1, false, false, true, true },
        { "recordOwnRow", recordRights, QStringLiteral("'ADMIN'"), 511, false, true, true, true },
        { "recordGroupRowSingleQuotes", recordRights, QStringLiteral("'ADMIN','HR'"), 511, true, true, true, false },
        { "recordGroupRowDoubleQuotes", recordRights, QStringLiteral("\"HR\""), 511, true, true, true, false },
        { "recordOtherGroupsRow", recordRights, QStringLiteral("'ADMIN'"), 511, true, true, false, false },
        { "recordGroupRowHostWithoutEdit", recordRights, QStringLiteral("'HR'"), 511 & ~2, true, true, false, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        rig->form->SetAllowedOperations(c.allowed);
        rig->form->Rights().SetRights(c.power, c.groups, QString());
        // Each case starts again from the first row. For someone else's row it locates the HR02
        // row; otherwise it takes the first row, or the next row when the first one is the HR02
        // row.
        rig->main()->first();
        if (c.othersRow)
            ASSERT_TRUE(rig->main()->locate(QStringLiteral("TA001"), own));
        else if (field(*rig, "TA001") == own)
            rig->main()->next();
        // Guards the row choice before any enabling is checked.
        ASSERT_EQ(field(*rig, "CREATOR"), c.othersRow ? QStringLiteral("HR02") : QStringLiteral("KL"));
        EXPECT_EQ(rig->enabled(QStringLiteral("btnAdd")), c.add);
        EXPECT_EQ(rig->enabled(QStringLiteral("miAdd")), c.add);
        EXPECT_EQ(rig->enabled(QStringLiteral("btnEdit")), c.edit);
        EXPECT_EQ(rig->enabled(QStringLiteral("miEdit")), c.edit);
        EXPECT_EQ(rig->enabled(QStringLiteral("btnDelete")), c.del);
        EXPECT_EQ(rig->enabled(QStringLiteral("miDelete")), c.del);
    }
}

TEST_F(SingleFormTest, ExtraRightsOverrideTheBaseEnablingButNotSaveAndCancel)
{
    start();
    rig->show();
    // Per-command flags come as name=value entries separated by semicolons and are applied after
    // the base rights, which here allow everything. btnEdit=N turns only the button off and leaves
    // its menu twin on, a lowercase n still turns miDelete off, and btnOK=Y does not enable save
    // in browse.
    rig->form->Rights().SetRights(QStringLiteral("A,Y,N,XYYYYYYYYYYY,YYYYYYY,YYYYYYY"), QString(),
        QStringLiteral("btnEdit=N;;=Y;miDelete=n;btnOK=Y"));
    rig->form->DeriveCommandRights();
    EXPECT_FALSE(rig->enabled(QStringLiteral("btnEdit")));
    EXPECT_TRUE(rig->enabled(QStringLiteral("miEdit")));
    EXPECT_FALSE(rig->enabled(QStringLiteral("miDelete"))) << "only Y switches on";
    EXPECT_FALSE(rig->enabled(QStringLiteral("btnOK"))) << "save follows the state after the extra rights";
}

TEST_F(SingleFormTest, AddNumberSaveAndReopen)
{
    start();
    rig->show();
    // Keep-on-add is turned off so that the save returns to browse instead of starting another new
    // record.
    rig->form->SetIsKeepOnAdd(false);
    ASSERT_TRUE(rig->form->BeginAdd(true));
    // The document date field is named before GenerateDocumentNumber is asked for a number, and
    // the number must not be unKnow or empty.
    rig->form->SetDocumentDateField(QStringLiteral("TA002"));
    const QString number = rig->form->GenerateDocumentNumber();
    ASSERT_NE(number, QStringLiteral("unKnow"));
    EXPECT_FALSE(number.isEmpty());
    fillNewCandidate(*rig, number);
    ASSERT_TRUE(rig->form->SaveRecord());
    EXPECT_EQ(rig->form->FormState(), TfrmBase::fsBrowse);
    EXPECT_FALSE(rig->form->LastSaveFailed());
    EXPECT_EQ(rig->main()->changeCount(), 0);
    EXPECT_NE(rig->form->GenerateDocumentNumber(), number) << "a number is used once";

    // Reopening with the key condition shows that the row reached the table, with its creator
    // taken from the user KL.
    rig->form->OpenByCondition(rig->main(), QStringLiteral("CNDTA.TA001 = '%1'").arg(number), QString());
    ASSERT_EQ(rig->main()->recordCount(), 1);
    EXPECT_EQ(field(*rig, "TA003"), QStringLiteral("新人"));
    EXPECT_EQ(field(*rig, "CREATOR"), QStringLiteral("KL"));
}

TEST_F(SingleFormTest, KeepOnAddStartsTheNextNewRecordAfterASave)
{
    start();
    rig->show();
    // Keep-on-add is on by default. A save then begins another insert with an empty key at once,
    // so the saved row is counted in the table directly.
    ASSERT_TRUE(rig->form->IsKeepOnAdd());
    ASSERT_TRUE(rig->form->BeginAdd(true));
    fillNewCandidate(*rig, QStringLiteral("T26120901"));
    ASSERT_TRUE(rig->form->SaveRecord());
    EXPECT_EQ(rig->form->FormState(), TfrmBase::fsInsert);
    EXPECT_EQ(rig->main()->state(), DataSetState::Insert);
    EXPECT_EQ(field(*rig, "TA001"), QString());
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM $$CNDTA WHERE TA001 = 'T26120901'")).toInt(), 1);
}

TEST_F(SingleFormTest, ARefusedSaveKeepsTheEditsAndCancelThenDiscards)
{
    start();
    rig->show();
    const QString number = field(*rig, "TA001");
    ASSERT_TRUE(rig->form->BeginEdit());
    setField(*rig, "TA003", QStringLiteral("后来者"));
    // Another user changed the row meanwhile: the server refuses it.
    execSql(*m_storage, QStringLiteral("UPDATE $$CNDTA SET FLAG = FLAG + 7 WHERE TA001 = '%1'").arg(number));
    // A refused save leaves the window and the data set in edit with the typed value kept and
    // LastSaveFailed set.
    EXPECT_FALSE(rig->form->SaveRecord());
    EXPECT_TRUE(rig->shownIds().contains(QStringLiteral("E000008")));
    EXPECT_EQ(rig->form->FormState(), TfrmBase::fsEdit);
    EXPECT_EQ(rig->main()->state(), DataSetState::Edit);
    EXPECT_EQ(field(*rig, "TA003"), QStringLiteral("后来者"));
    EXPECT_TRUE(rig->form->LastSaveFailed());

    // Declining the question still discards a record the server refused.
    rig->clearShown();
    // C000002 is the cancel question. Because the save was refused, answering mrCancel still
    // discards the record and CancelRecord returns true, which differs from the test below.
    rig->dialogs.answer(mrCancel);
    EXPECT_TRUE(rig->form->CancelRecord(true));
    EXPECT_EQ(rig->shownIds(), QStringList { QStringLiteral("C000002") });
    EXPECT_EQ(rig->form->FormState(), TfrmBase::fsBrowse);
    EXPECT_EQ(rig->main()->changeCount(), 0);
    EXPECT_NE(field(*rig, "TA003"), QStringLiteral("后来者"));
}

TEST_F(SingleFormTest, DecliningCancelKeepsAnEditThatWasNotRefused)
{
    start();
    rig->show();
    ASSERT_TRUE(rig->form->BeginEdit());
    setField(*rig, "TA003", QStringLiteral("改过"));
    rig->dialogs.answer(mrCancel);
    // Without an earlier refusal, declining the same question makes CancelRecord return false and
    // keeps both the edit state and the typed value.
    EXPECT_FALSE(rig->form->CancelRecord(true));
    EXPECT_EQ(rig->form->FormState(), TfrmBase::fsEdit);
    EXPECT_EQ(field(*rig, "TA003"), QStringLiteral("改过"));
}

TEST_F(SingleFormTest, ARequiredFieldLeftBlankIsNamedAndRefusesTheSave)
{
    start();
    rig->show();
    // The two entries name TA003 twice. The merged list comes back with TA003 once and then TA004,
    // under a single cdsMain prefix.
    rig->form->AddRequiredFields(QStringLiteral("cdsMain:TA003;cdsMain:TA003,TA004"));
    EXPECT_EQ(rig->form->RequiredFields(), QStringLiteral("cdsMain:TA003,TA004"));
    ASSERT_TRUE(rig->form->BeginAdd(true));
    setField(*rig, "TA001", QStringLiteral("T26120902"));
    // A blank required field makes the save throw EAbort after showing E000003. The record stays
    // in insert with its typed key.
    EXPECT_THROW(rig->form->SaveRecord(), EAbort);
    ASSERT_EQ(rig->shownIds(), QStringList { QStringLiteral("E000003") });
    // The message must name the blank field by its display label.
    EXPECT_TRUE(
        rig->dialogs.texts().constLast().contains(rig->main()->fieldByName(QStringLiteral("TA003")).displayLabel()));
    EXPECT_EQ(rig->main()->state(), DataSetState::Insert);
    EXPECT_EQ(field(*rig, "TA001"), QStringLiteral("T26120902"));

    // The key comes first.
    rig->clearShown();
    setField(*rig, "TA001", QString());
    setField(*rig, "TA003", QStringLiteral("有名"));
    // TA004 is still blank as well, yet only one E000003 is shown, and it names the key.
    EXPECT_THROW(rig->form->SaveRecord(), EAbort);
    EXPECT_EQ(rig->shownIds(), QStringList { QStringLiteral("E000003") });
    EXPECT_TRUE(
        rig->dialogs.texts().constLast().contains(rig->main()->fieldByName(QStringLiteral("TA001")).displayLabel()));
}

TEST_F(SingleFormTest, DeleteAsksFirst)
{
    start();
    rig->show();
    const QString number = field(*rig, "TA001");
    // Declining C000001 makes DeleteRecord return false and leaves the row in the table. Answering
    // mrOk then deletes it and moves the cursor to another row, still in browse.
    rig->dialogs.answer(mrCancel);
    EXPECT_FALSE(rig->form->DeleteRecord(true));
    EXPECT_EQ(rig->shownIds(), QStringList { QStringLiteral("C000001") });
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM $$CNDTA WHERE TA001 = '%1'").arg(number)).toInt(), 1);

    rig->clearShown();
    rig->dialogs.answer(mrOk);
    EXPECT_TRUE(rig->form->DeleteRecord(true));
    EXPECT_EQ(rig->shownIds(), QStringList { QStringLiteral("C000001") });
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM $$CNDTA WHERE TA001 = '%1'").arg(number)).toInt(), 0);
    EXPECT_NE(field(*rig, "TA001"), number);
    EXPECT_EQ(rig->form->FormState(), TfrmBase::fsBrowse);
}

TEST_F(SingleFormTest, ARefusedDeleteBringsTheRowBackAndSaysSo)
{
    // The window is started for HR01. The delete it confirms is expected to be refused with
    // E000007, with no pending change, and the row back in both the data set and the table.
    start(QStringLiteral("HR01"));
    rig->show();
    const QString number = field(*rig, "TA001");
    rig->dialogs.answer(mrOk);
    EXPECT_FALSE(rig->form->DeleteRecord(true));
    EXPECT_TRUE(rig->shownIds().contains(QStringLiteral("E000007")));
    EXPECT_EQ(rig->main()->changeCount(), 0);
    EXPECT_TRUE(rig->main()->locate(QStringLiteral("TA001"), number));
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM $$CNDTA WHERE TA001 = '%1'").arg(number)).toInt(), 1);
}

TEST_F(SingleFormTest, KeysRunTheCommands)
{
    start();
    rig->show();
    QWidget *form = rig->form;
    // Shortcuts only reach a window that is active, so the test waits for activation before
    // sending keys.
    QApplication::setActiveWindow(form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    const QString first = field(*rig, "TA001");
    // Ctrl+N, Ctrl+P, Ctrl+E and Ctrl+H move to the next, previous, last and first rows. Last
    // stops at row 40, the end of the fetched packet.
    QTest::keyClick(form, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(rig->main()->recNo(), 2);
    QTest::keyClick(form, Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(field(*rig, "TA001"), first);
    QTest::keyClick(form, Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(rig->main()->recNo(), 40) << "the last fetched row";
    QTest::keyClick(form, Qt::Key_H, Qt::ControlModifier);
    EXPECT_EQ(rig->main()->recNo(), 1);

    // F7 begins an edit and F5 an add. Escape is sent to the focused widget, which is where it
    // cancels the record.
    QTest::keyClick(form, Qt::Key_F7);
    EXPECT_EQ(rig->form->FormState(), TfrmBase::fsEdit);
    rig->dialogs.answer(mrOk);
    QTest::keyClick(focused(form), Qt::Key_Escape);
    EXPECT_EQ(rig->shownIds(), QStringList { QStringLiteral("C000002") }) << "the edit stamped the row";
    EXPECT_EQ(rig->form->FormState(), TfrmBase::fsBrowse);
    rig->clearShown();
    QTest::keyClick(form, Qt::Key_F5);
    EXPECT_EQ(rig->form->FormState(), TfrmBase::fsInsert);
    setField(*rig, "TA003", QStringLiteral("半截"));
    // After typing in a new record, declining C000004 leaves the window in insert.
    rig->dialogs.answer(mrCancel);
    QTest::keyClick(focused(form), Qt::Key_Escape);
    EXPECT_EQ(rig->shownIds(), QStringList { QStringLiteral("C000004") });
    EXPECT_EQ(rig->form->FormState(), TfrmBase::fsInsert);
}

TEST_F(SingleFormTest, NextOnTheLastFetchedRowBringsTheNextPacket)
{
    start();
    rig->show();
    QApplication::setActiveWindow(rig->form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(rig->form));
    // Row 40 is the last row of the first packet, so Ctrl+N fetches the rest: the count grows to
    // 45 and the cursor lands on 41, which shows as 41/45 once the status panel updates.
    rig->main()->setRecNo(40);
    ASSERT_EQ(rig->main()->recNo(), 40);
    QTest::keyClick(rig->form, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(rig->main()->recordCount(), 45);
    EXPECT_EQ(rig->main()->recNo(), 41);
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig->form->StatusPanel(3)->text() == QStringLiteral("41/45"); }, 15000))
        << rig->form->StatusPanel(3)->text().toStdString();
}

TEST_F(SingleFormTest, EscInBrowseCloses)
{
    start();
    rig->show();
    QApplication::setActiveWindow(rig->form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(rig->form));
    QTest::keyClick(focused(rig->form), Qt::Key_Escape);
    QApplication::processEvents();
    // After Escape in browse the form is accepted if it is deleted (the QPointer then reads null),
    // released or only hidden.
    EXPECT_TRUE(!rig->form || rig->form->isReleased() || !rig->form->isVisible());
}

TEST_F(SingleFormTest, ClosingWithUnsavedChangesAsksFirst)
{
    start();
    rig->show();
    ASSERT_TRUE(rig->form->BeginEdit());
    setField(*rig, "TA003", QStringLiteral("未存"));
    // While editing, closing asks D000002. mrCancel keeps the window open in edit with the typed
    // value.
    rig->dialogs.answer(mrCancel);
    rig->form->close();
    EXPECT_EQ(rig->shownIds(), QStringList { QStringLiteral("D000002") });
    EXPECT_FALSE(rig->form->isReleased());
    EXPECT_EQ(rig->form->FormState(), TfrmBase::fsEdit);
    EXPECT_EQ(field(*rig, "TA003"), QStringLiteral("未存"));

    // Yes saves, then closes.
    rig->clearShown();
    rig->dialogs.answer(mrYes);
    const QString number = field(*rig, "TA001");
    rig->form->close();
    EXPECT_TRUE(rig->form->isReleased());
    // The stored TA003 shows that the save happened before the window was released.
    EXPECT_EQ(scalar(QStringLiteral("SELECT TA003 FROM $$CNDTA WHERE TA001 = '%1'").arg(number)).toString(),
        QStringLiteral("未存"));
}

TEST_F(SingleFormTest, ClosingANewRecordWithNoDiscardsIt)
{
    start();
    rig->show();
    ASSERT_TRUE(rig->form->BeginAdd(true));
    fillNewCandidate(*rig, QStringLiteral("T26120903"));
    // For a new record the question is D000001. mrNo releases the window without writing the row.
    rig->dialogs.answer(mrNo);
    rig->form->close();
    EXPECT_EQ(rig->shownIds(), QStringList { QStringLiteral("D000001") });
    EXPECT_TRUE(rig->form->isReleased());
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM $$CNDTA WHERE TA001 = 'T26120903'")).toInt(), 0);
}

TEST_F(SingleFormTest, QueryReopensByTheConditionAndShowsTheGrid)
{
    start();
    rig->show();
    const QString number = field(*rig, "TA001");
    // Acts as the query dialog: any other dialog is rejected, and on the query form the key is
    // committed to entry 0 before the dialog is accepted.
    rig->dialogs.handleDialog([&number](QDialog &dialog) {
        auto *form = qobject_cast<TQBEForm *>(&dialog);
        if (!form)
            return int(QDialog::Rejected);
        form->CommitValue(0, number); // the key row is there already
        return int(QDialog::Accepted);
    });
    EXPECT_TRUE(rig->form->RunQuery());
    EXPECT_EQ(rig->main()->recordCount(), 1);
    EXPECT_EQ(field(*rig, "TA001"), number);
    EXPECT_EQ(rig->form->pgHead()->currentWidget(), rig->form->tbsBrowse());
    // For a key X the condition reads " (CNDTA.TA001 = 'X' ) ", with the value in quotes.
    EXPECT_EQ(rig->form->CurrentCondition(), QStringLiteral(" (CNDTA.TA001 = '%1' ) ").arg(number));

    // A quote in the value stays a value.
    rig->dialogs.handleDialog([](QDialog &dialog) {
        // The cast assumes the only dialog raised is the query form. Zero rows shows that the
        // whole text was compared as one literal key.
        static_cast<TQBEForm &>(dialog).CommitValue(0, QStringLiteral("x' OR '1'='1"));
        return int(QDialog::Accepted);
    });
    EXPECT_TRUE(rig->form->RunQuery());
    EXPECT_EQ(rig->main()->recordCount(), 0);
}

TEST_F(SingleFormTest, RunModeOneStartsANewRecord)
{
    FormRig::Start s;
    // Run mode 1 shows the window already in insert.
    s.runMode = 1;
    start(s);
    rig->show();
    EXPECT_EQ(rig->form->FormState(), TfrmBase::fsInsert);
}

TEST_F(SingleFormTest, RunModeThreeEditsTheStartRecord)
{
    const QString number = firstCandidate(*m_storage);
    FormRig::Start s;
    s.runMode = 3;
    // Run mode 3 opens the rows that match startText and edits the first one. The start text is
    // used up, so StartText reads empty afterwards.
    s.startText = QStringLiteral("CNDTA.TA001 = '%1'").arg(number);
    start(s);
    rig->show();
    EXPECT_EQ(rig->form->FormState(), TfrmBase::fsEdit);
    EXPECT_EQ(field(*rig, "TA001"), number);
    EXPECT_TRUE(rig->form->StartText().isEmpty());
}

TEST_F(SingleFormTest, RunModeSevenFillsTheNewRecordAndClosesAfterTheSave)
{
    // In runParam each field is a pair sharing the second index, with the name at first index 0
    // and the value at 1. Run mode 7 fills a new record from these pairs and marks the edit as a
    // host edit.
    Variant values = Variant::array2(2, 2);
    values.at(0, 0) = QStringLiteral("TA001");
    values.at(1, 0) = QStringLiteral("T26120904");
    values.at(0, 1) = QStringLiteral("TA003");
    values.at(1, 1) = QStringLiteral("主机");
    FormRig::Start s;
    s.runMode = 7;
    s.runParam = values;
    start(s);
    rig->show();
    ASSERT_EQ(rig->form->FormState(), TfrmBase::fsInsert);
    EXPECT_TRUE(rig->form->HostEdit());
    EXPECT_EQ(field(*rig, "TA001"), QStringLiteral("T26120904"));
    EXPECT_EQ(field(*rig, "TA003"), QStringLiteral("主机"));
    ASSERT_TRUE(rig->form->SaveRecord());
    // The close that follows the save is only seen once pending events have run.
    QApplication::processEvents();
    EXPECT_TRUE(!rig->form || rig->form->isReleased());
    EXPECT_EQ(scalar(QStringLiteral("SELECT TA003 FROM $$CNDTA WHERE TA001 = 'T26120904'")).toString(),
        QStringLiteral("主机"));
}

TEST_F(SingleFormTest, RunModeElevenImportsEachRecordAndCloses)
{
    FormRig::Start s;
    s.runMode = 11;
    // Run mode 11 reads an import document from startText. headfields lists the head fields
    // separated by |, and each doc element here becomes one saved row, two in all, before the
    // window closes.
    s.startText = QStringLiteral("<dataimport headfields=\"TA001|TA003\" bodyfields=\"\">"
                                 "<doc><head><row TA001=\"T26120905\" TA003=\"一号\"/></head></doc>"
                                 "<doc><head><row TA001=\"T26120906\" TA003=\"二号\"/></head></doc>"
                                 "</dataimport>");
    start(s);
    rig->show();
    QApplication::processEvents();
    EXPECT_TRUE(!rig->form || rig->form->isReleased());
    EXPECT_EQ(
        scalar(QStringLiteral("SELECT COUNT(*) FROM $$CNDTA WHERE TA001 IN ('T26120905', 'T26120906')")).toInt(), 2);
}

TEST_F(SingleFormTest, ABadImportDocumentSavesNothingAndCloses)
{
    FormRig::Start s;
    s.runMode = 11;
    // The document breaks off inside an attribute. The window is expected to close after exactly
    // one message.
    s.startText = QStringLiteral("<dataimport headfields=\"TA001\"><doc><head><row TA001=\"T2612");
    start(s);
    rig->show();
    QApplication::processEvents();
    EXPECT_TRUE(!rig->form || rig->form->isReleased());
    EXPECT_EQ(rig->dialogs.messages().size(), 1);
}

namespace {

// Editors on two data pages, as a leaf window puts them.
struct Pages {
    // number and name sit on the built-in first data page, and area and years on the second page
    // that addPages creates.
    TKlDBEdit *number, *name, *area, *years;
    QWidget *second;
};

// Each editor is named ed plus its field, so the page-last-control lists can be compared by object
// name. It is bound to the main data source so that it shows and writes the current row.
TKlDBEdit *editor(QWidget *page, QLayout *layout, TfrmSingle *form, const char *name)
{
    auto *edit = new TKlDBEdit(page);
    edit->setObjectName(QStringLiteral("ed") + QLatin1String(name));
    edit->SetDataField(QLatin1String(name));
    edit->SetDataSource(form->dmBase()->dsMain());
    layout->addWidget(edit);
    return edit;
}

Pages addPages(FormRig &rig)
{
    // The order is needed: the editors exist and the second page is inserted before the last
    // controls are computed, and the form state is set last, once every editor is in place.
    TfrmSingle *form = rig.form;
    auto *first = new QVBoxLayout(form->tbsHead1());
    Pages p {};
    p.number = editor(form->tbsHead1(), first, form, "TA001");
    p.name = editor(form->tbsHead1(), first, form, "TA003");
    p.second = new QWidget;
    p.second->setObjectName(QStringLiteral("tbsHead2"));
    auto *second = new QVBoxLayout(p.second);
    p.area = editor(p.second, second, form, "TA013");
    p.years = editor(p.second, second, form, "TA045");
    form->InsertDataPage(p.second, QStringLiteral("其他"));
    form->SetFirstKeyEditor(p.number);
    form->SetFirstDataEditor(p.name);
    form->ComputePageLastControls();
    form->SetFormState(TfrmBase::fsBrowse);
    return p;
}

// A failed ASSERT in a void helper returns only from the helper, so the calling test goes on after
// a failed activation.
void activate(QWidget *form)
{
    QApplication::setActiveWindow(form);
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
}

} // namespace

TEST_F(SingleFormTest, PageLastControlsAndTheFinalControl)
{
    start();
    const Pages pages = addPages(*rig);
    // Lists the last editor of each data page in page order. The final control is the last editor
    // of the last page.
    EXPECT_EQ(rig->form->PageLastControls(), (QStringList { QStringLiteral("edTA003"), QStringLiteral("edTA045") }));
    EXPECT_EQ(rig->form->FinalControl(), QStringLiteral("edTA045"));
    Q_UNUSED(pages);
}

TEST_F(SingleFormTest, EnterWalksTheDataPagesAndSavesOnTheFinalControl)
{
    start();
    const Pages pages = addPages(*rig);
    rig->show();
    activate(rig->form);
    rig->form->SetIsKeepOnAdd(false);
    // With keep-on-add off, F5 puts focus on the first key editor. Return then moves on within a
    // page, jumps to the next page from a page's last control, and saves from the final control.
    QTest::keyClick(rig->form, Qt::Key_F5);
    ASSERT_EQ(rig->form->FormState(), TfrmBase::fsInsert);
    EXPECT_EQ(QApplication::focusWidget(), pages.number);
    QTest::keyClicks(pages.number, QStringLiteral("T26120907"));
    QTest::keyClick(pages.number, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), pages.name) << "Enter moves on within a page";
    QTest::keyClicks(pages.name, QStringLiteral("Enter"));
    QTest::keyClick(pages.name, Qt::Key_Return);
    EXPECT_EQ(rig->form->pgHead()->currentWidget(), pages.second) << "the page's last control leads to the next page";
    EXPECT_EQ(QApplication::focusWidget(), pages.area);
    QTest::keyClick(pages.area, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), pages.years);
    QTest::keyClick(pages.years, Qt::Key_Return);
    EXPECT_EQ(rig->form->FormState(), TfrmBase::fsBrowse) << "the final control saves";
    EXPECT_EQ(scalar(QStringLiteral("SELECT TA003 FROM $$CNDTA WHERE TA001 = 'T26120907'")).toString(),
        QStringLiteral("Enter"));
}

TEST_F(SingleFormTest, PageKeysSkipTheBrowsePageWhileEditing)
{
    start();
    const Pages pages = addPages(*rig);
    rig->show();
    activate(rig->form);
    QTabWidget *tabs = rig->form->pgHead();
    // In browse, Ctrl+Tab and Ctrl+PageDown go through the data pages and then the browse page.
    // While editing, the browse page is skipped in both directions, so the cycle wraps between
    // page 0 and the last data page.
    const int browse = tabs->indexOf(rig->form->tbsBrowse());
    QTest::keyClick(focused(rig->form), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(tabs->currentIndex(), 1);
    QTest::keyClick(focused(rig->form), Qt::Key_PageDown, Qt::ControlModifier);
    EXPECT_EQ(tabs->currentIndex(), browse) << "browsing, the browse page comes next";

    ASSERT_TRUE(rig->form->BeginEdit());
    EXPECT_EQ(tabs->currentIndex(), 0);
    QTest::keyClick(focused(rig->form), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(tabs->currentWidget(), pages.second) << "from page 0 back to the last data page";
    QTest::keyClick(focused(rig->form), Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(tabs->currentIndex(), 0) << "editing, page 0 instead of the browse page";
    QTest::keyClick(focused(rig->form), Qt::Key_PageUp, Qt::ControlModifier);
    EXPECT_EQ(tabs->currentWidget(), pages.second);
}

TEST_F(SingleFormTest, KeyEditorsAreClosedWhileEditingAndPagesOnlyWhileChanging)
{
    start();
    const Pages pages = addPages(*rig);
    rig->show();
    EXPECT_FALSE(pages.name->isEnabled()) << "browsing edits nothing";
    ASSERT_TRUE(rig->form->BeginEdit());
    EXPECT_FALSE(pages.number->isEnabled());
    EXPECT_TRUE(pages.name->isEnabled());
    EXPECT_TRUE(pages.years->isEnabled());
    ASSERT_TRUE(rig->form->CancelRecord(false));
    ASSERT_TRUE(rig->form->BeginAdd(true));
    // The key editor opens again for a new record, where the key has to be typed.
    EXPECT_TRUE(pages.number->isEnabled());
}

TEST_F(SingleFormTest, ARequiredFieldOnAnotherPageIsBroughtToTheFront)
{
    start();
    const Pages pages = addPages(*rig);
    rig->show();
    activate(rig->form);
    // TA013 is on the second page. The failed save is expected to bring that page forward and
    // focus its editor.
    rig->form->AddRequiredFields(QStringLiteral("cdsMain:TA013"));
    ASSERT_TRUE(rig->form->BeginAdd(true));
    setField(*rig, "TA001", QStringLiteral("T26120908"));
    setField(*rig, "TA003", QStringLiteral("缺地区"));
    EXPECT_THROW(rig->form->SaveRecord(), EAbort);
    EXPECT_EQ(rig->shownIds(), QStringList { QStringLiteral("E000003") });
    EXPECT_EQ(rig->form->pgHead()->currentWidget(), pages.second);
    EXPECT_EQ(QApplication::focusWidget(), pages.area);
}

TEST_F(SingleFormTest, CalculatorKeysOnANumberField)
{
    start();
    const Pages pages = addPages(*rig);
    rig->show();
    activate(rig->form);
    // The lookup service is scripted to answer GetCalcValue with 12.5. Plus on the numeric TA045
    // editor stores that answer, while on the text TA013 editor no service call is logged.
    rig->host.lookup->onValue(QStringLiteral("GetCalcValue"), QStringLiteral("12.5"));
    ASSERT_TRUE(rig->form->BeginEdit());
    ASSERT_TRUE(tessaro::FieldTypes::isNumeric(rig->main()->fieldByName(QStringLiteral("TA045")).dataType()));
    // Focus only goes to a visible widget, so page 1 is shown before the editor is focused.
    rig->form->ShowPage(1);
    pages.years->setFocus();
    QTest::keyClick(pages.years, Qt::Key_Plus);
    EXPECT_EQ(rig->main()->fieldByName(QStringLiteral("TA045")).asFloat(), 12.5);
    EXPECT_FALSE(pages.years->text().contains(QLatin1Char('+'))) << "the key is swallowed";

    // A text field takes the key as typed.
    rig->host.lookup->clearLog();
    pages.area->setFocus();
    QTest::keyClick(pages.area, Qt::Key_Plus);
    EXPECT_TRUE(rig->host.lookup->log.isEmpty());
    EXPECT_TRUE(pages.area->text().endsWith(QLatin1Char('+')));
}

TEST_F(SingleFormTest, LookupKeysEndOnAReadOnlyControl)
{
    start();
    const Pages pages = addPages(*rig);
    pages.area->setReadOnly(true);
    // HandleF2 takes the key by reference. On a read-only editor it zeroes the key and throws
    // EAbort; on an editable one it leaves Key_F2 and returns normally.
    int key = Qt::Key_F2;
    EXPECT_THROW(rig->form->HandleF2(key, pages.area), EAbort);
    EXPECT_EQ(key, 0);
    key = Qt::Key_F2;
    EXPECT_NO_THROW(rig->form->HandleF2(key, pages.years));
    EXPECT_EQ(key, int(Qt::Key_F2));
}

TEST_F(SingleFormTest, InputOptionsComeFromTheUsersPreferences)
{
    // Each preference is stored for KL through a fresh services object and session before the
    // window starts. Any non-empty answer fails the assertion, with the path in the message.
    auto prefer = [this](const char *path, const char *value) {
        auto services = std::make_shared<tessaro::server::ServicesObject>(m_storage);
        services->call(
            QStringLiteral("Login"), QStringLiteral("OWJnez49"), QStringLiteral("KL"), QStringLiteral("kl-test"));
        services->call(
            QStringLiteral("SetSession"), QStringLiteral("OWJnez49"), QStringLiteral("KL"), QStringLiteral("OWJnez49"));
        const Variant answer = services->call(QStringLiteral("GETCOUNTER"), QStringLiteral("SetUserDefine"),
            Variant::fromList({ QStringLiteral("OWJnez49"), QStringLiteral("KL"), QStringLiteral("CNDI02"),
                QString::fromLatin1(path), QString::fromLatin1(value) }),
            Variant::fromList({ QStringLiteral("OWJnez49"), QStringLiteral("OWJnez49") }));
        ASSERT_EQ(answer.toString(), QString()) << path;
    };
    // Three options are stored and the fourth, IsFocusPageOne, is left unwritten. The window reads
    // all four when it starts.
    prefer("InputSettings002/IsKeepOnAdd", "False");
    prefer("InputSettings003/IsColorManage", "true");
    prefer("InputSettings004/FastInputEnabled", "True");
    start();
    EXPECT_TRUE(rig->form->IsFocusPageOne()) << "no element keeps the default";
    EXPECT_FALSE(rig->form->IsKeepOnAdd());
    EXPECT_FALSE(rig->form->IsColorManage()) << "only the exact text True switches on";
    EXPECT_TRUE(rig->form->FastInputEnabled());
}

// Every command, page and panel of the window speaks the display language.
TEST_F(SingleFormTest, LanguagePackagesCoverEveryCommand)
{
    const QRegularExpression han(QStringLiteral("\\p{Han}"));
    const QRegularExpression simplifiedOnly(QStringLiteral("[资选删录视钮择单览颜计数词间页栏储态设]"));
    // The window is rebuilt for each code page. For 437 no Han character may appear at all; for
    // 950 none of the listed simplified-only characters may appear.
    for (const char *codePage : { "437", "950" }) {
        SCOPED_TRACE(codePage);
        FormRig::Start s;
        s.uiCodePage = QLatin1String(codePage);
        start(s);
        rig->show();
        const bool english = QLatin1String(codePage) == QLatin1String("437");
        QStringList texts;
        for (QAction *action : rig->form->findChildren<QAction *>()) {
            if (!action->objectName().isEmpty())
                texts << action->objectName() + QLatin1Char('=') + action->text();
        }
        for (QToolButton *button : rig->form->findChildren<QToolButton *>()) {
            if (!button->objectName().isEmpty())
                texts << button->objectName() + QLatin1Char('=') + button->text() + QLatin1Char('/')
                        + button->toolTip();
        }
        for (QMenu *menu : rig->form->findChildren<QMenu *>())
            texts << menu->objectName() + QLatin1Char('=') + menu->title();
        for (int i = 0; i < rig->form->pgHead()->count(); ++i)
            texts << QStringLiteral("page%1=").arg(i) + rig->form->pgHead()->tabText(i);
        // Only the first four status panels are checked.
        for (int i = 0; i < 4; ++i)
            texts << QStringLiteral("panel%1=").arg(i) + rig->form->StatusPanel(i)->text();
        for (const QString &text : std::as_const(texts)) {
            if (english)
                EXPECT_FALSE(text.contains(han)) << text.toStdString();
            else
                EXPECT_FALSE(text.contains(simplifiedOnly)) << text.toStdString();
        }
        EXPECT_EQ(rig->form->StatusPanel(0)->text(), english ? QStringLiteral("Browse") : QStringLiteral("瀏覽"));
    }
}

namespace {
// A window whose condition the server cannot run.
class BadConditionForm : public TfrmSingle
{
public:
    // Ignores the condition it is given and returns one naming a column the test table does not
    // have.
    QString AdjustCondition(const QString &) override { return QStringLiteral("NO_SUCH_COLUMN = 1"); }
};
} // namespace

TEST_F(SingleFormTest, AFailedQuerySaysSoAndLeavesTheBrowsePageShowing)
{
    FormRig::Start s;
    s.window = [] { return new BadConditionForm; };
    start(s);
    rig->show();
    // Accepting the query dialog unchanged is enough, because the overridden condition is what
    // fails.
    rig->dialogs.handleDialog([](QDialog &) { return int(QDialog::Accepted); });
    EXPECT_FALSE(rig->form->RunQuery());
    EXPECT_EQ(rig->shownIds(), QStringList { QStringLiteral("W000001") });
    ASSERT_EQ(rig->dialogs.messages().size(), 2) << "the error, then the catalogue message";
    // The error dialog comes first and W000001 after it. The window stays in browse on the browse
    // page.
    EXPECT_EQ(rig->dialogs.messages().first().request.kind, DialogKind::Error);
    EXPECT_EQ(rig->form->FormState(), TfrmBase::fsBrowse);
    EXPECT_EQ(rig->form->pgHead()->currentWidget(), rig->form->tbsBrowse());
}

TEST_F(SingleFormTest, FindInGridOnlyFromAGridAndTheToolBarToggles)
{
    start();
    rig->show();
    activate(rig->form);
    rig->form->ShowPage(0);
    rig->form->setFocus();
    // mnSearch is off while the form has focus on page 0, and on once the grid on the browse page
    // has focus. From there Ctrl+S hides the tool bar and a second Ctrl+S shows it again.
    EXPECT_FALSE(rig->enabled(QStringLiteral("mnSearch")));
    rig->form->ShowPage(rig->form->pgHead()->indexOf(rig->form->tbsBrowse()));
    rig->form->gdHead()->setFocus();
    EXPECT_TRUE(rig->enabled(QStringLiteral("mnSearch")));
    ASSERT_TRUE(rig->form->ToolBar()->isVisible());
    QTest::keyClick(focused(rig->form), Qt::Key_S, Qt::ControlModifier);
    EXPECT_FALSE(rig->form->ToolBar()->isVisible());
    QTest::keyClick(focused(rig->form), Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(rig->form->ToolBar()->isVisible());
}

// The condition dialog on a maintenance window: grid editing, pages, saved conditions.
#include "FormRig.h"

#include "core/Dialogs.h"
#include "data/ClientDataSet.h"
#include "data/Field.h"
#include "datamodules/BaseCD.h"
#include "query/DocuConditionCF.h"
#include "query/QBEBuilder.h"
#include "query/QBEForm.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

using namespace tessaro;
using namespace tessaro::server::test;

namespace {

// Fixture for the condition dialog. It starts the form rig with default settings, shows it, and
// fetches the dialog attached to the form's condition builder. Its helpers read grid cells,
// saved-condition names, shown message texts and the query button's menu, so each test can check
// results without going through the widgets.
class QBEFormTest : public FormTest
{
protected:
    void SetUp() override
    {
        // The base SetUp has to run before start(), which builds the rig used by every later step.
        // ASSERT_TRUE here is a fatal failure in SetUp, so gtest skips the test body when no
        // dialog is found.
        FormTest::SetUp();
        start();
        rig->show();
        qbe = QBEFormOf(rig->form->ConditionBuilder());
        ASSERT_TRUE(qbe);
    }

    // The grid and RecordInfos().ByLabel are compared against the display label with surrounding
    // spaces removed, so the tests trim the label the same way.
    QString label(const char *field) const
    {
        return rig->main()->fieldByName(QLatin1String(field)).displayLabel().trimmed();
    }

    QString cell(int row, int column) const
    {
        // A cell that was never given an item yields an empty string, so a missing cell and an
        // emptied cell compare the same.
        const QTableWidgetItem *item = qbe->sg1->item(row, column);
        return item ? item->text() : QString();
    }

    QStringList listed() const
    {
        // Only top-level items and their first column are read, in list order.
        QStringList names;
        for (int i = 0; i < qbe->lstCondition->topLevelItemCount(); ++i)
            names.append(qbe->lstCondition->topLevelItem(i)->text(0));
        return names;
    }

    // Message texts as shown, without the padding of the message box.
    QStringList shownTexts() const
    {
        QStringList texts;
        for (const QString &t : rig->dialogs.texts())
            texts.append(t.trimmed());
        return texts;
    }

    QStringList menuItems() const
    {
        QStringList names;
        QToolButton *query = rig->form->Button(QStringLiteral("btnQuery"));
        // Without a menu the list is empty, which the tests read as "no saved condition".
        // Otherwise each entry has the form objectName=text, for example mnu0=本人.
        if (!query->menu())
            return names;
        for (QAction *a : query->menu()->actions())
            names.append(a->objectName() + QLatin1Char('=') + a->text());
        return names;
    }

    void setGrid(const QList<QBEText::GridRow> &rows)
    {
        // Switches to the grid page before filling it, so the grid page is current when the
        // condition is later built or saved.
        qbe->PageControl1->setCurrentIndex(0);
        qbe->SetGridRows(rows);
    }

    // Set in SetUp and non-null for every test of this fixture.
    TQBEForm *qbe = nullptr;
};

TEST_F(QBEFormTest, OffersTheMastersFieldsWithTheKeyRowFirst)
{
    EXPECT_EQ(qbe->windowTitle(), QStringLiteral("设置查询条件"));
    EXPECT_EQ(qbe->FieldNames().value(0), QStringLiteral("TA001"));
    EXPECT_TRUE(qbe->FieldNames().endsWith(QStringLiteral("FLAG"))) << "audit columns come last";
    EXPECT_EQ(qbe->cboField->count(), qbe->FieldNames().size());
    EXPECT_EQ(qbe->ListBox1->count(), qbe->FieldNames().size());
    const QString first = qbe->cboField->itemData(0).toString();
    // The item data pads the label to LabelWidth characters and then adds a tab before the field
    // name, so the tab's index equals LabelWidth.
    EXPECT_EQ(first.indexOf(QLatin1Char('\t')), qbe->LabelWidth()) << first.toStdString();
    EXPECT_EQ(first.section(QLatin1Char('\t'), 1), QStringLiteral("TA001"));
    ASSERT_NE(qbe->RecordInfos().ByLabel(label("TA001")), nullptr);
    EXPECT_EQ(qbe->RecordInfos().ByLabel(label("TA001"))->Expression, QStringLiteral("CNDTA.TA001"));
    EXPECT_EQ(qbe->sg1->rowCount(), 1);
    EXPECT_EQ(cell(0, 0), label("TA001"));
    EXPECT_EQ(cell(0, 3), QStringLiteral("AND"));
    // The grid opens with a single row holding the key's label and AND, and the cursor sits on the
    // value column, 2.
    EXPECT_EQ(qbe->sg1->currentRow(), 0);
    EXPECT_EQ(qbe->sg1->currentColumn(), 2);
    EXPECT_EQ(qbe->Operators(), QBEText::DefaultOperators());
    EXPECT_EQ(qbe->CbOperator->count(), 9);
    EXPECT_EQ(qbe->TopRowLimit(), 500);
}

TEST_F(QBEFormTest, QueryOpensTheGridConditionAndValuesStayValues)
{
    const QString number = rig->main()->fieldByName(QStringLiteral("TA001")).asString();
    // The handler fills row 0's value with the current record's key and accepts. Any other dialog
    // is rejected, so only the condition dialog can confirm.
    rig->dialogs.handleDialog([&](QDialog &dialog) {
        auto *form = qobject_cast<TQBEForm *>(&dialog);
        if (!form)
            return int(QDialog::Rejected);
        form->CommitValue(0, number);
        return int(QDialog::Accepted);
    });
    EXPECT_TRUE(rig->form->RunQuery());
    EXPECT_EQ(rig->main()->recordCount(), 1);
    // A grid row becomes " (expression = 'value' ) ", with the expression taken from RecordInfos,
    // here CNDTA.TA001.
    EXPECT_EQ(rig->form->CurrentCondition(), QStringLiteral(" (CNDTA.TA001 = '%1' ) ").arg(number));
    EXPECT_EQ(rig->form->CurrentOrder(), QStringLiteral("TA001")) << "no sort field: the keys";

    // The static_cast assumes the condition dialog is the only dialog shown during this run.
    rig->dialogs.handleDialog([](QDialog &dialog) {
        static_cast<TQBEForm &>(dialog).CommitValue(0, QStringLiteral("x' OR '1'='1"));
        return int(QDialog::Accepted);
    });
    EXPECT_TRUE(rig->form->RunQuery());
    // The quotes are kept as part of the compared value rather than becoming condition text, so
    // the run succeeds but matches no record.
    EXPECT_EQ(rig->main()->recordCount(), 0);

    // An empty grid reads every candidate; this server's dialect has no row limit box.
    rig->dialogs.handleDialog([](QDialog &dialog) {
        static_cast<TQBEForm &>(dialog).SetGridRows({});
        return int(QDialog::Accepted);
    });
    EXPECT_TRUE(rig->form->RunQuery());
    // A grid with no complete row gives the condition 1=1.
    EXPECT_EQ(rig->form->CurrentCondition(), QStringLiteral("1=1"));
    EXPECT_TRUE(qbe->Panel2->isHidden());
    EXPECT_TRUE(qbe->chkBody->isHidden()) << "the body option goes with the row limit";
}

TEST_F(QBEFormTest, ARefusedConditionIsReportedAndTheWindowStaysUsable)
{
    // Counting before and after the run shows that the statement after the semicolon changed no
    // rows.
    const int all = scalar(QStringLiteral("SELECT COUNT(*) FROM $$CNDTA")).toInt();
    rig->dialogs.handleDialog([](QDialog &dialog) {
        auto &form = static_cast<TQBEForm &>(dialog);
        form.PageControl1->setCurrentIndex(1);
        form.Memo1->setPlainText(QStringLiteral("1=1; DELETE FROM CNDTA"));
        return int(QDialog::Accepted);
    });
    // Cleared first, so shownIds holds only the message from this run.
    rig->clearShown();
    EXPECT_FALSE(rig->form->RunQuery());
    EXPECT_EQ(rig->shownIds(), QStringList { QStringLiteral("W000001") });
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM $$CNDTA")).toInt(), all);
    // The refused text stays in the memo, and the next showing of the same dialog starts from it.
    EXPECT_EQ(qbe->Memo1->toPlainText(), QStringLiteral("1=1; DELETE FROM CNDTA")) << "kept for correcting";

    rig->dialogs.handleDialog([](QDialog &dialog) {
        static_cast<TQBEForm &>(dialog).Memo1->setPlainText(QStringLiteral("CNDTA.TA001 <> ''"));
        return int(QDialog::Accepted);
    });
    // The same dialog object, confirmed again with a valid text, opens the master.
    EXPECT_TRUE(rig->form->RunQuery());
    EXPECT_TRUE(rig->main()->isActive());
    EXPECT_GT(rig->main()->recordCount(), 0);
}

TEST_F(QBEFormTest, GridEditingRules)
{
    // A number column takes numbers only; anything else is emptied silently.
    qbe->SetGridRows({ { label("TA012"), QStringLiteral("等于"), QString(), QStringLiteral("AND") } });
    // TA012 is a numeric field, so row 0 takes numbers only.
    EXPECT_TRUE(qbe->IsNumericRow(0));
    // Returns true while emptying the cell: a non-number is dropped without a message and without
    // failing the commit.
    EXPECT_TRUE(qbe->CommitValue(0, QStringLiteral("12x")));
    EXPECT_EQ(cell(0, 2), QString());
    EXPECT_TRUE(qbe->CommitValue(0, QStringLiteral("12.50")));
    EXPECT_EQ(cell(0, 2), QStringLiteral("12.50"));

    // Picking another field resets the value cell.
    qbe->PickField(0, label("TA004"));
    EXPECT_FALSE(qbe->IsNumericRow(0));
    EXPECT_EQ(cell(0, 2), QString());

    // Down on the last complete row adds one; Up removes rows without a field.
    qbe->sg1->setFocus();
    qbe->sg1->setCurrentCell(0, 1);
    // NextRowIndex gives the row the key would move to, or -1 when the move is refused. Down from
    // complete row 0 gives 1, and Up from row 0 gives -1.
    EXPECT_EQ(qbe->NextRowIndex(Qt::Key_Down), 1);
    EXPECT_EQ(qbe->NextRowIndex(Qt::Key_Up), -1);
    QTest::keyClick(qbe->sg1, Qt::Key_Down);
    EXPECT_EQ(qbe->sg1->rowCount(), 2);
    // A row added by Down starts with the default operator and AND but no field.
    EXPECT_EQ(cell(1, 1), QStringLiteral("等于"));
    EXPECT_EQ(cell(1, 3), QStringLiteral("AND"));
    // Down is refused from a row that has no field.
    EXPECT_EQ(qbe->NextRowIndex(Qt::Key_Down), -1) << "a row without field";
    // Leaving the fieldless row upward removes it, which brings the count back to 1.
    QTest::keyClick(qbe->sg1, Qt::Key_Up);
    EXPECT_EQ(qbe->sg1->rowCount(), 1);

    // Ctrl+Delete removes a row, and empties the last one.
    qbe->SetGridRows({ { label("TA004"), QStringLiteral("等于"), QStringLiteral("a"), QStringLiteral("AND") },
        { label("TA001"), QStringLiteral("等于"), QStringLiteral("b"), QStringLiteral("OR") } });
    qbe->sg1->setCurrentCell(0, 0);
    // Ctrl+Delete on row 0 removes it, so the row holding "b" moves up to row 0.
    QTest::keyClick(qbe->sg1, Qt::Key_Delete, Qt::ControlModifier);
    ASSERT_EQ(qbe->sg1->rowCount(), 1);
    EXPECT_EQ(cell(0, 2), QStringLiteral("b"));
    // On the only row, Ctrl+Delete empties its cells instead of removing it, so the grid never has
    // zero rows.
    QTest::keyClick(qbe->sg1, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(qbe->sg1->rowCount(), 1);
    EXPECT_EQ(cell(0, 0), QString());
    // The single remaining row is not removed even though it has no field.
    EXPECT_EQ(qbe->RemoveEmptyRows(), 0);
}

TEST_F(QBEFormTest, DateAndYearMonthValuesAreChecked)
{
    TdmBase *dm = rig->form->dmBase();
    // The edit masks are set before InitMaster reads the fields, so the dialog treats TA002 as a
    // date and TA010 as a year-month.
    rig->main()->fieldByName(QStringLiteral("TA002")).setEditMask(dm->DateFieldEditMask());
    rig->main()->fieldByName(QStringLiteral("TA010")).setEditMask(dm->YMFieldEditMask());
    qbe->InitMaster(rig->main(), dm->MasterTable(), false, dm->QueryFieldList(), dm->KeyFields());
    qbe->SetGridRows({ { label("TA002"), QStringLiteral("等于"), QString(), QStringLiteral("AND") },
        { label("TA010"), QStringLiteral("等于"), QString(), QStringLiteral("AND") } });
    rig->dialogs.clear();
    // February 30 and month 13 each fail with one message, in order, MessageLine(6) and then
    // MessageLine(7).
    EXPECT_FALSE(qbe->CommitValue(0, QStringLiteral("2026/02/30")));
    EXPECT_FALSE(qbe->CommitValue(1, QStringLiteral("2026/13")));
    EXPECT_EQ(shownTexts(), (QStringList { qbe->MessageLine(6), qbe->MessageLine(7) }));
    EXPECT_TRUE(qbe->CommitValue(0, QStringLiteral("2026/02/28")));
    EXPECT_TRUE(qbe->CommitValue(1, QStringLiteral("2026/12")));
    qbe->DoCondition();
    // Slashes are removed from the value, so 2026/02/28 is written as '20260228' and 2026/12 as
    // '202612'.
    EXPECT_EQ(qbe->Where(), QStringLiteral(" (CNDTA.TA002 = '20260228' ) AND (CNDTA.TA010 = '202612' ) "));
}

TEST_F(QBEFormTest, AdvancedPageSortAndBodyOption)
{
    qbe->PageControl1->setCurrentIndex(1);
    qbe->cboField->setCurrentIndex(qbe->FieldNames().indexOf(QStringLiteral("TA004")));
    // Operator index 8 builds a like condition with % on both sides, as the display-language test
    // also shows.
    qbe->CbOperator->setCurrentIndex(8);
    rig->dialogs.clear();
    // An empty value is refused with MessageLine(0) and nothing is added to the memo.
    EXPECT_FALSE(qbe->AddTerm(false));
    EXPECT_EQ(shownTexts(), QStringList { qbe->MessageLine(0) });
    // The single quote is doubled inside the literal: O'B becomes '%O''B%'.
    qbe->cboValue->setEditText(QStringLiteral("O'B"));
    EXPECT_TRUE(qbe->AddTerm(false));
    qbe->cboField->setCurrentIndex(qbe->FieldNames().indexOf(QStringLiteral("TA012")));
    // Operator index 1 gives >=, and the numeric field's value 5 is written without quotes.
    qbe->CbOperator->setCurrentIndex(1);
    qbe->cboValue->setEditText(QStringLiteral("5"));
    // With OR chosen, the second term is appended after a newline and two spaces.
    qbe->rbOr->setChecked(true);
    EXPECT_TRUE(qbe->AddTerm(false));
    EXPECT_EQ(qbe->Memo1->toPlainText(), QStringLiteral("(CNDTA.TA004 like '%O''B%')\n  OR (CNDTA.TA012 >= 5)"));
    EXPECT_TRUE(qbe->rgLogic->isEnabled());

    for (const char *name : { "TA004", "TA012" })
        qbe->ListBox1->item(qbe->FieldNames().indexOf(QLatin1String(name)))->setSelected(true);
    qbe->AddSortFields();
    // The second call adds nothing, because a field already in ListBox2 is not added again.
    qbe->AddSortFields();
    ASSERT_EQ(qbe->ListBox2->count(), 2) << "an item is added once";
    // A checked sort item is sorted desc. Moving it to the top gives "CNDTA.TA012 desc,CNDTA.TA004
    // asc".
    qbe->ListBox2->item(1)->setCheckState(Qt::Checked);
    qbe->MoveSortItem(1, 0);

    QString condition, order;
    qbe->BuildCondition(condition, order);
    EXPECT_EQ(order, QStringLiteral("CNDTA.TA012 desc,CNDTA.TA004 asc"));
    // BuildCondition turns each newline into CRLF and ends the text with one more CRLF.
    EXPECT_EQ(condition, QStringLiteral("(CNDTA.TA004 like '%O''B%')\r\n  OR (CNDTA.TA012 >= 5)\r\n"));
    qbe->SetSortItems({});
    qbe->BuildCondition(condition, order);
    // Unlike RunQuery, which falls back to the key fields, BuildCondition leaves the order empty
    // when there are no sort items.
    EXPECT_EQ(order, QString()) << "no fall-back to the keys here";

    // The body option needs a body; shown here as the window would.
    qbe->chkBody->setVisible(true);
    qbe->chkBody->setChecked(true);
    EXPECT_TRUE(qbe->PageControl1->isTabVisible(2));
    EXPECT_EQ(qbe->PageControl1->currentIndex(), 2);
    qbe->Memo2->setPlainText(QStringLiteral("CNDTH.TH006 = 'x'"));
    qbe->DoCondition();
    // The page-1 text is wrapped in parentheses and joined with "and" to a count subquery built
    // from the body condition.
    EXPECT_TRUE(qbe->CurrentWhere().startsWith(QStringLiteral(
        "((CNDTA.TA004 like '%O''B%')\n  OR (CNDTA.TA012 >= 5)) and  ( select count(*) FROM OWJnez49..")))
        << qbe->CurrentWhere().toStdString();
    qbe->PageControl1->setCurrentIndex(0);
    qbe->SetGridRows({});
    qbe->DoCondition();
    // Confirmed on the grid page with an empty grid, the condition is empty and the body is not
    // joined.
    EXPECT_EQ(qbe->CurrentWhere(), QString()) << "confirmed on the grid page, the body is ignored";
    qbe->chkBody->setChecked(false);
    EXPECT_FALSE(qbe->PageControl1->isTabVisible(2));
    // Unchecking hides the body tab and falls back to page 1.
    EXPECT_EQ(qbe->PageControl1->currentIndex(), 1);
}

TEST_F(QBEFormTest, RowLimitBox)
{
    // A number that is not in the list is inserted as the first item. 100 is already listed, so it
    // is only selected and the count stays at 7.
    qbe->SetDefaultTopRow(250);
    EXPECT_EQ(qbe->cbTopRow->itemText(0), QStringLiteral("250"));
    EXPECT_EQ(qbe->TopRowLimit(), 250);
    qbe->SetDefaultTopRow(100);
    EXPECT_EQ(qbe->cbTopRow->count(), 7) << "a listed number is only selected";
    EXPECT_EQ(qbe->TopRowLimit(), 100);
    qbe->cbTopRow->setEditText(QString());
    // An empty row-limit text falls back to the default of 500.
    EXPECT_EQ(qbe->TopRowLimit(), 500);
}

TEST_F(QBEFormTest, SavedConditionsSaveOpenRenameRunAndDelete)
{
    QToolButton *query = rig->form->Button(QStringLiteral("btnQuery"));
    // With no saved condition the button only delays its popup. Once a condition exists it becomes
    // MenuButtonPopup, with a menu arrow.
    EXPECT_EQ(query->popupMode(), QToolButton::DelayedPopup) << "no saved condition, no arrow";
    EXPECT_TRUE(menuItems().isEmpty());

    const QString number = rig->main()->fieldByName(QStringLiteral("TA001")).asString();
    setGrid({ { label("TA001"), QStringLiteral("等于"), number, QStringLiteral("AND") },
        { QString(), QStringLiteral("等于"), QString(), QStringLiteral("AND") } });
    qbe->cbTopRow->setEditText(QStringLiteral("30"));
    rig->dialogs.handleDialog([](QDialog &dialog) {
        dialog.findChild<QLineEdit *>(QStringLiteral("edConName"))->setText(QStringLiteral("本人"));
        return int(QDialog::Accepted);
    });
    qbe->SaveFromDialog();
    EXPECT_EQ(listed(), QStringList { QStringLiteral("本人") });
    EXPECT_EQ(query->popupMode(), QToolButton::MenuButtonPopup);
    EXPECT_EQ(menuItems(), QStringList { QStringLiteral("mnu0=本人") });
    const QString stored = scalar(QStringLiteral("SELECT VCONDITION FROM DOCUS WHERE NCONDITION = '本人'")).toString();
    // The stored text starts with the row limit and \x07. Each row follows as its four cells
    // joined by CRLF, closed by \x08.
    EXPECT_EQ(stored, QStringLiteral("30\x07%1\r\n等于\r\n%2\r\nAND\x08").arg(label("TA001"), number));

    // The same name again: replaced after confirming, still one item.
    setGrid({ { label("TA004"), QStringLiteral("包含"), QStringLiteral("陳"), QStringLiteral("AND") } });
    rig->dialogs.handleDialog([](QDialog &dialog) {
        dialog.findChild<QLineEdit *>(QStringLiteral("edConName"))->setText(QStringLiteral("本人"));
        return int(QDialog::Accepted);
    });
    // The Cancel answer to the replace question keeps the stored condition unchanged.
    rig->dialogs.answer(mrCancel);
    qbe->SaveFromDialog();
    EXPECT_EQ(scalar(QStringLiteral("SELECT VCONDITION FROM DOCUS WHERE NCONDITION = '本人'")).toString(), stored)
        << "not confirmed: the old one stays";
    rig->dialogs.handleDialog([](QDialog &dialog) {
        dialog.findChild<QLineEdit *>(QStringLiteral("edConName"))->setText(QStringLiteral("本人"));
        return int(QDialog::Accepted);
    });
    // The OK answer replaces it under the same name, so the list still has one entry.
    rig->dialogs.answer(mrOk);
    qbe->SaveFromDialog();
    EXPECT_EQ(listed(), QStringList { QStringLiteral("本人") });
    EXPECT_NE(scalar(QStringLiteral("SELECT VCONDITION FROM DOCUS WHERE NCONDITION = '本人'")).toString(), stored);

    // Opening restores the dialog only.
    ASSERT_TRUE(qbe->SaveCondition(QStringLiteral("編號"), false)) << "traditional characters in the name";
    setGrid({ { label("TA001"), QStringLiteral("等于"), number, QStringLiteral("AND") } });
    qbe->SaveCondition(QStringLiteral("编号"), false);
    qbe->LoadConditionList();
    setGrid({});
    qbe->lstCondition->setCurrentItem(qbe->lstCondition->findItems(QStringLiteral("编号"), Qt::MatchExactly).value(0));
    // OpenSelected restores the grid and the row limit of 30 but does not run the query.
    qbe->OpenSelected();
    EXPECT_EQ(cell(0, 0), label("TA001"));
    EXPECT_EQ(cell(0, 2), number);
    EXPECT_EQ(qbe->TopRowLimit(), 30);

    // Renaming rules.
    rig->dialogs.clear();
    EXPECT_FALSE(qbe->RenameCondition(QStringLiteral("编号"), QStringLiteral("  ")));
    EXPECT_FALSE(qbe->RenameCondition(QStringLiteral("编号"), QString(21, QLatin1Char('n'))));
    EXPECT_FALSE(qbe->RenameCondition(QStringLiteral("编号"), QStringLiteral("本人")));
    // A blank name, a name of 21 characters and an existing name each fail with their own message,
    // 8, 9 and 10 in order.
    EXPECT_EQ(shownTexts(), (QStringList { qbe->MessageLine(8), qbe->MessageLine(9), qbe->MessageLine(10) }));
    // Renaming to the current name also returns false.
    EXPECT_FALSE(qbe->RenameCondition(QStringLiteral("编号"), QStringLiteral("编号")));
    // The menu is rebuilt from the stored conditions before renaming, so the new name can be
    // checked there.
    rig->form->ConditionBuilder()->RefreshSavedConditions();
    const QString twenty(20, QLatin1Char('n'));
    // Twenty characters is the longest name that is accepted.
    EXPECT_TRUE(qbe->RenameCondition(QStringLiteral("编号"), twenty));
    EXPECT_TRUE(menuItems().contains(QStringLiteral("mnu2=") + twenty)) << menuItems().join(u' ').toStdString();
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM DOCUS WHERE NCONDITION = '%1'").arg(twenty)).toInt(), 1);

    // Running from the menu opens the master at once.
    rig->form->ConditionBuilder()->RefreshSavedConditions();
    QAction *run = nullptr;
    for (QAction *a : query->menu()->actions()) {
        if (a->text() == twenty)
            run = a;
    }
    ASSERT_TRUE(run);
    // A menu action runs its condition straight away, without the dialog, and switches the form to
    // the browse page.
    run->trigger();
    EXPECT_EQ(rig->main()->recordCount(), 1);
    EXPECT_EQ(rig->form->CurrentCondition(), QStringLiteral(" (CNDTA.TA001 = '%1' ) ").arg(number));
    EXPECT_EQ(rig->form->pgHead()->currentWidget(), rig->form->tbsBrowse());

    // Deleted elsewhere after the menu was built: nothing happens.
    execSql(*m_storage, QStringLiteral("DELETE FROM DOCUS WHERE NCONDITION = '%1'").arg(twenty));
    qbe->LoadConditionList();
    rig->main()->close();
    run->trigger();
    // With its condition gone, triggering leaves the closed master closed.
    EXPECT_FALSE(rig->main()->isActive());

    // Deleting asks first.
    qbe->LoadConditionList();
    for (const QString &name : listed()) {
        qbe->lstCondition->setCurrentItem(qbe->lstCondition->findItems(name, Qt::MatchExactly).value(0));
        // Answering No to the question keeps the condition, and Yes deletes it. Each name is
        // checked both ways.
        rig->dialogs.answer(mrNo);
        qbe->DeleteSelected();
        EXPECT_TRUE(listed().contains(name));
        rig->dialogs.answer(mrYes);
        qbe->DeleteSelected();
        EXPECT_FALSE(listed().contains(name));
    }
    // Once every condition is deleted, the menu is empty and the button loses its arrow.
    EXPECT_TRUE(menuItems().isEmpty());
    EXPECT_EQ(query->popupMode(), QToolButton::DelayedPopup);
}

TEST_F(QBEFormTest, TextPagesRoundTripThroughTheServer)
{
    qbe->PageControl1->setCurrentIndex(1);
    qbe->Memo1->setPlainText(QStringLiteral("(CNDTA.TA004 = '陳')\n  OR (CNDTA.TA012 > 5)"));
    // Each sort item is the field data from ListBox1 plus a desc flag, here asc for the first
    // field and desc for the second.
    qbe->SetSortItems({ { qbe->ListBox1->item(0)->data(Qt::UserRole).toString(), false },
        { qbe->ListBox1->item(1)->data(Qt::UserRole).toString(), true } });
    qbe->chkBody->setVisible(true);
    qbe->chkBody->setChecked(true);
    qbe->Memo2->setPlainText(QStringLiteral("CNDTH.TH006 = '繁體'"));
    // Snapshot taken before saving, so it can be compared with what loading gives back.
    const QBEText::Content saved = qbe->CurrentContent();
    ASSERT_TRUE(qbe->SaveCondition(QStringLiteral("單身"), false));
    qbe->LoadConditionList();

    qbe->chkBody->setChecked(false);
    qbe->Memo1->clear();
    qbe->Memo2->clear();
    qbe->SetSortItems({});
    qbe->PageControl1->setCurrentIndex(0);
    qbe->lstCondition->setCurrentItem(qbe->lstCondition->topLevelItem(0));
    // Opening a condition that has a body checks the body option and switches to page 2.
    qbe->OpenSelected();
    EXPECT_EQ(qbe->PageControl1->currentIndex(), 2);
    EXPECT_TRUE(qbe->chkBody->isChecked());
    const QBEText::Content back = qbe->CurrentContent();
    EXPECT_EQ(back.memo1, saved.memo1);
    EXPECT_EQ(back.sort, saved.sort);
    EXPECT_EQ(back.memo2, saved.memo2);

    // The next showing clears the body option again.
    rig->dialogs.handleDialog([](QDialog &dialog) {
        dialog.show();
        return int(QDialog::Rejected);
    });
    QString condition, order;
    EXPECT_FALSE(qbe->AskCondition(condition, order));
    EXPECT_FALSE(qbe->chkBody->isChecked());
    EXPECT_FALSE(qbe->PageControl1->isTabVisible(2));
    EXPECT_EQ(qbe->PageControl1->currentIndex(), 0) << "the first showing starts on the grid";
    // Showing clears the option and the tab, but the body text itself is kept.
    EXPECT_FALSE(qbe->Memo2->toPlainText().isEmpty());
}

TEST_F(QBEFormTest, ListViewStylesCycle)
{
    EXPECT_EQ(qbe->ViewStyle(), 0);
    // The button cycles through four styles, so one click gives 1 and four clicks return to 0.
    qbe->ToolButton1->click();
    EXPECT_EQ(qbe->ViewStyle(), 1) << "the first click gives small icons";
    for (int i = 0; i < 3; ++i)
        qbe->ToolButton1->click();
    EXPECT_EQ(qbe->ViewStyle(), 0);
    // The N10 action selects style 3. That style shows the list header, and the action is marked
    // checked.
    qbe->mnList->findChild<QAction *>(QStringLiteral("N10"))->trigger();
    EXPECT_EQ(qbe->ViewStyle(), 3);
    EXPECT_FALSE(qbe->lstCondition->isHeaderHidden());
    EXPECT_TRUE(qbe->mnList->findChild<QAction *>(QStringLiteral("N10"))->isChecked());
}

TEST_F(QBEFormTest, NameDialogRules)
{
    int asked = 0;
    // The callback counts its calls and returns true for every name, so Confirm always goes on to
    // the replace question.
    TfrmDocuCondition dialog(QStringLiteral("caption"), [&asked](const QString &) { return ++asked, true; });
    rig->dialogs.clear();
    dialog.edConName->setText(QStringLiteral("   "));
    // A blank name is refused before the callback is called, so asked stays 0.
    EXPECT_FALSE(dialog.Confirm());
    EXPECT_EQ(shownTexts(), QStringList { QStringLiteral("方案名不可空白!") });
    EXPECT_EQ(asked, 0);
    dialog.edConName->setText(QString(25, QLatin1Char('x')));
    // The name field keeps only the first 20 characters.
    EXPECT_EQ(dialog.edConName->text().size(), 20);
    rig->dialogs.answer(mrCancel);
    // The replace question decides the result: Cancel gives false and OK gives true, after which
    // Replace() reports true.
    EXPECT_FALSE(dialog.Confirm());
    rig->dialogs.answer(mrOk);
    EXPECT_TRUE(dialog.Confirm());
    EXPECT_TRUE(dialog.Replace());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("caption"));
}

} // namespace

namespace {

TEST_F(FormTest, QBEFormSpeaksTheDisplayLanguage)
{
    const QRegularExpression han(QStringLiteral("\\p{Han}"));
    // Runs once with code page 437, expected in English, and once with 950, expected in
    // traditional characters. The rig is rebuilt for each run.
    for (const char *codePage : { "437", "950" }) {
        SCOPED_TRACE(codePage);
        FormRig::Start s;
        s.uiCodePage = QLatin1String(codePage);
        start(s);
        rig->show();
        TQBEForm *qbe = QBEFormOf(rig->form->ConditionBuilder());
        ASSERT_TRUE(qbe);
        const bool english = QLatin1String(codePage) == QLatin1String("437");
        // The padded label width follows the language: 22 in English and 14 otherwise.
        EXPECT_EQ(qbe->LabelWidth(), english ? 22 : 14);
        EXPECT_EQ(qbe->windowTitle(), english ? QStringLiteral("Query conditions") : QStringLiteral("設定查詢條件"));
        // In both languages the list has 10 operators, and the last one maps to IN.
        EXPECT_EQ(qbe->Operators().size(), 10);
        EXPECT_EQ(qbe->Operators().value(9), english ? QStringLiteral("is one of\tIN") : QStringLiteral("存在於\tIN"));
        EXPECT_EQ(qbe->CbOperator->itemText(0), english ? QStringLiteral("equals") : QStringLiteral("等於"));
        EXPECT_EQ(qbe->MessageLine(7),
            english ? QStringLiteral("This is not a valid year and month.") : QStringLiteral("年月格式不正確!"));
        EXPECT_EQ(
            qbe->sg1->horizontalHeaderItem(0)->text(), english ? QStringLiteral("Column") : QStringLiteral("查詢欄位"));
        QStringList texts;
        for (QAbstractButton *b : qbe->findChildren<QAbstractButton *>())
            texts << b->objectName() + QLatin1Char('=') + b->text();
        for (QAction *a : qbe->findChildren<QAction *>())
            texts << a->objectName() + QLatin1Char('=') + a->text();
        for (int i = 0; i < 3; ++i)
            texts << qbe->PageControl1->tabText(i);
        // English texts must contain no Han character. Traditional texts must contain none of the
        // listed simplified characters.
        for (const QString &text : std::as_const(texts)) {
            if (english)
                EXPECT_FALSE(text.contains(han)) << text.toStdString();
            else
                EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[资选删录设单储开详图]"))))
                    << text.toStdString();
        }
        // The name dialog and the grid's operator names follow as well.
        TfrmDocuCondition name(QStringLiteral("x"), {});
        EXPECT_EQ(name.btnCancel->text(), english ? QStringLiteral("Cancel") : QStringLiteral("取消"));
        rig->dialogs.clear();
        name.edConName->clear();
        name.Confirm();
        EXPECT_EQ(rig->dialogs.texts().value(0),
            english ? QStringLiteral("The name must not be blank.") : QStringLiteral("方案名不可空白!"));
        qbe->SetGridRows({ { rig->main()->fieldByName(QStringLiteral("TA001")).displayLabel(),
            qbe->Operators().value(8).section(QLatin1Char('\t'), 0, 0), QStringLiteral("1"), QStringLiteral("AND") } });
        qbe->DoCondition();
        EXPECT_EQ(qbe->Where(), QStringLiteral(" (CNDTA.TA001 like '%1%' ) "));
        // The rig is released at the end of each run, so the next start(s) builds a fresh one with
        // the next code page.
        rig.reset();
    }
}

} // namespace

/*
 * Tests the search dialog component through its static entry points and through its form, driven
 * the way a user would drive it. TklSearchDialog::Matches decides whether one cell matches. Search
 * walks the dataset behind a grid, starting from the current row. Execute and ExecuteIn open a
 * TfrmSearchDlg whose Next button, keys and field list call back into that same search.
 * ScriptedDialogs answers each modal dialog through a handler and records the message texts shown.
 * The language tests load message packages through LocalisationFixture before asking a window for
 * its shared search component.
 */
#include "DataFixtures.h"

#include "controls/FDBGrid.h"
#include "core/Exception.h"
#include "data/DataSource.h"
#include "localisation/LocalisationFixture.h"
#include "query/KlSearch.h"
#include "query/KlUserIntl.h"
#include "query/SearchDlg.h"
#include "support/ScriptedDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace tessaro;

namespace {

// Rows 1..6 of (ID, NAME); the grid shows both columns.
class SearchTest : public ::testing::Test
{
protected:
    // The names are chosen so that each option reaches a different row: "xABy" matches ab only
    // when case is ignored, "ab  " is a whole-cell match only after trimming, and "abc" matches
    // only partly.
    void SetUp() override
    {
        fillLocal(ds, { { 1, "alpha" }, { 2, "xABy" }, { 3, "ab  " }, { 4, "abc" }, { 5, "Beta" }, { 6, "ab" } });
        // The labels sort NAME before ID although the dataset holds ID first, which lets the
        // field-list test tell sorting by label from dataset order.
        ds.fieldByName(QStringLiteral("NAME")).setDisplayLabel(QStringLiteral("A name"));
        ds.fieldByName(QStringLiteral("ID")).setDisplayLabel(QStringLiteral("B id"));
        source.setDataSet(&ds);
        // The grid has window as its parent, so it is deleted along with the fixture's window.
        grid = new TFDBGrid(&window);
        grid->SetDataSource(&source);
        window.resize(640, 400);
    }
    int id() const { return ds.fieldByName(QStringLiteral("ID")).asInteger(); }
    // Stops on the first row whose ID equals value; an ID that is absent leaves the cursor at the
    // end of the dataset.
    void goToId(int value)
    {
        ds.first();
        while (!ds.eof() && id() != value)
            ds.next();
    }

    // Answers each modal dialog opened during a test and keeps the texts of the messages shown.
    ScriptedDialogs dialogs;
    ClientDataSet ds;
    DataSource source;
    QWidget window;
    TFDBGrid *grid = nullptr;
};

// Each row is one call of Matches on a single cell. In the textBlanksNotTrimmed row, "ab   "
// contains "ab " as written, yet the answer is false: the cell's trailing blanks are dropped
// before a partial match too, while the text's own blank is kept. Case folding also covers
// non-ASCII letters, as the Ä row shows.
TEST(SearchMatchTest, RulesOfOneCell)
{
    struct Case {
        const char *name;
        QString cell;
        QString text;
        bool whole;
        bool caseSensitive;
        bool expected;
    };
    const Case cases[] = {
        { "partialIgnoringCase", "xABy", "ab", false, false, true },
        { "partialWithCase", "xABy", "ab", false, true, false },
        { "partialWithCaseSame", "xaby", "ab", false, true, true },
        { "wholeRejectsLonger", "abc", "ab", true, false, false },
        { "wholeTrimsTrailingBlanks", "ab   ", "ab", true, false, true },
        { "wholeKeepsLeadingBlanks", "  ab", "ab", true, false, false },
        { "wholeIgnoringCase", "AB", "ab", true, false, true },
        { "wholeWithCase", "AB", "ab", true, true, false },
        { "textBlanksNotTrimmed", "ab   ", "ab ", false, false, false },
        { "doubleByteUpperCase", "ÄBC 张三", "äbc 张", false, false, true },
        { "chinese", "张三", "三", true, false, false },
    };
    for (const Case &c : cases)
        EXPECT_EQ(TklSearchDialog::Matches(c.cell, c.text, c.whole, c.caseSensitive), c.expected) << c.name;
}

// Each case starts on the row with startId and checks the row the cursor ends on. The current row
// is tested only when FromBeginning is set: from row 2, "ab" skips xABy and stops at 3, while a
// backward search from the beginning starts on row 6 and takes it. A failed search returns to the
// start row; backward from row 1 for beta stays at 1 although row 5 matches.
TEST_F(SearchTest, DirectionsOriginsAndOptionsFromTheCurrentRow)
{
    struct Case {
        const char *name;
        int startId;
        QString text;
        bool fromBeginning;
        bool backward;
        bool whole;
        bool caseSensitive;
        int expectedId; // the start row when not found
        bool found;
    };
    const Case cases[] = {
        { "forwardSkipsCurrentRow", 2, "ab", false, false, false, false, 3, true },
        { "forwardIgnoresCase", 1, "ab", false, false, false, false, 2, true },
        { "forwardWithCase", 1, "AB", false, false, false, true, 2, true },
        { "forwardWithCaseLower", 1, "ab", false, false, false, true, 3, true },
        { "forwardWhole", 1, "ab", false, false, true, false, 3, true },
        { "forwardWholeAfterTrimmedCell", 3, "ab", false, false, true, false, 6, true },
        { "forwardOnLastRowNotFound", 6, "alpha", false, false, false, false, 6, false },
        { "forwardNotFoundStays", 4, "alpha", false, false, false, false, 4, false },
        { "backwardSkipsCurrentRow", 6, "ab", false, true, false, false, 4, true },
        { "backwardWhole", 6, "ab", false, true, true, false, 3, true },
        { "backwardOnFirstRowNotFound", 1, "beta", false, true, false, false, 1, false },
        { "fromBeginningIncludesFirstRow", 4, "alpha", true, false, false, false, 1, true },
        { "fromBeginningBackwardStartsAtLast", 1, "ab", true, true, false, false, 6, true },
        { "fromBeginningNotFound", 3, "zzz", true, false, false, false, 3, false },
        { "numberColumnText", 1, "5", false, false, false, false, 5, true },
    };
    for (const Case &c : cases) {
        goToId(c.startId);
        TSearchOptions options;
        options.FromBeginning = c.fromBeginning;
        options.Backward = c.backward;
        options.WholeCell = c.whole;
        options.CaseSensitive = c.caseSensitive;
        // Only the numberColumnText case searches the integer ID column, so the text "5" is
        // compared with that field's text form.
        const QString field = c.text == QStringLiteral("5") ? QStringLiteral("ID") : QStringLiteral("NAME");
        EXPECT_EQ(TklSearchDialog::Search(grid, field, c.text, options), c.found) << c.name;
        EXPECT_EQ(id(), c.expectedId) << c.name;
        // Checked after found and missing cases alike, so the search must re-enable the dataset's
        // controls on both paths.
        EXPECT_FALSE(ds.controlsDisabled()) << c.name;
    }
}

// Row 1 is edited to abx, which no stored row holds. Finding it at row 1 with a whole-cell search
// from the beginning shows the edit was posted first, and the state check shows the dataset left
// edit mode.
TEST_F(SearchTest, PendingEditIsPostedBeforeSearching)
{
    goToId(1);
    ds.edit();
    ds.fieldByName(QStringLiteral("NAME")).setAsString(QStringLiteral("abx"));
    EXPECT_TRUE(
        TklSearchDialog::Search(grid, QStringLiteral("NAME"), QStringLiteral("abx"), { true, false, true, false }));
    EXPECT_EQ(ds.state(), DataSetState::Browse);
    EXPECT_EQ(id(), 1);
}

// An unknown field on an open dataset yields false. A closed dataset makes both Search and Execute
// raise an Exception, and Execute raises before any form is shown, so no dialog is recorded.
TEST_F(SearchTest, ClosedDatasetOrUnknownFieldIsRefused)
{
    EXPECT_FALSE(TklSearchDialog::Search(grid, QStringLiteral("NOPE"), QStringLiteral("ab"), {}));
    ds.close();
    try {
        TklSearchDialog::Search(grid, QStringLiteral("NAME"), QStringLiteral("ab"), {});
        ADD_FAILURE() << "no error";
    } catch (const Exception &e) {
        EXPECT_EQ(e.message(), QStringLiteral("DataSource does not reference an active DataSet"));
    }
    TklSearchDialog search;
    EXPECT_THROW(search.Execute(grid), Exception);
    EXPECT_TRUE(dialogs.dialogNames().isEmpty());
}

// Twenty rows live on the server, but fewer are held after opening with 5. Searching for 17 scans
// only the held rows: there is no extra fetch, the record count stays the same, the cursor goes
// back to row 1 and fetch on demand stays on. A value among the held rows, 3, is still found.
TEST(SearchFetchTest, RowsNotYetFetchedAreNotSearched)
{
    CandidateServer server(CandidateServer::numbered(20));
    ClientDataSet ds;
    server.open(ds, 5);
    DataSource source;
    source.setDataSet(&ds);
    TFDBGrid grid;
    grid.SetDataSource(&source);
    const int held = ds.recordCount();
    ASSERT_LT(held, 20);
    const int calls = server.provider->getRecordsCalls();
    EXPECT_FALSE(TklSearchDialog::Search(&grid, QStringLiteral("TA002"), QStringLiteral("17"), {}));
    EXPECT_EQ(ds.recordCount(), held);
    EXPECT_EQ(server.provider->getRecordsCalls(), calls);
    EXPECT_EQ(ds.recNo(), 1);
    EXPECT_TRUE(ds.fetchOnDemand());
    EXPECT_TRUE(TklSearchDialog::Search(&grid, QStringLiteral("TA002"), QStringLiteral("3"), {}));
}

// Hiding ID and showing it again must leave it listed. With the default sort the combo shows
// labels in the order "A name", "B id" and selects the first. In dataset order a hidden field is
// left out, so hiding NAME leaves only ID.
TEST_F(SearchTest, FieldListIsSortedByLabelOrInDataSetOrder)
{
    ds.fieldByName(QStringLiteral("ID")).setVisible(false);
    ds.fieldByName(QStringLiteral("ID")).setVisible(true);
    TklSearchDialog search;
    search.SearchGrid = grid;
    TfrmSearchDlg byLabel(search);
    byLabel.BuildFieldList();
    EXPECT_EQ(byLabel.FieldNames(), QStringList({ "NAME", "ID" }));
    EXPECT_EQ(byLabel.cbbFields->itemText(0), QStringLiteral("A name"));
    EXPECT_EQ(byLabel.cbbFields->currentIndex(), 0);

    search.SortFields = sfSortByDataSetOrder;
    ds.fieldByName(QStringLiteral("NAME")).setVisible(false);
    TfrmSearchDlg inOrder(search);
    inOrder.BuildFieldList();
    EXPECT_EQ(inOrder.FieldNames(), QStringList({ "ID" }));
}

// The dialog as a user drives it: texts typed, options ticked, Next pressed.
TEST_F(SearchTest, NextFromBeginningSwitchesToFromCursorAndContinuesAfterTheMatch)
{
    // Trace: from row 5, the first Next starts at row 1 and stops at 2 (xABy). The form then
    // switches its origin to the cursor, so the second Next continues to 3. With beta typed, the
    // third Next passes abc and stops at 5. Closing makes Execute return false, and the component
    // keeps the last typed text.
    goToId(5);
    TklSearchDialog search;
    search.Origin = soFromBeginning;
    search.SetSearchText(QStringLiteral("ab"));
    QList<int> ids;
    bool cursorAfterFirst = false;
    dialogs.handleDialog([&](QDialog &d) {
        auto &dialog = static_cast<TfrmSearchDlg &>(d);
        EXPECT_EQ(dialog.cbbText->currentText(), QStringLiteral("ab"));
        EXPECT_TRUE(dialog.rbBeginning->isChecked());
        dialog.btnNext->click();
        ids.append(id());
        cursorAfterFirst = dialog.rbCursor->isChecked();
        dialog.btnNext->click();
        ids.append(id());
        dialog.cbbText->setEditText(QStringLiteral("beta"));
        dialog.btnNext->click();
        ids.append(id());
        dialog.btnClose->click();
        return dialog.result();
    });
    EXPECT_FALSE(search.Execute(grid));
    EXPECT_EQ(ids, QList<int>({ 2, 3, 5 }));
    EXPECT_TRUE(cursorAfterFirst);
    EXPECT_EQ(search.SearchText(), QStringLiteral("beta"));
}

// Event trace: a blank text still runs BeforeSearch, then the form reports its own error without
// calling AfterSearch. An EAbort from BeforeSearch ends that Next silently. zz runs both handlers
// and shows the not-found text. ab as a whole cell, searched from row 1, finds row 3.
TEST_F(SearchTest, MessagesAndEventsOfNext)
{
    TklSearchDialog search;
    QStringList events;
    search.BeforeSearch = [&](TfrmSearchDlg &dialog) {
        events.append(QStringLiteral("before"));
        if (dialog.cbbText->currentText() == QStringLiteral("stop"))
            throw EAbort();
    };
    search.AfterSearch = [&](TfrmSearchDlg &, bool &found) {
        events.append(found ? QStringLiteral("found") : QStringLiteral("missing"));
    };
    goToId(1);
    dialogs.handleDialog([&](QDialog &d) {
        auto &dialog = static_cast<TfrmSearchDlg &>(d);
        dialog.cbbText->setEditText(QString());
        dialog.btnNext->click(); // blank: the dialog's own error
        dialog.cbbText->setEditText(QStringLiteral("stop"));
        dialog.btnNext->click(); // stopped by the handler: nothing shown
        dialog.cbbText->setEditText(QStringLiteral("zz"));
        dialog.btnNext->click();
        dialog.chkWholeWords->setChecked(true);
        dialog.cbbText->setEditText(QStringLiteral("ab"));
        dialog.btnNext->click();
        return int(QDialog::Rejected);
    });
    search.Execute(grid);
    EXPECT_EQ(events, QStringList({ "before", "before", "before", "missing", "before", "found" }));
    EXPECT_EQ(dialogs.texts(), QStringList({ "The search string cannot be blank.", "Search string \"zz\" not found" }));
    EXPECT_EQ(id(), 3);

    // Without messages a blank text is searched like any other: nothing is shown.
    dialogs.clear();
    // The handlers are cleared so the second run records only what the form itself shows.
    search.ShowMessages = false;
    search.BeforeSearch = nullptr;
    search.AfterSearch = nullptr;
    dialogs.handleDialog([&](QDialog &d) {
        auto &dialog = static_cast<TfrmSearchDlg &>(d);
        dialog.cbbText->setEditText(QStringLiteral("zz"));
        dialog.btnNext->click();
        return int(QDialog::Rejected);
    });
    search.Execute(grid);
    EXPECT_TRUE(dialogs.texts().isEmpty());
}

// Fields are listed by label, so index 1 is ID, labelled "B id". setCurrentIndex does not emit
// activated, so the test emits it to reach OnSelectField as a user's pick would. Return runs a
// search like Next and leaves the form open, moving from row 1 to row 4. Escape closes the form,
// so Execute returns false.
TEST_F(SearchTest, KeysOfTheTextBoxAndFieldPick)
{
    window.show();
    goToId(1);
    TklSearchDialog search;
    search.ShowMessages = false;
    QStringList picked;
    search.OnSelectField = [&](TfrmSearchDlg &, const QString &name, const QString &label) {
        picked.append(name + QLatin1Char('=') + label);
    };
    bool initialised = false;
    search.OnInitDialog = [&](TfrmSearchDlg &) { initialised = true; };
    dialogs.handleDialog([&](QDialog &d) {
        auto &dialog = static_cast<TfrmSearchDlg &>(d);
        dialog.show();
        // OnInitDialog must already have run by the time the form is exposed.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_TRUE(initialised);
        dialog.cbbFields->setCurrentIndex(1);
        emit dialog.cbbFields->activated(1);
        dialog.cbbText->setEditText(QStringLiteral("4"));
        QTest::keyClick(dialog.cbbText->lineEdit(), Qt::Key_Return);
        EXPECT_TRUE(dialog.isVisible());
        QTest::keyClick(dialog.cbbText->lineEdit(), Qt::Key_Escape);
        EXPECT_FALSE(dialog.isVisible());
        return dialog.result();
    });
    EXPECT_FALSE(search.Execute(grid));
    EXPECT_EQ(picked, QStringList({ "ID=B id" }));
    EXPECT_EQ(id(), 4);
}

// The component made for the window preselects the grid's current column. Picking NAME in the form
// moves the grid's column there, even though the dialog is then rejected.
TEST_F(SearchTest, WindowComponentFollowsTheGridsColumn)
{
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    grid->SetSelectedField(QStringLiteral("ID"));
    ASSERT_EQ(grid->SelectedField()->fieldName(), QStringLiteral("ID"));
    TklSearchDialog *search = TklSearchDialog::SearchComponent(&window);
    QString preselected;
    dialogs.handleDialog([&](QDialog &d) {
        auto &dialog = static_cast<TfrmSearchDlg &>(d);
        dialog.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        preselected = dialog.SelectedFieldName();
        // The index is looked up rather than fixed because the list order depends on the sort
        // mode.
        const int name = int(dialog.FieldNames().indexOf(QStringLiteral("NAME")));
        dialog.cbbFields->setCurrentIndex(name);
        emit dialog.cbbFields->activated(name);
        return int(QDialog::Rejected);
    });
    EXPECT_FALSE(TklSearchDialog::ExecuteIn(&window, grid));
    EXPECT_EQ(preselected, QStringLiteral("ID"));
    EXPECT_EQ(grid->SelectedField()->fieldName(), QStringLiteral("NAME"));
}

// A fresh TKlUserIntl gives the English captions. After SetMaintenanceFormTexts, a new form takes
// the Chinese texts, the component's Caption as its title and a 13-pixel font.
TEST(SearchTextsTest, CaptionsComeFromTheTextsComponent)
{
    ClientDataSet ds;
    fillLocal(ds, { { 1, "a" } });
    TklSearchDialog search;
    TKlUserIntl intl;
    search.UserIntl = &intl;
    TfrmSearchDlg english(search);
    EXPECT_EQ(english.windowTitle(), QStringLiteral("Search text"));
    EXPECT_EQ(english.chkCase->text(), QStringLiteral("&Case sentitive"));
    EXPECT_EQ(english.rbBeginning->text(), QStringLiteral("From b&eginning"));

    intl.SetMaintenanceFormTexts();
    search.Caption = QStringLiteral("快速定位");
    TfrmSearchDlg form(search);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("快速定位"));
    EXPECT_EQ(form.btnNext->text(), QStringLiteral("下一个(&N)"));
    EXPECT_EQ(form.rbCursor->text(), QStringLiteral("从当前位置查找(&F)"));
    EXPECT_EQ(form.font().pixelSize(), 13);
}

// A second call for the same window returns the same object. That object carries its own
// TKlUserIntl and has messages switched off, and its not-found text keeps a %s placeholder for the
// searched text.
TEST(SearchTextsTest, WindowComponentIsMadeOnceWithTheFormsSettings)
{
    QWidget window;
    TklSearchDialog *search = TklSearchDialog::SearchComponent(&window);
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(TklSearchDialog::SearchComponent(&window), search);
    EXPECT_EQ(search->objectName(), QStringLiteral("klSearchDialog1"));
    EXPECT_EQ(search->Caption, QStringLiteral("快速定位"));
    EXPECT_FALSE(search->ShowMessages);
    ASSERT_TRUE(search->UserIntl);
    EXPECT_EQ(search->UserIntl->objectName(), QStringLiteral("KlUserIntl1"));
    EXPECT_EQ(search->UserIntl->UserMessages()->SearchedTextNotFound, QStringLiteral("\"%s\"没有找到"));
}

class SearchLanguageTest : public LocalisationFixture
{
protected:
    // Copies the package file shipped for the language into the localisation fixture, and fails
    // the test if the file cannot be opened.
    void shipPackage(const char *language)
    {
        QFile file(QStringLiteral(TESSARO_CLIENT_DIR "/MultiLanguage/%1/TKlUserIntl.Lng").arg(QLatin1String(language)));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        writePackage(language, QStringLiteral("TKlUserIntl"), file.readAll());
    }
};

// For each display code page, the component's caption, Next button text and not-found message come
// from that language's package.
TEST_F(SearchLanguageTest, PackageOfTheDisplayCodePageGivesCaptionAndTexts)
{
    struct Case {
        const char *language;
        int codePage;
        const char *ui;
        QString caption;
        QString next;
        QString notFound;
    };
    const Case cases[] = {
        { "CHT", 950, "950", "快速定位", "下一個(&N)", "\"%s\"沒有找到" },
        { "ENG", 437, "437", "Quick Find", "&Next", "Search string \"%s\" not found" },
    };
    for (const Case &c : cases) {
        configure(c.codePage, c.ui);
        shipPackage(c.language);
        QWidget window;
        TklSearchDialog *search = TklSearchDialog::SearchComponent(&window);
        EXPECT_EQ(search->Caption, c.caption) << c.language;
        EXPECT_EQ(search->UserIntl->UserDialogInfo()->BtnNext, c.next) << c.language;
        EXPECT_EQ(search->UserIntl->UserMessages()->SearchedTextNotFound, c.notFound) << c.language;
    }
}

// Shown at its own size, no caption is cut and no two controls overlap.
TEST_F(SearchLanguageTest, EveryCaptionFitsInEachLanguage)
{
    // CHS ships no package here, so the form's own texts are the ones measured for it.
    const char *languages[] = { "CHS", "CHT", "ENG" };
    for (const char *language : languages) {
        const bool chs = qstrcmp(language, "CHS") == 0;
        configure(chs ? 936 : (qstrcmp(language, "CHT") == 0 ? 950 : 437),
            chs ? "936" : (qstrcmp(language, "CHT") == 0 ? "950" : "437"));
        if (!chs)
            shipPackage(language);
        QWidget window;
        TklSearchDialog *search = TklSearchDialog::SearchComponent(&window);
        TfrmSearchDlg dialog(*search);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        const QList<QWidget *> controls = { dialog.lblText, dialog.cbbText, dialog.grpFields, dialog.grpOptions,
            dialog.grpDirection, dialog.grpOrigin, dialog.btnNext, dialog.btnClose, dialog.chkCase,
            dialog.chkWholeWords, dialog.rbForward, dialog.rbBackward, dialog.rbCursor, dialog.rbBeginning };
        // Each control is brought into dialog coordinates with mapTo for the containment check.
        // geometry is relative to the parent, so only siblings are compared for overlap.
        for (QWidget *control : controls) {
            EXPECT_GE(control->width(), control->minimumSizeHint().width())
                << language << control->objectName().toStdString();
            EXPECT_GE(control->height(), control->minimumSizeHint().height())
                << language << control->objectName().toStdString();
            const QRect area(control->mapTo(&dialog, QPoint()), control->size());
            EXPECT_TRUE(dialog.rect().contains(area)) << language << control->objectName().toStdString();
            for (QWidget *other : controls) {
                if (other != control && other->parentWidget() == control->parentWidget())
                    EXPECT_FALSE(control->geometry().intersects(other->geometry()))
                        << language << control->objectName().toStdString() << other->objectName().toStdString();
            }
        }
        // Screenshots are written only when the environment variable is set, and they play no part
        // in the result.
        const QByteArray shots = qgetenv("TESSARO_SHOT_DIR");
        if (!shots.isEmpty())
            dialog.grab().save(
                QString::fromLocal8Bit(shots) + QStringLiteral("/search-%1.png").arg(QLatin1String(language)));
    }
}

// The package supplies only BtnNext. The caption and the Close text keep the form's own texts
// instead of being cleared.
TEST_F(SearchLanguageTest, TextsThePackageLacksStayTheForms)
{
    configure(950, "950");
    writePackage("CHT", QStringLiteral("TKlUserIntl"),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><TKlUserIntl><BtnNext Msg=\"N\"/></TKlUserIntl>");
    QWidget window;
    TklSearchDialog *search = TklSearchDialog::SearchComponent(&window);
    EXPECT_EQ(search->Caption, QStringLiteral("快速定位"));
    EXPECT_EQ(search->UserIntl->UserDialogInfo()->BtnNext, QStringLiteral("N"));
    EXPECT_EQ(search->UserIntl->UserDialogInfo()->BtnClose, QStringLiteral("关闭(&O)"));
}

} // namespace

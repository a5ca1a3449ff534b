/*
 * Searches the rows a grid already holds for a cell text. TklSearchDialog keeps the options and
 * the last search text and runs a new search window over its SearchGrid on each Execute.
 * SearchComponent finds or creates a window's single component together with its texts object, so
 * that ExecuteIn can run it. The static Search walks the dataset row by row with Matches as the
 * rule, while SearchScope holds fetching and control updates off until it returns.
 */
#include "query/KlSearch.h"

#include "controls/FDBGrid.h"
#include "core/Dialogs.h"
#include "core/Exception.h"
#include "data/ClientDataSet.h"
#include "data/Field.h"
#include "localisation/LanguageController.h"
#include "query/KlUserIntl.h"
#include "query/SearchDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>

using namespace tessaro;

namespace {

// Puts the dataset back as the search found it, whatever way it ends.
class SearchScope
{
public:
    explicit SearchScope(ClientDataSet &ds)
        : m_ds(ds)
        , m_fetch(ds.fetchOnDemand())
    {
        // Only rows already held are searched: moving never fetches.
        m_ds.setFetchOnDemand(false);
        // Controls are disabled so the grid does not follow each row the search visits; the
        // destructor turns them back on and then restores fetching.
        m_ds.disableControls();
    }
    ~SearchScope()
    {
        m_ds.enableControls();
        m_ds.setFetchOnDemand(m_fetch);
    }
    SearchScope(const SearchScope &) = delete;
    SearchScope &operator=(const SearchScope &) = delete;

private:
    ClientDataSet &m_ds;
    bool m_fetch;
};

// Only trailing whitespace is removed, so leading spaces still count: "ab  " becomes "ab".
QString rightTrimmed(const QString &text)
{
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    return text.left(end);
}

} // namespace

TklSearchDialog::TklSearchDialog(QObject *parent)
    : QObject(parent)
    , Caption(QStringLiteral("Search text"))
{
}

QString TklSearchDialog::NotActiveMessage() const
{
    // Without a texts object, the default English message of a fresh TKlUserMessages is used.
    return UserIntl ? UserIntl->UserMessages()->DataSetNotActive : TKlUserMessages().DataSetNotActive;
}

bool TklSearchDialog::Execute(TFDBGrid *grid)
{
    SearchGrid = grid;
    return Execute();
}

bool TklSearchDialog::Execute()
{
    // SearchGrid is a QPointer, so a grid that has been destroyed reads as null and raises the
    // not-open message here.
    ClientDataSet *ds = SearchGrid ? SearchGrid->DataSet() : nullptr;
    if (!ds || !ds->isActive())
        throw Exception(NotActiveMessage());
    TfrmSearchDlg dialog(*this, SearchGrid->window());
    dialog.cbbText->setEditText(m_searchText);
    dialog.chkCase->setChecked(CaseSensitive);
    dialog.chkWholeWords->setChecked(WholeWordsOnly);
    (Direction == sdBackward ? dialog.rbBackward : dialog.rbForward)->setChecked(true);
    (Origin == soFromBeginning ? dialog.rbBeginning : dialog.rbCursor)->setChecked(true);
    dialog.BuildFieldList();
    const int result = Dialogs::exec(dialog);
    // The text is kept whether the window closed with OK or not.
    m_searchText = dialog.cbbText->currentText();
    return result == QDialog::Accepted;
}

TklSearchDialog *TklSearchDialog::SearchComponent(QWidget *window)
{
    if (!window)
        return nullptr;
    // Only direct children are searched, so each window has at most one component under this name.
    auto *search = window->findChild<TklSearchDialog *>(QStringLiteral("klSearchDialog1"), Qt::FindDirectChildrenOnly);
    if (search)
        return search;
    auto *intl = window->findChild<TKlUserIntl *>(QStringLiteral("KlUserIntl1"), Qt::FindDirectChildrenOnly);
    if (!intl) {
        intl = new TKlUserIntl(window);
        intl->setObjectName(QStringLiteral("KlUserIntl1"));
        intl->SetMaintenanceFormTexts();
    }
    search = new TklSearchDialog(window);
    search->setObjectName(QStringLiteral("klSearchDialog1"));
    search->Caption = QStringLiteral("快速定位");
    search->ShowMessages = false;
    search->UserIntl = intl;
    // Loaded after the maintenance texts are set, so the package overrides them and any key it
    // lacks keeps the built-in text.
    search->LoadLanguage();
    // The grid and the dialog follow each other's column.
    search->OnInitDialog = [search](TfrmSearchDlg &dialog) {
        if (search->SearchGrid) {
            if (const Field *field = search->SearchGrid->SelectedField())
                dialog.SelectField(field->fieldName());
        }
    };
    search->OnSelectField = [search](TfrmSearchDlg &, const QString &fieldName, const QString &) {
        if (search->SearchGrid)
            search->SearchGrid->SetSelectedField(fieldName);
    };
    return search;
}

void TklSearchDialog::LoadLanguage()
{
    const QString section = QStringLiteral("TKlUserIntl");
    const auto read = [&](const QString &key, const QString &current) {
        return ReadLangText(TCodeConverter::dtClient, section, key, current);
    };
    Caption = read(QStringLiteral("Caption"), Caption);
    if (UserIntl)
        UserIntl->LoadTexts(read);
}

bool TklSearchDialog::ExecuteIn(QWidget *window, TFDBGrid *grid)
{
    // With no window, the grid's window is used; with neither, nothing runs and the result is
    // false.
    TklSearchDialog *search = SearchComponent(window ? window : (grid ? grid->window() : nullptr));
    if (!search)
        return false;
    // Only tessaro exceptions are shown as an error message; any other exception passes to the
    // caller.
    try {
        return search->Execute(grid);
    } catch (const Exception &e) {
        Dialogs::message(DialogKind::Error, e.message());
        return false;
    }
}

// Only the cell text is right-trimmed. For example, the cell "abc  " with text "ABC" and no case
// option gives "ABC" against "ABC", which matches even with the whole-cell option. An empty text
// is contained in every cell.
bool TklSearchDialog::Matches(const QString &cellText, const QString &text, bool wholeCell, bool caseSensitive)
{
    const QString cell = rightTrimmed(cellText);
    const QString a = caseSensitive ? cell : cell.toUpper();
    const QString b = caseSensitive ? text : text.toUpper();
    return wholeCell ? a == b : a.contains(b);
}

bool TklSearchDialog::Search(TFDBGrid *grid, const QString &fieldName, const QString &text,
    const TSearchOptions &options, const QString &notActive)
{
    ClientDataSet *ds = grid ? grid->DataSet() : nullptr;
    if (!ds || !ds->isActive())
        throw Exception(notActive.isEmpty() ? TKlUserMessages().DataSetNotActive : notActive);
    ds->checkBrowseMode();
    const int column = grid->ColumnOf(fieldName);
    Field *field = column >= 0 ? grid->FieldAt(column) : nullptr;
    // A field that is not a grid column, or an empty dataset, returns false before the dataset
    // moves.
    if (!field || ds->isEmpty())
        return false;

    SearchScope scope(*ds);
    const Bookmark start = ds->bookmark();
    const auto step = [&] { options.Backward ? ds->prior() : ds->next(); };
    const auto atEnd = [&] { return options.Backward ? ds->bof() : ds->eof(); };
    const auto goBack = [&] {
        if (ds->bookmarkValid(start))
            ds->gotoBookmark(start);
    };
    try {
        // The first step skips the current row when searching from the cursor: going forward from
        // row 5, rows 6, 7 and so on are tested. With FromBeginning the step is overridden by the
        // jump to the first or last row, and that row is tested.
        step();
        if (options.FromBeginning)
            options.Backward ? ds->last() : ds->first();
        while (!atEnd()) {
            if (Matches(field->displayText(), text, options.WholeCell, options.CaseSensitive))
                return true;
            step();
        }
    } catch (...) {
        // On any failure the dataset returns to its starting row before the error passes on;
        // SearchScope then restores fetching.
        goBack();
        throw;
    }
    goBack();
    return false;
}

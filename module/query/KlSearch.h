#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class TFDBGrid;
class TKlUserIntl;
class TfrmSearchDlg;
class QWidget;

enum TSearchDirection { sdForward, sdBackward };
enum TSearchOrigin { soFromCursor, soFromBeginning };
enum TSortFields { sfSortByFieldName, sfSortByDataSetOrder };

// What one search looks for and how.
struct TSearchOptions {
    bool FromBeginning = false;
    bool Backward = false;
    bool WholeCell = false;
    bool CaseSensitive = false;
};

// Finds a cell text among the rows a data grid already holds and moves the
// grid's dataset to the first match. Each Execute creates the dialog window
// anew; the last search text is kept between uses.
class TklSearchDialog : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Caption MEMBER Caption)
    Q_PROPERTY(bool CaseSensitive MEMBER CaseSensitive)
    Q_PROPERTY(bool WholeWordsOnly MEMBER WholeWordsOnly)
    Q_PROPERTY(bool ShowMessages MEMBER ShowMessages)
public:
    using DialogEvent = std::function<void(TfrmSearchDlg &dialog)>;
    using SelectFieldEvent = std::function<void(TfrmSearchDlg &dialog, const QString &fieldName, const QString &label)>;
    using AfterSearchEvent = std::function<void(TfrmSearchDlg &dialog, bool &found)>;

    explicit TklSearchDialog(QObject *parent = nullptr);

    QString Caption;
    bool CaseSensitive = false;
    bool WholeWordsOnly = false;
    TSearchDirection Direction = sdForward;
    TSearchOrigin Origin = soFromCursor;
    TSortFields SortFields = sfSortByFieldName;
    bool ShowMessages = true;
    QPointer<TFDBGrid> SearchGrid;
    QPointer<TKlUserIntl> UserIntl;

    DialogEvent OnInitDialog;
    SelectFieldEvent OnSelectField;
    DialogEvent BeforeSearch; // raising tessaro::EAbort stops the search
    AfterSearchEvent AfterSearch;

    const QString &SearchText() const { return m_searchText; }
    void SetSearchText(const QString &text) { m_searchText = text; }

    // Shows the dialog modally over SearchGrid; true when closed with OK.
    // Raises the not-open message when the grid has no open dataset.
    bool Execute();
    bool Execute(TFDBGrid *grid);

    // The maintenance window's one call: its search component (created on
    // first use as `klSearchDialog1` with `KlUserIntl1`, set up as the
    // window sets it, the field list starting at the grid's current column
    // and a picked field becoming the grid's current column) runs over
    // `grid`. The window's own handlers go on the component that
    // SearchComponent answers.
    static bool ExecuteIn(QWidget *window, TFDBGrid *grid);
    static TklSearchDialog *SearchComponent(QWidget *window);

    // Caption and texts from the language package "TKlUserIntl" of the
    // display code page; what it lacks stays as it is.
    void LoadLanguage();

    // The not-open message of this component's texts.
    QString NotActiveMessage() const;

    // Looks for `text` in column `fieldName` of the grid's rows already
    // fetched, from the row after (before) the current one, or from the first
    // (last) row. Found: the dataset stays on the match. Not found: it is
    // back on its row. Raises `notActive` without an open dataset.
    static bool Search(TFDBGrid *grid, const QString &fieldName, const QString &text, const TSearchOptions &options,
        const QString &notActive = {});
    // The matching rule: cell text right-trimmed, upper-cased both without
    // the case option, equal with the whole-cell option, contained otherwise.
    static bool Matches(const QString &cellText, const QString &text, bool wholeCell, bool caseSensitive);

private:
    QString m_searchText;
};

#pragma once

#include "controls/FDBGrid.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

namespace tessaro {
class ClientDataSet;
}

// The sort a title click put on the master.
struct TSortState {
    QString SortField; // the column sorted by; empty for the master's own order
    QString SavedIndexFields; // the master's own order, put back when the sort is cleared
};

// The browse behaviour of a window's master grid: key-column titles, sorting
// by a title click with the direction image, link columns that open another
// program filtered to the clicked value (Ctrl + click), the selection column,
// and the hints. What belongs to the window comes through Hooks.
class TBrowseGrid : public QObject
{
    Q_OBJECT
public:
    static constexpr char SelectionColumn[] = "MultiSelected";
    static constexpr QChar LinkSeparator = QChar(3);

    struct Hooks {
        // The window is in its browse state.
        std::function<bool()> IsBrowsing;
        // The rows of a "SimpleSql" read (columns in the order asked); nullopt without an answer.
        std::function<std::optional<QList<QStringList>>(const QString &sql, const QString &columns)> SimpleSql;
        // Starts another program with a condition as its parameter.
        std::function<void(const QString &programCode, const QString &condition)> RunProgram;
        // A line for the alert log (kind "D").
        std::function<void(const QString &text)> Alert;
        // The window's colour rules, after the link colours (only in browse).
        TFDBGrid::CalcCellColorsEvent ColourRules;
        // The colour rule's message for a row, offered as the hint.
        std::function<QString(int row)> RowHint;
        // A double click outside the selection column.
        std::function<void()> ShowDetailPage;
        // After a space key on the grid.
        std::function<void()> UpdateCommands;
    };

    TBrowseGrid(TFDBGrid *grid, Hooks hooks);
    ~TBrowseGrid() override;

    TFDBGrid *Grid() const { return m_grid; }
    Hooks &GetHooks() { return m_hooks; }

    // Settings from the window.
    QString KeyFields; // "TA001,TA002"
    QString ProgramCode; // this program's code
    int SqlType = 0; // 0 "+" concatenation, 1 "||"
    bool TitleSortEnabled = false; // title clicks sort
    bool Loading = false; // the window is being set up: column entry is ignored
    TSortState SortState;
    QString LinkHint = QStringLiteral("按住CTRL并单击鼠标以跟踪链接");

    // Link columns, each followed by character 3.
    const QString &LinkColumns() const { return m_linkColumns; }
    void SetLinkColumns(const QString &columns) { m_linkColumns = columns; }
    bool LinkArmed() const { return m_linkArmed; }
    // The hint shown over the grid now.
    const QString &Hint() const { return m_hint; }

    // Reads this program's link columns; without an answer the list stays.
    void LoadLinkColumns();
    // Sorts the master by a column; an empty name puts back its own order.
    void SortByColumn(const QString &fieldName);
    static bool IsAscending(const tessaro::ClientDataSet &dataSet);
    // Opens the program linked to the grid's current cell; false when nothing was opened.
    bool FollowLink();

    // The program and condition of a link from its definition rows (columns
    // MR002 to MR011) and the row's column texts; nullopt when nothing opens.
    static std::optional<QPair<QString, QString>> LinkTarget(
        const QList<QStringList> &rows, const std::function<QString(const QString &)> &text, int sqlType);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    tessaro::ClientDataSet *dataSet() const;
    bool browsing() const;
    bool isLinkColumn(const QString &fieldName) const;
    bool isSelectionColumn(const tessaro::Field *field) const;
    void mouseMoved(const QPoint &pos, Qt::KeyboardModifiers modifiers);
    void clearHint();
    void colEnter();
    void doubleClicked(const QModelIndex &index);
    QString textOf(const QString &fieldName) const;

    QPointer<TFDBGrid> m_grid;
    Hooks m_hooks;
    QString m_linkColumns;
    bool m_linkArmed = false;
    QString m_hint;
};

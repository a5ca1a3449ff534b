#pragma once

#include "data/DataSetTypes.h"

#include <QColor>
#include <QPixmap>
#include <QSet>
#include <QTableView>
#include <functional>
#include <memory>
#include <optional>

namespace tessaro {
class ClientDataSet;
class DataSetModel;
class DataSource;
class Field;
} // namespace tessaro

// The three row colours of a data grid.
class TFDBGridColors : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QColor OddRecColor MEMBER OddRecColor)
    Q_PROPERTY(QColor EvenRecColor MEMBER EvenRecColor)
    Q_PROPERTY(QColor FocusRecColor MEMBER FocusRecColor)
public:
    explicit TFDBGridColors(QObject *parent = nullptr);
    QColor OddRecColor { 251, 255, 236 };
    QColor EvenRecColor { 206, 249, 231 };
    QColor FocusRecColor { 183, 220, 242 };
};

// What the cell-colour event may change.
struct TCellColors {
    QFont font;
    QColor fontColor;
    QColor background;
};

// The data grid of browse and body pages: a table over a dataset that
// follows its cursor, with odd, even and current-row colours, blank rows of
// the same look below the data, a click below the last row that appends a
// row where the grid and the dataset allow it, check-box cells, a row
// selection kept by bookmarks, and title attributes and images. Rows come
// packet by packet as the user scrolls towards the end: the grid never asks
// for all rows by itself.
class TFDBGrid : public QTableView
{
    Q_OBJECT
    Q_PROPERTY(bool GrawGridInBlank READ GrawGridInBlank WRITE SetGrawGridInBlank)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(bool AllowInsert READ AllowInsert WRITE SetAllowInsert)
    Q_PROPERTY(QString SelectionField READ SelectionField WRITE SetSelectionField)
public:
    // Runs after the grid's own colouring of a data cell (row 0-based in the
    // grid; the dataset's fields read that row meanwhile).
    using CalcCellColorsEvent
        = std::function<void(tessaro::Field *field, int row, bool highlight, TCellColors &colors)>;
    // Title background and font of a column.
    using CalcTitleAttributesEvent = std::function<void(tessaro::Field *field, QFont &font, QColor &background)>;
    // Title image of a column: an index into TitleImages, -1 for none.
    using CalcTitleImageEvent = std::function<void(tessaro::Field *field, int &image)>;

    explicit TFDBGrid(QWidget *parent = nullptr);
    ~TFDBGrid() override;

    tessaro::DataSource *DataSource() const;
    void SetDataSource(tessaro::DataSource *source);
    tessaro::ClientDataSet *DataSet() const;
    tessaro::DataSetModel *DataModel() const { return m_model; }

    TFDBGridColors *GridColors() const { return m_colors; }
    bool GrawGridInBlank() const { return m_drawBlank; }
    void SetGrawGridInBlank(bool on);
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool readOnly);
    bool AllowInsert() const { return m_allowInsert; }
    void SetAllowInsert(bool on) { m_allowInsert = on; }

    // Columns and rows.
    tessaro::Field *FieldAt(int column) const;
    int ColumnOf(const QString &fieldName) const; // -1 when not shown
    tessaro::Field *SelectedField() const; // the field of the current column
    void SetSelectedField(const QString &fieldName);
    int CurrentRow() const; // the dataset's row, -1 when none
    int RowAt(int y) const; // -1 below the rows
    // Bottom of the last data row in the viewport, 0 without rows.
    int UsedHeight() const;
    // The colour a data row gets before the cell-colour event (row 0-based).
    QColor RowColor(int row) const;
    // Colours of the blank rows below the data, first one first.
    QList<QColor> BlankRowColors() const;
    // Rows that fit below the data (the last one possibly cut).
    int BlankRowCount() const;

    // Check-box cells: a column whose control type (the dataset's
    // control-type list, "FIELD;CheckBox;Y;N") is a check box, or one set
    // here. Values are ";"-separated lists; the first one is written.
    void SetCheckBoxColumn(const QString &fieldName, const QString &checkedValues, const QString &uncheckedValues);
    bool IsCheckBoxColumn(const tessaro::Field *field) const;
    // The check state a cell shows; nullopt for other columns.
    std::optional<bool> CellChecked(int row, int column) const;
    // Toggles the check-box cell of the current row and column; false when it cannot.
    bool ToggleCurrentCell();

    // Row selection (the selection column `SelectionField` shows it).
    const QString &SelectionField() const { return m_selectionField; }
    void SetSelectionField(const QString &fieldName);
    bool IsRowSelected(int row) const;
    bool IsCurrentRowSelected() const;
    void SetRowSelected(int row, bool selected);
    void ToggleCurrentRowSelected();
    // Selects every row fetched so far; fetches nothing.
    void SelectAll();
    void UnselectAll();
    int SelectedCount() const { return int(m_selected.size()); }
    const QSet<tessaro::Bookmark> &SelectedBookmarks() const { return m_selected; }

    // Widens the columns so that together they fill the grid's width.
    void FitColumns();

    // Events.
    CalcCellColorsEvent OnCalcCellColors;
    CalcTitleAttributesEvent OnCalcTitleAttributes;
    CalcTitleImageEvent OnCalcTitleImage;
    QList<QPixmap> TitleImages;

    // Paints one data cell (used by the grid's delegate).
    void PaintCell(QPainter *painter, const QRect &rect, const QModelIndex &index) const;
    // Paints one title (used by the grid's header).
    void PaintTitle(QPainter *painter, const QRect &rect, int column) const;

signals:
    // A title was clicked (the field name of its column).
    void TitleButtonClick(const QString &fieldName);
    // The current column changed.
    void ColEnter();
    // The row selection changed.
    void SelectionChanged();
    // A double click on the grid's cells (an invalid index below the rows).
    void DblClick(const QModelIndex &index);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void changeEvent(QEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    class Link;
    class Delegate;
    class Indicator;
    class Title;
    friend class Link;
    friend class Indicator;

    void followCursor();
    void clickBelowRows(const QPoint &pos);
    void paintBlankRows(QPainter &painter) const;
    tessaro::Bookmark bookmarkOfRow(int row) const;
    QPair<QStringList, QStringList> checkValues(const tessaro::Field *field) const;

    tessaro::DataSetModel *m_model;
    std::unique_ptr<Link> m_link;
    TFDBGridColors *m_colors;
    Indicator *m_indicator;
    bool m_drawBlank = true;
    bool m_readOnly = false;
    bool m_allowInsert = true;
    bool m_following = false;
    QString m_selectionField;
    QSet<tessaro::Bookmark> m_selected;
    QHash<QString, QPair<QStringList, QStringList>> m_checkColumns; // by upper-case field name
    mutable QHash<const tessaro::Field *, QPair<QStringList, QStringList>> m_checkCache;
    mutable QStringList m_cachedControlTypes;
    QPixmap m_checked;
    QPixmap m_unchecked;
};

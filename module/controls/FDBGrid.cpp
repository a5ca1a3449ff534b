/*
 * Data grid over a DataSetModel whose current row is tied both ways to the dataset's cursor. The
 * nested Link hears the dataset's changes and calls followCursor, which moves the view's current
 * index to the cursor's row; currentChanged moves the cursor to the row the user picked and snaps
 * back when the dataset refuses. The m_following flag marks moves the grid makes itself, so
 * neither direction sets off the other. The Indicator header paints the row mark and the blank
 * rows' fixed cells, Title hands painting to PaintTitle, and the Delegate hands cells to
 * PaintCell.
 */
#include "controls/FDBGrid.h"

#include "controls/Glyphs.h"
#include "core/Dialogs.h"
#include "core/Exception.h"
#include "data/ClientDataSet.h"
#include "data/DataSetModel.h"
#include "data/DataSource.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QToolTip>

using namespace tessaro;

namespace {

void report(const Exception &e)
{
    // EAbort passes silently; every other Exception is shown as an error message.
    if (!dynamic_cast<const EAbort *>(&e))
        Dialogs::message(DialogKind::Error, e.message());
}

} // namespace

TFDBGridColors::TFDBGridColors(QObject *parent)
    : QObject(parent)
{
    setObjectName(QStringLiteral("GridColors"));
}

// Follows the dataset's cursor and state.
class TFDBGrid::Link : public DataLink
{
public:
    // The grid owns its Link through a unique_ptr, so the reference never outlives the grid.
    explicit Link(TFDBGrid &grid)
        : m_grid(grid)
    {
    }
    void activeChanged() override
    {
        // Bookmarks do not survive closing and opening.
        m_grid.m_selected.clear();
        m_grid.followCursor();
    }
    void dataSetChanged() override { m_grid.followCursor(); }
    void dataSetScrolled(int) override { m_grid.followCursor(); }
    void editingChanged() override { m_grid.followCursor(); }

private:
    TFDBGrid &m_grid;
};

class TFDBGrid::Delegate : public QStyledItemDelegate
{
public:
    // Parented to the grid, so the grid deletes it.
    explicit Delegate(TFDBGrid &grid)
        : QStyledItemDelegate(&grid)
        , m_grid(grid)
    {
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        m_grid.PaintCell(painter, option.rect, index);
    }
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (m_grid.IsCheckBoxColumn(m_grid.FieldAt(index.column())))
            return nullptr; // toggled by click and space, not typed
        return QStyledItemDelegate::createEditor(parent, option, index);
    }

private:
    TFDBGrid &m_grid;
};

// The row indicator: the current row's mark, and the fixed part of the blank rows.
class TFDBGrid::Indicator : public QHeaderView
{
public:
    explicit Indicator(TFDBGrid &grid)
        : QHeaderView(Qt::Vertical, &grid)
        , m_grid(grid)
    {
        // Fixed, equal sections, so blank rows below the data can reuse the default section
        // height.
        setSectionResizeMode(QHeaderView::Fixed);
        setSectionsClickable(false);
    }
    // 14 pixels wide, each section one default row high.
    QSize sizeHint() const override { return { 14, defaultSectionSize() }; }

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        // Every section gets the fixed-cell background; only the current row goes on to the state
        // mark.
        paintFixedCell(*painter, rect, true);
        if (logicalIndex != m_grid.CurrentRow())
            return;
        ClientDataSet *ds = m_grid.DataSet();
        // No dataset counts as Inactive and so draws the browse triangle.
        const DataSetState state = ds ? ds->state() : DataSetState::Inactive;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::black);
        painter->setBrush(Qt::black);
        const QPointF c = QRectF(rect).center();
        // Insert shows a star, Edit an I-beam, any other state a right-pointing triangle; with
        // centre (7,10) the triangle is (5,6), (10,10), (5,14).
        if (state == DataSetState::Insert) {
            painter->drawText(rect, Qt::AlignCenter, QStringLiteral("*"));
        } else if (state == DataSetState::Edit) {
            painter->drawLine(QPointF(c.x(), c.y() - 4), QPointF(c.x(), c.y() + 4));
            painter->drawLine(QPointF(c.x() - 2, c.y() - 4), QPointF(c.x() + 2, c.y() - 4));
            painter->drawLine(QPointF(c.x() - 2, c.y() + 4), QPointF(c.x() + 2, c.y() + 4));
        } else {
            painter->drawPolygon(
                QPolygonF({ QPointF(c.x() - 2, c.y() - 4), QPointF(c.x() + 3, c.y()), QPointF(c.x() - 2, c.y() + 4) }));
        }
        painter->restore();
    }
    void paintEvent(QPaintEvent *event) override
    {
        QHeaderView::paintEvent(event);
        if (!m_grid.GrawGridInBlank())
            return;
        QPainter painter(viewport());
        const int height = m_grid.verticalHeader()->defaultSectionSize();
        const int bottom = viewport()->height();
        // Blank sections start at the bottom of the last data row: viewport 100, used 60, rows 22
        // gives one full section at 60 and a cut one of 18 at 82, drawn without borders.
        int y = m_grid.UsedHeight();
        for (int i = m_grid.BlankRowCount(); i > 0 && y < bottom; --i, y += height)
            paintFixedCell(painter, QRect(0, y, viewport()->width(), qMin(height, bottom - y)), height <= bottom - y);
    }

private:
    void paintFixedCell(QPainter &painter, const QRect &rect, bool complete) const
    {
        painter.fillRect(rect, palette().color(QPalette::Button));
        // White top and left with black bottom and right make the raised look, drawn only for
        // complete cells when grid lines are shown.
        if (!complete || !m_grid.showGrid())
            return;
        painter.setPen(Qt::white);
        painter.drawLine(rect.topLeft(), rect.topRight());
        painter.drawLine(rect.topLeft(), rect.bottomLeft());
        painter.setPen(Qt::black);
        painter.drawLine(rect.bottomLeft(), rect.bottomRight());
        painter.drawLine(rect.topRight(), rect.bottomRight());
    }

    TFDBGrid &m_grid;
};

class TFDBGrid::Title : public QHeaderView
{
public:
    explicit Title(TFDBGrid &grid)
        : QHeaderView(Qt::Horizontal, &grid)
        , m_grid(grid)
    {
        // Clickable so that sectionClicked can become TitleButtonClick below.
        setSectionsClickable(true);
        setHighlightSections(false);
        setDefaultAlignment(Qt::AlignCenter);
    }

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        m_grid.PaintTitle(painter, rect, logicalIndex);
    }

private:
    TFDBGrid &m_grid;
};

TFDBGrid::TFDBGrid(QWidget *parent)
    : QTableView(parent)
    , m_model(new DataSetModel(this))
    , m_link(std::make_unique<Link>(*this))
    , m_colors(new TFDBGridColors(this))
    , m_indicator(new Indicator(*this))
    , m_checked(TGlyphLibrary::Resource(QStringLiteral("CHECKED")))
    , m_unchecked(TGlyphLibrary::Resource(QStringLiteral("UNCHECKED")))
{
    // Index 0 and 1 of TitleImages are the two sort images that OnCalcTitleImage chooses between.
    TitleImages = { TGlyphLibrary::SortImage(0), TGlyphLibrary::SortImage(1) };
    setVerticalHeader(m_indicator);
    // Rows as high as a line of text and a little room, as a data grid has them.
    m_indicator->setDefaultSectionSize(fontMetrics().height() + 6);
    auto *title = new Title(*this);
    setHorizontalHeader(title);
    setModel(m_model);
    setItemDelegate(new Delegate(*this));
    // The view's own selection is unused; the row selection lives in m_selected as bookmarks.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(
        QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setWordWrap(false);
    connect(title, &QHeaderView::sectionClicked, this, [this](int column) {
        // A click on a section without a field emits nothing.
        if (Field *field = FieldAt(column))
            emit TitleButtonClick(field->fieldName());
    });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        // Column widths from the fields' display widths, at least the title's.
        const QFontMetrics metrics(font());
        const QFontMetrics titleMetrics(horizontalHeader()->font());
        // Digits are wider than the average letter; numbers and codes must fit.
        const int charWidth = qMax(metrics.averageCharWidth(), metrics.horizontalAdvance(QLatin1Char('0')));
        for (int c = 0; c < m_model->columnCount(); ++c) {
            Field *field = m_model->fieldAt(c);
            // Display width is held between 2 and 40 characters: char width 7 and width 10 give
            // 78, but a title 80 pixels wide gives 104, which wins.
            const int chars = qBound(2, field->displayWidth(), 40);
            setColumnWidth(c,
                qMax(charWidth * chars + 8,
                    titleMetrics.horizontalAdvance(field->displayLabel()) + 24));
        }
        m_checkCache.clear(); // fields may have been made anew
        // After a reset the current index is put back on the cursor's row.
        followCursor();
    });
    // A caption that grew (a language package, a layout) widens its column.
    connect(m_model, &QAbstractItemModel::headerDataChanged, this, [this](Qt::Orientation orientation, int first, int last) {
        if (orientation != Qt::Horizontal)
            return;
        const QFontMetrics titleMetrics(horizontalHeader()->font());
        // first..last is bounded by columnCount, and widths only grow here, never shrink.
        for (int c = first; c <= last && c < m_model->columnCount(); ++c) {
            const int wanted = titleMetrics.horizontalAdvance(m_model->fieldAt(c)->displayLabel()) + 24;
            if (columnWidth(c) < wanted)
                setColumnWidth(c, wanted);
        }
    });
}

TFDBGrid::~TFDBGrid()
{
    // The link is detached from its source in the destructor body, before the grid's members are
    // destroyed.
    m_link->setDataSource(nullptr);
}

tessaro::DataSource *TFDBGrid::DataSource() const
{
    return m_model->dataSource();
}

void TFDBGrid::SetDataSource(tessaro::DataSource *source)
{
    // The model first, so that the cursor is followed on its rows.
    m_model->setDataSource(source);
    m_link->setDataSource(source);
}

ClientDataSet *TFDBGrid::DataSet() const
{
    return m_model->dataSet();
}

void TFDBGrid::SetGrawGridInBlank(bool on)
{
    m_drawBlank = on;
    // Blank rows span both the cells and the indicator, so both are repainted.
    viewport()->update();
    m_indicator->viewport()->update();
}

void TFDBGrid::SetReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    m_model->setReadOnly(readOnly);
    // A read-only grid opens no editor, and the model is told to refuse writes as well.
    setEditTriggers(readOnly
            ? QAbstractItemView::NoEditTriggers
            : QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
}

Field *TFDBGrid::FieldAt(int column) const
{
    return m_model->fieldAt(column);
}

int TFDBGrid::ColumnOf(const QString &fieldName) const
{
    for (int c = 0; c < m_model->columnCount(); ++c) {
        // First match, ignoring case.
        if (m_model->fieldAt(c)->fieldName().compare(fieldName, Qt::CaseInsensitive) == 0)
            return c;
    }
    return -1;
}

Field *TFDBGrid::SelectedField() const
{
    return FieldAt(currentIndex().isValid() ? currentIndex().column() : -1);
}

void TFDBGrid::SetSelectedField(const QString &fieldName)
{
    const int column = ColumnOf(fieldName);
    // With no cursor row, row 0 is used; setting the index goes through currentChanged, which then
    // moves the cursor to row 0.
    const int row = qMax(0, CurrentRow());
    if (column >= 0 && m_model->rowCount() > 0)
        selectionModel()->setCurrentIndex(m_model->index(row, column), QItemSelectionModel::NoUpdate);
}

int TFDBGrid::CurrentRow() const
{
    return m_model->currentRow();
}

int TFDBGrid::RowAt(int y) const
{
    return rowAt(y);
}

int TFDBGrid::UsedHeight() const
{
    const int rows = m_model->rowCount();
    if (rows == 0)
        return 0;
    // Three rows of 22 starting at 0 give 66.
    const int bottom = rowViewportPosition(rows - 1) + rowHeight(rows - 1);
    // Clamped to the viewport, so rows reaching past its bottom leave no room for blank rows.
    return qBound(0, bottom, viewport()->height());
}

QColor TFDBGrid::RowColor(int row) const
{
    // Row 0 is the first, odd row: rows 0, 2, 4 get OddRecColor, rows 1, 3 EvenRecColor.
    return (row + 1) % 2 == 1 ? m_colors->OddRecColor : m_colors->EvenRecColor;
}

int TFDBGrid::BlankRowCount() const
{
    const int height = verticalHeader()->defaultSectionSize();
    const int free = viewport()->height() - UsedHeight();
    if (free <= 0 || height <= 0)
        return 0;
    // Rounded up so a cut last row counts: free 40, height 22 gives 2.
    return (free + height - 1) / height;
}

QList<QColor> TFDBGrid::BlankRowColors() const
{
    // The alternation goes on from the last data row.
    const int rows = m_model->rowCount();
    // The blank rows continue the data rows' alternation: 3 data rows (odd, even, odd) make the
    // first blank row even.
    bool odd = rows % 2 == 0;
    QList<QColor> colors;
    for (int i = BlankRowCount(); i > 0; --i, odd = !odd)
        colors.append(odd ? m_colors->OddRecColor : m_colors->EvenRecColor);
    return colors;
}

// ---- check-box cells and the row selection

void TFDBGrid::followCursor()
{
    // Repainted on every call, because the state mark may change while the row stays.
    viewport()->update();
    m_indicator->viewport()->update();
    // A move the grid is making itself ends here, so it cannot recurse.
    if (m_following)
        return;
    const int row = m_model->currentRow();
    // A cursor outside the model's rows, including -1, leaves the view alone.
    if (row < 0 || row >= m_model->rowCount())
        return;
    const QModelIndex current = currentIndex();
    if (current.isValid() && current.row() == row)
        return;
    // The current column is kept; column 0 when there was no current index.
    const int column = current.isValid() ? current.column() : 0;
    // The flag tells currentChanged that this move comes from the dataset and must not be written
    // back to it.
    m_following = true;
    selectionModel()->setCurrentIndex(m_model->index(row, column), QItemSelectionModel::NoUpdate);
    m_following = false;
}

void TFDBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    viewport()->update();
    m_indicator->viewport()->update();
    // Only moves the user made, to a row other than the cursor's, reach the dataset.
    if (!m_following && current.isValid() && current.row() != m_model->currentRow()) {
        try {
            // Moving the cursor can post or scroll the dataset and throw; the error is reported,
            // and the check below tells whether the move happened.
            m_model->setCurrentRow(current.row());
        } catch (const Exception &e) {
            report(e);
        }
        if (m_model->currentRow() != current.row()) {
            // The dataset stayed (a refused post or scroll): so does the grid.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    const int row = m_model->currentRow();
                    const QModelIndex now = currentIndex();
                    if (row >= 0 && now.isValid() && now.row() != row) {
                        m_following = true;
                        selectionModel()->setCurrentIndex(
                            m_model->index(row, now.column()), QItemSelectionModel::NoUpdate);
                        m_following = false;
                    }
                },
                Qt::QueuedConnection);
        }
    }
    // ColEnter fires on column changes only, whoever made them.
    if (current.column() != previous.column())
        emit ColEnter();
}

void TFDBGrid::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    // Row height follows the font, as set in the constructor.
    if (event->type() == QEvent::FontChange)
        m_indicator->setDefaultSectionSize(fontMetrics().height() + 6);
}

// ---- painting

void TFDBGrid::mousePressEvent(QMouseEvent *event)
{
    // The base handler runs first, so the press has already moved the current index when the
    // below-rows check runs.
    QTableView::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        clickBelowRows(event->position().toPoint());
}

void TFDBGrid::mouseReleaseEvent(QMouseEvent *event)
{
    QTableView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    // A click on a check-box cell toggles it; the selection column toggles on double click.
    const QModelIndex index = indexAt(event->position().toPoint());
    Field *field = FieldAt(index.column());
    // Release must land on the current cell: when the press moved rows but the dataset refused,
    // the cells differ and nothing toggles.
    if (!index.isValid() || index != currentIndex() || !IsCheckBoxColumn(field))
        return;
    // The selection column is left to its own handling here.
    if (!m_selectionField.isEmpty() && field->fieldName().compare(m_selectionField, Qt::CaseInsensitive) == 0)
        return;
    ToggleCurrentCell();
}

void TFDBGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    QTableView::mouseDoubleClickEvent(event);
    // Emitted also with an invalid index when the double click fell below the rows.
    if (event->button() == Qt::LeftButton)
        emit DblClick(index);
}

void TFDBGrid::clickBelowRows(const QPoint &pos)
{
    ClientDataSet *ds = DataSet();
    const QHeaderView *title = horizontalHeader();
    // No active dataset or no columns: a click below the rows does nothing.
    if (!ds || !ds->isActive() || title->count() == 0)
        return;
    // The right edge of the last visual column; clicks beside the columns, inside the rows or
    // outside the viewport are ignored.
    const int lastColumn = title->logicalIndex(title->count() - 1);
    const int dataEnd = columnViewportPosition(lastColumn) + columnWidth(lastColumn);
    const int bottom = viewport()->height();
    if (pos.x() < 0 || pos.x() >= dataEnd || pos.y() < UsedHeight() || pos.y() >= bottom)
        return;
    const int column = columnAt(pos.x());
    try {
        // An untouched pending insert: at the end (recordCount 5, recNo 6) only the column moves;
        // elsewhere it is cancelled before appending.
        if (ds->state() == DataSetState::Insert && !ds->modified()) {
            if (ds->recNo() > ds->recordCount()) {
                SetSelectedField(FieldAt(column) ? FieldAt(column)->fieldName() : QString());
                return;
            }
            ds->cancel();
        }
        // These checks come after the cancel, so even a read-only grid drops an untouched insert.
        if (m_readOnly || !m_allowInsert || m_model->readOnly())
            return;
        // An open editor is committed and closed before append moves the cursor, so its text goes
        // to the record it was typed for.
        if (QWidget *editor = indexWidget(currentIndex())) {
            commitData(editor);
            closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
        // Appending reaches the grid through the Link, whose followCursor moves the current index
        // onto the new row.
        ds->append();
    } catch (const Exception &e) {
        report(e);
        return;
    }
    if (Field *field = FieldAt(column))
        SetSelectedField(field->fieldName());
}

void TFDBGrid::keyPressEvent(QKeyEvent *event)
{
    // Space without modifiers toggles a check-box cell instead of reaching the base handler as
    // typed text.
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier && IsCheckBoxColumn(SelectedField())) {
        ToggleCurrentCell();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

// A column edited through an editor of the window (a user-defined column's
// lookup, say) shows that editor's hint, "[F2]…", over its cells.
bool TFDBGrid::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex index = indexAt(help->pos());
        Field *field = index.isValid() ? FieldAt(index.column()) : nullptr;
        // A missing field gives a default entry, which matches no control type.
        const tessaro::ControlTypeEntry entry
            = field ? field->dataSet().controlTypeOf(field->fieldName()) : tessaro::ControlTypeEntry();
        if (entry.controlType.compare(QLatin1String("CustomEdit"), Qt::CaseInsensitive) == 0
            && !entry.parameters.isEmpty()) {
            // The first parameter names the editor widget searched for among the window's
            // children.
            const QWidget *editor = window()->findChild<QWidget *>(entry.parameters.first());
            if (editor && !editor->toolTip().isEmpty()) {
                // Bound to the cell's rectangle, so the tip hides once the pointer leaves the
                // cell.
                QToolTip::showText(help->globalPos(), editor->toolTip(), viewport(), visualRect(index));
                return true;
            }
        }
    }
    // Other events, and cells without such an editor hint, take the base handling.
    return QTableView::viewportEvent(event);
}

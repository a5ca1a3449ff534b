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

using namespace tessaro;

namespace {

void report(const Exception &e)
{
    if (!dynamic_cast<const EAbort *>(&e))
        Dialogs::message(DialogKind::Error, e.message());
}

bool matchesOne(const QString &text, const QStringList &values)
{
    for (const QString &v : values) {
        if (text.compare(v, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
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
        setSectionResizeMode(QHeaderView::Fixed);
        setSectionsClickable(false);
    }
    QSize sizeHint() const override { return { 14, defaultSectionSize() }; }

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        paintFixedCell(*painter, rect, true);
        if (logicalIndex != m_grid.CurrentRow())
            return;
        ClientDataSet *ds = m_grid.DataSet();
        const DataSetState state = ds ? ds->state() : DataSetState::Inactive;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::black);
        painter->setBrush(Qt::black);
        const QPointF c = QRectF(rect).center();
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
        int y = m_grid.UsedHeight();
        for (int i = m_grid.BlankRowCount(); i > 0 && y < bottom; --i, y += height)
            paintFixedCell(painter, QRect(0, y, viewport()->width(), qMin(height, bottom - y)), height <= bottom - y);
    }

private:
    void paintFixedCell(QPainter &painter, const QRect &rect, bool complete) const
    {
        painter.fillRect(rect, palette().color(QPalette::Button));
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
    TitleImages = { TGlyphLibrary::SortImage(0), TGlyphLibrary::SortImage(1) };
    setVerticalHeader(m_indicator);
    // Rows as high as a line of text and a little room, as a data grid has them.
    m_indicator->setDefaultSectionSize(fontMetrics().height() + 6);
    auto *title = new Title(*this);
    setHorizontalHeader(title);
    setModel(m_model);
    setItemDelegate(new Delegate(*this));
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(
        QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setWordWrap(false);
    connect(title, &QHeaderView::sectionClicked, this, [this](int column) {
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
            const int chars = qBound(2, field->displayWidth(), 40);
            setColumnWidth(c,
                qMax(charWidth * chars + 8,
                    titleMetrics.horizontalAdvance(field->displayLabel()) + 24));
        }
        m_checkCache.clear(); // fields may have been made anew
        followCursor();
    });
    // A caption that grew (a language package, a layout) widens its column.
    connect(m_model, &QAbstractItemModel::headerDataChanged, this, [this](Qt::Orientation orientation, int first, int last) {
        if (orientation != Qt::Horizontal)
            return;
        const QFontMetrics titleMetrics(horizontalHeader()->font());
        for (int c = first; c <= last && c < m_model->columnCount(); ++c) {
            const int wanted = titleMetrics.horizontalAdvance(m_model->fieldAt(c)->displayLabel()) + 24;
            if (columnWidth(c) < wanted)
                setColumnWidth(c, wanted);
        }
    });
}

TFDBGrid::~TFDBGrid()
{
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
    viewport()->update();
    m_indicator->viewport()->update();
}

void TFDBGrid::SetReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    m_model->setReadOnly(readOnly);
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
    const int bottom = rowViewportPosition(rows - 1) + rowHeight(rows - 1);
    return qBound(0, bottom, viewport()->height());
}

QColor TFDBGrid::RowColor(int row) const
{
    return (row + 1) % 2 == 1 ? m_colors->OddRecColor : m_colors->EvenRecColor;
}

int TFDBGrid::BlankRowCount() const
{
    const int height = verticalHeader()->defaultSectionSize();
    const int free = viewport()->height() - UsedHeight();
    if (free <= 0 || height <= 0)
        return 0;
    return (free + height - 1) / height;
}

QList<QColor> TFDBGrid::BlankRowColors() const
{
    // The alternation goes on from the last data row.
    const int rows = m_model->rowCount();
    bool odd = rows % 2 == 0;
    QList<QColor> colors;
    for (int i = BlankRowCount(); i > 0; --i, odd = !odd)
        colors.append(odd ? m_colors->OddRecColor : m_colors->EvenRecColor);
    return colors;
}

// ---- check-box cells and the row selection

void TFDBGrid::SetCheckBoxColumn(const QString &fieldName, const QString &checkedValues, const QString &uncheckedValues)
{
    m_checkColumns.insert(
        fieldName.toUpper(), { checkedValues.split(QLatin1Char(';')), uncheckedValues.split(QLatin1Char(';')) });
    m_checkCache.clear();
    viewport()->update();
}

QPair<QStringList, QStringList> TFDBGrid::checkValues(const Field *field) const
{
    if (!field)
        return {};
    // Asked for every painted cell: answers are kept until the dataset's control types change.
    const QStringList controlTypes = field->dataSet().controlType();
    if (controlTypes != m_cachedControlTypes) {
        m_cachedControlTypes = controlTypes;
        m_checkCache.clear();
    }
    const auto cached = m_checkCache.constFind(field);
    if (cached != m_checkCache.constEnd())
        return *cached;
    QPair<QStringList, QStringList> values;
    const auto it = m_checkColumns.constFind(field->fieldName().toUpper());
    if (it != m_checkColumns.constEnd()) {
        values = *it;
    } else {
        const ControlTypeEntry entry = field->dataSet().controlTypeOf(field->fieldName());
        if (entry.controlType.compare(QLatin1String("CheckBox"), Qt::CaseInsensitive) == 0)
            values = { QStringList { entry.parameters.value(0, QStringLiteral("Y")) },
                QStringList { entry.parameters.value(1, QStringLiteral("N")) } };
    }
    m_checkCache.insert(field, values);
    return values;
}

bool TFDBGrid::IsCheckBoxColumn(const Field *field) const
{
    if (!field)
        return false;
    if (!m_selectionField.isEmpty() && field->fieldName().compare(m_selectionField, Qt::CaseInsensitive) == 0)
        return true;
    return !checkValues(field).first.isEmpty();
}

std::optional<bool> TFDBGrid::CellChecked(int row, int column) const
{
    Field *field = FieldAt(column);
    if (!IsCheckBoxColumn(field) || row < 0 || row >= m_model->rowCount())
        return std::nullopt;
    if (!m_selectionField.isEmpty() && field->fieldName().compare(m_selectionField, Qt::CaseInsensitive) == 0)
        return IsRowSelected(row);
    const QString text = m_model->index(row, column).data(Qt::EditRole).toString();
    return matchesOne(text, checkValues(field).first);
}

bool TFDBGrid::ToggleCurrentCell()
{
    Field *field = SelectedField();
    const int row = CurrentRow();
    if (!IsCheckBoxColumn(field) || row < 0)
        return false;
    if (!m_selectionField.isEmpty() && field->fieldName().compare(m_selectionField, Qt::CaseInsensitive) == 0) {
        ToggleCurrentRowSelected();
        return true;
    }
    if (m_readOnly || !(m_model->flags(currentIndex()) & Qt::ItemIsEditable))
        return false;
    const bool checked = CellChecked(row, currentIndex().column()).value_or(false);
    const QPair<QStringList, QStringList> values = checkValues(field);
    try {
        field->dataSet().edit();
        field->setText(checked ? values.second.value(0) : values.first.value(0));
    } catch (const Exception &e) {
        report(e);
        return false;
    }
    return true;
}

void TFDBGrid::SetSelectionField(const QString &fieldName)
{
    m_selectionField = fieldName;
    viewport()->update();
}

Bookmark TFDBGrid::bookmarkOfRow(int row) const
{
    ClientDataSet *ds = DataSet();
    if (!ds || !ds->isActive() || row < 0)
        return NoBookmark;
    if (ds->state() == DataSetState::Insert) {
        const int insertRow = ds->recNo() - 1;
        if (row == insertRow)
            return NoBookmark;
        if (row > insertRow)
            --row;
    }
    return ds->bookmarkAt(row);
}

bool TFDBGrid::IsRowSelected(int row) const
{
    const Bookmark bookmark = bookmarkOfRow(row);
    return bookmark != NoBookmark && m_selected.contains(bookmark);
}

bool TFDBGrid::IsCurrentRowSelected() const
{
    ClientDataSet *ds = DataSet();
    return ds && ds->isActive() && m_selected.contains(ds->bookmark());
}

void TFDBGrid::SetRowSelected(int row, bool selected)
{
    const Bookmark bookmark = bookmarkOfRow(row);
    if (bookmark == NoBookmark || m_selected.contains(bookmark) == selected)
        return;
    if (selected)
        m_selected.insert(bookmark);
    else
        m_selected.remove(bookmark);
    viewport()->update();
    emit SelectionChanged();
}

void TFDBGrid::ToggleCurrentRowSelected()
{
    const int row = CurrentRow();
    SetRowSelected(row, !IsRowSelected(row));
}

void TFDBGrid::SelectAll()
{
    ClientDataSet *ds = DataSet();
    if (!ds || !ds->isActive())
        return;
    const int rows = ds->recordCount();
    for (int row = 0; row < rows; ++row)
        m_selected.insert(ds->bookmarkAt(row));
    m_selected.remove(NoBookmark);
    viewport()->update();
    emit SelectionChanged();
}

void TFDBGrid::UnselectAll()
{
    m_selected.clear();
    viewport()->update();
    emit SelectionChanged();
}

void TFDBGrid::FitColumns()
{
    ClientDataSet *ds = DataSet();
    const int columns = m_model->columnCount();
    if (!ds || !ds->isActive() || columns == 0)
        return;
    int sum = 0;
    int shown = 0;
    for (int c = 0; c < columns; ++c) {
        if (!isColumnHidden(c)) {
            sum += columnWidth(c);
            ++shown;
        }
    }
    const int room = viewport()->width();
    if (shown == 0 || sum >= room)
        return; // wider than the grid: the scroll bar shows the rest
    const int grow = (room - sum) / shown;
    for (int c = 0; c < columns; ++c) {
        if (!isColumnHidden(c))
            setColumnWidth(c, columnWidth(c) + grow);
    }
}

// ---- cursor

void TFDBGrid::followCursor()
{
    viewport()->update();
    m_indicator->viewport()->update();
    if (m_following)
        return;
    const int row = m_model->currentRow();
    if (row < 0 || row >= m_model->rowCount())
        return;
    const QModelIndex current = currentIndex();
    if (current.isValid() && current.row() == row)
        return;
    const int column = current.isValid() ? current.column() : 0;
    m_following = true;
    selectionModel()->setCurrentIndex(m_model->index(row, column), QItemSelectionModel::NoUpdate);
    m_following = false;
}

void TFDBGrid::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    viewport()->update();
    m_indicator->viewport()->update();
    if (!m_following && current.isValid() && current.row() != m_model->currentRow()) {
        try {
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
    if (current.column() != previous.column())
        emit ColEnter();
}

void TFDBGrid::changeEvent(QEvent *event)
{
    QTableView::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        m_indicator->setDefaultSectionSize(fontMetrics().height() + 6);
}

// ---- painting

void TFDBGrid::PaintCell(QPainter *painter, const QRect &rect, const QModelIndex &index) const
{
    Field *field = FieldAt(index.column());
    const int row = index.row();
    TCellColors colors { font(), palette().color(QPalette::Text), RowColor(row) };
    const bool highlight = IsRowSelected(row);
    if (row == CurrentRow())
        colors.background = m_colors->FocusRecColor;
    if (highlight) {
        colors.background = palette().color(QPalette::Highlight);
        colors.fontColor = palette().color(QPalette::HighlightedText);
    }
    ClientDataSet *ds = DataSet();
    if (OnCalcCellColors && field && ds) {
        int stored = row;
        if (ds->state() == DataSetState::Insert) {
            const int insertRow = ds->recNo() - 1;
            stored = row == insertRow ? -1 : (row > insertRow ? row - 1 : row);
        }
        try {
            ClientDataSet::RowPeek peek(*ds, stored);
            OnCalcCellColors(field, row, highlight, colors);
        } catch (const Exception &) {
            // a failing colour rule leaves the grid's colours
        }
    }
    painter->save();
    painter->fillRect(rect, colors.background);
    if (const std::optional<bool> checked = CellChecked(row, index.column())) {
        const QPixmap &image = *checked ? m_checked : m_unchecked;
        painter->drawPixmap(rect.left() + (rect.width() - image.width()) / 2 + 2,
            rect.top() + (rect.height() - image.height()) / 2 + 1, image);
    } else {
        painter->setClipRect(rect);
        painter->setFont(colors.font);
        painter->setPen(colors.fontColor);
        const auto alignment = Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt());
        painter->drawText(
            rect.adjusted(2, 0, -2, 0), int(alignment) | Qt::TextSingleLine, index.data(Qt::DisplayRole).toString());
    }
    if (hasFocus() && index == currentIndex()) {
        QPen pen(colors.fontColor, 1, Qt::DotLine);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(rect.adjusted(0, 0, -1, -1));
    }
    painter->restore();
}

void TFDBGrid::PaintTitle(QPainter *painter, const QRect &rect, int column) const
{
    Field *field = FieldAt(column);
    QColor background = palette().color(QPalette::Button);
    QFont font = horizontalHeader()->font();
    if (field && OnCalcTitleAttributes)
        OnCalcTitleAttributes(field, font, background);
    int image = -1;
    if (field && OnCalcTitleImage)
        OnCalcTitleImage(field, image);
    painter->save();
    painter->fillRect(rect, background);
    painter->setPen(Qt::white);
    painter->drawLine(rect.topLeft(), rect.topRight());
    painter->drawLine(rect.topLeft(), rect.bottomLeft());
    painter->setPen(palette().color(QPalette::Dark));
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    painter->drawLine(rect.topRight(), rect.bottomRight());
    QRect textRect = rect.adjusted(2, 0, -2, 0);
    if (image >= 0 && image < TitleImages.size()) {
        const QPixmap &pixmap = TitleImages.at(image);
        const int x = rect.right() - pixmap.width() - 3;
        painter->drawPixmap(x, rect.top() + (rect.height() - pixmap.height()) / 2, pixmap);
        textRect.setRight(x - 2);
    }
    painter->setFont(font);
    painter->setPen(palette().color(QPalette::ButtonText));
    painter->setClipRect(rect);
    painter->drawText(
        textRect, Qt::AlignCenter | Qt::TextSingleLine, m_model->headerData(column, Qt::Horizontal).toString());
    painter->restore();
}

void TFDBGrid::paintEvent(QPaintEvent *event)
{
    QTableView::paintEvent(event);
    if (m_drawBlank) {
        QPainter painter(viewport());
        paintBlankRows(painter);
    }
}

void TFDBGrid::paintBlankRows(QPainter &painter) const
{
    const QList<QColor> colors = BlankRowColors();
    const int height = verticalHeader()->defaultSectionSize();
    const int bottom = viewport()->height();
    const QHeaderView *title = horizontalHeader();
    const QColor shadow = palette().color(QPalette::Dark);
    int y = UsedHeight();
    for (const QColor &color : colors) {
        const int rowHeight = qMin(height, bottom - y);
        if (rowHeight <= 0)
            break;
        for (int v = 0; v < title->count(); ++v) {
            const int column = title->logicalIndex(v);
            if (title->isSectionHidden(column))
                continue;
            const QRect cell(columnViewportPosition(column), y, columnWidth(column), rowHeight);
            if (cell.right() < 0 || cell.left() > viewport()->width())
                continue;
            painter.fillRect(cell, color);
            if (showGrid() && rowHeight == height) {
                painter.setPen(Qt::white);
                painter.drawLine(cell.topLeft(), cell.topRight());
                painter.drawLine(cell.topLeft(), cell.bottomLeft());
                painter.setPen(shadow);
                painter.drawLine(cell.bottomLeft(), cell.bottomRight());
                painter.drawLine(cell.topRight(), cell.bottomRight());
            }
        }
        y += height;
    }
}

// ---- mouse and keys

void TFDBGrid::mousePressEvent(QMouseEvent *event)
{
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
    if (!index.isValid() || index != currentIndex() || !IsCheckBoxColumn(field))
        return;
    if (!m_selectionField.isEmpty() && field->fieldName().compare(m_selectionField, Qt::CaseInsensitive) == 0)
        return;
    ToggleCurrentCell();
}

void TFDBGrid::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    QTableView::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton)
        emit DblClick(index);
}

void TFDBGrid::clickBelowRows(const QPoint &pos)
{
    ClientDataSet *ds = DataSet();
    const QHeaderView *title = horizontalHeader();
    if (!ds || !ds->isActive() || title->count() == 0)
        return;
    const int lastColumn = title->logicalIndex(title->count() - 1);
    const int dataEnd = columnViewportPosition(lastColumn) + columnWidth(lastColumn);
    const int bottom = viewport()->height();
    if (pos.x() < 0 || pos.x() >= dataEnd || pos.y() < UsedHeight() || pos.y() >= bottom)
        return;
    const int column = columnAt(pos.x());
    try {
        if (ds->state() == DataSetState::Insert && !ds->modified()) {
            if (ds->recNo() > ds->recordCount()) {
                SetSelectedField(FieldAt(column) ? FieldAt(column)->fieldName() : QString());
                return;
            }
            ds->cancel();
        }
        if (m_readOnly || !m_allowInsert || m_model->readOnly())
            return;
        if (QWidget *editor = indexWidget(currentIndex())) {
            commitData(editor);
            closeEditor(editor, QAbstractItemDelegate::NoHint);
        }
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
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier && IsCheckBoxColumn(SelectedField())) {
        ToggleCurrentCell();
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

// TFDBGrid: painting cells, titles and the blank rows below the data.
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

// Colours start from the grid's font, text colour and RowColor(row). The current row then takes
// FocusRecColor, and a selected row overrides both with the palette's highlight colours, so
// selection wins over the focus colour. OnCalcCellColors may change the result last.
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
        // The handler is given the stored record, not the grid row. During an insert, the new row
        // sits at grid row recNo()-1 but is not stored yet, so it maps to -1 and later rows shift
        // up one. Example: recNo 3 gives insertRow 2; grid row 2 gives -1, row 5 gives 4, and row
        // 1 stays 1.
        int stored = row;
        if (ds->state() == DataSetState::Insert) {
            const int insertRow = ds->recNo() - 1;
            stored = row == insertRow ? -1 : (row > insertRow ? row - 1 : row);
        }
        try {
            // The peek object is scoped to the try block, so it lasts only for the handler call
            // and is gone before any drawing starts.
            ClientDataSet::RowPeek peek(*ds, stored);
            OnCalcCellColors(field, row, highlight, colors);
        } catch (const Exception &) {
            // a failing colour rule leaves the grid's colours
        }
    }
    // Clip, font and pen are changed below, and restore() hands the painter back unchanged for the
    // next cell.
    painter->save();
    painter->fillRect(rect, colors.background);
    // Check-box cells show an image instead of text, centred and then nudged 2 px right and 1 px
    // down. Example: a 60 px wide cell and a 19 px image put the image at left + 20 + 2.
    if (const std::optional<bool> checked = CellChecked(row, index.column())) {
        const QPixmap &image = *checked ? m_checked : m_unchecked;
        painter->drawPixmap(rect.left() + (rect.width() - image.width()) / 2 + 2,
            rect.top() + (rect.height() - image.height()) / 2 + 1, image);
    } else {
        // Clipping keeps long text from spilling into the neighbouring cells; the text is inset 2
        // px on each side.
        painter->setClipRect(rect);
        painter->setFont(colors.font);
        painter->setPen(colors.fontColor);
        const auto alignment = Qt::Alignment(index.data(Qt::TextAlignmentRole).toInt());
        painter->drawText(
            rect.adjusted(2, 0, -2, 0), int(alignment) | Qt::TextSingleLine, index.data(Qt::DisplayRole).toString());
    }
    // The focus frame uses the font colour so it stays visible on a highlighted background.
    // Shrinking the rectangle by one pixel keeps its right and bottom edges inside the cell.
    if (hasFocus() && index == currentIndex()) {
        QPen pen(colors.fontColor, 1, Qt::DotLine);
        painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(rect.adjusted(0, 0, -1, -1));
    }
    painter->restore();
}

// The title handlers may change font and background and may pick an image index; -1 (the default)
// means no image.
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
    // White top and left edges with dark bottom and right edges give the title a raised look.
    painter->setPen(Qt::white);
    painter->drawLine(rect.topLeft(), rect.topRight());
    painter->drawLine(rect.topLeft(), rect.bottomLeft());
    painter->setPen(palette().color(QPalette::Dark));
    painter->drawLine(rect.bottomLeft(), rect.bottomRight());
    painter->drawLine(rect.topRight(), rect.bottomRight());
    QRect textRect = rect.adjusted(2, 0, -2, 0);
    // An index outside TitleImages draws no image. A valid one is right-aligned 3 px from the
    // edge, and the centred text then ends 2 px left of it.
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
    // The base class paints the data rows first; blank rows are then painted into the viewport
    // area below them.
    QTableView::paintEvent(event);
    if (m_drawBlank) {
        QPainter painter(viewport());
        paintBlankRows(painter);
    }
}

// Paints one blank row per colour from BlankRowColors, starting at UsedHeight(). Rows use the
// default section height, and the last one is cut to the viewport bottom. Example: height 20,
// viewport 100, y 90 gives a 10 px row drawn without the bevel.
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
        // Walks the columns in their visual order, skipping hidden ones and any lying wholly
        // outside the viewport horizontally.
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
        // y always grows by the full height, so after a clipped row the next rowHeight is at most
        // zero and the loop stops.
        y += height;
    }
}

// ---- mouse and keys

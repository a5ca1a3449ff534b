/*
 * Adds browse behaviour to a TFDBGrid by setting the grid's callbacks and signals and by filtering
 * its viewport and key events. Title clicks go through SortByColumn, which moves the dataset
 * between a field-name order and a descending index. Mouse moves over link columns set the hint
 * and, with Ctrl held, arm a link; the next left press follows it through FollowLink, LinkTarget
 * and the RunProgram hook. Link definitions are read through the SimpleSql hook from ADMMR rows
 * selected by ProgramCode. The state these paths share is the separator-joined link column list,
 * the armed flag and the current hint, and window-specific behaviour comes only through Hooks,
 * each checked before it is called.
 */
#include "controls/BrowseGrid.h"

#include "core/Exception.h"
#include "data/ClientDataSet.h"
#include "data/DataSource.h"

#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolTip>

using namespace tessaro;

namespace {

// Column positions of the link definition rows (MR002 to MR011).
enum LinkColumn { MR002, MR003, MR004, MR005, MR006, MR007, MR008, MR009, MR010, MR011 };

// Values go into the condition as SQL text literals.
QString quoted(const QString &value)
{
    // Doubles each single quote so the value can sit between quotes in the SQL text; for example,
    // O'Neil becomes O''Neil. The callers add the surrounding quotes.
    return QString(value).replace(QLatin1Char('\''), QLatin1String("''"));
}

// Shows the wait cursor for the lifetime of the object, and the destructor restores it on every
// way out of the scope, early returns and exceptions included.
class BusyCursor
{
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

} // namespace

// The object is parented to the grid, so it is deleted with it, and m_grid is a guarded pointer
// that reads null once the grid is destroyed.
TBrowseGrid::TBrowseGrid(TFDBGrid *grid, Hooks hooks)
    : QObject(grid)
    , m_grid(grid)
    , m_hooks(std::move(hooks))
{
    // The grid starts read-only with no inserts; colEnter later makes it editable only while the
    // selection column is current.
    grid->SetReadOnly(true);
    grid->SetAllowInsert(false);
    grid->SetSelectionField(QString::fromLatin1(SelectionColumn));
    grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette palette = grid->palette();
    palette.setColor(QPalette::Base, QColor(251, 255, 236));
    grid->setPalette(palette);
    // Mouse tracking makes the viewport send move events with no button held, which mouseMoved
    // needs for the hints. The viewport filter handles mouse and tooltip events, and the grid
    // filter handles keys.
    grid->viewport()->setMouseTracking(true);
    grid->viewport()->installEventFilter(this);
    grid->installEventFilter(this);

    grid->OnCalcTitleAttributes = [this](Field *field, QFont &, QColor &background) {
        // A comma is appended to both sides, so a name matches only where it ends at a comma in
        // KeyFields, and the last key needs no trailing comma.
        if ((KeyFields + QLatin1Char(',')).contains(field->fieldName() + QLatin1Char(',')))
            background = QColor(0, 200, 200);
    };
    // Image 0 marks an ascending sort and image 1 a descending one, and only the title of
    // SortState.SortField gets an image.
    grid->OnCalcTitleImage = [this](Field *field, int &image) {
        ClientDataSet *ds = dataSet();
        if (ds && !SortState.SortField.isEmpty()
            && field->fieldName().compare(SortState.SortField, Qt::CaseInsensitive) == 0)
            image = IsAscending(*ds) ? 0 : 1;
    };
    grid->OnCalcCellColors = [this](Field *field, int row, bool highlight, TCellColors &colors) {
        // Font colour and styles are reset on every call so that no earlier cell's look carries
        // over; outside browse nothing else is applied.
        colors.fontColor = Qt::black;
        colors.font.setBold(false);
        colors.font.setItalic(false);
        colors.font.setUnderline(false);
        colors.font.setStrikeOut(false);
        if (!browsing())
            return;
        if (isLinkColumn(field->fieldName())) {
            colors.fontColor = Qt::blue;
            colors.font.setUnderline(true);
        }
        // The window's rules run last, so they can override the blue underline of link columns.
        if (m_hooks.ColourRules)
            m_hooks.ColourRules(field, row, highlight, colors);
    };
    connect(grid, &TFDBGrid::TitleButtonClick, this, [this](const QString &fieldName) {
        // A click on the selection column's title never sorts.
        if (fieldName.compare(QLatin1String(SelectionColumn), Qt::CaseInsensitive) != 0)
            SortByColumn(fieldName);
    });
    connect(grid, &TFDBGrid::ColEnter, this, &TBrowseGrid::colEnter);
    connect(grid, &TFDBGrid::DblClick, this, &TBrowseGrid::doubleClicked);
}

TBrowseGrid::~TBrowseGrid()
{
    // Taken off a grid that stays, the handlers must not call back here.
    if (m_grid) {
        m_grid->OnCalcCellColors = nullptr;
        m_grid->OnCalcTitleAttributes = nullptr;
        m_grid->OnCalcTitleImage = nullptr;
    }
}

ClientDataSet *TBrowseGrid::dataSet() const
{
    return m_grid ? m_grid->DataSet() : nullptr;
}

bool TBrowseGrid::browsing() const
{
    // Without an IsBrowsing hook the grid counts as always browsing.
    return m_hooks.IsBrowsing ? m_hooks.IsBrowsing() : true;
}

bool TBrowseGrid::isLinkColumn(const QString &fieldName) const
{
    // m_linkColumns holds names joined by LinkSeparator, and this test matches whole names without
    // regard to case.
    const QStringList names = m_linkColumns.split(LinkSeparator, Qt::SkipEmptyParts);
    for (const QString &name : names) {
        if (name.compare(fieldName, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool TBrowseGrid::isSelectionColumn(const Field *field) const
{
    return field && field->fieldName().compare(QLatin1String(SelectionColumn), Qt::CaseInsensitive) == 0;
}

QString TBrowseGrid::textOf(const QString &fieldName) const
{
    ClientDataSet *ds = dataSet();
    // Returns empty text when there is no dataset, no name or no such field, or when the field
    // throws while converting its value.
    Field *field = ds && !fieldName.isEmpty() ? ds->findField(fieldName) : nullptr;
    if (!field)
        return {};
    try {
        return field->asString();
    } catch (const Exception &) {
        return {};
    }
}

// ---- link columns

void TBrowseGrid::LoadLinkColumns()
{
    if (!m_hooks.SimpleSql)
        return;
    // Each row carries the two source columns of one link, and both are collected.
    const std::optional<QList<QStringList>> rows = m_hooks.SimpleSql(
        QStringLiteral("SELECT MR004,MR005 FROM ADMMR WHERE MR001= '") + quoted(ProgramCode) + QLatin1Char('\''),
        QStringLiteral("MR004,MR005"));
    if (!rows)
        return;
    QString list;
    for (const QStringList &row : *rows) {
        for (int i = 0; i < 2; ++i) {
            const QString value = row.value(i);
            // Empty values are skipped, and a value already found in the list text is not added
            // again.
            if (!value.isEmpty() && !list.contains(value))
                list += value + LinkSeparator;
        }
    }
    // The trailing separator is removed, so columns TA001 and TA002 give TA001, the separator,
    // then TA002.
    if (list.endsWith(LinkSeparator))
        list.chop(1);
    m_linkColumns = list;
    // The link columns may have changed, so any armed link is dropped.
    m_linkArmed = false;
}

std::optional<QPair<QString, QString>> TBrowseGrid::LinkTarget(
    const QList<QStringList> &rows, const std::function<QString(const QString &)> &text, int sqlType)
{
    // No definition rows means the column has no link.
    if (rows.isEmpty())
        return std::nullopt;
    const QStringList *chosen = &rows.first();
    // MR003 of the first row names a selector column. When it is set, the chosen row is the one
    // whose MR010 equals that column's current text: selector TA003 with text 2 picks the row
    // whose MR010 is 2, and no match opens nothing. When MR003 is empty, the first row is used.
    const QString selector = rows.first().value(MR003).trimmed();
    if (!selector.isEmpty()) {
        const QString wanted = text(selector);
        chosen = nullptr;
        for (const QStringList &row : rows) {
            const QString value = row.value(MR010).trimmed();
            if (!value.isEmpty() && value == wanted) {
                chosen = &row;
                break;
            }
        }
        if (!chosen)
            return std::nullopt;
    }
    // The values of a and b are read from the grid row, x and y are the column names written into
    // the condition, program goes to RunProgram, and d joins or splits values.
    const QString a = chosen->value(MR004).trimmed();
    const QString b = chosen->value(MR005).trimmed();
    const QString program = chosen->value(MR006).trimmed();
    const QString x = chosen->value(MR007).trimmed();
    const QString y = chosen->value(MR008).trimmed();
    const QString d = chosen->value(MR009).trimmed();
    const QString va = text(a);
    const QString vb = text(b);
    const auto blank = [](const QString &v) { return v.trimmed().isEmpty(); };

    QString condition;
    // Same source and same target: a single equality such as TC001='A01'.
    if (a == b && x == y) {
        if (blank(va))
            return std::nullopt;
        condition = x + QLatin1String("='") + quoted(va) + QLatin1Char('\'');
    } else if (a != b && x != y) {
        if (blank(va) && blank(vb))
            return std::nullopt;
        condition = x + QLatin1String("='") + quoted(va) + QLatin1String("' and ") + y + QLatin1String("='")
            + quoted(vb) + QLatin1Char('\'');
    } else if (a != b) {
        if (blank(va) && blank(vb))
            return std::nullopt;
        condition = x + QLatin1String("='") + quoted(va + d + vb) + QLatin1Char('\'');
    } else if (!d.isEmpty()) {
        const QStringList parts = va.split(d);
        const QString v1 = parts.value(0);
        const QString v2 = parts.value(1);
        if (blank(v1) && blank(v2))
            return std::nullopt;
        QString columns;
        if (sqlType == 0)
            columns = QStringLiteral("SUBSTRING(%1,1,%2)+'%3'+SUBSTRING(%4,1,%5)")
                          .arg(x, QString::number(v1.size()), quoted(d), y, QString::number(v2.size()));
        else if (sqlType == 1)
            columns = x + QLatin1String("||'") + quoted(d) + QLatin1String("'||") + y;
        condition = columns + QLatin1String("='") + quoted(v1 + d + v2) + QLatin1Char('\'');
    } else {
        // One source and two targets without a delimiter: the targets are concatenated and
        // compared with the first 15 characters of the value.
        if (blank(va))
            return std::nullopt;
        QString columns;
        if (sqlType == 0)
            columns = x + QLatin1Char('+') + y;
        else if (sqlType == 1)
            columns = x + QLatin1String("||") + y;
        condition = columns + QLatin1String("='") + quoted(va.left(15)) + QLatin1Char('\'');
    }
    return QPair<QString, QString>(program, condition);
}

bool TBrowseGrid::FollowLink()
{
    Field *field = m_grid ? m_grid->SelectedField() : nullptr;
    // This needs a selected field and both the SimpleSql and RunProgram hooks, and a blank cell
    // opens nothing.
    if (!field || !m_hooks.SimpleSql || !m_hooks.RunProgram)
        return false;
    const QString column = field->fieldName();
    if (textOf(column).trimmed().isEmpty())
        return false;
    BusyCursor busy;
    // Reads every definition row where the column is either source, in MR011 order, so
    // LinkTarget's first row is the first in that order.
    const std::optional<QList<QStringList>> rows
        = m_hooks.SimpleSql(QStringLiteral("SELECT * FROM ADMMR AS ADMMR  WHERE MR001='") + quoted(ProgramCode)
                + QLatin1String("' and (MR004='") + quoted(column) + QLatin1String("' or MR005='") + quoted(column)
                + QLatin1String("')  order by MR011"),
            QStringLiteral("MR002,MR003,MR004,MR005,MR006,MR007,MR008,MR009,MR010,MR011"));
    if (!rows)
        return false;
    const auto target = LinkTarget(
        *rows, [this](const QString &name) { return textOf(name); }, SqlType);
    if (!target)
        return false;
    // RunProgram gets the program code and the condition text, and true is returned once it is
    // called.
    m_hooks.RunProgram(target->first, target->second);
    return true;
}

// ---- sorting

bool TBrowseGrid::IsAscending(const ClientDataSet &dataSet)
{
    // A field-name order counts as ascending. A named index is descending only if its definition
    // has ixDescending, and an index with no definition counts as ascending. With neither, the
    // answer is false.
    if (!dataSet.indexFieldNames().isEmpty())
        return true;
    if (!dataSet.indexName().isEmpty()) {
        const IndexDef *def = dataSet.findIndexDef(dataSet.indexName());
        return !def || !(def->options & ixDescending);
    }
    return false;
}

void TBrowseGrid::SortByColumn(const QString &fieldName)
{
    ClientDataSet *ds = dataSet();
    // Does nothing unless title sorting is on and the dataset is open.
    if (!TitleSortEnabled || !ds || !ds->isActive())
        return;
    Field *field = fieldName.isEmpty() ? nullptr : ds->findField(fieldName);
    if (!fieldName.isEmpty() && !field)
        return;
    if (field) {
        const FieldType type = field->dataType();
        // Calculated, nested dataset, memo, binary and unknown fields cannot be sorted, so clicks
        // on them are ignored.
        if (field->isCalculated() || type == FieldType::DataSet || type == FieldType::Memo || FieldTypes::isBinary(type)
            || type == FieldType::Unknown)
            return;
    }
    // The record count before the sort is kept, to detect rows that arrived or vanished while the
    // order changed.
    const int rows = ds->recordCount();
    if (!field) {
        // An empty name with no active sort has nothing to undo; otherwise the saved order in
        // SavedIndexFields is put back.
        if (SortState.SortField.isEmpty())
            return;
        SortState.SortField.clear();
        ds->setIndexFieldNames(SortState.SavedIndexFields);
    } else {
        if (!browsing())
            return;
        const QString name = field->fieldName();
        // Clicks on one column cycle through three orders. A new column sorts ascending by field
        // name. A second click, while ascending, installs a descending index of the same name that
        // keeps any existing definition's other settings. A third click goes back to ascending by
        // field name.
        if (name.compare(SortState.SortField, Qt::CaseInsensitive) != 0) {
            SortState.SortField = name;
            ds->setIndexFieldNames(name);
        } else if (IsAscending(*ds)) {
            IndexDef def;
            if (const IndexDef *existing = ds->findIndexDef(name))
                def = *existing;
            def.name = name;
            def.fields = name;
            def.descFields = name;
            def.options |= ixDescending;
            ds->addIndexDef(def);
            ds->setIndexName(name);
        } else {
            ds->setIndexFieldNames(name);
        }
    }
    // Repaints the header so that the direction image from OnCalcTitleImage follows the new order.
    m_grid->horizontalHeader()->viewport()->update();
    if (ds->recordCount() == rows)
        return;
    // Rows came or went meanwhile: put the display in step with the cursor.
    ScopedEventSuspension suspension(*ds, {}, true);
    // Controls are disabled around the step forward and back. An exception is reported through
    // Alert, if that hook is set, and controls are enabled again either way.
    ds->disableControls();
    try {
        ds->next();
        ds->prior();
    } catch (const Exception &e) {
        if (m_hooks.Alert)
            m_hooks.Alert(QStringLiteral("Single-763:") + e.message());
    }
    ds->enableControls();
}

// ---- selection column, hints and links by mouse

void TBrowseGrid::colEnter()
{
    // Column entry is ignored while Loading is set.
    if (Loading || !m_grid)
        return;
    // Only the selection column can be edited; any other current column makes the grid read-only
    // again.
    m_grid->SetReadOnly(!isSelectionColumn(m_grid->SelectedField()));
}

void TBrowseGrid::doubleClicked(const QModelIndex &index)
{
    if (!m_grid || !index.isValid())
        return;
    // A double click on the selection column flips that row's selection instead of opening the
    // detail page.
    if (isSelectionColumn(m_grid->FieldAt(index.column()))) {
        m_grid->SetRowSelected(index.row(), !m_grid->IsRowSelected(index.row()));
        return;
    }
    if (m_hooks.ShowDetailPage)
        m_hooks.ShowDetailPage();
}

void TBrowseGrid::clearHint()
{
    // Drops the hint, the hand cursor and any armed link together.
    m_hint.clear();
    m_grid->viewport()->unsetCursor();
    m_linkArmed = false;
}

void TBrowseGrid::mouseMoved(const QPoint &pos, Qt::KeyboardModifiers modifiers)
{
    if (!browsing())
        return;
    const bool ctrl = modifiers & Qt::ControlModifier;
    // Without Ctrl the cursor returns to normal at once; with Ctrl it is set below, and only over
    // a link column.
    if (!ctrl)
        m_grid->viewport()->unsetCursor();
    const QModelIndex index = m_grid->indexAt(pos);
    Field *field = index.isValid() ? m_grid->FieldAt(index.column()) : nullptr;
    // A point off the cells or an empty cell clears everything, whether or not the column is a
    // link.
    if (!field || index.data(Qt::DisplayRole).toString().isEmpty()) {
        clearHint();
    } else if (m_linkColumns.contains(field->fieldName().toUpper())) {
        // A link column shows the link hint, and the link is armed only while Ctrl is held, so a
        // plain click does not follow it.
        m_hint = LinkHint;
        m_linkArmed = ctrl;
        if (ctrl)
            m_grid->viewport()->setCursor(Qt::PointingHandCursor);
        else
            m_grid->viewport()->unsetCursor();
    } else {
        m_hint.clear();
        m_linkArmed = false;
    }
    // When no link hint applies, the window's RowHint for the row under the mouse is offered
    // instead.
    if (m_hint.isEmpty() && index.isValid() && m_hooks.RowHint)
        m_hint = m_hooks.RowHint(index.row());
}

bool TBrowseGrid::eventFilter(QObject *watched, QEvent *event)
{
    // Once the grid is gone, events pass through untouched.
    if (!m_grid)
        return false;
    if (watched == m_grid->viewport()) {
        switch (event->type()) {
        case QEvent::MouseMove: {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            mouseMoved(mouse->position().toPoint(), mouse->modifiers());
            break;
        }
        case QEvent::MouseButtonPress: {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton && m_linkArmed) {
                // The link is disarmed at once, so one press follows it at most once.
                m_linkArmed = false;
                // Once the grid has made the clicked cell current.
                QMetaObject::invokeMethod(
                    this, [this] { FollowLink(); }, Qt::QueuedConnection);
            }
            break;
        }
        case QEvent::ToolTip: {
            // Off a link the grid shows its own hints, if any.
            if (m_hint.isEmpty())
                break;
            const auto *help = static_cast<QHelpEvent *>(event);
            QToolTip::showText(help->globalPos(), m_hint, m_grid->viewport());
            // Returning true keeps the grid from handling this tooltip event, so the hint shown is
            // the one set here.
            return true;
        }
        default:
            break;
        }
    } else if (watched == m_grid) {
        if (event->type() == QEvent::KeyPress) {
            const auto *key = static_cast<QKeyEvent *>(event);
            // Pressing Ctrl while the pointer is already over a link shows the hand cursor without
            // waiting for a mouse move.
            if (browsing() && (key->modifiers() & Qt::ControlModifier)) {
                if (m_hint.isEmpty())
                    m_grid->viewport()->unsetCursor();
                else
                    m_grid->viewport()->setCursor(Qt::PointingHandCursor);
            }
            // UpdateCommands is queued, so it runs after the grid has handled the space key.
            if (key->key() == Qt::Key_Space && m_hooks.UpdateCommands)
                QMetaObject::invokeMethod(
                    this, [this] { m_hooks.UpdateCommands(); }, Qt::QueuedConnection);
        } else if (event->type() == QEvent::KeyRelease) {
            // Any key release, Ctrl included, disarms the link and restores the cursor until the
            // next mouse move.
            m_linkArmed = false;
            m_grid->viewport()->unsetCursor();
        }
    }
    // Every event except a handled tooltip is still passed on to its target.
    return false;
}

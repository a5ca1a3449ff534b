/*
 * Applies colour rules, read from a per-program document, to a browsing window. It paints cells of
 * the head grid and, for double data modules, of body grids; it also recolours controls and gives
 * row hints and a colour-condition menu. Load must run first: it reads the document, loads head
 * and body rules, and takes the conditions of the "gdHead" component. It then builds the menu and
 * filter form and saves control colours. Painting and colouring work only while active, loaded and
 * browsing.
 */
#include "query/ColorManager.h"

#include "controls/FDBGrid.h"
#include "core/ErrorText.h"
#include "core/Exception.h"
#include "data/ClientDataSet.h"
#include "data/Field.h"
#include "datamodules/DoubleCD.h"
#include "environment/Alerts.h"
#include "localisation/CodeConverter.h"
#include "localisation/KLForm.h"
#include "localisation/ScreenText.h"
#include "query/ColourView.h"
#include "query/KlColorQBE.h"
#include "session/Brokers.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QWidgetAction>

using tessaro::ClientDataSet;
using tessaro::Field;
using tessaro::Variant;
using tessaro::VariantList;

namespace {

// Keeps the first word of each comma-separated entry, so "NO asc, DATE desc" yields NO and DATE.
// Empty entries are skipped.
QStringList splitKeys(const QString &text)
{
    QStringList keys;
    const QStringList parts = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        const QString name = part.trimmed().section(QLatin1Char(' '), 0, 0);
        if (!name.isEmpty())
            keys.append(name);
    }
    return keys;
}

// A missing field or a null data set gives an empty list at once, so a partial key is never
// returned.
VariantList valuesOf(const ClientDataSet *dataSet, const QStringList &keys)
{
    VariantList values;
    for (const QString &key : keys) {
        const Field *field = dataSet ? dataSet->findField(key) : nullptr;
        if (!field)
            return {};
        values.append(field->value());
    }
    return values;
}

// A colour menu item: drawn in its condition's colours, the caption centred.
class ColourItem : public QWidget
{
public:
    ColourItem(const QString &caption, std::optional<QColor> background, std::optional<QColor> text, QAction *action)
        : m_caption(caption)
        , m_background(background)
        , m_text(text)
        , m_action(action)
    {
        setMouseTracking(true);
        setAttribute(Qt::WA_Hover);
    }
    // The width is the caption plus three digit widths and 24 pixels; the height is the line
    // height plus 8.
    QSize sizeHint() const override
    {
        const QFontMetrics fm(font());
        return QSize(
            fm.horizontalAdvance(m_caption) + 3 * fm.horizontalAdvance(QLatin1Char('0')) + 24, fm.height() + 8);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QPalette &pal = palette();
        const bool hot = underMouse();
        // Under the mouse the item uses highlight colours. Otherwise it uses the condition's own
        // colours, falling back to the window colour and black where the condition has none.
        p.fillRect(rect(), hot ? pal.color(QPalette::Highlight) : m_background.value_or(pal.color(QPalette::Window)));
        p.setPen(hot ? pal.color(QPalette::HighlightedText) : m_text.value_or(Qt::black));
        p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, m_caption);
    }
    bool event(QEvent *e) override
    {
        // Hover changes trigger a repaint so the highlight follows the mouse; the WA_Hover
        // attribute set in the constructor makes these events arrive.
        if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave)
            update();
        return QWidget::event(e);
    }
    void mouseReleaseEvent(QMouseEvent *e) override
    {
        // A release outside the item, or with another button, does nothing.
        if (e->button() != Qt::LeftButton || !rect().contains(e->position().toPoint()))
            return;
        // The enclosing menu is closed before the action triggers, so its handler runs with the
        // menu already gone.
        for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
            if (auto *menu = qobject_cast<QMenu *>(w)) {
                menu->close();
                break;
            }
        }
        if (m_action)
            m_action->trigger();
    }

private:
    QString m_caption;
    std::optional<QColor> m_background;
    std::optional<QColor> m_text;
    // A QPointer, so a deleted action becomes null and is not triggered.
    QPointer<QAction> m_action;
};

} // namespace

TColorManager::TColorManager(TColourView &view, QObject *parent)
    : QObject(parent)
    , m_view(view)
{
}

ClientDataSet *TColorManager::masterRows() const
{
    TdmBase *dm = m_view.ColourDataModule();
    return dm ? dm->cdsMain() : nullptr;
}

TColorManager::~TColorManager() = default;

void TColorManager::alert(const QString &text) const
{
    WriteAlert(m_view.ColourSession() ? m_view.ColourSession()->ProgramCode() : QString(), text, QLatin1Char('D'));
}

QString TColorManager::readDocument() const
{
    TBrokers *brokers = m_view.ColourSession();
    if (!brokers)
        return {};
    // The program code is upper-cased and its quotes doubled so it fits inside the SQL string
    // literal.
    const QString program = brokers->ProgramCode().toUpper().replace(QLatin1Char('\''), QStringLiteral("''"));
    const Variant rows = brokers->CallCounter(QStringLiteral("SimpleSql"),
        Variant::fromList({ QStringLiteral("SELECT NH003 FROM $$ADMNH WHERE NH001 = '") + program + QLatin1Char('\''),
            QStringLiteral("NH003"), brokers->DatabaseName(), QStringLiteral("N") }));
    // No rows gives empty text. Otherwise the document is the first column of the first row, or
    // the first value when rows are plain values.
    if (!rows.isArray() || rows.toList().isEmpty())
        return {};
    const Variant first = rows.toList().constFirst();
    return first.isArray() && !first.toList().isEmpty() ? first.toList().constFirst().toString() : first.toString();
}

void TColorManager::Load()
{
    // State from any earlier load is reset first, so Load can run again. m_loaded stays false
    // until the end, which keeps painting off meanwhile.
    m_loaded = false;
    m_head = {};
    m_body = {};
    m_conditions.clear();
    delete m_filterForm;
    const QString document = readDocument();
    m_head.Load(document, QStringLiteral("head"), m_view.ColourWindow());
    // Body rules are loaded only for a double data module.
    if (qobject_cast<TdmDouble *>(m_view.ColourDataModule()))
        m_body.Load(document, QStringLiteral("body"), m_view.ColourWindow());
    // Menu and filter conditions come from the head component "gdHead"; without it there are none
    // and no filter form is made.
    if (TColorComponent *rows = m_head.Find(QStringLiteral("gdHead"), QString()))
        m_conditions = rows->Conditions;
    buildMenu();
    if (m_head.Find(QStringLiteral("gdHead"), QString()))
        m_filterForm = new TColorQBEForm(m_conditions, m_view.ColourWindow());
    m_loaded = true;
    // Colours are saved after loading so that RestoreControlColors can undo later colouring.
    SaveControlColors();
}

void TColorManager::buildMenu()
{
    // The menu is created once. Each Load clears it, which deletes the actions it owns, and then
    // refills it.
    if (!m_menu) {
        m_menu = new QMenu(m_view.ColourWindow());
        m_menu->setObjectName(QStringLiteral("pmColorCondition"));
    }
    m_menu->clear();
    TCodeConverter *converter = m_view.ColourConverter();
    for (int i = 0; i < m_conditions.size(); ++i) {
        const TColorCondition &c = m_conditions.at(i);
        const QString caption = ScreenText(converter, c.Msg);
        auto *action = new QWidgetAction(m_menu);
        action->setObjectName(QStringLiteral("mnuColor%1").arg(i));
        action->setText(caption);
        auto *item = new ColourItem(
            caption, Colormanage::ColorOfNumber(c.BkColor), Colormanage::ColorOfNumber(c.ColorX), action);
        item->setObjectName(action->objectName());
        action->setDefaultWidget(item);
        // The index is captured by value, so item i selects only condition i and reports i.
        connect(action, &QAction::triggered, this, [this, i] {
            SelectOnly(i);
            Q_EMIT ColourRuleChosen(i);
        });
        m_menu->addAction(action);
    }
}

// ---- painting

bool TColorManager::painting() const
{
    const TdmBase *dm = m_view.ColourDataModule();
    // Painting needs the manager switched on, rules loaded, the view browsing, and the main colour
    // data set open.
    return m_active && m_loaded && m_view.ColourBrowsing() && dm && dm->cdsMainColor()->isActive();
}

QStringList TColorManager::masterKeys() const
{
    const TdmBase *dm = m_view.ColourDataModule();
    return dm ? splitKeys(dm->KeyFields()) : QStringList();
}

VariantList TColorManager::masterKeyValues() const
{
    return valuesOf(masterRows(), masterKeys());
}

void TColorManager::PaintHeadCell(Field *field, TCellColors &colors)
{
    // Errors are written to the alert file rather than thrown, so painting carries on.
    if (!field || !painting() || m_head.IsEmpty())
        return;
    try {
        m_head.SetFetchLimit(masterRows()->recordCount());
        m_head.PaintCell(m_view.ColourHeadGrid(), m_view.ColourDataModule()->cdsMainColor(), masterKeys(),
            masterKeyValues(), field->fieldName(), colors);
    } catch (const std::exception &e) {
        alert(tessaro::messageOf(e));
    }
}

void TColorManager::PaintBodyCell(QWidget *grid, Field *field, TCellColors &colors)
{
    auto *dm = qobject_cast<TdmDouble *>(m_view.ColourDataModule());
    // Body painting also needs a double data module whose body colour data set is open.
    if (!grid || !field || !dm || !painting() || m_body.IsEmpty() || !dm->cdsBodyColor()->isActive())
        return;
    try {
        ClientDataSet *mainColor = dm->cdsMainColor();
        const QStringList keys = masterKeys();
        const VariantList values = masterKeyValues();
        // The body's colour rows are those of the current master's colour row.
        if (valuesOf(mainColor, keys) != values) {
            // The master's colour row may be in a packet not fetched yet.
            if (!ColourAttributes(mainColor, keys, values, keys.value(0), masterRows()->recordCount()))
                return;
            // Several keys are located as one list with an array of values; for example, NO and
            // DATE become "NO;DATE". A single key uses its value alone.
            const QString list = keys.join(QLatin1Char(';'));
            if (!mainColor->locate(list, values.size() == 1 ? values.constFirst() : Variant::fromList(values)))
                return;
        }
        // Body key values come from the painted field's own data set, not from the master.
        const QStringList bodyKeys = splitKeys(dm->BodyKeyList());
        m_body.PaintCell(
            grid, dm->cdsBodyColor(), bodyKeys, valuesOf(&field->dataSet(), bodyKeys), field->fieldName(), colors);
    } catch (const std::exception &e) {
        alert(tessaro::messageOf(e));
    }
}

QString TColorManager::RowHint(int row)
{
    ClientDataSet *master = masterRows();
    // Rows out of range, rows seen while not painting, and errors all give empty text.
    if (!painting() || !master || row < 0 || row >= master->recordCount())
        return {};
    try {
        ClientDataSet::RowPeek peek(*master, row);
        const QString text = TColorComponents::RowMessage(m_view.ColourDataModule()->cdsMainColor(),
            QStringLiteral("gdHead"), masterKeys(), masterKeyValues(), master->recordCount());
        TCodeConverter *converter = m_view.ColourConverter();
        return ScreenText(converter, text);
    } catch (const std::exception &e) {
        alert(tessaro::messageOf(e));
        return {};
    }
}

// ---- controls

void TColorManager::ColourControls()
{
    if (!m_active || !m_loaded)
        return;
    try {
        ClientDataSet *master = masterRows();
        // With no master rows, or when not browsing, the saved colours are restored instead.
        if (!master || !master->isActive() || master->isEmpty() || !m_view.ColourBrowsing()) {
            m_head.RestoreControlColors();
            return;
        }
        m_head.SetFetchLimit(master->recordCount());
        m_head.ColourControls(m_view.ColourDataModule()->cdsMainColor(), masterKeys(), masterKeyValues());
    } catch (const std::exception &e) {
        alert(tessaro::messageOf(e));
    }
}

void TColorManager::SaveControlColors()
{
    m_head.SaveControlColors();
}

void TColorManager::RestoreControlColors()
{
    m_head.RestoreControlColors();
}

void TColorManager::SwitchOff()
{
    // Colours can be restored only after Load saved them. The head grid is repainted so cell
    // colours vanish at once.
    if (m_loaded)
        RestoreControlColors();
    m_active = false;
    if (QAbstractItemView *grid = m_view.ColourHeadGrid())
        grid->viewport()->update();
}

// ---- filter

bool TColorManager::ExecuteFilterForm()
{
    if (!m_filterForm)
        return false;
    // The form starts from the current selection; on cancel the conditions stay as they were.
    m_filterForm->TakeSelection(m_conditions);
    if (!m_filterForm->Execute())
        return false;
    m_conditions = m_filterForm->Conditions();
    return true;
}

void TColorManager::SelectOnly(int index)
{
    // All other conditions are deselected, so an out-of-range index deselects every condition.
    for (int i = 0; i < m_conditions.size(); ++i)
        m_conditions[i].Selected = i == index;
}

QString TColorManager::FilterText(const QString &currentCondition) const
{
    // The database name is empty when there is no session.
    const QString database = m_view.ColourSession() ? m_view.ColourSession()->DatabaseName() : QString();
    return ColourFilterText(m_conditions, currentCondition, database);
}

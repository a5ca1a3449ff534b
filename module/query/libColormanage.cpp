/*
 * Reads a colour XML document into components, each resolved to a form control or to a column of
 * the body grid. They are then coloured from a colours dataset whose columns are named after
 * controls and hold attribute texts such as "bkcolor=255;colorx=0;bold=Y". ColourAttributes finds
 * the row that matches the key values and returns one control's column. lookOf turns that text
 * into colours and font flags, which ColourControls applies to plain controls and PaintCell to
 * grid cells. ColourControls first resets every control saved by SaveControlColors.
 * ColourFilterText builds a filter clause from the selected conditions.
 */
#include "query/libColormanage.h"

#include "controls/FDBGrid.h"
#include "core/Exception.h"
#include "data/ClientDataSet.h"
#include "data/Field.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QRegularExpression>

#include <pugixml.hpp>

using tessaro::ClientDataSet;
using tessaro::Variant;
using tessaro::VariantList;

namespace Colormanage {

// Message of the exception Load throws when the document does not parse.
QString BadDocumentText()
{
    return QStringLiteral("颜色管理xml格式错误");
}

std::optional<QColor> ColorOfNumber(const QString &text)
{
    bool ok = false;
    const qlonglong n = text.trimmed().toLongLong(&ok);
    // Numbers 0 to 0xFFFFFF are read with red in the low byte and blue in the high byte, so 255 is
    // red and 16711680 is blue. Negative, larger or non-numeric text gives nullopt.
    if (!ok || n < 0 || n > 0xFFFFFF)
        return std::nullopt;
    return QColor(int(n & 0xFF), int((n >> 8) & 0xFF), int((n >> 16) & 0xFF));
}

int NumberOfColor(const QColor &color)
{
    // Inverse of ColorOfNumber: red low byte, blue high byte, alpha dropped.
    return color.red() | (color.green() << 8) | (color.blue() << 16);
}

QColor ContrastColor(const QColor &color)
{
    // Each channel is inverted, so (255,0,0) becomes (0,255,255).
    return QColor(255 - color.red(), 255 - color.green(), 255 - color.blue());
}

QString AttributeValue(const QString &attributes, const QString &name)
{
    // A name counts only where a pair starts, so that a message holding
    // "colorx=" is no colour.
    const QString wanted = name + QLatin1Char('=');
    qsizetype at = 0;
    // Matching ignores case, and a hit counts only at the start or right after ';'. In "msg=a
    // colorx=1;colorx=2", the first hit follows a space and is skipped, so the value is "2".
    while ((at = attributes.indexOf(wanted, at, Qt::CaseInsensitive)) >= 0) {
        if (at == 0 || attributes.at(at - 1) == QLatin1Char(';'))
            break;
        at += wanted.size();
    }
    // When no hit is accepted, indexOf ends the loop with -1.
    if (at < 0)
        return {};
    const qsizetype start = at + wanted.size();
    const qsizetype end = attributes.indexOf(QLatin1Char(';'), start);
    // A value runs to the next ';' or to the end of the text. A lone single quote reads as empty.
    const QString value = end < 0 ? attributes.mid(start) : attributes.mid(start, end - start);
    return value == QLatin1String("'") ? QString() : value;
}

} // namespace Colormanage

using namespace Colormanage;

namespace {

bool isGrid(const QWidget *w)
{
    // Any item view counts as a grid. Control colouring skips grids and leaves them to PaintCell.
    return qobject_cast<const QAbstractItemView *>(w) != nullptr;
}

QWidget *controlNamed(QWidget *form, const QString &name)
{
    if (!form || name.isEmpty())
        return nullptr;
    // A component may name the form itself.
    if (form->objectName() == name)
        return form;
    return form->findChild<QWidget *>(name);
}

// Colours read from one attribute text; nullopt when one is unreadable.
struct Look {
    // Unset when the attribute is missing or blank, and then the control keeps its current colour.
    std::optional<QColor> background;
    std::optional<QColor> text;
    bool bold = false;
    bool italic = false;
};

std::optional<Look> lookOf(const QString &attributes)
{
    Look look;
    const QString bk = AttributeValue(attributes, QStringLiteral("bkcolor")).trimmed();
    if (!bk.isEmpty()) {
        look.background = ColorOfNumber(bk);
        // One unreadable colour discards the whole text, colours and font flags alike.
        if (!look.background)
            return std::nullopt;
    }
    const QString fx = AttributeValue(attributes, QStringLiteral("colorx")).trimmed();
    if (!fx.isEmpty()) {
        look.text = ColorOfNumber(fx);
        if (!look.text)
            return std::nullopt;
    }
    // Only "Y", in either case after trimming, turns bold or italic on.
    look.bold
        = AttributeValue(attributes, QStringLiteral("bold")).trimmed().compare(QLatin1String("Y"), Qt::CaseInsensitive)
        == 0;
    look.italic = AttributeValue(attributes, QStringLiteral("italic"))
                      .trimmed()
                      .compare(QLatin1String("Y"), Qt::CaseInsensitive)
        == 0;
    return look;
}

} // namespace

// ---- loading

void TColorComponents::Load(const QString &document, const QString &section, QWidget *form, const QString &bodyGrid)
{
    // Loading replaces any earlier items. A blank document leaves none and is not an error.
    m_items.clear();
    if (document.trimmed().isEmpty())
        return;
    const QByteArray text = document.toUtf8();
    pugi::xml_document doc;
    if (!doc.load_buffer(text.constData(), size_t(text.size()), pugi::parse_default, pugi::encoding_utf8))
        throw tessaro::Exception(BadDocumentText());
    // Section "body" selects //colormanager/body/component[@enable="Y"], so only enabled
    // components are read.
    const QByteArray path = "//colormanager/" + section.toUtf8() + "/component[@enable=\"Y\"]";
    const bool body = section.compare(QLatin1String("body"), Qt::CaseInsensitive) == 0;
    for (const pugi::xpath_node &node : doc.select_nodes(path.constData())) {
        TColorComponent item;
        item.Name = QString::fromUtf8(node.node().attribute("name").value()).trimmed();
        // In the body section, a component not named after the body grid is a column of it. The
        // grid becomes its control and the component name its SubName. A component named after the
        // grid has no SubName and colours whole rows.
        if (body && item.Name.compare(bodyGrid, Qt::CaseInsensitive) != 0) {
            item.Control = controlNamed(form, bodyGrid);
            item.SubName = item.Name;
        } else {
            item.Control = controlNamed(form, item.Name);
        }
        for (const pugi::xml_node &condition : node.node().children("condition")) {
            TColorCondition c;
            // pugixml gives an empty value for a missing attribute, so absent ones become empty
            // strings.
            c.Value = QString::fromUtf8(condition.attribute("value").value());
            c.ColorX = QString::fromUtf8(condition.attribute("colorx").value());
            c.BkColor = QString::fromUtf8(condition.attribute("bkcolor").value());
            c.Msg = QString::fromUtf8(condition.attribute("msg").value());
            item.Conditions.append(c);
        }
        m_items.append(item);
    }
}

TColorComponent *TColorComponents::Find(const QString &controlName, const QString &subName)
{
    for (TColorComponent &item : m_items) {
        // SubName must match, ignoring case, and empty matches only empty. An empty controlName
        // accepts the first such item. An unresolved control is matched by its XML name.
        if (item.SubName.compare(subName, Qt::CaseInsensitive) != 0)
            continue;
        if (controlName.isEmpty() || (item.Control && item.Control->objectName() == controlName)
            || (!item.Control && item.Name.compare(controlName, Qt::CaseInsensitive) == 0))
            return &item;
    }
    return nullptr;
}

// ---- control colours

void TColorComponents::SaveControlColors()
{
    for (TColorComponent &item : m_items) {
        QWidget *w = item.Control;
        if (!w || isGrid(w))
            continue;
        // ColourControls changes only the Text and Base roles and the two font flags, so only
        // these are saved.
        item.SavedFontColor = w->palette().color(QPalette::Text);
        item.SavedBold = w->font().bold();
        item.SavedItalic = w->font().italic();
        item.SavedColor = w->palette().color(QPalette::Base);
        item.Saved = true;
    }
}

void TColorComponents::RestoreControlColors()
{
    for (const TColorComponent &item : std::as_const(m_items)) {
        QWidget *w = item.Control;
        if (!w || !item.Saved || isGrid(w))
            continue;
        QPalette palette = w->palette();
        palette.setColor(QPalette::Text, item.SavedFontColor);
        palette.setColor(QPalette::Base, item.SavedColor);
        w->setPalette(palette);
        QFont font = w->font();
        font.setBold(item.SavedBold);
        font.setItalic(item.SavedItalic);
        w->setFont(font);
    }
}

void TColorComponents::ColourControls(ClientDataSet *colors, const QStringList &keyFields, const VariantList &keyValues)
{
    // Each call starts from the saved look, so a row without colours does not inherit the previous
    // row's colours.
    RestoreControlColors();
    if (!colors || !colors->isActive() || keyFields.isEmpty())
        return;
    const QPalette desktop = QApplication::palette();
    for (const TColorComponent &item : std::as_const(m_items)) {
        QWidget *w = item.Control;
        // Grids are coloured cell by cell when they paint.
        if (!w || isGrid(w))
            continue;
        // The control's objectName is the colours column that is read.
        const std::optional<QString> attributes
            = ColourAttributes(colors, keyFields, keyValues, w->objectName(), m_fetchLimit);
        // A missing row or column stops the whole pass, so this control and all later ones keep
        // the restored look.
        if (!attributes)
            return;
        QFont font = w->font();
        // Bold and italic are cleared first, so a row without them shows plain text even where the
        // saved font was bold.
        font.setBold(false);
        font.setItalic(false);
        const std::optional<Look> look = lookOf(*attributes);
        QPalette palette = w->palette();
        // An unreadable colour leaves the restored palette, but the font still loses bold and
        // italic.
        if (look) {
            // Required and key colours stay; only plain backgrounds change.
            const QColor saved = item.Saved ? item.SavedColor : palette.color(QPalette::Base);
            if (look->background
                && (saved == QColor(255, 255, 255) || saved == desktop.color(QPalette::Base)
                    || saved == desktop.color(QPalette::HighlightedText)))
                palette.setColor(QPalette::Base, *look->background);
            if (look->text) {
                // The text colour is compared with the background as it now stands. Text equal to
                // it is inverted, so white on white becomes black.
                const bool same = palette.color(QPalette::Base) == *look->text;
                palette.setColor(QPalette::Text, same ? ContrastColor(*look->text) : *look->text);
            }
            font.setBold(look->bold);
            font.setItalic(look->italic);
        }
        w->setPalette(palette);
        w->setFont(font);
    }
}

// ---- cells and hints

std::optional<QString> ColourAttributes(ClientDataSet *colors, const QStringList &keyFields,
    const VariantList &keyValues, const QString &column, int fetchLimit)
{
    // Keys and values pair by position, so their counts must match.
    if (!colors || !colors->isActive() || keyFields.isEmpty() || keyFields.size() != keyValues.size())
        return std::nullopt;
    tessaro::Field *wanted = colors->findField(column);
    QList<tessaro::Field *> keys;
    for (const QString &name : keyFields) {
        keys.append(colors->findField(name));
        // A missing key column, or a missing wanted column, gives nullopt rather than an empty
        // text.
        if (!keys.constLast())
            return std::nullopt;
    }
    if (!wanted)
        return std::nullopt;
    // Each key field, read under a RowPeek of that row, is compared with the key value at the same
    // position.
    const auto matches = [&](int row) {
        ClientDataSet::RowPeek peek(*colors, row);
        for (int i = 0; i < keys.size(); ++i) {
            if (keys.at(i)->value() != keyValues.at(i))
                return false;
        }
        return true;
    };
    // Cells are painted row by row and colour rows come in the master's
    // order: the search starts where the last one ended.
    static QPointer<ClientDataSet> lastSet;
    static int lastRow = 0;
    for (;;) {
        const int rows = colors->recordCount();
        const int start = lastSet == colors && lastRow < rows ? lastRow : 0;
        for (int k = 0; k < rows; ++k) {
            const int row = (start + k) % rows;
            if (!matches(row))
                continue;
            lastSet = colors;
            lastRow = row;
            ClientDataSet::RowPeek peek(*colors, row);
            // A null cell gives an empty string, unlike nullopt, so callers can tell a found row
            // without colours from no row.
            return wanted->isNull() ? QString() : wanted->asString();
        }
        // Colour rows come in packets of their own; the row may be in a later one.
        if (colors->allFetched() || (fetchLimit >= 0 && rows >= fetchLimit) || colors->getNextPacket() <= 0)
            return std::nullopt;
    }
}

bool TColorComponents::PaintCell(const QWidget *grid, ClientDataSet *colors, const QStringList &keyFields,
    const VariantList &keyValues, const QString &fieldName, TCellColors &cell) const
{
    if (!grid || !colors || !colors->isActive())
        return false;
    const QString gridName = grid->objectName();
    // A colours column named after the grid itself means whole-row colours exist.
    const bool gridColumn = colors->findField(gridName) != nullptr;
    bool fieldHasOwn = false;
    // This first pass finds whether the field has its own column component, which then replaces
    // the whole-row one for that column.
    for (const TColorComponent &item : m_items) {
        if (item.Control == grid && !item.SubName.isEmpty()
            && item.SubName.compare(fieldName, Qt::CaseInsensitive) == 0)
            fieldHasOwn = true;
    }
    bool applied = false;
    for (const TColorComponent &item : m_items) {
        if (item.Control != grid)
            continue;
        // A whole-row component applies to each column without its own component. A column
        // component applies only to its field.
        const bool wholeRow = gridColumn && item.SubName.isEmpty() && !fieldHasOwn;
        if (!wholeRow && (item.SubName.isEmpty() || item.SubName.compare(fieldName, Qt::CaseInsensitive) != 0))
            continue;
        try {
            const std::optional<QString> attributes = ColourAttributes(
                colors, keyFields, keyValues, item.SubName.isEmpty() ? gridName : item.SubName, m_fetchLimit);
            if (!attributes || attributes->isEmpty())
                continue;
            const std::optional<Look> look = lookOf(*attributes);
            if (!look)
                continue;
            // Later components overwrite earlier colours, while bold and italic are only ever
            // added.
            if (look->background)
                cell.background = *look->background;
            if (look->text)
                cell.fontColor = *look->text;
            if (look->bold)
                cell.font.setBold(true);
            if (look->italic)
                cell.font.setItalic(true);
            // The check runs on the merged result, so black on black turns the text white.
            if (cell.background == cell.fontColor)
                cell.fontColor = ContrastColor(cell.background);
            applied = true;
        } catch (const std::exception &) {
            // this component is skipped; the next one still applies
        }
    }
    return applied;
}

QString TColorComponents::RowMessage(ClientDataSet *colors, const QString &gridName, const QStringList &keyFields,
    const VariantList &keyValues, int fetchLimit)
{
    const std::optional<QString> attributes = ColourAttributes(colors, keyFields, keyValues, gridName, fetchLimit);
    // The msg attribute from the grid's column of the matching row, empty when there is none.
    return attributes ? AttributeValue(*attributes, QStringLiteral("msg")) : QString();
}

// ---- filter

QString ColourFilterText(
    const TColorConditions &conditions, const QString &currentCondition, const QString &databaseName)
{
    QString colours;
    for (const TColorCondition &c : conditions) {
        if (c.Selected)
            colours += QStringLiteral(" ( ") + c.Value + QStringLiteral(" ) or ");
    }
    QString text;
    if (colours.isEmpty()) {
        text = currentCondition;
    } else {
        colours.chop(3);
        text = colours;
        // The current condition is combined with "and" only when it is not blank and does not
        // already contain the colour clause, so reapplying the same selection does not nest it
        // twice.
        if (!currentCondition.trimmed().isEmpty() && !currentCondition.contains(colours))
            text = QLatin1Char('(') + currentCondition + QStringLiteral(") and (") + colours + QLatin1Char(')');
    }
    static const QRegularExpression prefix(QStringLiteral("\\$\\$"));
    // Each "$$" becomes the database name followed by "..", so "$$Orders" with "Sales" gives
    // "Sales..Orders".
    return QString(text).replace(prefix, databaseName + QStringLiteral(".."));
}

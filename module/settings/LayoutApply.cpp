/*
 * Applies a parsed layout document to a maintenance window, one property setting at a time.
 * ApplyToForm and ApplyMasterDefaults walk the document's component entries, and ApplyToGrid hands
 * grid fields to ApplyGridFields. SetComponentProperty routes each setting by name: moving a
 * control to another page or panel, visibility, captions, and items of user-defined combo boxes.
 * Other names go through the object's published meta-properties or the Published text setter.
 * Settings that are refused or out of range return false and change nothing, so a bad setting
 * never stops the settings after it.
 */
#include "settings/LayoutApply.h"

#include "controls/FDBGrid.h"
#include "controls/KlcEdit.h"
#include "controls/LabelAttachment.h"
#include "data/ClientDataSet.h"
#include "data/DataSetModel.h"
#include "data/DataSource.h"
#include "data/Field.h"
#include "datamodules/FieldWriter.h"
#include "forms/BaseCF.h"
#include "localisation/CodeConverter.h"
#include "localisation/PublishedProperties.h"
#include "localisation/ScreenText.h"
#include "settings/LayoutDoc.h"

#include <QAction>
#include <QBoxLayout>
#include <QFormLayout>
#include <QGridLayout>
#include <QMetaProperty>
#include <QScrollArea>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>

using tessaro::ClientDataSet;
using tessaro::Field;

namespace Layout {

namespace {

// Geometry a layout document may give a control that no layout places.
constexpr int MaxPosition = 10000;
// Both bounds are checked by setGeometryPart. A position may be 0..10000; a width or height must
// be 1..10000.
constexpr int MaxExtent = 10000;

// Which and what a document must not reach: bindings move data between
// columns behind the rights that hide them, names are how components are found.
bool isForbidden(const QString &name)
{
    // Matched without regard to case through NameIs, so "datafield" or "NAME" is refused as well.
    for (const char *forbidden : { "DataField", "DataSource", "DataSet", "Name", "objectName" }) {
        if (NameIs(name, forbidden))
            return true;
    }
    return false;
}

QTabWidget *tabsOfPage(QWidget *page)
{
    // A tab page's parent is the tab widget's internal stack, and the stack's parent is the
    // QTabWidget itself. That is why the lookup goes up two levels.
    QWidget *stack = page ? page->parentWidget() : nullptr;
    auto *tabs = stack ? qobject_cast<QTabWidget *>(stack->parentWidget()) : nullptr;
    // The indexOf check confirms the widget really is a page of that tab widget, not some other
    // child two levels below it.
    return tabs && tabs->indexOf(page) >= 0 ? tabs : nullptr;
}

void setShown(QWidget *widget, bool shown)
{
    // A page is hidden through its tab, so the tab header disappears along with the page.
    if (QTabWidget *tabs = tabsOfPage(widget)) {
        tabs->setTabVisible(tabs->indexOf(widget), shown);
        return;
    }
    // A tool bar shows its widgets through their actions.
    if (auto *bar = qobject_cast<QToolBar *>(widget->parentWidget())) {
        const QList<QAction *> actions = bar->actions();
        for (QAction *action : actions) {
            // Only the action that carries this widget is toggled. Hiding the widget alone would
            // leave the tool bar's slot in charge of it.
            if (bar->widgetForAction(action) == widget) {
                action->setVisible(shown);
                return;
            }
        }
    }
    // This covers plain controls, and also tool bar widgets that no action claims.
    widget->setVisible(shown);
}

QString withoutAccelerator(QString text)
{
    return text.remove(QLatin1Char('&'));
}

QWidget *pageNamed(TfrmBase &form, const QString &value)
{
    QTabWidget *pages = form.pgHead();
    if (!pages)
        return nullptr;
    for (int i = 0; i < pages->count(); ++i) {
        QWidget *page = pages->widget(i);
        // A page matches by object name, by tab text, or by tab text with '&' removed. For
        // example, the value "General" matches a tab captioned "&General".
        if (page->objectName() == value || pages->tabText(i) == value || withoutAccelerator(pages->tabText(i)) == value)
            return page;
    }
    return nullptr;
}

QWidget *parentTarget(TfrmBase &form, const QString &value)
{
    TCodeConverter *converter = form.KlConverter();
    auto screen = [converter](const char *text) {
        const QString t = QString::fromUtf8(text);
        return ScreenText(converter, t);
    };
    const QString v = value.trimmed();
    // The value names the header panel either as the converter's screen text of a fixed caption or
    // as "Header" in any case. Otherwise it is tried as a page of pgHead.
    if (v == screen("单头") || NameIs(v, "Header"))
        return form.pnlHead();
    if (v == screen("单尾") || NameIs(v, "Tail"))
        return form.findChild<QWidget *>(QStringLiteral("pnlFoot"));
    return pageNamed(form, v);
}

// A new row below the controls, in the first row left empty; a stretching
// row there moves down with it. Captions go to the first column, controls
// to the second, as the pages lay them out.
void placeInGrid(QGridLayout *grid, QWidget *label, QWidget *control)
{
    int row = grid->rowCount();
    // This scans for the first row with no item in any column. If every row is used, row stays at
    // rowCount(): with rows 0 and 1 filled, the control goes into row 2.
    for (int r = 0; r < grid->rowCount() && row == grid->rowCount(); ++r) {
        bool empty = true;
        for (int c = 0; c < grid->columnCount() && empty; ++c)
            empty = !grid->itemAtPosition(r, c);
        if (empty)
            row = r;
    }
    // The example: row 3 is empty and has stretch 1. The control takes row 3, and the stretch
    // moves to row 4, so the spacer stays below all controls.
    const int stretch = grid->rowStretch(row);
    if (stretch > 0) {
        grid->setRowStretch(row, 0);
        grid->setRowStretch(row + 1, stretch);
    }
    if (label)
        grid->addWidget(label, row, 0, Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(control, row, 1);
}

void placeIn(QWidget *target, QWidget *label, QWidget *control)
{
    QLayout *layout = target->layout();
    // A target without a layout gets a grid. Without one, the control would keep its old geometry
    // in an unmanaged parent.
    if (!layout)
        layout = new QGridLayout(target);
    if (auto *grid = qobject_cast<QGridLayout *>(layout)) {
        placeInGrid(grid, label, control);
    } else if (auto *form = qobject_cast<QFormLayout *>(layout)) {
        // Without a caption, the control takes a whole form row.
        label ? form->addRow(label, control) : form->addRow(control);
    } else if (auto *box = qobject_cast<QBoxLayout *>(layout)) {
        auto *row = new QHBoxLayout;
        if (label)
            row->addWidget(label);
        // The stretch factor of 1 lets the control take the width the caption does not need.
        row->addWidget(control, 1);
        box->addLayout(row);
    } else {
        if (label)
            layout->addWidget(label);
        layout->addWidget(control);
    }
}

// Controls of the data pages and the header and footer panels move; the
// window's frame (pages, panels, bars, the browse page) stays where it is.
bool isMovable(TfrmBase &form, QWidget *control)
{
    // The window itself, a tab page, and anything outside the window are refused. Moving a page
    // would break its tab widget.
    if (control == &form || tabsOfPage(control) || !form.isAncestorOf(control))
        return false;
    QWidget *foot = form.findChild<QWidget *>(QStringLiteral("pnlFoot"));
    for (QWidget *w = control->parentWidget(); w && w != &form; w = w->parentWidget()) {
        if (w == form.pnlHead() || (foot && w == foot))
            return true;
        // The walk goes up the ancestors. The first ancestor that is a page of pgHead decides, and
        // the browse page is excluded. Pages of nested tab widgets are passed over until a pgHead
        // page or a panel is reached.
        if (tabsOfPage(w) && tabsOfPage(w) == form.pgHead())
            return w != form.tbsBrowse();
    }
    return false;
}

bool moveControl(TfrmBase &form, QWidget *control, const QString &value)
{
    QWidget *target = parentTarget(form, value);
    // A control may not move into itself or into one of its own descendants, which would make a
    // parent cycle.
    if (!target || !isMovable(form, control) || control == target || control->isAncestorOf(target))
        return false;
    // A page that scrolls holds its controls in the scrolled widget.
    QWidget *holder = target;
    if (auto *scroll = target->findChild<QScrollArea *>(QString(), Qt::FindDirectChildrenOnly);
        scroll && scroll->widget())
        holder = scroll->widget();
    // The control already sits in the right holder, so the setting counts as applied without
    // re-laying it out.
    if (control->parentWidget() == holder)
        return true;
    const bool hidden = control->isHidden();
    auto *captioned = dynamic_cast<TCaptionedControl *>(control);
    // Captioned controls carry their label along, so the caption stays next to its control on the
    // new page.
    QLabel *label = captioned ? captioned->EditLabel() : nullptr;
    const bool labelHidden = label ? label->isHidden() : true;
    control->setParent(holder);
    if (label && label->parentWidget() != holder)
        label->setParent(holder);
    placeIn(holder, label, control);
    control->setVisible(!hidden);
    if (label)
        label->setVisible(!labelHidden);
    // A header or footer panel that receives a control is shown, since it may have been hidden
    // while empty.
    if (target == form.pnlHead() || target->objectName() == QLatin1String("pnlFoot"))
        target->show();
    // The user-defined page is hidden only for being empty.
    if (target == form.tbsUDF() && form.pgHead())
        form.pgHead()->setTabVisible(form.pgHead()->indexOf(target), true);
    return true;
}

bool setGeometryPart(QWidget *widget, const QString &name, const QString &value)
{
    const auto n = NumberOf(value);
    const bool position = NameIs(name, "Left") || NameIs(name, "Top");
    // The parsed number must be an integer. For example, Left "-5" or Width "0" is refused, while
    // Top "0" is accepted.
    if (!n || (position && (*n < 0 || *n > MaxPosition)) || (!position && (*n <= 0 || *n > MaxExtent)))
        return false;
    // Where a layout places the control, the layout decides.
    QWidget *parent = widget->parentWidget();
    // Top-level windows and widgets managed by their parent's layout are left alone. The layout
    // would overwrite the geometry on its next pass.
    if (widget->isWindow() || (parent && parent->layout() && parent->layout()->indexOf(widget) >= 0))
        return false;
    return Published::setText(widget, name, QString::number(*n));
}

// The product's own published properties: declared with an upper-case
// initial, designable and writable.
QMetaProperty publishedProperty(const QObject *object, const QString &name)
{
    const QMetaObject *meta = object->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty p = meta->property(i);
        // The name matches in any case, but the declared property must start with an upper-case
        // letter. A setting "caption" therefore reaches a declared "Caption", but never Qt's own
        // lower-case properties such as "enabled".
        if (name.compare(QLatin1String(p.name()), Qt::CaseInsensitive) == 0 && QChar(QLatin1Char(p.name()[0])).isUpper()
            && p.isWritable() && p.isDesignable())
            return p;
    }
    return {};
}

bool setPublished(QObject *component, const QMetaProperty &property, const QString &value)
{
    const QMetaType type = property.metaType();
    // Boolean values follow FlagOf: "N", "false" or "0" give false, and an empty value gives true.
    if (type == QMetaType::fromType<bool>())
        return property.write(component, FlagOf(value));
    if (type == QMetaType::fromType<int>() || type == QMetaType::fromType<qint64>()
        || type == QMetaType::fromType<uint>()) {
        const auto n = NumberOf(value);
        // Integers are bounded to -10000..10000. A text that is not an integer is refused rather
        // than written as 0.
        if (!n || *n < -MaxExtent || *n > MaxExtent)
            return false;
        return property.write(component, *n);
    }
    if (type == QMetaType::fromType<QStringList>())
        return property.write(component, value.split(QLatin1Char('\n')));
    return Published::setText(component, QString::fromLatin1(property.name()), value);
}

} // namespace

bool SetComponentProperty(TfrmBase &form, QObject *component, const QString &name, const QString &value)
{
    // The trimmed name decides. Internal components, blank names and the binding and naming
    // properties are refused before any lookup.
    if (!component || Published::isInternal(component) || name.trimmed().isEmpty() || isForbidden(name.trimmed()))
        return false;
    const QString n = name.trimmed();
    auto *widget = qobject_cast<QWidget *>(component);
    auto *action = qobject_cast<QAction *>(component);
    if (!widget && !action)
        return false;

    // "Parent" means moving the control to the page or panel the value names, not changing a
    // property.
    if (NameIs(n, "Parent"))
        return widget && moveControl(form, widget, value);
    if (NameIs(n, "DCVisible") || (widget && (NameIs(n, "Visible") || NameIs(n, "TabVisible")))) {
        // The window itself cannot be hidden by a document. An action uses its own visibility,
        // since it has no widget.
        if (widget && widget != &form)
            setShown(widget, FlagOf(value));
        else if (action)
            action->setVisible(FlagOf(value));
        else
            return false;
        return true;
    }
    if (NameIs(n, "DisplayLabel"))
        return Published::setText(component, QStringLiteral("Caption"), value);
    // Only combo boxes whose object name contains "UDF" take their item list from the document.
    if (NameIs(n, "Items") && component->objectName().contains(QLatin1String("UDF"))) {
        if (auto *combo = qobject_cast<TKlDBComboBox *>(component)) {
            QString text = value;
            text.replace(QLatin1String("\r\n"), QLatin1String("\t"));
            combo->SetItems(text.split(QLatin1Char('\n'), Qt::SkipEmptyParts));
            return true;
        }
    }

    // Whether a command can run follows the rights and the window's state.
    const bool command = action || qobject_cast<QToolButton *>(component);
    // Enabled and Checked are refused for actions and tool buttons before the meta-property
    // lookup, so a published property cannot get round this check.
    if (command && (NameIs(n, "Enabled") || NameIs(n, "Checked")))
        return false;

    const QMetaProperty property = publishedProperty(component, n);
    if (property.isValid())
        return setPublished(component, property, value);
    // Names without a matching published property fall back to the text setter, with the flag
    // normalised to "True" or "False".
    if (NameIs(n, "Enabled") || NameIs(n, "Checked") || NameIs(n, "ReadOnly") || (action && NameIs(n, "Visible")))
        return Published::setText(component, n, FlagOf(value) ? QStringLiteral("True") : QStringLiteral("False"));
    if (widget && (NameIs(n, "Left") || NameIs(n, "Top") || NameIs(n, "Width") || NameIs(n, "Height")))
        return setGeometryPart(widget, n, value);
    if (NameIs(n, "MaxLength") || NameIs(n, "ItemIndex")) {
        const auto number = NumberOf(value);
        // MaxLength and ItemIndex accept -1..32767. A value of -1 is allowed, as in ItemIndex
        // meaning no selection.
        return number && *number >= -1 && *number <= 32767
            && Published::setText(component, n, QString::number(*number));
    }
    if (NameIs(n, "Caption") || NameIs(n, "Hint") || NameIs(n, "Text") || NameIs(n, "Color"))
        return Published::setText(component, n, value);
    return false;
}

void ApplyToForm(TfrmBase &form, const TMT_Doc &doc)
{
    TCodeConverter *converter = form.KlConverter();
    const QList<TMT_Doc::Entry> entries = doc.Components();
    for (const TMT_Doc::Entry &entry : entries) {
        // An entry whose ID equals the window's object name targets the window itself; any other
        // ID is searched among its descendants.
        QObject *component = entry.id == form.objectName() ? &form : form.findChild<QObject *>(entry.id);
        // An empty ID is skipped even when a component was found for it.
        if (!component || entry.id.isEmpty())
            continue;
        for (const TMT_Doc::Setting &setting : entry.settings) {
            // Each value passes through the form's code converter before it is applied. A setting
            // that fails is ignored, and the next one still runs.
            const QString value = ScreenText(converter, setting.value);
            SetComponentProperty(form, component, setting.name, value);
        }
    }
    // Required master fields are the component elements with Required="-1". Each ID is cut to five
    // characters by RequiredList, giving for instance ";cdsMain:CUS01,CUS02".
    const QString required = doc.RequiredList(QStringLiteral("Components/*[Required='-1']"));
    if (!required.isEmpty())
        form.AddRequiredFields(QStringLiteral(";cdsMain:") + required);
}

void ApplyToGrid(TfrmBase &form, QWidget *gridWidget, const TMT_Doc &doc)
{
    auto *grid = qobject_cast<TFDBGrid *>(gridWidget);
    // Only a TFDBGrid with a dataset is handled; any other widget is left unchanged.
    ClientDataSet *dataSet = grid ? grid->DataSet() : nullptr;
    if (!dataSet)
        return;
    const QString gridName = grid->objectName();
    ApplyGridFields(*dataSet, gridName, doc);
    // Refreshing the model lets the grid show the new labels, widths and column order.
    if (grid->DataModel())
        grid->DataModel()->refresh();

    // For "gdBody2", mid(6) gives "2", so the required list goes to ";cdsBody2:". Grids not named
    // gdBody… add no required fields.
    if (gridName.startsWith(QLatin1String("gdBody"))) {
        const QString required = doc.RequiredList(gridName + QStringLiteral("/*[Required='-1']"));
        if (!required.isEmpty())
            form.AddRequiredFields(QStringLiteral(";cdsBody") + gridName.mid(6) + QLatin1Char(':') + required);
    }
}

void ApplyMasterDefaults(TfrmBase &form, const TMT_Doc &doc)
{
    const QList<TMT_Doc::Entry> entries = doc.Components();
    for (const TMT_Doc::Entry &entry : entries) {
        auto *combo = entry.id.isEmpty() ? nullptr : form.findChild<TKlDBComboBox *>(entry.id);
        // A combo box counts only when it is bound through a data source to a dataset, and so has
        // a field to receive the default.
        Field *field = combo && combo->DataSource() && combo->DataSource()->dataSet() ? combo->Field() : nullptr;
        if (!field)
            continue;
        for (const TMT_Doc::Setting &setting : entry.settings) {
            // The name is matched in any case, and an empty DEFAULTTEXT is not written.
            if (!NameIs(setting.name, "DEFAULTTEXT") || setting.value.isEmpty())
                continue;
            try {
                SetFieldText(field, setting.value, true);
            } catch (const std::exception &) {
                // A default the field refuses is left out.
            }
        }
    }
}

} // namespace Layout

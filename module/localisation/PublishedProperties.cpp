/*
 * Maps published property names onto Qt widgets and actions, both for reading and for writing text
 * values. Names are compared without regard to case throughout. setText tries, in order: a
 * capitalised writable Qt property; a fixed set of names (Caption, Hint, Text, Visible, geometry,
 * colours and others) handled in setBuiltInText; then any other writable property. Text is
 * converted to the property's type by valueFor. Lists of texts, fonts and the current item index
 * have their own getters and setters. ownedComponents and allComponents list the components
 * beneath an owner, skipping objects whose class info marks them internal.
 */
#include "localisation/PublishedProperties.h"

#include "core/Variant.h"
#include "localisation/ColorNames.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QTreeView>

namespace Published {

namespace {

bool is(const QString &name, const char *candidate)
{
    return name.compare(QLatin1String(candidate), Qt::CaseInsensitive) == 0;
}

// The Qt property of that name, compared without regard to case.
QMetaProperty qtProperty(const QObject *object, const QString &name)
{
    // Returns the first match in meta-object order, inherited properties included, or an invalid
    // QMetaProperty when there is none.
    const QMetaObject *meta = object->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (name.compare(QLatin1String(property.name()), Qt::CaseInsensitive) == 0)
            return property;
    }
    return {};
}

std::optional<bool> boolOf(const QString &text)
{
    // Accepts true/yes/1 and false/no/0, ignoring case and surrounding spaces. Anything else gives
    // nullopt, so callers refuse the value instead of guessing.
    const QString t = text.trimmed();
    if (is(t, "true") || is(t, "yes") || t == QLatin1String("1"))
        return true;
    if (is(t, "false") || is(t, "no") || t == QLatin1String("0"))
        return false;
    return std::nullopt;
}

std::optional<QVariant> valueFor(const QMetaProperty &property, const QString &text)
{
    if (property.isEnumType()) {
        const QMetaEnum meta = property.enumerator();
        // Brackets are removed so that set-style text such as "[a|b]" reaches keysToValue for flag
        // types. A text that is no key falls back to a plain number.
        const QByteArray key = text.trimmed().remove(QLatin1Char('[')).remove(QLatin1Char(']')).toLatin1();
        bool ok = false;
        const int value = meta.isFlag() ? meta.keysToValue(key.constData(), &ok)
                                        : meta.keyToValue(key.constData(), &ok);
        if (ok)
            return QVariant(value);
        const int number = text.trimmed().toInt(&ok);
        return ok ? std::optional<QVariant>(QVariant(number)) : std::nullopt;
    }
    const QMetaType type = property.metaType();
    if (type == QMetaType::fromType<bool>()) {
        const auto b = boolOf(text);
        return b ? std::optional<QVariant>(QVariant(*b)) : std::nullopt;
    }
    if (type == QMetaType::fromType<QColor>()) {
        const auto c = ColorNames::fromText(text);
        return c ? std::optional<QVariant>(QVariant(*c)) : std::nullopt;
    }
    if (type == QMetaType::fromType<tessaro::Variant>())
        return QVariant::fromValue(tessaro::Variant(text));
    if (type == QMetaType::fromType<QString>())
        return QVariant(text);
    // A list property takes one entry per line of the text.
    if (type == QMetaType::fromType<QStringList>())
        return QVariant(text.split(QLatin1Char('\n')));
    // Integers may be named values (colour names) before they are numbers.
    QString numberText = text.trimmed();
    if (const auto named = ColorNames::numberOfName(numberText))
        numberText = QString::number(*named);
    QVariant converted(numberText);
    // Any other type relies on QVariant conversion from the trimmed text: " 42 " written to an int
    // property gives 42. A failed conversion is refused, not written as zero.
    if (!converted.convert(type))
        return std::nullopt;
    return converted;
}

QWidget *widgetOf(QObject *object)
{
    return qobject_cast<QWidget *>(object);
}

// A page of a page control: its caption is the text of its tab.
std::optional<std::pair<QTabWidget *, int>> tabPage(const QObject *object)
{
    // A page sits inside the tab widget's internal stack, so it is the page's grandparent that
    // must be the QTabWidget.
    const auto *page = qobject_cast<const QWidget *>(object);
    if (!page || !page->parentWidget())
        return std::nullopt;
    auto *tabs = qobject_cast<QTabWidget *>(page->parentWidget()->parentWidget());
    const int index = tabs ? tabs->indexOf(const_cast<QWidget *>(page)) : -1;
    if (index < 0)
        return std::nullopt;
    return std::pair{tabs, index};
}

} // namespace

bool isInternal(const QObject *object)
{
    if (!object)
        return false;
    const QMetaObject *meta = object->metaObject();
    const int index = meta->indexOfClassInfo("Published");
    // A null object is never internal. An object is internal only when its class declares the
    // class info "Published" with the value "none", as the language controller does.
    return index >= 0 && qstrcmp(meta->classInfo(index).value(), "none") == 0;
}

std::optional<QString> text(const QObject *object, const QString &name)
{
    if (!object)
        return std::nullopt;
    const QMetaProperty property = qtProperty(object, name);
    // A QString property of that name wins over the built-in names below, so a class with its own
    // Caption property is read directly.
    if (property.isValid() && property.metaType() == QMetaType::fromType<QString>())
        return property.read(object).toString();
    const auto *widget = qobject_cast<const QWidget *>(object);
    const auto *action = qobject_cast<const QAction *>(object);
    if (is(name, "Hint")) {
        if (widget)
            return widget->toolTip();
        if (action)
            return action->toolTip();
        return std::nullopt;
    }
    const bool caption = is(name, "Caption");
    if (!caption && !is(name, "Text"))
        return std::nullopt;
    // The order decides which text a widget's Caption means; a window title is used only for a
    // top-level window with no more specific text.
    if (caption) {
        if (const auto *button = qobject_cast<const QAbstractButton *>(object))
            return button->text();
        if (const auto *label = qobject_cast<const QLabel *>(object))
            return label->text();
        if (action)
            return action->text();
        if (const auto page = tabPage(object))
            return page->first->tabText(page->second);
        if (const auto *group = qobject_cast<const QGroupBox *>(object))
            return group->title();
        if (const auto *menu = qobject_cast<const QMenu *>(object))
            return menu->title();
        if (widget && widget->isWindow())
            return widget->windowTitle();
        return std::nullopt;
    }
    // Text reads editors; for a combo box it is the current text.
    if (const auto *edit = qobject_cast<const QLineEdit *>(object))
        return edit->text();
    if (const auto *memo = qobject_cast<const QPlainTextEdit *>(object))
        return memo->toPlainText();
    if (const auto *memo = qobject_cast<const QTextEdit *>(object))
        return memo->toPlainText();
    if (const auto *combo = qobject_cast<const QComboBox *>(object))
        return combo->currentText();
    return std::nullopt;
}

namespace {

// "Caption" of a button, label, action, page, group, menu or window; "Text"
// of an editor.
bool setCaptionOrText(QObject *object, QWidget *widget, QAction *action, bool caption, const QString &value)
{
    // Each branch is guarded by caption, so Caption never reaches an editor and Text never reaches
    // a caption: "Text" on a QLabel returns false. A combo box that is not editable gets
    // setCurrentText, which selects a matching item.
    if (auto *button = caption ? qobject_cast<QAbstractButton *>(object) : nullptr)
        button->setText(value);
    else if (auto *label = caption ? qobject_cast<QLabel *>(object) : nullptr)
        label->setText(value);
    else if (caption && action)
        action->setText(value);
    else if (const auto page = caption ? tabPage(object) : std::nullopt)
        page->first->setTabText(page->second, value);
    else if (auto *group = caption ? qobject_cast<QGroupBox *>(object) : nullptr)
        group->setTitle(value);
    else if (auto *menu = caption ? qobject_cast<QMenu *>(object) : nullptr)
        menu->setTitle(value);
    else if (caption && widget && widget->isWindow())
        widget->setWindowTitle(value);
    else if (auto *edit = caption ? nullptr : qobject_cast<QLineEdit *>(object))
        edit->setText(value);
    else if (auto *memo = caption ? nullptr : qobject_cast<QPlainTextEdit *>(object))
        memo->setPlainText(value);
    else if (auto *rich = caption ? nullptr : qobject_cast<QTextEdit *>(object))
        rich->setPlainText(value);
    else if (auto *combo = caption ? nullptr : qobject_cast<QComboBox *>(object))
        combo->isEditable() ? combo->setEditText(value) : combo->setCurrentText(value);
    else
        return false;
    return true;
}

// "Visible", "Enabled" or "Checked" of a widget or an action.
bool setFlag(QObject *object, QWidget *widget, QAction *action, const QString &name, std::optional<bool> flag)
{
    // A value that is not a recognised boolean is refused.
    if (!flag)
        return false;
    // Checked applies only to buttons and actions. Visible and Enabled apply to any widget or
    // action.
    if (is(name, "Checked")) {
        if (auto *button = qobject_cast<QAbstractButton *>(object))
            button->setChecked(*flag);
        else if (action)
            action->setChecked(*flag);
        else
            return false;
    } else if (widget) {
        is(name, "Visible") ? widget->setVisible(*flag) : widget->setEnabled(*flag);
    } else if (action) {
        is(name, "Visible") ? action->setVisible(*flag) : action->setEnabled(*flag);
    } else {
        return false;
    }
    return true;
}

// "Left", "Top", "Width" or "Height" of a widget.
bool setGeometryPart(QWidget *widget, const QString &name, const QString &value)
{
    bool ok = false;
    const int number = value.trimmed().toInt(&ok);
    if (!ok)
        return false;
    // Only one edge or size changes: with geometry (10, 20, 100, 30), Left 50 gives (50, 20, 100,
    // 30), because moveLeft keeps the width. The final else is Height, since only the four names
    // get here.
    QRect geometry = widget->geometry();
    if (is(name, "Left"))
        geometry.moveLeft(number);
    else if (is(name, "Top"))
        geometry.moveTop(number);
    else if (is(name, "Width"))
        geometry.setWidth(number);
    else
        geometry.setHeight(number);
    widget->setGeometry(geometry);
    return true;
}

bool setBuiltInText(QObject *object, const QString &name, const QString &value)
{
    QWidget *widget = widgetOf(object);
    auto *action = qobject_cast<QAction *>(object);
    if (is(name, "Hint")) {
        if (widget)
            widget->setToolTip(value);
        else if (action)
            action->setToolTip(value);
        // Reports success whenever there is a widget or action to take the tooltip.
        return widget || action;
    }
    const bool caption = is(name, "Caption");
    if (caption || is(name, "Text"))
        return setCaptionOrText(object, widget, action, caption, value);
    if (is(name, "ItemIndex")) {
        bool ok = false;
        const int index = value.trimmed().toInt(&ok);
        // The value must be a number, and it is applied only to objects that have a current index.
        if (ok && itemIndex(object) != -2)
            setItemIndex(object, index);
        return ok;
    }
    // Parsed once here and shared by the flag names and ReadOnly below.
    const auto flag = boolOf(value);
    if (is(name, "Visible") || is(name, "Enabled") || is(name, "Checked"))
        return setFlag(object, widget, action, name, flag);
    if (widget && (is(name, "Left") || is(name, "Top") || is(name, "Width") || is(name, "Height")))
        return setGeometryPart(widget, name, value);
    if (widget && is(name, "Color")) {
        const auto color = ColorNames::fromText(value);
        if (!color)
            return false;
        QPalette palette = widget->palette();
        // Both the background role and Base are set, so plain widgets and editors alike take the
        // colour. Auto-fill is turned on so the background is actually painted.
        palette.setColor(widget->backgroundRole(), *color);
        palette.setColor(QPalette::Base, *color);
        widget->setPalette(palette);
        widget->setAutoFillBackground(true);
        return true;
    }
    // ReadOnly needs a boolean value and applies only to line edits and plain-text editors.
    if (is(name, "ReadOnly") && flag) {
        if (auto *edit = qobject_cast<QLineEdit *>(object))
            edit->setReadOnly(*flag);
        else if (auto *memo = qobject_cast<QPlainTextEdit *>(object))
            memo->setReadOnly(*flag);
        else
            return false;
        return true;
    }
    if (is(name, "MaxLength")) {
        auto *edit = qobject_cast<QLineEdit *>(object);
        bool ok = false;
        const int length = value.trimmed().toInt(&ok);
        if (!edit || !ok)
            return false;
        // A length of zero or less restores 32767, QLineEdit's default limit.
        edit->setMaxLength(length > 0 ? length : 32767);
        return true;
    }
    return false;
}

} // namespace

bool setText(QObject *object, const QString &name, const QString &value)
{
    // Blank names and internal objects take nothing.
    if (!object || name.trimmed().isEmpty() || isInternal(object))
        return false;
    const QMetaProperty property = qtProperty(object, name.trimmed());
    // Components are found by their names; a renamed one would be lost.
    if (property.isValid() && qstrcmp(property.name(), "objectName") == 0)
        return false;
    // Qt's own lower-case properties ("visible", "enabled") go through the
    // mapping below, which knows the product's spelling of their values.
    if (property.isValid() && property.isWritable() && QChar(QLatin1Char(property.name()[0])).isUpper()) {
        if (!property.isDesignable())
            return false; // the class's internal state
        const auto converted = valueFor(property, value);
        return converted && property.write(object, *converted);
    }
    // Lower-case Qt properties and names with no Qt property at all reach the built-in mapping
    // first. Only if that declines is a writable lower-case property written with a converted
    // value.
    if (setBuiltInText(object, name.trimmed(), value))
        return true;
    if (property.isValid() && property.isWritable()) {
        const auto converted = valueFor(property, value);
        return converted && property.write(object, *converted);
    }
    return false;
}

std::optional<QStringList> strings(const QObject *object, const QString &name)
{
    if (!object)
        return std::nullopt;
    QStringList lines;
    // Items reads combo boxes and list widgets, Lines reads text editors, and Tabs reads a tab bar
    // or a tab widget's bar. Any other name, or another class, falls back to a QStringList
    // property.
    if (is(name, "Items")) {
        if (const auto *combo = qobject_cast<const QComboBox *>(object)) {
            for (int i = 0; i < combo->count(); ++i)
                lines << combo->itemText(i);
            return lines;
        }
        if (const auto *list = qobject_cast<const QListWidget *>(object)) {
            for (int i = 0; i < list->count(); ++i)
                lines << list->item(i)->text();
            return lines;
        }
    } else if (is(name, "Lines")) {
        if (const auto *memo = qobject_cast<const QPlainTextEdit *>(object))
            return memo->toPlainText().split(QLatin1Char('\n'));
        if (const auto *memo = qobject_cast<const QTextEdit *>(object))
            return memo->toPlainText().split(QLatin1Char('\n'));
    } else if (is(name, "Tabs")) {
        const auto *bar = qobject_cast<const QTabBar *>(object);
        if (const auto *tabs = qobject_cast<const QTabWidget *>(object))
            bar = tabs->tabBar();
        if (bar) {
            for (int i = 0; i < bar->count(); ++i)
                lines << bar->tabText(i);
            return lines;
        }
    }
    const QMetaProperty property = qtProperty(object, name);
    if (property.isValid() && property.metaType() == QMetaType::fromType<QStringList>())
        return property.read(object).toStringList();
    return std::nullopt;
}

bool setStrings(QObject *object, const QString &name, const QStringList &lines)
{
    if (!object || isInternal(object))
        return false;
    if (is(name, "Items")) {
        if (auto *combo = qobject_cast<QComboBox *>(object)) {
            // Items keep their stored data where they stay; new ones are added.
            for (int i = 0; i < lines.size(); ++i) {
                if (i < combo->count())
                    combo->setItemText(i, lines.at(i));
                else
                    combo->addItem(lines.at(i));
            }
            while (combo->count() > lines.size())
                combo->removeItem(combo->count() - 1);
            return true;
        }
        if (auto *list = qobject_cast<QListWidget *>(object)) {
            for (int i = 0; i < lines.size(); ++i) {
                if (i < list->count())
                    list->item(i)->setText(lines.at(i));
                else
                    list->addItem(lines.at(i));
            }
            while (list->count() > lines.size())
                delete list->takeItem(list->count() - 1);
            return true;
        }
    } else if (is(name, "Lines")) {
        if (auto *memo = qobject_cast<QPlainTextEdit *>(object)) {
            memo->setPlainText(lines.join(QLatin1Char('\n')));
            return true;
        }
        if (auto *memo = qobject_cast<QTextEdit *>(object)) {
            memo->setPlainText(lines.join(QLatin1Char('\n')));
            return true;
        }
    } else if (is(name, "Tabs")) {
        QTabBar *bar = qobject_cast<QTabBar *>(object);
        if (auto *tabs = qobject_cast<QTabWidget *>(object))
            bar = tabs->tabBar();
        if (bar) {
            // Tabs are only renamed: extra lines are ignored, and tabs with no line keep their
            // text.
            for (int i = 0; i < bar->count() && i < lines.size(); ++i)
                bar->setTabText(i, lines.at(i));
            return true;
        }
    }
    const QMetaProperty property = qtProperty(object, name);
    // The QStringList fallback writes only designable properties.
    if (property.isValid() && property.isDesignable() && property.metaType() == QMetaType::fromType<QStringList>())
        return property.write(object, QVariant(lines));
    return false;
}

namespace {

QWidget *fontHolder(const QObject *object, const QString &name)
{
    auto *widget = qobject_cast<QWidget *>(const_cast<QObject *>(object));
    if (!widget)
        return nullptr;
    // Font is the widget's own font, and TitleFont is the header of a table or tree view. Every
    // other name gives null, so these names alone decide what PropertyPath treats as a font.
    if (is(name, "Font"))
        return widget;
    if (is(name, "TitleFont")) {
        if (auto *table = qobject_cast<QTableView *>(widget))
            return table->horizontalHeader();
        if (auto *tree = qobject_cast<QTreeView *>(widget))
            return tree->header();
    }
    return nullptr;
}

} // namespace

std::optional<QFont> font(const QObject *object, const QString &name)
{
    if (const QWidget *holder = fontHolder(object, name))
        return holder->font();
    return std::nullopt;
}

bool setFont(QObject *object, const QString &name, const QFont &font)
{
    QWidget *holder = fontHolder(object, name);
    if (!holder)
        return false;
    holder->setFont(font);
    return true;
}

bool setFontProperty(QObject *object, const QString &fontName, const QString &name, const QString &value)
{
    QWidget *holder = fontHolder(object, fontName);
    if (!holder)
        return false;
    QFont f = holder->font();
    bool ok = true;
    if (is(name, "Name")) {
        f.setFamily(value.trimmed());
    } else if (is(name, "Size")) {
        // Size is in points and must be positive.
        const int size = value.trimmed().toInt(&ok);
        if (ok && size > 0)
            f.setPointSize(size);
        ok = ok && size > 0;
    } else if (is(name, "Height")) {
        // Height is in pixels and its sign is ignored: -12 and 12 both give 12 px. Zero is
        // refused.
        const int height = value.trimmed().toInt(&ok);
        if (ok && height != 0)
            f.setPixelSize(qAbs(height));
        ok = ok && height != 0;
    } else if (is(name, "Style")) {
        // Each attribute is set from whether its name appears, so attributes not named are
        // cleared: "[fsBold]" makes the font bold and turns italic, underline and strike-out off.
        const QString style = value.toLower();
        f.setBold(style.contains(QLatin1String("fsbold")));
        f.setItalic(style.contains(QLatin1String("fsitalic")));
        f.setUnderline(style.contains(QLatin1String("fsunderline")));
        f.setStrikeOut(style.contains(QLatin1String("fsstrikeout")));
    } else if (is(name, "Color")) {
        // The colour goes into the text roles of the palette and returns at once; the font itself
        // is not touched.
        const auto color = ColorNames::fromText(value);
        if (!color)
            return false;
        QPalette palette = holder->palette();
        palette.setColor(QPalette::WindowText, *color);
        palette.setColor(QPalette::Text, *color);
        palette.setColor(QPalette::ButtonText, *color);
        holder->setPalette(palette);
        return true;
    } else if (!is(name, "Charset") && !is(name, "Pitch")) {
        return false;
    }
    if (ok)
        holder->setFont(f);
    return ok;
}

QObjectList ownedComponents(const QObject *owner)
{
    QObjectList result;
    // Combo boxes, spin boxes, line edits, tab bars and item views have no components of their
    // own; their children are parts of the widget.
    if (!owner || qobject_cast<const QComboBox *>(owner) || qobject_cast<const QAbstractSpinBox *>(owner)
        || qobject_cast<const QLineEdit *>(owner) || qobject_cast<const QTabBar *>(owner)
        || qobject_cast<const QAbstractItemView *>(owner))
        return result;
    // Internal children are skipped together with everything beneath them. A child whose name
    // starts with "qt_" is not listed itself, but its own components are brought up to this level.
    for (QObject *child : owner->children()) {
        if (isInternal(child))
            continue;
        if (child->objectName().startsWith(QLatin1String("qt_")))
            result += ownedComponents(child);
        else
            result.append(child);
    }
    return result;
}

QObjectList allComponents(const QObject *owner)
{
    // Depth-first: each component is followed by all of its descendants before its next sibling.
    QObjectList result;
    const QObjectList direct = ownedComponents(owner);
    for (QObject *component : direct) {
        result.append(component);
        result += allComponents(component);
    }
    return result;
}

int itemIndex(const QObject *object)
{
    if (const auto *combo = qobject_cast<const QComboBox *>(object))
        return combo->currentIndex();
    if (const auto *list = qobject_cast<const QListWidget *>(object))
        return list->currentRow();
    if (const auto *tabs = qobject_cast<const QTabWidget *>(object))
        return tabs->currentIndex();
    if (const auto *bar = qobject_cast<const QTabBar *>(object))
        return bar->currentIndex();
    // -2 means the object has no current index. -1 stays a valid value meaning nothing is
    // selected.
    return -2;
}

void setItemIndex(QObject *object, int index)
{
    // Any other kind of object is left unchanged.
    if (auto *combo = qobject_cast<QComboBox *>(object))
        combo->setCurrentIndex(index);
    else if (auto *list = qobject_cast<QListWidget *>(object))
        list->setCurrentRow(index);
    else if (auto *tabs = qobject_cast<QTabWidget *>(object))
        tabs->setCurrentIndex(index);
    else if (auto *bar = qobject_cast<QTabBar *>(object))
        bar->setCurrentIndex(index);
}

} // namespace Published

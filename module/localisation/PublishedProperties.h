#pragma once

#include <QFont>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

// Properties by the names that language packages, layout documents and the
// form converter use ("Caption", "Hint", "Text", "Items", "Lines", "Font",
// "Visible", ...). A Qt property of the same name (compared without regard to
// case) wins; otherwise the name maps onto the widget kind's own property
// (a button's or label's "Caption" is its text, a window's its title, "Hint"
// is the tool tip). Names that do not apply are reported as missing, so
// callers can skip them without a message.
namespace Published {

// Objects of a class marked Q_CLASSINFO("Published", "none") (the language
// controller, the code-page converter, the session object) publish nothing:
// they are not components, and no name reaches them. Qt properties a class
// marks DESIGNABLE false are its internal state and are not set by name, and
// neither is a component's name.
bool isInternal(const QObject *object);

// Single texts: "Caption", "Hint", "ButtonHint", "Text" and any text-valued property.
std::optional<QString> text(const QObject *object, const QString &name);

// Sets the property from its text: texts as they are, numbers, booleans
// ("True"/"False"), enumerations by key, colours by name or number.
// False when the property does not exist or refuses the value.
bool setText(QObject *object, const QString &name, const QString &value);

// Lists of texts: "Items" (combo and list boxes), "Lines" (memos), "Tabs".
std::optional<QStringList> strings(const QObject *object, const QString &name);
bool setStrings(QObject *object, const QString &name, const QStringList &lines);

// Fonts: "Font" of every widget, "TitleFont" of grids (their header font).
std::optional<QFont> font(const QObject *object, const QString &name);
bool setFont(QObject *object, const QString &name, const QFont &font);

// One property of a font by name: "Name", "Size", "Height" (pixels, negative
// as the product writes it), "Color", "Style" ("[fsBold,fsItalic]"),
// "Charset" (accepted, no effect). Color lives in the widget's palette.
bool setFontProperty(QObject *object, const QString &fontName, const QString &name, const QString &value);

// Selected index of a combo box, list box or tab set; -2 for other objects.
int itemIndex(const QObject *object);
void setItemIndex(QObject *object, int index);

// The components a component owns, in creation order. Qt's own helpers
// (named "qt_...") are seen through, the insides of composite editors and
// item views are not components, and neither are internal objects.
QObjectList ownedComponents(const QObject *owner);
// Every component below `owner`, depth first, in creation order.
QObjectList allComponents(const QObject *owner);

} // namespace Published

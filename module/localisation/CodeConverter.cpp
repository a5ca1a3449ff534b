/*
 * Converts texts and values between simplified and traditional characters for the screen and for
 * data, and applies that conversion with matching fonts to a whole form. The constructor reads
 * code pages and two conversion modes from the steward ini once; a translator exists only when the
 * form mode is nonzero, and without it every conversion returns its input. ConvertValue walks
 * Variant arrays down to their strings, and the screen and data methods pick the mode and the
 * direction. ConvertForm and ConvertFormExcept walk a window's published components, converting
 * fonts, captions, hints, lists and item-view texts except where the exclusion list names a
 * component or its properties.
 */
#include "localisation/CodeConverter.h"

#include "environment/StewardIni.h"
#include "localisation/PublishedProperties.h"

#include <QApplication>
#include <QComboBox>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolTip>
#include <QTreeWidget>
#include <QWidget>

using tessaro::Variant;

namespace {

const QString kCaption = QStringLiteral("Caption");

} // namespace

TCodeConverter::TCodeConverter(QObject *owner)
    : QObject(owner)
{
    const TStewardIniC ini;
    m_systemCodePage = ini.SystemCodePage();
    m_displayCodePage = ini.UICodePage();
    m_dataCodePage = ini.DBCodePage();
    m_formMode = ini.FormConversionMode();
    m_dataMode = ini.DataConversionMode();
    // Only the form mode decides whether a translator exists; with form mode 0 a nonzero data mode
    // has no effect, since convertText and ConvertValue need the translator.
    if (m_formMode != 0)
        m_translator = std::make_unique<TTranslator>();
}

TCodeConverter::~TCodeConverter() = default;

// Any other type, NoConversion included, returns the text unchanged.
QString TCodeConverter::convertText(int type, const QString &text) const
{
    if (!m_translator)
        return text;
    if (type == ToSimplified)
        return m_translator->BIG5toGB(text);
    if (type == ToTraditional)
        return m_translator->GBtoBIG5(text);
    return text;
}

// A scalar comes back as a string Variant. One-dimensional arrays are converted element by
// element, recursing into nested arrays; two-dimensional ones cell by cell through recursion;
// arrays of more dimensions, and empty or null values, come back unchanged.
Variant TCodeConverter::ConvertValue(int type, const Variant &value) const
{
    Variant result = value;
    if (type == NoConversion || !m_translator || value.isEmptyOrNull())
        return result;
    if (!value.isArray())
        return convertText(type, value.toString());
    if (value.dimCount() == 1) {
        for (int i = value.lowBound(); i <= value.highBound(); ++i) {
            const Variant &element = value.at(i);
            result[i] = element.isArray() ? ConvertValue(type, element)
                                          : Variant(convertText(type, element.toString()));
        }
    } else if (value.dimCount() == 2) {
        for (int i = value.lowBound(1); i <= value.highBound(1); ++i) {
            for (int j = value.lowBound(2); j <= value.highBound(2); ++j)
                result.at(i, j) = ConvertValue(type, value.at(i, j));
        }
    }
    return result;
}

Variant TCodeConverter::ToScreen(const Variant &value) const
{
    // The form mode is passed as the conversion type itself, with no mapping.
    return ConvertValue(m_formMode, value);
}

Variant TCodeConverter::FromScreen(const Variant &value) const
{
    return convertBack(m_formMode, value);
}

Variant TCodeConverter::DataToScreen(const Variant &value) const
{
    return ConvertValue(m_dataMode, value);
}

Variant TCodeConverter::ScreenToData(const Variant &value) const
{
    return convertBack(m_dataMode, value);
}

// The way back from the screen never fails: an error keeps the input.
Variant TCodeConverter::convertBack(quint8 mode, const Variant &value) const
{
    try {
        // Mode 1 gives ToTraditional and 2 ToSimplified, the reverse of convertKindTexts, which
        // turns mode 1 into ToSimplified on the way to the screen; every other mode means no
        // conversion.
        const int type = mode == 1 ? ToTraditional : mode == 2 ? ToSimplified : NoConversion;
        return ConvertValue(type, value);
    } catch (...) {
        return value;
    }
}

QString TCodeConverter::ToScreenText(const QString &text) const
{
    // These text methods wrap the string in a Variant and back, so they follow the Variant rules;
    // an empty text returns unchanged.
    return ToScreen(text).toString();
}

QString TCodeConverter::FromScreenText(const QString &text) const
{
    return FromScreen(text).toString();
}

QString TCodeConverter::DataToScreenText(const QString &text) const
{
    return DataToScreen(text).toString();
}

QString TCodeConverter::ScreenToDataText(const QString &text) const
{
    return ScreenToData(text).toString();
}

void TCodeConverter::ConvertCaption(QWidget *window) const
{
    // Only a system code page of 950 converts the title, and always to traditional, whatever the
    // form mode.
    if (window && m_systemCodePage == QLatin1String("950"))
        window->setWindowTitle(convertText(ToTraditional, window->windowTitle()));
}

// Modes 0, 1 and 4 give 134 and modes 2 and 3 give 136, each setting the family to SimSun; any
// other mode returns -1 with the font untouched. No caller in this file uses the returned number.
int TCodeConverter::SetFontForMode(quint8 mode, QFont &font)
{
    int charset = -1;
    switch (mode) {
    case 0:
    case 1:
    case 4: charset = 134; break;
    case 2:
    case 3: charset = 136; break;
    default: return -1;
    }
    // Qt has no character sets; the font name is what the system needs.
    font.setFamily(QStringLiteral("SimSun"));
    return charset;
}

void TCodeConverter::ConvertForm(QWidget *window, const QString &marker)
{
    if (!m_translator || !window)
        return;
    ConvertCaption(window);
    for (const QString &name : {QStringLiteral("Hint"), QStringLiteral("ButtonHint")}) {
        const auto text = Published::text(window, name);
        if (text && !text->isEmpty())
            Published::setText(window, name, convertText(m_formMode, *text));
    }
    // The tooltip and menu fonts are changed for the whole application, not just this window.
    QFont hintFont = QToolTip::font();
    SetFontForMode(m_formMode, hintFont);
    QToolTip::setFont(hintFont);
    QFont menuFont = QApplication::font("QMenu");
    SetFontForMode(m_formMode, menuFont);
    QApplication::setFont(menuFont, "QMenu");
    if (m_formMode == 0)
        return;

    // Converting a control may replace helpers of another (a combo box's
    // list), so every component is checked before it is touched.
    const QObjectList all = Published::allComponents(window);
    const QList<QPointer<QObject>> components(all.cbegin(), all.cend());
    for (QObject *component : components) {
        if (!component)
            continue;
        // Exclusions are consulted only when a marker is given; an empty marker converts every
        // component.
        const QString *exclusion = marker.isEmpty() ? nullptr : findExclusion(component);
        if (!exclusion) {
            // Only components that are not excluded also get their item-view texts converted.
            convertComponent(component, nullptr);
            convertKindTexts(component);
            continue;
        }
        // An excluded component no longer follows its parent's font.
        if (auto *widget = qobject_cast<QWidget *>(component)) {
            QFont own = widget->font();
            own.setFamily(own.family());
            widget->setFont(own);
        }
        // An entry that is just a name leaves the component unconverted; an entry that also lists
        // properties converts all but those.
        if (exclusion->contains(ExclusionSeparator))
            convertComponent(component, exclusion);
    }
}

const QString *TCodeConverter::findExclusion(const QObject *component) const
{
    // Names are compared without regard to case against the part before the first separator; the
    // first match wins, and the returned address stays valid until m_exclusions changes.
    const QString name = component->objectName().toUpper();
    for (const QString &entry : m_exclusions) {
        if (entry.section(ExclusionSeparator, 0, 0).toUpper() == name)
            return &entry;
    }
    return nullptr;
}

void TCodeConverter::convertComponent(QObject *component, const QString *excludedProperties)
{
    const QString excluded = excludedProperties ? excludedProperties->toUpper() : QString();
    auto runs = [&](const char *property) {
        // A substring test on the uppercased whole entry, name included: excluding ButtonHint also
        // skips Hint, since HINT lies inside BUTTONHINT.
        return !excluded.contains(QLatin1String(property).toString().toUpper());
    };
    for (const char *fontName : {"Font", "TitleFont"}) {
        const QString name = QLatin1String(fontName);
        if (!runs(fontName))
            continue;
        if (auto font = Published::font(component, name)) {
            // Only the family changes; size and other attributes stay.
            SetFontForMode(m_formMode, *font);
            Published::setFont(component, name, *font);
        }
    }
    for (const char *textName : {"Caption", "Hint", "ButtonHint"}) {
        if (!runs(textName))
            continue;
        const QString name = QLatin1String(textName);
        const auto text = Published::text(component, name);
        if (text && !text->isEmpty())
            Published::setText(component, name, convertText(m_formMode, *text));
    }
    for (const char *listName : {"Items", "Lines"}) {
        if (!runs(listName))
            continue;
        const QString name = QLatin1String(listName);
        if (const auto lines = Published::strings(component, name)) {
            const int selected = Published::itemIndex(component);
            // All items are converted in one call joined by newlines and split again, so the item
            // count holds as long as the conversion keeps the newlines.
            const QString converted = convertText(m_formMode, lines->join(QLatin1Char('\n')));
            Published::setStrings(component, name, converted.split(QLatin1Char('\n')));
            // The index read before the lists were replaced is set again, unless itemIndex gave
            // -2.
            if (selected != -2)
                Published::setItemIndex(component, selected);
        }
    }
    if (runs("Text")) {
        const auto text = Published::text(component, QStringLiteral("Text"));
        // A drop-down list's text is its selected item, converted with the items.
        const auto *combo = qobject_cast<QComboBox *>(component);
        if (text && !text->isEmpty() && (!combo || combo->isEditable()))
            Published::setText(component, QStringLiteral("Text"), convertText(m_formMode, *text));
    }
    // "Style" (owner-drawn lists) and "Panels" have no counterpart here: Qt
    // draws the converted texts with the widget's own font.
}

void TCodeConverter::convertKindTexts(QObject *component)
{
    // Only modes 1 and 2 touch item-view texts: mode 1 converts to simplified and mode 2 to
    // traditional.
    if (m_formMode != 1 && m_formMode != 2)
        return;
    const int type = m_formMode == 1 ? ToSimplified : ToTraditional;
    if (auto *tree = qobject_cast<QTreeWidget *>(component)) {
        // The header and every item at every depth are converted in place, column by column.
        QTreeWidgetItem *header = tree->headerItem();
        for (int c = 0; header && c < header->columnCount(); ++c)
            header->setText(c, convertText(type, header->text(c)));
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            for (int c = 0; c < (*it)->columnCount(); ++c)
                (*it)->setText(c, convertText(type, (*it)->text(c)));
        }
    } else if (auto *table = qobject_cast<QTableWidget *>(component)) {
        for (int c = 0; c < table->columnCount(); ++c) {
            // Missing header or cell items are skipped, not created.
            if (QTableWidgetItem *item = table->horizontalHeaderItem(c))
                item->setText(convertText(type, item->text()));
        }
        for (int r = 0; r < table->rowCount(); ++r) {
            for (int c = 0; c < table->columnCount(); ++c) {
                if (QTableWidgetItem *item = table->item(r, c))
                    item->setText(convertText(type, item->text()));
            }
        }
    } else if (qobject_cast<QTabBar *>(component) || qobject_cast<QTabWidget *>(component)) {
        // The current tab is read first and set again afterwards, even when the component has no
        // Tabs list.
        const int selected = Published::itemIndex(component);
        const auto tabs = Published::strings(component, QStringLiteral("Tabs"));
        if (tabs) {
            const QString converted = convertText(type, tabs->join(QLatin1Char('\n')));
            Published::setStrings(component, QStringLiteral("Tabs"), converted.split(QLatin1Char('\n')));
        }
        Published::setItemIndex(component, selected);
    } else if (auto *combo = qobject_cast<QComboBox *>(component)) {
        // A combo box with items but no current one gets the first item selected.
        if (combo->currentIndex() < 0 && combo->count() > 0)
            combo->setCurrentIndex(0);
    }
}

// Each element is a string or an array whose parts are joined with ExclusionSeparator, the first
// part naming a component and the rest its excluded properties; a lone non-empty value becomes one
// entry. The list is cleared first, so each call replaces the previous exclusions.
void TCodeConverter::ConvertFormExcept(QWidget *window, const Variant &exclusions)
{
    m_exclusions.clear();
    if (exclusions.isArray()) {
        for (const Variant &element : exclusions.toList()) {
            if (!element.isArray()) {
                m_exclusions.append(element.toString());
                continue;
            }
            QStringList parts;
            for (const Variant &part : element.toList())
                parts.append(part.toString());
            m_exclusions.append(parts.join(ExclusionSeparator));
        }
    } else if (!exclusions.isEmptyOrNull()) {
        m_exclusions.append(exclusions.toString());
    }
    // Any non-empty marker turns the exclusion lookup on.
    ConvertForm(window, QStringLiteral("DO"));
}

int TCodeConverter::MessageBox(const QString &text, tessaro::DialogKind kind,
                               const QList<tessaro::DialogButton> &buttons)
{
    // An empty text shows nothing and returns 0.
    if (text.isEmpty())
        return 0;
    tessaro::MessageDialogRequest request;
    request.kind = kind;
    request.text = text;
    // With either the display or the system code page at 936, six spaces are appended to the text.
    if (m_displayCodePage == QLatin1String("936") || m_systemCodePage == QLatin1String("936"))
        request.text += QString(6, QLatin1Char(' '));
    request.buttons = buttons;
    // A parent that is a widget is restored if minimised, lends its title as the caption and
    // becomes the dialog's parent; otherwise the request has neither.
    if (auto *window = qobject_cast<QWidget *>(parent())) {
        if (window->isMinimized())
            window->showNormal();
        request.caption = window->windowTitle();
        request.parent = window;
    }
    // Starts from the parent's or the application's font; only the family changes with the form
    // mode.
    QFont font = request.parent ? request.parent->font() : QApplication::font();
    SetFontForMode(m_formMode, font);
    request.font = font;
    // The dialog's return value is handed back unchanged.
    return tessaro::Dialogs::showMessage(request);
}

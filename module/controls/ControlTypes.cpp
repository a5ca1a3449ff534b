/*
 * Small helpers for controls. They search a widget's parent's nested layouts for it, send an F2
 * lookup request to a control's top window, and read the display label of a bound field through
 * its data source and dataset. They also translate an edit mask into Qt's input mask syntax.
 */
#include "controls/ControlTypes.h"

#include "data/ClientDataSet.h"
#include "data/DataSource.h"
#include "forms/VoredirCF.h"

#include <QCoreApplication>
#include <QLayout>
#include <QWidget>

namespace KlControls {

namespace {
// Searches the layout and every nested layout depth-first; a null layout holds nothing.
bool layoutHolds(const QLayout *layout, const QWidget *widget)
{
    if (!layout)
        return false;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (item->widget() == widget)
            return true;
        if (layoutHolds(item->layout(), widget))
            return true;
    }
    return false;
}
} // namespace

bool IsLaidOut(const QWidget *widget)
{
    const QWidget *parent = widget ? widget->parentWidget() : nullptr;
    // A widget with no parent, or whose parent has no layout, is not laid out.
    return parent && layoutHolds(parent->layout(), widget);
}

void SendF2Request(QWidget *control)
{
    if (!control)
        return;
    // The request is sent synchronously to the top-level window, with the control passed in it.
    LookupRequestEvent request(LookupRequestEvent::F2, control);
    QCoreApplication::sendEvent(control->window(), &request);
}

QString DisplayLabelOf(const QWidget *control)
{
    const auto *aware = dynamic_cast<const TDataAwareControl *>(control);
    // Empty when the control is not data-aware, has no data source or field name, or its field is
    // not found.
    if (!aware || !aware->DataSource() || aware->DataField().isEmpty())
        return {};
    tessaro::ClientDataSet *ds = aware->DataSource()->dataSet();
    tessaro::Field *field = ds ? ds->findField(aware->DataField()) : nullptr;
    return field ? field->displayLabel() : QString();
}

QString InputMaskOf(const QString &editMask)
{
    if (editMask.isEmpty())
        return {};
    // The mask's own sections are split at the last two ";" so that a literal ";" in the mask stays.
    QString mask = editMask;
    QChar blank = QLatin1Char('_');
    const qsizetype last = mask.lastIndexOf(QLatin1Char(';'));
    // Trailing sections are recognised only in the form ;x; followed by the blank character:
    // 99/99;1;_ keeps 99/99 with blank _. A mask without them keeps its own ; characters, and the
    // blank stays _.
    const qsizetype middle = last > 0 ? mask.lastIndexOf(QLatin1Char(';'), last - 1) : -1;
    if (middle >= 0 && last - middle == 2) {
        if (last + 1 < mask.size())
            blank = mask.at(last + 1);
        mask.truncate(middle);
    }
    QString out;
    for (qsizetype i = 0; i < mask.size(); ++i) {
        const QChar c = mask.at(i);
        switch (c.unicode()) {
        // Required and optional digits swap characters between the two syntaxes, so 99/99/0000
        // becomes 00/00/9999.
        case '0':
            out += QLatin1Char('9');
            break; // a digit, required
        case '9':
            out += QLatin1Char('0');
            break; // a digit, optional
        case '#':
            out += QLatin1Char('#');
            break;
        case 'L':
            out += QLatin1Char('A');
            break;
        case 'l':
            out += QLatin1Char('a');
            break;
        case 'A':
            out += QLatin1Char('N');
            break;
        case 'a':
            out += QLatin1Char('n');
            break;
        case 'C':
            out += QLatin1Char('X');
            break;
        case 'c':
            out += QLatin1Char('x');
            break;
        case '>':
        case '<':
            out += c;
            break;
        case '!':
            break; // trimming is the field's business
        case '\\':
            // An escaped character is copied with its backslash, and a lone backslash at the end
            // is dropped.
            if (i + 1 < mask.size())
                out += QLatin1Char('\\') + mask.at(++i);
            break;
        default:
            // A literal; Qt's own mask characters among them are escaped.
            if (QStringLiteral("AaNnXx9D0dHhBb#><!{}[]\\;").contains(c))
                out += QLatin1Char('\\');
            out += c;
        }
    }
    // Qt reads the blank character from after the final semicolon.
    return out + QLatin1Char(';') + blank;
}

} // namespace KlControls

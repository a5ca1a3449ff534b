/*
 * Binds the radio group to one column through m_link. A data change reads the column's text and
 * checks the first item with that value. A user click records that item's value and marks the link
 * modified. Focus leaving the group calls UpdateRecord, which writes the held value back through
 * OnUpdateData. Every click first passes CanModify, which needs the link to enter edit state.
 */
#include "controls/KlDBRadioGroup.h"

#include "core/Dialogs.h"
#include "core/Exception.h"
#include "data/ClientDataSet.h"

#include <QKeyEvent>

using namespace tessaro;

TKlDBRadioGroup::TKlDBRadioGroup(QWidget *parent)
    : TKlRadioGroup(parent)
{
    // This call is unforced, so a data change that brings the same text neither re-checks an item
    // nor fires OnChange.
    m_link.OnDataChange = [this] { showField(false); };
    m_link.OnUpdateData = [this] {
        if (Field *field = m_link.GetField())
            field->setText(m_value);
    };
}

TKlDBRadioGroup::~TKlDBRadioGroup() = default;

void TKlDBRadioGroup::SetValues(const QStringList &values)
{
    m_values = values;
    // The call is forced because the value is unchanged but the value-to-item mapping moved, so
    // the item to check must be found again.
    showField(true);
}

void TKlDBRadioGroup::SetItems(const QStringList &items)
{
    TKlRadioGroup::SetItems(items);
    // Forced for the same reason: new items can put the held value at another index.
    showField(true);
}

QString TKlDBRadioGroup::ValueOf(int index) const
{
    const QString value = m_values.value(index);
    // An empty or missing Values line falls back to the caption. For example, Values {"A", ""}
    // with Items {"Yes", "No"} gives "A" and "No".
    return value.isEmpty() ? Items().value(index) : value;
}

void TKlDBRadioGroup::showField(bool force)
{
    QString text;
    if (Field *field = m_link.GetField()) {
        try {
            // A failing read leaves the text empty, which checks no item unless some item's value
            // is empty.
            text = field->text();
        } catch (const Exception &) {
        }
    }
    setValue(text, force);
}

void TKlDBRadioGroup::setValue(const QString &value, bool force)
{
    if (m_valueKnown && value == m_value && !force)
        return;
    m_value = value;
    m_valueKnown = true;
    int index = -1;
    // The first match wins, so duplicate values check the lowest index. No match leaves -1, and no
    // button is checked.
    for (int i = 0; i < Items().size() && index < 0; ++i) {
        if (ValueOf(i) == value)
            index = i;
    }
    SetItemIndex(index);
    if (OnChange)
        OnChange(this);
}

bool TKlDBRadioGroup::CanModify()
{
    // An unbound group always allows a change; a bound one allows it only when the link enters
    // edit state.
    return !m_link.dataSource() || m_link.Edit();
}

void TKlDBRadioGroup::ButtonClicked(int index)
{
    TKlRadioGroup::ButtonClicked(index);
    // Unbound, the click only moves ItemIndex and emits Click.
    if (!m_link.dataSource())
        return;
    setValue(ValueOf(index), false);
    m_link.Modified();
}

bool TKlDBRadioGroup::ButtonKey(QKeyEvent *event)
{
    if (m_link.dataSource() && event->key() == Qt::Key_Escape && m_link.IsModified()) {
        m_link.Reset();
        event->accept();
        return true;
    }
    return TKlRadioGroup::ButtonKey(event);
}

void TKlDBRadioGroup::FocusLeft()
{
    try {
        m_link.UpdateRecord();
    } catch (const Exception &e) {
        if (!dynamic_cast<const EAbort *>(&e))
            Dialogs::message(DialogKind::Error, e.message());
        // When the write fails, the focus goes back to the checked button, or to the first when
        // none is checked, so the user stays in the group.
        const int index = ItemIndex() >= 0 ? ItemIndex() : 0;
        if (index < Buttons().size())
            Buttons().at(index)->setFocus(Qt::OtherFocusReason);
    }
}

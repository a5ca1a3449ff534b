/*
 * A check box bound to one column through its field link. The link calls showField whenever the
 * column's value may have changed and writeField when the value must be stored. A user toggle
 * first asks the link to enter edit state, then marks the link modified, and losing focus writes
 * the pending value. Checked and unchecked states come from ";"-separated value lists, or from the
 * boolean value for boolean columns.
 */
#include "controls/FDbChkBox.h"

#include "core/Dialogs.h"
#include "core/Exception.h"
#include "data/ClientDataSet.h"

#include <QKeyEvent>

using namespace tessaro;
using namespace KlControls;

namespace {
// Each ";" entry is compared with the text, ignoring case.
bool inList(const QString &text, const QString &list)
{
    const QStringList entries = list.split(QLatin1Char(';'));
    for (const QString &entry : entries) {
        if (text.compare(entry, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}
} // namespace

TFDbCheckBox::TFDbCheckBox(QWidget *parent)
    : TBitCheckBox(parent)
{
    // The link's destructor clears these callbacks, so the link never calls back into a destroyed
    // box.
    m_link.OnDataChange = [this] { showField(); };
    m_link.OnUpdateData = [this] { writeField(); };
}

TFDbCheckBox::~TFDbCheckBox() = default;

void TFDbCheckBox::SetValueChecked(const QString &values)
{
    // The field is shown again so the new list takes effect at once.
    m_valueChecked = values;
    showField();
}

void TFDbCheckBox::SetValueUnchecked(const QString &values)
{
    m_valueUnchecked = values;
    showField();
}

void TFDbCheckBox::SetAutoCaption(bool on)
{
    m_autoCaption = on;
    // Turning the option off keeps whatever caption is already set.
    if (on)
        takeCaption();
}

void TFDbCheckBox::takeCaption()
{
    // An empty display label leaves the current caption in place.
    const QString label = DisplayLabelOf(this);
    if (!label.isEmpty())
        SetCaption(label);
}

TCheckBoxState TFDbCheckBox::StateOf(const QString &text) const
{
    // The checked list is tried first, so a value found in both lists shows as checked.
    if (inList(text, m_valueChecked))
        return cbChecked;
    if (inList(text, m_valueUnchecked))
        return cbUnchecked;
    return cbGrayed;
}

void TFDbCheckBox::showField()
{
    Field *field = m_link.GetField();
    // A missing field or a null value shows as unchecked, not grayed.
    if (!field || field->isNull()) {
        SetState(cbUnchecked);
        return;
    }
    try {
        if (field->dataType() == FieldType::Boolean)
            SetState(field->asBoolean() ? cbChecked : cbUnchecked);
        else
            SetState(StateOf(field->text()));
    } catch (const Exception &) {
        // A failing read shows grayed rather than raising an error out of the link's notification.
        SetState(cbGrayed);
    }
}

void TFDbCheckBox::writeField()
{
    Field *field = m_link.GetField();
    if (!field)
        return;
    // Grayed stores null. A text column gets the first entry of the matching list; for example,
    // "Y;T" writes "Y".
    if (State() == cbGrayed)
        field->clear();
    else if (field->dataType() == FieldType::Boolean)
        field->setAsBoolean(Checked());
    else
        field->setText((Checked() ? m_valueChecked : m_valueUnchecked).section(QLatin1Char(';'), 0, 0));
}

// When bound, the toggle is refused if the link cannot enter edit state (read-only, closed or
// refused). After toggling, the link is marked modified so that UpdateRecord will write the value.
// When unbound, the box keeps its base behaviour.
bool TFDbCheckBox::Toggle()
{
    if (m_link.dataSource()) {
        if (!m_link.Edit())
            return false;
        TBitCheckBox::Toggle();
        m_link.Modified();
        return true;
    }
    return TBitCheckBox::Toggle();
}

void TFDbCheckBox::keyPressEvent(QKeyEvent *event)
{
    if (m_link.dataSource()) {
        switch (event->key()) {
        // Backspace only starts editing and is swallowed. Escape with a pending change restores
        // the column's value; otherwise Escape goes to the base class.
        case Qt::Key_Backspace:
            m_link.Edit();
            event->accept();
            return;
        case Qt::Key_Escape:
            if (m_link.IsModified()) {
                m_link.Reset();
                event->accept();
                return;
            }
            break;
        default:
            break;
        }
    }
    TBitCheckBox::keyPressEvent(event);
}

void TFDbCheckBox::focusOutEvent(QFocusEvent *event)
{
    TBitCheckBox::focusOutEvent(event);
    // If writing fails, UpdateRecord throws before clearing its modified flag, so the change stays
    // pending. Focus is taken back so the user stays on the box.
    try {
        m_link.UpdateRecord();
    } catch (const Exception &e) {
        if (!dynamic_cast<const EAbort *>(&e))
            Dialogs::message(DialogKind::Error, e.message());
        setFocus(Qt::OtherFocusReason);
    }
}

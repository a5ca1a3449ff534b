/*
 * Provides a data-aware line edit, a lookup edit and a coded combo box, each working through a
 * field link m_link. On a data change each control shows the current row's column. Before a user
 * change it asks the link to enter edit state, then marks the link modified. The link's
 * UpdateRecord writes the value back through OnUpdateData, on focus leaving or, for the combo box,
 * right after a choice. m_showing marks changes the control makes itself, so its own signal
 * handlers ignore them.
 */
#include "controls/KlcEdit.h"

#include "controls/GSpdBtn.h"
#include "controls/LabelAttachment.h"
#include "core/Dialogs.h"
#include "core/Exception.h"
#include "data/ClientDataSet.h"

#include <QKeyEvent>

using namespace tessaro;
using namespace KlControls;

namespace {

// Keys that change an edit's text, so the dataset must be in edit state first.
bool changesText(const QKeyEvent *event)
{
    // The platform's standard editing shortcuts count as changes even though most carry a
    // modifier.
    if (event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut) || event->matches(QKeySequence::Undo)
        || event->matches(QKeySequence::Redo) || event->matches(QKeySequence::Delete)
        || event->matches(QKeySequence::Backspace) || event->matches(QKeySequence::DeleteEndOfWord)
        || event->matches(QKeySequence::DeleteStartOfWord) || event->matches(QKeySequence::DeleteEndOfLine)
        || event->matches(QKeySequence::DeleteCompleteLine))
        return true;
    // Plain Backspace and Delete count as well, whatever the modifiers.
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete)
        return true;
    const QString text = event->text();
    // Printable text typed with Ctrl, Alt or Meta is treated as a shortcut, not typing.
    return !text.isEmpty() && text.at(0).isPrint()
        && !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

void reportError(const Exception &e)
{
    // EAbort stays silent; any other exception shows its message in an error dialog.
    if (!dynamic_cast<const EAbort *>(&e))
        Dialogs::message(DialogKind::Error, e.message());
}

} // namespace

// ---- TKlDBEdit

TKlDBEdit::TKlDBEdit(QWidget *parent)
    : QLineEdit(parent)
    , TCaptionedControl(this)
{
    m_link.OnDataChange = [this] { showField(); };
    // An unmodified edit re-reads on a change of edit state, so it can switch between the column's
    // display text and its edit text.
    m_link.OnEditingChange = [this] {
        if (!m_link.IsModified())
            showField();
    };
    m_link.OnUpdateData = [this] {
        // With a mask the column takes the text as shown, literals and blanks included.
        if (tessaro::Field *field = m_link.GetField())
            field->setText(inputMask().isEmpty() ? text() : displayText());
    };
    // textEdited fires only for user changes, not for setText.
    connect(this, &QLineEdit::textEdited, this, &TKlDBEdit::textEditedByUser);
}

TKlDBEdit::~TKlDBEdit() = default;

void TKlDBEdit::showField()
{
    if (!m_link.dataSource())
        return;
    QString shown;
    tessaro::Field *field = m_link.GetField();
    // The column's edit mask may be set after binding: it is taken on every showing.
    const QString mask = field ? InputMaskOf(field->editMask()) : QString();
    // setInputMask runs only when the column's mask differs from the one already applied.
    if (mask != m_mask) {
        m_mask = mask;
        m_showing = true;
        setInputMask(mask);
        m_showing = false;
    }
    if (field) {
        try {
            // With the focus and a modifiable link, the column's edit text is shown; otherwise its
            // display text is shown.
            shown = hasFocus() && m_link.CanModify() ? field->text() : field->displayText();
        } catch (const Exception &) {
            shown.clear(); // a failing display handler shows nothing
        }
        // Numeric columns are right-aligned, and all others left-aligned.
        setAlignment(FieldTypes::isNumeric(field->dataType()) ? Qt::AlignRight | Qt::AlignVCenter
                                                              : Qt::AlignLeft | Qt::AlignVCenter);
    }
    // The same text stays untouched, so that a selection survives going into edit state.
    if (shown == text())
        return;
    // The cursor and selection are saved first, because setText replaces them.
    const QString before = displayText();
    const int cursor = cursorPosition();
    const int selectionFrom = selectionStart();
    const int selectionLength = int(selectedText().size());
    m_showing = true;
    setText(shown);
    m_showing = false;
    // A masked edit may show the same text for another value text: the user's place stays.
    if (displayText() == before) {
        // selectionStart is -1 without a selection, and then only the cursor is restored.
        if (selectionFrom >= 0)
            setSelection(selectionFrom, selectionLength);
        else
            setCursorPosition(cursor);
    }
}

void TKlDBEdit::keyPressEvent(QKeyEvent *event)
{
    if (m_link.dataSource()) {
        // Esc with an unsaved change restores the column's value through Reset. Esc without a
        // change goes on to QLineEdit.
        if (event->key() == Qt::Key_Escape && m_link.IsModified()) {
            m_link.Reset();
            selectAll();
            event->accept();
            return;
        }
        // A refused edit swallows only keys that would change the text; cursor keys still move.
        if (!isReadOnly() && changesText(event) && !m_link.Edit()) {
            event->accept(); // the dataset refused: the key changes nothing
            return;
        }
    }
    QLineEdit::keyPressEvent(event);
}

void TKlDBEdit::textEditedByUser(const QString &typed)
{
    if (m_showing || !m_link.dataSource())
        return;
    if (!m_link.Editing()) {
        // Changed without a key (the context menu): ask the dataset now.
        const int cursor = cursorPosition();
        if (!m_link.Edit()) {
            // When refused, Reset brings back the column's text over the user's change.
            m_link.Reset();
            return;
        }
        m_showing = true;
        // This puts back the user's text that entering edit state replaced.
        setText(typed);
        setCursorPosition(cursor);
        m_showing = false;
    }
    m_link.Modified();
}

void TKlDBEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    // An unmodified edit re-reads on focus, so the edit text replaces the display text.
    if (m_link.dataSource() && !m_link.IsModified())
        showField();
}

void TKlDBEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    if (!m_link.dataSource())
        return;
    try {
        // UpdateRecord writes through OnUpdateData. On failure the focus returns with everything
        // selected.
        m_link.UpdateRecord();
    } catch (const Exception &e) {
        // The value stays for the user to correct.
        reportError(e);
        selectAll();
        setFocus(Qt::OtherFocusReason);
        return;
    }
    if (!m_link.IsModified())
        showField();
}

// ---- TKlBtnDBEdit

TKlBtnDBEdit::TKlBtnDBEdit(QWidget *parent)
    : TKlDBEdit(parent)
    , m_button(new TGSpeedButton(parent))
{
    // The button is created under the edit's parent, not as its child, and is placed in the
    // parent's coordinates beside the edit. The destructor deletes it, and the QPointer turns null
    // if it is destroyed first.
    m_button->setObjectName(QStringLiteral("F2Button"));
    m_button->setAutoRaise(true);
    m_button->SetGlyphIndex(8);
    connect(m_button, &QToolButton::clicked, this, &TKlBtnDBEdit::buttonClicked);
    followState();
}

TKlBtnDBEdit::~TKlBtnDBEdit()
{
    delete m_button.data();
}

void TKlBtnDBEdit::SetButtonSpacing(int spacing)
{
    m_buttonSpacing = spacing;
    PlaceButton();
}

int TKlBtnDBEdit::GlyphIndex() const
{
    return m_button ? m_button->GlyphIndex() : 0;
}

void TKlBtnDBEdit::SetGlyphIndex(int index)
{
    if (m_button)
        m_button->SetGlyphIndex(index);
}

QString TKlBtnDBEdit::ButtonHint() const
{
    return m_button ? m_button->toolTip() : QString();
}

void TKlBtnDBEdit::SetButtonHint(const QString &hint)
{
    if (m_button)
        m_button->setToolTip(hint);
}

void TKlBtnDBEdit::PlaceButton()
{
    // Nothing is placed while the button has no parent or while IsLaidOut reports it.
    if (!m_button || !m_button->parentWidget() || IsLaidOut(m_button))
        return;
    const QRect g = geometry();
    // The button is a square with the edit's height, ButtonSpacing to the right. For example, an
    // edit at x 10, width 100, height 21 with spacing 2 puts a 21 x 21 button at x 112.
    m_button->setGeometry(g.left() + g.width() + m_buttonSpacing, g.top(), g.height(), g.height());
}

void TKlBtnDBEdit::followState()
{
    if (m_button)
        FollowState(m_button, this);
}

bool TKlBtnDBEdit::event(QEvent *event)
{
    // The base runs first, so the geometry read by PlaceButton is already the new one.
    const bool result = TKlDBEdit::event(event);
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
        PlaceButton();
        break;
    case QEvent::ParentChange:
        // The button is placed only when FollowParent returns true.
        if (m_button && FollowParent(m_button, this))
            PlaceButton();
        break;
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
    case QEvent::EnabledChange:
        // Showing, hiding and enabling the edit are passed on to the button through FollowState.
        followState();
        break;
    default:
        break;
    }
    return result;
}

void TKlBtnDBEdit::buttonClicked()
{
    // An assigned OnDialog runs whatever the edit's state. Otherwise a disabled edit ignores the
    // click.
    if (m_onDialog) {
        m_onDialog(this);
        return;
    }
    if (!isEnabled())
        return;
    setFocus(Qt::OtherFocusReason);
    // The F2 request is sent only when the edit actually got the focus.
    if (hasFocus())
        SendF2Request(this);
}

// ---- TKlDBComboBox

TKlDBComboBox::TKlDBComboBox(QWidget *parent)
    : QComboBox(parent)
    , TCaptionedControl(this)
{
    m_link.OnDataChange = [this] { showField(); };
    m_link.OnUpdateData = [this] {
        // This writes the current item's value. With no current item, ValueOf(-1) gives empty
        // text.
        if (tessaro::Field *field = m_link.GetField())
            field->setText(ValueOf(currentIndex()));
    };
    connect(this, &QComboBox::activated, this, &TKlDBComboBox::chosen);
}

TKlDBComboBox::~TKlDBComboBox() = default;

void TKlDBComboBox::SetItems(const QStringList &items)
{
    m_items = items;
    m_showing = true;
    clear();
    // Only the part before the first tab is shown as the caption.
    for (const QString &item : items)
        addItem(item.section(QLatin1Char('\t'), 0, 0));
    m_showing = false;
    showField();
}

QString TKlDBComboBox::ValueOf(int index) const
{
    if (index < 0 || index >= m_items.size())
        return {};
    const QString &item = m_items.at(index);
    // Splits at the first tab: "Yes\tY" gives "Y", "A\tB\tC" gives "B\tC", and "Maybe" gives
    // "Maybe".
    const int tab = int(item.indexOf(QLatin1Char('\t')));
    return tab < 0 ? item : item.mid(tab + 1);
}

void TKlDBComboBox::showField()
{
    if (!m_link.dataSource())
        return;
    int index = -1;
    if (tessaro::Field *field = m_link.GetField()) {
        try {
            const QString value = field->text();
            // The first matching item is chosen. No match or a failing read shows no item (-1).
            for (int i = 0; i < m_items.size() && index < 0; ++i) {
                if (ValueOf(i) == value)
                    index = i;
            }
        } catch (const Exception &) {
        }
    }
    m_showing = true;
    setCurrentIndex(index);
    m_showing = false;
}

bool TKlDBComboBox::canChange()
{
    return !m_link.dataSource() || m_link.CanModify();
}

void TKlDBComboBox::chosen(int)
{
    if (m_showing || !m_link.dataSource())
        return;
    const int index = currentIndex();
    // When the dataset refuses, the column's item is shown again over the user's choice.
    if (!m_link.Edit()) {
        showField();
        return;
    }
    m_showing = true;
    setCurrentIndex(index); // going into edit state re-read the column
    m_showing = false;
    m_link.Modified();
    // The choice is written at once. If the write fails, the link is reset after the error is
    // reported.
    try {
        m_link.UpdateRecord();
    } catch (const Exception &e) {
        reportError(e);
        m_link.Reset();
    }
}

void TKlDBComboBox::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    // Tab, Enter, Esc and Ctrl shortcuts pass even when no change is allowed, so the user can
    // still leave the control.
    const bool passes = key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_Return || key == Qt::Key_Enter
        || key == Qt::Key_Escape || (event->modifiers() & Qt::ControlModifier);
    if (!passes && !canChange()) {
        event->accept();
        return;
    }
    QComboBox::keyPressEvent(event);
}

void TKlDBComboBox::mousePressEvent(QMouseEvent *event)
{
    // Clicks and wheel turns are swallowed while no change is allowed, so the list neither opens
    // nor scrolls.
    if (!canChange()) {
        event->accept();
        return;
    }
    QComboBox::mousePressEvent(event);
}

void TKlDBComboBox::wheelEvent(QWheelEvent *event)
{
    if (!canChange()) {
        event->accept();
        return;
    }
    QComboBox::wheelEvent(event);
}

void TKlDBComboBox::focusOutEvent(QFocusEvent *event)
{
    QComboBox::focusOutEvent(event);
    try {
        // Unlike the edit, a failed write here resets the link and lets the focus go.
        m_link.UpdateRecord();
    } catch (const Exception &e) {
        reportError(e);
        m_link.Reset();
    }
}

// ---- TKlComboBox

TKlComboBox::TKlComboBox(QWidget *parent)
    : QComboBox(parent)
    , TCaptionedControl(this)
{
}

TKlComboBox::~TKlComboBox() = default;

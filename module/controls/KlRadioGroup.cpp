/*
 * The group box owns one TKlGroupButton per item line and places the buttons itself, filling each
 * column top to bottom. Buttons pass user clicks, keys and the focus leaving the group to its
 * virtual hooks, so a subclass can veto or record changes. SetItemIndex keeps ItemIndex and the
 * checked button in step. Buttons are created with clicks suspended, so user choices reach
 * listeners only through ButtonClicked and the group's Click signal.
 */
#include "controls/KlRadioGroup.h"

#include <QApplication>
#include <QKeyEvent>

// ---- TKlGroupButton

TKlGroupButton::TKlGroupButton(TKlRadioGroup *group, int index)
    : TKlRadioButton(group)
    , m_group(group)
    , m_index(index)
{
    setVisible(false); // shown once arranged
}

void TKlGroupButton::nextCheckState()
{
    // CanModify is asked first. A refusal leaves the button unchecked and reports nothing.
    if (isChecked() || !m_group->CanModify())
        return;
    setChecked(true);
    // Checking has already unchecked the siblings through checkedChanged. ButtonClicked then
    // brings ItemIndex in step.
    m_group->ButtonClicked(m_index);
}

void TKlGroupButton::keyPressEvent(QKeyEvent *event)
{
    if (m_group->ButtonKey(event))
        return;
    TKlRadioButton::keyPressEvent(event);
}

void TKlGroupButton::focusOutEvent(QFocusEvent *event)
{
    TKlRadioButton::focusOutEvent(event);
    QWidget *now = QApplication::focusWidget();
    // Moving between buttons of the same group is not a leave. A null focus widget counts as
    // leaving.
    if (!now || !m_group->isAncestorOf(now))
        m_group->FocusLeft();
}

// ---- TKlRadioGroup

TKlRadioGroup::TKlRadioGroup(QWidget *parent)
    : QGroupBox(parent)
{
}

TKlRadioGroup::~TKlRadioGroup() = default;

void TKlRadioGroup::SetItems(const QStringList &items)
{
    m_items = items;
    updateButtons();
    // When the list shrinks below ItemIndex, the check moves to the last remaining button, or to
    // -1 when no items remain.
    if (m_itemIndex >= int(m_buttons.size()))
        SetItemIndex(int(m_buttons.size()) - 1);
    ArrangeButtons();
}

void TKlRadioGroup::updateButtons()
{
    m_updating = true;
    // Surplus buttons are deleted from the end, and each new button takes its list position as its
    // index.
    while (m_buttons.size() > m_items.size())
        delete m_buttons.takeLast();
    while (m_buttons.size() < m_items.size()) {
        auto *button = new TKlGroupButton(this, int(m_buttons.size()));
        button->SetClicksSuspended(true);
        m_buttons.append(button);
    }
    for (int i = 0; i < m_buttons.size(); ++i) {
        m_buttons[i]->setText(m_items.at(i));
        m_buttons[i]->setEnabled(isEnabled());
        // ItemIndex is applied again to every button, so the checks match the index after buttons
        // were added or removed.
        m_buttons[i]->setChecked(i == m_itemIndex);
    }
    m_updating = false;
}

void TKlRadioGroup::SetColumns(int columns)
{
    // Column counts are clamped to 1..16; for example, 0 becomes 1 and 20 becomes 16.
    m_columns = qBound(1, columns, 16);
    ArrangeButtons();
    updateGeometry();
}

void TKlRadioGroup::SetItemIndex(int index)
{
    // The index is clamped to -1..last; for example, 7 with 3 buttons becomes 2.
    index = qBound(-1, index, int(m_buttons.size()) - 1);
    if (index == m_itemIndex)
        return;
    // The range check covers an index left over after its button was deleted.
    if (m_itemIndex >= 0 && m_itemIndex < m_buttons.size())
        m_buttons[m_itemIndex]->setChecked(false);
    m_itemIndex = index;
    if (index >= 0)
        m_buttons[index]->setChecked(true);
}

void TKlRadioGroup::ButtonClicked(int index)
{
    SetItemIndex(index);
    emit Click();
}

bool TKlRadioGroup::ButtonKey(QKeyEvent *event)
{
    const int key = event->key();
    // Space and Backspace are swallowed when the group may not change now. Other keys go on to the
    // button. On a data-bound group, CanModify may put the dataset into edit state.
    if ((key == Qt::Key_Space || key == Qt::Key_Backspace) && !CanModify()) {
        event->accept();
        return true;
    }
    return false;
}

void TKlRadioGroup::ArrangeButtons()
{
    const int count = int(m_buttons.size());
    if (count == 0)
        return;
    // rows is count divided by columns, rounded up. Buttons fill down each column first: 5 items
    // in 2 columns give 3 rows, with items 0-2 in the first column and 3-4 in the second.
    const int rows = (count + m_columns - 1) / m_columns;
    const int textHeight = fontMetrics().height();
    const int buttonWidth = (width() - 10) / m_columns;
    const int h = height() - textHeight - 5;
    const int buttonHeight = h / rows;
    // Half of the height left over by the division is added above, so the buttons sit centred. For
    // example, h 100 over 3 rows gives height 33, and the remainder of 1 adds nothing.
    const int topMargin = (h % rows) / 2 + textHeight + 1;
    for (int i = 0; i < count; ++i) {
        const int column = i / rows;
        const int row = i % rows;
        int left = column * buttonWidth + 8;
        if (layoutDirection() == Qt::RightToLeft)
            left = width() - left - buttonWidth;
        m_buttons[i]->setGeometry(left, row * buttonHeight + topMargin, buttonWidth, buttonHeight);
        m_buttons[i]->setVisible(true);
    }
}

QSize TKlRadioGroup::sizeHint() const
{
    // An empty group still reserves one row.
    const int count = qMax(1, int(m_buttons.size()));
    const int rows = (count + m_columns - 1) / m_columns;
    int buttonWidth = 0;
    int buttonHeight = 0;
    for (const TKlGroupButton *b : m_buttons) {
        buttonWidth = qMax(buttonWidth, b->sizeHint().width());
        buttonHeight = qMax(buttonHeight, b->sizeHint().height());
    }
    const int textHeight = fontMetrics().height();
    const int titleWidth = fontMetrics().horizontalAdvance(title()) + 20;
    // The width is the larger of the title plus 20 and the columns times the widest button plus
    // 10. The height stacks the tallest button per row under the title line, plus 9 px.
    return { qMax(titleWidth, m_columns * buttonWidth + 10), rows * buttonHeight + textHeight + 5 + 4 };
}

QSize TKlRadioGroup::minimumSizeHint() const
{
    // The minimum equals the preferred size, so layouts never squeeze the buttons.
    return sizeHint();
}

void TKlRadioGroup::resizeEvent(QResizeEvent *event)
{
    QGroupBox::resizeEvent(event);
    ArrangeButtons();
}

void TKlRadioGroup::changeEvent(QEvent *event)
{
    QGroupBox::changeEvent(event);
    // A new font changes the title height, which the positions depend on.
    if (event->type() == QEvent::FontChange)
        ArrangeButtons();
    if (event->type() == QEvent::EnabledChange) {
        for (TKlGroupButton *b : m_buttons)
            b->setEnabled(isEnabled());
    }
}

/*
 * Keeps a caption label attached to one control. SetFocusControl records the control, makes it the
 * label's buddy and installs the label as the control's event filter. Every setter ends in Update,
 * which first takes the column's display label as text when AutoCaption is on, then places the
 * label beside the control when AutoAlign is on. Moves and resizes of the control, seen through
 * the filter, place the label again, so it follows layouts that settle later.
 */
#include "controls/DBLabel.h"

#include "core/Dialogs.h"

#include <QEvent>

using namespace tessaro;
using namespace KlControls;

TDBLabel::TDBLabel(QWidget *parent)
    : QLabel(QStringLiteral("挂靠标签"), parent)
{
    // Sized to its starting text at once, since place() works from width() and height().
    adjustSize();
}

void TDBLabel::SetFocusControl(QWidget *control)
{
    // Re-setting the same control returns early, so its filter is never installed twice.
    if (control == m_control)
        return;
    // Only direct-child labels of the same parent are checked; a null control skips the check, so
    // detaching always succeeds.
    if (control && parent()) {
        const QList<TDBLabel *> siblings = parent()->findChildren<TDBLabel *>(Qt::FindDirectChildrenOnly);
        for (const TDBLabel *other : siblings) {
            if (other != this && other->FocusControl() == control) {
                Dialogs::message(DialogKind::Error, QStringLiteral("不能同时有两个 DBLabel 指到同一个 Control."));
                return;
            }
        }
    }
    // The old control is unhooked first, so its moves no longer place this label.
    if (m_control)
        m_control->removeEventFilter(this);
    m_control = control;
    setBuddy(control);
    if (m_control)
        m_control->installEventFilter(this);
    Update();
}

void TDBLabel::SetAutoAlign(bool on)
{
    m_autoAlign = on;
    Update();
}

void TDBLabel::SetAutoCaption(bool on)
{
    m_autoCaption = on;
    Update();
}

void TDBLabel::SetPos(TPosition pos)
{
    m_pos = pos;
    Update();
}

void TDBLabel::SetGap(quint8 gap)
{
    m_gap = gap;
    Update();
}

void TDBLabel::Update()
{
    if (m_autoCaption && m_control) {
        const QString label = DisplayLabelOf(m_control);
        // An empty display label keeps whatever text the label has.
        if (!label.isEmpty()) {
            setText(label);
            adjustSize();
        }
    }
    if (m_autoAlign)
        place();
}

void TDBLabel::place()
{
    // When a layout places the label, or there is no control, the label stays where it is.
    if (!m_control || IsLaidOut(this))
        return;
    QRect c = m_control->geometry();
    // A control in another parent has its rectangle mapped through the window into this label's
    // parent: control at (10,5) in a panel at (100,50), label's parent at the window origin, gives
    // (110,55).
    if (m_control->parentWidget() && parentWidget() && m_control->parentWidget() != parentWidget())
        c.moveTopLeft(
            m_control->parentWidget()->mapTo(window(), c.topLeft()) - parentWidget()->mapTo(window(), QPoint()));
    const int w = width();
    const int h = height();
    // Centred vertically, except equal heights align tops directly: top 20, height 24, label 14
    // gives 20+12-7 = 25.
    const int middle = c.height() == h ? c.top() : c.top() + c.height() / 2 - h / 2;
    QPoint at;
    switch (m_pos) {
    case psTop:
        at = { c.left(), c.top() - h - m_gap };
        break;
    case psLeft:
        at = { c.left() - w - m_gap, middle };
        break;
    case psRight:
        at = { c.left() + c.width() + m_gap, middle };
        break;
    case psBottom:
        at = { c.left(), c.top() + c.height() + m_gap };
        break;
    }
    // Clamped at 0: with psLeft, control left 30, width 50, gap 4, x would be -24 and becomes 0,
    // overlapping the control.
    move(qMax(0, at.x()), qMax(0, at.y()));
}

bool TDBLabel::eventFilter(QObject *watched, QEvent *event)
{
    // Layouts place controls after the window is built: the label follows.
    if (watched == m_control && m_autoAlign && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        place();
    return QLabel::eventFilter(watched, event);
}

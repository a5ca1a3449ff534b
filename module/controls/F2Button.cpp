/*
 * Lookup button attached to one control. SetF2Control records the control and watches it through
 * an event filter, and Align puts the button just right of it as a square as tall as the control.
 * A click focuses the control and sends the window the F2 request only when focus actually
 * arrived. Moves and resizes of the control realign the button; Align itself returns when
 * AutoAlign is off.
 */
#include "controls/F2Button.h"

#include "controls/ControlTypes.h"
#include "core/Dialogs.h"

#include <QEvent>

using namespace tessaro;

TF2Button::TF2Button(QWidget *parent)
    : TGSpeedButton(parent)
{
    setAutoRaise(true);
    SetGlyphIndex(8);
    // Clicks go to the private clicked(), which holds the guards against a missing or disabled
    // control.
    connect(this, &QToolButton::clicked, this, &TF2Button::clicked);
}

void TF2Button::SetF2Control(QWidget *control)
{
    if (control == m_control)
        return;
    // Only direct-child buttons of the same parent are compared; a null control skips the check,
    // so detaching always succeeds.
    if (control && parent()) {
        const QList<TF2Button *> siblings = parent()->findChildren<TF2Button *>(Qt::FindDirectChildrenOnly);
        for (const TF2Button *other : siblings) {
            if (other != this && other->F2Control() == control) {
                Dialogs::message(DialogKind::Error, QStringLiteral("不能同时有两个 F2Button 指到同一个 Edit."));
                return;
            }
        }
    }
    // The old control stops driving this button before the new one is hooked.
    if (m_control)
        m_control->removeEventFilter(this);
    m_control = control;
    if (m_control)
        m_control->installEventFilter(this);
    Align();
}

void TF2Button::SetAutoAlign(bool on)
{
    m_autoAlign = on;
    Align();
}

void TF2Button::SetGap(quint8 gap)
{
    m_gap = gap;
    Align();
}

void TF2Button::Align()
{
    if (!m_autoAlign || !m_control || KlControls::IsLaidOut(this))
        return;
    QRect c = m_control->geometry();
    // A control in another parent has its rectangle mapped through the window into this button's
    // parent's coordinates.
    if (m_control->parentWidget() && parentWidget() && m_control->parentWidget() != parentWidget())
        c.moveTopLeft(m_control->parentWidget()->mapTo(parentWidget()->window(), c.topLeft())
            - parentWidget()->mapTo(parentWidget()->window(), QPoint()));
    // Square button: an edit at (10,20) sized 120×22 with gap 2 gives a 22×22 button at (132,20).
    setGeometry(c.left() + c.width() + m_gap, c.top(), c.height(), c.height());
}

bool TF2Button::eventFilter(QObject *watched, QEvent *event)
{
    // Layouts place controls after the window is built: the button follows.
    if (watched == m_control && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        Align();
    return TGSpeedButton::eventFilter(watched, event);
}

void TF2Button::clicked()
{
    if (!m_control || !m_control->isEnabled())
        return;
    m_control->setFocus(Qt::OtherFocusReason);
    // When focus does not reach the control, no request is sent.
    if (m_control->hasFocus())
        KlControls::SendF2Request(m_control);
}

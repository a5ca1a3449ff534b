/*
 * Creates a caption label as a sibling of a control and keeps it beside that control. An event
 * filter on the control re-places the label when the control moves or resizes, moves the label to
 * a new parent when the control is reparented, and copies the control's enabled and hidden state.
 * Place works out the label's top-left corner from the control's geometry, the chosen side and the
 * spacing. The label is held through a QPointer, so every method checks it before use.
 */
#include "controls/LabelAttachment.h"

#include <QEvent>

using namespace KlControls;

TLabelAttachment::TLabelAttachment(QWidget *control)
    : QObject(control)
    , m_control(control)
{
    // The label gets the control's parent so both share one coordinate system, which lets Place
    // use the control's geometry directly.
    m_label = new QLabel(control->parentWidget());
    m_label->setObjectName(QStringLiteral("EditLabel"));
    // A mnemonic in the caption moves focus to the control.
    m_label->setBuddy(control);
    m_label->adjustSize();
    control->installEventFilter(this);
    // Copies the state right away, because the filter only sees later changes.
    followState();
}

TLabelAttachment::~TLabelAttachment()
{
    // The label belongs to the control's parent rather than to this object, so it would outlive
    // the attachment otherwise; a label already deleted leaves a null QPointer, and deleting null
    // does nothing.
    delete m_label.data();
}

void TLabelAttachment::SetCaption(const QString &caption)
{
    if (!m_label)
        return;
    m_label->setText(caption);
    // The label is resized before Place because the left and above positions subtract its width or
    // height.
    m_label->adjustSize();
    Place();
}

void TLabelAttachment::SetPosition(TLabelPosition position)
{
    m_position = position;
    Place();
}

void TLabelAttachment::SetSpacing(int spacing)
{
    if (spacing < 0)
        return;
    m_spacing = spacing;
    Place();
}

void TLabelAttachment::Place()
{
    // Nothing is placed when the label is gone, has no parent (its coordinates would then belong
    // to its own window) or sits in a layout.
    if (!m_label || !m_label->parentWidget() || IsLaidOut(m_label))
        return;
    const QRect c = m_control->geometry();
    const QSize l = m_label->size();
    QPoint at;
    switch (m_position) {
    case lpAbove:
        // Example: a control at (100, 50) sized 80×20, a label 40×14 and spacing 4 give (100, 32)
        // above and (100, 74) below.
        at = { c.left(), c.top() - l.height() - m_spacing };
        break;
    case lpBelow:
        at = { c.left(), c.top() + c.height() + m_spacing };
        break;
    case lpLeft:
        // The label is centred vertically on the control; with the example above, left gives (56,
        // 53) and right gives (184, 53).
        at = { c.left() - l.width() - m_spacing, c.top() + (c.height() - l.height()) / 2 };
        break;
    case lpRight:
        at = { c.left() + c.width() + m_spacing, c.top() + (c.height() - l.height()) / 2 };
        break;
    }
    m_label->move(at);
}

bool KlControls::FollowParent(QWidget *companion, const QWidget *control)
{
    if (companion->parentWidget() == control->parentWidget())
        return false;
    // Qt hides a widget when its parent changes, so the state is copied again afterwards.
    companion->setParent(control->parentWidget());
    FollowState(companion, control);
    return true;
}

void KlControls::FollowState(QWidget *companion, const QWidget *control)
{
    companion->setEnabled(control->isEnabled());
    // Without a parent the companion would become a window of its own.
    if (companion->parentWidget())
        companion->setHidden(control->isHidden());
}

void TLabelAttachment::followParent()
{
    // The label is re-placed only after an actual move.
    if (m_label && FollowParent(m_label, m_control))
        Place();
}

void TLabelAttachment::followState()
{
    if (m_label)
        FollowState(m_label, m_control);
}

bool TLabelAttachment::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_control) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            Place();
            break;
        case QEvent::ParentChange:
            followParent();
            break;
        case QEvent::ShowToParent:
        case QEvent::HideToParent:
        case QEvent::EnabledChange:
            followState();
            break;
        default:
            break;
        }
    }
    // The base result is returned, so the control still receives every event.
    return QObject::eventFilter(watched, event);
}

#pragma once

#include "controls/ControlTypes.h"

#include <QLabel>
#include <QObject>
#include <QPointer>

namespace KlControls {
// Keeps a companion widget (caption label, lookup button) with its control.
// FollowParent moves it to the control's parent, copying the control's state,
// and tells whether it moved; FollowState copies the enabled state and the
// visibility.
bool FollowParent(QWidget *companion, const QWidget *control);
void FollowState(QWidget *companion, const QWidget *control);
} // namespace KlControls

// The caption label of a captioned control: a sibling label named
// "EditLabel" that follows the control's place, enabled state and
// visibility. When a layout places the label, the layout decides its place.
class TLabelAttachment : public QObject
{
    Q_OBJECT
public:
    explicit TLabelAttachment(QWidget *control);
    ~TLabelAttachment() override;

    // nullptr once the label was freed.
    QLabel *Label() const { return m_label; }
    QString Caption() const { return m_label ? m_label->text() : QString(); }
    void SetCaption(const QString &caption);
    KlControls::TLabelPosition Position() const { return m_position; }
    void SetPosition(KlControls::TLabelPosition position);
    int Spacing() const { return m_spacing; }
    void SetSpacing(int spacing); // negative values are ignored
    // Puts the label at its place next to the control.
    void Place();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void followParent();
    void followState();

    QWidget *m_control;
    QPointer<QLabel> m_label;
    KlControls::TLabelPosition m_position = KlControls::lpLeft;
    int m_spacing = 4;
};

// The caption accessors of a control that carries its own caption label.
class TCaptionedControl
{
public:
    QLabel *EditLabel() const { return m_label->Label(); }
    QString Caption() const { return m_label->Caption(); }
    void SetCaption(const QString &caption) { m_label->SetCaption(caption); }
    KlControls::TLabelPosition LabelPosition() const { return m_label->Position(); }
    void SetLabelPosition(KlControls::TLabelPosition position) { m_label->SetPosition(position); }
    int LabelSpacing() const { return m_label->Spacing(); }
    void SetLabelSpacing(int spacing) { m_label->SetSpacing(spacing); }

protected:
    // The attachment is a child of `control` and goes with it.
    explicit TCaptionedControl(QWidget *control)
        : m_label(new TLabelAttachment(control))
    {
    }
    ~TCaptionedControl() = default;

    TLabelAttachment *m_label;
};

#pragma once

#include "controls/ControlTypes.h"

#include <QLabel>
#include <QObject>
#include <QPointer>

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

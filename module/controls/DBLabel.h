#pragma once

#include "controls/ControlTypes.h"

#include <QLabel>
#include <QPointer>

// A free-standing caption attached to a control: sits at `Pos` next to it
// and, with AutoCaption, shows the display label of the control's column.
class TDBLabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ text WRITE setText)
    Q_PROPERTY(QWidget *FocusControl READ FocusControl WRITE SetFocusControl)
    Q_PROPERTY(bool AutoAlign READ AutoAlign WRITE SetAutoAlign)
    Q_PROPERTY(bool AutoCaption READ AutoCaption WRITE SetAutoCaption)
    Q_PROPERTY(KlControls::TPosition Pos READ Pos WRITE SetPos)
    Q_PROPERTY(quint8 Gap READ Gap WRITE SetGap)
public:
    explicit TDBLabel(QWidget *parent = nullptr);

    QWidget *FocusControl() const { return m_control; }
    // Refused with a message when another attached label of the same parent
    // already belongs to `control`.
    void SetFocusControl(QWidget *control);
    bool AutoAlign() const { return m_autoAlign; }
    void SetAutoAlign(bool on);
    bool AutoCaption() const { return m_autoCaption; }
    void SetAutoCaption(bool on);
    KlControls::TPosition Pos() const { return m_pos; }
    void SetPos(KlControls::TPosition pos);
    quint8 Gap() const { return m_gap; }
    void SetGap(quint8 gap);
    // Caption from the column, then place.
    void Update();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    QPointer<QWidget> m_control;
    bool m_autoAlign = true;
    bool m_autoCaption = true;
    KlControls::TPosition m_pos = KlControls::psLeft;
    quint8 m_gap = 4;
};

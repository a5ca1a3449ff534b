#pragma once

#include "controls/GSpdBtn.h"

#include <QPointer>

// A free-standing lookup button: sits next to its control and asks the
// window for the F2 lookup of that control when clicked.
class TF2Button : public TGSpeedButton
{
    Q_OBJECT
    Q_PROPERTY(QWidget *F2Control READ F2Control WRITE SetF2Control)
    Q_PROPERTY(bool AutoAlign READ AutoAlign WRITE SetAutoAlign)
    Q_PROPERTY(quint8 Gap READ Gap WRITE SetGap)
public:
    explicit TF2Button(QWidget *parent = nullptr);

    QWidget *F2Control() const { return m_control; }
    // Refused with a message when another lookup button of the same parent
    // already points to `control`.
    void SetF2Control(QWidget *control);
    bool AutoAlign() const { return m_autoAlign; }
    void SetAutoAlign(bool on);
    quint8 Gap() const { return m_gap; }
    void SetGap(quint8 gap);
    void Align();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void clicked();

    QPointer<QWidget> m_control;
    bool m_autoAlign = true;
    quint8 m_gap = 2;
};

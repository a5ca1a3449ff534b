#pragma once

#include <QCheckBox>
#include <QRadioButton>

// Where a caption painted by the control itself starts, by font size in points.
int CaptionIndent(int pointSize);

// A radio button that paints its own caption with its own font, and that
// unchecks the other radio buttons of its parent when checked. Only the
// checked button is a tab stop.
class TKlRadioButton : public QRadioButton
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ text WRITE setText)
public:
    explicit TKlRadioButton(QWidget *parent = nullptr);

    // While suspended, checking runs no click event.
    void SetClicksSuspended(bool on) { m_clicksSuspended = on; }
    bool ClicksSuspended() const { return m_clicksSuspended; }
    QSize sizeHint() const override;

signals:
    // Checked, by the user or by code (unless clicks are suspended).
    void Click();

protected:
    // A click checks the button; it never unchecks it.
    void nextCheckState() override;
    // The whole button answers clicks, caption included.
    bool hitButton(const QPoint &pos) const override { return rect().contains(pos); }
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void checkedChanged(bool checked);

    bool m_clicksSuspended = false;
};

// A check box that paints its own caption with its own font.
class TKLCheckBox : public QCheckBox
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ text WRITE setText)
public:
    explicit TKLCheckBox(QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
};

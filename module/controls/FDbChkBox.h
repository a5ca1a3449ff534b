#pragma once

#include "controls/BtChkBox.h"
#include "controls/FieldBoundControl.h"

// An image check box bound to a yes/no or coded column: checked and
// unchecked are the values of ValueChecked and ValueUnchecked (";"-separated
// lists, compared without regard to case; the first one is written), any
// other value shows grayed. A click first puts the dataset into edit state;
// leaving the box writes its value.
class TFDbCheckBox : public TBitCheckBox, public TFieldBoundControl
{
    Q_OBJECT
    Q_PROPERTY(QString DataField READ DataField WRITE SetDataField)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(QString ValueChecked READ ValueChecked WRITE SetValueChecked)
    Q_PROPERTY(QString ValueUnchecked READ ValueUnchecked WRITE SetValueUnchecked)
    Q_PROPERTY(bool AutoCaption READ AutoCaption WRITE SetAutoCaption)
public:
    explicit TFDbCheckBox(QWidget *parent = nullptr);
    ~TFDbCheckBox() override;

    bool ReadOnly() const { return m_link.ReadOnly(); }
    void SetReadOnly(bool readOnly) { m_link.SetReadOnly(readOnly); }
    QString ValueChecked() const { return m_valueChecked; }
    void SetValueChecked(const QString &values);
    QString ValueUnchecked() const { return m_valueUnchecked; }
    void SetValueUnchecked(const QString &values);
    bool AutoCaption() const { return m_autoCaption; }
    void SetAutoCaption(bool on);

    // The state a column text shows.
    KlControls::TCheckBoxState StateOf(const QString &text) const;

protected:
    bool Toggle() override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void showField();
    void writeField();
    void takeCaption();

    QString m_valueChecked = QStringLiteral("Y");
    QString m_valueUnchecked = QStringLiteral("N");
    bool m_autoCaption = true;
};

#pragma once

#include "controls/ControlTypes.h"
#include "controls/FieldBoundControl.h"
#include "controls/KlRadioGroup.h"

#include <functional>

// A radio group bound to a coded column: item i stands for line i of Values
// (or its caption when that line is missing or empty). The column's edit
// text checks the first item of that value, or none; a click puts the
// dataset into edit state first and leaving the group writes the value.
class TKlDBRadioGroup : public TKlRadioGroup, public TFieldBoundControl
{
    Q_OBJECT
    Q_PROPERTY(QString DataField READ DataField WRITE SetDataField)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE SetReadOnly)
    Q_PROPERTY(QStringList Values READ Values WRITE SetValues)
public:
    explicit TKlDBRadioGroup(QWidget *parent = nullptr);
    ~TKlDBRadioGroup() override;

    bool ReadOnly() const { return m_link.ReadOnly(); }
    void SetReadOnly(bool readOnly) { m_link.SetReadOnly(readOnly); }
    QStringList Values() const { return m_values; }
    void SetValues(const QStringList &values);
    void SetItems(const QStringList &items) override;
    // The stored value of item `index`.
    QString ValueOf(int index) const;
    // The value the group holds (the column's text, or the one clicked).
    const QString &Value() const { return m_value; }

    std::function<void(QObject *sender)> OnChange;

protected:
    bool CanModify() override;
    void ButtonClicked(int index) override;
    bool ButtonKey(QKeyEvent *event) override;
    void FocusLeft() override;

private:
    void setValue(const QString &value, bool force);
    void showField(bool force);

    QStringList m_values;
    QString m_value;
    bool m_valueKnown = false;
};

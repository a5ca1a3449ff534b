#pragma once

#include "query/libColormanage.h"

#include <QDialog>
#include <QList>
#include <QPointer>

class QCheckBox;
class QPushButton;
class QScrollArea;
class TKLForm;

// The colour-filter window: one check box per colour condition of the
// browse grid, drawn in that condition's colours; OK hands the ticks back
// as the conditions' Selected flags, Cancel changes nothing.
class TColorQBEForm : public QDialog
{
    Q_OBJECT
public:
    // `owner` gives the language packages and the screen conversion.
    TColorQBEForm(const TColorConditions &conditions, TKLForm *owner);
    ~TColorQBEForm() override;

    const TColorConditions &Conditions() const { return m_conditions; }
    // The Selected flags of the window's own conditions, by position.
    void TakeSelection(const TColorConditions &conditions);
    // Shows the window modally with the conditions' Selected flags ticked;
    // true after OK, when the flags follow the ticks.
    bool Execute();

    QScrollArea *boxMain() const { return m_boxMain; }
    QPushButton *BBOK() const { return m_ok; }
    QPushButton *BBCancel() const { return m_cancel; }
    const QList<QCheckBox *> &CheckBoxes() const { return m_checks; }

private:
    TColorConditions m_conditions;
    QPointer<TKLForm> m_owner;
    QScrollArea *m_boxMain = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
    QList<QCheckBox *> m_checks;
    bool m_languageApplied = false;
};

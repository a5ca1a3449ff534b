#pragma once

#include "localisation/KLForm.h"

#include <QPointer>
#include <QStringList>

class QLineEdit;
#include "session/Brokers.h"

namespace tessaro {
class Variant;
}

// Base of the module's small dialogs: takes its owner's session object, date
// settings and caption, translates itself, offers the lookup keys F2, F3 and
// F4 (and the lookup requests 1034 to 1036) as overridable actions, moves on
// with Enter, and helps edit boxes with dates, server checks and lookups.
class TfrmKLDialog : public TKLForm
{
    Q_OBJECT
public:
    explicit TfrmKLDialog(QWidget *owner = nullptr);
    ~TfrmKLDialog() override;

    TBrokers *Brokers() const { return m_brokers; }
    int DateOrder() const { return m_dateOrder; }
    const QString &DateSeparator() const { return m_dateSeparator; }

    // The lookup actions; by default the control gets the focus when it can.
    virtual void DoF2(int &key, QWidget *control);
    virtual void DoF3(int &key, QWidget *control);
    virtual void DoF4(int &key, QWidget *control);

    // What an empty date shows in the user's date format.
    static QString EmptyDateText(int dateOrder, const QString &separator);
    // The server's date window for the edit box; the chosen date goes back
    // into it in the user's format. False when nothing was chosen.
    bool PickDate(QLineEdit *edit);
    // The server's existence check of the edit box's value (`parameters`
    // empty: the edit's text). Missing: message E 000001 (`messageType` "E",
    // focus back to the edit) or W 000004, and false. Found: the answer's
    // values fill `targets` (labels and edits) in order.
    bool CheckEdit(QLineEdit *edit, const QString &table, const QString &checkId, const QString &messageType,
        const QList<QWidget *> &targets, const QStringList &parameters = {});
    // The server's lookup query with the edit's text; the first row fills `targets`.
    bool FillFromLookup(QLineEdit *edit, const QString &table, const QString &checkId, const QList<QWidget *> &targets);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void FormShow() override;
    // Writes answer values into labels and edit boxes, in order.
    void FillTargets(const QList<QWidget *> &targets, const tessaro::Variant &values, int first);

private:
    bool handleKey(QWidget *target, int key);

    QPointer<TBrokers> m_brokers;
    int m_dateOrder = 1;
    QString m_dateSeparator = QStringLiteral("/");
};

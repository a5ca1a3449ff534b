#pragma once

#include <QDialog>
#include <QPointer>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

// Asks the name a condition is saved under, and whether an existing
// condition of that name is to be replaced.
class TfrmDocuCondition : public QDialog
{
    Q_OBJECT
public:
    static constexpr int MaxNameLength = 20;
    // Whether a saved condition of this name exists for the user and program.
    using ExistsCheck = std::function<bool(const QString &name)>;

    TfrmDocuCondition(const QString &caption, ExistsCheck exists, QWidget *parent = nullptr);

    // The name as typed (empty when cancelled) and the replace flag.
    static QString Ask(const QString &caption, const ExistsCheck &exists, bool &replace, QWidget *parent = nullptr);

    const QString &Name() const { return m_name; }
    bool Replace() const { return m_replace; }
    // The OK button's checks; true when the dialog closes.
    bool Confirm();

    QLabel *lblName;
    QLineEdit *edConName;
    QPushButton *btnOk;
    QPushButton *btnCancel;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    ExistsCheck m_exists;
    QString m_name;
    bool m_replace = false;
};

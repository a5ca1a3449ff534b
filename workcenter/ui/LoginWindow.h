#pragma once

#include "HostSession.h"

#include "core/Automation.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;

// The login window: company, user and password, checked by the server.
class LoginWindow : public QDialog
{
    Q_OBJECT
public:
    explicit LoginWindow(QWidget *parent = nullptr);

    // Company ids with their names, as the server lists them.
    void setCompanies(const QList<std::pair<QString, QString>> &companies);
    void setCompanyId(const QString &id);
    void setUserId(const QString &id);
    void setPassword(const QString &password);
    QString companyId() const;
    QString userId() const;
    QString password() const;
    void showError(const QString &text);

    // Shows the window until the server accepts a login (true, the session
    // filled in) or the user cancels (false). A refused login says so and
    // lets the user try again.
    static bool login(const tessaro::AutomationRef &backEnd, HostSession &session);

private:
    QComboBox *m_company;
    QLineEdit *m_user;
    QLineEdit *m_password;
    QLabel *m_message;
};

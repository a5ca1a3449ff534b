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
    // The demo installation's users and passwords, shown under the fields;
    // empty hides the hint.
    void setDemoHint(const QString &text);
    QString demoHint() const;
    QComboBox *companyBox() const { return m_company; }
    // The first empty field, the password when company and user are filled.
    QWidget *firstEmptyField() const;
    // The hint from a demo login file ([Login] Company, [Users] id=password);
    // empty when the file is not there.
    static QString demoHintFrom(const QString &fileName);

    // Shows the window until the server accepts a login (true, the session
    // filled in) or the user cancels (false). A refused login says so and
    // lets the user try again. Company and user start as the session's, else
    // as the last login on this workstation, which an accepted login updates.
    // With companyFirst the focus starts on the company (switching company).
    static bool login(const tessaro::AutomationRef &backEnd, HostSession &session, bool companyFirst = false);
    // The window as login() shows it first: companies, start values, hint.
    static void prepare(LoginWindow &window, const tessaro::AutomationRef &backEnd, const HostSession &session);

private:
    QComboBox *m_company;
    QLineEdit *m_user;
    QLineEdit *m_password;
    QLabel *m_message;
    QLabel *m_hint;
};

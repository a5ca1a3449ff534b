/*
 * A modal login dialog for company, user and password: prepare() fills it and login() shows it
 * until the server accepts a login or the user cancels. prepare() loads the server's company list
 * into an editable combo box. It takes company and user from the session, else from the last login
 * saved in HostSettings, reads a demo hint from the demo login file and focuses the first empty
 * field. In login(), each OK calls SessionCalls::login. A refusal or exception shows the error,
 * clears the password and shows the dialog again. Success saves the session's company and user as
 * the last login.
 */
#include "ui/LoginWindow.h"

#include "HostPaths.h"
#include "HostSettings.h"
#include "SessionCalls.h"
#include "ui/HostTexts.h"

#include "core/Dialogs.h"
#include "core/Exception.h"
#include "core/IniFile.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

LoginWindow::LoginWindow(QWidget *parent)
    : QDialog(parent)
    , m_company(new QComboBox(this))
    , m_user(new QLineEdit(this))
    , m_password(new QLineEdit(this))
    , m_message(new QLabel(this))
    , m_hint(new QLabel(this))
{
    using HostTexts::text;
    setObjectName(QStringLiteral("dlgLogin"));
    setWindowTitle(text("HelmWorkCenter - Login"));
    m_company->setObjectName(QStringLiteral("cboCompany"));
    // Editable so that a company can be typed when the server list is empty or could not be
    // loaded.
    m_company->setEditable(true);
    m_user->setObjectName(QStringLiteral("edUser"));
    m_password->setObjectName(QStringLiteral("edPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    m_message->setObjectName(QStringLiteral("lblMessage"));
    m_message->setStyleSheet(QStringLiteral("color: #b00020"));
    m_message->setWordWrap(true);
    // Hidden until showError() gets non-empty text, so an empty label takes no room.
    m_message->hide();
    m_hint->setObjectName(QStringLiteral("lblDemo"));
    m_hint->setWordWrap(true);
    // Selectable so the demo users and passwords can be copied.
    m_hint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_hint->hide();

    auto *form = new QFormLayout;
    form->addRow(text("&Company"), m_company);
    form->addRow(text("&User"), m_user);
    form->addRow(text("&Password"), m_password);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(text("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(text("Cancel"));
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_message);
    layout->addWidget(m_hint);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    setMinimumWidth(360);
}

void LoginWindow::setCompanies(const QList<std::pair<QString, QString>> &companies)
{
    // Read before clear() so the chosen company survives a reload of the list; setCompanyId()
    // selects it again, or puts it back as typed text.
    const QString current = companyId();
    m_company->clear();
    for (const auto &[id, name] : companies)
        m_company->addItem(name.isEmpty() ? id : QStringLiteral("%1 - %2").arg(id, name), id);
    setCompanyId(current);
}

void LoginWindow::setCompanyId(const QString &id)
{
    // An empty id leaves whatever the box already shows.
    if (id.isEmpty())
        return;
    const int index = m_company->findData(id);
    if (index >= 0)
        m_company->setCurrentIndex(index);
    else
        m_company->setEditText(id);
}

void LoginWindow::setUserId(const QString &id)
{
    m_user->setText(id);
}

void LoginWindow::setPassword(const QString &password)
{
    m_password->setText(password);
}

QString LoginWindow::companyId() const
{
    // The box is editable, so its text is either a listed item's text or typed text. A listed text
    // with an id gives that id, e.g. "01 - Main" gives "01"; anything else gives the trimmed text,
    // e.g. " 02 " gives "02".
    const int index = m_company->findText(m_company->currentText());
    if (index >= 0 && !m_company->itemData(index).toString().isEmpty())
        return m_company->itemData(index).toString();
    return m_company->currentText().trimmed();
}

QString LoginWindow::userId() const
{
    return m_user->text().trimmed();
}

QString LoginWindow::password() const
{
    // Not trimmed, unlike company and user: spaces count in a password.
    return m_password->text();
}

void LoginWindow::showError(const QString &text)
{
    m_message->setText(text);
    m_message->setVisible(!text.isEmpty());
}

void LoginWindow::setDemoHint(const QString &text)
{
    m_hint->setText(text);
    m_hint->setVisible(!text.isEmpty());
}

QString LoginWindow::demoHint() const
{
    return m_hint->text();
}

QWidget *LoginWindow::firstEmptyField() const
{
    // Company is checked before user; the password is returned even when it is filled, as the last
    // field.
    if (m_company->currentText().trimmed().isEmpty())
        return m_company;
    if (m_user->text().trimmed().isEmpty())
        return m_user;
    return m_password;
}

QString LoginWindow::demoHintFrom(const QString &fileName)
{
    const tessaro::IniFile demo(fileName);
    QStringList users;
    // Each key of [Users] is a user id and its value the password, listed as "user / password"; no
    // users, e.g. no file, gives no hint.
    for (const QString &user : demo.keys(QStringLiteral("Users")))
        users << QStringLiteral("%1 / %2").arg(user, demo.value(QStringLiteral("Users"), user));
    if (users.isEmpty())
        return {};
    return HostTexts::text("Demo installation: company %1; users and passwords: %2")
        .arg(demo.value(QStringLiteral("Login"), QStringLiteral("Company")), users.join(QStringLiteral(", ")));
}

void LoginWindow::prepare(LoginWindow &window, const tessaro::AutomationRef &backEnd, const HostSession &session)
{
    // The company list is optional: on a server error the box keeps its items and the company can
    // still be typed.
    try {
        QList<std::pair<QString, QString>> list;
        for (const SessionCalls::Company &company : SessionCalls::companies(backEnd))
            list.append({ company.id, company.name });
        window.setCompanies(list);
    } catch (const tessaro::Exception &) {
        // The company can still be typed.
    }
    // The session's values take precedence; the workstation's last login fills in only what the
    // session lacks.
    window.setCompanyId(session.companyId.isEmpty() ? HostSettings::lastCompany() : session.companyId);
    window.setUserId(session.userId.isEmpty() ? HostSettings::lastUser() : session.userId);
    window.setDemoHint(demoHintFrom(HostPaths::demoLoginFile()));
    window.firstEmptyField()->setFocus();
}

bool LoginWindow::login(const tessaro::AutomationRef &backEnd, HostSession &session, bool companyFirst)
{
    LoginWindow window;
    prepare(window, backEnd, session);
    for (;;) {
        (companyFirst ? window.m_company : window.firstEmptyField())->setFocus();
        if (tessaro::Dialogs::exec(window) != QDialog::Accepted)
            return false;
        QString error;
        try {
            // A refusal (false with error text) and a thrown exception both reach the error
            // display below.
            if (SessionCalls::login(backEnd, window.companyId(), window.userId(), window.password(), session, &error)) {
                // Saved from the session as the server filled it, not from the dialog fields, and
                // only after an accepted login.
                HostSettings::setLastLogin(session.companyId, session.userId);
                return true;
            }
        } catch (const tessaro::Exception &e) {
            error = e.message();
        }
        // The error is shown as a message box and stays in the red label when the dialog reopens.
        tessaro::Dialogs::message(tessaro::DialogKind::Error, error, window.windowTitle());
        window.showError(error);
        window.setPassword(QString());
    }
}

#include "ui/LoginWindow.h"

#include "SessionCalls.h"

#include "core/Dialogs.h"
#include "core/Exception.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

LoginWindow::LoginWindow(QWidget *parent)
    : QDialog(parent)
    , m_company(new QComboBox(this))
    , m_user(new QLineEdit(this))
    , m_password(new QLineEdit(this))
    , m_message(new QLabel(this))
{
    setObjectName(QStringLiteral("dlgLogin"));
    setWindowTitle(tr("HelmWorkCenter - Login"));
    m_company->setObjectName(QStringLiteral("cboCompany"));
    m_company->setEditable(true);
    m_user->setObjectName(QStringLiteral("edUser"));
    m_password->setObjectName(QStringLiteral("edPassword"));
    m_password->setEchoMode(QLineEdit::Password);
    m_message->setObjectName(QStringLiteral("lblMessage"));
    m_message->setStyleSheet(QStringLiteral("color: #b00020"));
    m_message->setWordWrap(true);
    m_message->hide();

    auto *form = new QFormLayout;
    form->addRow(tr("&Company"), m_company);
    form->addRow(tr("&User"), m_user);
    form->addRow(tr("&Password"), m_password);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_message);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void LoginWindow::setCompanies(const QList<std::pair<QString, QString>> &companies)
{
    const QString current = companyId();
    m_company->clear();
    for (const auto &[id, name] : companies)
        m_company->addItem(name.isEmpty() ? id : QStringLiteral("%1 - %2").arg(id, name), id);
    setCompanyId(current);
}

void LoginWindow::setCompanyId(const QString &id)
{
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
    return m_password->text();
}

void LoginWindow::showError(const QString &text)
{
    m_message->setText(text);
    m_message->setVisible(!text.isEmpty());
}

bool LoginWindow::login(const tessaro::AutomationRef &backEnd, HostSession &session)
{
    LoginWindow window;
    try {
        QList<std::pair<QString, QString>> list;
        for (const SessionCalls::Company &company : SessionCalls::companies(backEnd))
            list.append({company.id, company.name});
        window.setCompanies(list);
    } catch (const tessaro::Exception &) {
        // The company can still be typed.
    }
    window.setCompanyId(session.companyId);
    window.setUserId(session.userId);
    for (;;) {
        if (tessaro::Dialogs::exec(window) != QDialog::Accepted)
            return false;
        QString error;
        try {
            if (SessionCalls::login(backEnd, window.companyId(), window.userId(), window.password(), session, &error))
                return true;
        } catch (const tessaro::Exception &e) {
            error = e.message();
        }
        tessaro::Dialogs::message(tessaro::DialogKind::Error, error, window.windowTitle());
        window.showError(error);
        window.setPassword(QString());
    }
}

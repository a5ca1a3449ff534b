#include "FakeBackEnd.h"

#include "SessionCalls.h"
#include "ui/LoginWindow.h"

#include "support/ScriptedDialogs.h"

#include <gtest/gtest.h>

namespace {

ScriptedDialogs::DialogScript typeLogin(const QString &company, const QString &user, const QString &password)
{
    return [=](QDialog &dialog) {
        auto &login = dynamic_cast<LoginWindow &>(dialog);
        login.setCompanyId(company);
        login.setUserId(user);
        login.setPassword(password);
        return int(QDialog::Accepted);
    };
}

TEST(Login, WrongPasswordSaysSoAndLetsTheUserTryAgain)
{
    HostFixture host;
    ScriptedDialogs dialogs;
    dialogs.handleDialog(typeLogin(QStringLiteral("OWJnez49"), QStringLiteral("KL"), QStringLiteral("guess")));
    dialogs.handleDialog(typeLogin(QStringLiteral("OWJnez49"), QStringLiteral("KL"), QStringLiteral("secret")));
    HostSession session;

    ASSERT_TRUE(LoginWindow::login(host.backEnd, session));

    EXPECT_EQ(dialogs.dialogNames(), QStringList({QStringLiteral("dlgLogin"), QStringLiteral("dlgLogin")}));
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_EQ(dialogs.messages().at(0).request.text, QStringLiteral("Wrong password for KL"));
    EXPECT_EQ(dialogs.messages().at(0).request.kind, tessaro::DialogKind::Error);
    EXPECT_TRUE(session.loggedIn);
    EXPECT_EQ(session.userName, QStringLiteral("Kim Lee"));
    EXPECT_EQ(session.databaseName, QStringLiteral("DB_OWJnez49"));
    // Only the accepted login binds the back end's session.
    EXPECT_EQ(host.backEnd->log.filter(QStringLiteral("SetSession")),
              QStringList({QStringLiteral("SetSession(\"OWJnez49\", \"KL\", \"DB_OWJnez49\")")}));
}

TEST(Login, CancelLeavesTheSessionAlone)
{
    HostFixture host;
    ScriptedDialogs dialogs; // unscripted: the window is cancelled
    HostSession session;
    EXPECT_FALSE(LoginWindow::login(host.backEnd, session));
    EXPECT_FALSE(session.loggedIn);
    EXPECT_TRUE(host.backEnd->log.filter(QStringLiteral("Login(")).isEmpty());
}

TEST(Login, RefusalWithoutTextStillExplains)
{
    HostFixture host;
    host.backEnd->on(QStringLiteral("Login"), [](tessaro::VariantList &) { return tessaro::Variant::fromList({false}); });
    HostSession session;
    QString error;
    EXPECT_FALSE(SessionCalls::login(host.backEnd, QStringLiteral("C"), QStringLiteral("U"), QStringLiteral("p"),
                                     session, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(session.loggedIn);
}

TEST(Login, WindowListsTheCompaniesAndStartsOnTheSessionsOne)
{
    HostFixture host;
    ScriptedDialogs dialogs;
    QString shownCompany;
    dialogs.handleDialog([&](QDialog &dialog) {
        shownCompany = dynamic_cast<LoginWindow &>(dialog).companyId();
        return int(QDialog::Rejected);
    });
    HostSession session;
    session.companyId = QStringLiteral("OWJnez49");
    LoginWindow::login(host.backEnd, session);
    EXPECT_EQ(shownCompany, QStringLiteral("OWJnez49"));
}

} // namespace

/*
 * Tests the interactive login window and the session calls behind it, against the fake back end.
 * ScriptedDialogs catches each modal dialog in turn and answers it with the next queued script. A
 * dialog with no script left is cancelled, so a refused login with nothing more queued ends the
 * login loop. The checks cover retrying after a refused password, the messages shown, when the
 * back end's session is bound, which field gets focus first, which login is stored in the
 * settings, and the demo hint read from a demo login file under the data folder.
 */
#include "FakeBackEnd.h"

#include "HostSettings.h"
#include "SessionCalls.h"
#include "ui/LoginWindow.h"

#include "support/ScriptedDialogs.h"

#include "core/Exception.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Builds a dialog script that fills the company, user and password fields and accepts, as if the
// user typed them and pressed OK. The reference dynamic_cast throws std::bad_cast if the queued
// dialog is not a LoginWindow, which fails the test.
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
    // Two attempts are queued. The back end refuses the first password, so the window reopens and
    // the second attempt is accepted. The two dialog names below show that the window appeared
    // twice.
    dialogs.handleDialog(typeLogin(QStringLiteral("OWJnez49"), QStringLiteral("KL"), QStringLiteral("guess")));
    dialogs.handleDialog(typeLogin(QStringLiteral("OWJnez49"), QStringLiteral("KL"), QStringLiteral("secret")));
    HostSession session;
    session.language = QStringLiteral("CHT");

    ASSERT_TRUE(LoginWindow::login(host.backEnd, session));

    EXPECT_EQ(dialogs.dialogNames(), QStringList({ QStringLiteral("dlgLogin"), QStringLiteral("dlgLogin") }));
    // There is exactly one message, the refusal of the first attempt; the accepted login adds
    // none.
    ASSERT_EQ(dialogs.messages().size(), 1);
    // Not the server's text: the catalogue's refusal in the interface language.
    EXPECT_EQ(dialogs.messages().at(0).request.text, QStringLiteral("E000090 in CHT: %s"));
    EXPECT_EQ(dialogs.messages().at(0).request.kind, tessaro::DialogKind::Error);
    EXPECT_TRUE(session.loggedIn);
    EXPECT_EQ(session.userName, QStringLiteral("Kim Lee"));
    EXPECT_EQ(session.databaseName, QStringLiteral("DB_OWJnez49"));
    // Only the accepted login binds the back end's session.
    EXPECT_EQ(host.backEnd->log.filter(QStringLiteral("SetSession")),
        QStringList({ QStringLiteral("SetSession(\"OWJnez49\", \"KL\", \"DB_OWJnez49\")") }));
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
    // Overrides Login to answer a list holding only false, a refusal with no text. This checks
    // that SessionCalls::login still fills the error string.
    host.backEnd->on(
        QStringLiteral("Login"), [](tessaro::VariantList &) { return tessaro::Variant::fromList({ false }); });
    HostSession session;
    QString error;
    EXPECT_FALSE(SessionCalls::login(
        host.backEnd, QStringLiteral("C"), QStringLiteral("U"), QStringLiteral("p"), session, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(session.loggedIn);
}

TEST(Login, WindowListsTheCompaniesAndStartsOnTheSessionsOne)
{
    HostFixture host;
    ScriptedDialogs dialogs;
    QString shownCompany;
    // The script only reads the company the window starts with, then rejects the dialog.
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

namespace {

// One row of the focus table. It holds the company and user stored in the settings (an empty
// company means nothing stored), whether the back end can list companies, and the object name of
// the widget expected to have focus.
struct FocusCase {
    const char *name;
    const char *rememberedCompany;
    const char *rememberedUser;
    bool companiesListed;
    const char *focused;
};

class LoginFocus : public ::testing::TestWithParam<FocusCase>
{
};

TEST_P(LoginFocus, StartsOnTheFirstEmptyField)
{
    const FocusCase &c = GetParam();
    HostFixture host;
    // With no company list the Companies call throws, and the window must still open and choose
    // its focus from what was stored.
    if (!c.companiesListed)
        host.backEnd->on(QStringLiteral("Companies"),
            [](tessaro::VariantList &) -> tessaro::Variant { throw tessaro::Exception(QStringLiteral("no list")); });
    // Testing the first character means an empty company leaves the settings untouched.
    if (*c.rememberedCompany)
        HostSettings::setLastLogin(QString::fromLatin1(c.rememberedCompany), QString::fromLatin1(c.rememberedUser));
    ScriptedDialogs dialogs;
    QString focused;
    QString user;
    dialogs.handleDialog([&](QDialog &dialog) {
        focused = dialog.focusWidget() ? dialog.focusWidget()->objectName() : QString();
        user = dynamic_cast<LoginWindow &>(dialog).userId();
        return int(QDialog::Rejected);
    });
    HostSession session; // no ids given on the command line
    LoginWindow::login(host.backEnd, session);
    EXPECT_EQ(focused, QString::fromLatin1(c.focused));
    // The user field must show the stored user, or stay empty when none was stored.
    EXPECT_EQ(user, QString::fromLatin1(c.rememberedUser));
}

// With nothing known, focus starts on the company box. A listed company moves it to the user
// field. A stored user moves it to the password field, whether or not the company list loads. The
// last lambda gives each case its readable name.
INSTANTIATE_TEST_SUITE_P(Login, LoginFocus,
    ::testing::Values(FocusCase { "nothingKnown", "", "", false, "cboCompany" },
        FocusCase { "companyListed", "", "", true, "edUser" },
        FocusCase { "userRemembered", "OWJnez49", "HR01", true, "edPassword" },
        FocusCase { "userRememberedNoList", "OWJnez49", "HR01", false, "edPassword" }),
    [](const auto &info) { return std::string(info.param.name); });

// In the first round the refused password is followed by a cancel, and the settings stay empty.
// Only the accepted second login stores the company and user.
TEST(LoginMemory, OnlyAnAcceptedLoginIsRemembered)
{
    HostFixture host;
    ScriptedDialogs dialogs;
    dialogs.handleDialog(typeLogin(QStringLiteral("OWJnez49"), QStringLiteral("HR01"), QStringLiteral("guess")));
    HostSession session;
    EXPECT_FALSE(LoginWindow::login(host.backEnd, session)); // refused, then cancelled
    EXPECT_TRUE(HostSettings::lastUser().isEmpty());

    dialogs.handleDialog(typeLogin(QStringLiteral("OWJnez49"), QStringLiteral("HR01"), QStringLiteral("secret")));
    ASSERT_TRUE(LoginWindow::login(host.backEnd, session));
    EXPECT_EQ(HostSettings::lastCompany(), QStringLiteral("OWJnez49"));
    EXPECT_EQ(HostSettings::lastUser(), QStringLiteral("HR01"));
}

// Points TESSARO_DATA_DIR at a fresh temporary folder for each test and restores the earlier value
// afterwards. A null saved value means the variable was not set before, so it is removed rather
// than set to empty.
class DemoHint : public ::testing::Test
{
protected:
    void SetUp() override
    {
        saved = qgetenv("TESSARO_DATA_DIR");
        qputenv("TESSARO_DATA_DIR", data.path().toUtf8());
    }
    void TearDown() override
    {
        if (saved.isNull())
            qunsetenv("TESSARO_DATA_DIR");
        else
            qputenv("TESSARO_DATA_DIR", saved);
    }
    // Opens the login window once, reads the demo hint it shows, then cancels it.
    QString shownHint()
    {
        ScriptedDialogs dialogs;
        QString hint;
        dialogs.handleDialog([&](QDialog &dialog) {
            hint = dynamic_cast<LoginWindow &>(dialog).demoHint();
            return int(QDialog::Rejected);
        });
        HostSession session;
        LoginWindow::login(host.backEnd, session);
        return hint;
    }

    HostFixture host;
    QTemporaryDir data;
    QByteArray saved;
};

TEST_F(DemoHint, ComesFromTheDemoInstallationsLoginFile)
{
    QDir(data.path()).mkpath(QStringLiteral("demo"));
    QFile file(data.filePath(QStringLiteral("demo/login.ini")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The hint lists each user and password pair from [Users] in file order, with the company from
    // [Login].
    file.write("[Login]\nCompany=DEMO1\nUser=U1\nPassword=p1\n[Users]\nU1=p1\nU2=p2\n");
    file.close();
    EXPECT_EQ(shownHint(), QStringLiteral("示范安装：公司 DEMO1；用户及密码：U1 / p1, U2 / p2"));
}

TEST_F(DemoHint, NoneWithoutADemoInstallation)
{
    EXPECT_TRUE(shownHint().isEmpty());
}

// A file with only [Login] and no [Users] gives no hint, so the hint depends on the user list and
// not on the login defaults.
TEST_F(DemoHint, NoneFromALoginFileWithoutUsers)
{
    QDir(data.path()).mkpath(QStringLiteral("demo"));
    QFile file(data.filePath(QStringLiteral("demo/login.ini")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Login]\nCompany=DEMO1\nUser=U1\nPassword=p1\n");
    file.close();
    EXPECT_TRUE(shownHint().isEmpty());
}

} // namespace

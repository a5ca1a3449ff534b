/*
 * Tests the interactive host from login to main menu. The fixture logs in through a scripted login
 * window, and the tests then drive the menu's program tree, its actions and its window menu. The
 * fake back end lists two companies with different programs, so switching company must change the
 * menu. One program's module file is missing, so opening it must report a failure. Other tests
 * check that window texts, Qt's own dialogs and the locale follow the interface code page, and
 * that the menu window's size and splitter position are saved per user.
 */
#include "FakeBackEnd.h"

#include "BackEnd.h"
#include "HostProgram.h"
#include "HostSettings.h"
#include "ui/HostTexts.h"
#include "ui/ApplicationLanguage.h"
#include "ui/LoginWindow.h"
#include "ui/MainMenuWindow.h"
#include "ui/MessageCentre.h"

#include "support/ScriptedDialogs.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSplitter>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

using tessaro::Variant;
using tessaro::VariantList;

namespace {

// The same login script as in the login tests: fill company, user and password, then accept.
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

// Program codes in the menu, each under its heading: "Heading:CODE name".
QStringList menuRows(const MainMenuWindow &menu)
{
    QStringList rows;
    QTreeWidget *tree = menu.programList();
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *group = tree->topLevelItem(i);
        for (int j = 0; j < group->childCount(); ++j)
            rows << QStringLiteral("%1:%2 %3").arg(group->text(0), group->child(j)->text(0), group->child(j)->text(1));
    }
    return rows;
}

// Searches every level for an exact code in column 0 and returns the first match, or null when the
// code is absent.
QTreeWidgetItem *programItem(const MainMenuWindow &menu, const QString &code)
{
    const QList<QTreeWidgetItem *> found
        = menu.programList()->findItems(code, Qt::MatchExactly | Qt::MatchRecursive, 0);
    return found.isEmpty() ? nullptr : found.first();
}

// The interactive host over the fake back end: two companies, each with its
// own programs, and a user whose module file is missing.
class InteractiveHost : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each Companies row holds the id, a name and a third column that equals the id here.
        host.backEnd->on(QStringLiteral("Companies"), [](VariantList &) {
            return BackEnd::fromRows(
                { { QStringLiteral("OWJnez49"), QStringLiteral("Demo company"), QStringLiteral("OWJnez49") },
                    { QStringLiteral("B2"), QStringLiteral("Branch"), QStringLiteral("B2") } });
        });
        // Programs depends on its first argument, the company: B2 gets only ZZZI01, and any other
        // company gets CNDI02 and ZZZI01. Each row holds a code, a Chinese name, a second code,
        // the subsystem and an English name.
        host.backEnd->on(QStringLiteral("Programs"), [](VariantList &args) {
            if (args.value(0).toString() == QLatin1String("B2"))
                return BackEnd::fromRows({ { QStringLiteral("ZZZI01"), QStringLiteral("缺少模块"),
                    QStringLiteral("ZZZI01C"), QStringLiteral("ZZZ"), QStringLiteral("Missing module") } });
            return BackEnd::fromRows(
                { { QStringLiteral("CNDI02"), QStringLiteral("录入人才库基本信息"), QStringLiteral("CNDI02C"),
                      QStringLiteral("CND"), QStringLiteral("Talent Pool Entry") },
                    { QStringLiteral("ZZZI01"), QStringLiteral("缺少模块"), QStringLiteral("ZZZI01C"),
                        QStringLiteral("ZZZ"), QStringLiteral("Missing module") } });
        });
        HostProgram::Options options;
        options.moduleDir = QStringLiteral(TESSARO_MODULE_DIR);
        program = std::make_unique<HostProgram>(options);
        // The language is set before start so that the title, headings and menus match the CHS
        // strings the tests expect.
        HostTexts::setLanguage(QStringLiteral("CHS"));
        dialogs.handleDialog(typeLogin(QStringLiteral("OWJnez49"), QStringLiteral("KL"), QStringLiteral("secret")));
        ASSERT_TRUE(program->start());
        ASSERT_NE(program->menu(), nullptr);
        // Clearing drops the record of the login dialog, so each test sees only its own dialogs
        // and messages.
        dialogs.clear();
    }

    // Finds an action among the menu window's children by object name; returns null when none
    // matches.
    QAction *action(const char *name) const { return program->menu()->findChild<QAction *>(QString::fromLatin1(name)); }

    HostFixture host; // registers the fake back end, settings in its folder
    ScriptedDialogs dialogs;
    std::unique_ptr<HostProgram> program;
};

TEST_F(InteractiveHost, MenuShowsTheSessionAndTheProgramsBySubsystem)
{
    MainMenuWindow *menu = program->menu();
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(menu->windowTitle(), QStringLiteral("HelmWorkCenter - 用户 Kim Lee - 公司 OWJnez49 - 服务器 本机"));
    EXPECT_EQ(menuRows(*menu),
        QStringList({ QStringLiteral("招聘管理:CNDI02 录入人才库基本信息"), QStringLiteral("ZZZ:ZZZI01 缺少模块") }));
    // The caption counts programs, not headings: two programs under two headings give 2.
    EXPECT_EQ(menu->findChild<QLabel *>(QStringLiteral("lblPrograms"))->text(), QStringLiteral("程序 (2)"));
    QStringList menus;
    for (QAction *item : menu->menuBar()->actions())
        menus << item->text();
    EXPECT_EQ(
        menus, QStringList({ QStringLiteral("程序(&P)"), QStringLiteral("窗口(&W)"), QStringLiteral("帮助(&H)") }));
}

TEST_F(InteractiveHost, EnterOpensTheCurrentProgramAndNotAHeading)
{
    MainMenuWindow *menu = program->menu();
    QTreeWidget *tree = menu->programList();
    QTreeWidgetItem *heading = programItem(*menu, QStringLiteral("ZZZI01"))->parent();
    tree->setCurrentItem(heading);
    // On a heading, Return opens nothing and shows no message.
    QTest::keyClick(tree, Qt::Key_Return);
    EXPECT_TRUE(dialogs.messages().isEmpty());
    EXPECT_FALSE(heading->isExpanded()); // Enter folds a heading instead

    tree->setCurrentItem(programItem(*menu, QStringLiteral("ZZZI01")));
    QTest::keyClick(tree, Qt::Key_Return);
    // The module file is missing: the open was tried, and its failure shown.
    ASSERT_EQ(dialogs.messages().size(), 1);
    // The message must start with the program code and the text shown; the full text is printed if
    // the check fails.
    EXPECT_TRUE(dialogs.messages().at(0).request.text.startsWith(QStringLiteral("ZZZI01 无法打开 (-1)")))
        << qPrintable(dialogs.messages().at(0).request.text);
}

TEST_F(InteractiveHost, LogOutReturnsToTheLoginWindowAndTheNextUsersMenu)
{
    QString startUser;
    QString focused;
    // The login window must open with the previous user filled in and focus on the password field,
    // while the menu window is hidden.
    dialogs.handleDialog([&](QDialog &dialog) {
        auto &login = dynamic_cast<LoginWindow &>(dialog);
        startUser = login.userId();
        focused = login.focusWidget() ? login.focusWidget()->objectName() : QString();
        EXPECT_FALSE(program->menu()->isVisible()); // the menu is gone while nobody is logged in
        // Runs the shared login script on this same dialog to log in as HR01.
        return typeLogin(QStringLiteral("OWJnez49"), QStringLiteral("HR01"), QStringLiteral("secret"))(dialog);
    });
    action("actLogOut")->trigger();

    EXPECT_EQ(dialogs.dialogNames(), QStringList({ QStringLiteral("dlgLogin") }));
    EXPECT_EQ(startUser, QStringLiteral("KL"));
    EXPECT_EQ(focused, QStringLiteral("edPassword"));
    EXPECT_TRUE(program->menu()->isVisible());
    EXPECT_EQ(program->context().session().userId, QStringLiteral("HR01"));
    // The last SetSession names the new user, so the back end was bound to the new login.
    EXPECT_EQ(host.backEnd->log.filter(QStringLiteral("SetSession")).last(),
        QStringLiteral("SetSession(\"OWJnez49\", \"HR01\", \"DB_OWJnez49\")"));
}

TEST_F(InteractiveHost, LogOutCancelledEndsWithNobodyLoggedIn)
{
    // Cancelling the login after logging out makes logOut return false and leaves nobody logged
    // in, with the menu hidden.
    dialogs.handleDialog([](QDialog &) { return int(QDialog::Rejected); });
    EXPECT_FALSE(program->logOut());
    EXPECT_FALSE(program->context().session().loggedIn);
    EXPECT_FALSE(program->menu()->isVisible());
}

TEST_F(InteractiveHost, SwitchCompanyReopensTheMenuWithThatCompanysPrograms)
{
    QString focused;
    dialogs.handleDialog([&](QDialog &dialog) {
        focused = dialog.focusWidget() ? dialog.focusWidget()->objectName() : QString();
        return typeLogin(QStringLiteral("B2"), QStringLiteral("KL"), QStringLiteral("secret"))(dialog);
    });
    action("actSwitchCompany")->trigger();

    // Switching company starts focus on the company box, whereas logging out starts it on the
    // password field.
    EXPECT_EQ(focused, QStringLiteral("cboCompany"));
    EXPECT_EQ(menuRows(*program->menu()), QStringList({ QStringLiteral("ZZZ:ZZZI01 缺少模块") }));
    EXPECT_TRUE(program->menu()->windowTitle().contains(QStringLiteral("公司 B2")));
    // Programs is asked again with the new company and the same user.
    EXPECT_EQ(host.backEnd->log.filter(QStringLiteral("Programs(")).last(), QStringLiteral("Programs(\"B2\", \"KL\")"));
}

TEST_F(InteractiveHost, SwitchCompanyCancelledKeepsTheSession)
{
    dialogs.handleDialog([](QDialog &) { return int(QDialog::Rejected); });
    // switchCompany returns true on cancel. Unlike logging out, the old session stays logged in
    // and its company is unchanged.
    EXPECT_TRUE(program->switchCompany());
    EXPECT_TRUE(program->context().session().loggedIn);
    EXPECT_EQ(program->context().session().companyId, QStringLiteral("OWJnez49"));
}

TEST_F(InteractiveHost, WindowMenuSaysWhenNoProgramIsOpen)
{
    QMenu *windows = program->menu()->windowMenu();
    // Emitting aboutToShow by hand lets the window menu build its entries without being opened on
    // screen.
    emit windows->aboutToShow();
    ASSERT_EQ(windows->actions().size(), 1);
    EXPECT_EQ(windows->actions().at(0)->text(), QStringLiteral("没有打开的程序"));
    // With no program open, the only entry is a disabled placeholder.
    EXPECT_FALSE(windows->actions().at(0)->isEnabled());
}

// The texts expected for one interface language: the first menu's caption, the program name and
// its heading, the message list caption and the login window's title.
struct LanguageCase {
    const char *language;
    const char *programMenu;
    const char *programName;
    const char *heading;
    const char *messages;
    const char *loginTitle;
};

class InterfaceLanguage : public ::testing::TestWithParam<LanguageCase>
{
protected:
    HostFixture host;
};

TEST_P(InterfaceLanguage, WindowTextsFollowTheDisplayCodePage)
{
    const LanguageCase &c = GetParam();
    HostTexts::setLanguage(QString::fromLatin1(c.language));
    MainMenuWindow menu;
    // One program row with both a Chinese and an English name. ENG must show the English name and
    // heading, and CHT a traditional-character form.
    menu.setPrograms({ { QStringLiteral("CNDI02"), QStringLiteral("录入人才库基本信息"), QStringLiteral("CNDI02C"),
        QStringLiteral("CND"), QStringLiteral("Talent Pool Entry") } });
    // One message is added so that the list caption shows a count of 1.
    menu.messageCentre()->addMessage(QStringLiteral("tessaro:CNDI02$$<p>hello</p>"));

    EXPECT_EQ(menu.menuBar()->actions().at(0)->text(), QString::fromUtf8(c.programMenu));
    EXPECT_EQ(menuRows(menu),
        QStringList(
            { QStringLiteral("%1:CNDI02 %2").arg(QString::fromUtf8(c.heading), QString::fromUtf8(c.programName)) }));
    EXPECT_EQ(menu.messageCentre()->listCaption()->text(), QString::fromUtf8(c.messages));
    LoginWindow login;
    EXPECT_EQ(login.windowTitle(), QString::fromUtf8(c.loginTitle));
}

INSTANTIATE_TEST_SUITE_P(Host, InterfaceLanguage,
    ::testing::Values(
        LanguageCase { "CHS", "程序(&P)", "录入人才库基本信息", "招聘管理", "消息 (1)", "HelmWorkCenter - 登录" },
        LanguageCase { "CHT", "程式(&P)", "錄入人才庫基本信息", "招聘管理", "訊息 (1)", "HelmWorkCenter - 登錄" },
        LanguageCase {
            "ENG", "&Program", "Talent Pool Entry", "Recruitment", "Messages (1)", "HelmWorkCenter - Login" }),
    [](const auto &info) { return std::string(info.param.language); });

TEST(HostCodePage, EachInterfaceCodePageHasItsLanguage)
{
    EXPECT_EQ(HostTexts::languageOf(QStringLiteral("936")), QStringLiteral("CHS"));
    EXPECT_EQ(HostTexts::languageOf(QStringLiteral("950")), QStringLiteral("CHT"));
    EXPECT_EQ(HostTexts::languageOf(QStringLiteral("437")), QStringLiteral("ENG"));
}

// Qt's own dialogs speak the interface language: the locale names the
// months and days, the translations caption the standard buttons.
TEST(HostCodePage, QtsOwnTextsAndTheLocaleFollowTheInterfaceCodePage)
{
    struct Case {
        const char *codePage;
        const char *locale;
        const char *yes;
        const char *january;
    };
    const Case cases[] = {
        { "936", "zh_CN", "是(&Y)", "一月" },
        { "950", "zh_TW", "是(&Y)", "1月" },
        { "437", "en_US", "&Yes", "January" },
    };
    // The default locale and the host language are saved first, because apply changes them for the
    // whole process.
    const QLocale before;
    const QString language = HostTexts::language();
    for (const Case &c : cases) {
        // apply sets the default QLocale and the translations behind Qt's standard buttons. A
        // fresh QMessageBox and the month names must therefore change with each code page.
        ApplicationLanguage::apply(QString::fromLatin1(c.codePage));
        EXPECT_EQ(QLocale().name(), QString::fromLatin1(c.locale)) << c.codePage;
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Yes);
        EXPECT_EQ(box.button(QMessageBox::Yes)->text(), QString::fromUtf8(c.yes)) << c.codePage;
        EXPECT_EQ(QLocale().standaloneMonthName(1), QString::fromUtf8(c.january)) << c.codePage;
    }
    // Goes back to 437 first, then restores the saved locale and language, so later tests start
    // from where this one began.
    ApplicationLanguage::apply(QStringLiteral("437"));
    QLocale::setDefault(before);
    HostTexts::setLanguage(language);
}

TEST(MainWindowState, SizeAndSplitterComeBackForTheSameUserOnly)
{
    // The block destroys the first window before the others are built, so the restored values can
    // only come from the settings file.
    HostFixture host;
    {
        MainMenuWindow menu;
        menu.show();
        menu.resize(1000, 650);
        menu.splitter()->setSizes({ 250, 740 });
        menu.saveWindowState(QStringLiteral("KL"));
    }
    // Settings are written under the fixture's temporary config folder, not the real user
    // settings.
    EXPECT_TRUE(HostSettings::fileName().startsWith(host.temp.filePath(QStringLiteral("config/"))));
    EXPECT_TRUE(QFile::exists(HostSettings::fileName()));

    MainMenuWindow same;
    same.restoreWindowState(QStringLiteral("KL"));
    same.show();
    EXPECT_EQ(same.size(), QSize(1000, 650));
    EXPECT_EQ(same.splitter()->sizes().at(0), 250);

    MainMenuWindow other;
    other.restoreWindowState(QStringLiteral("HR01"));
    other.show();
    // HR01 has nothing saved, so this window keeps the 900 by 560 size it shows with no saved
    // state.
    EXPECT_EQ(other.size(), QSize(900, 560));
}

} // namespace

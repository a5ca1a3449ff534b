// A clerk's day at the candidate window, through the real host and module on
// a fresh demo installation: what the user sees, and what the company
// database holds after each step.
#include "Clerk.h"
#include "Installation.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QJsonArray>

namespace {

const QString Window = QStringLiteral("frmCndI02");

QString in(const QString &name)
{
    return Window + QLatin1Char('/') + name;
}

// An amount as two-decimal text, whatever the storage's type.
QString amount(Installation &installation, const QString &number, const QString &name)
{
    return installation.value(QStringLiteral("SELECT printf('%.2f', %1) FROM CNDTA WHERE TA001 = ?").arg(name), { number });
}

QString column(Installation &installation, const QString &number, const QString &name)
{
    return installation.value(QStringLiteral("SELECT %1 FROM CNDTA WHERE TA001 = ?").arg(name), { number });
}

// A clerk with the simplified Chinese interface, the candidate program open.
class WorkingDay : public ::testing::Test
{
protected:
    void SetUp() override
    {
        installation.setClientSetting(QStringLiteral("CodePage"), QStringLiteral("UICodePage"), QStringLiteral("936"));
    }

    Clerk &open(const QString &user = QStringLiteral("KL"), const QString &password = QStringLiteral("kl-demo"))
    {
        clerk = std::make_unique<Clerk>(installation);
        clerk->openCandidates(user, password);
        clerk->waitUntil([&] { return !clerk->text(in(QStringLiteral("edTA001"))).isEmpty(); });
        return *clerk;
    }

    // Shows the candidate with this number through the query window.
    void show(const QString &number)
    {
        clerk->key(Window, QStringLiteral("F6"));
        clerk->waitFor(QStringLiteral("QBEForm"));
        clerk->type(QString(), number);
        clerk->key(QString(), QStringLiteral("Return"));
        clerk->click(QStringLiteral("QBEForm/BBOK"));
        clerk->waitGone(QStringLiteral("QBEForm"));
        clerk->waitText(in(QStringLiteral("edTA001")), number);
    }

    // The record pages: 0 positions wanted, 1 and 2 the basic data.
    void page(int index) { clerk->page(in(QStringLiteral("pgHead")), index); }

    void save()
    {
        clerk->key(Window, QStringLiteral("F12"));
        clerk->settle(300);
    }

    bool browsing() { return clerk->enabled(in(QStringLiteral("btnAdd"))); }

    Installation installation;
    std::unique_ptr<Clerk> clerk;
};

} // namespace

TEST_F(WorkingDay, LogInRefusesAWrongPasswordAndOpensTheProgramWithTheRightOne)
{
    Clerk clerk(installation);
    clerk.waitFor(QStringLiteral("dlgLogin"));
    EXPECT_TRUE(clerk.text(QStringLiteral("dlgLogin/lblDemo")).contains(QStringLiteral("kl-demo")));
    clerk.logIn(QStringLiteral("KL"), QStringLiteral("wrong"));
    EXPECT_FALSE(clerk.message().isEmpty());
    clerk.answer(QStringLiteral("确定")); // Qt's own button, in the interface language
    clerk.openCandidates();
    EXPECT_EQ(clerk.find(Window).value(QStringLiteral("title")).toString(),
        QStringLiteral("录入人才库基本信息[欧维杰示范公司]"));
}

TEST_F(WorkingDay, TheFirstRecordShowsItsDatesAndMoneyAsTheUserReadsThem)
{
    open();
    EXPECT_EQ(clerk->text(in(QStringLiteral("edTA001"))), QStringLiteral("20250100001"));
    EXPECT_EQ(clerk->text(in(QStringLiteral("edTA003"))), QStringLiteral("孙华磊"));
    EXPECT_EQ(clerk->text(in(QStringLiteral("edTA002"))), QStringLiteral("2025/01/01"));
    EXPECT_EQ(clerk->text(in(QStringLiteral("edTA007"))), QStringLiteral("1970/01/01"));
    EXPECT_EQ(clerk->text(in(QStringLiteral("edTA046"))), QStringLiteral("100,000.00"));
}

TEST_F(WorkingDay, SalariesAreRoundedToTheCurrencyAndCheckedAgainstTheColumn)
{
    open();
    clerk->key(Window, QStringLiteral("F7"));
    clerk->type(in(QStringLiteral("edTA046")), QStringLiteral("1234.567"));
    clerk->key(QString(), QStringLiteral("Tab"));
    EXPECT_TRUE(clerk->noMessage());
    save();
    EXPECT_TRUE(browsing());
    EXPECT_EQ(amount(installation, QStringLiteral("20250100001"), QStringLiteral("TA046")), QStringLiteral("1234.57"));
    EXPECT_EQ(clerk->text(in(QStringLiteral("edTA046"))), QStringLiteral("1,234.57"));

    // Letters are no amount: the field takes 0, without a platform error.
    clerk->key(Window, QStringLiteral("F7"));
    clerk->type(in(QStringLiteral("edTA046")), QStringLiteral("abc"));
    clerk->key(QString(), QStringLiteral("Tab"));
    EXPECT_TRUE(clerk->noMessage());
    // Wider than the column: its message, and the amount is not stored.
    clerk->type(in(QStringLiteral("edTA046")), QStringLiteral("100000000000000000"));
    clerk->key(QString(), QStringLiteral("Tab"));
    const QString tooWide = clerk->message();
    EXPECT_TRUE(tooWide.contains(QStringLiteral("目前年薪"))) << tooWide.toStdString();
    clerk->answer(QStringLiteral("确定"));
    save();
    EXPECT_EQ(amount(installation, QStringLiteral("20250100001"), QStringLiteral("TA046")), QStringLiteral("0.00"));
}

TEST_F(WorkingDay, ADomesticCandidateIsAddedWithTheNextNumber)
{
    open();
    clerk->key(Window, QStringLiteral("F5"));
    clerk->waitUntil([&] { return !browsing(); });
    const QString number = clerk->text(in(QStringLiteral("edTA001")));
    EXPECT_FALSE(number.isEmpty());
    EXPECT_EQ(clerk->text(in(QStringLiteral("edTA002"))), QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd")));
    clerk->type(in(QStringLiteral("edTA003")), QStringLiteral("新人甲"));
    clerk->type(in(QStringLiteral("edTA008")), QStringLiteral("110101199003070011"));
    // The demo layout makes the first telephone required.
    clerk->type(in(QStringLiteral("edTA015")), QStringLiteral("13800000001"));
    clerk->key(QString(), QStringLiteral("Tab"));
    save();
    EXPECT_TRUE(clerk->noMessage()) << clerk->text(QStringLiteral("@modal")).toStdString();
    EXPECT_TRUE(browsing());
    const QList<QStringList> rows = installation.rows(
        QStringLiteral("SELECT TA001, TA008, TA035, TA036, CREATOR FROM CNDTA WHERE TA003 = ?"), { QStringLiteral("新人甲") });
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first(),
        QStringList({ number, QStringLiteral("110101199003070011"), QStringLiteral("1"), QString(), QStringLiteral("KL") }));
}

TEST_F(WorkingDay, AForeignCandidateIsAddedWithAPassportAndNoIdentityCard)
{
    open();
    clerk->key(Window, QStringLiteral("F5"));
    clerk->waitUntil([&] { return !browsing(); });
    clerk->type(in(QStringLiteral("edTA003")), QStringLiteral("Anna"));
    clerk->type(in(QStringLiteral("edTA015")), QStringLiteral("13800000002"));
    page(1);
    clerk->choose(in(QStringLiteral("cboTA035")), QStringLiteral("2.国外人士"));
    clerk->type(in(QStringLiteral("edTA036")), QStringLiteral("P7654321"));
    clerk->key(QString(), QStringLiteral("Tab"));
    save();
    EXPECT_TRUE(clerk->noMessage()) << clerk->text(QStringLiteral("@modal")).toStdString();
    EXPECT_TRUE(browsing());
    EXPECT_EQ(installation.rows(QStringLiteral("SELECT TA008, TA035, TA036 FROM CNDTA WHERE TA003 = 'Anna'")),
        QList<QStringList>({ { QString(), QStringLiteral("2"), QStringLiteral("P7654321") } }));
}

TEST_F(WorkingDay, ADomesticAndAForeignCandidateAreEachChangedAndSaved)
{
    open();
    // 20250200007 is foreign (passport only), 20250100002 domestic.
    for (const QString &number : { QStringLiteral("20250200007"), QStringLiteral("20250100002"),
             QStringLiteral("20250200007") }) {
        show(number);
        clerk->key(Window, QStringLiteral("F7"));
        page(2);
        const QString changed = QStringLiteral("Changed %1").arg(number.right(2));
        clerk->type(in(QStringLiteral("edTA022")), changed);
        save();
        EXPECT_TRUE(clerk->noMessage()) << number.toStdString() << ": " << clerk->text(QStringLiteral("@modal")).toStdString();
        if (!browsing())
            clerk->answer(QStringLiteral("确定"));
        EXPECT_EQ(column(installation, number, QStringLiteral("TA022")), changed);
    }
}

TEST_F(WorkingDay, TheIdentityNumberTheTypeNeedsIsRequired)
{
    open();
    show(QStringLiteral("20250100002"));
    clerk->key(Window, QStringLiteral("F7"));
    clerk->type(in(QStringLiteral("edTA008")), QString());
    clerk->key(QString(), QStringLiteral("Tab"));
    // An empty number is warned about like a wrong one, and may be kept.
    EXPECT_EQ(clerk->message(), QStringLiteral("身份证号 格式不正确，是否继续?"));
    clerk->answer(QStringLiteral("确定"));
    save();
    EXPECT_EQ(clerk->message(), QStringLiteral("身份证号 不可空白!"));
    clerk->answer(QStringLiteral("确定"));
    EXPECT_EQ(column(installation, QStringLiteral("20250100002"), QStringLiteral("TA008")),
        QStringLiteral("330106199109072034"));
}

TEST_F(WorkingDay, EditThenCancelKeepsTheRecordAndDeleteRemovesIt)
{
    open();
    show(QStringLiteral("20250100003"));
    clerk->key(Window, QStringLiteral("F7"));
    clerk->type(in(QStringLiteral("edTA003")), QStringLiteral("改名"));
    clerk->click(in(QStringLiteral("btnCancel")));
    clerk->settle();
    EXPECT_EQ(clerk->message(), QStringLiteral("放弃所做的修改吗?"));
    clerk->answer(QStringLiteral("确定"));
    clerk->waitText(in(QStringLiteral("edTA003")), QStringLiteral("郑博"));
    EXPECT_EQ(column(installation, QStringLiteral("20250100003"), QStringLiteral("TA003")), QStringLiteral("郑博"));

    clerk->key(Window, QStringLiteral("F8"));
    EXPECT_EQ(clerk->message(), QStringLiteral("确定要删除这笔资料吗?"));
    clerk->answer(QStringLiteral("确定"));
    clerk->settle(300);
    EXPECT_EQ(installation.value(QStringLiteral("SELECT COUNT(*) FROM CNDTA WHERE TA001 = '20250100003'")),
        QStringLiteral("0"));
    EXPECT_EQ(installation.value(QStringLiteral("SELECT COUNT(*) FROM CNDTH WHERE TH001 = '20250100003'")),
        QStringLiteral("0"));
}

TEST_F(WorkingDay, AnIdentityCardTypedInSmallLettersIsStillADuplicate)
{
    open();
    // 20250100006 holds 33010619790623202X.
    clerk->key(Window, QStringLiteral("F5"));
    clerk->waitUntil([&] { return !browsing(); });
    clerk->type(in(QStringLiteral("edTA003")), QStringLiteral("重复"));
    clerk->type(in(QStringLiteral("edTA015")), QStringLiteral("13800000003"));
    clerk->type(in(QStringLiteral("edTA008")), QStringLiteral("33010619790623202x"));
    clerk->key(QString(), QStringLiteral("Tab"));
    // A small x is only warned about; the clerk keeps it.
    EXPECT_EQ(clerk->message(), QStringLiteral("身份证号 格式不正确，是否继续?"));
    clerk->answer(QStringLiteral("确定"));
    save();
    EXPECT_EQ(clerk->message(), QStringLiteral("身份证号 的值已存在!"));
    clerk->answer(QStringLiteral("确定"));
    EXPECT_EQ(installation.value(QStringLiteral("SELECT COUNT(*) FROM CNDTA WHERE TA003 = '重复'")), QStringLiteral("0"));
}

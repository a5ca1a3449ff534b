// A clerk's day at the candidate window, through the real host and module on
// a fresh demo installation: what the user sees, and what the company
// database holds after each step.
#include "Clerk.h"
#include "Installation.h"

#include "core/CodePage.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QJsonArray>

namespace {

// The object name of the candidate window, which every path in this file starts from.
const QString Window = QStringLiteral("frmCndI02");

// For example, in("edTA001") gives "frmCndI02/edTA001".
QString in(const QString &name)
{
    return Window + QLatin1Char('/') + name;
}

// An amount as two-decimal text, whatever the storage's type.
QString amount(Installation &installation, const QString &number, const QString &name)
{
    // The column name is put into the SQL text, while the number is bound as a parameter. SQLite's
    // printf formats the value with two decimals, so a stored 1234.57 reads "1234.57" whether it
    // is held as text or as a number.
    return installation.value(QStringLiteral("SELECT printf('%.2f', %1) FROM CNDTA WHERE TA001 = ?").arg(name), { number });
}

QString column(Installation &installation, const QString &number, const QString &name)
{
    // The raw stored value as text. The column name is put into the SQL and the number is bound.
    return installation.value(QStringLiteral("SELECT %1 FROM CNDTA WHERE TA001 = ?").arg(name), { number });
}

// A clerk with the simplified Chinese interface, the candidate program open.
class WorkingDay : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every test here expects simplified Chinese messages, so the code page is set before any
        // Clerk is constructed.
        installation.setClientSetting(QStringLiteral("CodePage"), QStringLiteral("UICodePage"), QStringLiteral("936"));
    }

    Clerk &open(const QString &user = QStringLiteral("KL"), const QString &password = QStringLiteral("kl-demo"))
    {
        // A Clerk already held is destroyed when this assignment replaces it, after the new one
        // has been made. A test can therefore call open() again to log in as another user.
        clerk = std::make_unique<Clerk>(installation);
        clerk->openCandidates(user, password);
        // Returns only once the first record's number is shown, so the caller starts on a loaded
        // record.
        clerk->waitUntil([&] { return !clerk->text(in(QStringLiteral("edTA001"))).isEmpty(); });
        return *clerk;
    }

    // Shows the candidate with this number through the query window.
    void show(const QString &number)
    {
        // The query window is opened and the number is entered, then OK is pressed.
        clerk->key(Window, QStringLiteral("F6"));
        clerk->waitFor(QStringLiteral("QBEForm"));
        clerk->type(QString(), number);
        clerk->key(QString(), QStringLiteral("Return"));
        clerk->click(QStringLiteral("QBEForm/BBOK"));
        clerk->waitGone(QStringLiteral("QBEForm"));
        // Blocks until the record shown is this number, so the caller can edit it at once.
        clerk->waitText(in(QStringLiteral("edTA001")), number);
    }

    // The record pages: 0 positions wanted, 1 and 2 the basic data.
    void page(int index) { clerk->page(in(QStringLiteral("pgHead")), index); }

    void save()
    {
        // Does not wait for any message. Each caller checks noMessage() or message() afterwards.
        clerk->key(Window, QStringLiteral("F12"));
        clerk->settle(300);
    }

    // btnAdd is enabled only while browsing; the failed-save test asserts that it is disabled in
    // edit.
    bool browsing() { return clerk->enabled(in(QStringLiteral("btnAdd"))); }

    Installation installation;
    // This stays null until open() is called. show, page, save and browsing all dereference it, so
    // open() must come first.
    std::unique_ptr<Clerk> clerk;
};

} // namespace

TEST_F(WorkingDay, LogInRefusesAWrongPasswordAndOpensTheProgramWithTheRightOne)
{
    // This test drives its own Clerk from the login dialog and does not use open().
    Clerk clerk(installation);
    clerk.waitFor(QStringLiteral("dlgLogin"));
    EXPECT_TRUE(clerk.text(QStringLiteral("dlgLogin/lblDemo")).contains(QStringLiteral("kl-demo")));
    clerk.logIn(QStringLiteral("KL"), QStringLiteral("wrong"));
    EXPECT_FALSE(clerk.message().isEmpty());
    // This accepts the refusal so that the login can go on.
    clerk.answer(QStringLiteral("确定")); // Qt's own button, in the interface language
    clerk.openCandidates();
    EXPECT_EQ(clerk.find(Window).value(QStringLiteral("title")).toString(),
        QStringLiteral("录入人才库基本信息[欧维杰示范公司]"));
}

TEST_F(WorkingDay, TheFirstRecordShowsItsDatesAndMoneyAsTheUserReadsThem)
{
    open();
    // The demo's first record, shown with dates as yyyy/MM/dd and money with thousands separators
    // and two decimals.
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
    // 1234.567 is rounded to two decimals on leaving the field. It is stored as 1234.57 and shown
    // as "1,234.57".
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
    // The stored amount shows that the refused value never reached the database.
    EXPECT_EQ(amount(installation, QStringLiteral("20250100001"), QStringLiteral("TA046")), QStringLiteral("0.00"));
}

TEST_F(WorkingDay, ADomesticCandidateIsAddedWithTheNextNumber)
{
    open();
    clerk->key(Window, QStringLiteral("F5"));
    clerk->waitUntil([&] { return !browsing(); });
    // A new record comes with its number already filled in, which the database row is later
    // checked against.
    const QString number = clerk->text(in(QStringLiteral("edTA001")));
    EXPECT_FALSE(number.isEmpty());
    // The creation date of a new record defaults to today.
    EXPECT_EQ(clerk->text(in(QStringLiteral("edTA002"))), QDate::currentDate().toString(QStringLiteral("yyyy/MM/dd")));
    clerk->type(in(QStringLiteral("edTA003")), QStringLiteral("新人甲"));
    clerk->type(in(QStringLiteral("edTA008")), QStringLiteral("110101199003070011"));
    // The demo layout makes the first telephone required.
    clerk->type(in(QStringLiteral("edTA015")), QStringLiteral("13800000001"));
    clerk->key(QString(), QStringLiteral("Tab"));
    save();
    EXPECT_TRUE(clerk->noMessage()) << clerk->text(QStringLiteral("@modal")).toStdString();
    const QList<QStringList> rows = installation.rows(
        QStringLiteral("SELECT TA001, TA008, TA035, TA036, CREATOR FROM CNDTA WHERE TA003 = ?"), { QStringLiteral("新人甲") });
    // The name must be unique in the demo data for the single row to be checked this way.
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
    // The type is chosen by its shown text on page 1, where TA036 also stands.
    clerk->choose(in(QStringLiteral("cboTA035")), QStringLiteral("2.国外人士"));
    clerk->type(in(QStringLiteral("edTA036")), QStringLiteral("P7654321"));
    clerk->key(QString(), QStringLiteral("Tab"));
    save();
    EXPECT_TRUE(clerk->noMessage()) << clerk->text(QStringLiteral("@modal")).toStdString();
    // The identity number stays empty, the type is stored as "2", and the passport number is kept.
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
        // For example, "Changed 07" for 20250200007.
        const QString changed = QStringLiteral("Changed %1").arg(number.right(2));
        clerk->type(in(QStringLiteral("edTA022")), changed);
        save();
        EXPECT_TRUE(clerk->noMessage()) << number.toStdString() << ": " << clerk->text(QStringLiteral("@modal")).toStdString();
        // If the window has not gone back to browsing, a question is pending; it is accepted
        // before the database is checked.
        if (!browsing())
            clerk->answer(QStringLiteral("确定"));
        EXPECT_EQ(column(installation, number, QStringLiteral("TA022")), changed);
    }
}

TEST_F(WorkingDay, ASaveTheServerCannotCompleteKeepsTheChangeInEdit)
{
    open();
    show(QStringLiteral("20250100002"));
    clerk->key(Window, QStringLiteral("F7"));
    page(2);
    const QString changed = QStringLiteral("Kept through a failed save");
    clerk->type(in(QStringLiteral("edTA022")), changed);
    // Another program holds the database for writing longer than the server waits.
    installation.exec(QStringLiteral("BEGIN EXCLUSIVE"));
    clerk->key(Window, QStringLiteral("F12"));
    const QString refusal = clerk->message(40000);
    // The lock is released before any assertion, so the later save can succeed even if the refusal
    // check fails.
    installation.exec(QStringLiteral("ROLLBACK"));
    EXPECT_TRUE(refusal.startsWith(QStringLiteral("服务器无法完成此请求"))) << refusal.toStdString();
    clerk->answer(QStringLiteral("确定"));
    // Only saving or cancelling is offered, and the change is still there.
    EXPECT_TRUE(clerk->enabled(in(QStringLiteral("btnOK"))));
    EXPECT_TRUE(clerk->enabled(in(QStringLiteral("btnCancel"))));
    EXPECT_FALSE(clerk->enabled(in(QStringLiteral("btnAdd"))));
    EXPECT_FALSE(clerk->enabled(in(QStringLiteral("btnQuery"))));
    EXPECT_EQ(clerk->text(in(QStringLiteral("edTA022"))), changed);
    // The failed save stored nothing.
    EXPECT_NE(column(installation, QStringLiteral("20250100002"), QStringLiteral("TA022")), changed);

    // The same edit, still open, saves once the lock is gone.
    save();
    EXPECT_TRUE(clerk->noMessage()) << clerk->text(QStringLiteral("@modal")).toStdString();
    EXPECT_TRUE(browsing());
    EXPECT_EQ(column(installation, QStringLiteral("20250100002"), QStringLiteral("TA022")), changed);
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
    // The required-field rule is applied on save, after the format question has been accepted.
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
    // Cancel with a changed field asks first, and accepting brings back the stored name.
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
    // Deleting removes the CNDTA row and also every CNDTH row with this number.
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
    // This differs from the stored number only by a small x.
    clerk->type(in(QStringLiteral("edTA008")), QStringLiteral("33010619790623202x"));
    clerk->key(QString(), QStringLiteral("Tab"));
    // A small x is only warned about; the clerk keeps it.
    EXPECT_EQ(clerk->message(), QStringLiteral("身份证号 格式不正确，是否继续?"));
    clerk->answer(QStringLiteral("确定"));
    save();
    // The duplicate is found on save even though the letter case differs, and no row is written.
    EXPECT_EQ(clerk->message(), QStringLiteral("身份证号 的值已存在!"));
    clerk->answer(QStringLiteral("确定"));
    EXPECT_EQ(installation.value(QStringLiteral("SELECT COUNT(*) FROM CNDTA WHERE TA003 = '重复'")), QStringLiteral("0"));
}

TEST_F(WorkingDay, AddingAndCancellingComesBackToTheRowsThatWereThere)
{
    open();
    clerk->click(in(QStringLiteral("btnNext")));
    // Moves off the first record so that the return after cancel can be told apart.
    clerk->waitText(in(QStringLiteral("edTA001")), QStringLiteral("20250100002"));
    clerk->key(Window, QStringLiteral("F5"));
    clerk->waitUntil([&] { return !browsing(); });
    clerk->click(in(QStringLiteral("btnCancel")));
    clerk->waitText(in(QStringLiteral("edTA001")), QStringLiteral("20250100002"));
    // Cancelling the add brings back the record and grid rows that were there before.
    EXPECT_GT(clerk->grid(in(QStringLiteral("gdHead"))).value(QStringLiteral("rows")).toInt(), 1);

    // After a save, keep-on-add offers the next blank record; leaving it
    // shows the rows again.
    clerk->key(Window, QStringLiteral("F5"));
    clerk->waitUntil([&] { return !browsing(); });
    clerk->type(in(QStringLiteral("edTA003")), QStringLiteral("新人乙"));
    clerk->type(in(QStringLiteral("edTA015")), QStringLiteral("13800000004"));
    clerk->type(in(QStringLiteral("edTA008")), QStringLiteral("110101198506120020"));
    clerk->key(QString(), QStringLiteral("Tab"));
    save();
    // The save itself is checked in the database, whichever mode the window stays in.
    EXPECT_EQ(installation.value(QStringLiteral("SELECT COUNT(*) FROM CNDTA WHERE TA003 = '新人乙'")), QStringLiteral("1"));
    // If the window stays in add mode after the save, cancelling it must bring back browsing.
    if (!browsing()) {
        clerk->click(in(QStringLiteral("btnCancel")));
        clerk->waitUntil([&] { return browsing(); });
    }
    EXPECT_FALSE(clerk->text(in(QStringLiteral("edTA001"))).isEmpty());
    EXPECT_GT(clerk->grid(in(QStringLiteral("gdHead"))).value(QStringLiteral("rows")).toInt(), 1);
}

namespace {

// Enters one condition line in the query window: column, operator, value.
void condition(Clerk &clerk, int row, const QString &field, const QString &op, const QString &value)
{
    // Down under the last line starts the next one, on its column cell.
    if (row > 0)
        clerk.key(QStringLiteral("QBEForm/sg1"), QStringLiteral("Down"));
    else
        clerk.cell(QStringLiteral("QBEForm/sg1"), row, 0);
    // The column and operator are chosen by their shown texts in whatever editor holds the focus.
    // Tab moves on from the column cell to the operator cell, then to the value cell.
    clerk.choose(QStringLiteral("@focus"), field);
    clerk.key(QString(), QStringLiteral("Tab"));
    clerk.choose(QStringLiteral("@focus"), op);
    clerk.key(QString(), QStringLiteral("Tab"));
    clerk.type(QString(), value);
    // Return ends the line, so the next call can press Down to start a new one.
    clerk.key(QString(), QStringLiteral("Return"));
}

struct Line {
    QString field, op, value;
};

// A query through the query window: its lines joined by AND, then OK.
void query(Clerk &clerk, const QList<Line> &lines)
{
    // Each line is added in order, and every line after the first starts with Down.
    clerk.key(Window, QStringLiteral("F6"));
    clerk.waitFor(QStringLiteral("QBEForm"));
    for (int i = 0; i < lines.size(); ++i)
        condition(clerk, i, lines.at(i).field, lines.at(i).op, lines.at(i).value);
    clerk.click(QStringLiteral("QBEForm/BBOK"));
    clerk.waitGone(QStringLiteral("QBEForm"));
    // Gives the grid time to refill with the answer before it is read.
    clerk.settle(300);
}

QStringList namesShown(Clerk &clerk)
{
    // "Last" at the end fetches the next packet: pressed until the grid
    // grows no more, every row of the answer is in it.
    for (int rows = -1;;) {
        clerk.click(in(QStringLiteral("btnLast")));
        clerk.settle(200);
        const int now = clerk.grid(in(QStringLiteral("gdHead")), 0).value(QStringLiteral("rows")).toInt();
        if (now == rows)
            break;
        rows = now;
    }
    const QJsonObject grid = clerk.grid(in(QStringLiteral("gdHead")), 1000);
    // The name column is found by its header text, so the order of the columns does not matter.
    const int name = int(grid.value(QStringLiteral("headers")).toArray().toVariantList().indexOf(QStringLiteral("姓名")));
    QStringList names;
    for (const QJsonValue &row : grid.value(QStringLiteral("cells")).toArray())
        names << row.toArray().at(name).toString();
    // Both lists are sorted, so the comparison ignores the order of the rows.
    names.sort();
    return names;
}

QStringList namesStored(Installation &installation, const QString &where)
{
    QStringList names;
    // where is put into the SQL text as it is.
    for (const QStringList &row : installation.rows(QStringLiteral("SELECT TA003 FROM CNDTA WHERE ") + where))
        names << row.first();
    names.sort();
    return names;
}

} // namespace

TEST_F(WorkingDay, DateConditionsCompareDatesAndRefuseDaysThatDoNotExist)
{
    open();
    const struct {
        const char *op;
        const char *value;
        const char *where;
    } cases[] = {
        { "等于", "19700101", "TA007 = '19700101'" },
        { "大于或等于", "19900601", "TA007 >= '19900601'" }, // not 19900320
        { "小于", "19751231", "TA007 < '19751231' AND TA007 <> ''" },
    };
    for (const auto &c : cases) {
        query(*clerk, { { QStringLiteral("出生日期"), QString::fromUtf8(c.op), QLatin1String(c.value) } });
        EXPECT_EQ(namesShown(*clerk), namesStored(installation, QLatin1String(c.where))) << c.op;
    }

    // A range: two lines joined by AND.
    query(*clerk, { { QStringLiteral("出生日期"), QStringLiteral("大于或等于"), QStringLiteral("19900301") },
                      { QStringLiteral("出生日期"), QStringLiteral("小于或等于"), QStringLiteral("19900701") } });
    EXPECT_EQ(namesShown(*clerk), namesStored(installation, QStringLiteral("TA007 BETWEEN '19900301' AND '19900701'")));

    // 30 February is no day.
    clerk->key(Window, QStringLiteral("F6"));
    clerk->waitFor(QStringLiteral("QBEForm"));
    condition(*clerk, 0, QStringLiteral("出生日期"), QStringLiteral("等于"), QStringLiteral("20240230"));
    // The impossible day brings up a message as it is entered. The test ends with the query window
    // still open.
    EXPECT_FALSE(clerk->message().isEmpty());
}

TEST_F(WorkingDay, BothExportsWorkOnAFreshInstallationAndReadBack)
{
    // The output folder must not exist beforehand, so the exports have to create it themselves.
    ASSERT_FALSE(QFileInfo::exists(installation.clientPath() + QStringLiteral("/c_data")));
    open();
    // The exports write into a folder named after the logged-in user, KL.
    const QString folder = installation.clientPath() + QStringLiteral("/c_data/KL");

    clerk->key(Window, QStringLiteral("Ctrl+F1"));
    const QString formatted = clerk->message(60000);
    EXPECT_TRUE(formatted.contains(folder)) << formatted.toStdString();
    clerk->answer(QStringLiteral("否"));
    const QStringList workbooks = QDir(folder).entryList({ QStringLiteral("CNDI02_*.xlsx") });
    ASSERT_EQ(workbooks.size(), 1);
    QProcess unzip;
    // unzip -p prints the sheet's XML to standard output, where the name and a column caption are
    // looked for.
    unzip.start(QStringLiteral("unzip"), { QStringLiteral("-p"), folder + QLatin1Char('/') + workbooks.first(),
                                              QStringLiteral("xl/worksheets/sheet1.xml") });
    ASSERT_TRUE(unzip.waitForFinished(30000));
    const QString strings = QString::fromUtf8(unzip.readAllStandardOutput());
    EXPECT_TRUE(strings.contains(QStringLiteral("孙华磊")));
    EXPECT_TRUE(strings.contains(QStringLiteral("人才编号")));

    clerk->key(Window, QStringLiteral("Ctrl+F2"));
    const QString plain = clerk->message(60000);
    EXPECT_TRUE(plain.contains(folder)) << plain.toStdString();
    clerk->answer(QStringLiteral("否"));
    // "*.xls" does not match the workbook's ".xlsx" name, so exactly one plain-text file must be
    // there.
    const QStringList texts = QDir(folder).entryList({ QStringLiteral("CNDI02_*.xls") });
    ASSERT_EQ(texts.size(), 1);
    QFile file(folder + QLatin1Char('/') + texts.first());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The plain export is GB18030 text, with CRLF line ends and tab-separated fields: a header
    // line, then one line per record.
    const QStringList lines = tessaro::CodePage::decode(file.readAll(), tessaro::CodePage::GB18030)
                                  .split(QStringLiteral("\r\n"));
    ASSERT_GT(lines.size(), 2);
    EXPECT_TRUE(lines.at(0).contains(QStringLiteral("人才编号\t建立日期\t姓名")));
    EXPECT_TRUE(lines.at(1).contains(QStringLiteral("20250100001\t2025/01/01\t孙华磊")));
}

TEST_F(WorkingDay, LoggingOutLetsAnotherUserLogIn)
{
    open();
    // Logging out goes back to the login dialog without closing the host.
    clerk->click(QStringLiteral("Orv_Steward_MainMenu/actLogOut"));
    clerk->waitFor(QStringLiteral("dlgLogin"));
    clerk->logIn(QStringLiteral("HR01"), QStringLiteral("hr-demo"));
    clerk->waitGone(QStringLiteral("dlgLogin"));
    EXPECT_TRUE(clerk->noMessage()) << clerk->text(QStringLiteral("@modal")).toStdString();
    // The main window names the user now logged in.
    EXPECT_TRUE(clerk->find(QStringLiteral("Orv_Steward_MainMenu")).value(QStringLiteral("title")).toString().contains(
        QStringLiteral("人事专员")));
    clerk->openProgram(QStringLiteral("CNDI02"));
    // The program is opened again for the new user, with up to 30 s to appear.
    clerk->waitFor(Window, 30000);
    // The program works for the new user: a new candidate is theirs.
    clerk->key(Window, QStringLiteral("F5"));
    clerk->waitUntil([&] { return !browsing(); });
    clerk->type(in(QStringLiteral("edTA003")), QStringLiteral("新人丙"));
    clerk->type(in(QStringLiteral("edTA015")), QStringLiteral("13800000005"));
    clerk->type(in(QStringLiteral("edTA008")), QStringLiteral("440305199201010039"));
    clerk->key(QString(), QStringLiteral("Tab"));
    save();
    // The new record is owned by the user now logged in.
    EXPECT_EQ(installation.value(QStringLiteral("SELECT CREATOR FROM CNDTA WHERE TA003 = '新人丙'")), QStringLiteral("HR01"));
}

TEST_F(WorkingDay, PreviewShowsAPreviewAndPrintShowsThePrintDialog)
{
    open();
    clerk->click(in(QStringLiteral("miPreview")));
    clerk->waitFor(QStringLiteral("dlgPrintPreview"), 30000);
    // Preview must not bring up the print dialog as well; the dialog may exist, but it must be
    // hidden.
    EXPECT_FALSE(clerk->exists(QStringLiteral("dlgPrint")) && clerk->find(QStringLiteral("dlgPrint")).value(QStringLiteral("visible")).toBool());
    clerk->key(QStringLiteral("dlgPrintPreview"), QStringLiteral("Esc"));
    clerk->waitGone(QStringLiteral("dlgPrintPreview"));
    clerk->click(in(QStringLiteral("miPrint")));
    clerk->waitFor(QStringLiteral("dlgPrint"), 30000);
    clerk->key(QStringLiteral("dlgPrint"), QStringLiteral("Esc"));
}

TEST_F(WorkingDay, ClosingWithAChangeSaysWhatEachAnswerDoes)
{
    open();
    clerk->key(Window, QStringLiteral("F7"));
    clerk->type(in(QStringLiteral("edTA003")), QStringLiteral("改名"));
    // Closing while editing with a change asks what to do. Its text spells out what yes and no
    // each do.
    clerk->close(Window);
    const QString question = clerk->message();
    EXPECT_TRUE(question.contains(QStringLiteral("是：保存后关闭"))) << question.toStdString();
    EXPECT_TRUE(question.contains(QStringLiteral("否：放弃修改"))) << question.toStdString();
    clerk->answer(QStringLiteral("否"));
    clerk->waitGone(Window);
    // Answering no closes the window and leaves the stored name as it was.
    EXPECT_EQ(column(installation, QStringLiteral("20250100001"), QStringLiteral("TA003")), QStringLiteral("孙华磊"));
}

TEST_F(WorkingDay, RelatedInformationIsInTheToolsMenuToo)
{
    open();
    const QJsonObject related = clerk->find(in(QStringLiteral("miPeopleMd")));
    EXPECT_TRUE(related.value(QStringLiteral("visible")).toBool());
    EXPECT_EQ(related.value(QStringLiteral("text")).toString(), QStringLiteral("相关信息"));
    EXPECT_TRUE(clerk->enabled(in(QStringLiteral("N3"))));
}

TEST_F(WorkingDay, TheToolBarsOverflowOffersTheButtonsThatDoNotFit)
{
    open();
    // At this width some tool bar buttons no longer fit, and the overflow button becomes enabled.
    clerk->resize(Window, 760, 600);
    const QString more = in(QStringLiteral("tbMain/qt_toolbar_ext_button"));
    // waitUntil's result is asserted, so the test stops if the overflow button never becomes
    // enabled.
    ASSERT_TRUE(clerk->waitUntil([&] { return clerk->enabled(more); }));
    clerk->click(more);
    clerk->waitFor(QStringLiteral("@popup/tbPeopleMd"));
    EXPECT_EQ(clerk->text(QStringLiteral("@popup/tbPeopleMd")), QStringLiteral("相关信息"));
    // A chopped button's entry runs its command.
    clerk->click(QStringLiteral("@popup/btnAttach"));
    clerk->waitFor(QStringLiteral("TfrmAnnex"));
    clerk->click(QStringLiteral("TfrmAnnex/btnClose"));
    clerk->waitGone(QStringLiteral("TfrmAnnex"));
}

TEST_F(WorkingDay, UserDefinedInterviewColumnsShowTheirF2Hint)
{
    open();
    show(QStringLiteral("20250100004"));
    // Waits until the interview grid has at least one row, because the hint is read from row 0.
    clerk->waitUntil([&] { return clerk->grid(in(QStringLiteral("gdBody1")), 1).value(QStringLiteral("rows")).toInt() > 0; });
    // The column is chosen by its header text.
    EXPECT_EQ(clerk->hint(in(QStringLiteral("gdBody1")), 0, QStringLiteral("面试备注")), QStringLiteral("[F2]常用语查询"));
    // A column of the program's own has no such hint.
    EXPECT_EQ(clerk->hint(in(QStringLiteral("gdBody1")), 0, QStringLiteral("应试日期")), QString());
}

TEST_F(WorkingDay, AttachmentsOfferAddingOnlyToAUserWhoMayChangeTheRecord)
{
    // 20250100001 was created by KL: HR01 may look, not change.
    const struct {
        const char *user, *password;
        bool mayAdd;
    } cases[] = { { "KL", "kl-demo", true }, { "HR01", "hr-demo", false } };
    for (const auto &c : cases) {
        // Each pass logs in as another user through open(), which replaces the previous Clerk.
        open(QLatin1String(c.user), QLatin1String(c.password));
        clerk->waitText(in(QStringLiteral("edTA001")), QStringLiteral("20250100001"));
        clerk->click(in(QStringLiteral("btnAttach")));
        clerk->waitFor(QStringLiteral("TfrmAnnex"));
        // The Add button in the attachments window must match the user's right to change the
        // record.
        EXPECT_EQ(clerk->enabled(QStringLiteral("TfrmAnnex/btnAdd")), c.mayAdd) << c.user;
        clerk->click(QStringLiteral("TfrmAnnex/btnClose"));
        clerk->waitGone(QStringLiteral("TfrmAnnex"));
    }
}

TEST_F(WorkingDay, FindInGridMovesToTheRowThatHoldsTheValue)
{
    open();
    // Page 4 is the browse page, whose grid the search dialog works on.
    page(4);
    clerk->focus(in(QStringLiteral("gdHead")));
    clerk->key(Window, QStringLiteral("Ctrl+F"));
    clerk->waitFor(QStringLiteral("frmSearchDlg"));
    clerk->choose(QStringLiteral("frmSearchDlg/cbbFields"), QStringLiteral("姓名"));
    clerk->type(QStringLiteral("frmSearchDlg/cbbText"), QStringLiteral("郑博"));
    clerk->click(QStringLiteral("frmSearchDlg/btnNext"));
    clerk->click(QStringLiteral("frmSearchDlg/btnClose"));
    clerk->waitGone(QStringLiteral("frmSearchDlg"));
    // The search moves the window to the record that holds the name.
    clerk->waitText(in(QStringLiteral("edTA001")), QStringLiteral("20250100003"));
}

TEST_F(WorkingDay, QueryByNameAndBySourceCode)
{
    open();
    query(*clerk, { { QStringLiteral("姓名"), QStringLiteral("等于"), QStringLiteral("郑博") } });
    EXPECT_EQ(namesShown(*clerk), QStringList { QStringLiteral("郑博") });
    query(*clerk, { { QStringLiteral("来源"), QStringLiteral("等于"), QStringLiteral("05") } });
    // The query on a code is compared with the stored rows, whatever their number.
    EXPECT_EQ(namesShown(*clerk), namesStored(installation, QStringLiteral("TA010 = '05'")));
}

// The first packet of a query shows at once; the record counter on the
// browse page shows the total once the server has counted it.
TEST_F(WorkingDay, TheRecordCounterShowsTheQuerysTotal)
{
    open();
    query(*clerk, { { QStringLiteral("出生日期"), QStringLiteral("大于或等于"), QStringLiteral("19700101") } });
    const QString total = installation.value(QStringLiteral("SELECT COUNT(*) FROM CNDTA WHERE TA007 >= '19700101'"));
    // More rows than a packet holds: the total is not the rows shown.
    ASSERT_GT(total.toInt(), 40);
    const QJsonArray pages = clerk->find(in(QStringLiteral("pgHead"))).value(QStringLiteral("items")).toArray();
    page(int(pages.size()) - 1);
    // The counter reads "1/" followed by the total once the count has arrived.
    clerk->waitText(in(QStringLiteral("sbCounter")), QStringLiteral("1/") + total);
    // Only the first packet is loaded at this point, so the grid holds fewer rows than the total.
    EXPECT_LT(clerk->grid(in(QStringLiteral("gdHead")), 0).value(QStringLiteral("rows")).toInt(), total.toInt());
}

TEST_F(WorkingDay, HR01ChangesItsOwnCandidatesOnly)
{
    open(QStringLiteral("HR01"), QStringLiteral("hr-demo"));
    // 20250100001 is KL's.
    EXPECT_FALSE(clerk->enabled(in(QStringLiteral("btnEdit"))));
    EXPECT_FALSE(clerk->enabled(in(QStringLiteral("btnDelete"))));
    clerk->key(Window, QStringLiteral("F5"));
    clerk->waitUntil([&] { return !browsing(); });
    clerk->type(in(QStringLiteral("edTA003")), QStringLiteral("新人丁"));
    clerk->type(in(QStringLiteral("edTA015")), QStringLiteral("13800000006"));
    clerk->type(in(QStringLiteral("edTA008")), QStringLiteral("110101198506120020"));
    clerk->key(QString(), QStringLiteral("Tab"));
    save();
    // Leaves add mode if the save kept it there, so that show() starts from browsing.
    if (!browsing())
        clerk->click(in(QStringLiteral("btnCancel")));
    // The new number is read from the database, since the window may already show another record.
    const QString mine = installation.value(QStringLiteral("SELECT TA001 FROM CNDTA WHERE TA003 = '新人丁'"));
    ASSERT_FALSE(mine.isEmpty());
    show(mine);
    EXPECT_TRUE(clerk->enabled(in(QStringLiteral("btnEdit"))));
    clerk->key(Window, QStringLiteral("F7"));
    page(2);
    clerk->type(in(QStringLiteral("edTA022")), QStringLiteral("Ding"));
    save();
    EXPECT_EQ(column(installation, mine, QStringLiteral("TA022")), QStringLiteral("Ding"));
}

TEST_F(WorkingDay, HR02ChangesOnlyCandidatesInterviewedByHR)
{
    // Two of the HR group's candidates: one interviewed by HR, one not.
    installation.exec(QStringLiteral("UPDATE CNDTA SET CREATOR = 'HR02', USR_GROUP = 'HR' "
                                     "WHERE TA001 IN ('20250100007', '20250100002')"));
    open(QStringLiteral("HR02"), QStringLiteral("hr2-demo"));
    show(QStringLiteral("20250100007"));
    clerk->key(Window, QStringLiteral("F7"));
    page(2);
    clerk->type(in(QStringLiteral("edTA022")), QStringLiteral("Interviewed by HR"));
    save();
    EXPECT_TRUE(clerk->noMessage()) << clerk->text(QStringLiteral("@modal")).toStdString();
    EXPECT_EQ(column(installation, QStringLiteral("20250100007"), QStringLiteral("TA022")),
        QStringLiteral("Interviewed by HR"));

    show(QStringLiteral("20250100002"));
    const QString before = column(installation, QStringLiteral("20250100002"), QStringLiteral("TA022"));
    clerk->key(Window, QStringLiteral("F7"));
    // Editing the other record is refused as soon as F7 is pressed.
    const QString refusal = clerk->message();
    EXPECT_FALSE(refusal.isEmpty());
    // The refusal must not show the internal name GETCOUNTER.
    EXPECT_FALSE(refusal.contains(QStringLiteral("GETCOUNTER")));
    clerk->answer(QStringLiteral("确定"));
    EXPECT_TRUE(browsing());
    // The window stays in browse mode and the stored value is unchanged.
    EXPECT_EQ(column(installation, QStringLiteral("20250100002"), QStringLiteral("TA022")), before);
}

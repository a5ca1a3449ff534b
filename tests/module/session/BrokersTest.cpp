/*
 * Tests TBrokers, which a form uses to reach four server services: a manager, a validator, a
 * lookup and a counter. In FakeHost these are FakeService objects that record each call's text in
 * log and its arguments in calls. AttachServices must run before calls reach them; without
 * services each call returns an empty or failure value. TBrokers also parses server and system
 * settings, reads program information and builds lookup requests. It turns message ids into dialog
 * requests whose kind, buttons, captions and character conversion follow the form's display code
 * page and conversion mode.
 */
#include "session/Brokers.h"

#include "core/CodePage.h"
#include "core/Exception.h"
#include "localisation/CharTable.h"
#include "support/ScriptedDialogs.h"
#include "support/TestForm.h"

#include <gtest/gtest.h>

#include <QFile>

using namespace tessaro;

namespace {
class BrokersTest : public ::testing::Test
{
protected:
    // The system code page is set to GBK for each test and reset in TearDown, since captions and
    // font charset depend on it. Dialogs and service logs are cleared once the form is set up, so
    // each test sees only its own calls.
    void SetUp() override
    {
        CodePage::setSystem(CodePage::GBK);
        form = makeTestForm(host);
        brokers = form->Brokers();
        brokers->SetUserId(QStringLiteral("KL"));
        brokers->SetCompanyId(QStringLiteral("C1"));
        brokers->SetDatabaseName(QStringLiteral("DB1"));
        // The code is given in lower case; the service calls below carry it upper-cased as CNDI02.
        brokers->SetProgramCode(QStringLiteral("cndi02"));
        dialogs.clear();
        for (FakeService *service : {host.manager.get(), host.validator.get(), host.lookup.get(), host.counter.get()})
            service->clearLog();
    }
    void TearDown() override
    {
        form->Free();
        CodePage::setSystem(0);
    }

    // log and calls are parallel lists: entry i of log names the call whose arguments are
    // calls[i]. The search runs backwards so the latest matching call wins, and an empty list
    // means there was no such call.
    VariantList lastCall(FakeService &service, const QString &member)
    {
        for (qsizetype i = service.log.size() - 1; i >= 0; --i)
            if (service.log.at(i).startsWith(member + QLatin1Char('(')))
                return service.calls.at(i);
        return {};
    }

    ScriptedDialogs dialogs;
    FakeHost host;
    TestForm *form = nullptr;
    TBrokers *brokers = nullptr;
};
} // namespace

// The key matches regardless of case and is found on any line. 100 is cut to 40, while a missing
// or non-numeric value gives 0.
TEST_F(BrokersTest, MaxRecordIsCappedAtForty)
{
    const QPair<QString, int> cases[] = {{QString(), 0},
                                         {QStringLiteral("MAX_RECORD=25"), 25},
                                         {QStringLiteral("MAX_RECORD=100"), 40},
                                         {QStringLiteral("MAX_RECORD=abc"), 0},
                                         {QStringLiteral("M11_TABLE=CNDTA\nmax_record=7"), 7}};
    for (const auto &c : cases) {
        brokers->SetServerSettingsText(c.first);
        EXPECT_EQ(brokers->GetMaxRecord(), c.second) << c.first.toStdString();
    }
}

// Program information comes back through the fifth argument of the validator's CheckValue. Element
// 0 is the name, replaced by element 9 only when a tenth element exists and the display code page
// is 437. Element 1 is returned as is, blanks included. In element 7, Y sets the flag and N clears
// it. In element 8, W gives rule 1, lower-case w gives 0 and E gives 2.
TEST_F(BrokersTest, ProgramInformationElements)
{
    struct Case {
        const char *name;
        QStringList info;
        QString displayCodePage;
        QString programName;
        qint16 emptyBodyRule;
        bool flag;
    };
    const QStringList nine = {QStringLiteral("录入人才库"), QStringLiteral(" CNDR02 "), {}, {}, {}, {}, {},
                              QStringLiteral("Y"), QStringLiteral("W")};
    const Case cases[] = {
            {"nineElements437", nine, QStringLiteral("437"), QStringLiteral("录入人才库"), 1, true},
            {"tenElements437", nine + QStringList{QStringLiteral("Talent pool")}, QStringLiteral("437"),
             QStringLiteral("Talent pool"), 1, true},
            {"tenElements936", nine + QStringList{QStringLiteral("Talent pool")}, QStringLiteral("936"),
             QStringLiteral("录入人才库"), 1, true},
            {"lowerCaseRule", QStringList(nine.mid(0, 8)) << QStringLiteral("w"), QStringLiteral("936"),
             QStringLiteral("录入人才库"), 0, true},
            {"refuseRule", QStringList(nine.mid(0, 7)) << QStringLiteral("N") << QStringLiteral("E"),
             QStringLiteral("936"), QStringLiteral("录入人才库"), 2, false},
    };
    for (const Case &c : cases) {
        form->displayCodePage = c.displayCodePage;
        VariantList items;
        for (const QString &s : c.info)
            items << s;
        // Registered again on each pass so the handler returns this case's items. It also checks
        // table ADMMB, kind 06, and the upper-cased program code paired with the database.
        host.validator->on(QStringLiteral("CheckValue"), [&](VariantList &args) {
            EXPECT_EQ(args.value(0).toString(), QStringLiteral("ADMMB"));
            EXPECT_EQ(args.value(1).toString(), QStringLiteral("06"));
            EXPECT_EQ(args.value(3), Variant::fromList({QStringLiteral("CNDI02"), QStringLiteral("DB1")}));
            // Writing args[4] is how the fake returns data through the call's output argument.
            args[4] = Variant::fromList(items);
            return Variant(true);
        });
        brokers->LoadProgramInfo();
        EXPECT_EQ(brokers->ProgramName(), c.programName) << c.name;
        EXPECT_EQ(brokers->ProgramInfo(1), QStringLiteral(" CNDR02 ")) << c.name;
        EXPECT_EQ(brokers->EmptyBodyRule(), c.emptyBodyRule) << c.name;
        EXPECT_EQ(brokers->ProgramFlag(), c.flag) << c.name;
    }
}

// GetSysInfo returns a 2 x 3 array: row 0 holds names and row 1 holds values. The column with an
// empty name is skipped, names match regardless of case, and an empty name gives an empty value.
TEST_F(BrokersTest, SystemSettingsSkipNamelessColumns)
{
    Variant table = Variant::array2(2, 3);
    table.at(0, 0) = QStringLiteral("SYS001");
    table.at(1, 0) = QStringLiteral("2");
    table.at(0, 1) = QString();
    table.at(1, 1) = QStringLiteral("lost");
    table.at(0, 2) = QStringLiteral("ORV002");
    table.at(1, 2) = QStringLiteral("总公司");
    host.counter->onValue(QStringLiteral("GetSysInfo"), table);
    ASSERT_TRUE(brokers->AttachServices());
    ASSERT_TRUE(brokers->LoadSystemInfo());
    EXPECT_EQ(brokers->GetSystemSetting(QStringLiteral("SYS001")), QStringLiteral("2"));
    EXPECT_EQ(brokers->GetSystemSetting(QStringLiteral("orv002")), QStringLiteral("总公司"));
    EXPECT_EQ(brokers->GetSystemSetting(QString()), QString());
    EXPECT_FALSE(brokers->SystemSettings().contains(QStringLiteral("=lost")));
}

// A broker with no form attaches nothing. Each call then returns its empty value instead of
// throwing: false, an empty variant or text, unKnow from QueryMaxSeq and -1 from RunProgram.
TEST_F(BrokersTest, ServicesMissingGiveEmptyResults)
{
    TBrokers bare(nullptr);
    Variant result;
    EXPECT_FALSE(bare.AttachServices());
    EXPECT_FALSE(bare.LoadSystemInfo());
    EXPECT_TRUE(bare.CallCounter(QStringLiteral("SimpleSql"), Variant()).isEmpty());
    EXPECT_FALSE(bare.CheckValue(QStringLiteral("CNDTA"), QStringLiteral("01"), Variant(), result));
    EXPECT_EQ(bare.QueryMaxSeq(QStringLiteral("CNDTA"), QStringLiteral("TA001"), Variant(), {}, {}),
              QStringLiteral("unKnow"));
    EXPECT_EQ(bare.RunProgram(QStringLiteral("CNDI03"), {}, true, result), -1);
    EXPECT_EQ(bare.GetMessageText(QStringLiteral("E"), QStringLiteral("000001")), QString());
}

// Before each validator call, the broker sets ProductID and the BaseLimited clause from the server
// settings, then appends the database name to the arguments. An exception thrown by QueryMaxSeq is
// caught: the result is unKnow and ok turns false.
TEST_F(BrokersTest, ValidatorGetsProductIdAndBaseLimitedBeforeEachCall)
{
    brokers->AttachServices();
    brokers->SetServerSettingsText(QStringLiteral("BaseLimited=TA009 IN ('A')"));
    host.validator->clearLog();
    host.validator->on(QStringLiteral("QueryMaxSeq"), [](VariantList &) -> Variant {
        throw tessaro::Exception(QStringLiteral("server gone"));
    });
    Variant result;
    brokers->CheckValue(QStringLiteral("CNDTA"), QStringLiteral("01"), Variant::fromList({QStringLiteral("A")}), result);
    bool ok = true;
    EXPECT_EQ(brokers->QueryMaxSeq(QStringLiteral("CNDTA"), QStringLiteral("TA001"), Variant::array(1),
                                   QStringLiteral("20261213"), QStringLiteral("CNDI02"), &ok),
              QStringLiteral("unKnow"));
    EXPECT_FALSE(ok);
    const QStringList expected = {
            QStringLiteral("set ProductID=7"),
            QStringLiteral("set BaseLimited=\"TA009 IN ('A')\""),
            QStringLiteral("CheckValue(\"CNDTA\", \"01\", \"DB1\", [\"A\"], Empty)"),
            QStringLiteral("set ProductID=7"),
            QStringLiteral("set BaseLimited=\"TA009 IN ('A')\""),
            QStringLiteral("QueryMaxSeq(\"CNDTA\", \"TA001\", [Empty], \"20261213\", \"CNDI02\", \"DB1\", \"\")"),
    };
    EXPECT_EQ(host.validator->log, expected);
}

// The third counter argument is the session array: company, database and upper-cased program code.
TEST_F(BrokersTest, CounterCallsCarryTheSessionArray)
{
    brokers->AttachServices();
    host.counter->onValue(QStringLiteral("GETCOUNTER"), Variant());
    brokers->CallCounter(QStringLiteral("SimpleSql"), Variant::fromList({QStringLiteral("SELECT 1"), QStringLiteral("A")}));
    EXPECT_EQ(host.counter->calls.last().value(2),
        Variant::fromList({ QStringLiteral("C1"), QStringLiteral("DB1"), QStringLiteral("CNDI02") }));
}

// A null counter result falls back to the code itself. The quote in O'K is doubled in the SQL. The
// first column gives the name, and the second is used under display code page 437.
TEST_F(BrokersTest, ProgramNameFallsBackToTheCode)
{
    brokers->AttachServices();
    host.counter->onValue(QStringLiteral("GETCOUNTER"), Variant::null());
    EXPECT_EQ(brokers->GetProgramName(QStringLiteral("CNDI03")), QStringLiteral("CNDI03"));
    host.counter->on(QStringLiteral("GETCOUNTER"), [](VariantList &args) {
        EXPECT_EQ(args.value(0).toString(), QStringLiteral("SimpleSQL"));
        EXPECT_EQ(args.value(1).at(0).toString(), QStringLiteral("SELECT MB002,MB011,MB012,MB013 FROM ADMMB WHERE MB001='O''K'"));
        return Variant::fromList({Variant::fromList({QStringLiteral("面试记录"), QStringLiteral("Interviews"), {}, {}})});
    });
    EXPECT_EQ(brokers->GetProgramName(QStringLiteral("O'K")), QStringLiteral("面试记录"));
    form->displayCodePage = QStringLiteral("437");
    EXPECT_EQ(brokers->GetProgramName(QStringLiteral("O'K")), QStringLiteral("Interviews"));
}

// Trace of LookupData's arguments into the 19-element request: the table goes to 0, the last
// argument 5 to 2, the false flag to 3, cur to 4, 99 to 7, the true flag to 9, t3 to 11 and t1 to
// 13. The BaseLimited setting goes to 14 and the user id to 18.
TEST_F(BrokersTest, LookupRequestHasNineteenElements)
{
    brokers->AttachServices();
    brokers->SetServerSettingsText(QStringLiteral("BaseLimited=LIM"));
    Variant request;
    host.lookup->on(QStringLiteral("F2GetData"), [&](VariantList &args) {
        request = args.value(0);
        return Variant::fromList({Variant::fromList({QStringLiteral("01"), QStringLiteral("网络招聘")})});
    });
    Variant result;
    brokers->LookupData(QStringLiteral("CNDMV"), QStringLiteral("01"), result, QStringLiteral("t1"),
                        QStringLiteral("t2"), QStringLiteral("t3"), 99, true, false, QStringLiteral("cur"), 5);
    ASSERT_EQ(request.length(), 19);
    EXPECT_EQ(request.at(0).toString(), QStringLiteral("CNDMV"));
    EXPECT_EQ(request.at(2), Variant(5));
    EXPECT_EQ(request.at(3), Variant(false));
    EXPECT_EQ(request.at(4).toString(), QStringLiteral("cur"));
    EXPECT_EQ(request.at(7), Variant(99));
    EXPECT_EQ(request.at(9), Variant(true));
    EXPECT_EQ(request.at(10), Variant(7));
    EXPECT_EQ(request.at(11).toString(), QStringLiteral("t3"));
    EXPECT_EQ(request.at(13).toString(), QStringLiteral("t1"));
    EXPECT_EQ(request.at(14).toString(), QStringLiteral("LIM"));
    EXPECT_TRUE(request.at(17).isObject());
    EXPECT_EQ(request.at(18).toString(), QStringLiteral("KL"));
    // The service's return value is handed back through result.
    EXPECT_EQ(result.at(0).at(1).toString(), QStringLiteral("网络招聘"));
}

// In lookup mode 1 the broker calls no service. It instead leaves a 14-element parameter list on
// the form, whose last element is 9.
TEST_F(BrokersTest, LookupWhileCollectingParametersCallsNoService)
{
    brokers->AttachServices();
    host.lookup->clearLog();
    form->SetLookupMode(1);
    Variant result;
    brokers->LookupData(QStringLiteral("CMSMV"), QStringLiteral("01"), result);
    EXPECT_TRUE(host.lookup->log.isEmpty());
    EXPECT_EQ(form->LookupParams().length(), 14);
    EXPECT_EQ(form->LookupParams().at(13).toString(), QStringLiteral("9"));
}

// ExecWork's negative result is returned as is and shown once. The text puts the program name,
// read through GETCOUNTER, in brackets before a fixed sentence and ends with a blank.
TEST_F(BrokersTest, RunProgramFailureShowsItsTemplate)
{
    brokers->AttachServices();
    host.messages.insert(QStringLiteral("E000032"), QStringLiteral("%s"));
    host.manager->onValue(QStringLiteral("ExecWork"), -5);
    host.counter->onValue(QStringLiteral("GETCOUNTER"),
                          Variant::fromList({Variant::fromList({QStringLiteral("面试"), QString()})}));
    Variant result;
    EXPECT_EQ(brokers->RunProgram(QStringLiteral("CNDI03"), QStringLiteral("p"), true, result), -5);
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_EQ(dialogs.texts().first(), QStringLiteral("[面试]作业程序无运行作业权限! "));
    // Argument 0 carries the user, company, program and the form's window id.
    const VariantList exec = lastCall(*host.manager, QStringLiteral("ExecWork"));
    EXPECT_EQ(exec.value(0), Variant::fromList({QStringLiteral("KL"), QStringLiteral("C1"), QStringLiteral("CNDI03"),
                                                qint64(form->winId())}));
    EXPECT_EQ(exec.value(2), Variant::fromList({0, 4, Variant()}));
    EXPECT_EQ(exec.value(3), Variant(2));
}

// The type letter picks the kind, buttons and template. E, C and X use their own message ids,
// while T reuses the E template and adds a question asking whether to continue. The arguments fill
// %s, one blank is appended and Chinese captions are supplied. The form's after-message hook runs
// once per message, four times in all.
TEST_F(BrokersTest, MessageTypesChooseKindButtonsAndLookup)
{
    struct Case {
        QString type;
        DialogKind kind;
        QList<DialogButton> buttons;
        QString text;
    };
    host.messages = {{QStringLiteral("E000001"), QStringLiteral("[%s]不可为空")},
                     {QStringLiteral("C000001"), QStringLiteral("确定删除?")},
                     {QStringLiteral("X000001"), QStringLiteral("plain")}};
    using B = DialogButton;
    const Case cases[] = {
            {QStringLiteral("E"), DialogKind::Error, {B::Ok}, QStringLiteral("[姓名]不可为空 ")},
            {QStringLiteral("C"), DialogKind::Warning, {B::Ok, B::Cancel}, QStringLiteral("确定删除? ")},
            {QStringLiteral("T"), DialogKind::Error, {B::Yes, B::No, B::Cancel, B::YesToAll},
             QStringLiteral("[姓名]不可为空 \r\n是否继续?")},
            {QStringLiteral("X"), DialogKind::Plain, {B::Ok}, QStringLiteral("plain ")},
    };
    for (const Case &c : cases) {
        dialogs.clear();
        brokers->ShowMessageId(c.type, QStringLiteral("000001"), {QStringLiteral("姓名")});
        ASSERT_EQ(dialogs.messages().size(), 1) << c.type.toStdString();
        const MessageDialogRequest &r = dialogs.messages().first().request;
        EXPECT_EQ(r.kind, c.kind) << c.type.toStdString();
        EXPECT_EQ(r.buttons, c.buttons) << c.type.toStdString();
        EXPECT_EQ(r.text, c.text) << c.type.toStdString();
        // The Ok caption is read when present, otherwise the Yes caption.
        EXPECT_EQ(r.buttonCaptions.value(B::Ok, r.buttonCaptions.value(B::Yes)),
                  c.buttons.first() == B::Ok ? QStringLiteral("确定") : QStringLiteral("是(&Y)"));
    }
    EXPECT_EQ(form->afterMessageCalls, 4);
}

// A refused W message throws EAbort only when the abort argument is true; otherwise the answer is
// returned.
TEST_F(BrokersTest, RefusedWarningAbortsOnlyWhenAsked)
{
    dialogs.answer(mrCancel);
    EXPECT_THROW(brokers->ShowMessageId(QStringLiteral("W"), QStringLiteral("000001"), {}, true), EAbort);
    dialogs.answer(mrCancel);
    EXPECT_EQ(brokers->ShowMessageId(QStringLiteral("W"), QStringLiteral("000001"), {}, false), mrCancel);
    dialogs.answer(mrOk);
    EXPECT_EQ(brokers->ShowMessageId(QStringLiteral("W"), QStringLiteral("000001"), {}, true), mrOk);
}

// Under the GBK system page the request carries charset 134 and Chinese captions. Display page 437
// leaves the captions empty. Display page 950 with conversion mode 2 converts text and captions to
// traditional Chinese, uses charset 136 and indents the text.
TEST_F(BrokersTest, DefaultButtonAndCaptionsFollowTheCodePages)
{
    // Without an explicit default argument, no default button is set.
    brokers->ShowMessageId(QStringLiteral("D"), QStringLiteral("000001"));
    EXPECT_FALSE(dialogs.messages().last().request.defaultButton.has_value()) << "D with default OK";
    brokers->ShowMessageId(QStringLiteral("C"), QStringLiteral("000001"), {}, false, DialogButton::Cancel);
    EXPECT_EQ(dialogs.messages().last().request.defaultButton, DialogButton::Cancel);
    EXPECT_EQ(dialogs.messages().last().request.fontCharset, 134);

    form->displayCodePage = QStringLiteral("437");
    brokers->ShowMessageId(QStringLiteral("C"), QStringLiteral("000001"));
    EXPECT_TRUE(dialogs.messages().last().request.buttonCaptions.isEmpty());

    form->displayCodePage = QStringLiteral("950");
    form->conversionMode = 2;
    brokers->ShowMessageId(QStringLiteral("T"), QStringLiteral("000001"));
    const MessageDialogRequest &r = dialogs.messages().last().request;
    EXPECT_EQ(r.buttonCaptions.value(DialogButton::Cancel), QStringLiteral("取消"));
    EXPECT_EQ(r.fontCharset, 136);
    EXPECT_TRUE(r.text.contains(QStringLiteral("是否繼續?")));
    EXPECT_TRUE(r.text.startsWith(QStringLiteral("     "))) << "four blanks for 950, one before the arguments";

    // The mode is set again before the E message, and its OK caption is converted as well.
    form->conversionMode = 2;
    brokers->ShowMessageId(QStringLiteral("E"), QStringLiteral("000001"));
    EXPECT_EQ(dialogs.messages().last().request.buttonCaptions.value(DialogButton::Ok), QStringLiteral("確定"));
}

namespace {
// A traditional-Chinese display whose conversions are the module's own.
class TraditionalForm : public TfrmVoredir
{
public:
    quint8 FormConversionMode() const override { return 2; }
    QString DisplayCodePage() const override { return QStringLiteral("950"); }
    QString SystemCodePage() const override { return QStringLiteral("936"); }
};
} // namespace

// Message dialogs convert by the shipped character table, which differs from
// the general translator: 头发 is 頭發 there, not 頭髮.
TEST_F(BrokersTest, TraditionalMessagesUseTheCharacterTable)
{
    host.messages.insert(QStringLiteral("E000001"), QStringLiteral("头发"));
    const QString client = host.installation->filePath(QStringLiteral("client/"));
    struct Case {
        const char *name;
        bool tableShipped;
        QStringList shown;
    };
    const Case cases[] = {
            {"tableShipped", true, {QStringLiteral("頭發") + QString(11, QLatin1Char(' '))}},
            // Told at every conversion: the text's and the OK button's.
            {"tableMissing", false,
             {QStringLiteral("Can't find file Language !!"), QStringLiteral("Can't find file Language !!"),
              QStringLiteral("头发") + QString(11, QLatin1Char(' '))}},
    };
    for (const Case &c : cases) {
        // Unload drops the table loaded by the previous case, so this case reads the file as it
        // now stands on disk.
        CharTable::Unload();
        QFile::remove(client + QStringLiteral("Language"));
        if (c.tableShipped)
            ASSERT_TRUE(QFile::copy(QStringLiteral(TESSARO_CLIENT_DIR "/Language"), client + QStringLiteral("Language")));
        // Released with Free at the end of each case, as the fixture's own form is in TearDown.
        auto *traditional = new TraditionalForm;
        dialogs.clear();
        traditional->Brokers()->ShowMessageId(QStringLiteral("E"), QStringLiteral("000001"));
        EXPECT_EQ(dialogs.texts(), c.shown) << c.name;
        if (c.tableShipped)
            EXPECT_EQ(dialogs.messages().last().request.buttonCaptions.value(DialogButton::Ok), QStringLiteral("確定"));
        traditional->Free();
    }
    CharTable::Unload();
}

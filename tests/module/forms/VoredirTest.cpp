/*
 * Tests for the base window TfrmVoredir. The first two tests check its static helpers: turning a
 * module file name into a program code, and a program code into a help base. The rest use a
 * fixture that fills a FakeHost with scripted answers and builds a TestForm on it before each
 * test. Those tests drive hosting detection, the caption, start parameters, keys, help, rights,
 * code-page conversion, containment of errors and language packages. The fixture's host, dialogs
 * and form are shared by every step of a test, and the host's answers must be registered before
 * the form that uses them is made or started.
 */
#include "forms/VoredirCF.h"

#include "core/CodePage.h"
#include "core/Exception.h"
#include "localisation/CodeConverter.h"
#include "localisation/LanguageController.h"
#include "support/ScriptedDialogs.h"
#include "support/TestForm.h"

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTableWidget>
#include <QStyle>
#include <QTest>
#include <QToolTip>

#include <stdexcept>

#include "data/ClientDataSet.h"
#include "data/Field.h"

using namespace tessaro;

TEST(Voredir, ProgramCodeOfModuleFileNames)
{
    // Each pair is a file name and the code expected from it. Case is folded to upper, a directory
    // prefix and a trailing C before the extension are dropped, and names like helm.so or one
    // without a dot give an empty code.
    const QPair<QString, QString> cases[] = {
            {QStringLiteral("cndi02c.dll"), QStringLiteral("CNDI02")},
            {QStringLiteral("/opt/tessaro/CNDI02C.so"), QStringLiteral("CNDI02")},
            {QStringLiteral("CNDI02.exe"), QStringLiteral("CNDI02")},
            {QStringLiteral("helm.so"), QString()},
            {QStringLiteral("nodot"), QString()},
    };
    // The file name is streamed into the failure so a broken pair can be told apart in a loop.
    for (const auto &c : cases)
        EXPECT_EQ(TfrmVoredir::ProgramCodeOf(c.first), c.second) << c.first.toStdString();
}

TEST(Voredir, HelpBaseTopics)
{
    // The expected bases are taken as given; CNDR02 and the bare CND must yield an empty base.
    const QPair<QString, QString> cases[] = {
            {QStringLiteral("CNDQ01"), QStringLiteral("1401")}, {QStringLiteral("CNDI02"), QStringLiteral("1102")},
            {QStringLiteral("CNDA07"), QStringLiteral("6407")}, {QStringLiteral("CNDM11"), QStringLiteral("8411")},
            {QStringLiteral("CNDR02"), QString()},               {QStringLiteral("CND"), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TfrmVoredir::HelpBaseOf(c.first), c.second) << c.first.toStdString();
}

namespace {
// Each test gets a fresh host, a fresh dialog recorder and a newly built form.
class VoredirFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // TearDown resets the system code page to 0, so every test starts from GBK whatever an
        // earlier test set.
        CodePage::setSystem(CodePage::GBK);
        // The registered text lets the four-element start test compare the message it shows word
        // for word.
        host.messages.insert(QStringLiteral("E000038"), QStringLiteral("参数不足"));
        // An empty answer lets F1 reach the host and be logged without raising.
        host.manager->onValue(QStringLiteral("CallHelp"), Variant());
        // A 2×1 table answers GetSysInfo; its second cell is the company name that the caption
        // test expects in brackets after the program name.
        Variant table = Variant::array2(2, 1);
        table.at(0, 0) = QStringLiteral("ORV002");
        table.at(1, 0) = QStringLiteral("总公司");
        host.counter->onValue(QStringLiteral("GetSysInfo"), table);
        // The validator stub writes the program name and the report program into argument 4. The
        // caption test reads both back through the title and ReportProgram.
        host.validator->on(QStringLiteral("CheckValue"), [](VariantList &args) {
            args[4] = Variant::fromList({QStringLiteral("录入人才库基本信息"), QStringLiteral("CNDR02")});
            return Variant(true);
        });
        // The form is built only after every stub above is in place.
        form = makeTestForm(host);
        // A hosted shared-library path: the program code CNDI02 comes from it, and the hosting
        // test shows that a .so name counts as hosted.
        form->SetModuleFileName(QStringLiteral("/opt/tessaro/CNDI02C.so"));
        // Anything shown while the form was being built is dropped, so tests see only their own
        // messages.
        dialogs.clear();
    }
    void TearDown() override
    {
        // form is a QPointer and is null once the window has been deleted, so Free is called only
        // on a live form.
        if (form)
            form->Free();
        CodePage::setSystem(0);
    }

    // Builds the start array from the first elements entries of values, so elements must be
    // between zero and five.
    Variant startArray(int elements)
    {
        Variant a = Variant::array(elements);
        // Four elements leave out the last entry; the hosted start test expects that to be refused
        // with E000038.
        const Variant values[] = {QStringLiteral("KL"), QStringLiteral("C1"), QStringLiteral("DB1"), 0, QString()};
        for (int i = 0; i < elements; ++i)
            a[i] = values[i];
        return a;
    }

    ScriptedDialogs dialogs;
    FakeHost host;
    QPointer<TestForm> form;
};
} // namespace

namespace {
// The intervals of the timers the tool-tip window runs: its display time is one.
QList<qint64> toolTipTimers()
{
    // Only the visible window named qtooltip_label, the label QToolTip shows, is searched; its
    // registered timers include the one that hides it after the display time.
    QList<qint64> intervals;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (window->objectName() != QLatin1String("qtooltip_label") || !window->isVisible())
            continue;
        const auto timers = QAbstractEventDispatcher::instance()->registeredTimers(window);
        for (const auto &timer : timers)
            intervals << qint64(timer.interval);
    }
    return intervals;
}
} // namespace

TEST_F(VoredirFormTest, HintsAppearQuicklyAndStayLong)
{
    // A hint must appear 100 ms after the pointer rests.
    EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 100);

    auto *edit = new QLineEdit(form);
    edit->setToolTip(QStringLiteral("候选人编号"));
    auto *own = new QLineEdit(form);
    own->setToolTip(QStringLiteral("自有时间"));
    // A control with its own duration keeps it; the other one gets the window's long default.
    own->setToolTipDuration(3000);
    form->show();
    // The window must be active, otherwise QToolTip may decline to show the text.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    const struct {
        QLineEdit *control;
        qint64 displayTime;
    } cases[] = {{edit, 500000}, {own, 3000}};
    for (const auto &c : cases) {
        // Hiding first keeps the previous hint's timers out of the next count.
        QToolTip::hideText();
        // A help event sent straight to the control shows the hint without waiting for the
        // pointer.
        QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), c.control->mapToGlobal(QPoint(2, 2)));
        QCoreApplication::sendEvent(c.control, &help);
        ASSERT_TRUE(QToolTip::isVisible()) << c.control->toolTip().toStdString();
        EXPECT_EQ(QToolTip::text(), c.control->toolTip());
        EXPECT_TRUE(toolTipTimers().contains(c.displayTime)) << c.control->toolTip().toStdString();
    }
    QToolTip::hideText();
}

TEST_F(VoredirFormTest, ModuleFileWithExeExtensionIsNotHosted)
{
    // An .exe extension in any letter case marks a stand-alone start.
    for (const char *name : {"CNDI02.Exe", "CNDI02.EXE", "cndi02.exe"}) {
        form->SetModuleFileName(QLatin1String(name));
        EXPECT_FALSE(form->IsHosted()) << name;
    }
    form->SetModuleFileName(QStringLiteral("CNDI02C.so"));
    EXPECT_TRUE(form->IsHosted());
}

TEST_F(VoredirFormTest, CaptionIsProgramNameAndCompanySetting)
{
    // A full five-element array, so no shortage message is expected.
    Variant start = startArray(5);
    ASSERT_TRUE(form->InitWithParams(start));
    // The program name from CheckValue, followed by the company from GetSysInfo in brackets.
    EXPECT_EQ(form->windowTitle(), QStringLiteral("录入人才库基本信息[总公司]"));
    EXPECT_EQ(form->ReportProgram(), QStringLiteral("CNDR02"));
    // Derived from the module file name set in SetUp.
    EXPECT_EQ(form->Brokers()->ProgramCode(), QStringLiteral("CNDI02"));
    EXPECT_EQ(form->ProductId(), 7);
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

TEST_F(VoredirFormTest, HostedStartWithFourElementsShowsMessageAndCloses)
{
    form->show();
    Variant start = startArray(4);
    // The call still returns true; the refusal comes as a message and a posted close.
    ASSERT_TRUE(form->InitWithParams(start));
    // The dialog text is the registered message followed by a single space.
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("参数不足 ")});
    // The close is posted, not immediate: without this event pass the window would still be
    // visible.
    QCoreApplication::processEvents();
    EXPECT_FALSE(form->isVisible()) << "the posted close request closed the form";
}

TEST_F(VoredirFormTest, EnterMovesOnExceptInsideAGrid)
{
    auto *first = new QLineEdit(form);
    auto *second = new QLineEdit(form);
    auto *grid = new QTableWidget(2, 2, form);
    // A fixed tab order makes the target of Enter predictable: first, then second, then the grid.
    QWidget::setTabOrder(first, second);
    QWidget::setTabOrder(second, grid);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    first->setFocus();
    // Enter in a plain editor acts like Tab.
    QTest::keyClick(first, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), second);

    grid->setFocus();
    // With a current cell the grid handles Enter itself, so focus must stay on it.
    grid->setCurrentCell(0, 0);
    QTest::keyClick(grid, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), grid) << "the grid keeps Enter";
}

TEST_F(VoredirFormTest, F1AsksTheHostForTheFieldTopic)
{
    Variant start = startArray(5);
    // Starting sets the program code that the help topic is built from; the return value is not
    // needed here.
    form->InitWithParams(start);
    auto *edit = new QLineEdit(form);
    // The F1 handler reads these two properties to choose the field's topic.
    edit->setProperty("dataSetName", QStringLiteral("cdsMain"));
    edit->setProperty("dataField", QStringLiteral("TA005"));
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    edit->setFocus();
    // Only the call made by F1 is counted after this.
    host.manager->clearLog();
    QTest::keyClick(edit, Qt::Key_F1);
    ASSERT_EQ(host.manager->calls.size(), 1);
    EXPECT_EQ(host.manager->log.first().left(8), QStringLiteral("CallHelp"));
    // One argument: a list of the module prefix and the topic string.
    EXPECT_EQ(host.manager->calls.first().value(0), Variant::fromList({QStringLiteral("CND"), QStringLiteral("11021005")}));
}

TEST_F(VoredirFormTest, ExtraRightsEnableByExactY)
{
    auto *x = new QCheckBox(form);
    x->setObjectName(QStringLiteral("X"));
    auto *z = new QCheckBox(form);
    z->setObjectName(QStringLiteral("Z"));
    // In the extra-rights string only an exact upper-case Y enables a control: X becomes enabled
    // and Z, given lower-case n, does not. The string also carries an empty entry and an entry
    // with no name.
    form->Rights().SetRights(QStringLiteral("A,N,N,XYYYYYYYY"), {}, QStringLiteral("X=Y;;=N;Z=n"));
    // X starts disabled so that its enabling can only come from DeriveCommandRights.
    x->setEnabled(false);
    form->DeriveCommandRights();
    EXPECT_TRUE(x->isEnabled());
    EXPECT_FALSE(z->isEnabled());
}

TEST_F(VoredirFormTest, LookupRequestEventsReachTheHandlers)
{
    auto *edit = new QLineEdit(form);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    // A non-zero mode shows that the F2 request resets it to zero.
    form->SetLookupMode(2);
    // Sent synchronously, so the mode and focus can be checked right after.
    LookupRequestEvent request(LookupRequestEvent::F2, edit);
    QCoreApplication::sendEvent(form, &request);
    EXPECT_EQ(form->LookupMode(), 0) << "F2 request resets the lookup mode";
    EXPECT_EQ(QApplication::focusWidget(), edit);
}

TEST_F(VoredirFormTest, TraditionalDisplayConvertsLabelsAndStoredText)
{
    // The code page and client configuration must be set before the form is made, so the form from
    // SetUp is replaced.
    form->Free();
    CodePage::setSystem(CodePage::Big5);
    // The interface uses traditional characters (950) while the data stays simplified (936).
    host.writeClientConfig("[CodePage]\nUICodePage=950\nDBCodePage=936\n");
    form = makeTestForm(host);
    form->SetModuleFileName(QStringLiteral("/opt/tessaro/CNDI02C.so"));
    // Placed under the form's data module; the assertions show that starting converts its fields.
    auto *dataSet = new tessaro::ClientDataSet(form->DataModule());
    dataSet->addField(QStringLiteral("TA003"), tessaro::FieldType::String, 10).setDisplayLabel(QStringLiteral("录入姓名"));
    dataSet->addField(QStringLiteral("TA045"), tessaro::FieldType::Float);
    dataSet->createDataSet();
    dataSet->append();
    // Stored in simplified characters before starting; only the display is converted.
    dataSet->fieldByName(QStringLiteral("TA003")).setAsString(QStringLiteral("张三"));

    Variant start = startArray(5);
    ASSERT_TRUE(form->InitWithParams(start));
    tessaro::Field &name = dataSet->fieldByName(QStringLiteral("TA003"));
    EXPECT_EQ(name.displayLabel(), QStringLiteral("錄入姓名"));
    EXPECT_EQ(name.displayText(), QStringLiteral("張三"));
    // Typed text is stored in simplified form, so text already simplified stays as it is.
    name.setText(QStringLiteral("李四"));
    EXPECT_EQ(name.asString(), QStringLiteral("李四")) << "stored in the data's simplified characters";
    name.setText(QStringLiteral("張三"));
    EXPECT_EQ(name.asString(), QStringLiteral("张三"));
    // A float field gets no get-text handler, so its text is not converted.
    EXPECT_FALSE(dataSet->fieldByName(QStringLiteral("TA045")).onGetText()) << "numbers keep their own text";
}

TEST_F(VoredirFormTest, RightsComeFromTheServerSettings)
{
    struct Case {
        const char *name;
        QString settings;
        QStringList messages;
        bool canAdd, canDelete;
    };
    // The message used when the settings carry no POWER_DATA line.
    host.messages.insert(QStringLiteral("E000004"), QStringLiteral("无权限资料"));
    // noDelete differs from fullRights in one letter, and that alone turns off delete. emptyPower
    // has no POWER_DATA at all and shows E000004.
    const Case cases[] = {
            {"fullRights", QStringLiteral("POWER_DATA=A,N,N,XYYYYYYYYYYY\nUSER_GROUP=G1\nSYS=1"), {}, true, true},
            {"noDelete", QStringLiteral("POWER_DATA=A,N,N,XYNYYYYYYYYY"), {}, true, false},
            {"emptyPower", QStringLiteral("USER_GROUP=G1"), {QStringLiteral("无权限资料 ")}, false, false},
    };
    // The same form is restarted for each case, so every start reads the settings anew.
    for (const Case &c : cases) {
        dialogs.clear();
        host.server->onValue(QStringLiteral("SvrData"), c.settings);
        Variant start = startArray(5);
        ASSERT_TRUE(form->InitWithParams(start)) << c.name;
        EXPECT_EQ(dialogs.texts(), c.messages) << c.name;
        form->DeriveCommandRights();
        EXPECT_EQ(form->Rights().CanAdd(), c.canAdd) << c.name;
        EXPECT_EQ(form->Rights().CanDelete(), c.canDelete) << c.name;
        EXPECT_EQ(form->SqlType(), 1) << c.name;
    }
    // The last case sets USER_GROUP=G1, and that is what the brokers hold after the loop.
    EXPECT_EQ(form->Brokers()->UserGroup(), QStringLiteral("G1"));
}

namespace {
// Records the command flags every time the commands are brought up to date.
class CommandProbeForm : public TestForm
{
public:
    using TestForm::TestForm;
    void UpdateCommands() override
    {
        TestForm::UpdateCommands();
        const TProgramRights &r = Rights();
        // Each flag is 1 or 0, in the order query, add, edit, delete, print, so one call yields a
        // string like 11101.
        seen << QStringLiteral("%1%2%3%4%5").arg(r.CanQuery()).arg(r.CanAdd()).arg(r.CanEdit()).arg(r.CanDelete()).arg(r.CanPrint());
    }
    QStringList seen;
};
} // namespace

// Loading the rights brings the commands in line without anybody asking.
TEST_F(VoredirFormTest, LoadedRightsReachTheCommands)
{
    host.messages.insert(QStringLiteral("E000004"), QStringLiteral("无权限资料"));
    struct Case {
        const char *name;
        QString settings;
        QString flags; // query, add, edit, delete, print
    };
    const Case cases[] = {
            {"noDelete", QStringLiteral("POWER_DATA=A,N,N,XYNYYYYYYYYY"), QStringLiteral("11101")},
            {"onlyAdd", QStringLiteral("POWER_DATA=A,N,N,NNNNNNNNY"), QStringLiteral("11000")},
            {"emptyPower", QStringLiteral("USER_GROUP=G1"), QStringLiteral("00000")},
    };
    for (const Case &c : cases) {
        // A new window per case keeps seen limited to that case's updates.
        auto *probe = new CommandProbeForm(host);
        probe->SetModuleFileName(QStringLiteral("/opt/tessaro/CNDI02C.so"));
        host.server->onValue(QStringLiteral("SvrData"), c.settings);
        probe->seen.clear();
        Variant start = startArray(5);
        ASSERT_TRUE(probe->InitWithParams(start)) << c.name;
        // Loading the rights must bring the commands up to date without the test calling
        // UpdateCommands.
        ASSERT_FALSE(probe->seen.isEmpty()) << c.name << ": the commands were not brought up to date";
        // The last update reflects the final rights.
        EXPECT_EQ(probe->seen.last(), c.flags) << c.name;
        probe->Free();
    }
}

// The server answers a refused session with a result, not with an error;
// reading its settings afterwards would raise.
TEST_F(VoredirFormTest, RefusedSessionLoadsNoRightsAndRaisesNothing)
{
    // Connect answers with a result rather than raising, and SvrData then raises as though never
    // connected.
    host.server->onValue(QStringLiteral("Connect"), 1);
    host.server->on(QStringLiteral("SvrData"), [](VariantList &) -> Variant {
        throw Exception(QStringLiteral("Not connected: call Connect first"));
    });
    // A stand-alone start reports a failure in an error box and closes.
    form->Free();
    dialogs.clear();
    // The form is rebuilt so that construction itself runs against the refused session.
    form = makeTestForm(host);
    EXPECT_TRUE(dialogs.messages().isEmpty());
    EXPECT_FALSE(form->ClosePending());
    // Nothing was loaded, so the rights keep their initial set.
    EXPECT_EQ(form->Rights().RightsSet(), TProgramRights::InitialSet()) << "no rights loaded, the initial set stays";

    form->SetModuleFileName(QStringLiteral("/opt/tessaro/CNDI02C.so"));
    Variant start = startArray(5);
    bool initialised = false;
    // Starting must swallow the SvrData error, still return true and show nothing.
    EXPECT_NO_THROW(initialised = form->InitWithParams(start));
    EXPECT_TRUE(initialised);
    EXPECT_TRUE(dialogs.messages().isEmpty());
}

namespace {
// A window whose commands fail on request.
class FailingForm : public TestForm
{
public:
    using TestForm::TestForm;
    // Each hook runs the injected failure first and then the base behaviour; with no failure set
    // the window behaves as usual.
    void HandleF2(int &key, QWidget *control) override
    {
        failIfAsked();
        TestForm::HandleF2(key, control);
    }
    // After showing there is no base step here, only the injected failure.
    void AfterShow() override { failIfAsked(); }

    std::function<void()> failure;

protected:
    void FormClose(TCloseAction &action) override
    {
        failIfAsked();
        TestForm::FormClose(action);
    }

private:
    // An unset failure does nothing.
    void failIfAsked()
    {
        if (failure)
            failure();
    }
};
} // namespace

// Whatever a command raises is shown and the window, with the host, runs on.
TEST_F(VoredirFormTest, CommandErrorsAreShownAndTheWindowRunsOn)
{
    // With the message E000032 reduced to "%s", the shown text is the exception text alone,
    // followed by a space.
    host.messages.insert(QStringLiteral("E000032"), QStringLiteral("%s"));
    form->Free();
    auto *failing = new FailingForm(host);
    // The fixture's QPointer now tracks the failing window, so TearDown frees it.
    form = failing;
    form->SetModuleFileName(QStringLiteral("/opt/tessaro/CNDI02C.so"));
    Variant start = startArray(5);
    form->InitWithParams(start);
    auto *edit = new QLineEdit(form);
    auto *action = new QAction(form);
    // ConnectCommand routes the slot through the window's handling, so the exception from the menu
    // is shown instead of escaping.
    failing->ConnectCommand(action, &QAction::triggered, [] { throw std::runtime_error("menu failed"); });

    struct Case {
        const char *name;
        std::function<void()> failure;
        std::function<void()> trigger;
        QStringList shown;
    };
    const Case cases[] = {
            {"helpCallRaises",
             [] {},
             [&] {
                 // Help is replaced only when this case runs, so earlier cases keep the quiet
                 // stub.
                 host.manager->on(QStringLiteral("CallHelp"), [](VariantList &) -> Variant {
                     throw EOleError(QStringLiteral("help is not installed"));
                 });
                 QTest::keyClick(edit, Qt::Key_F1);
             },
             {QStringLiteral("help is not installed ")}},
            {"keyCommandRaises",
             [] { throw Exception(QStringLiteral("lookup failed")); },
             [&] { QTest::keyClick(edit, Qt::Key_F2); },
             {QStringLiteral("lookup failed ")}},
            {"lookupRequestRaises",
             [] { throw std::runtime_error("request failed"); },
             [&] {
                 // The lookup request goes straight to the form, where the failure raises inside
                 // its F2 handling.
                 LookupRequestEvent request(LookupRequestEvent::F2, edit);
                 QCoreApplication::sendEvent(form, &request);
             },
             {QStringLiteral("request failed ")}},
            {"silentAbort", [] { tessaro::Abort(); }, [&] { QTest::keyClick(edit, Qt::Key_F2); }, {}},
            {"menuItemRaises", [] {}, [&] { action->trigger(); }, {QStringLiteral("menu failed ")}},
            {"closeHandlerRaises",
             [] { throw Exception(QStringLiteral("cannot disconnect")); },
             [&] { form->close(); },
             {QStringLiteral("cannot disconnect ")}},
    };
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    // Every case refocuses the editor and clears the dialogs; no exception may escape and the
    // window must stay visible.
    for (const Case &c : cases) {
        edit->setFocus();
        failing->failure = c.failure;
        dialogs.clear();
        EXPECT_NO_THROW(c.trigger()) << c.name;
        EXPECT_EQ(dialogs.texts(), c.shown) << c.name;
        EXPECT_TRUE(form && form->isVisible()) << c.name;
    }
    // Cleared so that later closing of the window runs without the injected failure.
    failing->failure = nullptr;
}

TEST_F(VoredirFormTest, ShowHandlerErrorIsShownAndWithoutTheCatalogueStillReadable)
{
    form->Free();
    auto *failing = new FailingForm(host);
    form = failing;
    // Set before the first show, so the after-show hook raises on it.
    failing->failure = [] { throw Exception(QStringLiteral("first show failed")); };
    dialogs.clear();
    EXPECT_NO_THROW(form->show());
    ASSERT_EQ(dialogs.messages().size(), 1);
    // A single error box is shown, and its text still contains the exception's message although
    // this test registers no catalogue text.
    EXPECT_EQ(dialogs.messages().first().request.kind, DialogKind::Error);
    EXPECT_TRUE(dialogs.texts().first().contains(QStringLiteral("first show failed")));
    EXPECT_TRUE(form->isVisible());
    failing->failure = nullptr;

    // The host's hide handler, chained in front of the form's, fails as well.
    form->setOnHide([](QObject *) { throw std::runtime_error("hide failed"); });
    dialogs.clear();
    EXPECT_NO_THROW(form->hide());
    // The hide handler's text is shown with no trailing space.
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("hide failed")});
    // Cleared so later hiding of the window does not raise.
    form->setOnHide(nullptr);
}

// A package sets the published properties of the window and its controls,
// never the language machinery or the form's own state.
TEST_F(VoredirFormTest, PackagesReachOnlyTheWindowAndItsControls)
{
    auto *edit = new QLineEdit(form);
    // The package addresses this control by name.
    edit->setObjectName(QStringLiteral("edTA001"));
    // The package is read from client/MultiLanguage/CHS/ in the fake installation and named after
    // the window class.
    const QString folder = host.installation->filePath(QStringLiteral("client/MultiLanguage/CHS/"));
    QDir().mkpath(folder);
    QFile package(folder + QStringLiteral("TfrmVoredir.Lng"));
    ASSERT_TRUE(package.open(QIODevice::WriteOnly));
    package.write("<TfrmVoredir Caption=\"Translated\" AllowedOperations=\"0\" startText=\"(1=1)\" ResultCode=\"9\""
                  " ResultValue=\"x\" RunMode=\"3\" ModuleFileName=\"/tmp/other.exe\" LangController.Active=\"False\""
                  " KlConverter.DesignType=\"dtServer\">"
                  "<LangController Active=\"False\" LangPackageName=\"TKLForm\" ExcludeControls=\"edTA001\"/>"
                  "<KlConverter DesignType=\"dtServer\"/>"
                  "<edTA001 Hint=\"Candidate number\" objectName=\"edOther\"/>"
                  "</TfrmVoredir>");
    package.close();
    // Set before loading so the test can show that the package's values for these properties are
    // ignored.
    form->SetStartText(QStringLiteral("(TA001='A')"));
    form->SetRunMode(1);
    // The package's Caption and Hint apply; every other attribute it carries must be left out.
    form->LoadFormLanguage(form);

    EXPECT_EQ(form->windowTitle(), QStringLiteral("Translated"));
    EXPECT_EQ(edit->toolTip(), QStringLiteral("Candidate number"));
    // The control keeps its name even though the package tries to rename it.
    EXPECT_EQ(edit->objectName(), QStringLiteral("edTA001")) << "controls are found by their names";
    EXPECT_EQ(form->AllowedOperations(), TfrmVoredir::AllOperations);
    EXPECT_EQ(form->StartText(), QStringLiteral("(TA001='A')"));
    EXPECT_EQ(form->ResultCode(), 0);
    EXPECT_TRUE(form->ResultValue().isEmpty());
    EXPECT_EQ(form->RunMode(), 1);
    EXPECT_EQ(form->ModuleFileName(), QStringLiteral("/opt/tessaro/CNDI02C.so"));
    // The package's LangController settings change neither its name nor its active state nor its
    // exclusions.
    EXPECT_EQ(form->LangController()->LangPackageName(), QStringLiteral("TfrmVoredir"));
    EXPECT_TRUE(form->LangController()->Active());
    EXPECT_TRUE(form->LangController()->ExcludeControls().isEmpty());
    // KlConverter keeps dtClient although the package asks for dtServer.
    EXPECT_EQ(form->KlConverter()->DesignType(), TCodeConverter::dtClient);
}

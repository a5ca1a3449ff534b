// Drives the real CNDI02C.so through GetController, as the host does.

#include "controller/DLLBaseController.h"
#include "core/Automation.h"
#include "core/Exception.h"
#include "support/FakeHost.h"
#include "support/ScriptedDialogs.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLibrary>
#include <QPointer>
#include <QWidget>

#include <memory>

using namespace tessaro;

namespace {

// Loads the module's shared library once and gets controllers from its exported GetController
// entry, then drives them as the host does. SetUp builds a fresh controller for each test, and
// tests inside loops call it again for each case. init hands the controller a host object whose
// DependencyVersion property InitForm checks, and after that tests change run modes, start
// conditions, visibility and closing. Every notification code is recorded in order, so tests
// compare exact sequences. The form is found again from its native handle, and its Qt properties
// show what the controller passed on.
const QString sProgramTooOld = QStringLiteral("This program's version is too old, please update.");
// Both host-too-old texts differ only in their final punctuation; the one ending in '!' is shown
// last in every mismatch case and also starts the raised error.
const QString sHostTooOld = QStringLiteral("HelmWorkCenter version too old,please update.");
const QString sHostTooOldFinal = QStringLiteral("HelmWorkCenter version too old,please update!");

// Automation object with a single DependencyVersion property; the lambda captures the version by
// copy, so every read returns the value given at construction in whatever Variant type it was
// given, integer or floating.
class VersionHost : public DispatchObject
{
public:
    explicit VersionHost(const Variant &version)
    {
        addProperty(QStringLiteral("DependencyVersion"), [version] { return Variant(version); });
    }
};

// The QLibrary is static, so the library is loaded once per test process and stays loaded across
// tests; a load failure is recorded but the resolve result is still returned, and SetUp's
// ASSERT_NE stops the test when it is null.
GetControllerFunc getController()
{
    static QLibrary library(QStringLiteral(CNDI02C_PATH));
    if (!library.isLoaded() && !library.load())
        ADD_FAILURE() << library.errorString().toStdString();
    return reinterpret_cast<GetControllerFunc>(library.resolve("GetController"));
}

// Builds the start array InitForm takes; a count under five keeps only the leading values, and
// slots beyond five stay default. The first two values come back as session info elements 0 and 1.
Variant startArray(int elements = 5)
{
    Variant a = Variant::array(elements);
    const Variant values[] = {QStringLiteral("KL"), QStringLiteral("OWJnez49"), QStringLiteral("OWJnez49"), 0,
                              QString()};
    for (int i = 0; i < elements && i < 5; ++i)
        a[i] = values[i];
    return a;
}

// Flushes pending deleteLater requests, so that a form closed by the user is destroyed and its
// destroy notification is recorded before the test checks the list.
void processDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

class ControllerTest : public ::testing::Test
{
protected:
    // Also called by hand inside case loops, so it first detaches OnNotify from any earlier
    // controller before destroying it; otherwise notifications raised while the old form is torn
    // down would be added to the freshly cleared list.
    void SetUp() override
    {
        GetControllerFunc get = getController();
        ASSERT_NE(get, nullptr);
        if (controller)
            controller->OnNotify = nullptr;
        controller.reset();
        notifications.clear();
        controller.reset(get());
        // The callback captures the new controller's pointer, so each notification is checked to
        // come from this controller and not from a leftover one.
        controller->OnNotify = [this, self = controller.get()](int code, TDLLBaseController *sender) {
            EXPECT_EQ(sender, self);
            notifications << code;
        };
    }

    // 8000 is the version the module accepts; InitForm returns 0 on success and throws on a
    // mismatch, which the ASSERT would not catch.
    void init(const Variant &version = 8000)
    {
        controller->HostObject = Variant(AutomationRef(std::make_shared<VersionHost>(version)));
        Variant start = startArray();
        ASSERT_EQ(controller->InitForm(start), 0);
    }

    // GetHandle returns a native window id, and QWidget::find maps it back to the form widget;
    // with no form this is null, so callers must init first.
    QWidget *form() const { return QWidget::find(WId(controller->GetHandle())); }
    QVariant formProperty(const char *name) const { return form()->property(name); }

    // Only detaches the callback; the unique_ptr then destroys the controller along with the
    // fixture, which also frees its form.
    void TearDown() override
    {
        if (controller)
            controller->OnNotify = nullptr;
    }

    // Records the module's message boxes in place of showing them, so tests can compare the texts.
    ScriptedDialogs dialogs;
    FakeHost services; // the application server and a client installation that names it
    // Notification codes in the order raised; SetUp clears it, and tests clear it again just
    // before the step they check.
    QList<int> notifications;
    std::unique_ptr<TDLLBaseController> controller;
};

} // namespace

// A successful init shows no messages, creates a hidden form with an empty title and a nonzero
// handle, raises ncCreated once, and starts with the full operation set 511.
TEST_F(ControllerTest, MatchingVersionCreatesTheFormHiddenAndNotifiesCreation)
{
    init();
    EXPECT_TRUE(dialogs.messages().isEmpty());
    EXPECT_FALSE(controller->IsFormFree());
    EXPECT_FALSE(controller->GetVisible());
    EXPECT_NE(controller->GetHandle(), 0u);
    EXPECT_EQ(controller->GetTitle(), QString());
    EXPECT_EQ(notifications, QList<int>{ncCreated});
    EXPECT_EQ(formProperty("AllowedOperations").toInt(), 511);
    EXPECT_TRUE(formProperty("ModuleFileName").toString().endsWith(QLatin1String("/CNDI02C.so")));
}

// 8000.0 matches like 8000, while 8000.4 and 7999.6 in the mismatch cases are refused, so the
// version check does not truncate fractions.
TEST_F(ControllerTest, WholeVersionReportedAsAFloatMatches)
{
    init(Variant(8000.0));
    EXPECT_TRUE(dialogs.messages().isEmpty());
    EXPECT_EQ(notifications, QList<int>{ncCreated});
}

// A higher version reports the program as too old and a lower one the host; in both, the '!' text
// comes last, and the raised message is that text followed by the first one shown. A host with no
// DependencyVersion member shows only the final text.
TEST_F(ControllerTest, VersionMismatchShowsMessagesAndRaises)
{
    struct Case {
        const char *name;
        AutomationRef host;
        QStringList messages;
        QString error;
    };
    const Case cases[] = {
            {"oneAbove", std::make_shared<VersionHost>(8001), {sProgramTooOld, sHostTooOldFinal},
             sHostTooOldFinal + sProgramTooOld},
            {"oneBelow", std::make_shared<VersionHost>(7999), {sHostTooOld, sHostTooOldFinal},
             sHostTooOldFinal + sHostTooOld},
            {"fractionAbove", std::make_shared<VersionHost>(8000.4), {sProgramTooOld, sHostTooOldFinal},
             sHostTooOldFinal + sProgramTooOld},
            {"fractionBelow", std::make_shared<VersionHost>(7999.6), {sHostTooOld, sHostTooOldFinal},
             sHostTooOldFinal + sHostTooOld},
            {"noMember", std::make_shared<DispatchObject>(), {sHostTooOldFinal}, QString()},
    };
    for (const Case &c : cases) {
        SetUp();
        dialogs.clear();
        controller->HostObject = Variant(c.host);
        Variant start = startArray();
        QString error;
        try {
            controller->InitForm(start);
            ADD_FAILURE() << c.name << ": no error";
        } catch (const Exception &e) {
            error = e.message();
        }
        EXPECT_EQ(dialogs.texts(), c.messages) << c.name;
        // The noMember case leaves the rest of the error open, so only the prefix and that
        // something follows it are checked.
        if (c.error.isEmpty())
            EXPECT_TRUE(error.startsWith(sHostTooOldFinal) && error.size() > sHostTooOldFinal.size()) << c.name;
        else
            EXPECT_EQ(error, c.error) << c.name;
        EXPECT_FALSE(notifications.contains(ncCreated)) << c.name;
        // The form stays until the host frees it.
        EXPECT_FALSE(controller->IsFormFree()) << c.name;
        // Freeing silently is what makes the form free; the next SetUp then replaces the
        // controller.
        controller->FreeForm(true);
        EXPECT_TRUE(controller->IsFormFree()) << c.name;
    }
}

// Flags only remove operations: 0xFF keeps all of 511 and 0x00 leaves 256. Each cleared flag drops
// one bit: without 0x08, 511 & ~2 = 509; without 0x02, 511 & ~8 = 503; without 0x04, 511 & ~4 =
// 507. Flag 0x01 alone gives 257.
TEST_F(ControllerTest, RunModeFlagsNarrowTheAllowedOperations)
{
    struct Case {
        const char *name;
        int flags;
        int allowed;
    };
    const Case cases[] = {
            {"allFlags", 0xFF, 511},
            {"noFlags", 0x00, 256},
            {"editClearDeleteSet", 0xFF & ~0x08, 511 & ~2},
            {"deleteClear", 0xFF & ~0x02, 511 & ~8},
            {"queryClear", 0xFF & ~0x04, 511 & ~4},
            {"onlyAdd", 0x01, 257},
    };
    for (const Case &c : cases) {
        SetUp();
        init();
        Variant parameter;
        EXPECT_EQ(controller->SetRunMode(0, c.flags, parameter), 0) << c.name;
        EXPECT_EQ(formProperty("AllowedOperations").toInt(), c.allowed) << c.name;
    }
}

// The second call with every flag still yields 509, so narrowing applies to the form's current set
// and is not recomputed from 511.
TEST_F(ControllerTest, FlagsNeverAddBackWhatWasRemoved)
{
    init();
    Variant parameter;
    controller->SetRunMode(0, 0xFF & ~0x08, parameter);
    controller->SetRunMode(0, 0xFF, parameter);
    EXPECT_EQ(formProperty("AllowedOperations").toInt(), 511 & ~2);
}

// Host modes 0, 1, 5, 7 and 8 pass through unchanged, 10 becomes 9, 12 and 13 become 10 and 11,
// and 6, 9, 11 and the unknown 99 fall back to 0. Only host modes 7, 8 and 10 keep the passed
// parameter as RunParam; every other case leaves it empty.
TEST_F(ControllerTest, HostModesMapToRunModes)
{
    struct Case {
        int hostMode;
        int runMode;
        bool keepsParameter;
    };
    const Case cases[] = {{0, 0, false}, {1, 1, false},  {5, 5, false},  {6, 0, false},   {7, 7, true},
                          {8, 8, true},  {9, 0, false},  {10, 9, true},  {11, 0, false},  {12, 10, false},
                          {13, 11, false}, {99, 0, false}};
    for (const Case &c : cases) {
        SetUp();
        init();
        Variant parameter = Variant::fromList({QStringLiteral("p")});
        EXPECT_EQ(controller->SetRunMode(c.hostMode, 0xFF, parameter), 0) << c.hostMode;
        EXPECT_EQ(formProperty("RunMode").toInt(), c.runMode) << c.hostMode;
        const Variant runParam = formProperty("RunParam").value<Variant>();
        EXPECT_EQ(runParam, c.keepsParameter ? parameter : Variant()) << c.hostMode;
    }
}

// Before InitForm no form exists: the int-returning calls report -1, the handle is 0, the form
// counts as free and the modal result is empty. SetVisible and FreeForm do nothing and raise no
// notification.
TEST_F(ControllerTest, OperationsWithoutAFormReportTheirEmptyResult)
{
    Variant v = Variant::fromList({0, QStringLiteral("c")});
    Variant info;
    EXPECT_EQ(controller->SetRunMode(1, 0xFF, v), -1);
    EXPECT_EQ(controller->SetStartCondition(v), -1);
    EXPECT_EQ(controller->GetSessionInfo(info), -1);
    EXPECT_EQ(controller->GetHandle(), 0u);
    EXPECT_FALSE(controller->GetVisible());
    EXPECT_TRUE(controller->IsFormFree());
    EXPECT_TRUE(controller->ShowFormModal().isEmpty());
    controller->SetVisible(true);
    controller->FreeForm(false);
    EXPECT_TRUE(notifications.isEmpty());
}

// A start condition is a two-element list. If its second element is a [text, value] list, both
// StartText and StartValue are set; if it is plain text, only StartText changes. A bare string,
// null or a one-element list is refused with -1.
TEST_F(ControllerTest, StartConditionForms)
{
    init();
    Variant pair = Variant::fromList({0, Variant::fromList({QStringLiteral("cond"), 5})});
    EXPECT_EQ(controller->SetStartCondition(pair), 0);
    EXPECT_EQ(formProperty("StartText").toString(), QStringLiteral("cond"));
    EXPECT_EQ(formProperty("StartValue").value<Variant>(), Variant(5));

    Variant plainText = Variant::fromList({0, QStringLiteral("(TA001='A')")});
    EXPECT_EQ(controller->SetStartCondition(plainText), 0);
    EXPECT_EQ(formProperty("StartText").toString(), QStringLiteral("(TA001='A')"));
    EXPECT_EQ(formProperty("StartValue").value<Variant>(), Variant(5)) << "start value unchanged";

    const Variant refused[] = {QStringLiteral("cond"), Variant::null(), Variant::fromList({0})};
    for (Variant value : refused)
        EXPECT_EQ(controller->SetStartCondition(value), -1) << value.debugString().toStdString();
}

// Session info is a one-dimensional array indexed 0 to 3. The first two elements echo the start
// array and the third is a fixed identifier; the fourth is not checked.
TEST_F(ControllerTest, SessionInfoHasFourElements)
{
    init();
    Variant info;
    ASSERT_EQ(controller->GetSessionInfo(info), 0);
    EXPECT_EQ(info.dimCount(), 1);
    EXPECT_EQ(info.lowBound(), 0);
    EXPECT_EQ(info.highBound(), 3);
    EXPECT_EQ(info.at(0).toString(), QStringLiteral("KL"));
    EXPECT_EQ(info.at(1).toString(), QStringLiteral("OWJnez49"));
    EXPECT_EQ(info.at(2).toString(), QStringLiteral("CNDI02"));
}

// A user close raises ncClose then ncDestroy once deferred deletes run. Host modes 7 and 8 leave
// ResultCode 1, while 0, 2 and 10 leave 2. Afterwards the form is free, so session info reports
// -1.
TEST_F(ControllerTest, UserCloseNotifiesCloseThenDestroyAndKeepsTheResult)
{
    struct Case {
        int hostMode;
        int resultCode;
    };
    for (const Case c : {Case{7, 1}, Case{8, 1}, Case{0, 2}, Case{2, 2}, Case{10, 2}}) {
        SetUp();
        init();
        Variant parameter;
        controller->SetRunMode(c.hostMode, 0xFF, parameter);
        controller->SetVisible(true);
        EXPECT_TRUE(controller->GetVisible());
        notifications.clear();
        form()->close();
        processDeferredDeletes();
        EXPECT_EQ(notifications, (QList<int>{ncClose, ncDestroy})) << c.hostMode;
        EXPECT_EQ(controller->ResultCode, c.resultCode) << c.hostMode;
        EXPECT_TRUE(controller->IsFormFree());
        Variant info;
        EXPECT_EQ(controller->GetSessionInfo(info), -1);
    }
}

// A second InitForm on a live form must still return 0, and afterwards each visibility change
// raises exactly one notification, so the form's signals are not connected twice.
TEST_F(ControllerTest, ShowAndHideNotifyOncePerChange)
{
    init();
    Variant start = startArray();
    ASSERT_EQ(controller->InitForm(start), 0) << "a second InitForm keeps the one chain";
    notifications.clear();
    controller->SetVisible(true);
    controller->SetVisible(false);
    EXPECT_EQ(notifications, (QList<int>{ncShow, ncHide}));
}

// FreeForm(false) closes first, raising ncClose and setting ResultCode 2, then destroys.
// FreeForm(true) skips the close and raises only ncDestroy.
TEST_F(ControllerTest, FreeFormClosesUnlessSilent)
{
    init();
    notifications.clear();
    controller->FreeForm(false);
    EXPECT_EQ(notifications, (QList<int>{ncClose, ncDestroy}));
    EXPECT_EQ(controller->ResultCode, 2);

    SetUp();
    init();
    notifications.clear();
    controller->FreeForm(true);
    EXPECT_EQ(notifications, QList<int>{ncDestroy});
    EXPECT_TRUE(controller->IsFormFree());
}

TEST_F(ControllerTest, ShowFormModalReturnsTheResultAndFreesTheForm)
{
    init();
    Variant parameter;
    controller->SetRunMode(7, 0xFF, parameter);
    QWidget *window = form();
    window->setProperty("ResultValue", QVariant::fromValue(Variant(QStringLiteral("TA001=A"))));
    // The close is queued so that it runs inside the event loop ShowFormModal enters; the form's
    // ResultValue property becomes the return value, and the form is freed before the call
    // returns.
    QMetaObject::invokeMethod(window, [window] { window->close(); }, Qt::QueuedConnection);
    EXPECT_EQ(controller->ShowFormModal(), Variant(QStringLiteral("TA001=A")));
    EXPECT_TRUE(controller->IsFormFree());
    EXPECT_EQ(controller->ResultCode, 1);
    EXPECT_EQ(notifications.count(ncClose), 1);
    EXPECT_EQ(notifications.last(), ncDestroy);
}

// QPointer clears itself when the widget is destroyed, so this shows that resetting the controller
// deletes the form at once, without any deferred deletes being processed.
TEST_F(ControllerTest, DestroyingTheControllerFreesItsForm)
{
    init();
    QPointer<QWidget> window(form());
    controller.reset();
    EXPECT_FALSE(window);
}

/*
 * Runs TBrokers against a windowless owner whose answers the test sets. FakeHost logs the service
 * calls and ScriptedDialogs records each message request. SetUp attaches the host manager and
 * names the database and program before any test calls the brokers.
 */
#include "session/Brokers.h"
#include "session/BrokersOwner.h"

#include "support/FakeHost.h"
#include "support/ScriptedDialogs.h"

#include <gtest/gtest.h>

using namespace tessaro;

namespace {

// An owner with no window: what the session reads is set by the test.
class StandInOwner : public TBrokersOwner
{
public:
    // Returning no window is what leaves every message dialog without a parent.
    QWidget *BrokersWindow() override { return nullptr; }
    QString SystemCodePage() const override { return QStringLiteral("936"); }
    QString DisplayCodePage() const override { return displayCodePage; }
    quint8 FormConversionMode() const override { return conversionMode; }
    // The S: and T: prefixes make each conversion visible in captions without converting any
    // characters.
    QString ToSimplified(const QString &text) const override { return QStringLiteral("S:") + text; }
    QString ToTraditional(const QString &text) const override { return QStringLiteral("T:") + text; }
    int ProductId() const override { return 5; }
    quint8 LookupMode() const override { return lookupMode; }
    void SetLookupParams(const Variant &v) override { lookupParams = v; }
    const Variant &LookupResult() const override { return lookupResult; }
    bool FieldGroupAVisible() const override { return true; }
    bool FieldGroupBVisible() const override { return true; }
    QString ReportProgram() const override { return QStringLiteral("CNDR01"); }
    void AfterMessage() override { ++afterMessageCalls; }

    QString displayCodePage = QStringLiteral("936");
    quint8 conversionMode = 0;
    quint8 lookupMode = 0;
    Variant lookupParams;
    Variant lookupResult;
    // Counted so the tests can see AfterMessage run once per message shown.
    int afterMessageCalls = 0;
};

class SessionWithoutWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        brokers.SetHostManager(Variant(AutomationRef(host.manager)));
        brokers.SetDatabaseName(QStringLiteral("DB1"));
        brokers.SetProgramCode(QStringLiteral("CNDI02"));
    }

    ScriptedDialogs dialogs;
    FakeHost host;
    StandInOwner owner;
    // Declared after owner, so the owner exists when the brokers receive its address and is
    // destroyed after them.
    TBrokers brokers{&owner};
};

} // namespace

TEST_F(SessionWithoutWindow, MessagesFollowTheOwnerAndHaveNoParent)
{
    // Mode 2 sends the Cancel caption through ToTraditional, which is why it begins with T:.
    owner.conversionMode = 2;
    brokers.ShowMessageId(QStringLiteral("C"), QStringLiteral("000001"));
    const MessageDialogRequest &converted = dialogs.messages().last().request;
    EXPECT_EQ(converted.parent, nullptr);
    EXPECT_TRUE(converted.caption.isEmpty());
    EXPECT_EQ(converted.buttonCaptions.value(DialogButton::Cancel), QStringLiteral("T:取消"));
    EXPECT_EQ(owner.afterMessageCalls, 1);

    // With display code page 437 no captions are supplied at all, yet AfterMessage still runs.
    owner.displayCodePage = QStringLiteral("437");
    brokers.ShowMessageId(QStringLiteral("C"), QStringLiteral("000001"));
    EXPECT_TRUE(dialogs.messages().last().request.buttonCaptions.isEmpty()) << "the platform's English captions";
    EXPECT_EQ(owner.afterMessageCalls, 2);
}

TEST_F(SessionWithoutWindow, ServicesAreToldWhatTheOwnerSays)
{
    brokers.AttachServices();
    Variant result;
    brokers.CheckValue(QStringLiteral("CNDTA"), QStringLiteral("01"), Variant::fromList({ QStringLiteral("A") }), result);
    // The validator's first logged call hands it the owner's ProductId.
    EXPECT_EQ(host.validator->log.value(0), QStringLiteral("set ProductID=5"));

    host.lookup->clearLog();
    // In lookup mode 1, LookupData passes its parameters to SetLookupParams instead of calling the
    // lookup service. Clearing the log first keeps earlier calls from counting.
    owner.lookupMode = 1;
    brokers.LookupData(QStringLiteral("CMSMV"), QStringLiteral("01"), result);
    EXPECT_TRUE(host.lookup->log.isEmpty()) << "parameters are collected, not asked";
    EXPECT_EQ(owner.lookupParams.length(), 14);
}

#include "MasterHelpers.h"

#include "session/Brokers.h"

using namespace tessaro;

namespace {
// Starts from an open master on a candidate record in edit mode. TA012 and TA024 are money fields
// in local currency, with column limits loaded and limit messages available.
class NumberFieldsTest : public DataModuleTest
{
protected:
    void SetUp() override
    {
        DataModuleTest::SetUp();
        // "%s" is filled with the field name and the limit, giving dialog texts such as "TA024
        // above 9999.9".
        rig->host.messages.insert(QStringLiteral("E100280"), QStringLiteral("%s above %s"));
        rig->host.messages.insert(QStringLiteral("E100288"), QStringLiteral("%s below %s"));
        rig->dm->LoadColumnLimits(QStringLiteral("CNDTA"));
        rig->dm->LoadColumnLimits(QString());
        // No currency field is given, so these fields take the local currency applied once the
        // master is open.
        rig->dm->RegisterCurrencyFields(nullptr, TdmBase::cdtMoney, QStringLiteral("CdsMain:TA012,TA024"));
        openMaster(*rig);
        rig->dm->ApplyLocalCurrency();
        openCandidate(*rig, firstCandidate(*m_storage));
        // Editing lets the tests write through setText and setAsFloat.
        rig->dm->cdsMain()->edit();
    }
    Field &field(const char *name) { return mainField(*rig, name); }
};
} // namespace

TEST_F(NumberFieldsTest, DigitsComeFromTheCurrencyTableOnce)
{
    // Digits depend on the currency and the kind: RMB gives 2 for money and 4 for price, JPY gives
    // 0 and 2, an unknown code 0 and an empty code -1. Codes match regardless of case.
    EXPECT_EQ(rig->dm->CurrencyDigits(QStringLiteral("RMB"), TdmBase::cdtMoney), 2);
    EXPECT_EQ(rig->dm->CurrencyDigits(QStringLiteral("rmb"), TdmBase::cdtPrice), 4);
    EXPECT_EQ(rig->dm->CurrencyDigits(QStringLiteral("usd"), TdmBase::cdtMoney), 2) << "a code typed in lower case";
    EXPECT_EQ(rig->dm->CurrencyDigits(QStringLiteral("USD"), TdmBase::cdtMoney), 2) << "and then as stored";
    EXPECT_EQ(rig->dm->CurrencyDigits(QStringLiteral("JPY"), TdmBase::cdtMoney), 0);
    EXPECT_EQ(rig->dm->CurrencyDigits(QStringLiteral("JPY"), TdmBase::cdtPrice), 2);
    EXPECT_EQ(rig->dm->CurrencyDigits(QStringLiteral("XYZ"), TdmBase::cdtMoney), 0);
    EXPECT_EQ(rig->dm->CurrencyDigits(QString(), TdmBase::cdtMoney), -1);
    EXPECT_EQ(rig->dm->CurrencyDigits(QStringLiteral("X' OR '1'='1"), TdmBase::cdtMoney), 0)
        << "a quote in the code stays inside the value";
    // No counter call for a new kind, including for an unknown code, shows the answers come from a
    // cache.
    rig->host.counter->clearLog();
    rig->dm->CurrencyDigits(QStringLiteral("RMB"), TdmBase::cdtUnitCost);
    rig->dm->CurrencyDigits(QStringLiteral("XYZ"), TdmBase::cdtUnitCost);
    EXPECT_TRUE(rig->host.counter->log.isEmpty()) << "cached, also when unknown";
}

TEST_F(NumberFieldsTest, MoneyDisplayFollowsTheOptions)
{
    field("TA012").setAsFloat(1234.5);
    const struct {
        bool autoZero;
        bool thousands;
        const char *shown;
    } cases[] = { { true, true, "1,234.50" }, { false, true, "1,234.5" }, { true, false, "1234.50" } };
    for (const auto &c : cases) {
        // Only the last two options change between cases; displayText follows each change.
        rig->dm->SetNumberOptions(true, true, c.autoZero, c.thousands);
        EXPECT_EQ(field("TA012").displayText(), QString::fromUtf8(c.shown));
    }
    EXPECT_EQ(field("TA012").editFormat(), QStringLiteral("##0.##"));
}

TEST_F(NumberFieldsTest, TypedAmountsAreRoundedAndLimited)
{
    // An empty message means no dialog. A value past a limit stores 0 and raises the message, and
    // TA024's limit holds for both signs. Commas are dropped ("1,2,3" is 123), spaces are trimmed,
    // and nan or 1e400 give 0 silently.
    const struct {
        const char *field;
        const char *typed;
        double stored;
        const char *message;
    } cases[] = {
        { "TA012", "1,234.567", 1234.57, "" },
        { "TA012", "0.005", 0.01, "" },
        { "TA012", "-0.005", -0.01, "" },
        { "TA012", "", 0.0, "" },
        { "TA012", "abc", 0.0, "" },
        { "TA024", "9999.9", 9999.9, "" },
        { "TA024", "10000", 0.0, "TA024 above 9999.9" },
        { "TA024", "-10000", 0.0, "TA024 below -9999.9" },
        { "TA012", "9999999999.99", 9999999999.99, "" },
        { "TA012", "10000000000", 0.0, "TA012 above 9999999999.99" },
        { "TA012", "99999999999999999999999", 0.0, "TA012 above 9999999999.99" },
        { "TA012", "1e400", 0.0, "" },
        { "TA012", "nan", 0.0, "" },
        { "TA012", "1,2,3", 123.0, "" },
        { "TA012", " -1.005 ", -1.01, "" },
    };
    for (const auto &c : cases) {
        // Cleared per case so value(0) is this case's first dialog; with no dialog it gives an
        // empty string.
        rig->dialogs.clear();
        field(c.field).setText(QString::fromUtf8(c.typed));
        EXPECT_FALSE(field(c.field).isNull()) << c.typed;
        EXPECT_DOUBLE_EQ(field(c.field).asFloat(), c.stored) << c.field << " " << c.typed;
        const QString shown = rig->dialogs.texts().value(0).trimmed();
        EXPECT_EQ(shown, QString::fromUtf8(c.message)) << c.field << " " << c.typed;
    }
}

TEST_F(NumberFieldsTest, CurrencyFieldDecidesItsAmounts)
{
    Field &currency = field("TA035");
    // TA035's code now decides TA046's decimals. "Z" is unknown, giving 0 digits, so 12.6 is
    // stored as 13, 12.4 shows as "12", and the edit format is "##0".
    rig->dm->RegisterCurrencyFields(&currency, TdmBase::cdtMoney, QStringLiteral("cdsMain:TA046"));
    currency.setAsString(QStringLiteral("Z")); // unknown: no decimals
    field("TA046").setText(QStringLiteral("12.6"));
    EXPECT_DOUBLE_EQ(field("TA046").asFloat(), 13.0);
    field("TA046").setAsFloat(12.4);
    EXPECT_EQ(field("TA046").displayText(), QStringLiteral("12"));
    EXPECT_EQ(field("TA046").editFormat(), QStringLiteral("##0"));
    // Cancelling leaves the candidate record unchanged.
    rig->dm->cdsMain()->cancel();
}

TEST_F(NumberFieldsTest, OptionsComeFromThePreferenceDocument)
{
    // Writes the user's preference for program CNDI02 through the counter service; an empty result
    // means it was stored. "TRUE" in upper case is read as true.
    const Variant written = rig->brokers->CallCounter(QStringLiteral("SetUserDefine"),
        Variant::fromList(
            { QStringLiteral("OWJnez49"), QStringLiteral("KL"), QStringLiteral("CNDI02"), QStringLiteral("."),
                QStringLiteral("<NumberFieldsSetting><MoneyFieldAutoZero>false</MoneyFieldAutoZero>"
                               "<MoneyFieldThousand>TRUE</MoneyFieldThousand>"
                               "</NumberFieldsSetting>") }));
    ASSERT_EQ(written.toString(), QString());
    // Options are set to the opposite values first, so each change after the load shows it was
    // read.
    rig->dm->SetNumberOptions(true, true, true, false);
    rig->dm->LoadNumberOptions();
    EXPECT_FALSE(rig->dm->MoneyFieldAutoZero());
    EXPECT_TRUE(rig->dm->MoneyFieldThousand());
    EXPECT_TRUE(rig->dm->QuantityFieldAutoZero()) << "a missing element keeps the option";
}

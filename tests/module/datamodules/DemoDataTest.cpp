// What the demo data gives the data modules, on both storages: the date
// settings, the currencies with their digits, the column limits of the
// candidate tables, and a demo user whose interview rows are limited.
#include "MasterHelpers.h"

#include "session/Brokers.h"

using namespace tessaro;
using namespace tessaro::server::test;

namespace {

// The fixture adds nothing of its own to DataModuleDriverTest; INSTANTIATE_DRIVER_TESTS at the end
// of the file runs each test below once per driver.
class DemoDataTest : public DataModuleDriverTest
{
};

// Goes through the pairs in ColumnLimits in order and returns the limit text of the first pair
// whose name matches. A column without an entry gives the text "none", which the expectations
// below use for such columns, e.g. TA001.
QString limitOf(const TdmBase &dm, const char *column)
{
    for (const auto &limit : dm.ColumnLimits()) {
        if (limit.first == QLatin1String(column))
            return limit.second;
    }
    return QStringLiteral("none");
}

} // namespace

// The three system settings are read through the brokers and compared as plain text.
TEST_P(DemoDataTest, SettingsCurrenciesAndColumnLimits)
{
    EXPECT_EQ(rig->brokers->GetSystemSetting(QStringLiteral("SYS001")), QStringLiteral("1"));
    EXPECT_EQ(rig->brokers->GetSystemSetting(QStringLiteral("SYS002")), QStringLiteral("/"));
    EXPECT_EQ(rig->brokers->GetSystemSetting(QStringLiteral("SYS003")), QStringLiteral("RMB"));

    // Each row gives a currency, a digit kind and the digits CurrencyDigits must return. One
    // currency can carry different digits per kind: RMB gives 2 for money and 4 for price.
    const struct {
        const char *code;
        TdmBase::TCurrencyDigitType kind;
        int digits;
    } currencies[] = { { "RMB", TdmBase::cdtMoney, 2 }, { "RMB", TdmBase::cdtPrice, 4 },
        { "USD", TdmBase::cdtMoney, 2 }, { "JPY", TdmBase::cdtMoney, 0 }, { "JPY", TdmBase::cdtUnitCost, 2 } };
    for (const auto &c : currencies)
        EXPECT_EQ(rig->dm->CurrencyDigits(QLatin1String(c.code), c.kind), c.digits) << c.code << " " << c.kind;

    // After all three loads, the checks find TA columns and TH012 together in one ColumnLimits
    // list.
    for (const char *table : { "CNDTA", "CNDTH", "" })
        rig->dm->LoadColumnLimits(QLatin1String(table));
    const QPair<const char *, const char *> limits[] = { { "TA012", "12.2" }, { "TA046", "12.2" }, { "TA024", "5.1" },
        { "TA025", "5.1" }, { "TA045", "4.1" }, { "TH012", "5.1" }, { "TA001", "none" } };
    for (const auto &l : limits)
        EXPECT_EQ(limitOf(*rig->dm, l.first), QLatin1String(l.second)) << l.first;
}

// Takes the lowest candidate number with at least two interview rows and marks all of its rows
// TH004 = 'HR'. A session limited to HR rows therefore starts out allowed.
TEST_P(DemoDataTest, OneUserMayChangeOnlyCandidatesInterviewedByItsDepartment)
{
    const QString number
        = scalar(QStringLiteral("SELECT TH001 FROM $$CNDTH GROUP BY TH001 HAVING COUNT(*) >= 2 ORDER BY TH001"))
              .toString();
    // An empty number means the demo data has no candidate with two rows, and nothing below could
    // be tested.
    ASSERT_FALSE(number.isEmpty());
    execSql(*m_storage, QStringLiteral("UPDATE $$CNDTH SET TH004 = 'HR' WHERE TH001 = '%1'").arg(number));

    // KL has no limits: the candidate is open to change.
    auto bodyOf = [](ModuleRig &r) {
        // A detail dataset named cdsBody1 and fed from the master's qryBody field, so it shows the
        // interview rows of whichever candidate the master holds.
        auto *body = new ClientDataSet(r.dm);
        body->setObjectName(QStringLiteral("cdsBody1"));
        body->setDataSetField(r.dm->cdsMain()->findField(QStringLiteral("qryBody")));
        return body;
    };
    // The master must be open before openCandidate can place it on a candidate.
    ASSERT_TRUE(rig->dm->OpenMaster());
    openCandidate(*rig, number);
    ClientDataSet *body = bodyOf(*rig);
    body->open();
    QString text;
    // CheckBaseRights returns whether the change is allowed and writes its message into text.
    EXPECT_TRUE(rig->dm->CheckBaseRights(body, QStringLiteral("D11"), text));
    EXPECT_EQ(text, QString());

    // The data module of HR02's session: the server knows its limits.
    rig.reset();
    // The old rig is released before a new one is built over the same m_storage on an HR02
    // connection, so the new session sees the updates made above.
    rig = std::make_unique<ModuleRig>(m_storage, connect(QStringLiteral("HR02")));
    // This condition is the limit that the following cases expect CheckBaseRights to apply row by
    // row.
    EXPECT_EQ(rig->brokers->GetServerSetting(QStringLiteral("BaseLimited")), QStringLiteral("TH004 = 'HR'"));
    ASSERT_TRUE(rig->dm->OpenMaster());
    body = bodyOf(*rig);

    // The candidate number padded with spaces to 11 characters, then "-0001". For example, "T2612"
    // becomes "T2612" plus six spaces plus "-0001". This is the expected text when only the first
    // interview row fails.
    const QString firstKey = number.leftJustified(11, QLatin1Char(' ')) + QStringLiteral("-0001");
    // The cases run in order and each builds on the update before it. First every row is HR, then
    // row 0001 becomes RD, then every row is RD. The expected texts are empty, the first row's
    // key, and "ALL".
    const struct {
        const char *name;
        const char *update;
        bool allowed;
        QString text;
    } cases[] = {
        { "allInterviewsByHR", "", true, QString() },
        { "firstInterviewElsewhere", "UPDATE $$CNDTH SET TH004 = 'RD' WHERE TH001 = '%1' AND TH002 = '0001'", false,
            firstKey },
        { "noneByHR", "UPDATE $$CNDTH SET TH004 = 'RD' WHERE TH001 = '%1'", false, QStringLiteral("ALL") },
    };
    for (const auto &c : cases) {
        // An empty update string skips the SQL, so the first case checks the data as it stands.
        if (*c.update)
            execSql(*m_storage, QString::fromUtf8(c.update).arg(number));
        // Reopening the candidate makes the body show the rows as changed by the latest update.
        openCandidate(*rig, number);
        // The same body dataset is reused across cases and is opened only when the reopened master
        // left it closed.
        if (!body->isActive())
            body->open();
        // With fewer than two rows, the "first row elsewhere" case could not differ from the "none
        // by HR" case.
        ASSERT_GE(body->recordCount(), 2) << c.name;
        // Clearing text means each case's check sees only the message from its own CheckBaseRights
        // call.
        text.clear();
        EXPECT_EQ(rig->dm->CheckBaseRights(body, QStringLiteral("D11"), text), c.allowed) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
    }
}

// Runs each test of the fixture for every storage driver.
INSTANTIATE_DRIVER_TESTS(DemoDataTest);

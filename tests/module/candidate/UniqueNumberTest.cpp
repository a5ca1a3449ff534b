/*
 * Runs, on each storage driver, two sessions that at the same moment save new candidates carrying
 * the same identity-card (TA008) or passport (TA036) number. One save must succeed, the other must
 * be refused, and only a single row may be stored. Empty passport numbers must stay shared by many
 * candidates.
 */
#include "ServerFixture.h"

#include "core/Exception.h"

#include <gtest/gtest.h>

namespace tessaro::server::test {

namespace {

class UniqueNumberTest : public DriverFixture
{
};

// Two workstations save new candidates with the same number at once: one
// is stored, the other refused, on every storage.
TEST_P(UniqueNumberTest, SameNumberFromTwoSessionsAtOnceIsStoredOnce)
{
    struct Case {
        const char *name;
        const char *column;
        const char *number;
    };
    const Case cases[] = {
        { "identityCard", "TA008", "11010519491231002X" },
        { "passport", "TA036", "E99887766" },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Opening pvdMain with the never-true condition 1=2 yields only the field layout. The
        // server object goes out of scope with the lambda, before the two sessions start.
        const DataPacket shape = [&] {
            auto server = connect();
            return open(*server, QStringLiteral("pvdMain"), QStringLiteral("1=2"));
        }();
        const QString column = QLatin1String(c.column);
        const int index = Packets::indexOf(shape.fields, column);
        ASSERT_GE(index, 0);
        QString errors[2];
        const QStringList raised = runTogether(2, [&](int t) {
            ServerDataModule server(m_storage);
            server.call(
                QStringLiteral("Connect"), Variant::fromList({ "CNDI02", "KL", "OWJnez49", "OWJnez49", "1", "Y" }));
            // Keys differ per session so only the number clashes: for identityCard they are Di0
            // and Di1, for passport Dp0 and Dp1.
            DeltaRow row = newCandidate(shape, QStringLiteral("D%1%2").arg(c.name[0]).arg(t), 0);
            row.newValues[index] = Variant(QLatin1String(c.number));
            const ApplyResult r = apply(server, QStringLiteral("pvdMain"), deltaOf(shape, { row }));
            // An error without a message is stored as "?" so it still counts as a refusal below.
            if (!r.errors.isEmpty())
                errors[t] = r.errors.at(0).message.isEmpty() ? QStringLiteral("?") : r.errors.at(0).message;
        });
        EXPECT_TRUE(raised.join(QString()).isEmpty()) << raised.join(QLatin1Char(' ')).toStdString();
        // Exactly one of the two sessions must report an error.
        EXPECT_EQ(int(errors[0].isEmpty()) + int(errors[1].isEmpty()), 1)
            << errors[0].toStdString() << " / " << errors[1].toStdString();
        EXPECT_EQ(
            scalar(QStringLiteral("SELECT COUNT(*) FROM $$CNDTA WHERE %1 = '%2'").arg(column, QLatin1String(c.number)))
                .toInt(),
            1);
    }
    // Empty numbers are no one's: many candidates have none.
    EXPECT_GT(scalar(QStringLiteral("SELECT COUNT(*) FROM $$CNDTA WHERE TA036 = '' OR TA036 IS NULL")).toInt(), 1);
}

INSTANTIATE_DRIVER_TESTS(UniqueNumberTest);

} // namespace

} // namespace tessaro::server::test

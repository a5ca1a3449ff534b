#include "session/Rights.h"

#include <gtest/gtest.h>

#include <QList>

namespace {
QList<int> positions(const TProgramRights &r)
{
    QList<int> result;
    for (int i = 0; i < 64; ++i)
        if (r.Has(i))
            result << i;
    return result;
}

QList<int> range(int from, int to)
{
    QList<int> r;
    for (int i = from; i <= to; ++i)
        r << i;
    return r;
}
} // namespace

TEST(Rights, InitialSetAllowsEverything)
{
    TProgramRights r;
    EXPECT_EQ(positions(r), range(0, 14) + range(22, 59));
    EXPECT_TRUE(r.CanAdd() && r.CanQuery() && r.CanEdit() && r.CanDelete() && r.CanPrint());
}

TEST(Rights, OwnRecordRightsFromTokenThree)
{
    TProgramRights r;
    ASSERT_TRUE(r.SetRights(QStringLiteral("A,Y,N,X") + QString(11, QLatin1Char('Y')), {}, {}));
    const QList<int> expected = range(0, 14) + QList<int>{30, 32, 33, 36, 37} + range(38, 45);
    EXPECT_EQ(positions(r), expected);
    r.DeriveCommandRights();
    EXPECT_TRUE(r.CanEdit() && r.CanDelete() && r.CanVoid() && r.CanSubmit() && r.CanAdd());
}

TEST(Rights, TokenCharactersAndMissingTokens)
{
    struct Case {
        const char *name;
        QString power;
        bool canQuery, canAdd, canEdit, groupAFull, groupAReadOnly, groupAVisible;
    };
    const Case cases[] = {
            {"readOnlyGroupA", QStringLiteral("A,N,N,XYYYYYRNY"), true, true, true, false, true, true},
            {"threeTokens", QStringLiteral("A,N,N"), true, false, false, false, false, false},
            {"lowerCaseIgnored", QStringLiteral("A,N,N,xyyyyyyyy"), true, false, false, false, false, false},
            {"trailingEmptyToken", QStringLiteral("A,N,N,"), true, false, false, false, false, false},
    };
    for (const Case &c : cases) {
        TProgramRights r;
        r.SetRights(c.power, {}, {});
        r.DeriveCommandRights();
        EXPECT_EQ(r.CanQuery(), c.canQuery) << c.name;
        EXPECT_EQ(r.CanAdd(), c.canAdd) << c.name;
        EXPECT_EQ(r.CanEdit(), c.canEdit) << c.name;
        EXPECT_EQ(r.FieldGroupAFull(), c.groupAFull) << c.name;
        EXPECT_EQ(r.FieldGroupAReadOnly(), c.groupAReadOnly) << c.name;
        EXPECT_EQ(r.FieldGroupAVisible(), c.groupAVisible) << c.name;
    }
}

TEST(Rights, EmptyPowerLeavesOnlyPagesFifteenToTwentyNine)
{
    TProgramRights r;
    EXPECT_FALSE(r.SetRights(QString(), QStringLiteral("'G1'"), QStringLiteral("X=Y")));
    r.DeriveCommandRights();
    EXPECT_EQ(positions(r), range(15, 29));
    EXPECT_FALSE(r.CanQuery() || r.CanAdd() || r.CanEdit() || r.CanDelete() || r.CanPrint());
    EXPECT_EQ(r.ExtraRights(), QStringLiteral("X=Y"));
}

TEST(Rights, RecordRightsFollowTheCreator)
{
    // Own: change only; group: change and delete; others: nothing.
    const QString power = QStringLiteral("A,N,Y,XY,YYY,N");
    struct Case {
        const char *name;
        QString creator, group;
        bool canEdit, canDelete;
    };
    const Case cases[] = {
            {"own", QStringLiteral("KL"), QStringLiteral("G9"), true, false},
            {"noCreator", QString(), QString(), true, false},
            {"groupInDoubleQuotes", QStringLiteral("ZS"), QStringLiteral("G1"), true, true},
            {"otherUser", QStringLiteral("ZS"), QStringLiteral("G9"), false, false},
    };
    for (const Case &c : cases) {
        TProgramRights r;
        r.SetRights(power, QStringLiteral("'G0',\"G1\""), {});
        r.RecordRights(c.creator, c.group, QStringLiteral("KL"));
        EXPECT_EQ(r.CanEdit(), c.canEdit) << c.name;
        EXPECT_EQ(r.CanDelete(), c.canDelete) << c.name;
    }
}

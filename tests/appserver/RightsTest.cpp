#include "objects/Rights.h"

#include <QMap>

#include <gtest/gtest.h>

namespace tessaro::server::test {

namespace {

// Every right the server checks, for a record of the user ("ME"), of a
// user of the same group and of a stranger, as one text.
QString granted(const Rights &r)
{
    QStringList names;
    const struct {
        const char *name;
        bool on;
    } checks[] = {
            {"add", r.canAdd()},
            {"print", r.canPrint()},
            {"ownChange", r.canChange(QStringLiteral("ME"), QStringLiteral("HR"))},
            {"ownDelete", r.canDelete(QStringLiteral("ME"), QStringLiteral("HR"))},
            {"groupChange", r.canChange(QStringLiteral("MATE"), QStringLiteral("HR"))},
            {"groupDelete", r.canDelete(QStringLiteral("MATE"), QStringLiteral("HR"))},
            {"otherChange", r.canChange(QStringLiteral("STRANGER"), QStringLiteral("XX"))},
            {"otherDelete", r.canDelete(QStringLiteral("STRANGER"), QStringLiteral("XX"))},
    };
    for (const auto &c : checks) {
        if (c.on)
            names.append(QLatin1String(c.name));
    }
    return names.join(QLatin1Char(','));
}

// Record-dependent rights text with one "Y" at character `position` of token
// `token` and "N" everywhere else.
QString oneY(int token, int position)
{
    QStringList tokens{QStringLiteral("A"), QStringLiteral("Y"), QStringLiteral("Y"), QString(12, QLatin1Char('N')),
                       QString(7, QLatin1Char('N')), QString(7, QLatin1Char('N'))};
    tokens[token][position - 1] = QLatin1Char('Y');
    return tokens.join(QLatin1Char(','));
}

} // namespace

// Each character of the rights tokens is read from its own position and
// none other: one "Y" at a time, every position of tokens 3 to 5.
TEST(ServerRights, EachPositionGrantsItsOwnRightOnly)
{
    const QMap<QPair<int, int>, QString> expected{
            {{3, 2}, QStringLiteral("ownChange")}, {{3, 3}, QStringLiteral("ownDelete")},
            {{3, 6}, QStringLiteral("print")},     {{3, 9}, QStringLiteral("add")},
            {{4, 2}, QStringLiteral("groupChange")}, {{4, 3}, QStringLiteral("groupDelete")},
            {{5, 2}, QStringLiteral("otherChange")}, {{5, 3}, QStringLiteral("otherDelete")},
    };
    const int lengths[] = {0, 0, 0, 12, 7, 7};
    for (int token = 3; token <= 5; ++token) {
        for (int position = 1; position <= lengths[token]; ++position) {
            const Rights rights(oneY(token, position), QStringLiteral("'HR'"), QStringLiteral("ME"));
            EXPECT_EQ(granted(rights), expected.value({token, position}))
                    << "token " << token << " character " << position;
            EXPECT_TRUE(rights.canQuery());
        }
    }
}

TEST(ServerRights, PrintFollowsTheOwnRecordPrintRightForEveryRecord)
{
    // Print for own records only, none for the group's or others': printing
    // another user's record is still allowed, as the client's command is.
    const Rights ownOnly(QStringLiteral("A,Y,Y,XNNNNYNNNNNN,NNNNNNN,NNNNNNN"), QStringLiteral("'HR'"), QStringLiteral("ME"));
    EXPECT_TRUE(ownOnly.canPrint());
    // Print for others' records only: refused everywhere.
    const Rights othersOnly(QStringLiteral("A,Y,Y,XNNNNNNNNNNN,NNNNNYN,NNNNNYN"), QStringLiteral("'HR'"), QStringLiteral("ME"));
    EXPECT_FALSE(othersOnly.canPrint());
}

TEST(ServerRights, WithoutRecordDependentRightsOwnRightsApplyToEveryRecord)
{
    const Rights rights(QStringLiteral("A,Y,N,XYNNNNNNNNNN,NNNNNNN,NNNNNNN"), QStringLiteral("'HR'"), QStringLiteral("ME"));
    EXPECT_EQ(granted(rights), QStringLiteral("ownChange,groupChange,otherChange"));
}

TEST(ServerRights, AnEmptyRightsTextAllowsNotEvenQueries)
{
    const Rights none(QString(), QStringLiteral("'HR'"), QStringLiteral("ME"));
    EXPECT_FALSE(none.canQuery());
    EXPECT_FALSE(none.canRun());
    EXPECT_EQ(granted(none), QString());
    // Lower-case letters do not count.
    EXPECT_EQ(granted(Rights(QStringLiteral("A,Y,Y,xyyyyyyyyyyy,yyyyyyy,yyyyyyy"), QStringLiteral("'HR'"), QStringLiteral("ME"))),
              QString());
}

} // namespace tessaro::server::test

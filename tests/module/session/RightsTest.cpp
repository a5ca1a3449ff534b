/*
 * Checks how TProgramRights turns a comma-separated power string into bit positions 0 to 63, and
 * those positions into command flags. SetRights parses the power together with a quoted group list
 * and an extra-rights text. DeriveCommandRights reads the positions into the Can* and field-group
 * flags. RecordRights picks own, group or other users' record rights by the record's creator and
 * group. Fields after the leading A are numbered from 1 here, so token 3 is the fourth comma
 * field.
 */
#include "session/Rights.h"

#include <gtest/gtest.h>

#include <QList>
#include <QStringList>

#include <algorithm>

namespace {
// Only positions 0 to 63 are probed, in ascending order.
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
    // Before any SetRights call the object holds 0 to 14 and 22 to 59, and every flag checked here
    // is already true.
    TProgramRights r;
    EXPECT_EQ(positions(r), range(0, 14) + range(22, 59));
    EXPECT_TRUE(r.CanAdd() && r.CanQuery() && r.CanEdit() && r.CanDelete() && r.CanPrint());
}

TEST(Rights, OwnRecordRightsFromTokenThree)
{
    TProgramRights r;
    ASSERT_TRUE(r.SetRights(QStringLiteral("A,Y,N,X") + QString(11, QLatin1Char('Y')), {}, {}));
    // Token 1 Y gives 30. In token 3, X gives nothing, characters 2 to 6 give 38 to 42, and
    // characters 7 to 12 give 32, 33, 36 and 43 to 45. 37 is set by every successful parse shown.
    // Tokens 4 and 5 are absent, so 46 to 59 stay clear.
    const QList<int> expected = range(0, 14) + QList<int>{30, 32, 33, 36, 37} + range(38, 45);
    EXPECT_EQ(positions(r), expected);
    // Edit, delete, add, submit and void come from 38, 39, 36, 43 and 45, all of them set above.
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
    // R at character 7 sets 34 instead of 32, which makes group A read-only and visible but not
    // full. With token 3 missing, empty or in lower case, only query remains, so SetRights clears
    // the all-true defaults.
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
    // An empty power fails and leaves exactly 15 to 29, none of which yields a command flag.
    EXPECT_EQ(positions(r), range(15, 29));
    EXPECT_FALSE(r.CanQuery() || r.CanAdd() || r.CanEdit() || r.CanDelete() || r.CanPrint());
    // The extra-rights text is kept even though the power was rejected.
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
    // The user is KL; G0 is quoted singly and G1 doubly. An own or creator-less record reads token
    // 3 (XY: edit). A listed group reads token 4 (YYY: edit and delete from characters 2 and 3).
    // Anyone else reads token 5 (N).
    const Case cases[] = {
            {"own", QStringLiteral("KL"), QStringLiteral("G9"), true, false},
            {"noCreator", QString(), QString(), true, false},
            {"groupInDoubleQuotes", QStringLiteral("ZS"), QStringLiteral("G1"), true, true},
            {"otherUser", QStringLiteral("ZS"), QStringLiteral("G9"), false, false},
    };
    for (const Case &c : cases) {
        TProgramRights r;
        r.SetRights(power, QStringLiteral("'G0',\"G1\""), {});
        // No DeriveCommandRights call comes first, because RecordRights sets these flags itself.
        r.RecordRights(c.creator, c.group, QStringLiteral("KL"));
        EXPECT_EQ(r.CanEdit(), c.canEdit) << c.name;
        EXPECT_EQ(r.CanDelete(), c.canDelete) << c.name;
    }
}

// One letter at a time, so that a position read from the neighbouring
// character cannot pass: every other character is "N".
TEST(Rights, EachCharacterSetsItsOwnPosition)
{
    struct Case {
        int token;     // 1 to 5
        int character; // from 1; 0 for the whole token
        char letter;
        QList<int> positions; // besides 0 to 14 and 37
    };
    // Tokens 1 and 2 are read whole, so y counts there, but not in token 3. R works only at
    // characters 7 and 8, giving 34 and 35. Characters 1 and 13 set nothing.
    QList<Case> cases = {
            {1, 0, 'Y', {30}}, {1, 0, 'y', {30}}, {2, 0, 'Y', {31}}, {2, 0, 'y', {31}},
            {3, 1, 'Y', {}},   {3, 2, 'Y', {38}}, {3, 3, 'Y', {39}}, {3, 4, 'Y', {40}},
            {3, 5, 'Y', {41}}, {3, 6, 'Y', {42}}, {3, 7, 'Y', {32}}, {3, 8, 'Y', {33}},
            {3, 9, 'Y', {36}}, {3, 10, 'Y', {43}}, {3, 11, 'Y', {44}}, {3, 12, 'Y', {45}},
            {3, 13, 'Y', {}},  {3, 7, 'R', {34}}, {3, 8, 'R', {35}},  {3, 6, 'R', {}},
            {3, 9, 'R', {}},   {3, 12, 'y', {}},
    };
    // Characters 1 to 7 map to 46 to 52 in token 4 and to 53 to 59 in token 5; character 8 maps to
    // nothing.
    for (int n = 1; n <= 7; ++n) {
        cases.append({4, n, 'Y', {45 + n}});
        cases.append({5, n, 'Y', {52 + n}});
    }
    cases.append({4, 8, 'Y', {}});
    cases.append({5, 8, 'Y', {}});
    for (const Case &c : cases) {
        // Tokens 4 and 5 get an eighth N and token 3 a thirteenth, so the character past the
        // mapped ones can be shown to be ignored.
        QStringList tokens{QStringLiteral("A"), QStringLiteral("N"), QStringLiteral("N"), QString(13, QLatin1Char('N')),
                           QString(8, QLatin1Char('N')), QString(8, QLatin1Char('N'))};
        QString &token = tokens[c.token];
        if (c.character == 0)
            token = QString(QLatin1Char(c.letter));
        else
            token[c.character - 1] = QLatin1Char(c.letter);
        TProgramRights r;
        ASSERT_TRUE(r.SetRights(tokens.join(QLatin1Char(',')), {}, {}));
        QList<int> expected = range(0, 14) + c.positions + QList<int>{37};
        // positions() is ascending, but 37 is appended after the case positions, which may exceed
        // it.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(positions(r), expected) << tokens.join(QLatin1Char(',')).toStdString();
    }
}

// Each command flag from its own position only.
TEST(Rights, EachFlagFollowsItsPosition)
{
    struct Case {
        const char *name;
        const char *token3;
        bool add, edit, del, confirm, unconfirm, print, voidRight, submit;
    };
    // Character 11 sets 44 yet drives none of these flags, and query stays true in every row.
    const Case cases[] = {
            {"none", "NNNNNNNNNNNN", false, false, false, false, false, false, false, false},
            {"change", "NYNNNNNNNNNN", false, true, false, false, false, false, false, false},
            {"delete", "NNYNNNNNNNNN", false, false, true, false, false, false, false, false},
            {"confirm", "NNNYNNNNNNNN", false, false, false, true, false, false, false, false},
            {"unconfirm", "NNNNYNNNNNNN", false, false, false, false, true, false, false, false},
            {"print", "NNNNNYNNNNNN", false, false, false, false, false, true, false, false},
            {"add", "NNNNNNNNYNNN", true, false, false, false, false, false, false, false},
            {"submit", "NNNNNNNNNYNN", false, false, false, false, false, false, false, true},
            {"notConsulted", "NNNNNNNNNNYN", false, false, false, false, false, false, false, false},
            {"void", "NNNNNNNNNNNY", false, false, false, false, false, false, true, false},
    };
    for (const Case &c : cases) {
        TProgramRights r;
        r.SetRights(QStringLiteral("A,N,N,") + QLatin1String(c.token3), {}, {});
        r.DeriveCommandRights();
        EXPECT_TRUE(r.CanQuery()) << c.name;
        EXPECT_EQ(r.CanAdd(), c.add) << c.name;
        EXPECT_EQ(r.CanEdit(), c.edit) << c.name;
        EXPECT_EQ(r.CanDelete(), c.del) << c.name;
        EXPECT_EQ(r.CanConfirm(), c.confirm) << c.name;
        EXPECT_EQ(r.CanUnconfirm(), c.unconfirm) << c.name;
        EXPECT_EQ(r.CanPrint(), c.print) << c.name;
        EXPECT_EQ(r.CanVoid(), c.voidRight) << c.name;
        EXPECT_EQ(r.CanSubmit(), c.submit) << c.name;
    }
}

// Record rights of group and other users' records, one character at a time.
TEST(Rights, RecordRightsReadTheirOwnCharacter)
{
    enum Flag { Edit, Delete, Confirm, Unconfirm, Void, None };
    struct Case {
        int character; // of token 4 (group) or 5 (others)
        Flag flag;
    };
    // None is 5, outside the Edit to Void loop below, so for characters 1 and 6 every flag must be
    // false.
    const Case cases[] = {{1, None}, {2, Edit}, {3, Delete}, {4, Confirm}, {5, Unconfirm}, {6, None}, {7, Void}};
    for (const bool group : {true, false}) {
        for (const Case &c : cases) {
            QString groupToken(7, QLatin1Char('N'));
            QString otherToken(7, QLatin1Char('N'));
            (group ? groupToken : otherToken)[c.character - 1] = QLatin1Char('Y');
            TProgramRights r;
            // Own records may do everything, so nothing below comes from them.
            r.SetRights(QStringLiteral("A,N,Y,NYYYYYNNNNNY,%1,%2").arg(groupToken, otherToken), QStringLiteral("'G1'"), {});
            // Creator ZS is not user KL, so the own token is passed over. G1 is listed and reads
            // token 4; G9 is not and reads token 5.
            r.RecordRights(QStringLiteral("ZS"), group ? QStringLiteral("G1") : QStringLiteral("G9"), QStringLiteral("KL"));
            const QList<bool> flags{r.CanEdit(), r.CanDelete(), r.CanConfirm(), r.CanUnconfirm(), r.CanVoid()};
            for (int f = Edit; f <= Void; ++f)
                EXPECT_EQ(flags.at(f), f == c.flag) << (group ? "group " : "other ") << c.character << " flag " << f;
            // RecordRights leaves print as set from own-record character 6, whichever token it
            // reads.
            EXPECT_TRUE(r.CanPrint()) << "print is always the own-record position";
        }
    }
}

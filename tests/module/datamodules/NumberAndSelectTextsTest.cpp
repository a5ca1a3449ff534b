#include "datamodules/NumberTexts.h"
#include "datamodules/SelectTexts.h"

#include <gtest/gtest.h>

using namespace NumberTexts;

TEST(NumberTexts, MoneyFormats)
{
    const struct {
        const char *name;
        double value;
        int decimals;
        bool autoZero;
        bool thousands;
        const char *shown;
    } cases[] = {
        { "bothOn", 1234.5, 2, true, true, "1,234.50" },
        { "autoZeroOff", 1234.5, 2, false, true, "1,234.5" },
        { "groupingOff", 1234.5, 2, true, false, "1234.50" },
        { "noDecimalsRounds", 12.6, 0, true, true, "13" },
        { "negative", -1234.567, 2, true, true, "-1,234.57" },
        { "unknownCurrencyPlain", 1234.5678, -1, true, true, "1234.5678" },
        { "millions", 1234567.891, 2, true, true, "1,234,567.89" },
        { "millionsNoDecimals", 1234567.0, 0, true, true, "1,234,567" },
        { "tinyNegativeIsZero", -0.001, 2, true, true, "0.00" },
        { "wholeWithoutAutoZero", 1.0, 2, false, true, "1" },
        { "halfWithoutAutoZero", 0.5, 2, false, false, "0.5" },
        { "hundredThousand", -100000.0, 2, true, true, "-100,000.00" },
    };
    for (const auto &c : cases)
        EXPECT_EQ(showMoney(c.value, c.decimals, c.autoZero, c.thousands), QString::fromUtf8(c.shown)) << c.name;
}

TEST(NumberTexts, RoundingHalfAwayFromZero)
{
    const struct {
        const char *typed;
        int decimals;
        double stored;
    } cases[] = {
        { "1,234.567", 2, 1234.57 },
        { "0.005", 2, 0.01 },
        { "-0.005", 2, -0.01 },
        { "12.6", 0, 13.0 },
        { "", 2, 0.0 },
        { "abc", 2, 0.0 },
        { "1.005", 2, 1.01 },
        { "2.675", 2, 2.68 },
        { "nan", 2, 0.0 },
        { "-inf", 2, 0.0 },
        { "1e400", 2, 0.0 },
        { "12.6", -1, 12.6 },
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(roundTo(enterNumber(QString::fromUtf8(c.typed)), c.decimals), c.stored) << c.typed;
}

TEST(NumberTexts, ColumnLimits)
{
    EXPECT_EQ(columnMaximum(5, 2, 2), std::optional<QString>(QStringLiteral("999.99")));
    EXPECT_EQ(columnMaximum(5, 2, 1), std::optional<QString>(QStringLiteral("999.9")));
    EXPECT_EQ(columnMaximum(5, 2, 0), std::optional<QString>(QStringLiteral("999")));
    EXPECT_EQ(columnMaximum(5, 2, -1), std::optional<QString>(QStringLiteral("999")));
    EXPECT_EQ(columnMaximum(2, 2, 2), std::nullopt);
    const struct {
        double value;
        int side;
    } cases[] = { { 999.99, 0 }, { 1000, 1 }, { 999.991, 1 }, { -999.99, 0 }, { -1000, -1 }, { 0, 0 } };
    for (const auto &c : cases)
        EXPECT_EQ(compareToLimit(c.value, QStringLiteral("999.99")), c.side) << c.value;
}

TEST(SelectTexts, MasterFieldList)
{
    EXPECT_EQ(SelectTexts::masterFieldList(QStringLiteral("SELECT A.TA001, A.TA002 AS X, B.MV002 FROM CNDTA A")),
        QStringLiteral("A.TA002 X, B.MV002"));
    EXPECT_EQ(SelectTexts::masterFieldList(QStringLiteral("select ta001, ta003 as name from cndta")),
        QStringLiteral("TA003 NAME"));
}

TEST(SelectTexts, DetailSelect)
{
    const struct {
        const char *name;
        const char *text;
        const char *list;
        const char *joins;
    } cases[] = {
        { "subSelectUsesOuterFrom",
            "select TH001, TH002 AS N, (select max(X) from T) as M from CNDTH right join Cndta on TA001=TH001 where "
            "TH001='1'",
            "TH002 N, (SELECT MAX(X) FROM T) M", " right join Cndta on TA001=TH001 " },
        { "noJoin", "SELECT TH001, TH002 FROM CNDTH WHERE TH001='x'", "TH002", "" },
        { "joinToEnd", "SELECT TH001, TH002 FROM CNDTH Left Join MV on a=b  ", "TH002", " Left Join MV on a=b" },
        { "earliestJoinWins", "SELECT TH001 FROM CNDTH INNER JOIN A ON 1=1 LEFT JOIN B ON 1=1", "",
            " INNER JOIN A ON 1=1 LEFT JOIN B ON 1=1" },
        // "ß" is "SS" in upper case: the join must still start at its word.
        { "letterThatGrowsInUpperCase", "SELECT TH001, 'Straße' AS S FROM CNDTH LEFT JOIN X ON 1=1", "'STRAßE' S",
            " LEFT JOIN X ON 1=1" },
    };
    for (const auto &c : cases) {
        const SelectTexts::DetailSelect d = SelectTexts::parseDetail(QString::fromUtf8(c.text));
        EXPECT_EQ(d.fieldList, QString::fromUtf8(c.list)) << c.name;
        EXPECT_EQ(d.joins, QString::fromUtf8(c.joins)) << c.name;
    }
}

// The rounding as described for the money fields, in plain text steps, for
// comparison with the fast paths over many amounts.
static double referenceRound(double v, int d)
{
    const double shortest = QString::number(v, 'g', 15).toDouble();
    const double nudged = shortest > 0 ? shortest + 0.000000000001 : shortest - 0.000000000001;
    return QString::number(nudged, 'f', d).toDouble();
}

TEST(NumberTexts, RoundingMatchesTheTextStepsOverManyAmounts)
{
    quint32 seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int i = 0; i < 20000; ++i) {
        const int d = int(next() % 5);
        const double cents = double(qint64(next() % 200000000) - 100000000);
        // Amounts with d decimals, halves one place further, and values just off both.
        const double candidates[] = { cents / 100.0, (cents + 0.5) / 1000.0, cents / 100.0 + 1e-9, cents / 7.0 };
        for (double v : candidates) {
            ASSERT_DOUBLE_EQ(roundTo(v, d), referenceRound(v, d)) << v << " " << d;
            ASSERT_EQ(showMoney(v, d, true, false), QString::number(referenceRound(v, d), 'f', d)) << v << " " << d;
        }
    }
}

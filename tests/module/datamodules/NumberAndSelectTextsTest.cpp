/*
 * Tests the number and select-text helpers directly, with no server. It covers money display by
 * decimals, auto-zero and grouping, and rounding of typed text half away from zero at many
 * magnitudes. It also covers column maximums and comparison to them, and the splitting of select
 * statements into field lists and joins. A plain-text reference rounding is compared with the fast
 * paths over pseudo-random amounts.
 */
#include "data/NumberFormat.h"
#include "datamodules/NumberTexts.h"
#include "datamodules/SelectTexts.h"

#include <cmath>

#include <gtest/gtest.h>

using namespace NumberTexts;

TEST(NumberTexts, MoneyFormats)
{
    // autoZero pads the decimals with zeros ("1,234.5" without it, and "1" for 1.0 with no dot);
    // thousands adds commas. Decimals of -1 show the value as entered, and a value that rounds to
    // zero shows no minus sign.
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
    // enterNumber yields 0 for empty, non-numeric, nan, infinite and overflowing (1e400) text, and
    // decimals -1 leave the value unrounded. 1.005 and 2.675 still round up, so rounding follows
    // the decimal text and not the double just below it.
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

TEST(NumberTexts, TiesRoundAwayFromZeroInDecimalAtEveryMagnitude)
{
    // Whole parts up to the widest column limit (12.2), where a double's
    // spacing is far coarser than at 1.
    const qint64 wholes[] = { 0, 1, 7, 16383, 16384, 65536, 99999, 1048576, 16777216, 123456789, 9999999999LL };
    const struct {
        const char *fraction; // three decimals, rounded to two
        int hundredths;
    } fractions[]
        = { { "005", 1 }, { "015", 2 }, { "125", 13 }, { "195", 20 }, { "194", 19 }, { "995", 100 }, { "994", 99 } };
    for (const qint64 whole : wholes) {
        for (const auto &f : fractions) {
            for (const int sign : { 1, -1 }) {
                // Typed text is sign, whole part, "." and three digits; for example -16383.195
                // with hundredths 20 expects "-16383.20".
                const QString typed = (sign < 0 ? QStringLiteral("-") : QString()) + QString::number(whole)
                    + QLatin1Char('.') + QLatin1String(f.fraction);
                // The expected text comes from whole cents. For 99999 with "995", cents = 9999900
                // + 100 = 10000000, shown as "100000.00"; arg pads 1 to "01".
                const qint64 cents = whole * 100 + f.hundredths;
                const QString shown = (sign < 0 ? QStringLiteral("-") : QString()) + QString::number(cents / 100)
                    + QLatin1Char('.') + QStringLiteral("%1").arg(cents % 100, 2, 10, QLatin1Char('0'));
                // Four paths must agree: the rounded value, showMoney without grouping,
                // formatNumber with "0.00", and roundedDecimalText.
                const double entered = roundTo(enterNumber(typed), 2);
                EXPECT_EQ(entered, shown.toDouble()) << typed.toStdString();
                EXPECT_EQ(showMoney(enterNumber(typed), 2, true, false), shown) << typed.toStdString();
                EXPECT_EQ(tessaro::formatNumber(enterNumber(typed), QStringLiteral("0.00")), shown)
                    << typed.toStdString();
                EXPECT_EQ(tessaro::roundedDecimalText(enterNumber(typed), 2), shown) << typed.toStdString();
            }
        }
    }
    // The remaining cases use other decimal counts. "-0.004" loses its sign at zero, and 1e15 is
    // written out in full with no exponent.
    const struct {
        const char *typed;
        int decimals;
        const char *shown;
    } cases[] = { { "16384.195", 2, "16384.20" }, { "99999.995", 2, "100000.00" }, { "0.5", 0, "1" },
        { "-2.5", 0, "-3" }, { "1234567.8945", 3, "1234567.895" }, { "999.95", 1, "1000.0" }, { "-0.004", 2, "0.00" },
        { "0.0004", 2, "0.00" }, { "0.006", 2, "0.01" }, { "12.5", 4, "12.5000" }, { "0", 2, "0.00" },
        { "1e15", 2, "1000000000000000.00" }, { "1234567890123456", 0, "1234567890123456" } };
    for (const auto &c : cases) {
        const double v = enterNumber(QString::fromUtf8(c.typed));
        EXPECT_EQ(tessaro::roundedDecimalText(v, c.decimals), QString::fromUtf8(c.shown)) << c.typed;
        EXPECT_EQ(roundTo(v, c.decimals), QString::fromUtf8(c.shown).toDouble()) << c.typed;
    }
    // Grouping follows the rounding.
    EXPECT_EQ(showMoney(99999.995, 2, true, true), QStringLiteral("100,000.00"));
    EXPECT_EQ(tessaro::formatNumber(16384.195, QStringLiteral("#,##0.00")), QStringLiteral("16,384.20"));
}

TEST(NumberTexts, ColumnLimits)
{
    // Width 5 and scale 2 leave three whole digits; the third argument trims the decimals, and -1
    // acts as 0. When scale equals width, no maximum is returned.
    EXPECT_EQ(columnMaximum(5, 2, 2), std::optional<QString>(QStringLiteral("999.99")));
    EXPECT_EQ(columnMaximum(5, 2, 1), std::optional<QString>(QStringLiteral("999.9")));
    EXPECT_EQ(columnMaximum(5, 2, 0), std::optional<QString>(QStringLiteral("999")));
    EXPECT_EQ(columnMaximum(5, 2, -1), std::optional<QString>(QStringLiteral("999")));
    EXPECT_EQ(columnMaximum(2, 2, 2), std::nullopt);
    // compareToLimit gives 1 above the limit, -1 below its negative and 0 inside. 999.991 counts
    // as above, so the value is not rounded before the comparison.
    const struct {
        double value;
        int side;
    } cases[] = { { 999.99, 0 }, { 1000, 1 }, { 999.991, 1 }, { -999.99, 0 }, { -1000, -1 }, { 0, 0 } };
    for (const auto &c : cases)
        EXPECT_EQ(compareToLimit(c.value, QStringLiteral("999.99")), c.side) << c.value;
}

TEST(SelectTexts, MasterFieldList)
{
    // The first field is dropped, AS is removed with the alias kept, and the text is upper-cased
    // even from lower-case input.
    EXPECT_EQ(SelectTexts::masterFieldList(QStringLiteral("SELECT A.TA001, A.TA002 AS X, B.MV002 FROM CNDTA A")),
        QStringLiteral("A.TA002 X, B.MV002"));
    EXPECT_EQ(SelectTexts::masterFieldList(QStringLiteral("select ta001, ta003 as name from cndta")),
        QStringLiteral("TA003 NAME"));
}

TEST(SelectTexts, DetailSelect)
{
    // The field list is built like the master's; a sub-select's FROM does not end it. joins keeps
    // the original case from the first join keyword to WHERE or the end, trailing spaces trimmed.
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

// Half away from zero on the value's 15-digit decimal text, in plain text
// steps, for comparison with the fast paths over many amounts.
static double referenceRound(double v, int d)
{
    const double magnitude = std::fabs(v);
    // Whole-part digit count, at least 1: for 1234.5, floor(log10) + 1 = 4.
    const int whole = magnitude < 1 ? 1 : int(std::floor(std::log10(magnitude))) + 1;
    // Prints 15 significant digits, but always at least one digit past d. For 2.675 with d = 2,
    // this gives "2.67500000000000": kept = 267, the next digit is '5', so n = 268 and the result
    // is 2.68.
    const QString text = QString::number(magnitude, 'f', qMax(15 - whole, d + 1));
    const qsizetype dot = text.indexOf(QLatin1Char('.'));
    const qint64 kept = (text.left(dot) + text.mid(dot + 1, d)).toLongLong();
    const qint64 n = kept + (text.at(dot + 1 + d) >= QLatin1Char('5') ? 1 : 0);
    const double rounded = double(n) / std::pow(10.0, d);
    // The sign is restored only when n is nonzero, so -0.001 gives 0 rather than -0, which would
    // print as "-0.00".
    return v < 0 && n != 0 ? -rounded : rounded;
}

TEST(NumberTexts, RoundingMatchesTheTextStepsOverManyAmounts)
{
    // A fixed seed makes every run check the same 20000 draws of four amounts each.
    quint32 seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int i = 0; i < 20000; ++i) {
        // d is 0 to 4; cents range from -100000000 to 99999999.
        const int d = int(next() % 5);
        const double cents = double(qint64(next() % 200000000) - 100000000);
        // Amounts with d decimals, halves one place further, and values just off both.
        const double candidates[] = { cents / 100.0, (cents + 0.5) / 1000.0, cents / 100.0 + 1e-9, cents / 7.0 };
        for (double v : candidates) {
            // ASSERT stops at the first mismatch instead of reporting thousands.
            ASSERT_DOUBLE_EQ(roundTo(v, d), referenceRound(v, d)) << v << " " << d;
            ASSERT_EQ(showMoney(v, d, true, false), QString::number(referenceRound(v, d), 'f', d)) << v << " " << d;
        }
    }
}

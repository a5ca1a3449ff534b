/*
 * Pins down Variant's rules. It covers empty versus null, the text of numbers, booleans and dates,
 * and parsing numbers and booleans from text. It also checks integer rounding and range, date
 * numbers from the platform epoch, and one- and two-dimensional arrays with bounds from zero that
 * are copied as values. Equality across number kinds and the round trip through QVariant are
 * tested last.
 */
#include "core/Exception.h"
#include "core/Variant.h"

#include <gtest/gtest.h>

using namespace tessaro;

TEST(Variant, EmptyAndNullAreDistinct)
{
    const Variant empty;
    const Variant null = Variant::null();
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(empty.isNull());
    EXPECT_TRUE(null.isNull());
    EXPECT_NE(empty, null);
    // Both count as empty-or-null even though they compare unequal.
    EXPECT_TRUE(empty.isEmptyOrNull() && null.isEmptyOrNull());
    // Empty converts to zero values; null only to text.
    EXPECT_EQ(empty.toInt(), 0);
    EXPECT_EQ(empty.toString(), QString());
    EXPECT_EQ(null.toString(), QString());
    // Null converts only to text; every numeric conversion throws.
    EXPECT_THROW(null.toInt(), EVariantError);
    EXPECT_THROW(null.toDouble(), EVariantError);
}

struct TextCase {
    const char *name;
    Variant value;
    QString text;
};

TEST(Variant, TextOfValues)
{
    // 0.1 + 0.2 is 0.30000000000000004 as a double, and "0.3" shows the text is rounded before
    // printing. Large and small magnitudes switch to E notation with no plus sign or leading
    // exponent zeros.
    const TextCase cases[] = {
            {"integer", Variant(42), QStringLiteral("42")},
            {"negative", Variant(-7), QStringLiteral("-7")},
            {"floatWhole", Variant(3.0), QStringLiteral("3")},
            {"floatFraction", Variant(1.5), QStringLiteral("1.5")},
            {"floatFifteenDigits", Variant(0.1 + 0.2), QStringLiteral("0.3")},
            {"floatLargeExponent", Variant(1e20), QStringLiteral("1E20")},
            {"floatSmallExponent", Variant(1.5e-7), QStringLiteral("1.5E-7")},
            {"true", Variant(true), QStringLiteral("True")},
            {"false", Variant(false), QStringLiteral("False")},
            {"chinese", Variant(QStringLiteral("录入")), QStringLiteral("录入")},
            {"dateOnly", Variant(QDateTime(QDate(2026, 12, 13), QTime(0, 0))), QStringLiteral("2026-12-13")},
            {"dateTime", Variant(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5))), QStringLiteral("2026-01-02 03:04:05")},
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(c.value.toString(), c.text) << c.name;
}

struct NumberCase {
    const char *name;
    QString text;
    bool converts;
    double value;
};

TEST(Variant, NumberOfText)
{
    // Blanks around the number are accepted, but letters and a comma as the decimal separator are
    // not.
    const NumberCase cases[] = {
            {"integer", QStringLiteral("12"), true, 12},
            {"blanksAround", QStringLiteral(" 12 "), true, 12},
            {"decimal", QStringLiteral("2.75"), true, 2.75},
            {"negative", QStringLiteral("-3"), true, -3},
            {"exponent", QStringLiteral("1E3"), true, 1000},
            {"emptyText", QString(), false, 0},
            {"letters", QStringLiteral("12a"), false, 0},
            {"comma", QStringLiteral("1,5"), false, 0},
    };
    for (const NumberCase &c : cases) {
        const Variant v(c.text);
        if (c.converts)
            EXPECT_DOUBLE_EQ(v.toDouble(), c.value) << c.name;
        else
            EXPECT_THROW(v.toDouble(), EVariantError) << c.name;
    }
}

TEST(Variant, IntegerConversionRoundsHalfToEven)
{
    // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4, and text goes through the same
    // rounding. True converts to -1.
    EXPECT_EQ(Variant(2.5).toInt(), 2);
    EXPECT_EQ(Variant(3.5).toInt(), 4);
    EXPECT_EQ(Variant(QStringLiteral("2.5")).toInt(), 2);
    EXPECT_EQ(Variant(true).toInt(), -1);
    // 1e12 is beyond the 32-bit range, so toInt throws while toInt64 holds it; toInt64Or returns
    // the fallback instead of throwing.
    EXPECT_THROW(Variant(1e12).toInt(), EVariantError);
    EXPECT_EQ(Variant(1e12).toInt64(), 1000000000000LL);
    EXPECT_EQ(Variant(QStringLiteral("x")).toInt64Or(9), 9);
}

TEST(Variant, BooleanOfText)
{
    EXPECT_TRUE(Variant(QStringLiteral("TRUE")).toBool());
    EXPECT_FALSE(Variant(QStringLiteral("false")).toBool());
    EXPECT_TRUE(Variant(QStringLiteral("1")).toBool());
    // Only true or false in any case and numeric text convert; "yes" throws.
    EXPECT_THROW(Variant(QStringLiteral("yes")).toBool(), EVariantError);
}

TEST(Variant, DateNumbersUseThePlatformEpoch)
{
    const QDateTime noon(QDate(1900, 1, 1), QTime(12, 0));
    // Noon on the first day of 1900 is 2.5: day number 2 plus half a day. Day 0 therefore lies two
    // days earlier, and the fraction is the time of day.
    EXPECT_DOUBLE_EQ(Variant::dateToNumber(noon), 2.5);
    EXPECT_EQ(Variant::numberToDate(2.5), noon);
    // Eight-digit text is read as year, month and day.
    EXPECT_EQ(Variant(QStringLiteral("20261213")).toDateTime().date(), QDate(2026, 12, 13));
}

TEST(Variant, OneDimensionalArrayHasBoundsFromZero)
{
    // array(3) has bounds 0 to 2 and array(0) has high bound -1. An index outside the bounds, or a
    // dimension beyond the count, throws.
    Variant a = Variant::array(3);
    EXPECT_EQ(a.dimCount(), 1);
    EXPECT_EQ(a.lowBound(), 0);
    EXPECT_EQ(a.highBound(), 2);
    EXPECT_TRUE(a.at(2).isEmpty());
    a[1] = QStringLiteral("x");
    EXPECT_EQ(a.at(1), Variant(QStringLiteral("x")));
    EXPECT_THROW(a.at(3), EVariantError);
    EXPECT_THROW(a.at(-1), EVariantError);
    EXPECT_THROW(a.highBound(2), EVariantError);
    EXPECT_EQ(Variant::array(0).highBound(), -1);
}

TEST(Variant, TwoDimensionalArray)
{
    Variant t = Variant::array2(2, 3);
    EXPECT_EQ(t.dimCount(), 2);
    EXPECT_EQ(t.highBound(1), 1);
    EXPECT_EQ(t.highBound(2), 2);
    // The first index runs 0 to 1 and the second 0 to 2; debugString prints each first-index row
    // as a nested list.
    t.at(0, 2) = QStringLiteral("TA001");
    t.at(1, 2) = 5;
    EXPECT_EQ(t.at(0, 2).toString(), QStringLiteral("TA001"));
    EXPECT_EQ(t.at(1, 2).toInt(), 5);
    // A single index on a two-dimensional array throws, as does a first index of 2.
    EXPECT_THROW(t.at(0), EVariantError);
    EXPECT_THROW(t.at(2, 0), EVariantError);
    EXPECT_EQ(t.debugString(), QStringLiteral("[[Empty, Empty, \"TA001\"], [Empty, Empty, 5]]"));
}

TEST(Variant, ArraysAreValuesNotShared)
{
    Variant a = Variant::fromList({1, QStringLiteral("b")});
    // Copies and nested arrays are independent: changing one afterwards leaves the other as it
    // was.
    Variant copy = a;
    copy[0] = 99;
    EXPECT_EQ(a.at(0).toInt(), 1);
    EXPECT_EQ(copy.at(0).toInt(), 99);
    Variant nested = Variant::fromList({a});
    a[1] = QStringLiteral("changed");
    EXPECT_EQ(nested.at(0).at(1).toString(), QStringLiteral("b"));
}

TEST(Variant, EqualityAcrossNumberKinds)
{
    // Integer and float compare by value and text never equals a number. Arrays compare element by
    // element with the same rule and must have the same length.
    EXPECT_EQ(Variant(2), Variant(2.0));
    EXPECT_NE(Variant(2), Variant(QStringLiteral("2")));
    EXPECT_EQ(Variant::fromList({1, 2}), Variant::fromList({1, 2.0}));
    EXPECT_NE(Variant::fromList({1, 2}), Variant::fromList({1, 2, 3}));
}

TEST(Variant, QVariantRoundTrip)
{
    const Variant values[] = {Variant(), Variant::null(), Variant(5), Variant(2.5), Variant(true),
                              Variant(QStringLiteral("文")), Variant::fromList({1, QStringLiteral("x")})};
    // Each kind, including empty versus null and arrays, must come back equal through QVariant.
    for (const Variant &v : values)
        EXPECT_EQ(Variant::fromQVariant(v.toQVariant()), v) << v.debugString().toStdString();
}

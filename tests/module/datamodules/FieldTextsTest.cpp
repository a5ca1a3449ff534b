/*
 * Tests the pure text conversions used by the field kinds. The enter functions turn typed text
 * into a compact stored text for a date order and separator, and the show functions turn stored
 * text back into display text. Validity checks, edit masks and number patterns complete the set.
 * Input that cannot be read yields an empty string, an invalid QDate or nullopt instead of an
 * error.
 */
#include "datamodules/FieldTexts.h"

#include <gtest/gtest.h>

using namespace FieldTexts;

namespace {
// One date row: a name for the failure output, the order, the separator, the typed text, and the
// expected stored and shown texts.
struct DateCase {
    const char *name;
    int order;
    const char *separator;
    const char *typed;
    const char *stored;
    const char *shown;
};
} // namespace

TEST(FieldTexts, DatesByOrderAndSeparator)
{
    const DateCase cases[] = {
        { "order1OneDigitParts", 1, "/", "2004/5/6", "20040506", "2004/05/06" },
        { "order2", 2, "/", "05/06/2004", "20040506", "05/06/2004" },
        { "order3SameDate", 3, "/", "06/05/2004", "20040506", "06/05/2004" },
        { "order4EraYear", 4, "/", "93/05/06", "20040506", "93/05/06" },
        { "order5EraYearThreeDigits", 5, "/", "93/05/06", "20040506", "093/05/06" },
        { "order5CenturyEra", 5, ".", "114.12.13", "20251213", "114.12.13" },
        { "dashSeparator", 1, "-", "2026-12-13", "20261213", "2026-12-13" },
        { "twoCharacterSeparatorShowsFirstOnly", 1, "/-", "2004/-05/-06", "20040506", "2004/05/06" },
        { "blankMaskStoresNothing", 1, "/", "    /  /  ", "", "" },
        { "zeroDayStoresNothing", 1, "/", "2004/05/00", "", "" },
        { "lettersStoreNothing", 1, "/", "2004/ab/06", "", "" },
        { "noSeparatorFixedPositions", 1, "", "20040506", "20040506", "20040506" },
        // Without a separator the parts stand where the order's mask puts them.
        { "noSeparatorMonthFirst", 2, "", "05062004", "20040506", "05062004" },
        { "noSeparatorDayFirst", 3, "", "06052004", "20040506", "06052004" },
        { "noSeparatorEraTwoDigits", 4, "", "930506", "20040506", "930506" },
        { "noSeparatorEraThreeDigits", 5, "", "1141213", "20251213", "1141213" },
        { "eraYearOneBeforeTheFirst", 4, "/", "0/05/06", "", "" },
    };
    // The shown text is produced from the stored text rather than from the typed text, so a
    // one-digit part such as 5 comes back padded as 05. Order 4 writes the year offset by 1911
    // (2004 becomes 93) and order 5 pads that to 093. A zero day, letters, or era year 0 all store
    // nothing.
    for (const DateCase &c : cases) {
        const QString sep = QString::fromUtf8(c.separator);
        const QString stored = enterDate(c.order, sep, QString::fromUtf8(c.typed));
        EXPECT_EQ(stored, QString::fromUtf8(c.stored)) << c.name;
        EXPECT_EQ(showDate(c.order, sep, stored), QString::fromUtf8(c.shown)) << c.name;
    }
}

// Only an eight-digit stored text naming a real date is shown. Seven or nine digits, February 30,
// year 0000, letters, an empty text and the unknown order 6 all show nothing.
TEST(FieldTexts, StoredDatesThatShowNothing)
{
    const char *stored[] = { "2004050", "200405061", "20040230", "00000506", "abcdefgh", "" };
    for (const char *s : stored)
        EXPECT_EQ(showDate(1, QStringLiteral("/"), QString::fromUtf8(s)), QString()) << s;
    EXPECT_EQ(showDate(6, QStringLiteral("/"), QStringLiteral("20040506")), QString()) << "unknown order";
}

// The first valid stored date is 17530101. 2004 is a leap year and 2003 is not. An empty text
// counts as valid, while a seven-digit text does not.
TEST(FieldTexts, DateCheckLimits)
{
    const QPair<const char *, bool> cases[] = {
        { "17521231", false },
        { "17530101", true },
        { "99991231", true },
        { "20040230", false },
        { "20040229", true },
        { "20030229", false },
        { "2004050", false },
        { "", true },
    };
    for (const auto &c : cases)
        EXPECT_EQ(isValidStoredDate(QString::fromUtf8(c.first)), c.second) << c.first;
}

// Unlike enterDate, the native variant lets a day past month end roll forward: February 2004 has
// 29 days, so day 30 becomes March 1. A month of 13, letters, the unknown order 7 and a day of
// 40000 all give an invalid QDate.
TEST(FieldTexts, NativeDateEntryRollsPastMonthEnd)
{
    EXPECT_EQ(enterNativeDate(1, QStringLiteral("/"), QStringLiteral("2004/02/30")), QDate(2004, 3, 1));
    EXPECT_EQ(enterNativeDate(4, QStringLiteral("/"), QStringLiteral("93/05/06")), QDate(2004, 5, 6));
    EXPECT_FALSE(enterNativeDate(1, QStringLiteral("/"), QStringLiteral("2004/13/01")).isValid());
    EXPECT_FALSE(enterNativeDate(1, QStringLiteral("/"), QStringLiteral("2004/xx/01")).isValid());
    EXPECT_FALSE(enterNativeDate(7, QStringLiteral("/"), QStringLiteral("2004/01/01")).isValid());
    EXPECT_FALSE(enterNativeDate(1, QStringLiteral("/"), QStringLiteral("2004/01/40000")).isValid());
}

TEST(FieldTexts, EditMasks)
{
    struct Case {
        int order;
        const char *separator;
        const char *date;
        const char *yearMonth;
        const char *year;
    };
    const Case cases[] = {
        { 1, "/", "9999/99/99;1; ", "9999/99;1; ", "9999;1; " },
        { 2, "/", "99/99/9999;1; ", "99/9999;1; ", "9999;1; " },
        { 3, "-", "99-99-9999;1; ", "99-9999;1; ", "9999;1; " },
        { 4, "/", "99/99/99;1; ", "99/99;1; ", "99;1; " },
        { 5, "/", "999/99/99;1; ", "999/99;1; ", "999;1; " },
        { 1, "/-", "9999/-99/-99;1; ", "9999/-99;1; ", "9999;1; " },
    };
    // Every mask ends with ;1; and a multi-character separator is copied into the mask whole. The
    // year-only mask depends on the order alone: four digits for orders 1 to 3, two for order 4
    // and three for order 5.
    for (const Case &c : cases) {
        const QString sep = QString::fromUtf8(c.separator);
        EXPECT_EQ(dateEditMask(c.order, sep), QString::fromUtf8(c.date)) << c.order << c.separator;
        EXPECT_EQ(yearMonthEditMask(c.order, sep), QString::fromUtf8(c.yearMonth)) << c.order;
        EXPECT_EQ(yearEditMask(c.order), QString::fromUtf8(c.year)) << c.order;
    }
    EXPECT_EQ(monthDayEditMask(QStringLiteral("/")), QStringLiteral("99/99;1; "));
}

TEST(FieldTexts, YearMonths)
{
    struct Case {
        const char *name;
        int order;
        const char *separator;
        const char *typed;
        const char *stored;
        const char *shown;
    };
    const Case cases[] = {
        { "order1", 1, "/", "2004/5", "200405", "2004/05" },
        { "order2MonthFirst", 2, "/", "05/2004", "200405", "05/2004" },
        { "order4Unpadded", 4, "/", "93/05", "200405", "93/05" },
        { "order5Padded", 5, "/", "93/05", "200405", "093/05" },
        { "missingMonth", 1, "/", "2004/", "", "" },
        // Without a separator the parts stand where the order's mask puts them.
        { "noSeparatorOrder1", 1, "", "200405", "200405", "200405" },
        { "noSeparatorMonthFirst", 3, "", "052004", "200405", "052004" },
        { "noSeparatorEra", 4, "", "9305", "200405", "9305" },
        { "noSeparatorEraThreeDigits", 5, "", "11412", "202512", "11412" },
    };
    // Year-months round-trip the same way dates do: the parts are padded when stored, and order 5
    // pads its era year to three digits.
    for (const Case &c : cases) {
        const QString sep = QString::fromUtf8(c.separator);
        const QString stored = enterYearMonth(c.order, sep, QString::fromUtf8(c.typed));
        EXPECT_EQ(stored, QString::fromUtf8(c.stored)) << c.name;
        EXPECT_EQ(showYearMonth(c.order, sep, stored), QString::fromUtf8(c.shown)) << c.name;
    }
    const QPair<const char *, const char *> checks[] = {
        { "200413", "100002" }, { "200400", "100002" }, { "175212", "200820" }, { "175301", "" }, { "20041", "200820" },
        { "999912", "" }, { "", "" }, { "20xx05", "200820" },
        { "2004123", "100002" }, // a three-digit month is none, though "12" is
    };
    // yearMonthError returns a message id, or an empty text when the value is acceptable. A bad
    // month (13, 00, or the three-digit 123) gets one id; a year before 1753, a five-digit text or
    // letters get another. An empty value passes.
    for (const auto &c : checks)
        EXPECT_EQ(yearMonthError(QString::fromUtf8(c.first)), QString::fromUtf8(c.second)) << c.first;
}

TEST(FieldTexts, YearsAndEraYears)
{
    const struct {
        int order;
        const char *typed;
        const char *stored;
        const char *shown;
    } cases[] = {
        { 1, "2004", "2004", "2004" },
        { 3, "987", "0987", "0987" },
        { 4, "93", "2004", "93" },
        { 5, "93", "2004", "093" },
        { 5, "114", "2025", "114" },
        { 6, "2004", "", "" },
        { 4, "-2000", "", "" },
    };
    // Order 3 pads 987 to 0987. Order 5 maps 114 to 2025 by adding 1911. Order 6 and a negative
    // era year store nothing.
    for (const auto &c : cases) {
        const QString stored = enterYear(c.order, QString::fromUtf8(c.typed));
        EXPECT_EQ(stored, QString::fromUtf8(c.stored)) << c.order << c.typed;
        EXPECT_EQ(showYear(c.order, stored), QString::fromUtf8(c.shown)) << c.order << c.typed;
    }
}

// With no separator the digits are read in the order's own sequence, so under order 3 the text
// 2902 is read day first. Validity takes the year into account for February 29: it is valid in
// 2024 and not in 2026.
TEST(FieldTexts, MonthDaysAndLeapYears)
{
    EXPECT_EQ(enterMonthDay(1, QStringLiteral("/"), QStringLiteral("2/29")), QStringLiteral("0229"));
    EXPECT_EQ(enterMonthDay(3, QStringLiteral("/"), QStringLiteral("29/02")), QStringLiteral("0229"));
    EXPECT_EQ(enterMonthDay(1, QStringLiteral("/"), QStringLiteral("  /  ")), QString());
    EXPECT_EQ(enterMonthDay(1, QString(), QStringLiteral("0229")), QStringLiteral("0229"));
    EXPECT_EQ(enterMonthDay(3, QString(), QStringLiteral("2902")), QStringLiteral("0229"));
    EXPECT_EQ(showMonthDay(3, QStringLiteral("/"), QStringLiteral("0229")), QStringLiteral("29/02"));
    EXPECT_EQ(showMonthDay(1, QStringLiteral("/"), QStringLiteral("0229")), QStringLiteral("02/29"));
    EXPECT_TRUE(isValidMonthDay(QStringLiteral("0229"), 2024));
    EXPECT_FALSE(isValidMonthDay(QStringLiteral("0229"), 2026));
    EXPECT_FALSE(isValidMonthDay(QStringLiteral("1301"), 2024));
}

// Times are stored as hhmm. Hour 24, minute 60, letters and a three-character text are refused.
TEST(FieldTexts, TimesOfDay)
{
    EXPECT_EQ(enterTime(QStringLiteral("9:5")), QStringLiteral("0905"));
    EXPECT_EQ(enterTime(QStringLiteral("  :  ")), QString());
    EXPECT_EQ(showTime(QStringLiteral("0905")), QStringLiteral("09:05"));
    const QPair<const char *, bool> checks[] = { { "2359", true }, { "2400", false }, { "0060", false },
        { "0000", true }, { "ab12", false }, { "123", false } };
    for (const auto &c : checks)
        EXPECT_EQ(isValidTime(QString::fromUtf8(c.first)), c.second) << c.first;
}

// enterTwoDigits trims spaces and pads to two digits, and isInRange includes both of its bounds. A
// seconds value is parsed as h:m:s with minutes below 60; 1:2:5 gives 3600 + 120 + 5 = 3725, and
// shown hours have four digits, which is why 10000 hours is refused. For a negative value the sign
// comes before the padded hours.
TEST(FieldTexts, DaysMonthsPercentsSeconds)
{
    EXPECT_EQ(enterTwoDigits(QStringLiteral(" 5 ")), QStringLiteral("05"));
    EXPECT_EQ(enterTwoDigits(QString()), QString());
    EXPECT_TRUE(isInRange(QStringLiteral("31"), 1, 31));
    EXPECT_FALSE(isInRange(QStringLiteral("32"), 1, 31));
    EXPECT_FALSE(isInRange(QStringLiteral("13"), 1, 12));
    EXPECT_FALSE(isInRange(QStringLiteral("00"), 1, 12));

    EXPECT_DOUBLE_EQ(enterPercent(QStringLiteral("12.5%")), 0.125);
    EXPECT_DOUBLE_EQ(enterPercent(QStringLiteral("abc")), 0.0);
    EXPECT_DOUBLE_EQ(enterPercent(QStringLiteral("12%")), 0.0);
    EXPECT_EQ(showPercent(0.125), QStringLiteral("12.50%"));

    EXPECT_EQ(enterSeconds(QStringLiteral("1:2:5")), std::optional<qint64>(3725));
    EXPECT_EQ(enterSeconds(QStringLiteral("0")), std::optional<qint64>(0));
    EXPECT_EQ(enterSeconds(QStringLiteral("1:60:00")), std::nullopt);
    EXPECT_EQ(enterSeconds(QStringLiteral("10000:00:00")), std::nullopt);
    EXPECT_EQ(showSeconds(3725), QStringLiteral("0001:02:05"));
    EXPECT_EQ(showSeconds(-60), QStringLiteral("-0000:01:00"));
    EXPECT_EQ(showSeconds(0), QStringLiteral("0000:00:00"));
}

TEST(FieldTexts, TimeStamps)
{
    const struct {
        int order;
        const char *stored;
        const char *shown;
    } cases[] = {
        { 1, "20040506134510250", "2004/05/06 13:45:10:250" },
        { 2, "20040506134510250", "05/06/2004 13:45:10:250" },
        { 4, "20040506134510250", "93/05/06 13:45:10:250" },
        { 1, "20040506", "2004/05/06 00:00:00:000" },
        { 1, "20041306134510250", "" },
        { 1, "00000000000000000", "" },
        { 1, "20040506256010250", "" },
    };
    // Stored time stamps are yyyyMMddhhmmsszzz, so 20040506134510250 is 13:45:10.250 on
    // 2004-05-06. A bare eight-digit date is shown at midnight. Month 13, year 0000 and hour 25
    // show nothing.
    for (const auto &c : cases)
        EXPECT_EQ(showTimeStamp(c.order, QStringLiteral("/"), QString::fromUtf8(c.stored)), QString::fromUtf8(c.shown))
            << c.order << c.stored;
}

TEST(FieldTexts, NumberPatterns)
{
    // Zero decimals gives a pattern with seven optional decimal places, while a positive count
    // gives that many fixed places. For -1 the pattern passed in is returned unchanged.
    EXPECT_EQ(numberDisplayFormat(0), QStringLiteral("#,##0.#######"));
    EXPECT_EQ(numberDisplayFormat(2), QStringLiteral("#,##0.00"));
    EXPECT_EQ(numberDisplayFormat(-1, QStringLiteral("kept")), QStringLiteral("kept"));
    EXPECT_EQ(numberEditFormat(), QStringLiteral("##0.#######"));
}

/*
 * Tests Format's printf-style filling of placeholders from a VariantList. It covers text, integer
 * and fixed-point conversions, width, left alignment, zero padding, length modifiers and the %%
 * escape. It also checks that too few arguments, wrong argument kinds, a trailing % and unknown
 * conversions raise EConvertError.
 */
#include "core/Format.h"

#include <gtest/gtest.h>

using namespace tessaro;

TEST(Format, FillsPlaceholdersInOrder)
{
    struct Case {
        const char *name;
        QString pattern;
        VariantList args;
        QString expected;
    };
    const Case cases[] = {
            {"text", QStringLiteral("[%s]作业程序无运行作业权限!"), {QStringLiteral("人才库")},
             QStringLiteral("[人才库]作业程序无运行作业权限!")},
            {"integer", QStringLiteral("%d rows"), {5}, QStringLiteral("5 rows")},
            {"percent", QStringLiteral("100%%"), {}, QStringLiteral("100%")},
            {"widthLeft", QStringLiteral("[%-4s]"), {QStringLiteral("a")}, QStringLiteral("[a   ]")},
            {"widthRight", QStringLiteral("[%4d]"), {42}, QStringLiteral("[  42]")},
            {"zeroPad", QStringLiteral("%05d"), {42}, QStringLiteral("00042")},
            {"fixed", QStringLiteral("%.2f"), {3.14159}, QStringLiteral("3.14")},
            {"textOfNumber", QStringLiteral("%s"), {12}, QStringLiteral("12")},
            {"lengthModifier", QStringLiteral("%ld"), {7}, QStringLiteral("7")},
            {"noPlaceholders", QStringLiteral("plain"), {QStringLiteral("extra")}, QStringLiteral("plain")},
    };
    // Extra arguments, as in noPlaceholders, are ignored, and a number given to %s prints as its
    // text.
    for (const Case &c : cases)
        EXPECT_EQ(Format(c.pattern, c.args), c.expected) << c.name;
}

TEST(Format, MismatchedPlaceholdersRaise)
{
    EXPECT_THROW(Format(QStringLiteral("%s and %s"), {QStringLiteral("one")}), EConvertError);
    EXPECT_THROW(Format(QStringLiteral("%d"), {QStringLiteral("text")}), EConvertError);
    // %d and %f reject text even when it reads as a number, as "1.5" shows.
    EXPECT_THROW(Format(QStringLiteral("%f"), {QStringLiteral("1.5")}), EConvertError);
    EXPECT_THROW(Format(QStringLiteral("trailing %"), {}), EConvertError);
    EXPECT_THROW(Format(QStringLiteral("%q"), {1}), EConvertError);
}

/*
 * Tests CalcParser from tables. Accepted expressions are checked against their formatted results
 * and refused ones against the error position. Nesting 5000 parentheses or signs deep must come
 * back as a failed result instead of a crash.
 */
#include "lookup/CalcParser.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char *expression;
    const char *result;
};

TEST(CalcParser, EvaluatesArithmetic)
{
    const Case cases[] = {
            {"1+2*3", "7"},
            {"(1+2)*3", "9"},
            {"10/4", "2.5"},
            {"10 - 2 - 3", "5"},      // left-associative
            {"2^3^2", "512"},         // right-associative power
            {"-2^2", "-4"},           // the sign applies to the power
            {"2^-1", "0.5"},
            {"--3", "3"},
            {"7 % 3", "1"},
            {"1.5e3 + .5", "1500.5"},
            {"0.1+0.2", "0.3"},       // 15 significant digits
            {"（1＋2）×3÷2", "4.5"},   // full-width input
            {"  42  ", "42"},
            {"-0", "0"},
    };
    for (const Case &c : cases) {
        const CalcParser::Result r = CalcParser::evaluate(QString::fromUtf8(c.expression));
        // ASSERT ends the test at the first refused case, before format is called on a value that
        // did not evaluate.
        ASSERT_TRUE(r.ok) << c.expression << ": " << r.error.toStdString();
        EXPECT_EQ(CalcParser::format(r.value), QString::fromUtf8(c.result)) << c.expression;
    }
}

TEST(CalcParser, RefusesWhatIsNotArithmetic)
{
    struct Bad {
        const char *expression;
        // Index of the character the error points at, e.g. 2 for "1+" (the end of input) and 3 for
        // the stray ")" in "1+2)".
        int position;
    };
    const Bad cases[] = {
            {"", 0},
            {"1+", 2},
            {"(1+2", 4},
            {"1+2)", 3},
            {"1/0", 2},
            {"5%(2-2)", 2},
            {"abc", 0},
            {"1e", 2},
            {"2**3", 2},
            {"system(1)", 0},
            {"1,000", 1},
            {"(-1)^0.5", -1},
            {"10^400", -1},
    };
    for (const Bad &c : cases) {
        const CalcParser::Result r = CalcParser::evaluate(QString::fromUtf8(c.expression));
        EXPECT_FALSE(r.ok) << c.expression;
        EXPECT_FALSE(r.error.isEmpty()) << c.expression;
        // For the -1 cases, the root of a negative number and the too-large power, only the
        // failure and a message are checked.
        if (c.position >= 0)
            EXPECT_EQ(r.position, c.position) << c.expression;
    }
}

TEST(CalcParser, DeepNestingIsAnErrorNotACrash)
{
    const QString deep = QString(5000, QLatin1Char('(')) + QLatin1Char('1') + QString(5000, QLatin1Char(')'));
    EXPECT_FALSE(CalcParser::evaluate(deep).ok);
    EXPECT_FALSE(CalcParser::evaluate(QString(5000, QLatin1Char('-')) + QLatin1Char('1')).ok);
}

} // namespace

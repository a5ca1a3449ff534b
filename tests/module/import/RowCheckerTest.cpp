// A file row checked as the window checks what a clerk types: one rule at a
// time, each case right at the rule's edge.
#include "import/RowChecker.h"

#include <gtest/gtest.h>

using namespace CndImport;

namespace {

const ColumnSet &columns()
{
    static const ColumnSet set = ColumnSet::candidates();
    return set;
}

// A row that passes every check; a case changes one value of it.
QMap<QString, QString> goodRow()
{
    return { { QStringLiteral("TA003"), QStringLiteral("赵敏") },
        { QStringLiteral("TA008"), QStringLiteral("11010519491231002X") } };
}

QStringList problemColumns(const CandidateRow &row)
{
    QStringList columns;
    for (const Problem &p : row.problems)
        columns.append(p.column);
    return columns;
}

struct RuleCase {
    const char *name;
    QMap<QString, QString> changes; // an empty value removes the column
    QStringList problems; // columns with a problem
};

TEST(RowChecker, TheWindowsRulesOnStoredValues)
{
    using L = QStringList;
    const RuleCase cases[] = {
        { "good row", {}, {} },
        { "no name", { { "TA003", "" } }, L { "TA003" } },
        { "name of 10 bytes", { { "TA003", "赵敏赵敏赵" } }, {} },
        { "name of 11 bytes", { { "TA003", "赵敏赵敏赵a" } }, L { "TA003" } },
        { "ascii name of 10", { { "TA003", "abcdefghij" } }, {} },
        { "ascii name of 11", { { "TA003", "abcdefghijk" } }, L { "TA003" } },
        { "no identity card", { { "TA008", "" } }, L { "TA008" } },
        { "wrong check character", { { "TA008", "110105194912310021" } }, L { "TA008" } },
        { "lower-case x", { { "TA008", "11010519491231002x" } }, L { "TA008" } },
        { "impossible birth date", { { "TA008", "110105194902300029" } }, L { "TA008" } },
        { "15 characters", { { "TA008", "110105491231002" } }, {} },
        { "16 characters", { { "TA008", "1101054912310021" } }, L { "TA008" } },
        { "foreigner without passport", { { "TA035", "2" }, { "TA008", "" } }, L { "TA036" } },
        { "foreigner with passport", { { "TA035", "2" }, { "TA008", "" }, { "TA036", "E12345678" } }, {} },
        { "native with passport only", { { "TA035", "1" }, { "TA008", "" }, { "TA036", "E12345678" } }, L { "TA008" } },
        { "valid date", { { "TA007", "20240229" } }, {} },
        { "invalid date", { { "TA007", "20230229" } }, L { "TA007" } },
        { "money", { { "TA012", "8000.5" } }, {} },
        { "negative money", { { "TA012", "-1" } }, L { "TA012" } },
        { "negative years", { { "TA045", "-1" } }, {} },
        { "unknown code", { { "TA009", "9" } }, L { "TA009" } },
        { "known code", { { "TA009", "2" } }, {} },
    };
    RowChecker checker(columns(), Settings {});
    for (const RuleCase &c : cases) {
        CandidateRow row;
        row.fileRow = 7;
        row.values = goodRow();
        for (auto it = c.changes.cbegin(); it != c.changes.cend(); ++it) {
            if (it.value().isEmpty())
                row.values.remove(it.key());
            else
                row.values.insert(it.key(), it.value());
        }
        checker.validate(row);
        EXPECT_EQ(c.problems, problemColumns(row)) << c.name;
        for (const Problem &p : std::as_const(row.problems)) {
            EXPECT_EQ(7, p.row) << c.name;
            EXPECT_FALSE(p.message.isEmpty()) << c.name;
        }
    }
}

struct CellCase {
    const char *name;
    const char *column;
    Cell cell;
    std::optional<QString> stored; // nullopt: refused
};

Cell text(const char *t)
{
    return Cell { Cell::Text, QString::fromUtf8(t), 0 };
}

Cell number(double v)
{
    return Cell { Cell::Number, QString::number(v), v };
}

TEST(RowChecker, CellsIntoStoredValues)
{
    const CellCase cases[] = {
        { "ISO date", "TA007", text("1990-05-17"), QStringLiteral("19900517") },
        { "year first with slashes", "TA007", text("1990/5/7"), QStringLiteral("19900507") },
        { "eight digits", "TA007", text("19900517"), QStringLiteral("19900517") },
        { "month first by the company", "TA007", text("05/07/1990"), QStringLiteral("19900507") },
        { "day first when month first is none", "TA007", text("25/12/1990"), QStringLiteral("19901225") },
        { "date with a time", "TA007", text("1990-05-17 08:30"), QStringLiteral("19900517") },
        { "spreadsheet day number", "TA007", number(45292), QStringLiteral("20240101") },
        { "day number of a date cell", "TA007", Cell { Cell::Date, QStringLiteral("2024-01-01"), 45292 },
            QStringLiteral("20240101") },
        { "no such day", "TA007", text("1990-02-30"), std::nullopt },
        { "not a date", "TA007", text("soon"), std::nullopt },
        { "money with grouping", "TA012", text("8,000"), QStringLiteral("8000") },
        { "money rounded to the currency", "TA012", text("¥1,234.565"), QStringLiteral("1234.57") },
        { "money as a number cell", "TA012", number(99.994), QStringLiteral("99.99") },
        { "money that is text", "TA012", text("a lot"), std::nullopt },
        { "code by itself", "TA009", text("2"), QStringLiteral("2") },
        { "code by caption", "TA009", text("女"), QStringLiteral("2") },
        { "code unknown", "TA009", text("其他"), std::nullopt },
        { "identity marker of the export", "TA008",
            text("\x01"
                 "11010519491231002X"),
            QStringLiteral("11010519491231002X") },
        { "formula guard", "TA031", text("'=1+1"), QStringLiteral("=1+1") },
        { "blank cell", "TA007", text("  "), QString() },
    };
    RowChecker checker(columns(), Settings {});
    for (const CellCase &c : cases) {
        const ColumnSpec *column = columns().find(QLatin1String(c.column));
        ASSERT_NE(nullptr, column) << c.name;
        QString message;
        const std::optional<QString> stored = checker.storedValue(*column, c.cell, message);
        EXPECT_EQ(c.stored, stored) << c.name;
        EXPECT_EQ(!c.stored, !message.isEmpty()) << c.name;
    }
}

TEST(RowChecker, DateOrderOfTheCompanyDecidesAnAmbiguousDate)
{
    Settings dayFirst;
    dayFirst.dateOrder = 3;
    EXPECT_EQ(QStringLiteral("19900705"), RowChecker(columns(), dayFirst).dateOf(QStringLiteral("05/07/1990")));
    EXPECT_EQ(QStringLiteral("19900507"), RowChecker(columns(), Settings {}).dateOf(QStringLiteral("05/07/1990")));
    Settings republic;
    republic.dateOrder = 4;
    EXPECT_EQ(QStringLiteral("20240101"), RowChecker(columns(), republic).dateOf(QStringLiteral("113/01/01")));
}

TEST(RowChecker, MessagesInTheUsersLanguage)
{
    Settings english;
    english.language = QStringLiteral("ENG");
    CandidateRow row;
    row.values = goodRow();
    row.values.remove(QStringLiteral("TA003"));
    RowChecker(columns(), english).validate(row);
    ASSERT_EQ(1, row.problems.size());
    EXPECT_TRUE(row.problems.at(0).message.endsWith(QStringLiteral("is required")))
        << row.problems.at(0).message.toStdString();
}

TEST(RowChecker, ConvertFollowsTheMappingAndKeepsEachCellsProblem)
{
    RowChecker checker(columns(), Settings {});
    const Row cells { text("赵敏"), text("ignored"), text("soon"), text("女") };
    const CandidateRow row = checker.convert(
        cells, 3, { QStringLiteral("TA003"), QString(), QStringLiteral("TA007"), QStringLiteral("TA009") });
    EXPECT_EQ((QMap<QString, QString> { { QStringLiteral("TA003"), QStringLiteral("赵敏") },
                  { QStringLiteral("TA009"), QStringLiteral("2") } }),
        row.values);
    ASSERT_EQ(1, row.problems.size());
    EXPECT_EQ(QStringLiteral("TA007"), row.problems.at(0).column);
    EXPECT_EQ(3, row.problems.at(0).row);
}

} // namespace

// Condition texts of the condition builder, and what they select on both storages.
#include "ServerFixture.h"

#include "datamodules/FieldTexts.h"
#include "query/QBEText.h"
#include "query/RecordInfo.h"

#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

using namespace tessaro;
using namespace tessaro::server::test;
using QBEText::GridRow;

namespace {

// The company whose tables $$ resolves to, both in exec and in the CountQuery text.
const QString Company = QStringLiteral("OWJnez49");

// The candidate columns the grid offers in these cases.
void describe(TRecordInfoList &list, const QBEText::DateRules &rules)
{
    // Registers one candidate column. Label is what grid rows name as the field. Expression is the
    // qualified column the condition uses. EditMask comes from the date rules. Values holds
    // 'label\tcode' pairs whose code is written into the condition.
    const auto add = [&list](const char *name, const char *label, FieldType type, const QString &mask = {},
                         const QStringList &values = {}) {
        auto info = std::make_unique<TRecordInfo>();
        info->Label = QString::fromUtf8(label);
        info->DataType = type;
        info->EditMask = mask;
        info->Values = values;
        info->Expression = QStringLiteral("CNDTA.") + QLatin1String(name);
        list.Add(QLatin1String(name), std::move(info));
    };
    add("TA004", "姓名", FieldType::String);
    // TA009 shows labels but stores codes, so a row naming the first label compares with '1'.
    add("TA009", "性别", FieldType::String, {}, { QStringLiteral("男\t1"), QStringLiteral("女\t2") });
    add("TA012", "期望薪资", FieldType::Float);
    // Dates and year-months are strings with edit masks built from the date order and separator,
    // so typed text is converted to the stored yyyymmdd or yyyymm form.
    add("TA002", "登记日期", FieldType::String, rules.dateMask);
    add("TA010", "到职年月", FieldType::String, rules.yearMonthMask);
    add("CREATE_DATE", "建立日期", FieldType::String, rules.dateMask);
}

// Builds the date rules for one order and separator, taking both masks from FieldTexts so that the
// condition text and the edit masks agree.
QBEText::DateRules rulesFor(int order, const QString &separator)
{
    QBEText::DateRules rules;
    rules.dateOrder = order;
    rules.separator = separator;
    rules.dateMask = FieldTexts::dateEditMask(order, separator);
    rules.yearMonthMask = FieldTexts::yearMonthEditMask(order, separator);
    return rules;
}

// The salary column as the text that patterns match.
QString salaryText()
{
    // Float column passed through NumberAsText, the same expression GridCondition emits for
    // pattern operators, so the expected texts stay in step with it.
    return QBEText::NumberAsText(QStringLiteral("CNDTA.TA012"), FieldType::Float);
}

// One grid case: the rows to convert, the exact SQL expected (spacing included) and the candidates
// it must select. A keys list of just "-" means it must select none.
struct ConditionCase {
    const char *name;
    QList<GridRow> rows;
    QString sql;
    QStringList keys; // the fixture's candidates it selects; empty: not run
    // Date order and separator used to build this case's rules; order 1 with '/' reads
    // year/month/day.
    int dateOrder = 1;
    QString separator = QStringLiteral("/");
};

// A grid row with a field label, an operator word, a typed value and a trailing logic word, which
// is AND unless given.
GridRow row(const char *field, const char *op, const char *value, const char *logic = "AND")
{
    return { QString::fromUtf8(field), QString::fromUtf8(op), QString::fromUtf8(value), QLatin1String(logic) };
}

// Shared by the text test and the server test, so each expected SQL is also checked for what it
// selects among the five candidates Q01 to Q05.
const QList<ConditionCase> &conditionCases()
{
    // A row whose value cannot be read for its type, or whose field or operator is unknown, is
    // left out entirely, so such a case yields an empty condition. Quotes in values are doubled,
    // so injection text stays inside one literal. Numbers are written in shortest form (5.50 as
    // 5.5). IN keeps only the pieces that read as numbers. The last row's logic word is dropped, a
    // blank row is dropped with its logic, and an unknown logic word counts as AND.
    static const QList<ConditionCase> cases = {
        { "quoteInValueIsDoubled", { row("姓名", "等于", "O'Brien") }, QStringLiteral(" (CNDTA.TA004 = 'O''Brien' ) "),
            { QStringLiteral("Q01") } },
        { "containsOnText", { row("姓名", "包含", "Alpha") }, QStringLiteral(" (CNDTA.TA004 like '%Alpha%' ) "),
            { QStringLiteral("Q02"), QStringLiteral("Q03"), QStringLiteral("Q04") } },
        { "startsWith", { row("姓名", "起始于", "Alpha") }, QStringLiteral(" (CNDTA.TA004 like 'Alpha%' ) "),
            { QStringLiteral("Q02"), QStringLiteral("Q03") } },
        { "endsWith", { row("姓名", "终止于", "Alpha") }, QStringLiteral(" (CNDTA.TA004 like '%Alpha' ) "),
            { QStringLiteral("Q02"), QStringLiteral("Q04") } },
        { "notEqual", { row("姓名", "不等于", "Alpha") }, QStringLiteral(" (CNDTA.TA004 <> 'Alpha' ) "),
            { QStringLiteral("Q01"), QStringLiteral("Q03"), QStringLiteral("Q04"), QStringLiteral("Q05") } },
        { "injectionStaysAValue", { row("姓名", "等于", "x' OR '1'='1") },
            QStringLiteral(" (CNDTA.TA004 = 'x'' OR ''1''=''1' ) "), { QStringLiteral("-") } },
        { "chineseValue", { row("姓名", "等于", "張三") }, QStringLiteral(" (CNDTA.TA004 = '張三' ) "),
            { QStringLiteral("Q05") } },
        { "numberShortestForm", { row("期望薪资", "等于", "5.50") }, QStringLiteral(" (CNDTA.TA012 = 5.5 ) "),
            { QStringLiteral("Q01") } },
        { "numberAtLeast", { row("期望薪资", "大于或等于", "17.25") }, QStringLiteral(" (CNDTA.TA012 >= 17.25 ) "),
            { QStringLiteral("Q03"), QStringLiteral("Q05") } },
        { "numberBelow", { row("期望薪资", "小于", "7") }, QStringLiteral(" (CNDTA.TA012 < 7 ) "),
            { QStringLiteral("Q01"), QStringLiteral("Q04") } },
        { "numberNotANumberLeftOut", { row("期望薪资", "等于", "1) OR (1=1") }, QString(), {} },
        { "numberInKeepsOnlyNumbers", { row("期望薪资", "存在于", "5.50, 7,1) OR (1=1") },
            QStringLiteral(" (CNDTA.TA012 IN (5.5,7) ) "), { QStringLiteral("Q01"), QStringLiteral("Q02") } },
        { "numberContainsMatchesItsText", { row("期望薪资", "包含", "7") },
            QStringLiteral(" (") + salaryText() + QStringLiteral(" like '%7%' ) "),
            { QStringLiteral("Q02"), QStringLiteral("Q03"), QStringLiteral("Q05") } },
        { "numberStartsWith", { row("期望薪资", "起始于", "7.0") },
            QStringLiteral(" (") + salaryText() + QStringLiteral(" like '7%' ) "),
            { QStringLiteral("Q02"), QStringLiteral("Q05") } },
        // A whole amount ends in its last digit, not in ".0".
        { "numberEndsWithZero", { row("期望薪资", "终止于", "0") },
            QStringLiteral(" (") + salaryText() + QStringLiteral(" like '%0' ) "),
            { QStringLiteral("Q04"), QStringLiteral("Q05") } },
        { "numberEndsWithDecimal", { row("期望薪资", "终止于", "5") },
            QStringLiteral(" (") + salaryText() + QStringLiteral(" like '%5' ) "),
            { QStringLiteral("Q01"), QStringLiteral("Q03") } },
        { "numberAbove", { row("期望薪资", "大于", "7") }, QStringLiteral(" (CNDTA.TA012 > 7 ) "),
            { QStringLiteral("Q03"), QStringLiteral("Q05") } },
        { "numberAtMost", { row("期望薪资", "小于或等于", "5.5") }, QStringLiteral(" (CNDTA.TA012 <= 5.5 ) "),
            { QStringLiteral("Q01"), QStringLiteral("Q04") } },
        { "numberNotEqual", { row("期望薪资", "不等于", "0") }, QStringLiteral(" (CNDTA.TA012 <> 0 ) "),
            { QStringLiteral("Q01"), QStringLiteral("Q02"), QStringLiteral("Q03"), QStringLiteral("Q05") } },
        // Latin letters match in either case, on every storage.
        { "containsIgnoresCase", { row("姓名", "包含", "alpha") }, QStringLiteral(" (CNDTA.TA004 like '%alpha%' ) "),
            { QStringLiteral("Q02"), QStringLiteral("Q03"), QStringLiteral("Q04") } },
        { "startsWithIgnoresCase", { row("姓名", "起始于", "ALPHA") }, QStringLiteral(" (CNDTA.TA004 like 'ALPHA%' ) "),
            { QStringLiteral("Q02"), QStringLiteral("Q03") } },
        { "endsWithIgnoresCase", { row("姓名", "终止于", "aLpHa") }, QStringLiteral(" (CNDTA.TA004 like '%aLpHa' ) "),
            { QStringLiteral("Q02"), QStringLiteral("Q04") } },
        { "equalHeedsCase", { row("姓名", "等于", "alpha") }, QStringLiteral(" (CNDTA.TA004 = 'alpha' ) "),
            { QStringLiteral("-") } },
        { "textAbove", { row("姓名", "大于", "Alpha") }, QStringLiteral(" (CNDTA.TA004 > 'Alpha' ) "),
            { QStringLiteral("Q01"), QStringLiteral("Q03"), QStringLiteral("Q04"), QStringLiteral("Q05") } },
        { "textAtMost", { row("姓名", "小于或等于", "Alphabet") }, QStringLiteral(" (CNDTA.TA004 <= 'Alphabet' ) "),
            { QStringLiteral("Q02"), QStringLiteral("Q03") } },
        { "codeListNotEqual", { row("性别", "不等于", "男") }, QStringLiteral(" (CNDTA.TA009 <> '1' ) "),
            { QStringLiteral("Q02"), QStringLiteral("Q04") } },
        { "yearMonthAtLeast", { row("到职年月", "大于或等于", "2026/01") },
            QStringLiteral(" (CNDTA.TA010 >= '202601' ) "), { QStringLiteral("Q01") } },
        { "codeListStoredValue", { row("性别", "等于", "女") }, QStringLiteral(" (CNDTA.TA009 = '2' ) "),
            { QStringLiteral("Q02"), QStringLiteral("Q04") } },
        { "codeListIn", { row("性别", "存在于", "男, 女") }, QStringLiteral(" (CNDTA.TA009 IN ('1','2') ) "),
            { QStringLiteral("Q01"), QStringLiteral("Q02"), QStringLiteral("Q03"), QStringLiteral("Q04"),
                QStringLiteral("Q05") } },
        { "textInQuotesEachPiece", { row("姓名", "存在于", "Alpha, O'Brien") },
            QStringLiteral(" (CNDTA.TA004 IN ('Alpha','O''Brien') ) "),
            { QStringLiteral("Q01"), QStringLiteral("Q02") } },
        { "andThenOr",
            { row("性别", "等于", "男"), row("期望薪资", "大于或等于", "17", "OR"), row("姓名", "等于", "Alpha") },
            QStringLiteral(" (CNDTA.TA009 = '1' ) AND (CNDTA.TA012 >= 17)  OR (CNDTA.TA004 = 'Alpha' ) "),
            { QStringLiteral("Q02"), QStringLiteral("Q03"), QStringLiteral("Q05") } },
        { "blankValueAndItsLogicLeftOut", { row("姓名", "等于", "Alpha", "OR"), row("期望薪资", "等于", "  ") },
            QStringLiteral(" (CNDTA.TA004 = 'Alpha') "), { QStringLiteral("Q02") } },
        { "lastLogicWordDropped", { row("姓名", "等于", "Alpha", "OR") }, QStringLiteral(" (CNDTA.TA004 = 'Alpha') "),
            { QStringLiteral("Q02") } },
        { "unknownFieldLeftOut", { row("没有", "等于", "x") }, QString(), {} },
        { "unknownOperatorLeftOut", { row("姓名", "; DELETE", "x") }, QString(), {} },
        { "unknownLogicIsAnd", { row("姓名", "等于", "Alpha", "; --"), row("性别", "等于", "女") },
            QStringLiteral(" (CNDTA.TA004 = 'Alpha' ) AND (CNDTA.TA009 = '2' ) "), { QStringLiteral("Q02") } },
        { "dateYearMonthDay", { row("登记日期", "大于或等于", "2026/12/10") },
            QStringLiteral(" (CNDTA.TA002 >= '20261210' ) "), { QStringLiteral("Q02"), QStringLiteral("Q03") }, 1 },
        { "dateMonthDayYear", { row("登记日期", "大于或等于", "12/10/2026") },
            QStringLiteral(" (CNDTA.TA002 >= '20261210' ) "), { QStringLiteral("Q02"), QStringLiteral("Q03") }, 2 },
        { "dateDayMonthYear", { row("登记日期", "大于或等于", "10-12-2026") },
            QStringLiteral(" (CNDTA.TA002 >= '20261210' ) "), { QStringLiteral("Q02"), QStringLiteral("Q03") }, 3,
            QStringLiteral("-") },
        { "dateEraYear", { row("登记日期", "小于", "115/12/10") }, QStringLiteral(" (CNDTA.TA002 < '20261210' ) "),
            { QStringLiteral("Q01"), QStringLiteral("Q04"), QStringLiteral("Q05") }, 4 },
        { "dateEraYearThreeDigits", { row("登记日期", "等于", "116.01.01") },
            QStringLiteral(" (CNDTA.TA002 = '20270101' ) "), { QStringLiteral("Q03") }, 5, QStringLiteral(".") },
        { "dateNotADateLeftOut", { row("登记日期", "等于", "2026/xx/10") }, QString(), {} },
        { "yearMonth", { row("到职年月", "等于", "2026/12") }, QStringLiteral(" (CNDTA.TA010 = '202612' ) "),
            { QStringLiteral("Q01") } },
        { "timeStampComparedAsText", { row("建立日期", "大于或等于", "2026/12/01") },
            QStringLiteral(" (CNDTA.CREATE_DATE >= '20261201' ) "), { QStringLiteral("Q01") } },
    };
    // A function-local static, built once on the first call, so both tests see the same list.
    return cases;
}

TEST(QBEConditionText, GridRowsGiveTheExpectedCondition)
{
    for (const ConditionCase &c : conditionCases()) {
        SCOPED_TRACE(c.name);
        // Fields are described anew for each case because their masks depend on that case's date
        // order and separator.
        const QBEText::DateRules rules = rulesFor(c.dateOrder, c.separator);
        TRecordInfoList fields;
        describe(fields, rules);
        // Compared character for character, so the spacing inside the expected texts matters.
        EXPECT_EQ(QBEText::GridCondition(c.rows, fields, QBEText::DefaultOperators(), rules), c.sql);
    }
}

TEST(QBEConditionText, AdvancedPageTerms)
{
    // An advanced term gives two column names, a type, an operator index and a value. The expected
    // texts show operator 0 as =, 1 as >=, 6 as starts-with, 7 as ends-with and 8 as contains.
    struct Case {
        const char *name;
        QBEText::AdvancedTerm term;
        QString selectList;
        QString sql;
    };
    // Values are quoted by type as in the grid. CREATE_DATE compares only its first eight
    // characters through SUBSTRING. A column that is an alias in the select list uses that list's
    // expression. A non-numeric number or an empty value yields no text.
    const QList<Case> cases = {
        { "textQuoted", { "TA004", "TA004", FieldType::String, 0, "O'Brien" }, {}, "(CNDTA.TA004 = 'O''Brien')" },
        { "numberUnquoted", { "TA012", "TA012", FieldType::Float, 1, "5.50" }, {}, "(CNDTA.TA012 >= 5.5)" },
        { "numberNotANumber", { "TA012", "TA012", FieldType::Float, 0, "1 OR 1=1" }, {}, QString() },
        { "numberPatternOnItsText", { "TA012", "TA012", FieldType::Float, 8, "7" }, {},
            QStringLiteral("(") + salaryText() + QStringLiteral(" like '%7%')") },
        { "startsWith", { "TA004", "TA004", FieldType::String, 6, "Al" }, {}, "(CNDTA.TA004 like 'Al%')" },
        { "endsWith", { "TA004", "TA004", FieldType::String, 7, "ha" }, {}, "(CNDTA.TA004 like '%ha')" },
        { "storedDate", { "TA002", "TA002", FieldType::String, 1, "20261210" }, {}, "(CNDTA.TA002 >= '20261210')" },
        { "auditDate", { "CREATE_DATE", "CREATE_DATE", FieldType::String, 1, "20261201" }, {},
            "(SUBSTRING(CNDTA.CREATE_DATE ,1,8 ) >= '20261201')" },
        { "selectListColumn", { "PROGNAME", "ADM.MB002", FieldType::String, 0, "x" }, "ADM.MB002 PROGNAME",
            "(ADM.MB002 = 'x')" },
        { "emptyValue", { "TA004", "TA004", FieldType::String, 0, "" }, {}, QString() },
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QBEText::AdvancedCondition(c.term, QStringLiteral("CNDTA"), c.selectList), c.sql);
    }
    // MemoLine leaves the first line as typed and prefixes later ones with two spaces and the
    // logic word.
    EXPECT_EQ(QBEText::MemoLine(QStringLiteral("(A)"), true, QStringLiteral("OR")), QStringLiteral("(A)"));
    EXPECT_EQ(QBEText::MemoLine(QStringLiteral("(B)"), false, QStringLiteral("OR")), QStringLiteral("  OR (B)"));
}

TEST(QBEConditionText, BodyTestAndSortList)
{
    // CountQuery counts body rows of the company's CNDTH joined to the head on each key pair, here
    // TA001 to TH001, and ANDs in the body condition.
    const QString count = QBEText::CountQuery(Company, QStringLiteral("CNDTA"), { QStringLiteral("TA001") },
        QStringLiteral("CNDTH"), { QStringLiteral("TH001") }, QString(), QStringLiteral("CNDTH.TH006 = 'ACME'"));
    EXPECT_EQ(count,
        QStringLiteral(" select count(*) FROM OWJnez49..CNDTH CNDTH where  (CNDTA.TA001=CNDTH.TH001) and  ( "
                       "CNDTH.TH006 = 'ACME' ) "));
    // WhereWithBody demands at least one matching body row. With no head condition the count test
    // stands alone, with both they are ANDed, and with an empty body condition the head condition
    // comes back unchanged.
    EXPECT_EQ(QBEText::WhereWithBody(QString(), QStringLiteral("b"), count),
        QStringLiteral(" (") + count + QStringLiteral(") > 0 "));
    EXPECT_EQ(QBEText::WhereWithBody(QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("q")),
        QStringLiteral("(a) and  (q) > 0 "));
    EXPECT_EQ(QBEText::WhereWithBody(QStringLiteral("a"), QString(), QStringLiteral("q")), QStringLiteral("a"));

    // Each sort item is a label, a tab and a column, and its flag chooses desc. A column that is
    // an alias in the select list stays bare; the others are qualified by the table.
    const QList<QBEText::SortItem> sort
        = { { QStringLiteral("姓名        \tTA004"), false }, { QStringLiteral("程序        \tPROGNAME"), true } };
    EXPECT_EQ(QBEText::OrderBy(sort, QStringLiteral("CNDTA"), QStringLiteral("ADM.MB002 PROGNAME")),
        QStringLiteral("CNDTA.TA004 asc,PROGNAME desc"));
    EXPECT_EQ(QBEText::OrderBy({}, QStringLiteral("CNDTA"), QString()), QString());
}

TEST(QBEConditionText, WordsAndSelectLists)
{
    // WholeWordPos gives the 1-based position of the first occurrence if it stands as a whole
    // word, and 0 otherwise. In 'X.TA001 A,TA001' the first TA001 is not whole, and the later one
    // is not looked at.
    EXPECT_EQ(QBEText::WholeWordPos(QStringLiteral("TA001"), QStringLiteral("X.TA001 A,TA001")), 0)
        << "only the first occurrence counts";
    EXPECT_EQ(QBEText::WholeWordPos(QStringLiteral("NAME"), QStringLiteral("A.B NAME, C")), 5);
    EXPECT_EQ(QBEText::WholeWordPos(QStringLiteral("NAME"), QStringLiteral("NAME")), 1);
    // SelectItems splits on commas, keeps leading spaces, and rewrites 'alias=expression' as
    // 'expression alias'.
    EXPECT_EQ(QBEText::SelectItems(QStringLiteral("NAME=A.B, C.D E, F")),
        (QStringList { QStringLiteral("A.B NAME"), QStringLiteral("C.D E"), QStringLiteral(" F") }));
    // ColumnTextOf and ExpressionInSelect both return the expression that stands before a matching
    // alias.
    EXPECT_EQ(QBEText::ColumnTextOf(QStringLiteral("E"), { QStringLiteral("C.D E") }), QStringLiteral("C.D"));
    EXPECT_EQ(QBEText::ExpressionInSelect(QStringLiteral("PROGNAME"), QStringLiteral("A.B X, ADM.MB002 PROGNAME")),
        QStringLiteral("ADM.MB002"));
    // TabValueLookup maps a label to its code and returns unknown text unchanged; NumberText
    // refuses 'inf'.
    EXPECT_EQ(QBEText::TabValueLookup({ QStringLiteral("男\t1") }, QStringLiteral("男")), QStringLiteral("1"));
    EXPECT_EQ(QBEText::TabValueLookup({ QStringLiteral("男\t1") }, QStringLiteral("x")), QStringLiteral("x"));
    EXPECT_EQ(QBEText::NumberText(QStringLiteral("inf")), QString());
}

TEST(QBESerialised, RoundTripsEveryPage)
{
    using QBEText::Content;
    // One content per page: page 0 holds grid rows, page 1 a memo with a sort list, and page 2 the
    // same plus a body condition.
    Content grid;
    grid.page = 0;
    grid.topRow = QStringLiteral("200");
    // The third row has a field but an empty value, and it still comes back after the round trip.
    grid.rows = { row("姓名", "等于", "x'y"), row("期望薪资", "存在于", "1,2", "OR"), row("登記日期", "等於", "") };
    Content text;
    text.page = 1;
    text.topRow = QStringLiteral("0");
    text.memo1 = QStringLiteral("(CNDTA.TA004 = '陳')\r\n  OR (CNDTA.TA012 > 5)");
    text.sort = { { QStringLiteral("姓名      \tTA004"), false }, { QStringLiteral("薪資      \tTA012"), true } };
    Content body = text;
    body.page = 2;
    body.body = true;
    body.memo2 = QStringLiteral("CNDTH.TH006 = '繁體'");
    for (const Content *c : { &grid, &text, &body }) {
        SCOPED_TRACE(c->page);
        Content back;
        // Restore takes the page separately, and every field must come back equal.
        ASSERT_TRUE(QBEText::Restore(c->page, QBEText::Serialise(*c), back));
        EXPECT_EQ(back.topRow, c->topRow);
        EXPECT_EQ(back.rows, c->rows);
        EXPECT_EQ(back.memo1, c->memo1);
        EXPECT_EQ(back.sort, c->sort);
        EXPECT_EQ(back.body, c->body);
        EXPECT_EQ(back.memo2, c->memo2);
    }
    // The stored form itself, control characters in place.
    EXPECT_EQ(QBEText::Serialise(text),
        QStringLiteral("0\x07(CNDTA.TA004 = '陳')\r\n  OR (CNDTA.TA012 > 5)\x03姓名      \tTA004\x08"
                       "0\t薪資      \tTA012\x08"
                       "1\t\x03"
                       "0\x03"));
    // After the \x07, each grid row is field, operator, value and logic joined by CRLF and ended
    // by \x08; an empty value leaves an empty line.
    EXPECT_EQ(QBEText::Serialise(grid).section(QChar(7), 1),
        QStringLiteral(
            "姓名\r\n等于\r\nx'y\r\nAND\x08期望薪资\r\n存在于\r\n1,2\r\nOR\x08登記日期\r\n等於\r\n\r\nAND\x08"));
}

TEST(QBESerialised, ControlCharactersInTypedTextCannotBreakTheForm)
{
    // Control characters typed into the top row and the memos are removed on Serialise, so they
    // cannot be read back as separators.
    QBEText::Content c;
    c.page = 1;
    c.topRow = QStringLiteral("5\x07");
    c.memo1 = QStringLiteral("a\x03"
                             "b\x08"
                             "c\x07");
    c.memo2 = QStringLiteral("d\x03");
    c.body = true;
    QBEText::Content back;
    ASSERT_TRUE(QBEText::Restore(1, QBEText::Serialise(c), back));
    EXPECT_EQ(back.topRow, QStringLiteral("5"));
    EXPECT_EQ(back.memo1, QStringLiteral("abc"));
    EXPECT_EQ(back.memo2, QStringLiteral("d"));
    EXPECT_TRUE(back.body);

    QBEText::Content grid;
    // In grid rows, CRLF and control characters are stripped from each cell, and a row with
    // neither field nor value is dropped.
    grid.rows = { row("a\x08", "b", "c\r\nd\x07"), row("", "等于", "") };
    ASSERT_TRUE(QBEText::Restore(0, QBEText::Serialise(grid), back));
    EXPECT_EQ(back.rows, (QList<GridRow> { row("a", "b", "cd") })) << "rows without field and value are not kept";
}

TEST(QBESerialised, MalformedTextsAreRefused)
{
    QBEText::Content back;
    // Restore fails without the \x07 after the top row, for a text page missing its \x03 sections,
    // for a sort item without its \x08 mark, and for an unknown page. A grid page with nothing
    // after the \x07 restores with no rows.
    EXPECT_FALSE(QBEText::Restore(0, QStringLiteral("no bell"), back));
    EXPECT_FALSE(QBEText::Restore(1, QStringLiteral("5\x07only memo"), back));
    EXPECT_FALSE(QBEText::Restore(1,
        QStringLiteral("5\x07m\x03item without mark\x03"
                       "0\x03"),
        back));
    EXPECT_FALSE(QBEText::Restore(3, QStringLiteral("5\x07"), back));
    EXPECT_TRUE(QBEText::Restore(0, QStringLiteral("5\x07"), back));
    EXPECT_TRUE(back.rows.isEmpty());
}

// ---- the same conditions on the server

class QBEServerTest : public DriverFixture
{
protected:
    // Each test starts from the same five head rows, Q01 to Q05, and four body rows; the body
    // table is emptied before the head table.
    void SetUp() override
    {
        DriverFixture::SetUp();
        // A skipped fixture has no storage to fill, so setup stops here.
        if (IsSkipped())
            return;
        exec(QStringLiteral("DELETE FROM $$CNDTH"));
        exec(QStringLiteral("DELETE FROM $$CNDTA"));
        // Values follow the INSERT column list: key, name, code, salary, date, year-month and time
        // stamp. Only Q01 has a year-month and a stamp, and its stamp is longer than eight
        // characters.
        const char *const rows[] = {
            "('Q01', 'O''Brien', '1', 5.5, '20261201', '202612', '20261201093000000')",
            "('Q02', 'Alpha', '2', 7, '20261215', '', '')",
            "('Q03', 'Alphabet', '1', 17.25, '20270101', '', '')",
            "('Q04', 'Beta Alpha', '2', 0, '20251231', '', '')",
            "('Q05', '張三', '1', 70, '', '', '')",
        };
        for (const char *r : rows)
            exec(QStringLiteral("INSERT INTO $$CNDTA (TA001, TA004, TA009, TA012, TA002, TA010, CREATE_DATE) VALUES ")
                + QString::fromUtf8(r));
        // Body rows: Q01 has ACME, Q03 has both ACME and Other, Q04 has Other, and Q02 and Q05
        // have none.
        exec(QStringLiteral("INSERT INTO $$CNDTH (TH001, TH002, TH006) VALUES ('Q01', '0001', 'ACME'), "
                            "('Q03', '0001', 'ACME'), ('Q03', '0002', 'Other'), ('Q04', '0001', 'Other')"));
    }

    void exec(const QString &sql)
    {
        // $$ table names are resolved for Company before running, and a failure reports both the
        // SQL and the driver's error text.
        QSqlQuery q(m_storage->connection());
        ASSERT_TRUE(q.exec(m_storage->resolve(sql, Company)))
            << sql.toStdString() << " " << q.lastError().text().toStdString();
    }

    // Opens the pvdMain provider with the condition and order and lists the TA001 keys. Without an
    // order the keys are sorted, so results compare as sets; with an order the server's sequence
    // is kept so it can be checked.
    QStringList keys(const QString &condition, const QString &order = {})
    {
        auto server = connect();
        const DataPacket packet = open(*server, QStringLiteral("pvdMain"), condition, order);
        QStringList result;
        for (int r = 0; r < packet.rows.size(); ++r)
            result.append(value(packet, r, QStringLiteral("TA001")).toString());
        if (order.isEmpty())
            result.sort();
        return result;
    }
};

TEST_P(QBEServerTest, GridConditionsSelectExactlyTheirCandidates)
{
    for (const ConditionCase &c : conditionCases()) {
        // Cases with an empty condition text carry no keys and are not run here.
        if (c.keys.isEmpty())
            continue;
        SCOPED_TRACE(c.name);
        const QBEText::DateRules rules = rulesFor(c.dateOrder, c.separator);
        TRecordInfoList fields;
        describe(fields, rules);
        const QString where = QBEText::GridCondition(c.rows, fields, QBEText::DefaultOperators(), rules);
        const QStringList expected = c.keys == QStringList { QStringLiteral("-") } ? QStringList() : c.keys;
        EXPECT_EQ(keys(where), expected) << where.toStdString();
    }
}

TEST_P(QBEServerTest, AdvancedBodyAndSortConditions)
{
    const auto advanced = [](const char *field, FieldType type, int op, const char *value) {
        return QBEText::AdvancedCondition(
            { QLatin1String(field), QLatin1String(field), type, op, QString::fromUtf8(value) }, QStringLiteral("CNDTA"),
            QString());
    };
    // TA002 >= 20261210 selects Q02 (20261215) and Q03 (20270101). Q01 (20261201) is below the
    // bound, and Q05's empty date sorts before any digit.
    EXPECT_EQ(keys(advanced("TA002", FieldType::String, 1, "20261210")),
        (QStringList { QStringLiteral("Q02"), QStringLiteral("Q03") }));
    // Q01's stamp 20261201093000000 equals 20261201 only because SUBSTRING takes its first eight
    // characters.
    EXPECT_EQ(keys(advanced("CREATE_DATE", FieldType::String, 0, "20261201")), QStringList { QStringLiteral("Q01") });
    EXPECT_EQ(keys(advanced("TA012", FieldType::Float, 3, "7")),
        (QStringList { QStringLiteral("Q03"), QStringLiteral("Q05") }));
    // Patterns ignore Latin case on every storage: 'aLP' starts both Alpha and Alphabet.
    EXPECT_EQ(keys(advanced("TA004", FieldType::String, 8, "lph")),
        (QStringList { QStringLiteral("Q02"), QStringLiteral("Q03"), QStringLiteral("Q04") }));
    EXPECT_EQ(keys(advanced("TA004", FieldType::String, 6, "aLP")),
        (QStringList { QStringLiteral("Q02"), QStringLiteral("Q03") }));
    // Q04 (0) and Q05 (70) end in 0, and only 17.25 starts with 17.2.
    EXPECT_EQ(keys(advanced("TA012", FieldType::Float, 7, "0")),
        (QStringList { QStringLiteral("Q04"), QStringLiteral("Q05") }));
    EXPECT_EQ(keys(advanced("TA012", FieldType::Float, 6, "17.2")), QStringList { QStringLiteral("Q03") });

    const auto body = [](const QString &where, const QString &bodyWhere) {
        const QString count = QBEText::CountQuery(Company, QStringLiteral("CNDTA"), { QStringLiteral("TA001") },
            QStringLiteral("CNDTH"), { QStringLiteral("TH001") }, QString(), bodyWhere);
        return QBEText::WhereWithBody(where, bodyWhere, count);
    };
    // Only Q01 and Q03 have an ACME body row. Q03 also has an Other row, but the head condition
    // TA009 = '2' leaves only Q04 for Other.
    EXPECT_EQ(keys(body(QString(), QStringLiteral("CNDTH.TH006 = 'ACME'"))),
        (QStringList { QStringLiteral("Q01"), QStringLiteral("Q03") }));
    EXPECT_EQ(keys(body(QStringLiteral("CNDTA.TA009 = '2'"), QStringLiteral("CNDTH.TH006 = 'Other'"))),
        QStringList { QStringLiteral("Q04") });

    // TA009 descending, then TA012 ascending: code 2 gives Q04 (0) before Q02 (7), then code 1
    // gives Q01 (5.5), Q03 (17.25) and Q05 (70).
    const QString order
        = QBEText::OrderBy({ { QStringLiteral("性别\tTA009"), true }, { QStringLiteral("薪\tTA012"), false } },
            QStringLiteral("CNDTA"), QString());
    EXPECT_EQ(keys(QString(), order),
        (QStringList { QStringLiteral("Q04"), QStringLiteral("Q02"), QStringLiteral("Q01"), QStringLiteral("Q03"),
            QStringLiteral("Q05") }));
}

TEST_P(QBEServerTest, AnythingButAReadIsRefused)
{
    auto server = connect();
    // A second statement, a read of another table and a read through another database are each
    // refused when opened.
    for (const char *condition :
        { "1=1; DELETE FROM CNDTA", "EXISTS (SELECT 1 FROM ADMPW)", "(SELECT COUNT(*) FROM OTHERDB..CNDTA) > 0" }) {
        SCOPED_TRACE(condition);
        EXPECT_ANY_THROW(open(*server, QStringLiteral("pvdMain"), QString::fromUtf8(condition)));
    }
    // All five candidates remain, so none of the refused texts changed anything.
    EXPECT_EQ(keys(QString()).size(), 5) << "nothing was changed";
}

// Instantiates the TEST_P cases through the fixture's driver macro, so they run on each storage it
// provides.
INSTANTIATE_DRIVER_TESTS(QBEServerTest);

} // namespace

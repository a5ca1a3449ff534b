#pragma once

#include "data/FieldType.h"

#include <QList>
#include <QString>
#include <QStringList>

class TRecordInfoList;

// The texts of the condition builder: the condition fragments it writes
// from grid rows and picked fields, the sort list, the body existence test
// and the serialised dialog content of a saved condition. Everything a
// user typed enters a condition as a quoted literal or a checked number.
namespace QBEText {

// Where the grid takes a field: a string (1), a number (0) or not at all (-1).
int FieldKindClass(tessaro::FieldType type);
// Types the advanced and body pages write without quotes.
bool IsUnquotedType(tessaro::FieldType type);

// A number column as the text a pattern (starts with, ends with, contains)
// is matched against, the same on every storage: its shortest decimal
// text ("5000", "12.5"), as the builder writes typed numbers.
QString NumberAsText(const QString &expression, tessaro::FieldType type);

// Single quotes around the text, inner quotes doubled.
QString Quoted(const QString &text);
// The part after the TAB of the first line whose part before it equals
// `text`; `text` itself when no line matches.
QString TabValueLookup(const QStringList &lines, const QString &text);
// 1-based position of `word` standing alone (bounded by the text's ends,
// blanks, commas, CR or LF) at its first occurrence in `text`, else 0.
int WholeWordPos(const QString &word, const QString &text);
// The shortest decimal text of a finite number, else empty.
QString NumberText(const QString &text);
// A typed date split at the separator into YYYYMMDD by the date order, or empty.
QString DisplayDateToStored(const QString &text, int dateOrder, const QString &separator);

// The built-in operator table: name, TAB, operator.
QStringList DefaultOperators();
// The nine names of the advanced and body pages' operator combos.
QStringList AdvancedOperatorNames();

// How date and year-month values are read.
struct DateRules {
    QString dateMask;
    QString yearMonthMask;
    int dateOrder = 1;
    QString separator;
};

// One row of the condition grid as its four cells show it.
struct GridRow {
    QString field;
    QString op;
    QString value;
    QString logic;
    bool operator==(const GridRow &o) const
    {
        return field == o.field && op == o.op && value == o.value && logic == o.logic;
    }
};

// The test of one grid row followed by a blank and its logic word, or empty.
QString RowCondition(
    const GridRow &row, const TRecordInfoList &fields, const QStringList &operators, const DateRules &rules);
// Every contributing row in parentheses, joined by the logic words.
QString GridCondition(
    const QList<GridRow> &rows, const TRecordInfoList &fields, const QStringList &operators, const DateRules &rules);

// What the advanced page adds for one picked field.
struct AdvancedTerm {
    QString fieldName;
    QString columnText; // the select-list expression or alias, or the field name
    tessaro::FieldType dataType = tessaro::FieldType::String;
    int operatorIndex = 0; // 0 "=" ... 5 "<>", 6 starts with, 7 ends with, 8 contains
    QString value; // the stored form
};
// "(column op value)"; empty when the value is empty or not a number for a number field.
QString AdvancedCondition(const AdvancedTerm &term, const QString &table, const QString &selectList);
// The memo line of an added term: the first as it is, later ones behind the logic word.
QString MemoLine(const QString &condition, bool first, const QString &logic);

// The body existence test: " select count(*) FROM db..body body<joins> where <keys> ( bodyWhere ) ".
QString CountQuery(const QString &database, const QString &masterTable, const QStringList &masterKeys,
    const QString &bodyTable, const QStringList &bodyKeys, const QString &bodyJoins, const QString &bodyWhere);
// The master condition combined with the body existence test.
QString WhereWithBody(const QString &where, const QString &bodyWhere, const QString &countQuery);

// A sort item: its text (padded label, TAB, column) and whether descending.
struct SortItem {
    QString text;
    bool descending = false;
    bool operator==(const SortItem &o) const { return text == o.text && descending == o.descending; }
};
QString OrderBy(const QList<SortItem> &items, const QString &table, const QString &selectList);

// The advanced field list's select items: "alias=expression" turned into "expression alias".
QStringList SelectItems(const QString &selectList);
// The column text of a field by the select items: the item's text before " FIELD", else the field name.
QString ColumnTextOf(const QString &fieldName, const QStringList &items, bool *inSelect = nullptr);
// The grid's expression of a field found in the select list: the text between
// the last comma before its first occurrence and that occurrence.
QString ExpressionInSelect(const QString &fieldName, const QString &selectList);

// The serialised dialog content of a saved condition.
inline constexpr QChar Bel = QChar(7);
inline constexpr QChar Bs = QChar(8);
inline constexpr QChar Tab = QChar(9);
inline constexpr QChar Etx = QChar(3);

struct Content {
    int page = 0;
    QString topRow;
    QList<GridRow> rows;
    QString memo1;
    QList<SortItem> sort;
    bool body = false;
    QString memo2;
};
QString Serialise(const Content &content);
// Fills `content` from a serialised text; false when it has not the form of its page.
bool Restore(int page, const QString &text, Content &content);
// A typed text without the control characters the serialised form uses.
QString WithoutControls(const QString &text);

} // namespace QBEText

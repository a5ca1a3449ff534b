/*
 * Turns the condition builder's inputs into SQL text and its dialog state into one storable
 * string. Grid rows go through RowCondition, which maps the shown operator and value through TAB
 * lookup tables, converts dates, and either quotes text or normalises numbers with NumberText;
 * GridCondition then wraps and joins those rows. Picked fields of the advanced and body pages go
 * through AdvancedCondition, CountQuery and WhereWithBody attach a body existence test to the
 * master condition, and OrderBy builds the sort clause. Serialise and Restore write and read the
 * same control-character layout, so a change to one must be mirrored in the other.
 */
#include "query/QBEText.h"

#include "data/FieldType.h"
#include "datamodules/FieldTexts.h"
#include "query/RecordInfo.h"

#include <QLocale>

#include <cmath>

using tessaro::FieldType;

namespace QBEText {

namespace {

// Separates the four cells of a grid row in the serialised form; Serialise strips CR and LF from
// each cell so that Restore's split on this pair stays unambiguous.
const QLatin1String CrLf("\r\n");

// Positions outside the text count as boundaries, so a word at the very start or end of the text
// still stands alone.
bool isBoundary(const QString &text, qsizetype i)
{
    if (i < 0 || i >= text.size())
        return true;
    const QChar c = text.at(i);
    return c == QLatin1Char(' ') || c == QLatin1Char(',') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

// The operators a condition may carry; anything else in an operator cell
// (a changed package, a tampered saved condition) adds nothing.
bool isKnownOperator(const QString &op)
{
    static const QStringList known = { QStringLiteral("="), QStringLiteral(">="), QStringLiteral("<="),
        QStringLiteral(">"), QStringLiteral("<"), QStringLiteral("<>"), QStringLiteral("LLIKE"),
        QStringLiteral("RLIKE"), QStringLiteral("ILIKE"), QStringLiteral("IN") };
    // Matched case-insensitively, so an operator table that writes "llike" or "in" is accepted the
    // same as the upper-case form.
    return known.contains(op, Qt::CaseInsensitive);
}

// Anything but OR after trimming, in any case and including an empty cell, becomes AND, so every
// row condition ends in one of these two words.
QString logicWord(const QString &cell)
{
    return cell.trimmed().compare(QLatin1String("OR"), Qt::CaseInsensitive) == 0 ? QStringLiteral("OR")
                                                                                 : QStringLiteral("AND");
}

// Starts-with puts % after the value, ends-with before it, and any other operator (callers pass
// only ILIKE here) on both sides; "ab" under RLIKE gives "%ab".
QString likeValue(const QString &op, const QString &value)
{
    if (op.compare(QLatin1String("llike"), Qt::CaseInsensitive) == 0)
        return value + QLatin1Char('%');
    if (op.compare(QLatin1String("rlike"), Qt::CaseInsensitive) == 0)
        return QLatin1Char('%') + value;
    return QLatin1Char('%') + value + QLatin1Char('%');
}

bool isLike(const QString &op)
{
    return op.compare(QLatin1String("llike"), Qt::CaseInsensitive) == 0
        || op.compare(QLatin1String("rlike"), Qt::CaseInsensitive) == 0
        || op.compare(QLatin1String("ilike"), Qt::CaseInsensitive) == 0;
}

QString tableDot(const QString &table)
{
    // A blank table name yields no prefix, so the column stands alone instead of becoming ".COL".
    return table.trimmed().isEmpty() ? QString() : table + QLatin1Char('.');
}

} // namespace

// Memo counts as neither, nor does AutoInc; binary types are handled like numbers, and anything
// neither text, numeric nor binary is -1.
int FieldKindClass(FieldType type)
{
    using namespace tessaro::FieldTypes;
    if (isText(type) && type != FieldType::Memo)
        return 1;
    if ((isNumeric(type) && type != FieldType::AutoInc) || isBinary(type))
        return 0;
    return -1;
}

bool IsUnquotedType(FieldType type)
{
    return type == FieldType::SmallInt || type == FieldType::Integer || type == FieldType::Word
        || type == FieldType::Float || type == FieldType::Bytes;
}

// Other types only need a cast. QString::arg fills every %1, so for the three decimal types the
// expression appears five times; a whole value such as 5000.0 is written "5000", while 12.5 keeps
// the storage's own text.
QString NumberAsText(const QString &expression, FieldType type)
{
    if (type != FieldType::Float && type != FieldType::Currency && type != FieldType::BCD)
        return QStringLiteral("CAST(%1 AS VARCHAR(40))").arg(expression);
    // A whole amount without its ".0" (SQLite writes one, PostgreSQL none);
    // past 15 digits a double holds no decimals to drop.
    return QStringLiteral("CASE WHEN ABS(%1) < 1e15 AND %1 = ROUND(%1) THEN CAST(CAST(%1 AS BIGINT) AS VARCHAR(40)) "
                          "ELSE CAST(%1 AS VARCHAR(40)) END")
        .arg(expression);
}

QString Quoted(const QString &text)
{
    // Doubling inner quotes keeps the literal closed: O'Brien becomes 'O''Brien'. The replace
    // works on a copy, so the argument is unchanged.
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'');
}

QString TabValueLookup(const QStringList &lines, const QString &text)
{
    // Lines without a TAB never match, and the compare is exact and case-sensitive: a line
    // "Equal\t=" maps "Equal" to "=" while "equal" passes through unchanged.
    for (const QString &line : lines) {
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        if (tab >= 0 && line.left(tab) == text)
            return line.mid(tab + 1);
    }
    return text;
}

int WholeWordPos(const QString &word, const QString &text)
{
    // An empty word counts as absent. Example: "QTY" in "A, QTY ,B" sits at index 3 between
    // blanks, so 4 is returned; in "A,QTY2" the following '2' makes the result 0.
    if (word.isEmpty())
        return 0;
    const qsizetype at = text.indexOf(word);
    if (at < 0)
        return 0;
    return isBoundary(text, at - 1) && isBoundary(text, at + word.size()) ? int(at + 1) : 0;
}

QString NumberText(const QString &text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return {};
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

QString DisplayDateToStored(const QString &text, int dateOrder, const QString &separator)
{
    // A missing separator defaults to '/', and only its first character is used. Exactly three
    // parts are needed, each only has to parse as an integer.
    const QChar sep = separator.isEmpty() ? QLatin1Char('/') : separator.at(0);
    const QStringList parts = text.split(sep);
    if (parts.size() != 3)
        return {};
    int n[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        n[i] = parts.at(i).trimmed().toInt(&ok);
        if (!ok)
            return {};
    }
    int year = 0, month = 0, day = 0;
    // Order 2 reads month, day, year: "3/5/2024" gives 20240305. Orders 4 and 5 read year first
    // and add 1911 to it: "110/3/5" gives 20210305. Any other order yields nothing.
    switch (dateOrder) {
    case 1:
        year = n[0], month = n[1], day = n[2];
        break;
    case 2:
        month = n[0], day = n[1], year = n[2];
        break;
    case 3:
        day = n[0], month = n[1], year = n[2];
        break;
    case 4:
    case 5:
        year = n[0] + 1911, month = n[1], day = n[2];
        break;
    default:
        return {};
    }
    // %.2d pads month and day to two digits; the year is written as it came, so year 24 gives
    // "240305".
    return QString::asprintf("%d%.2d%.2d", year, month, day);
}

QStringList DefaultOperators()
{
    // Each entry is a shown name, a TAB, then the operator; TabValueLookup maps a grid cell's name
    // to its operator, and these ten operators are exactly the ones isKnownOperator accepts.
    return { QStringLiteral("等于\t="), QStringLiteral("大于或等于\t>="), QStringLiteral("小于或等于\t<="),
        QStringLiteral("大于\t>"), QStringLiteral("小于\t<"), QStringLiteral("不等于\t<>"),
        QStringLiteral("起始于\tLLIKE"), QStringLiteral("终止于\tRLIKE"), QStringLiteral("包含\tILIKE"),
        QStringLiteral("存在于\tIN") };
}

QStringList AdvancedOperatorNames()
{
    QStringList names;
    const QStringList table = DefaultOperators();
    // Takes the names of the first nine entries, leaving out IN, so combo index i lines up with
    // AdvancedCondition's operatorIndex 0 to 8.
    for (int i = 0; i < 9; ++i)
        names.append(table.at(i).section(QLatin1Char('\t'), 0, 0));
    return names;
}

QString RowCondition(
    const GridRow &row, const TRecordInfoList &fields, const QStringList &operators, const DateRules &rules)
{
    const QString label = row.field.trimmed();
    const QString op = TabValueLookup(operators, row.op).trimmed();
    QString value = row.value;
    const QString logic = logicWord(row.logic);
    // A row adds nothing unless field, operator and value are filled and the operator, after
    // lookup, is a known one.
    if (label.isEmpty() || op.isEmpty() || value.trimmed().isEmpty() || !isKnownOperator(op))
        return {};
    const TRecordInfo *info = fields.ByLabel(label);
    // A label that fields cannot resolve drops the row.
    if (!info)
        return {};
    const bool in = op.compare(QLatin1String("in"), Qt::CaseInsensitive) == 0;
    // An IN value is a comma list, so its pieces are looked up one by one below instead of the
    // whole cell.
    if (!in)
        value = TabValueLookup(info->Values, value);
    // Only a field whose edit mask equals the rules' date or year-month mask is converted; a value
    // that fails conversion drops the row instead of comparing raw text.
    if (!info->EditMask.isEmpty() && info->EditMask == rules.dateMask) {
        value = DisplayDateToStored(value, rules.dateOrder, rules.separator);
        if (value.trimmed().isEmpty())
            return {};
    } else if (!info->EditMask.isEmpty() && info->EditMask == rules.yearMonthMask) {
        value = FieldTexts::enterYearMonth(rules.dateOrder, rules.separator, value);
        if (value.trimmed().isEmpty())
            return {};
    }
    // FieldKindClass 0 covers numeric and binary types; their values must parse as numbers and are
    // written unquoted.
    const bool numeric = FieldKindClass(info->DataType) == 0;
    QString opText = op;
    if (in) {
        QStringList pieces;
        // For a number field "1, x, 2.50" yields 1 and 2.5, the unparsable x being skipped; for a
        // text field each piece is looked up in the field's values and quoted, giving 'A','B'.
        for (const QString &raw : value.split(QLatin1Char(','))) {
            const QString piece = raw.trimmed();
            if (numeric) {
                // Only numbers stand unquoted in the list.
                const QString number = NumberText(piece);
                if (!number.isEmpty())
                    pieces.append(number);
            } else {
                pieces.append(Quoted(TabValueLookup(info->Values, piece)));
            }
        }
        // When no piece survives the row adds nothing, so no empty IN () is written.
        if (pieces.isEmpty())
            return {};
        const QString table = TabValueLookup(operators, row.op).trimmed();
        const QString text = QStringLiteral("%1 %2 (%3)").arg(info->Expression, table, pieces.join(QLatin1Char(',')));
        // Ends in a blank and the logic word, the form GridCondition splits on.
        return text.trimmed() + QLatin1Char(' ') + logic;
    }
    if (numeric) {
        // A number field with an unparsable value drops the row.
        value = NumberText(value);
        if (value.isEmpty())
            return {};
    }
    QString column = info->Expression;
    // A pattern on a number column compares the column's text form: for an integer column QTY,
    // contains 50 gives CAST(QTY AS VARCHAR(40)) like '%50%'.
    if (isLike(op)) {
        value = Quoted(likeValue(op, value));
        opText = QStringLiteral("like");
        if (numeric)
            column = NumberAsText(column, info->DataType);
    } else if (!numeric) {
        value = Quoted(value);
    }
    const QString text = QStringLiteral("%1 %2 %3").arg(column, opText, value);
    return text.trimmed() + QLatin1Char(' ') + logic;
}

QString GridCondition(
    const QList<GridRow> &rows, const TRecordInfoList &fields, const QStringList &operators, const DateRules &rules)
{
    QString where;
    // Each row text ends in "AND" or " OR", so its last three characters keep the word and the
    // rest goes in parentheses. Rows "A = 1 AND" and "B = 2 OR" give " (A = 1 ) AND (B = 2)  OR",
    // and chop(3) then drops the last row's word, leaving " (A = 1 ) AND (B = 2) ".
    for (const GridRow &row : rows) {
        const QString t = RowCondition(row, fields, operators, rules);
        if (t.isEmpty())
            continue;
        where += QStringLiteral(" (") + t.left(t.size() - 3) + QStringLiteral(") ") + t.right(3);
    }
    where.chop(3);
    return where;
}

QString AdvancedCondition(const AdvancedTerm &term, const QString &table, const QString &selectList)
{
    // An empty value or an index outside 0 to 8 adds nothing; 0 to 5 index the comparison table
    // below, 6 to 8 become like.
    if (term.value.isEmpty() || term.operatorIndex < 0 || term.operatorIndex > 8)
        return {};
    static const char *const ops[] = { "=", ">=", "<=", ">", "<", "<>" };
    const bool like = term.operatorIndex >= 6;
    const QString op = like ? QStringLiteral("like") : QLatin1String(ops[term.operatorIndex]);
    const bool unquoted = IsUnquotedType(term.dataType);
    QString value = term.value;
    // Unquoted types must parse as a number or the term is dropped.
    if (unquoted) {
        value = NumberText(value);
        if (value.isEmpty())
            return {};
    }
    if (term.operatorIndex == 6)
        value = value + QLatin1Char('%');
    else if (term.operatorIndex == 7)
        value = QLatin1Char('%') + value;
    else if (term.operatorIndex == 8)
        value = QLatin1Char('%') + value + QLatin1Char('%');
    // A pattern is text whatever the column holds, and so is the number it matches.
    const QString written = unquoted && !like ? value : Quoted(value);
    // Only a like on a FieldKindClass 0 type is wrapped by NumberAsText, whether the column comes
    // from the select list or from the table.
    const auto asText = [&term, like](const QString &column) {
        return like && FieldKindClass(term.dataType) == 0 ? NumberAsText(column, term.dataType) : column;
    };
    // A column standing as a whole word in the select list is used as written there, without table
    // prefix; this check comes before every other form, the date-stamp one included.
    if (WholeWordPos(term.columnText, selectList) > 0)
        return QStringLiteral("(%1 %2 %3)").arg(asText(term.columnText), op, written);
    const QString column = tableDot(table) + term.fieldName;
    if (unquoted)
        return QStringLiteral("(%1 %2 %3)").arg(asText(column), op, written);
    // Only reached for quoted types not found in the select list; the name match ignores case.
    if (term.fieldName.compare(QLatin1String("CREATE_DATE"), Qt::CaseInsensitive) == 0
        || term.fieldName.compare(QLatin1String("MODI_DATE"), Qt::CaseInsensitive) == 0) {
        // These hold a time stamp whose first eight characters are the date;
        // both storages know SUBSTRING, so every dialect gets this form.
        return QStringLiteral("(SUBSTRING(%1 ,1,8 ) %2 %3)").arg(column, op, written);
    }
    return QStringLiteral("(%1 %2 %3)").arg(asText(column), op, written);
}

// MemoLine("(A = 1)", false, "OR") gives "  OR (A = 1)"; the first line carries no logic word.
QString MemoLine(const QString &condition, bool first, const QString &logic)
{
    return first ? condition : QStringLiteral("  ") + logic + QLatin1Char(' ') + condition;
}

QString CountQuery(const QString &database, const QString &masterTable, const QStringList &masterKeys,
    const QString &bodyTable, const QStringList &bodyKeys, const QString &bodyJoins, const QString &bodyWhere)
{
    QString joins;
    // Keys are paired by position up to the shorter list, each pair followed by " and " so the
    // last pair chains into the body condition. With master M key ID, body B key MID and database
    // db this reads " select count(*) FROM db..B B<bodyJoins> where  (M.ID=B.MID) and  ( bodyWhere
    // ) ".
    for (int i = 0; i < masterKeys.size() && i < bodyKeys.size(); ++i) {
        joins += QStringLiteral(" (%1%2=%3%4)")
                     .arg(tableDot(masterTable), masterKeys.at(i).trimmed(), tableDot(bodyTable),
                         bodyKeys.at(i).trimmed())
            + QStringLiteral(" and ");
    }
    return QStringLiteral(" select count(*) FROM ") + database + QStringLiteral("..") + bodyTable + QLatin1Char(' ')
        + bodyTable + bodyJoins + QStringLiteral(" where ") + joins + QStringLiteral(" ( ") + bodyWhere
        + QStringLiteral(" ) ");
}

QString WhereWithBody(const QString &where, const QString &bodyWhere, const QString &countQuery)
{
    // No body condition leaves the master condition as it is; an empty master condition leaves
    // only the count test.
    if (bodyWhere.isEmpty())
        return where;
    const QString head
        = where.isEmpty() ? QString() : QLatin1Char('(') + where + QStringLiteral(")") + QStringLiteral(" and ");
    return head + QStringLiteral(" (") + countQuery + QStringLiteral(") > 0 ");
}

QString OrderBy(const QList<SortItem> &items, const QString &table, const QString &selectList)
{
    QString order;
    for (const SortItem &item : items) {
        // section from field 1 onward takes everything after the first TAB, the column behind the
        // padded label; items without a TAB or with a blank column are skipped.
        const QString column = item.text.section(QLatin1Char('\t'), 1).trimmed();
        if (column.isEmpty())
            continue;
        // A column found as a whole word in the select list is written bare, any other gets the
        // table prefix.
        const QString written = WholeWordPos(column, selectList) > 0 ? column : tableDot(table) + column;
        order += written + (item.descending ? QStringLiteral(" desc,") : QStringLiteral(" asc,"));
    }
    // Drops the comma after the last item; an empty list stays empty.
    order.chop(order.endsWith(QLatin1Char(',')) ? 1 : 0);
    return order;
}

QStringList SelectItems(const QString &selectList)
{
    QStringList items;
    if (selectList.trimmed().isEmpty())
        return items;
    for (const QString &raw : selectList.split(QLatin1Char(','))) {
        QString item = raw.trimmed();
        // Only text before the first '=' counts as alias, and only if non-empty and without a
        // blank: "TOTAL=A+B" becomes "A+B TOTAL", "SUM(A) TOTAL" and "X = Y" stay as they are, and
        // "NAME" becomes " NAME".
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        const QString before = eq < 0 ? item : item.left(eq);
        if (!before.isEmpty() && !before.contains(QLatin1Char(' ')))
            item = (eq < 0 ? QString() : item.mid(eq + 1).trimmed()) + QLatin1Char(' ') + before;
        items.append(item);
    }
    return items;
}

QString ColumnTextOf(const QString &fieldName, const QStringList &items, bool *inSelect)
{
    for (const QString &item : items) {
        // The first item holding the field name as a substring wins; its text before " fieldName"
        // is returned, or the whole item when that blank-prefixed form is absent.
        if (item.contains(fieldName)) {
            if (inSelect)
                *inSelect = true;
            const qsizetype at = item.indexOf(QLatin1Char(' ') + fieldName);
            return at < 0 ? item : item.left(at);
        }
    }
    if (inSelect)
        *inSelect = false;
    return fieldName;
}

QString ExpressionInSelect(const QString &fieldName, const QString &selectList)
{
    // Example: "QTY" in "A, B*2 QTY, C" has its last preceding comma at index 1, so "B*2" is
    // returned; a match in the first item returns all text before it, and no match gives an empty
    // string.
    const qsizetype at = selectList.indexOf(fieldName);
    if (at < 0)
        return {};
    const qsizetype comma = selectList.lastIndexOf(QLatin1Char(','), at);
    return (comma < 0 ? selectList.left(at) : selectList.mid(comma + 1, at - comma - 1)).trimmed();
}

QString WithoutControls(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // BEL, BS and ETX separate the serialised form, so typed text must not carry them; TAB is
        // kept.
        if (c != Bel && c != Bs && c != Etx)
            out += c;
    }
    return out;
}

QString Serialise(const Content &content)
{
    // Layout: top row, BEL, then on page 0 each row's four cells joined by CR LF and ended by BS;
    // on any other page memo1, ETX, each sort item as text, BS, 1 or 0, TAB, then ETX, the body
    // flag, ETX and memo2.
    QString text = WithoutControls(content.topRow) + Bel;
    if (content.page == 0) {
        for (const GridRow &row : content.rows) {
            // Rows with neither field nor value are not written, so blank grid lines are not
            // saved.
            if (row.field.isEmpty() && row.value.isEmpty())
                continue;
            const auto cell = [](const QString &s) {
                return WithoutControls(s).remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
            };
            text += cell(row.field) + CrLf + cell(row.op) + CrLf + cell(row.value) + CrLf + cell(row.logic) + Bs;
        }
        return text;
    }
    text += WithoutControls(content.memo1) + Etx;
    for (const SortItem &item : content.sort)
        text += WithoutControls(item.text) + Bs + (item.descending ? QLatin1Char('1') : QLatin1Char('0')) + Tab;
    text += Etx;
    text += content.body ? QLatin1Char('1') : QLatin1Char('0');
    text += Etx + WithoutControls(content.memo2);
    return text;
}

bool Restore(int page, const QString &text, Content &content)
{
    // Only pages 0 to 2 are accepted, and the BEL after the top row is required.
    if (page < 0 || page > 2)
        return false;
    const qsizetype bel = text.indexOf(Bel);
    if (bel < 0)
        return false;
    content.page = page;
    content.topRow = text.left(bel);
    const QString rest = text.mid(bel + 1);
    if (page == 0) {
        content.rows.clear();
        for (const QString &raw : rest.split(Bs)) {
            // Trimming also drops the CR LF before a separator, and blank pieces are skipped;
            // missing cells read as empty strings through value().
            const QString piece = raw.trimmed();
            if (piece.isEmpty())
                continue;
            const QStringList lines = piece.split(CrLf);
            GridRow row;
            row.field = lines.value(0);
            row.op = lines.value(1);
            // A whitespace-only value is stored as an empty string.
            row.value = lines.value(2).trimmed().isEmpty() ? QString() : lines.value(2);
            row.logic = lines.value(3);
            content.rows.append(row);
        }
        return true;
    }
    const QStringList pieces = rest.split(Etx);
    // Pages 1 and 2 share one layout and need at least four ETX-separated parts.
    if (pieces.size() < 4)
        return false;
    content.memo1 = pieces.at(0);
    content.sort.clear();
    QString sort = pieces.at(1);
    // Each sort item is text up to BS, then a mark up to the next TAB or the end; a remaining item
    // without BS fails the restore.
    while (!sort.trimmed().isEmpty()) {
        const qsizetype bs = sort.indexOf(Bs);
        if (bs < 0)
            return false;
        SortItem item;
        item.text = sort.left(bs).trimmed();
        const qsizetype tab = sort.indexOf(Tab, bs + 1);
        const QString mark = (tab < 0 ? sort.mid(bs + 1) : sort.mid(bs + 1, tab - bs - 1)).trimmed();
        // Only a mark of exactly "1" means descending.
        item.descending = mark == QLatin1String("1");
        content.sort.append(item);
        sort = tab < 0 ? QString() : sort.mid(tab + 1);
    }
    content.body = pieces.at(2).trimmed() == QLatin1String("1");
    // Everything after the third ETX is rejoined, so memo2 keeps any ETX inside it.
    content.memo2 = pieces.mid(3).join(Etx);
    return true;
}

} // namespace QBEText

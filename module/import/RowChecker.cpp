/*
 * Turns the cells of a file row into a candidate's stored texts and checks them. convert maps each
 * file column through the mapping to a column spec and calls storedValue, which strips export
 * markers and converts by the column's kind; validate then checks the stored texts again by kind
 * and adds the row-wide rules for required columns and the identity card. Both record failures as
 * Problem entries on the row instead of stopping. Message texts come from one table in three
 * languages, chosen once in the constructor.
 */
#include "import/RowChecker.h"

#include "candidate/IdentityNumber.h"
#include "core/CodePage.h"
#include "datamodules/FieldTexts.h"
#include "datamodules/NumberTexts.h"

#include <QRegularExpression>
#include <cmath>

namespace CndImport {

namespace {

// One message's key and its three texts; m_texts holds the chosen language at the same index, so
// message() finds the key here and reads the text there.
struct MessageText {
    const char *key;
    const char *chs;
    const char *cht;
    const char *eng;
};

const MessageText Messages[] = {
    { "required", "%1 必须输入", "%1 必須輸入", "%1 is required" },
    { "tooLong", "%1 超过 %2 个字节", "%1 超過 %2 個位元組", "%1 is longer than %2 bytes" },
    { "notDate", "%1 不是日期: %2", "%1 不是日期: %2", "%1 is not a date: %2" },
    { "notNumber", "%1 不是数字: %2", "%1 不是數字: %2", "%1 is not a number: %2" },
    { "negative", "%1 不可为负数", "%1 不可為負數", "%1 may not be negative" },
    { "notCode", "%1 没有 %2 这一项", "%1 沒有 %2 這一項", "%1 has no value %2" },
    { "identity", "%1 的长度或校验码不正确", "%1 的長度或校驗碼不正確", "%1 has a wrong length or check character" },
    { "repeats", "%1 与第 %2 行相同", "%1 與第 %2 行相同", "%1 repeats row %2" },
    { "exists", "%1 的值已存在! (人才编号 %2)", "%1 的值已存在! (人才編號 %2)", "%1 already belongs to candidate %2" },
    { "notFound", "%1 %2 不存在", "%1 %2 不存在", "%1 %2 does not exist" },
    { "conflict", "身份证号与护照号码属于不同的人才 (%1, %2)", "身份證號與護照號碼屬於不同的人才 (%1, %2)",
        "The identity card and the passport belong to different candidates (%1, %2)" },
    { "noAdd", "没有新增的权限", "沒有新增的權限", "You may not add candidates" },
    { "noChange", "没有更改人才 %1 的权限", "沒有更改人才 %1 的權限", "You may not change candidate %1" },
    { "stale", "人才 %1 在检查后已被更改", "人才 %1 在檢查後已被更改", "Candidate %1 was changed since the check" },
    { "outside", "人才 %1 超出资料权限", "人才 %1 超出資料權限", "Candidate %1 lies outside your data rights" },
    { "existing", "人才 %1 已存在,略过", "人才 %1 已存在,略過", "Candidate %1 exists; skipped" },
    { "usedUp", "编号 %1 已用完: 最多 %2 个号码", "編號 %1 已用完: 最多 %2 個號碼",
        "The numbers of %1 are used up: it holds %2 numbers" },
    { "noColumns", "没有一列对应到人才的栏位", "沒有一列對應到人才的欄位",
        "No column of the file names a candidate column" },
};

// Trims control and space characters at both ends, then drops an apostrophe only when a formula
// character follows: "'=A1" becomes "=A1", while "'abc" stays as it is.
QString stripped(QString text)
{
    // Control characters at the ends: the identity number's marker of the
    // plain-text export, line ends of a cell.
    while (!text.isEmpty() && (text.back().category() == QChar::Other_Control || text.back().isSpace()))
        text.chop(1);
    qsizetype start = 0;
    while (start < text.size() && (text.at(start).category() == QChar::Other_Control || text.at(start).isSpace()))
        ++start;
    text = text.mid(start);
    // The plain-text export guards a formula start with an apostrophe.
    static const QString formulaStarts = QStringLiteral("=+-@");
    if (text.size() >= 2 && text.at(0) == QLatin1Char('\'') && formulaStarts.contains(text.at(1)))
        text = text.mid(1);
    return text;
}

// Drops commas, white space, the dollar sign and the two other listed characters before
// converting, so "1,234.50" gives 1234.5; text that still fails, or overflows to infinity, gives
// nullopt.
std::optional<double> numberOf(const QString &text)
{
    QString plain;
    for (const QChar c : text) {
        if (c == QLatin1Char(',') || c.isSpace() || c == QChar(0xA5) || c == QChar(0xFFE5) || c == QLatin1Char('$'))
            continue;
        plain += c;
    }
    bool ok = false;
    const double v = plain.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

// A few digits and nothing else, the usual stored number: finite and not
// negative without converting it.
bool wholeNumber(const QString &text)
{
    // Up to 15 plain digits pass without converting; a sign, a point or a longer text goes to the
    // full conversion in validate.
    if (text.isEmpty() || text.size() > 15)
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    return true;
}

QString numberText(double v)
{
    // The shortest text that reads back as the same double, so 0.1 stays "0.1".
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

// Empty when the calendar rejects the day, such as (2023, 2, 29), when the stored-date rule
// rejects the text, or when the year is below 1000; otherwise the eight digits, so (2024, 3, 5)
// gives "20240305".
QString validDate(int year, int month, int day)
{
    const QDate date(year, month, day);
    if (!date.isValid())
        return {};
    const QString text = date.toString(QStringLiteral("yyyyMMdd"));
    return FieldTexts::isValidStoredDate(text) && year >= 1000 ? text : QString();
}

} // namespace

// Keeps a reference to columns, so the column set must outlive the checker; any language other
// than ENG or CHT gets the CHS texts.
RowChecker::RowChecker(const ColumnSet &columns, Settings settings)
    : m_columns(columns)
    , m_settings(std::move(settings))
{
    // Converted once: a file of rows that all match stored candidates says so for each.
    for (const MessageText &m : Messages)
        m_texts.append(QString::fromUtf8(m_settings.language == QLatin1String("ENG") ? m.eng
                : m_settings.language == QLatin1String("CHT")                        ? m.cht
                                                                                     : m.chs));
}

// Each arg() fills the lowest-numbered marker still left, so the arguments fill %1, %2 in order;
// an unknown key comes back as the key itself.
QString RowChecker::message(const char *key, const QStringList &args) const
{
    for (qsizetype i = 0; i < m_texts.size(); ++i) {
        if (qstrcmp(Messages[i].key, key) != 0)
            continue;
        QString text = m_texts.at(i);
        for (const QString &a : args)
            text = text.arg(a);
        return text;
    }
    return QString::fromLatin1(key);
}

// Tries the fixed forms first, then cuts off a time, then splits three digit groups by any
// non-digits: "2024/3/5 10:20" is cut to "2024/3/5" and read as year, month, day, giving
// "20240305".
QString RowChecker::dateOf(const QString &input) const
{
    QString text = input.trimmed();
    auto digits = [&text](qsizetype from, qsizetype count) {
        for (qsizetype i = from; i < from + count; ++i) {
            if (text.at(i) < QLatin1Char('0') || text.at(i) > QLatin1Char('9'))
                return false;
        }
        return true;
    };
    // The usual forms (a spreadsheet's yyyy-MM-dd, YYYYMMDD) without a pattern.
    if (text.size() == 10 && digits(0, 4) && text.at(4) == QLatin1Char('-') && digits(5, 2)
        && text.at(7) == QLatin1Char('-') && digits(8, 2))
        return validDate(text.left(4).toInt(), text.mid(5, 2).toInt(), text.mid(8, 2).toInt());
    // Eight digits are read as YYYYMMDD before any split, so "20240305" never reaches the pattern.
    if (text.size() == 8 && digits(0, 8))
        return validDate(text.left(4).toInt(), text.mid(4, 2).toInt(), text.mid(6, 2).toInt());
    // A time after the date is not part of it.
    static const QRegularExpression time(QStringLiteral("[T ]\\d{1,2}:"));
    // Requiring cut > 0 stops a text that starts with a time from being cut to nothing; such a
    // text then fails the patterns below.
    const qsizetype cut = text.indexOf(time);
    if (cut > 0)
        text = text.left(cut);
    // Catches eight digits followed by a time, such as "20240305 10:20", which the first check
    // missed because of its length.
    static const QRegularExpression eight(QStringLiteral("^\\d{8}$"));
    if (eight.match(text).hasMatch())
        return validDate(text.left(4).toInt(), text.mid(4, 2).toInt(), text.mid(6, 2).toInt());
    static const QRegularExpression parts(QStringLiteral("^(\\d{1,4})\\D+(\\d{1,2})\\D+(\\d{1,4})\\D*$"));
    const QRegularExpressionMatch m = parts.match(text);
    if (!m.hasMatch())
        return {};
    const QString a = m.captured(1), b = m.captured(2), c = m.captured(3);
    const int order = m_settings.dateOrder;
    // Four digits first and at most two last are read as year, month, day, whatever the company's
    // order.
    if (a.size() == 4 && c.size() <= 2)
        return validDate(a.toInt(), b.toInt(), c.toInt());
    if (c.size() == 4 && a.size() <= 2) {
        // Month or day first: the company's order decides, the other
        // reading serves when the first gives no date (25/12/2024).
        const QString dayFirst = validDate(c.toInt(), b.toInt(), a.toInt());
        const QString monthFirst = validDate(c.toInt(), a.toInt(), b.toInt());
        // Under order 3 the day comes first, so "05/12/2024" gives "20241205", and under any other
        // order it gives "20240512"; "25/12/2024" gives "20241225" either way.
        if (order == 3)
            return dayFirst.isEmpty() ? monthFirst : dayFirst;
        return monthFirst.isEmpty() ? dayFirst : monthFirst;
    }
    // Under orders 4 and 5, a year of up to three digits is offset by 1911, so "113/3/5" gives
    // "20240305".
    if ((order == 4 || order == 5) && a.size() <= 3 && c.size() <= 2)
        return validDate(a.toInt() + 1911, b.toInt(), c.toInt());
    return {};
}

// An empty cell, or one that strips to nothing, is an empty value and not a problem; required
// columns are checked in validate.
std::optional<QString> RowChecker::storedValue(const ColumnSpec &column, const Cell &cell, QString &problem) const
{
    const QString text = stripped(cell.text);
    if (cell.kind == Cell::Empty || text.isEmpty())
        return QString();
    switch (column.kind) {
    case Kind::Text:
        return text;
    case Kind::Date: {
        QString date;
        if (cell.kind == Cell::Date) {
            date = dateOf(text);
        } else if (cell.kind == Cell::Number && cell.number >= 1 && cell.number < 2958466
            && !(cell.number >= 10000101 && cell.number <= 99991231)) {
            // A number in a date column is a day number unless it falls in the eight-digit
            // YYYYMMDD range, which goes to dateOf as text. Fractions are dropped, and below 60
            // one extra day is added, so 1 gives 1900-01-01 and 61 gives 1900-03-01.
            date = dateOf(
                QDate(1899, 12, 30).addDays(qint64(cell.number) - (cell.number < 60 ? -1 : 0)).toString(Qt::ISODate));
        } else {
            date = dateOf(text);
        }
        if (date.isEmpty()) {
            problem = message("notDate", { caption(column.name), text });
            return std::nullopt;
        }
        return date;
    }
    case Kind::Number:
    case Kind::Money: {
        // A number cell keeps its double; only text cells go through numberOf's cleanup.
        const std::optional<double> v = cell.kind == Cell::Number ? std::optional<double>(cell.number) : numberOf(text);
        if (!v) {
            problem = message("notNumber", { caption(column.name), text });
            return std::nullopt;
        }
        if (column.kind == Kind::Money)
            return numberText(NumberTexts::roundTo(*v, m_settings.moneyDigits));
        return numberText(*v);
    }
    case Kind::Code:
    case Kind::YesNo: {
        // An empty answer from codeOf is taken as no match for the text and becomes a problem.
        const QString code = m_columns.codeOf(column, text);
        if (code.isEmpty()) {
            problem = message("notCode", { caption(column.name), text });
            return std::nullopt;
        }
        return code;
    }
    }
    // Reached only for a kind the switch does not list; the stripped text is kept unchanged.
    return text;
}

// mapping[i] names the candidate column for file column i. An empty or unknown name skips the
// column, and a file column past the row's end reads as an empty cell. When two file columns map
// to one candidate column, the later non-empty value replaces the earlier one.
CandidateRow RowChecker::convert(const Row &cells, qint64 fileRow, const QStringList &mapping) const
{
    CandidateRow row;
    row.fileRow = fileRow;
    for (qsizetype i = 0; i < mapping.size(); ++i) {
        if (mapping.at(i).isEmpty())
            continue;
        const ColumnSpec *column = m_columns.find(mapping.at(i));
        if (!column)
            continue;
        QString problem;
        const std::optional<QString> value = storedValue(*column, cells.value(i), problem);
        if (!value) {
            // The problem is kept and the column left out, so one bad cell does not stop the rest
            // of the row.
            row.problems.append(Problem { fileRow, column->name, problem });
            continue;
        }
        if (!value->isEmpty())
            row.values.insert(column->name, *value);
    }
    return row;
}

void RowChecker::validate(CandidateRow &row) const
{
    // Only a column's first problem is kept, so a problem that convert already recorded suppresses
    // validate's message for that column.
    auto problem = [&row](const QString &column, const QString &text) {
        for (const Problem &p : std::as_const(row.problems)) {
            if (p.column == column)
                return; // one message per column is enough
        }
        row.problems.append(Problem { row.fileRow, column, text });
    };
    auto value = [&row](const char *column) { return row.values.value(QLatin1String(column)).trimmed(); };

    for (auto it = row.values.cbegin(); it != row.values.cend(); ++it) {
        const ColumnSpec *column = m_columns.find(it.key());
        if (!column)
            continue;
        switch (column->kind) {
        case Kind::Text:
            // Length is counted in bytes of the data code page, not in characters; a size of 0
            // sets no limit.
            if (column->size > 0 && tessaro::CodePage::byteLength(it.value(), m_settings.codePage) > column->size)
                problem(column->name, message("tooLong", { caption(column->name), QString::number(column->size) }));
            break;
        case Kind::Date:
            if (!it.value().isEmpty() && (it.value().size() != 8 || !FieldTexts::isValidStoredDate(it.value())))
                problem(column->name, message("notDate", { caption(column->name), it.value() }));
            break;
        case Kind::Number:
        case Kind::Money: {
            // Plain digit strings need no conversion; anything else must parse as a finite double,
            // and money must not be negative.
            if (wholeNumber(it.value()))
                break;
            bool ok = false;
            const double v = it.value().toDouble(&ok);
            if (!ok || !std::isfinite(v))
                problem(column->name, message("notNumber", { caption(column->name), it.value() }));
            else if (column->kind == Kind::Money && v < 0)
                problem(column->name, message("negative", { caption(column->name) }));
            break;
        }
        case Kind::Code:
        case Kind::YesNo:
            // The stored value must already be a code, which means codeOf has to hand it back
            // unchanged.
            if (m_columns.codeOf(*column, it.value()) != it.value())
                problem(column->name, message("notCode", { caption(column->name), it.value() }));
            break;
        }
    }
    // TA003 is required in every row, even when no mapped column filled it.
    if (value("TA003").isEmpty())
        problem(QStringLiteral("TA003"), message("required", { caption(QStringLiteral("TA003")) }));
    // When TA035 is "2" the required identity column is TA036; otherwise it is TA008.
    const bool foreign = value("TA035") == QLatin1String("2");
    const QString identity = foreign ? QStringLiteral("TA036") : QStringLiteral("TA008");
    if (row.values.value(identity).trimmed().isEmpty())
        problem(identity, message("required", { caption(identity) }));
    const QString card = row.values.value(QStringLiteral("TA008"));
    if (!card.trimmed().isEmpty()) {
        const qsizetype length = card.trimmed().size();
        // A filled TA008 is checked even when TA035 is "2": the trimmed length must be 15 or 18,
        // and IdentityNumber::IsValid must accept the untrimmed text.
        if ((length != 15 && length != 18) || !IdentityNumber::IsValid(card))
            problem(QStringLiteral("TA008"), message("identity", { caption(QStringLiteral("TA008")) }));
    }
}

} // namespace CndImport

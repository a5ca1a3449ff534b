/*
 * Converts between the fixed-width digit texts stored in the database and the texts shown and
 * typed in edit masks. It covers dates, year-months, years, month-days, times, percents, second
 * counts and time stamps. Each kind has a show function that reads the stored text, an enter
 * function that turns typed text back into stored form, and, for most kinds, a validator or mask
 * builder. Dates go through formatDate, DateParts and placeParts, so showing and entering agree on
 * part order and era years. Nothing here keeps state; the order and separator come with each call.
 */
#include "datamodules/FieldTexts.h"

#include <QTime>

namespace FieldTexts {

namespace {

// Date that showTimeStamp uses when a stamp's year, month or day is zero but its time is not
// midnight.
const QDate ZeroDate(1899, 12, 30);

// A part read as an integer, `fallback` when it is not one.
int number(QStringView text, int fallback = 0, bool *ok = nullptr)
{
    // toInt fails on an empty or non-digit part, so blanks left by an edit mask read as the
    // fallback; ok, when given, tells the caller whether the part was a number.
    bool good = false;
    const int v = text.trimmed().toInt(&good);
    if (ok)
        *ok = good;
    return good ? v : fallback;
}

bool isEra(int order)
{
    // Orders 4 and 5 hold era years, so typed years gain 1911 and shown years lose it.
    return order == 4 || order == 5;
}

// Splits at every occurrence of the separator; an empty separator gives the
// whole text as the first part.
QStringList partsOf(const QString &text, const QString &separator)
{
    if (separator.isEmpty())
        return { text };
    return text.split(separator);
}

} // namespace

// formatDate and showDateTime give empty text outside 1 to 5; enterDate does not check the order
// and places an unknown one as year, month, day.
bool isKnownOrder(int order)
{
    return order >= 1 && order <= 5;
}

namespace {

// Appends value with at least `digits` digits; the common non-negative case
// without temporary strings, since grids call this for every date cell.
void appendPadded(QString &out, qint64 value, int digits)
{
    // Negative values and those over five digits go through padded; the rest fit the eight-byte
    // buffer.
    if (value < 0 || value > 99999) {
        out += padded(value, digits);
        return;
    }
    char buffer[8];
    int n = 0;
    // Digits come out least significant first, so zeros go in front and the buffer is then written
    // back to front; 7 with 2 digits gives "07", while 123 with 2 digits stays "123".
    do {
        buffer[n++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0);
    for (int i = n; i < digits; ++i)
        out += QLatin1Char('0');
    while (n > 0)
        out += QLatin1Char(buffer[--n]);
}

// Digits [from, from + count) of an all-digit text as a number; -1 when any is not a digit.
int digitsAt(const QString &text, int from, int count)
{
    // The range must lie inside the text; showDate checks for eight characters before calling.
    int v = 0;
    for (int i = from; i < from + count; ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9')
            return -1;
        v = v * 10 + (c - u'0');
    }
    return v;
}

} // namespace

QString padded(qint64 value, int digits)
{
    // The sign is taken off before justifying so the zeros go after it, e.g. -5 with 3 digits
    // gives "-005".
    const QString magnitude = QString::number(value < 0 ? -value : value).rightJustified(digits, QLatin1Char('0'));
    return value < 0 ? QLatin1Char('-') + magnitude : magnitude;
}

QString formatDate(int order, const QString &separator, int year, int month, int day)
{
    if (!isKnownOrder(order))
        return {};
    // Only the first separator character is used; an empty separator joins the parts directly.
    const QStringView s = QStringView(separator).left(1);
    QString out;
    // The longest usual text, a four-digit year with two separators, is ten characters.
    out.reserve(12);
    auto part = [&out](int v, int digits) { appendPadded(out, v, digits); };
    switch (order) {
    case 1:
        part(year, 4), out += s, part(month, 2), out += s, part(day, 2);
        break;
    case 2:
        part(month, 2), out += s, part(day, 2), out += s, part(year, 4);
        break;
    case 3:
        part(day, 2), out += s, part(month, 2), out += s, part(year, 4);
        break;
    default:
        // Era orders show the Gregorian year minus 1911, so 2023 gives 112; the digit count is
        // only a minimum, so order 4 still shows "112" with three digits.
        part(year - 1911, order == 4 ? 2 : 3), out += s, part(month, 2), out += s, part(day, 2);
        break;
    }
    return out;
}

QString showDate(int order, const QString &separator, const QString &stored)
{
    // Any length other than eight, empty included, shows nothing.
    if (stored.size() != 8)
        return {};
    // Fast path for all-digit texts; a text with blanks or signs falls to the reading below, which
    // trims each part, so " 7" reads as 7.
    const int y = digitsAt(stored, 0, 4), m = digitsAt(stored, 4, 2), d = digitsAt(stored, 6, 2);
    if (y >= 0 && m >= 0 && d >= 0) {
        // Zero parts and impossible dates such as month 13 or April 31 show nothing.
        if (y == 0 || m == 0 || d == 0 || !QDate::isValid(y, m, d))
            return {};
        return formatDate(order, separator, y, m, d);
    }
    const int year = number(stored.mid(0, 4));
    const int month = number(stored.mid(4, 2));
    const int day = number(stored.mid(6, 2));
    if (year <= 0 || month <= 0 || day <= 0 || !QDate::isValid(year, month, day))
        return {};
    return formatDate(order, separator, year, month, day);
}

namespace {

// The three typed numbers in the order they stand, before placeParts gives them meaning.
struct DateParts {
    int first = 0;
    int second = 0;
    int third = 0;
};

// Without a separator the parts stand where the order's edit mask puts
// them: YYYYMMDD, MMDDYYYY, DDMMYYYY, YYMMDD or YYYMMDD.
DateParts datePartsOf(int order, const QString &text, const QString &separator, int fallback)
{
    // With no separator the widths come from the mask; order 5 with "1120704" reads 112, 7 and 4.
    if (separator.isEmpty()) {
        int widths[3] = { 4, 2, 2 };
        if (order == 2 || order == 3)
            widths[0] = 2, widths[1] = 2, widths[2] = 4;
        else if (order == 4)
            widths[0] = 2;
        else if (order == 5)
            widths[0] = 3;
        const int second = widths[0], third = widths[0] + widths[1];
        return { number(text.mid(0, widths[0]), fallback), number(text.mid(second, widths[1]), fallback),
            number(text.mid(third, widths[2]), fallback) };
    }
    // Missing parts read as empty and so take the fallback.
    const QStringList parts = text.split(separator);
    return { number(parts.value(0), fallback), number(parts.value(1), fallback), number(parts.value(2), fallback) };
}

// Year, month, day of the three typed parts by the order.
void placeParts(int order, const DateParts &p, int &year, int &month, int &day)
{
    switch (order) {
    case 2:
        year = p.third, month = p.first, day = p.second;
        break;
    case 3:
        year = p.third, month = p.second, day = p.first;
        break;
    case 4:
    case 5:
        // Both era orders add 1911 whatever the number of typed digits.
        year = p.first + 1911, month = p.second, day = p.third;
        break;
    default:
        year = p.first, month = p.second, day = p.third;
        break;
    }
}

} // namespace

QString enterDate(int order, const QString &separator, const QString &typed)
{
    const QString text = typed.trimmed();
    if (text.isEmpty())
        return {};
    // There is no calendar check here, so "02/31/2023" with order 2 gives "20230231";
    // isValidStoredDate would reject that text.
    const DateParts p = datePartsOf(order, text, separator, 0);
    if (p.first <= 0 || p.second <= 0 || p.third <= 0)
        return {};
    int year = 0, month = 0, day = 0;
    placeParts(order, p, year, month, day);
    return padded(year, 4) + padded(month, 2) + padded(day, 2);
}

QDate enterNativeDate(int order, const QString &separator, const QString &typed)
{
    const DateParts p = datePartsOf(order, typed.trimmed(), separator, -1);
    // Parts above 32767 are refused before a QDate is built.
    constexpr int Limit = 32767;
    if (!isKnownOrder(order) || p.first <= 0 || p.second <= 0 || p.third <= 0 || p.first > Limit || p.second > Limit
        || p.third > Limit)
        return {};
    int year = 0, month = 0, day = 0;
    placeParts(order, p, year, month, day);
    // Starting from the first of the month and adding days lets an overlong day carry on, so April
    // 31 gives May 1; a bad month or year gives an invalid date.
    const QDate firstOfMonth(year, month, 1);
    if (!firstOfMonth.isValid())
        return {};
    return firstOfMonth.addDays(day - 1);
}

bool isValidStoredDate(const QString &stored)
{
    // Empty counts as valid, meaning no date entered.
    if (stored.isEmpty())
        return true;
    if (stored.size() != 8)
        return false;
    bool okYear = false, okMonth = false, okDay = false;
    const QStringView text(stored);
    const int year = number(text.mid(0, 4), 0, &okYear);
    const int month = number(text.mid(4, 2), 0, &okMonth);
    const int day = number(text.mid(6, 2), 0, &okDay);
    if (!okYear || !okMonth || !okDay || !QDate::isValid(year, month, day))
        return false;
    // For eight-digit texts, text order is numeric order, so this keeps the years 1753 to 9999.
    return stored >= QLatin1String("17530101") && stored <= QLatin1String("99991231");
}

// The year width in each mask matches the digits shown: two and three for the era orders, four
// otherwise.
QString yearMaskPart(int order)
{
    if (order == 4)
        return QStringLiteral("99");
    if (order == 5)
        return QStringLiteral("999");
    return QStringLiteral("9999");
}

QString dateEditMask(int order, const QString &separator)
{
    const QString suffix = QStringLiteral(";1; ");
    // Month-first orders 2 and 3 put the year last; every other order, era orders included, puts
    // it first.
    if (order == 2 || order == 3)
        return QStringLiteral("99") + separator + QStringLiteral("99") + separator + yearMaskPart(order) + suffix;
    return yearMaskPart(order) + separator + QStringLiteral("99") + separator + QStringLiteral("99") + suffix;
}

QString yearMonthEditMask(int order, const QString &separator)
{
    if (order == 2 || order == 3)
        return QStringLiteral("99") + separator + yearMaskPart(order) + QStringLiteral(";1; ");
    return yearMaskPart(order) + separator + QStringLiteral("99;1; ");
}

QString yearEditMask(int order)
{
    return yearMaskPart(order) + QStringLiteral(";1; ");
}

QString monthDayEditMask(const QString &separator)
{
    return QStringLiteral("99") + separator + QStringLiteral("99;1; ");
}

QString showYearMonth(int order, const QString &separator, const QString &stored)
{
    const QString yearText = stored.mid(0, 4);
    const QString monthText = stored.mid(4, 2);
    // These comparisons go by character code. They reject an empty part or one that starts with a
    // blank, but "00" passes.
    if (!(yearText > QLatin1String("0")) || !(monthText > QLatin1String("0")))
        return {};
    bool ok = false;
    const int year = yearText.toInt(&ok);
    if (!ok)
        return {};
    const QString s = separator.left(1);
    switch (order) {
    case 1:
        // The month is shown as stored, not padded again.
        return padded(year, 4) + s + monthText;
    case 2:
    case 3:
        return monthText + s + padded(year, 4);
    case 4:
        // Order 4 shows the era year unpadded here, so era year 5 shows "5" while showDate gives
        // "05".
        return QString::number(year - 1911) + s + monthText;
    case 5:
        return padded(year - 1911, 3) + s + monthText;
    default:
        return {};
    }
}

QString enterYearMonth(int order, const QString &separator, const QString &typed)
{
    QStringList parts;
    if (separator.isEmpty()) {
        // Positions of the mask: YYYYMM, MMYYYY, YYMM or YYYMM.
        const QString text = typed.trimmed();
        // Width of the first part per mask: 3 for order 5, and 4 for order 1 or an unknown order.
        // Otherwise it is 2, the MM of orders 2 and 3 or the YY of order 4.
        const int first = order == 5 ? 3 : (order == 1 || !isKnownOrder(order) ? 4 : 2);
        parts = QStringList { text.left(first), text.mid(first) };
    } else {
        parts = partsOf(typed, separator);
    }
    const QString first = parts.value(0).trimmed();
    const QString second = parts.value(1).trimmed();
    // Same character-code test as in showYearMonth, which turns away blank parts.
    if (!(first > QLatin1String("0")) || !(second > QLatin1String("0")))
        return {};
    const bool monthFirst = order == 2 || order == 3;
    bool ok = false;
    // For orders 2 and 3 the year is the second part.
    int year = (monthFirst ? second : first).toInt(&ok);
    if (!ok)
        return {};
    if (isEra(order))
        year += 1911;
    const QString month = monthFirst ? first : second;
    // rightJustified pads but never cuts, so a three-digit month gives seven characters, which
    // yearMonthError reports.
    return QString::number(year).rightJustified(4, QLatin1Char('0')) + month.rightJustified(2, QLatin1Char('0'));
}

QString yearMonthError(const QString &stored)
{
    if (stored.isEmpty())
        return {};
    int year = 0, month = 0;
    bool okYear = true, okMonth = true;
    // A text shorter than six characters leaves year at 0 and so fails the year check; "2023"
    // gives "200820".
    if (stored.size() >= 6) {
        year = stored.mid(0, 4).toInt(&okYear);
        month = stored.mid(4, 2).toInt(&okMonth);
    }
    if (!okYear || year < 1753 || year > 9999)
        return QStringLiteral("200820");
    // A month of more than two digits is no month, even when its first two are.
    if (!okMonth || month < 1 || month > 12 || stored.size() > 6)
        return QStringLiteral("100002");
    return {};
}

QString showYear(int order, const QString &stored)
{
    const QString yearText = stored.mid(0, 4);
    // Same character-code test as in showYearMonth.
    if (!(yearText > QLatin1String("0")))
        return {};
    bool ok = false;
    const int year = yearText.toInt(&ok);
    if (!ok)
        return {};
    switch (order) {
    case 1:
    case 2:
    case 3:
        return padded(year, 4);
    case 4:
        // As in showYearMonth, order 4 leaves the era year unpadded.
        return QString::number(year - 1911);
    case 5:
        return padded(year - 1911, 3);
    default:
        return {};
    }
}

QString enterYear(int order, const QString &typed)
{
    const QString text = typed.trimmed();
    if (!isKnownOrder(order) || text.isEmpty())
        return {};
    // Unreadable text reads as 0, which an era order turns into 1911.
    int year = number(text);
    if (isEra(order))
        year += 1911;
    // A year before the first has no text of four digits.
    if (year < 0)
        return {};
    // Era year 5 with order 4 becomes "1916"; year 7 with order 1 becomes "0007".
    return QString::number(year).rightJustified(4, QLatin1Char('0'));
}

QString showMonthDay(int order, const QString &separator, const QString &stored)
{
    if (stored.isEmpty())
        return {};
    // A stored text shorter than four characters gives short parts rather than failing.
    const QString month = stored.mid(0, 2);
    const QString day = stored.mid(2, 2);
    const QString s = separator.left(1);
    // Only order 3 puts the day first; every other order shows the month first.
    return order == 3 ? day + s + month : month + s + day;
}

QString enterMonthDay(int order, const QString &separator, const QString &typed)
{
    // A mask left untouched reads as two blanks, the separator and two blanks, and counts as no
    // entry.
    if (typed == QStringLiteral("  ") + separator + QStringLiteral("  ") || typed.trimmed().isEmpty())
        return {};
    // Without a separator the first two characters are the month, as in the MMDD mask.
    const QStringList parts = separator.isEmpty() ? QStringList { typed.trimmed().left(2), typed.trimmed().mid(2) }
                                                  : partsOf(typed, separator);
    int month = number(parts.value(0));
    int day = number(parts.value(1));
    // Order 3 is typed day first, so the parts are swapped into month, day.
    if (order == 3)
        std::swap(month, day);
    // Unreadable parts become 00, so "7/" gives "0700".
    return padded(month, 2) + padded(day, 2);
}

bool isValidMonthDay(const QString &stored, int year)
{
    if (stored.isEmpty())
        return true;
    // The year is put in front so that 0229 passes only in a leap year; the 1753 to 9999 range
    // applies too.
    return isValidStoredDate(padded(year, 4) + stored);
}

QString showTime(const QString &stored)
{
    if (stored.isEmpty())
        return {};
    // "0930" shows "09:30"; the text is not checked here.
    return stored.left(2) + QLatin1Char(':') + stored.mid(2);
}

QString enterTime(const QString &typed)
{
    if (typed == QLatin1String("  :  ") || typed.trimmed().isEmpty())
        return {};
    // Without a colon the whole text is hours and the minutes are 0; "9:5" gives "0905".
    const int colon = typed.indexOf(QLatin1Char(':'));
    const QString hours = colon < 0 ? typed : typed.left(colon);
    const QString minutes = colon < 0 ? QString() : typed.mid(colon + 1);
    return padded(number(hours), 2) + padded(number(minutes), 2);
}

bool isValidTime(const QString &stored)
{
    if (stored.isEmpty())
        return true;
    // Exactly four characters, with hours 00 to 23 and minutes 00 to 59.
    if (stored.size() != 4)
        return false;
    bool okHours = false, okMinutes = false;
    const int hours = stored.left(2).toInt(&okHours);
    const int minutes = stored.mid(2, 2).toInt(&okMinutes);
    return okHours && okMinutes && hours >= 0 && hours <= 23 && minutes >= 0 && minutes <= 59;
}

QString enterTwoDigits(const QString &typed)
{
    const QString text = typed.trimmed();
    bool ok = false;
    const int v = text.toInt(&ok);
    if (text.isEmpty() || !ok)
        return {};
    // "7" gives "07"; a negative value keeps its sign, so "-3" gives "-03".
    return padded(v, 2);
}

bool isInRange(const QString &stored, int low, int high)
{
    // Empty counts as in range.
    if (stored.isEmpty())
        return true;
    bool ok = false;
    const int v = stored.trimmed().toInt(&ok);
    return ok && v >= low && v <= high;
}

QString showPercent(double fraction)
{
    // 0.125 gives "12.50%".
    return QString::asprintf("%3.2f%%", fraction * 100.0);
}

double enterPercent(const QString &typed)
{
    const int dot = typed.indexOf(QLatin1Char('.'));
    // Text without a decimal point reads as 0.
    if (dot < 0)
        return 0.0;
    const int percent = typed.indexOf(QLatin1Char('%'));
    const QString whole = typed.left(dot).trimmed();
    // The fraction digits are those between the point and '%', or all after the point when there
    // is no '%'. A '%' before the point leaves none.
    const QString fraction = percent > dot ? typed.mid(dot + 1, percent - dot - 1).trimmed()
                                           : (percent < 0 ? typed.mid(dot + 1).trimmed() : QString());
    bool ok = false;
    const double v = (whole + QLatin1Char('.') + fraction).toDouble(&ok);
    // " 12.50%" reads as 12.50 and gives 0.125; unreadable text gives 0.
    return ok ? v / 100.0 : 0.0;
}

QString showSeconds(qint64 seconds)
{
    // Zero is written out directly. Other values split their magnitude into hours, minutes and
    // seconds, so 3725 gives "0001:02:05" and -3725 the same with a minus.
    if (seconds == 0)
        return QStringLiteral("0000:00:00");
    const qint64 a = seconds < 0 ? -seconds : seconds;
    const QString text
        = padded(a / 3600, 4) + QLatin1Char(':') + padded(a % 3600 / 60, 2) + QLatin1Char(':') + padded(a % 60, 2);
    return seconds < 0 ? QLatin1Char('-') + text : text;
}

std::optional<qint64> enterSeconds(const QString &typed)
{
    // "0" typed alone is zero seconds.
    if (typed.trimmed() == QLatin1String("0"))
        return 0;
    const QStringList parts = typed.split(QLatin1Char(':'));
    const int hours = number(parts.value(0));
    const int minutes = number(parts.value(1));
    const int seconds = number(parts.value(2));
    // The parts are padded again and the length checked, so hours of more than four digits make
    // the text longer than ten characters and are refused. Unreadable parts read as 0, so "12"
    // alone is 12 hours.
    const QString rebuilt
        = padded(hours, 4) + QLatin1Char(':') + padded(minutes, 2) + QLatin1Char(':') + padded(seconds, 2);
    if (rebuilt.size() != 10 || hours < 0 || minutes < 0 || minutes > 59 || seconds < 0 || seconds > 59)
        return std::nullopt;
    // Hours are widened before multiplying; "0001:02:05" gives 3725.
    return qint64(hours) * 3600 + minutes * 60 + seconds;
}

QString showDateTime(int order, const QString &separator, const QDateTime &value)
{
    if (!value.isValid() || !isKnownOrder(order))
        return {};
    const QDate d = value.date();
    const QTime t = value.time();
    // The time is written as HH:MM:SS:ZZZ, with a colon before the milliseconds.
    return formatDate(order, separator, d.year(), d.month(), d.day()) + QLatin1Char(' ') + padded(t.hour(), 2)
        + QLatin1Char(':') + padded(t.minute(), 2) + QLatin1Char(':') + padded(t.second(), 2) + QLatin1Char(':')
        + padded(t.msec(), 3);
}

QString showTimeStamp(int order, const QString &separator, const QString &stored)
{
    if (stored.isEmpty())
        return {};
    // Unreadable or missing parts read as 0, so a short text gets zero time parts.
    const int year = number(stored.mid(0, 4));
    const int month = number(stored.mid(4, 2));
    const int day = number(stored.mid(6, 2));
    const int hour = number(stored.mid(8, 2));
    const int minute = number(stored.mid(10, 2));
    const int second = number(stored.mid(12, 2));
    const int msec = number(stored.mid(14, 3));
    if (!QTime::isValid(hour, minute, second, msec))
        return {};
    const QTime time(hour, minute, second, msec);
    QDate date = ZeroDate;
    // A zero year, month or day means no date: the stamp shows ZeroDate with its time, unless the
    // time is midnight too.
    if (year != 0 && month != 0 && day != 0) {
        if (!QDate::isValid(year, month, day))
            return {};
        date = QDate(year, month, day);
    } else if (time == QTime(0, 0)) {
        return {}; // the value 0
    }
    return showDateTime(order, separator, QDateTime(date, time));
}

QString numberDisplayFormat(int decimals, const QString &current)
{
    // 0 decimals shows up to seven optional decimals and 1 to 11 shows that many fixed. Anything
    // else, over 11 included, keeps current.
    if (decimals == 0)
        return QStringLiteral("#,##0.#######");
    if (decimals > 0 && decimals <= 11)
        return QStringLiteral("#,##0.") + QString(decimals, QLatin1Char('0'));
    return current;
}

QString numberEditFormat()
{
    // The edit pattern has no grouping and up to seven optional decimals.
    return QStringLiteral("##0.#######");
}

} // namespace FieldTexts

#pragma once

#include <QDate>
#include <QString>

#include <optional>

// Conversions between the fixed-width texts the database keeps (YYYYMMDD,
// YYYYMM, MMDD, HHMM, YYYYMMDDHHNNSSZZZ) and what the user sees and types,
// by the company's date order (1 to 5) and date separator. The data
// module's field handlers are thin wrappers around these.
namespace FieldTexts {

// Date orders: 1 Y/M/D, 2 M/D/Y, 3 D/M/Y, 4 and 5 era year/M/D (era year =
// Gregorian year - 1911, shown with 2 or 3 digits).
bool isKnownOrder(int order);

// printf's %.Nd: at least `digits` digits, a minus sign in front.
QString padded(qint64 value, int digits);

// Year, month and day shown by the order; only the first character of the
// separator is used. Empty for an order outside 1 to 5.
QString formatDate(int order, const QString &separator, int year, int month, int day);

// Stored YYYYMMDD to the shown text; empty when it is not a date.
QString showDate(int order, const QString &separator, const QString &stored);
// A typed date to YYYYMMDD (no calendar check), or empty.
QString enterDate(int order, const QString &separator, const QString &typed);
// A typed date for a native date field: invalid when it forms no date.
// A day past the month's end rolls into the next month.
QDate enterNativeDate(int order, const QString &separator, const QString &typed);
// Empty, or a calendar date between 17530101 and 99991231.
bool isValidStoredDate(const QString &stored);

QString yearMaskPart(int order);
QString dateEditMask(int order, const QString &separator);
QString yearMonthEditMask(int order, const QString &separator);
QString yearEditMask(int order);
QString monthDayEditMask(const QString &separator);
inline QString timeEditMask() { return QStringLiteral("99:99;1; "); }
inline QString twoDigitEditMask() { return QStringLiteral("99;1; "); }
inline QString percentEditMask() { return QStringLiteral("###.##%;1; "); }
inline QString secondsEditMask() { return QStringLiteral("9999:99:99;1; "); }

// Year-month YYYYMM.
QString showYearMonth(int order, const QString &separator, const QString &stored);
QString enterYearMonth(int order, const QString &separator, const QString &typed);
// The catalogue message id a stored year-month fails with, or empty.
QString yearMonthError(const QString &stored);

// Year YYYY.
QString showYear(int order, const QString &stored);
QString enterYear(int order, const QString &typed);

// Month-day MMDD.
QString showMonthDay(int order, const QString &separator, const QString &stored);
QString enterMonthDay(int order, const QString &separator, const QString &typed);
bool isValidMonthDay(const QString &stored, int year);

// Time of day HHMM.
QString showTime(const QString &stored);
QString enterTime(const QString &typed);
bool isValidTime(const QString &stored);

// Day DD and month MM.
QString enterTwoDigits(const QString &typed);
bool isInRange(const QString &stored, int low, int high);

// Percent: a fraction shown as "12.50%".
QString showPercent(double fraction);
double enterPercent(const QString &typed);

// Seconds shown as HHHH:MM:SS; entry gives nothing for a bad text.
QString showSeconds(qint64 seconds);
std::optional<qint64> enterSeconds(const QString &typed);

// Time stamp YYYYMMDDHHNNSSZZZ: the date by the order, a blank, HH:NN:SS:ZZZ.
QString showTimeStamp(int order, const QString &separator, const QString &stored);
QString showDateTime(int order, const QString &separator, const QDateTime &value);

// Number patterns for d decimals (d < 0 leaves `current` as it is).
QString numberDisplayFormat(int decimals, const QString &current = {});
QString numberEditFormat();

} // namespace FieldTexts

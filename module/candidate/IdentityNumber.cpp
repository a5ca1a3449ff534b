/*
 * Validates identity numbers: an 18-character value must hold a real date in characters 7 to 14
 * and end in the check character computed from its first 17 digits, while any 15-character value
 * passes without a look at its content.
 */
#include "candidate/IdentityNumber.h"

#include <QDate>

namespace IdentityNumber {

QChar CheckCharacter(QStringView first17)
{
    static constexpr int weights[17] = {7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2};
    static constexpr char table[11] = {'1', '0', 'X', '9', '8', '7', '6', '5', '4', '3', '2'};
    if (first17.size() != 17)
        return {};
    int sum = 0;
    for (int i = 0; i < 17; ++i) {
        const QChar c = first17.at(i);
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return {};
        sum += (c.unicode() - '0') * weights[i];
    }
    // The remainder, 0 to 10, picks the character: remainder 0 gives '1' and remainder 2 gives
    // 'X'.
    return QLatin1Char(table[sum % 11]);
}

namespace {
int digitsValue(QStringView text)
{
    int value = 0;
    for (const QChar c : text)
        value = value * 10 + (c >= QLatin1Char('0') && c <= QLatin1Char('9') ? c.unicode() - '0' : 0);
    return value;
}
} // namespace

bool IsValid(const QString &value)
{
    if (value.size() == 15)
        return true;
    if (value.size() != 18)
        return false;
    const QStringView text(value);
    const int year = digitsValue(text.mid(6, 4));
    const int month = digitsValue(text.mid(10, 2));
    const int day = digitsValue(text.mid(12, 2));
    if (year == 0 || month == 0 || day == 0 || !QDate::isValid(year, month, day))
        return false;
    const QChar check = CheckCharacter(text.left(17));
    return !check.isNull() && value.at(17) == check;
}

} // namespace IdentityNumber

/*
 * Formats doubles by patterns made of 0, #, comma and point, and rounds them half away from zero
 * on their decimal digits rather than in binary. formatNumber picks a pattern section by the
 * value's sign. formatSection splits that section into a literal prefix, a digit body and a
 * literal suffix, and takes the digits of the magnitude from roundedDecimalText.
 * roundedDecimalText rounds the digit string that decimalOf yields, carrying through nines by
 * hand, and roundDecimal parses that text back into a double.
 */
#include "data/NumberFormat.h"

#include "core/Variant.h"

#include <QStringList>
#include <algorithm>
#include <charconv>
#include <cmath>

namespace tessaro {

namespace {

// Inserts a comma wherever the count of digits still to the right is a multiple of three, so
// "1234567" gets commas before index 1 and index 4, giving "1,234,567".
QString groupThousands(const QString &digits)
{
    QString out;
    const int n = int(digits.size());
    for (int i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out += QLatin1Char(',');
        out += digits[i];
    }
    return out;
}

// The decimal digits of |value| and the number of them before the point
// (0 or less for a value below 1): 15 significant digits, which hide the
// binary noise of arithmetic, or the shortest exact text from 10^15 on,
// where 15 digits would change the whole part.
struct Decimal {
    char digits[32];
    int count = 0;
    int point = 0;
};

Decimal decimalOf(double magnitude)
{
    char text[64];
    // 14 digits after the point give 15 significant digits. For 2.675, held as 2.67499..., the
    // text is "2.67500000000000e+00", so the digits are "267500000000000" and point is 1.
    const auto result = magnitude < 1e15
        ? std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific, 14)
        : std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific);
    Decimal d;
    const char *p = text;
    for (; p < result.ptr && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9')
            d.digits[d.count++] = *p;
    }
    int exponent = 0;
    // Skips the 'e' and a '+' sign but leaves a '-' for from_chars to read, so 0.00123 ("e-03")
    // gets point -2.
    if (p < result.ptr)
        std::from_chars(p + (p[1] == '+' ? 2 : 1), result.ptr, exponent);
    d.point = exponent + 1;
    return d;
}

QString formatSection(double value, const QString &section)
{
    const auto isDigit = [](QChar c) { return c == QLatin1Char('0') || c == QLatin1Char('#'); };
    int start = -1, end = -1;
    for (int i = 0; i < section.size(); ++i) {
        const QChar c = section[i];
        if (isDigit(c) || c == QLatin1Char('.') || c == QLatin1Char(',')) {
            if (start < 0)
                start = i;
            if (isDigit(c) || c == QLatin1Char('.'))
                end = i + 1;
        }
    }
    if (start < 0)
        return section; // literal only
    const QString prefix = section.left(start), suffix = section.mid(end);
    const QString body = section.mid(start, end - start);
    const int dot = int(body.indexOf(QLatin1Char('.')));
    const QString intPart = dot < 0 ? body : body.left(dot);
    const QString fracPart = dot < 0 ? QString() : body.mid(dot + 1);
    const bool thousands = intPart.contains(QLatin1Char(','));
    const int minInt = int(intPart.count(QLatin1Char('0')));
    const int minFrac = int(fracPart.count(QLatin1Char('0')));
    const int maxFrac = minFrac + int(fracPart.count(QLatin1Char('#')));

    // The section formats the magnitude only, and formatNumber decides the sign. With "#,##0.00"
    // and 1234.5, maxFrac 2 gives "1234.50"; both zeros stay because minFrac is 2, and the whole
    // part "1234" is grouped to "1,234".
    QString text = roundedDecimalText(std::fabs(value), maxFrac);
    QString whole = text, frac;
    if (maxFrac > 0) {
        whole = text.section(QLatin1Char('.'), 0, 0);
        frac = text.section(QLatin1Char('.'), 1);
        while (frac.size() > minFrac && frac.endsWith(QLatin1Char('0')))
            frac.chop(1);
    }
    // With no 0 in the integer part a lone zero vanishes, so "#.##" formats 0.5 as ".5".
    if (whole == QLatin1String("0") && minInt == 0)
        whole.clear();
    while (whole.size() < minInt)
        whole.prepend(QLatin1Char('0'));
    if (thousands)
        whole = groupThousands(whole);
    QString out = prefix + whole;
    if (!frac.isEmpty())
        out += QLatin1Char('.') + frac;
    return out + suffix;
}

} // namespace

QString formatNumber(double value, const QString &pattern)
{
    if (pattern.isEmpty())
        return Variant::floatToText(value);
    const QStringList sections = pattern.split(QLatin1Char(';'));
    // A later section is used only when it exists: zero takes the third and a negative value the
    // second. The second adds no minus sign, because formatSection works on the magnitude.
    if (value == 0 && sections.size() > 2)
        return formatSection(value, sections[2]);
    if (value < 0 && sections.size() > 1)
        return formatSection(value, sections[1]);
    QString text = formatSection(value, sections[0]);
    // Looks for any digit other than 0 in the result, literals included; without one, as for
    // -0.001 with "0.00", no minus sign is added.
    const bool hasDigit = std::any_of(text.begin(), text.end(), [](QChar c) { return c.isDigit() && c != QLatin1Char('0'); });
    if (value < 0 && hasDigit)
        text.prepend(QLatin1Char('-'));
    return text;
}

QString roundedDecimalText(double value, int decimals)
{
    if (!std::isfinite(value))
        return Variant::floatToText(value);
    decimals = qBound(0, decimals, 30);
    const Decimal d = decimalOf(std::fabs(value));
    // The digits kept: those before the point and `decimals` after it.
    const int keep = d.point + decimals;
    QByteArray kept(qMax(keep, 0), '0');
    for (int i = 0; i < keep && i < d.count; ++i)
        kept[i] = d.digits[i];
    int point = d.point;
    // Rounds half away from zero on the digit string. For 2.675 with 2 decimals, keep is 3, kept
    // is "267" and digit 3 is '5', so kept becomes "268" and the result is "2.68". When keep is 0,
    // as for 0.006 with 2 decimals (point -2), kept is empty, so the carry prepends '1' and point
    // becomes -1, giving "0.01".
    if (keep >= 0 && keep < d.count && d.digits[keep] >= '5') {
        int i = keep - 1;
        while (i >= 0 && kept[i] == '9')
            kept[i--] = '0';
        if (i >= 0) {
            ++kept[i];
        } else {
            kept.prepend('1');
            ++point;
        }
    }
    // Digit k stands for 10^(point - 1 - k).
    QByteArray out;
    out.reserve(qMax(point, 1) + decimals + 2);
    if (point <= 0)
        out += '0';
    else
        out += kept.left(point);
    if (decimals > 0) {
        out += '.';
        for (int j = 0; j < decimals; ++j) {
            const int k = point + j;
            out += k >= 0 && k < kept.size() ? kept.at(k) : '0';
        }
    }
    // A value that rounds to zero gets no sign, so -0.001 with 2 decimals gives "0.00".
    const bool zero = std::all_of(out.cbegin(), out.cend(), [](char c) { return c == '0' || c == '.'; });
    if (value < 0 && !zero)
        out.prepend('-');
    return QString::fromLatin1(out);
}

double roundDecimal(double value, int decimals)
{
    if (decimals < 0 || !std::isfinite(value))
        return value;
    const QByteArray text = roundedDecimalText(value, decimals).toLatin1();
    double rounded = 0.0;
    std::from_chars(text.constData(), text.constData() + text.size(), rounded);
    return rounded;
}

} // namespace tessaro

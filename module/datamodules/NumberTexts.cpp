#include "datamodules/NumberTexts.h"

#include "core/Variant.h"
#include "data/NumberFormat.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace NumberTexts {

namespace {

// The rounded value printed with exactly `decimals` digits into buffer; the end.
char *roundedText(double value, int decimals, char *buffer, size_t size)
{
    const QByteArray text = tessaro::roundedDecimalText(value, decimals).toLatin1();
    const size_t length = qMin(size_t(text.size()), size);
    std::copy(text.constData(), text.constData() + length, buffer);
    return buffer + length;
}

constexpr qint64 Powers[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000,
                             10000000000LL, 100000000000LL};

// When value has at most `decimals` decimals (as amounts stored through the
// entry handler do), its scaled integer. Within a few units of the last
// binary place of n / 10^d, the 15-digit text of the value is that of
// n / 10^d, so the decimal rounding gives exactly these digits.
std::optional<qint64> scaledExactly(double value, int decimals)
{
    if (decimals > 11)
        return std::nullopt;
    const double scaled = value * double(Powers[decimals]);
    if (!(std::fabs(scaled) < 1e15))
        return std::nullopt;
    const double n = std::nearbyint(scaled);
    if (std::fabs(scaled - n) > 2.5e-16 * std::fabs(scaled))
        return std::nullopt;
    return qint64(n);
}

} // namespace

double roundTo(double value, int decimals)
{
    if (decimals < 0 || !std::isfinite(value))
        return value;
    if (const std::optional<qint64> n = scaledExactly(value, decimals))
        return double(*n) / double(Powers[decimals]);
    return tessaro::roundDecimal(value, decimals);
}

QString moneyPattern(int decimals, bool autoZero, bool thousands)
{
    QString pattern = QStringLiteral("#") + (thousands ? QStringLiteral(",") : QString()) + QStringLiteral("##0");
    if (decimals > 0)
        pattern += QLatin1Char('.') + QString(decimals, autoZero ? QLatin1Char('0') : QLatin1Char('#'));
    return pattern;
}

QString showMoney(double value, int decimals, bool autoZero, bool thousands)
{
    if (decimals < 0 || !std::isfinite(value))
        return tessaro::Variant::floatToText(value);
    char buffer[400];
    const char *p = buffer;
    const char *last = nullptr;
    if (const std::optional<qint64> n = scaledExactly(value, decimals)) {
        // Digits of the scaled integer with the decimal point put back.
        qint64 magnitude = *n < 0 ? -*n : *n;
        char digits[32];
        int count = 0;
        do {
            digits[count++] = char('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude > 0);
        while (count <= decimals)
            digits[count++] = '0';
        char *out = buffer;
        if (*n < 0)
            *out++ = '-';
        for (int i = count - 1; i >= 0; --i) {
            *out++ = digits[i];
            if (i == decimals && decimals > 0)
                *out++ = '.';
        }
        last = out;
    } else {
        last = roundedText(value, decimals, buffer, sizeof buffer);
    }
    const bool negative = *p == '-';
    if (negative)
        ++p;
    const char *dot = std::find(p, last, '.');
    // Composed in one buffer, so that the text is made by one allocation.
    char composed[560];
    char *out = composed;
    const bool zero = std::all_of(p, last, [](char c) { return c == '0' || c == '.'; });
    if (negative && !zero)
        *out++ = '-';
    const qsizetype whole = dot - p;
    for (qsizetype i = 0; i < whole; ++i) {
        if (thousands && i > 0 && (whole - i) % 3 == 0)
            *out++ = ',';
        *out++ = p[i];
    }
    if (dot != last) {
        const char *end = last;
        if (!autoZero) {
            while (end > dot + 1 && end[-1] == '0')
                --end;
        }
        if (end > dot + 1)
            out = std::copy(dot, end, out);
    }
    return QString::fromLatin1(composed, out - composed);
}

double enterNumber(const QString &typed)
{
    QString text = typed.trimmed();
    if (text.isEmpty())
        return 0.0;
    text.remove(QLatin1Char(','));
    bool ok = false;
    const double v = text.toDouble(&ok);
    // "nan" and "inf" read as numbers but are no amounts.
    return ok && std::isfinite(v) ? v : 0.0;
}

std::optional<QString> columnMaximum(int precision, int scale, int decimals)
{
    const int whole = precision - scale;
    if (whole <= 0)
        return std::nullopt;
    QString maximum(whole, QLatin1Char('9'));
    const int fraction = decimals < 0 ? 0 : qMin(scale, decimals);
    if (fraction > 0)
        maximum += QLatin1Char('.') + QString(fraction, QLatin1Char('9'));
    return maximum;
}

bool parseLimit(const QString &entry, int &precision, int &scale)
{
    const QStringList parts = entry.split(QLatin1Char('.'));
    bool okPrecision = false, okScale = true;
    precision = parts.value(0).trimmed().toInt(&okPrecision);
    scale = parts.size() > 1 ? parts.at(1).trimmed().toInt(&okScale) : 0;
    return okPrecision && okScale;
}

int compareToLimit(double value, const QString &maximum)
{
    constexpr double Tolerance = 0.0000000001;
    const double v = tessaro::Variant::floatToText(value).toDouble();
    const double max = maximum.toDouble();
    if (v - max >= Tolerance)
        return 1;
    if (-max - v >= Tolerance)
        return -1;
    return 0;
}

} // namespace NumberTexts

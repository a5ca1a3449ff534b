#include "datamodules/NumberTexts.h"

#include "core/Variant.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace NumberTexts {

namespace {

// Locale-free text conversions: grids format every money cell.
double readBack(const char *first, const char *last)
{
    double v = 0.0;
    std::from_chars(first, last, v);
    return v;
}

} // namespace

double roundTo(double value, int decimals)
{
    if (decimals < 0 || !std::isfinite(value))
        return value;
    // The 15-digit decimal text first, so that 0.005 is nudged from 0.005
    // and not from its binary neighbour below.
    char buffer[400];
    auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
    const double shortest = readBack(buffer, r.ptr);
    const double nudged = shortest > 0 ? shortest + 0.000000000001 : shortest - 0.000000000001;
    r = std::to_chars(buffer, buffer + sizeof buffer, nudged, std::chars_format::fixed, qMin(decimals, 30));
    return readBack(buffer, r.ptr);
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
    const double rounded = roundTo(value, decimals);
    char buffer[400];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, rounded, std::chars_format::fixed, qMin(decimals, 30));
    const char *p = buffer;
    const char *last = r.ptr;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    const char *dot = std::find(p, last, '.');
    QString out;
    out.reserve(int(r.ptr - buffer) + 8);
    const qsizetype whole = dot - p;
    for (qsizetype i = 0; i < whole; ++i) {
        if (thousands && i > 0 && (whole - i) % 3 == 0)
            out += QLatin1Char(',');
        out += QLatin1Char(p[i]);
    }
    if (dot != r.ptr) {
        const char *end = r.ptr;
        if (!autoZero) {
            while (end > dot + 1 && end[-1] == '0')
                --end;
        }
        if (end > dot + 1)
            out += QLatin1String(dot, end);
    }
    const bool zero = std::all_of(p, last, [](char c) { return c == '0' || c == '.'; });
    if (negative && !zero)
        out.prepend(QLatin1Char('-'));
    return out;
}

double enterNumber(const QString &typed)
{
    QString text = typed.trimmed();
    if (text.isEmpty())
        return 0.0;
    text.remove(QLatin1Char(','));
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok ? v : 0.0;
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

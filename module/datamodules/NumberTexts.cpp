#include "datamodules/NumberTexts.h"

#include "core/Variant.h"
#include "data/NumberFormat.h"

namespace NumberTexts {

double roundTo(double value, int decimals)
{
    if (decimals < 0)
        return value;
    // The shortest decimal text first, so that 0.005 is nudged from 0.005
    // and not from its binary neighbour below.
    const double shortest = tessaro::Variant::floatToText(value).toDouble();
    const double nudged = shortest > 0 ? shortest + 0.000000000001 : shortest - 0.000000000001;
    return QString::number(nudged, 'f', decimals).toDouble();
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
    if (decimals < 0)
        return tessaro::Variant::floatToText(value);
    return tessaro::formatNumber(roundTo(value, decimals), moneyPattern(decimals, autoZero, thousands));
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

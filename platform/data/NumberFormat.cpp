#include "data/NumberFormat.h"

#include "core/Variant.h"

#include <QStringList>
#include <cmath>

namespace tessaro {

namespace {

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

    const double scale = std::pow(10.0, maxFrac);
    const double rounded = std::round(std::fabs(value) * scale) / scale;
    QString text = QString::number(rounded, 'f', maxFrac);
    QString whole = text, frac;
    if (maxFrac > 0) {
        whole = text.section(QLatin1Char('.'), 0, 0);
        frac = text.section(QLatin1Char('.'), 1);
        while (frac.size() > minFrac && frac.endsWith(QLatin1Char('0')))
            frac.chop(1);
    }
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
    if (value == 0 && sections.size() > 2)
        return formatSection(value, sections[2]);
    if (value < 0 && sections.size() > 1)
        return formatSection(value, sections[1]);
    QString text = formatSection(value, sections[0]);
    const bool hasDigit = std::any_of(text.begin(), text.end(), [](QChar c) { return c.isDigit() && c != QLatin1Char('0'); });
    if (value < 0 && hasDigit)
        text.prepend(QLatin1Char('-'));
    return text;
}

} // namespace tessaro

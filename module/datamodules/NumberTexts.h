#pragma once

#include <QString>

#include <optional>

// Money amounts: rounding to a currency's decimals, the display pattern and
// the largest value a numeric column of precision p and scale s holds.
namespace NumberTexts {

// Rounds half away from zero in decimal (tessaro::roundDecimal), so 0.005
// gives 0.01 and 16384.195 gives 16384.2. decimals < 0 keeps v.
double roundTo(double value, int decimals);

// "#" + ("," when grouped) + "##0." + decimals times "0" (auto-zero) or "#";
// no decimal point for 0 decimals.
QString moneyPattern(int decimals, bool autoZero, bool thousands);

// The money text of a value; the plain number when decimals < 0.
QString showMoney(double value, int decimals, bool autoZero, bool thousands);

// A typed number: blank is 0, "," dropped, unreadable is 0.
double enterNumber(const QString &typed);

// The largest magnitude a column of precision.scale holds, with at most
// `decimals` decimals ("999.99" for 5.2 and 2); nothing without integer
// digits. decimals < 0 gives no decimal part.
std::optional<QString> columnMaximum(int precision, int scale, int decimals);

// The entry of a column-limit list, "precision.scale".
bool parseLimit(const QString &entry, int &precision, int &scale);

// 0 when within [-max, max], 1 above, -1 below; equal within 1e-10.
int compareToLimit(double value, const QString &maximum);

} // namespace NumberTexts

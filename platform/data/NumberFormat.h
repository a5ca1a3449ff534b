#pragma once

#include "data_export.h"

#include <QString>

namespace tessaro {

// Formats a number by a pattern such as "#,##0.00" or "#,##0.#######":
// "0" a digit always shown, "#" a digit shown when significant, "," (in the
// integer part) thousands separators, "." the decimal point; anything before
// or after the digits is kept as it stands. A second section after ";" is
// used for negative numbers (without a minus sign), a third for zero.
// Rounds half away from zero. An empty pattern gives the plain number.
TESSARO_DATA_EXPORT QString formatNumber(double value, const QString &pattern);

// The value rounded half away from zero to `decimals` places (0 to 30), as
// plain text with exactly that many decimals and no sign on zero. Rounded
// in decimal: the value counts as its 15-digit decimal text (16 digits and
// more from 10^15 on), so that a typed 16384.195, held as 16384.19499...,
// rounds as written. Not a number or infinity gives the plain number.
TESSARO_DATA_EXPORT QString roundedDecimalText(double value, int decimals);
// The same as a number; decimals < 0 keeps the value.
TESSARO_DATA_EXPORT double roundDecimal(double value, int decimals);

} // namespace tessaro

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

} // namespace tessaro

#pragma once

#include <QChar>
#include <QString>

// The national citizen identification number: 18 characters, a birth date in
// characters 7 to 14 and an ISO 7064 MOD 11-2 check character; the old
// 15-character numbers carry no check.
namespace IdentityNumber {

// The check character of the first 17 digits ('0'-'9' or 'X'); a null
// character when they are not 17 digits.
QChar CheckCharacter(QStringView first17);

// Whether the untrimmed value passes: 15 characters unchecked, or 18 with a
// valid birth date, 17 digits and the right check character (only an
// upper-case X stands for ten).
bool IsValid(const QString &value);

} // namespace IdentityNumber

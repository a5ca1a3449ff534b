#pragma once

#include <QColor>
#include <QString>

#include <optional>

// Colours as layout documents and language packages write them: a colour
// name ("clRed", "clBtnFace") or a colour number, decimal or "$00BBGGRR"
// hexadecimal, blue in the high byte as the product stores colours.
namespace ColorNames {

std::optional<QColor> fromText(const QString &text);
// The colour number (blue high) of a colour.
qint64 toNumber(const QColor &color);
// The number of a named colour, or nullopt when the text is no colour name.
std::optional<qint64> numberOfName(const QString &name);

} // namespace ColorNames

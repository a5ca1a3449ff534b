/*
 * Maps field types to their names and back, and groups the types into families that fields use to
 * choose conversion and formatting.
 */
#include "data/FieldType.h"

#include <array>

namespace tessaro::FieldTypes {

namespace {
// Indexed by the enum's numeric value, so this order must match FieldType's numbering.
constexpr std::array<const char *, 20> Names = {
        "Unknown", "String", "FixedChar", "WideString", "Memo", "SmallInt", "Integer",
        "Word", "Float", "Currency", "BCD", "Boolean", "Date", "Time", "DateTime",
        "Bytes", "VarBytes", "LargeInt", "AutoInc", "DataSet"};
}

QString name(FieldType type)
{
    const auto i = size_t(type);
    // A value outside the table reads as "Unknown".
    return QString::fromLatin1(i < Names.size() ? Names[i] : Names[0]);
}

FieldType fromName(const QString &name)
{
    for (size_t i = 0; i < Names.size(); ++i) {
        // Comparison ignores case, so "integer" gives Integer; a name not in the table gives
        // Unknown.
        if (name.compare(QLatin1String(Names[i]), Qt::CaseInsensitive) == 0)
            return FieldType(i);
    }
    return FieldType::Unknown;
}

bool isText(FieldType t)
{
    return t == FieldType::String || t == FieldType::FixedChar || t == FieldType::WideString
            || t == FieldType::Memo;
}

bool isSized(FieldType t)
{
    // Memo counts as text but is never cut to a size.
    return isText(t) && t != FieldType::Memo;
}

bool isInteger(FieldType t)
{
    return t == FieldType::SmallInt || t == FieldType::Integer || t == FieldType::Word
            || t == FieldType::LargeInt || t == FieldType::AutoInc;
}

bool isNumeric(FieldType t)
{
    return isInteger(t) || t == FieldType::Float || t == FieldType::Currency || t == FieldType::BCD;
}

bool isTemporal(FieldType t)
{
    return t == FieldType::Date || t == FieldType::Time || t == FieldType::DateTime;
}

bool isBinary(FieldType t)
{
    return t == FieldType::Bytes || t == FieldType::VarBytes;
}

} // namespace tessaro::FieldTypes

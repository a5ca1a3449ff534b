#pragma once

#include "data_export.h"

#include <QString>

namespace tessaro {

// Data types of dataset fields. The numbers travel in data packets and must
// not change.
enum class FieldType : int {
    Unknown = 0,
    String = 1,     // variable text, size in bytes of the data code page
    FixedChar = 2,  // fixed-width text (a CHAR column), size in bytes
    WideString = 3, // text, size in bytes as well
    Memo = 4,       // long text, no size limit
    SmallInt = 5,
    Integer = 6,
    Word = 7,
    Float = 8,
    Currency = 9,
    BCD = 10,
    Boolean = 11,
    Date = 12,
    Time = 13,
    DateTime = 14,
    Bytes = 15,    // carried as text, one character per byte (Latin-1)
    VarBytes = 16, // as Bytes
    LargeInt = 17,
    AutoInc = 18,
    DataSet = 19, // nested rows
};

// Where a field's value comes from.
enum class FieldKind : int {
    Data,         // a column of the packet
    Calculated,   // computed by the dataset's calc-fields handler, per cursor
    InternalCalc, // as Calculated; the name the framework uses for its own columns
};

namespace FieldTypes {
TESSARO_DATA_EXPORT QString name(FieldType type);    // "String", "Integer", ...
TESSARO_DATA_EXPORT FieldType fromName(const QString &name); // Unknown when not known
TESSARO_DATA_EXPORT bool isText(FieldType type);     // String, FixedChar, WideString, Memo
TESSARO_DATA_EXPORT bool isSized(FieldType type);    // text kinds cut to the field size
TESSARO_DATA_EXPORT bool isInteger(FieldType type);  // SmallInt, Integer, Word, LargeInt, AutoInc
TESSARO_DATA_EXPORT bool isNumeric(FieldType type);  // integers, Float, Currency, BCD
TESSARO_DATA_EXPORT bool isTemporal(FieldType type); // Date, Time, DateTime
TESSARO_DATA_EXPORT bool isBinary(FieldType type);   // Bytes, VarBytes
} // namespace FieldTypes

} // namespace tessaro

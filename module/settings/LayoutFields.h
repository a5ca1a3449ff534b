#pragma once

#include <QString>

#include <optional>

class TMT_Doc;

namespace tessaro {
class ClientDataSet;
class Field;
} // namespace tessaro

// The field side of a layout document: settings of grid fields and default
// texts of new body rows. What a field does not have or cannot take is
// skipped; nothing raises.
namespace Layout {

// Flags: false when the value in upper case occurs anywhere inside
// "N||FALSE||0", so "F", "0" and "N" are false and "no" and "" are true.
bool FlagOf(const QString &value);

// A setting's name, in any letter case.
bool NameIs(const QString &name, const char *candidate);
// A setting's value read as a whole number; nothing for other text.
std::optional<int> NumberOf(const QString &text);

// One setting on a field: DisplayLabel, DisplayWidth, Visible, ReadOnly,
// Index, DisplayFormat and EditFormat (numeric fields), EditMask. True when applied.
bool SetFieldProperty(tessaro::Field &field, const QString &name, const QString &value);

// The settings of the grid's element on the dataset's fields (none for memo
// fields), then the column positions of the fields with an "Index", taken in
// the text order of those values ("10" before "2").
void ApplyGridFields(tessaro::ClientDataSet &dataSet, const QString &gridName, const TMT_Doc &doc);

// A new body row: each user-defined field of the grid's element whose
// ControlType is "Combo" and whose DefaultText is not blank gets that text.
void ApplyBodyDefaults(tessaro::ClientDataSet &body, const QString &gridName, const TMT_Doc &doc);

} // namespace Layout

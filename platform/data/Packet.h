#pragma once

#include "core/Variant.h"
#include "data/FieldType.h"
#include "data_export.h"

#include <QList>
#include <QString>

namespace tessaro {

// Data packets and deltas: what a provider and a client dataset exchange.
// In memory they are the structs below; on every late-bound call they are
// plain Variant arrays (lower bound 0), so any transport that carries
// Variants carries them. The array shapes:
//
// packet     := [fieldDefs, rows, eof]
//   fieldDefs := array of fieldDef
//   fieldDef  := [name (text), type (integer, FieldType), size (integer, bytes;
//                 0 when unsized), flags (integer, FieldDef::Flag bits),
//                 label (text, may be empty), children (array of fieldDef for
//                 a DataSet field, else empty)]
//   rows      := array of row
//   row       := array with one value per fieldDef, in order; a DataSet
//                field's value is the array of its nested rows (same shape,
//                children's fieldDefs), every other value is a scalar or null
//   eof       := boolean, true when the provider has no rows after these
//
// delta      := [fieldDefs, deltaRows]
//   deltaRows := array of deltaRow
//   deltaRow  := [kind (integer, DeltaKind), old (row as fetched; empty for
//                 Insert), new (row; for Modify a value left empty means
//                 "not changed", null means "set to null"; empty for Delete
//                 and Unchanged), nested]
//   old/new   := arrays with one value per fieldDef; DataSet fields are
//                left empty, their changes travel in `nested`
//   nested    := array of [fieldName (text), deltaRows] for each DataSet
//                field of the row that has changes; empty otherwise
//   A row of kind Unchanged only carries nested changes; its `old` holds the
//   key values the detail rows belong to. A provider stores a Delete row's
//   nested deltas before deleting the row, and an Insert or Modify row's
//   after storing the row; nested rows of a refused row are not stored.
//
// applyResult := [committed (boolean), errors]
//   errors     := array of [path, message (text), context (text),
//                 errorCode (integer)]
//   path       := array of integers: the index of the row in deltaRows, then
//                 for a nested row the index of its entry in `nested` and the
//                 row index in that entry's deltaRows, and so on
//   committed is false when the provider rolled the whole delta back (more
//   errors than allowed); then no row of the delta was stored.
//
// Rows a provider refuses because another user changed them meanwhile come
// back as errors, never as silent overwrites.

struct TESSARO_DATA_EXPORT FieldDef {
    enum Flag : int { Required = 1, ReadOnly = 2, Key = 4, Hidden = 8 };

    QString name;
    FieldType type = FieldType::String;
    int size = 0;
    int flags = 0;
    QString label;
    QList<FieldDef> children; // DataSet fields only

    bool has(Flag f) const { return (flags & f) != 0; }
    bool operator==(const FieldDef &other) const;
    bool operator!=(const FieldDef &other) const { return !(*this == other); }
};
using FieldDefs = QList<FieldDef>;

// One row: one value per field definition. A DataSet field holds its nested
// rows as a Variant array of row arrays.
using Row = VariantList;

struct TESSARO_DATA_EXPORT DataPacket {
    FieldDefs fields;
    QList<Row> rows;
    bool eof = true;
};

enum class DeltaKind : int { Unchanged = 0, Insert = 1, Modify = 2, Delete = 3 };

struct DeltaRow;
struct TESSARO_DATA_EXPORT NestedDelta {
    QString fieldName;
    QList<DeltaRow> rows;
};

struct TESSARO_DATA_EXPORT DeltaRow {
    DeltaKind kind = DeltaKind::Unchanged;
    Row oldValues;
    Row newValues;
    QList<NestedDelta> nested;

    // The value the row ends with: new when given, else old.
    Variant value(int field) const;
    bool isChanged(int field) const; // Insert: any non-null; Modify: a value given in new
};

struct TESSARO_DATA_EXPORT Delta {
    FieldDefs fields;
    QList<DeltaRow> rows;
    int fieldIndex(const QString &name) const; // -1 when missing; case-insensitive
};

struct TESSARO_DATA_EXPORT UpdateError {
    QList<int> path;
    QString message;
    QString context;
    int errorCode = 0;
};

struct TESSARO_DATA_EXPORT ApplyResult {
    bool committed = true;
    QList<UpdateError> errors;
};

// Conversion to and from the Variant shapes above. Decoding checks the shape
// and raises tessaro::Exception with a readable text for a malformed value.
namespace Packets {
TESSARO_DATA_EXPORT Variant encode(const FieldDefs &fields);
TESSARO_DATA_EXPORT FieldDefs decodeFieldDefs(const Variant &v);
TESSARO_DATA_EXPORT Variant encode(const DataPacket &packet);
TESSARO_DATA_EXPORT DataPacket decodePacket(const Variant &v);
TESSARO_DATA_EXPORT Variant encode(const Delta &delta);
TESSARO_DATA_EXPORT Delta decodeDelta(const Variant &v);
TESSARO_DATA_EXPORT Variant encode(const ApplyResult &result);
TESSARO_DATA_EXPORT ApplyResult decodeApplyResult(const Variant &v);
// Case-insensitive lookup by field name; -1 when missing.
TESSARO_DATA_EXPORT int indexOf(const FieldDefs &fields, const QString &name);
} // namespace Packets

} // namespace tessaro

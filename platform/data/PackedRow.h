#pragma once

#include "data/Packet.h"

#include <QtGlobal>
#include <memory>
#include <vector>

namespace tessaro {

// Memory for packed rows, shared by a store and the stores of its nested
// rows. Rows are written once and never move; a row that changes is packed
// again and its old bytes stay until the arena goes.
class RowArena
{
public:
    const quint8 *store(const std::vector<quint8> &bytes);
    // Values that have no packed form (objects, arrays, dates with a zone).
    quint32 box(const Variant &v);
    const Variant &boxed(quint32 index) const { return m_boxed[index]; }

private:
    std::vector<std::unique_ptr<quint8[]>> m_chunks;
    size_t m_used = 0;
    size_t m_capacity = 0;
    std::vector<Variant> m_boxed;
};
using ArenaPtr = std::shared_ptr<RowArena>;

// One row as bytes: per cell a header byte (kind in the top three bits, a
// short length below) and its payload, so that a row takes about what its
// data does. Values become Variants only when read.
namespace PackedRow {

// Packs `row` (one value per field definition; a DataSet field's value is
// the array of its nested rows) into `out`.
void pack(const Row &row, const FieldDefs &defs, RowArena &arena, std::vector<quint8> &out);
// The bytes of cell `column`.
const quint8 *cell(const quint8 *row, int column);
// The value of a cell; a DataSet cell reads as empty.
Variant value(const quint8 *cell, const RowArena &arena);
// The whole row; with `nested`, DataSet cells hold their rows as arrays.
Row unpack(const quint8 *row, const FieldDefs &defs, const RowArena &arena, bool nested);
// The nested rows a DataSet cell holds (none for any other cell).
std::vector<const quint8 *> nestedRows(const quint8 *cell);

// Readers that make no Variant, for writers that walk many cells.
// Where each of the first `count` cells of `row` starts, into `out`.
TESSARO_DATA_EXPORT void cells(const quint8 *row, int count, std::vector<const quint8 *> &out);
// A text cell as UTF-8 into `out` (empty for a null or empty cell); false
// for any other kind.
TESSARO_DATA_EXPORT bool utf8(const quint8 *cell, QByteArray &out);
// A whole-number cell (0 for a null or empty cell); false for any other kind.
TESSARO_DATA_EXPORT bool wholeNumber(const quint8 *cell, qint64 &out);
// A number cell, whole or not (0 for a null or empty cell); false for any other kind.
TESSARO_DATA_EXPORT bool number(const quint8 *cell, double &out);

} // namespace PackedRow

} // namespace tessaro

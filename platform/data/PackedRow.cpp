/*
 * Packs rows into compact byte strings and reads single cells or whole rows back. Each cell is a
 * header byte, with the kind in the top three bits and the length in the low five (31 meaning a
 * varint length follows), and then its payload. Values with no byte form go into the arena's boxed
 * list, and the cell stores their index. Cells have no fixed offsets, so every reader walks from
 * the row start over each header's payload and must use the field definitions the row was packed
 * with. RowArena keeps the bytes in chunks that are never moved while it lives.
 */
#include "data/PackedRow.h"

#include <cmath>
#include <cstring>

namespace tessaro {

namespace {

// Cell kinds (top three bits of the header byte).
enum Tag : quint8 {
    TagEmpty = 0,
    TagNull = 1,
    TagInteger = 2, // little-endian, sign-extended from the length
    TagFloat = 3, // 8 bytes as stored; shorter: a whole number as for integers
    TagBoolean = 4, // the value in the length bits, no payload
    TagLatin1 = 5, // text with every character below 256, a byte each
    TagUtf16 = 6, // any other text
    TagOther = 7, // first payload byte says which of the kinds below
};
enum Other : quint8 { OtherDate = 1, OtherBoxed = 2, OtherRows = 3 };
constexpr quint8 LongLength = 31;

// Writes seven bits per byte, low bits first, with the high bit set on every byte but the last:
// 300 becomes 0xAC 0x02.
void putVarint(std::vector<quint8> &out, quint64 v)
{
    while (v >= 0x80) {
        out.push_back(quint8(v) | 0x80);
        v >>= 7;
    }
    out.push_back(quint8(v));
}

quint64 getVarint(const quint8 *&p)
{
    quint64 v = 0;
    for (int shift = 0;; shift += 7) {
        const quint8 b = *p++;
        v |= quint64(b & 0x7f) << shift;
        if (!(b & 0x80))
            return v;
    }
}

void putHeader(std::vector<quint8> &out, Tag tag, size_t length)
{
    // Lengths 0 to 30 fit in the header byte. 31 marks a varint length after it, so a 40-byte text
    // takes the header plus one length byte.
    if (length < LongLength) {
        out.push_back(quint8(tag << 5 | length));
    } else {
        out.push_back(quint8(tag << 5 | LongLength));
        putVarint(out, length);
    }
}

struct Header {
    Tag tag;
    quint8 small; // the length bits as written
    size_t length; // of the payload
    const quint8 *data; // the payload
};

Header readHeader(const quint8 *p)
{
    const quint8 h = *p++;
    Header r { Tag(h >> 5), quint8(h & LongLength), 0, nullptr };
    // A boolean keeps its value in the length bits and has no payload, so its length stays 0 and
    // the next cell starts right after the header.
    if (r.tag != TagBoolean)
        r.length = r.small == LongLength ? size_t(getVarint(p)) : r.small;
    r.data = p;
    return r;
}

// Finds the fewest bytes whose sign extension gives v back: 0 needs none, 127 needs one, 128 needs
// two (one byte would read as -128), and -1 needs one. The loop stops at 8, so a shift by 64 is
// never evaluated.
int wholeBytes(qint64 v)
{
    int n = 0;
    while (n < 8) {
        const int bits = n * 8;
        const qint64 back = bits == 0 ? 0 : (qint64(quint64(v) << (64 - bits)) >> (64 - bits));
        if (back == v)
            break;
        ++n;
    }
    return n;
}

void putWhole(std::vector<quint8> &out, Tag tag, qint64 v)
{
    const int n = wholeBytes(v);
    putHeader(out, tag, size_t(n));
    for (int i = 0; i < n; ++i)
        out.push_back(quint8(quint64(v) >> (8 * i)));
}

qint64 getWhole(const quint8 *p, size_t n)
{
    if (n == 0)
        return 0;
    quint64 v = 0;
    for (size_t i = 0; i < n; ++i)
        v |= quint64(p[i]) << (8 * i);
    // Shifting the top byte read up to bit 63 and back copies its sign bit into the unused high
    // bytes; with 8 bytes nothing is shifted.
    const int unused = int(64 - 8 * n);
    return unused > 0 ? qint64(v << unused) >> unused : qint64(v);
}

void putOther(std::vector<quint8> &out, Other kind, const std::vector<quint8> &body)
{
    putHeader(out, TagOther, body.size() + 1);
    out.push_back(kind);
    out.insert(out.end(), body.begin(), body.end());
}

void putBoxed(std::vector<quint8> &out, RowArena &arena, const Variant &v)
{
    // Each call appends a new boxed value, and the cell keeps its index as 4 little-endian bytes.
    const quint32 index = arena.box(v);
    std::vector<quint8> body;
    for (int i = 0; i < 4; ++i)
        body.push_back(quint8(index >> (8 * i)));
    putOther(out, OtherBoxed, body);
}

void putText(std::vector<quint8> &out, const QString &s)
{
    const char16_t *u = reinterpret_cast<const char16_t *>(s.utf16());
    const qsizetype n = s.size();
    bool latin1 = true;
    // Latin-1 needs every UTF-16 unit below 256 and takes one byte each. Otherwise the units are
    // copied as they are, and the header length is in bytes, twice the character count.
    for (qsizetype i = 0; i < n && latin1; ++i)
        latin1 = u[i] < 0x100;
    if (latin1) {
        putHeader(out, TagLatin1, size_t(n));
        for (qsizetype i = 0; i < n; ++i)
            out.push_back(quint8(u[i]));
    } else {
        putHeader(out, TagUtf16, size_t(n) * 2);
        const size_t at = out.size();
        out.resize(at + size_t(n) * 2);
        std::memcpy(out.data() + at, u, size_t(n) * 2);
    }
}

void putValue(std::vector<quint8> &out, RowArena &arena, const Variant &v)
{
    using K = Variant::Kind;
    switch (v.kind()) {
    case K::Empty:
        putHeader(out, TagEmpty, 0);
        return;
    case K::Null:
        putHeader(out, TagNull, 0);
        return;
    case K::Integer:
        putWhole(out, TagInteger, v.toInt64());
        return;
    case K::Float: {
        const double d = v.toDouble();
        // Whole numbers (most amounts and flags) take the bytes they need.
        if (std::trunc(d) == d && std::fabs(d) < 9007199254740992.0 && !(d == 0 && std::signbit(d))) {
            putWhole(out, TagFloat, qint64(d));
        } else {
            putHeader(out, TagFloat, 8);
            const size_t at = out.size();
            out.resize(at + 8);
            std::memcpy(out.data() + at, &d, 8);
        }
        return;
    }
    case K::Boolean:
        // Written without putHeader: the value sits in the length bits, and readHeader reads no
        // length for booleans.
        out.push_back(quint8(TagBoolean << 5 | (v.toBool() ? 1 : 0)));
        return;
    case K::Text:
        putText(out, v.toString());
        return;
    case K::Date: {
        const QDateTime dt = v.toDateTime();
        const Qt::TimeSpec spec = dt.timeSpec();
        // Only valid local or UTC times have a packed form; others, such as times with an offset
        // or a zone, are boxed whole.
        if (!dt.isValid() || (spec != Qt::LocalTime && spec != Qt::UTC)) {
            putBoxed(out, arena, v);
            return;
        }
        const qint64 ms = dt.toMSecsSinceEpoch();
        std::vector<quint8> body;
        for (int i = 0; i < 8; ++i)
            body.push_back(quint8(quint64(ms) >> (8 * i)));
        // The payload after the kind byte is 8 little-endian milliseconds, then a flag that is 1
        // for UTC; value reads them back at data+1 and data[9].
        body.push_back(spec == Qt::UTC ? 1 : 0);
        putOther(out, OtherDate, body);
        return;
    }
    case K::Object:
    case K::Array:
        putBoxed(out, arena, v);
        return;
    }
}

} // namespace

const quint8 *RowArena::store(const std::vector<quint8> &bytes)
{
    const size_t n = bytes.size();
    // When the rest of the current chunk is too small, a new chunk starts and the old remainder is
    // left unused. Chunk sizes run 256, 512, 1024 and so on up to 64 KiB, and a row larger than
    // that gets a chunk of its own size.
    if (m_capacity - m_used < n) {
        // Chunks grow with the data, so that a small dataset stays small.
        const size_t last = m_chunks.empty() ? 0 : m_capacity;
        const size_t size = std::max(n, std::min<size_t>(std::max<size_t>(last * 2, 256), 64 * 1024));
        m_chunks.push_back(std::make_unique<quint8[]>(size));
        m_capacity = size;
        m_used = 0;
    }
    quint8 *at = m_chunks.back().get() + m_used;
    if (n > 0)
        std::memcpy(at, bytes.data(), n);
    m_used += n;
    return at;
}

quint32 RowArena::box(const Variant &v)
{
    m_boxed.push_back(v);
    return quint32(m_boxed.size() - 1);
}

namespace PackedRow {

void pack(const Row &row, const FieldDefs &defs, RowArena &arena, std::vector<quint8> &out)
{
    for (int i = 0; i < defs.size(); ++i) {
        // Values past the end of a short row pack as empty cells, and values beyond the
        // definitions are not packed, so every packed row has one cell per definition.
        const Variant &v = i < row.size() ? row.at(i) : Variant();
        if (defs.at(i).type != FieldType::DataSet) {
            putValue(out, arena, v);
            continue;
        }
        // A DataSet field whose value is not an array packs as an empty cell, which nestedRows
        // reads as no rows.
        if (!v.isArray()) {
            putHeader(out, TagEmpty, 0);
            continue;
        }
        // Nested rows go inside the cell, each after its length.
        std::vector<quint8> body, child;
        const VariantList rows = v.toList();
        putVarint(body, quint64(rows.size()));
        for (const Variant &r : rows) {
            child.clear();
            pack(r.toList(), defs.at(i).children, arena, child);
            putVarint(body, child.size());
            body.insert(body.end(), child.begin(), child.end());
        }
        putOther(out, OtherRows, body);
    }
}

const quint8 *cell(const quint8 *row, int column)
{
    const quint8 *p = row;
    // Costs one header read per preceding cell; cells() gathers every start in a single pass.
    for (int i = 0; i < column; ++i) {
        const Header h = readHeader(p);
        p = h.data + h.length;
    }
    return p;
}

Variant value(const quint8 *cell, const RowArena &arena)
{
    const Header h = readHeader(cell);
    switch (h.tag) {
    case TagEmpty:
        return Variant();
    case TagNull:
        return Variant::null();
    case TagInteger:
        return Variant(static_cast<long long>(getWhole(h.data, h.length)));
    case TagFloat: {
        if (h.length < 8)
            return Variant(double(getWhole(h.data, h.length)));
        double d;
        std::memcpy(&d, h.data, 8);
        return Variant(d);
    }
    case TagBoolean:
        return Variant(h.small != 0);
    case TagLatin1:
        return Variant(QString::fromLatin1(reinterpret_cast<const char *>(h.data), qsizetype(h.length)));
    case TagUtf16: {
        QString s(qsizetype(h.length / 2), Qt::Uninitialized);
        std::memcpy(s.data(), h.data, h.length);
        return Variant(std::move(s));
    }
    case TagOther:
        switch (h.data[0]) {
        case OtherDate: {
            const qint64 ms = getWhole(h.data + 1, 8);
            return Variant(
                h.data[9] ? QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC) : QDateTime::fromMSecsSinceEpoch(ms));
        }
        case OtherBoxed:
            return arena.boxed(quint32(getWhole(h.data + 1, 4)));
        default:
            return Variant(); // nested rows
        }
    }
    return Variant();
}

std::vector<const quint8 *> nestedRows(const quint8 *cell)
{
    std::vector<const quint8 *> rows;
    const Header h = readHeader(cell);
    // Only an OtherRows cell has nested rows, so an empty DataSet cell returns none.
    if (h.tag != TagOther || h.data[0] != OtherRows)
        return rows;
    const quint8 *p = h.data + 1;
    const quint64 count = getVarint(p);
    rows.reserve(size_t(count));
    for (quint64 i = 0; i < count; ++i) {
        const quint64 length = getVarint(p);
        rows.push_back(p);
        p += length;
    }
    return rows;
}

Row unpack(const quint8 *row, const FieldDefs &defs, const RowArena &arena, bool nested)
{
    Row out;
    out.reserve(defs.size());
    const quint8 *p = row;
    for (int i = 0; i < defs.size(); ++i) {
        // Without nested, DataSet cells become empty values. Either way the walk steps over the
        // cell by its header, so the following cells still line up.
        if (defs.at(i).type == FieldType::DataSet) {
            if (nested) {
                VariantList rows;
                for (const quint8 *r : nestedRows(p))
                    rows.append(Variant::fromList(unpack(r, defs.at(i).children, arena, true)));
                out.append(Variant::fromList(rows));
            } else {
                out.append(Variant());
            }
        } else {
            out.append(value(p, arena));
        }
        const Header h = readHeader(p);
        p = h.data + h.length;
    }
    return out;
}

void cells(const quint8 *row, int count, std::vector<const quint8 *> &out)
{
    out.resize(size_t(qMax(count, 0)));
    const quint8 *p = row;
    for (int i = 0; i < count; ++i) {
        out[size_t(i)] = p;
        const Header h = readHeader(p);
        p = h.data + h.length;
    }
}

bool utf8(const quint8 *cell, QByteArray &out)
{
    const Header h = readHeader(cell);
    switch (h.tag) {
    case TagEmpty:
    case TagNull:
        out.resize(0); // keeps the buffer for the next cell
        return true;
    case TagLatin1: {
        const char *text = reinterpret_cast<const char *>(h.data);
        const qsizetype n = qsizetype(h.length);
        qsizetype ascii = 0;
        while (ascii < n && quint8(text[ascii]) < 0x80)
            ++ascii;
        // Plain ASCII is its own UTF-8, and the common case: no conversion.
        if (ascii == n) {
            out.resize(n);
            std::memcpy(out.data(), text, size_t(n));
        } else {
            out = QLatin1StringView(text, n).toString().toUtf8();
        }
        return true;
    }
    case TagUtf16:
        out = QStringView(reinterpret_cast<const char16_t *>(h.data), qsizetype(h.length / 2)).toUtf8();
        return true;
    default:
        return false;
    }
}

bool wholeNumber(const quint8 *cell, qint64 &out)
{
    const Header h = readHeader(cell);
    switch (h.tag) {
    case TagEmpty:
    case TagNull:
        out = 0;
        return true;
    case TagInteger:
        out = getWhole(h.data, h.length);
        return true;
    // A float cell fails here even when it holds a whole number; number() accepts it.
    default:
        return false;
    }
}

bool number(const quint8 *cell, double &out)
{
    const Header h = readHeader(cell);
    // Handles both float forms: a payload under 8 bytes is a whole number and 8 bytes is the raw
    // double. Integer, empty and null cells go through wholeNumber.
    if (h.tag == TagFloat) {
        if (h.length < 8)
            out = double(getWhole(h.data, h.length));
        else
            std::memcpy(&out, h.data, 8);
        return true;
    }
    qint64 whole = 0;
    if (!wholeNumber(cell, whole))
        return false;
    out = double(whole);
    return true;
}

} // namespace PackedRow

} // namespace tessaro

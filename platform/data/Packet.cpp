/*
 * Converts field definitions, packets, deltas and apply results to and from the positional Variant
 * arrays described in the header, and compares and looks up field definitions. Encoders fill
 * arrays of fixed length by index. Decoders read every part through element and listOf, which
 * throw the malformed-packet exception for a value of the wrong shape, so a decode either returns
 * a whole struct or throws. Row widths are checked against the decoded definitions.
 */
#include "data/Packet.h"

#include "core/Exception.h"

namespace tessaro {

namespace {

[[noreturn]] void malformed(const char *what)
{
    throw Exception(QStringLiteral("Malformed data packet: %1").arg(QLatin1String(what)));
}

// Requires a one-dimensional array that holds index i; anything else, an empty value included,
// throws with the name of the part being read.
const Variant &element(const Variant &v, int i, const char *what)
{
    if (!v.isArray() || v.dimCount() != 1 || v.length() <= i)
        malformed(what);
    return v.at(i);
}

VariantList listOf(const Variant &v, const char *what)
{
    // An empty value reads as an empty list, so parts the encoders leave unset, such as a delta
    // row's nested entry or an empty old row, decode as nothing.
    if (v.isEmpty())
        return {};
    if (!v.isArray() || v.dimCount() != 1)
        malformed(what);
    return v.toList();
}

Variant rowsToVariant(const QList<Row> &rows)
{
    Variant out = Variant::array(int(rows.size()));
    for (int i = 0; i < rows.size(); ++i)
        out[i] = Variant::fromList(rows[i]);
    return out;
}

QList<Row> rowsFromVariant(const Variant &v, int width)
{
    QList<Row> rows;
    const VariantList items = listOf(v, "rows");
    rows.reserve(items.size());
    for (const Variant &r : items) {
        Row row = listOf(r, "row");
        // Each row must have exactly one value per field definition. An empty row value reads as
        // no values, so it passes only when there are no fields.
        if (row.size() != width)
            malformed("row width differs from the field definitions");
        rows.append(std::move(row));
    }
    return rows;
}

Variant encodeDeltaRows(const QList<DeltaRow> &rows);

QList<DeltaRow> decodeDeltaRows(const Variant &v, int width);

Variant encodeRowValues(const Row &row)
{
    // An empty row becomes an empty value rather than an empty array, as for the old row of an
    // Insert and the new row of a Delete.
    return row.isEmpty() ? Variant() : Variant::fromList(row);
}

Variant encodeDeltaRows(const QList<DeltaRow> &rows)
{
    Variant out = Variant::array(int(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
        const DeltaRow &r = rows[i];
        Variant e = Variant::array(4);
        e[0] = int(r.kind);
        e[1] = encodeRowValues(r.oldValues);
        e[2] = encodeRowValues(r.newValues);
        // e[3] stays empty when there are no nested changes; the array still has 4 elements, so
        // the decoder's element(e, 3) succeeds.
        if (!r.nested.isEmpty()) {
            Variant nested = Variant::array(int(r.nested.size()));
            for (int n = 0; n < r.nested.size(); ++n) {
                Variant pair = Variant::array(2);
                pair[0] = r.nested[n].fieldName;
                pair[1] = encodeDeltaRows(r.nested[n].rows);
                nested[n] = pair;
            }
            e[3] = nested;
        }
        out[i] = e;
    }
    return out;
}

QList<DeltaRow> decodeDeltaRows(const Variant &v, int width)
{
    QList<DeltaRow> rows;
    for (const Variant &e : listOf(v, "delta rows")) {
        DeltaRow r;
        // A kind that is not an integer reads as -1; only 0 to Delete is accepted.
        const int kind = int(element(e, 0, "delta row").toInt64Or(-1));
        if (kind < 0 || kind > int(DeltaKind::Delete))
            malformed("unknown delta row kind");
        r.kind = DeltaKind(kind);
        r.oldValues = listOf(element(e, 1, "delta row"), "old values");
        r.newValues = listOf(element(e, 2, "delta row"), "new values");
        // Old and new may each be empty; otherwise each must match the width, and a width of -1
        // skips the check.
        if (width >= 0
            && ((!r.oldValues.isEmpty() && r.oldValues.size() != width)
                || (!r.newValues.isEmpty() && r.newValues.size() != width)))
            malformed("delta row width differs from the field definitions");
        for (const Variant &pair : listOf(element(e, 3, "delta row"), "nested deltas")) {
            NestedDelta n;
            n.fieldName = element(pair, 0, "nested delta").toString();
            // Width of nested rows is checked against their own definitions
            // by whoever applies them; here only the shape.
            n.rows = decodeDeltaRows(element(pair, 1, "nested delta"), -1);
            r.nested.append(std::move(n));
        }
        rows.append(std::move(r));
    }
    return rows;
}

} // namespace

bool FieldDef::operator==(const FieldDef &o) const
{
    // Two definitions are equal only when every attribute matches and the children compare equal
    // pair by pair, recursively.
    if (name != o.name || type != o.type || size != o.size || flags != o.flags || label != o.label
        || children.size() != o.children.size())
        return false;
    for (int i = 0; i < children.size(); ++i) {
        if (!(children[i] == o.children[i]))
            return false;
    }
    return true;
}

Variant DeltaRow::value(int field) const
{
    // An empty new value means unchanged, so the old value shows through. A null in new counts as
    // given and is returned. A field past both rows reads as null.
    if (field < newValues.size() && !newValues.at(field).isEmpty())
        return newValues.at(field);
    return field < oldValues.size() ? oldValues.at(field) : Variant::null();
}

bool DeltaRow::isChanged(int field) const
{
    if (field >= newValues.size())
        return false;
    const Variant &v = newValues.at(field);
    // For an Insert a null new value is no change; for other kinds only an empty value is, so a
    // Modify to null counts as changed. A field past new, as for every field of a Delete, is
    // unchanged.
    return kind == DeltaKind::Insert ? !v.isEmptyOrNull() : !v.isEmpty();
}

int Delta::fieldIndex(const QString &name) const
{
    return Packets::indexOf(fields, name);
}

namespace Packets {

int indexOf(const FieldDefs &fields, const QString &name)
{
    for (int i = 0; i < fields.size(); ++i) {
        // The first match wins when names differ only in case.
        if (fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

Variant encode(const FieldDefs &fields)
{
    Variant out = Variant::array(int(fields.size()));
    for (int i = 0; i < fields.size(); ++i) {
        const FieldDef &f = fields[i];
        Variant d = Variant::array(6);
        d[0] = f.name;
        d[1] = int(f.type);
        d[2] = f.size;
        d[3] = f.flags;
        d[4] = f.label;
        // Element 5 is set only for DataSet fields, and decoding reads it only for them.
        if (f.type == FieldType::DataSet)
            d[5] = encode(f.children);
        out[i] = d;
    }
    return out;
}

FieldDefs decodeFieldDefs(const Variant &v)
{
    FieldDefs fields;
    for (const Variant &d : listOf(v, "field definitions")) {
        FieldDef f;
        f.name = element(d, 0, "field definition").toString();
        if (f.name.isEmpty())
            malformed("field without a name");
        // A type that is not an integer reads as 0 and is refused, as is anything above DataSet;
        // size and flags default to 0 instead.
        const int type = int(element(d, 1, "field definition").toInt64Or(0));
        if (type <= 0 || type > int(FieldType::DataSet))
            malformed("unknown field type");
        f.type = FieldType(type);
        f.size = int(element(d, 2, "field definition").toInt64Or(0));
        f.flags = int(element(d, 3, "field definition").toInt64Or(0));
        f.label = element(d, 4, "field definition").toString();
        if (f.type == FieldType::DataSet)
            f.children = decodeFieldDefs(element(d, 5, "field definition"));
        fields.append(std::move(f));
    }
    return fields;
}

Variant encode(const DataPacket &packet)
{
    Variant out = Variant::array(3);
    out[0] = encode(packet.fields);
    out[1] = rowsToVariant(packet.rows);
    out[2] = packet.eof;
    return out;
}

DataPacket decodePacket(const Variant &v)
{
    DataPacket p;
    p.fields = decodeFieldDefs(element(v, 0, "packet"));
    // Rows are checked against the count of top-level fields; rows nested inside DataSet values
    // are not.
    p.rows = rowsFromVariant(element(v, 1, "packet"), int(p.fields.size()));
    p.eof = element(v, 2, "packet").toBool();
    return p;
}

Variant encode(const Delta &delta)
{
    Variant out = Variant::array(2);
    out[0] = encode(delta.fields);
    out[1] = encodeDeltaRows(delta.rows);
    return out;
}

Delta decodeDelta(const Variant &v)
{
    Delta d;
    d.fields = decodeFieldDefs(element(v, 0, "delta"));
    d.rows = decodeDeltaRows(element(v, 1, "delta"), int(d.fields.size()));
    return d;
}

Variant encode(const ApplyResult &result)
{
    Variant errors = Variant::array(int(result.errors.size()));
    for (int i = 0; i < result.errors.size(); ++i) {
        const UpdateError &e = result.errors[i];
        Variant path = Variant::array(int(e.path.size()));
        for (int p = 0; p < e.path.size(); ++p)
            path[p] = e.path[p];
        Variant entry = Variant::array(4);
        entry[0] = path;
        entry[1] = e.message;
        entry[2] = e.context;
        entry[3] = e.errorCode;
        errors[i] = entry;
    }
    Variant out = Variant::array(2);
    out[0] = result.committed;
    out[1] = errors;
    return out;
}

ApplyResult decodeApplyResult(const Variant &v)
{
    ApplyResult r;
    r.committed = element(v, 0, "apply result").toBool();
    for (const Variant &entry : listOf(element(v, 1, "apply result"), "errors")) {
        UpdateError e;
        for (const Variant &p : listOf(element(entry, 0, "error"), "error path"))
            e.path.append(int(p.toInt64Or(-1)));
        e.message = element(entry, 1, "error").toString();
        e.context = element(entry, 2, "error").toString();
        e.errorCode = int(element(entry, 3, "error").toInt64Or(0));
        r.errors.append(std::move(e));
    }
    return r;
}

} // namespace Packets
} // namespace tessaro

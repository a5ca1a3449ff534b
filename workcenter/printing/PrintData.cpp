/*
 * Turns the back end's PrintData answer into a PrintData: formats from the first element, head
 * lines from the second, an optional body from the third. Column codes are upper-cased on both
 * sides, so the format lists and the data's columns compare in the same case. format then chooses
 * the format the renderer lays out with.
 */
#include "printing/PrintData.h"

#include "BackEnd.h"

#include "core/Exception.h"

#include <QCoreApplication>

using tessaro::Variant;
using tessaro::VariantList;

namespace {

QStringList columnList(const Variant &v)
{
    QStringList columns;
    // "a, b,,c" gives [A, B, C]: empty parts are skipped, the rest trimmed and upper-cased.
    const QStringList parts = v.toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &part : parts)
        columns << part.trimmed().toUpper();
    return columns;
}

QStringList texts(const Variant &v)
{
    QStringList result;
    if (v.isArray())
        for (const Variant &item : v.toList())
            result << item.toString();
    return result;
}

} // namespace

PrintData PrintData::fromAnswer(const Variant &answer)
{
    // A one-dimensional array holding at least formats and head is required; any other shape is
    // reported as no document.
    if (!answer.isArray() || answer.dimCount() != 1 || answer.length() < 2)
        throw tessaro::Exception(QCoreApplication::translate("PrintData", "The server sent no printable document."));
    PrintData data;
    for (const VariantList &row : BackEnd::rowsOf(answer.at(0))) {
        const QString name = row.value(0).toString();
        // Format rows without a name are skipped, so every kept format has a name.
        if (name.isEmpty())
            continue;
        data.formats << PrintFormat{name, row.value(1).toString(), columnList(row.value(2)), columnList(row.value(3))};
    }
    for (const VariantList &row : BackEnd::rowsOf(answer.at(1))) {
        data.headColumns << row.value(0).toString().toUpper();
        data.headCaptions << row.value(1).toString();
        data.headValues << row.value(2).toString();
    }
    // An empty head means no document was found for the keys; it raises an error instead of
    // printing an empty sheet.
    if (data.headColumns.isEmpty())
        throw tessaro::Exception(QCoreApplication::translate("PrintData", "The document to print was not found."));
    // The body counts only when it is an array of at least three elements; otherwise the document
    // has a head alone.
    if (answer.length() > 2 && answer.at(2).isArray() && answer.at(2).length() >= 3) {
        const Variant &body = answer.at(2);
        for (const QString &column : texts(body.at(0)))
            data.bodyColumns << column.toUpper();
        // Captions stay as sent, because they are shown text, not codes.
        data.bodyCaptions = texts(body.at(1));
        for (const VariantList &row : BackEnd::rowsOf(body.at(2))) {
            QStringList values;
            for (const Variant &v : row)
                values << v.toString();
            data.bodyRows << values;
        }
    }
    return data;
}

PrintFormat PrintData::format(const QString &name) const
{
    // An empty name matches nothing and falls through to the first format.
    for (const PrintFormat &f : formats)
        if (!name.isEmpty() && f.name == name)
            return f;
    if (!formats.isEmpty())
        return formats.first();
    // With no formats at all, a "Standard" format with empty column lists makes the renderer show
    // every column.
    return PrintFormat{QCoreApplication::translate("PrintData", "Standard"), {}, {}, {}};
}

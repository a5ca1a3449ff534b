/*
 * Builds an HTML page from a PrintData and a PrintFormat, then loads it into a QTextDocument. The
 * page has the format's title (or its name) as a heading, a borderless table of the picked head
 * captions and values, a bordered table of the picked body columns and rows, and an optional small
 * footer. render only wraps html, so the markup can also be checked as a plain string.
 */
#include "printing/DocumentRenderer.h"

#include <QTextDocument>

namespace {

QString cell(const QString &tag, const QString &text)
{
    // Only the text is escaped, not the tag, so callers pass fixed tag names only.
    return QStringLiteral("<%1>%2</%1>").arg(tag, text.toHtmlEscaped());
}

// Indexes of `wanted` in `columns`, in the format's order; all when none wanted.
QList<int> picked(const QStringList &columns, const QStringList &wanted)
{
    QList<int> indexes;
    // When the format names no columns, every index is used in the data's order, e.g. columns [A,
    // B, C] give [0, 1, 2].
    if (wanted.isEmpty()) {
        for (int i = 0; i < columns.size(); ++i)
            indexes << i;
        return indexes;
    }
    // Names missing from the data are dropped, and a name given twice appears twice. With columns
    // [A, B, C] and wanted [C, X, A] the result is [2, 0].
    for (const QString &column : wanted) {
        const int i = int(columns.indexOf(column));
        if (i >= 0)
            indexes << i;
    }
    return indexes;
}

} // namespace

namespace DocumentRenderer {

QString html(const PrintData &data, const PrintFormat &format, const QString &footer)
{
    QString out = QStringLiteral("<html><body>");
    out += cell(QStringLiteral("h2"), format.title.isEmpty() ? format.name : format.title);
    out += QStringLiteral("<table cellspacing=\"0\" cellpadding=\"3\">");
    // Captions and values are matched to headColumns by index; a shorter list yields an empty
    // string instead of failing.
    for (const int i : picked(data.headColumns, format.headColumns))
        out += QStringLiteral("<tr>") + QStringLiteral("<th align=\"left\">") + data.headCaptions.value(i).toHtmlEscaped() + QStringLiteral("</th>")
               + cell(QStringLiteral("td"), data.headValues.value(i)) + QStringLiteral("</tr>");
    out += QStringLiteral("</table>");

    const QList<int> bodyColumns = picked(data.bodyColumns, format.bodyColumns);
    // The body table is left out when there are no rows or none of the format's body columns exist
    // in the data, so no header-only table is printed.
    if (!data.bodyRows.isEmpty() && !bodyColumns.isEmpty()) {
        out += QStringLiteral("<p></p><table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\"><tr>");
        for (const int i : bodyColumns)
            out += cell(QStringLiteral("th"), data.bodyCaptions.value(i, data.bodyColumns.value(i)));
        out += QStringLiteral("</tr>");
        for (const QStringList &row : data.bodyRows) {
            out += QStringLiteral("<tr>");
            for (const int i : bodyColumns)
                out += cell(QStringLiteral("td"), row.value(i));
            out += QStringLiteral("</tr>");
        }
        out += QStringLiteral("</table>");
    }
    if (!footer.isEmpty())
        out += QStringLiteral("<p><small>") + footer.toHtmlEscaped() + QStringLiteral("</small></p>");
    out += QStringLiteral("</body></html>");
    return out;
}

std::unique_ptr<QTextDocument> render(const PrintData &data, const PrintFormat &format, const QString &footer)
{
    auto document = std::make_unique<QTextDocument>();
    document->setHtml(html(data, format, footer));
    return document;
}

} // namespace DocumentRenderer

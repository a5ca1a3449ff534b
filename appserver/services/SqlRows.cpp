/*
 * Converts query results into the services' Variant answers and shapes client-sent values into
 * bind parameters for definition SQL.
 */
#include "services/SqlRows.h"

#include "core/Exception.h"

namespace tessaro::server::SqlRows {

Variant cell(const QVariant &value)
{
    if (value.isNull())
        return Variant::null();
    return Variant::fromQVariant(value);
}

QStringList columnList(const QString &commaSeparated)
{
    QStringList result;
    const QStringList parts = commaSeparated.split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        // Each name is trimmed and cut after its last dot, so " CNDTA.TA001 , TA002" gives TA001
        // and TA002; blank entries are dropped.
        const QString name = part.trimmed();
        if (!name.isEmpty())
            result.append(name.mid(name.lastIndexOf(QLatin1Char('.')) + 1));
    }
    return result;
}

VariantList row(const QSqlRecord &record, const QStringList &columns)
{
    VariantList values;
    if (columns.isEmpty()) {
        for (int i = 0; i < record.count(); ++i)
            values.append(cell(record.value(i)));
        return values;
    }
    for (const QString &column : columns) {
        // Columns are matched by name without regard to case, and the first field with that name
        // wins.
        int index = -1;
        for (int i = 0; i < record.count() && index < 0; ++i) {
            if (record.fieldName(i).compare(column, Qt::CaseInsensitive) == 0)
                index = i;
        }
        if (index < 0)
            throw Exception(QStringLiteral("The query has no column %1.").arg(column));
        values.append(cell(record.value(index)));
    }
    return values;
}

Variant rows(const QList<VariantList> &rows)
{
    VariantList items;
    items.reserve(rows.size());
    for (const VariantList &r : rows)
        items.append(Variant::fromList(r));
    return Variant::fromList(items);
}

int parameterCount(const QString &sql)
{
    int count = 0;
    QChar quote;
    // A quote opens quoted text until the same quote character comes again, so in "A = ? AND B =
    // '?'" only the first ? counts; a doubled quote closes and reopens, which keeps the count
    // right.
    for (const QChar c : sql) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (c == QLatin1Char('?')) {
            ++count;
        }
    }
    return count;
}

QVariantList parameters(const QString &sql, const VariantList &values)
{
    QVariantList result;
    const int count = parameterCount(sql);
    // Values past the placeholder count are dropped, so three values for two placeholders bind
    // only the first two.
    for (int i = 0; i < count; ++i) {
        // An empty text the caller sent is an empty text, not NULL; values
        // it did not send, or sent as null, are NULL.
        QString text = i < values.size() ? values.at(i).toString() : QString();
        if (i < values.size() && text.isNull() && !values.at(i).isEmptyOrNull())
            text = QLatin1String("");
        result.append(text);
    }
    return result;
}

} // namespace tessaro::server::SqlRows

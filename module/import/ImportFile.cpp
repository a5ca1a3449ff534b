#include "import/ImportFile.h"

namespace CndImport {

QStringList headerTexts(const Row &row)
{
    QStringList headers;
    headers.reserve(row.size());
    for (const Cell &cell : row)
        headers.append(cell.text.trimmed());
    return headers;
}

QList<Row> previewRows(TableReader &reader, int count)
{
    QList<Row> rows;
    Row row;
    while (rows.size() < count && reader.next(row))
        rows.append(row);
    return rows;
}

QStringList mappedColumns(const QStringList &mapping)
{
    QStringList columns;
    for (const QString &m : mapping) {
        if (!m.isEmpty() && !columns.contains(m))
            columns.append(m);
    }
    return columns;
}

FileRows readFile(TableReader &reader, const RowChecker &checker,
    const std::function<QStringList(const QStringList &headers)> &mapFor, const std::function<bool(double)> &progress)
{
    FileRows file;
    Row row;
    if (!reader.next(row)) {
        file.error = reader.error();
        return file;
    }
    file.headers = headerTexts(row);
    file.mapping = mapFor(file.headers);
    if (mappedColumns(file.mapping).isEmpty()) {
        file.error = checker.message("noColumns");
        return file;
    }
    qint64 count = 0;
    while (reader.next(row)) {
        CandidateRow converted = checker.convert(row, reader.rowNumber(), file.mapping);
        checker.validate(converted);
        if (converted.problems.isEmpty())
            file.rows.append(std::move(converted));
        else
            file.refused.append(std::move(converted));
        if (progress && ++count % 512 == 0 && !progress(reader.progress())) {
            file.cancelled = true;
            return file;
        }
    }
    file.error = reader.error();
    return file;
}

} // namespace CndImport

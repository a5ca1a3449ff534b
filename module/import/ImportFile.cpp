/*
 * Reads an import file through a TableReader. The first non-blank row becomes the header texts,
 * and a function from the caller maps them to candidate columns. RowStream then converts and
 * validates the later rows in batches, sorting them into good and refused. readFile() drives a
 * RowStream to the end in batches of 512, checking progress between batches.
 */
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
    // The reader refills the same row each time. A count of zero or less returns no rows.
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

RowStream::RowStream(TableReader &reader, const RowChecker &checker)
    : m_reader(reader)
    , m_checker(checker)
{
}

bool RowStream::start(const std::function<QStringList(const QStringList &headers)> &mapFor)
{
    // A file with no non-blank row fails with m_error still empty, so error() falls back to the
    // reader's message.
    if (!m_reader.next(m_row))
        return false;
    m_headers = headerTexts(m_row);
    m_mapping = mapFor(m_headers);
    if (mappedColumns(m_mapping).isEmpty()) {
        m_error = m_checker.message("noColumns");
        return false;
    }
    return true;
}

bool RowStream::next(qsizetype count, QList<CandidateRow> &good, QList<CandidateRow> &refused)
{
    for (qsizetype n = 0; n < count; ++n) {
        // The end of the file returns false, but rows converted earlier in this batch stay in good
        // and refused.
        if (!m_reader.next(m_row))
            return false;
        CandidateRow converted = m_checker.convert(m_row, m_reader.rowNumber(), m_mapping);
        m_checker.validate(converted);
        if (converted.problems.isEmpty())
            good.append(std::move(converted));
        else
            refused.append(std::move(converted));
    }
    return true;
}

FileRows readFile(TableReader &reader, const RowChecker &checker,
    const std::function<QStringList(const QStringList &headers)> &mapFor, const std::function<bool(double)> &progress)
{
    FileRows file;
    RowStream stream(reader, checker);
    const bool started = stream.start(mapFor);
    file.headers = stream.headers();
    file.mapping = stream.mapping();
    if (!started) {
        file.error = stream.error();
        return file;
    }
    // Progress is checked after each full batch; the last partial batch ends the loop without a
    // check. A cancel keeps the rows read so far.
    while (stream.next(512, file.rows, file.refused)) {
        if (progress && !progress(stream.progress())) {
            file.cancelled = true;
            return file;
        }
    }
    file.error = stream.error();
    return file;
}

} // namespace CndImport

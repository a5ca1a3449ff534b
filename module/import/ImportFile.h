#pragma once

#include "import/ImportWire.h"
#include "import/RowChecker.h"
#include "import/TableReader.h"

#include <functional>

// A whole file read for an import: the header row (the first row that holds
// anything), its columns matched to candidate columns, and every later row
// converted to stored values. Rows whose cells do not convert keep their
// problems and are not sent to the server.
namespace CndImport {

struct FileRows {
    QStringList headers;
    QStringList mapping; // per file column: the candidate column, or empty
    QList<CandidateRow> rows; // converted without problems
    QList<CandidateRow> refused; // with conversion problems
    QString error; // the reader's, when the file could not be read whole
    bool cancelled = false;
};

// The header texts of a row.
QStringList headerTexts(const Row &row);
// The first `count` rows of the file (header included) for a preview.
QList<Row> previewRows(TableReader &reader, int count);

// A file read a batch at a time, so that a file of any size costs the
// memory of one batch: the header row, its mapping, then converted rows.
class RowStream
{
public:
    RowStream(TableReader &reader, const RowChecker &checker);

    // Reads the header row and maps it with `mapFor`; false with error().
    bool start(const std::function<QStringList(const QStringList &headers)> &mapFor);
    // Up to `count` more rows: those that convert into `good`, the others
    // with their problems into `refused`. False at the end of the file.
    bool next(qsizetype count, QList<CandidateRow> &good, QList<CandidateRow> &refused);

    const QStringList &headers() const { return m_headers; }
    const QStringList &mapping() const { return m_mapping; }
    double progress() const { return m_reader.progress(); }
    // The reader's, when the file could not be read whole.
    QString error() const { return m_error.isEmpty() ? m_reader.error() : m_error; }

private:
    TableReader &m_reader;
    const RowChecker &m_checker;
    QStringList m_headers;
    QStringList m_mapping;
    QString m_error;
    Row m_row;
};

// `mapFor` gives the mapping for the headers (the automatic one, a kept one,
// one changed by hand). `progress` is called now and then with the part of
// the file read; false cancels.
FileRows readFile(TableReader &reader, const RowChecker &checker,
    const std::function<QStringList(const QStringList &headers)> &mapFor,
    const std::function<bool(double)> &progress = {});

// The candidate columns a mapping fills, in mapping order.
QStringList mappedColumns(const QStringList &mapping);

} // namespace CndImport

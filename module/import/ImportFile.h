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

// `mapFor` gives the mapping for the headers (the automatic one, a kept one,
// one changed by hand). `progress` is called now and then with the part of
// the file read; false cancels.
FileRows readFile(TableReader &reader, const RowChecker &checker,
    const std::function<QStringList(const QStringList &headers)> &mapFor,
    const std::function<bool(double)> &progress = {});

// The candidate columns a mapping fills, in mapping order.
QStringList mappedColumns(const QStringList &mapping);

} // namespace CndImport

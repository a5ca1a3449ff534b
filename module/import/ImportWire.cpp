/*
 * Turns an import's rows, options and the server's answer into nested variant lists and back
 * again. Each reader takes its fields by fixed position and uses a default for any entry the list
 * lacks, so a short or empty variant yields default values rather than a failure. reportOf then
 * merges the problems kept on the rows with the refused and skipped rows of the answer into one
 * list ordered by file row.
 */
#include "import/ImportWire.h"

#include <algorithm>
#include <numeric>

namespace CndImport {

using tessaro::Variant;
using tessaro::VariantList;

// Column names are trimmed and upper-cased, so " ta003" and "TA003" address the same stored
// column.
QList<CandidateRow> rowsOf(const Variant &columnsValue, const Variant &rowsValue)
{
    QStringList columns;
    const VariantList names = columnsValue.toList();
    for (const Variant &v : names)
        columns.append(v.toString().trimmed().toUpper());
    // The cells are taken in the order of their columns' names, so that each
    // goes in at the end of the row's values (a later repeat of a name wins).
    QList<qsizetype> order(columns.size());
    // order[k] is an index into columns; after the stable sort it lists the columns by name, and
    // equal names stay in file order.
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(
        order.begin(), order.end(), [&columns](qsizetype a, qsizetype b) { return columns.at(a) < columns.at(b); });
    QList<CandidateRow> rows;
    const VariantList list = rowsValue.toList();
    rows.reserve(list.size());
    for (const Variant &r : list) {
        const VariantList cells = r.toList();
        CandidateRow row;
        // Cell 0 of each row is its file row number; a row with no cells, or with a non-numeric
        // first cell, gets 0.
        row.fileRow = cells.isEmpty() ? 0 : cells.at(0).toInt64Or(0);
        for (const qsizetype c : std::as_const(order)) {
            // Cell c+1 holds column c, so a row shorter than the column list lacks the trailing
            // columns: columns A, B with cells [7, "x"] give only A = "x".
            if (c + 1 >= cells.size())
                continue;
            const QString value = cells.at(c + 1).toString();
            // Empty cells are not stored, the same as convert, which keeps only non-empty values.
            if (!value.isEmpty())
                row.values.insert(row.values.cend(), columns.at(c), value);
        }
        rows.append(std::move(row));
    }
    return rows;
}

// Each row goes as [fileRow, one value per column], columns+1 wide; a column the row lacks goes as
// an empty string, which rowsOf drops again. The rows' problems are not carried.
Variant rowsVariant(const QStringList &columns, const QList<CandidateRow> &rows)
{
    VariantList list;
    list.reserve(rows.size());
    for (const CandidateRow &row : rows) {
        VariantList cells;
        cells.reserve(columns.size() + 1);
        cells.append(Variant(row.fileRow));
        for (const QString &c : columns)
            cells.append(Variant(row.values.value(c)));
        list.append(Variant::fromList(cells));
    }
    return Variant::fromList(list);
}

// Missing entries read as false; the code page is kept only when it is 950 or 437, and any other
// or missing value becomes 936.
ImportOptions optionsOf(const Variant &value)
{
    const VariantList list = value.toList();
    ImportOptions options;
    options.store = list.value(0).toBool();
    options.updateExisting = list.value(1).toBool();
    options.skipRefused = list.value(2).toBool();
    const int codePage = int(list.value(3).toInt64Or(936));
    options.codePage = codePage == 950 || codePage == 437 ? codePage : 936;
    return options;
}

Variant optionsVariant(const ImportOptions &options)
{
    return Variant::fromList({ Variant(options.store), Variant(options.updateExisting), Variant(options.skipRefused),
        Variant(options.codePage) });
}

namespace {

// Indexed by int(ImportAction), so the letters must keep the enum's order New, Update, Skip,
// Refused.
const char ActionLetters[] = { 'N', 'U', 'S', 'R' };

} // namespace

Variant outcomeVariant(const ImportOutcome &outcome)
{
    VariantList rows;
    rows.reserve(outcome.rows.size());
    for (const RowResult &r : outcome.rows)
        rows.append(Variant::fromList({ Variant(r.fileRow), Variant(QString(QLatin1Char(ActionLetters[int(r.action)]))),
            Variant(r.number), Variant(r.version), Variant(r.column), Variant(r.message) }));
    // cancelled goes last, at index 7, after the row list at 6; outcomeOf reads the same
    // positions.
    return Variant::fromList(
        { Variant(outcome.committed), Variant(outcome.added), Variant(outcome.updated), Variant(outcome.skipped),
            Variant(outcome.refused), Variant(outcome.failure), Variant::fromList(rows), Variant(outcome.cancelled) });
}

ImportOutcome outcomeOf(const Variant &answer)
{
    const VariantList list = answer.toList();
    ImportOutcome outcome;
    outcome.committed = list.value(0).toBool();
    outcome.added = int(list.value(1).toInt64Or(0));
    outcome.updated = int(list.value(2).toInt64Or(0));
    outcome.skipped = int(list.value(3).toInt64Or(0));
    outcome.refused = int(list.value(4).toInt64Or(0));
    outcome.failure = list.value(5).toString();
    outcome.cancelled = list.value(7).toBool();
    const VariantList rows = list.value(6).toList();
    for (const Variant &v : rows) {
        const VariantList r = v.toList();
        RowResult result;
        result.fileRow = r.value(0).toInt64Or(0);
        const QString letter = r.value(1).toString();
        // A letter that matches none of the four leaves the action at its default, New.
        for (int a = 0; a < 4; ++a) {
            if (letter == QLatin1Char(ActionLetters[a]))
                result.action = ImportAction(a);
        }
        result.number = r.value(2).toString();
        result.version = r.value(3).toDoubleOr(0);
        result.column = r.value(4).toString();
        result.message = r.value(5).toString();
        outcome.rows.append(result);
    }
    return outcome;
}

} // namespace CndImport

namespace CndImport {

// The rows' own problems come first, then one per refused or skipped answer row; the stable sort
// by row keeps that order within a file row, so a row-5 conversion problem stays ahead of row 5's
// refusal.
QList<Problem> reportOf(const QList<CandidateRow> &rows, const ImportOutcome &outcome)
{
    QList<Problem> report;
    for (const CandidateRow &row : rows)
        report.append(row.problems);
    for (const RowResult &r : outcome.rows) {
        if (r.action == ImportAction::Refused || r.action == ImportAction::Skip)
            report.append(Problem { r.fileRow, r.column, r.message });
    }
    std::stable_sort(report.begin(), report.end(), [](const Problem &a, const Problem &b) { return a.row < b.row; });
    return report;
}

} // namespace CndImport

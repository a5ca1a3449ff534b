#pragma once

#include "import/RowChecker.h"

#include "core/Variant.h"

// What an import asks of the server and what the server answers, and how
// both travel as variants through the remote member "ImportCandidates".
namespace CndImport {

struct ImportOptions {
    bool store = false;
    bool updateExisting = false;
    // Store the good rows although others were refused.
    bool skipRefused = false;
    int codePage = 936;
};
enum class ImportAction { New, Update, Skip, Refused };
struct RowResult {
    qint64 fileRow = 0;
    ImportAction action = ImportAction::New;
    QString number; // the candidate's number: the stored one, or the new one once stored
    double version = 0; // the stored candidate's row version at the check
    QString column;
    QString message;
};
struct ImportOutcome {
    QList<RowResult> rows;
    bool committed = false;
    bool cancelled = false;
    int added = 0, updated = 0, skipped = 0, refused = 0;
    QString failure; // why nothing was stored
};

// The rows and answers as the remote member "ImportCandidates" carries
// them: columns [names], rows [[file row, value...]...], options
// [store, update existing, skip refused, code page]; the answer
// [committed, added, updated, skipped, refused, failure, [[file row,
// action N/U/S/R, number, version, column, message]...]].
QList<CandidateRow> rowsOf(const tessaro::Variant &columns, const tessaro::Variant &rows);
tessaro::Variant rowsVariant(const QStringList &columns, const QList<CandidateRow> &rows);
ImportOptions optionsOf(const tessaro::Variant &options);
tessaro::Variant optionsVariant(const ImportOptions &options);
tessaro::Variant outcomeVariant(const ImportOutcome &outcome);
ImportOutcome outcomeOf(const tessaro::Variant &answer);

// Problems of the rows the file gave (conversion) and of the server's
// answer, by file row, for the report.
QList<Problem> reportOf(const QList<CandidateRow> &rows, const ImportOutcome &outcome);

} // namespace CndImport

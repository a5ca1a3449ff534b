#pragma once

#include "import/ImportWire.h"
#include "import/RowChecker.h"
#include "providers/DeltaWriter.h"

#include <functional>

namespace tessaro::server {

class ServerSession;

// The server's half of an import of candidates: the rows come converted
// (stored values), are checked again as a save checks them, matched with
// the stored candidates by number, identity card and passport (compared as
// the unique indexes compare them) and against each other, and then stored
// in one transaction: all the good rows or, on any refusal, cancel or
// failure, none. Rights, the base-data limit and the numbering are the
// session's, as for a save from the window.
class CandidateImport
{
public:
    using Options = CndImport::ImportOptions;
    using Action = CndImport::ImportAction;
    using RowResult = CndImport::RowResult;
    using Outcome = CndImport::ImportOutcome;
    // Answers false to cancel; `done` of `total` rows.
    using Progress = std::function<bool(qint64 done, qint64 total)>;

    CandidateImport(ServerSession &session, QSqlDatabase db, DocumentTables tables);

    // A row's "FLAG" value, when present, is the version its match had at
    // the window's check: an update is refused when the candidate changed since.
    Outcome run(QList<CndImport::CandidateRow> rows, const Options &options, const Progress &progress = {});

    // Settings of the session's company for conversions: date order and
    // separator, the local currency's money digits, the language.
    static CndImport::Settings companySettings(ServerSession &session, QSqlDatabase db, int codePage);
    // The candidate columns with the company's user-defined columns and
    // layout labels added.
    static void addCompanyCaptions(ServerSession &session, QSqlDatabase db, CndImport::ColumnSet &columns);

private:
    struct Stored {
        QString number;
        double version = 0;
        QString creator, group;
    };
    std::optional<Stored> storedBy(QSqlQuery &query, const QString &value);
    void match(
        CndImport::CandidateRow &row, RowResult &result, const Options &options, const CndImport::RowChecker &checker);
    void store(QList<CndImport::CandidateRow> &rows, Outcome &outcome, const Progress &progress);
    QVariantMap insertValues(const CndImport::CandidateRow &row, const QString &now);
    // The name of a source or employee code; a null character when there is none.
    QString referenceName(const QString &table, const QString &code);

    ServerSession &m_session;
    QSqlDatabase m_db;
    DocumentTables m_tables;
    CndImport::ColumnSet m_columns;
    std::optional<CndImport::RowChecker> m_checker;
    std::optional<QSqlQuery> m_byNumber, m_byCard, m_byPassport;
    QHash<QString, std::optional<QString>> m_references;
};

} // namespace tessaro::server

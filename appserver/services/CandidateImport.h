#pragma once

#include "import/ImportWire.h"
#include "import/RowChecker.h"
#include "providers/DeltaWriter.h"
#include "storage/Storage.h"

#include <functional>

namespace tessaro::server {

class ServerSession;

// The server's half of an import of candidates: the rows come converted
// (stored values) in batches, are checked again as a save checks them,
// matched with the stored candidates by number, identity card and passport
// (compared as the unique indexes compare them) and against the earlier
// rows of the file, and, when storing, written batch by batch in one
// transaction that finish() commits: all the good rows or, on any refusal,
// cancel or failure, none. Rights, the base-data limit and the numbering
// are the session's, as for a save from the window. What is kept between
// batches is a few bytes per row (the keys seen when only checking, the file
// row of each number given when storing), never the rows.
class CandidateImport
{
public:
    using Options = CndImport::ImportOptions;
    using Action = CndImport::ImportAction;
    using RowResult = CndImport::RowResult;
    using Outcome = CndImport::ImportOutcome;
    // Answers false to cancel; `done` of `total` rows.
    using Progress = std::function<bool(qint64 done, qint64 total)>;

    // `db` stays this import's until it is finished; when storing, its
    // transaction is open from begin() to finish().
    CandidateImport(ServerSession &session, QSqlDatabase db, DocumentTables tables);
    // An import not finished is rolled back.
    ~CandidateImport();

    // `columns`: the candidate columns the rows may carry.
    void begin(const Options &options, const QStringList &columns);
    // Checks a batch and, when storing, writes its good rows. A row's
    // "FLAG" value, when present, is the version its match had at the
    // window's check: an update is refused when the candidate changed since.
    QList<RowResult> add(QList<CndImport::CandidateRow> rows);
    // Commits what was written when nothing was refused (or refused rows
    // are to be left out) and `cancel` is false; else rolls back. The
    // outcome carries the counts, not the rows.
    Outcome finish(bool cancel = false);
    bool started() const { return m_started; }

    // begin, add and finish on all the rows at once.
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
    // A key seen in the file, as two hashes of its text, so that a million
    // rows cost a few bytes each.
    struct Seen {
        quint64 a = 0, b = 0;
        bool operator==(const Seen &o) const { return a == o.a && b == o.b; }
    };
    friend size_t qHash(const Seen &s, size_t seed) { return size_t(s.a) ^ seed; }

    // A row's number, identity card and passport as they are compared.
    struct Keys {
        QString number, card, passport;
    };
    static Keys keysOf(const CndImport::CandidateRow &row);
    // The stored candidates a row names by number, identity card and passport.
    struct Found {
        std::optional<Stored> byNumber, byCard, byPassport;
    };
    // For each row of a batch that passed its checks, looked up together.
    QList<Found> lookUp(const QList<CndImport::CandidateRow> &rows, const QList<Keys> &keys);
    // For each of `values` in turn, the stored candidate it names.
    QList<std::optional<Stored>> storedBy(QSqlQuery &query, const QStringList &values);
    RowResult check(CndImport::CandidateRow &row, const Keys &keys);
    void match(RowResult &result, const Found &found);
    void write(QList<CndImport::CandidateRow> &rows, QList<RowResult> &results);
    void insert(const CndImport::CandidateRow &row, const QString &number);
    void update(const CndImport::CandidateRow &row, const RowResult &result, qsizetype index);
    // The name of a source or employee code; a null character when there is none.
    QString referenceName(const QString &table, const QString &code);

    ServerSession &m_session;
    QSqlDatabase m_db;
    DocumentTables m_tables;
    Options m_options;
    CndImport::ColumnSet m_columns;
    std::optional<CndImport::RowChecker> m_checker;
    std::optional<QSqlQuery> m_byNumber, m_byCard, m_byPassport, m_insert;
    // A column of the insert: bound for each row, or once.
    struct InsertColumn {
        QString name;
        bool perRow = false;
        bool numeric = false;
        QVariant fallback; // when the row leaves it empty
    };
    QList<InsertColumn> m_insertColumns;
    QHash<QString, QString> m_prefixes; // type and date -> number prefix
    QHash<QString, qint64> m_lastTaken; // type and prefix -> last number taken
    QHash<QString, std::optional<QString>> m_references;
    // Keys seen: the whole file's when only checking, the batch's when
    // storing (earlier rows are then found in the database).
    QHash<Seen, qint64> m_numbers, m_cards, m_passports;
    // The numbers this import gave, by block, with the file rows that took
    // them, and the numbers the file gave: a stored candidate found by a
    // later row is then a repeat of that row.
    struct NumberBlock {
        QString prefix;
        qint64 first = 0;
        int width = 0;
        QList<qint32> fileRows;
    };
    QList<NumberBlock> m_blocks;
    QHash<QString, qint64> m_givenNumbers;
    qint64 ownRow(const QString &number) const; // -1: not this import's
    std::optional<WriteTransaction> m_transaction;
    QString m_now;
    bool m_started = false;
    bool m_failed = false; // a write failed: nothing more is written
    Outcome m_totals;
};
} // namespace tessaro::server

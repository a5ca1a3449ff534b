/*
 * Runs a candidate import from the command line as a given user in a given company, on a SQLite
 * folder or the storage a configuration file names. It opens the storage, reads the company's
 * database, connects a ServerDataModule as that user and checks the user's rights, then builds a
 * RowChecker from the candidate columns, their captions and the company's settings. A RowStream
 * reads the file, maps its headers automatically or with a mapping file, and yields batches of
 * checked rows. Good rows go to the module through ImportBegin, ImportRows and ImportEnd, in that
 * order, while refused rows feed the report. The report is sorted by row and printed with a
 * summary, and the result is 0 only when the import committed.
 */
#include "ImportCommand.h"
#include "daemon/StorageConfig.h"
#include "import/ImportFile.h"
#include "objects/ServerDataModule.h"
#include "objects/ServerSession.h"
#include "services/CandidateImport.h"
#include "storage/SqliteDriver.h"
#include "storage/Storage.h"

#include "core/Exception.h"
#include "core/IniFile.h"

#include <QFile>
#include <QSqlQuery>
#include <QTextStream>

namespace tessaro::server {

namespace {

// Rows a call carries: enough that a call's cost is spread thin, few enough
// that a batch costs little memory.
constexpr qsizetype BatchRows = 4096;

// Prints one tab-separated line per problem; the column field is "-" when the problem names no
// column, otherwise the column followed by its caption.
void printReport(QTextStream &out, const CndImport::RowChecker &checker, const QList<CndImport::Problem> &report)
{
    for (const CndImport::Problem &p : report) {
        const QString column
            = p.column.isEmpty() ? QStringLiteral("-") : p.column + QLatin1Char(' ') + checker.caption(p.column);
        out << p.row << '\t' << column << '\t' << p.message << '\n';
    }
}

} // namespace

// Company and user are required; each failure before the report raises Exception, and 1 is
// returned when the server did not commit.
int ImportCommand::run() const
{
    if (company.isEmpty() || user.isEmpty())
        throw Exception(QStringLiteral("--import needs --company ID and --user ID"));
    std::unique_ptr<StorageDriver> driver;
    // A configuration file wins over a data folder when both are given.
    if (!configFile.isEmpty())
        driver = configuredDriver(IniFile(configFile), configFile);
    else if (!dataDir.isEmpty())
        driver = std::make_unique<SqliteDriver>(dataDir);
    else
        throw Exception(QStringLiteral("--import needs --data-dir DIR or --config FILE"));
    auto storage = std::make_shared<Storage>(std::move(driver));
    QString database;
    {
        QSqlQuery q
            = execQuery(storage->connection(), QStringLiteral("SELECT MB003 FROM ORVMB WHERE MB001 = ?"), { company });
        // No row for the company means an unknown company; the value read is trimmed before it is
        // passed to Connect as the database.
        if (!q.next())
            throw Exception(QStringLiteral("Unknown company %1").arg(company));
        database = q.value(0).toString().trimmed();
    }
    ServerDataModule module(storage);
    // Connect takes a single list argument, and any result other than 0 counts as a refusal.
    VariantList connect { Variant::fromList(
        { Variant(QStringLiteral("CNDI02")), Variant(user), Variant(company), Variant(database) }) };
    if (module.invoke(QStringLiteral("Connect"), connect).toInt() != 0)
        throw Exception(QStringLiteral("User %1 cannot work in company %2").arg(user, company));
    // Rights are checked only after Connect has succeeded for this user and company.
    if (!module.session().rights().canRun())
        throw Exception(QStringLiteral("User %1 has no rights for the candidate program").arg(user));

    QSqlDatabase db = storage->connection();
    CndImport::ColumnSet columns = CndImport::ColumnSet::candidates();
    if (!languageFolder.isEmpty())
        columns.loadLanguages(languageFolder);
    CandidateImport::addCompanyCaptions(module.session(), db, columns);
    const CndImport::RowChecker checker(columns, CandidateImport::companySettings(module.session(), db, 936));

    // Holds the mapping file's text; an empty file behaves like no file, leaving only the
    // automatic matching.
    QString kept;
    if (!mappingFile.isEmpty()) {
        QFile file(mappingFile);
        if (!file.open(QIODevice::ReadOnly))
            throw Exception(QStringLiteral("Cannot read the mapping %1: %2").arg(mappingFile, file.errorString()));
        kept = QString::fromUtf8(file.readAll());
    }
    QString error;
    const std::unique_ptr<CndImport::TableReader> reader = CndImport::openTable(file, {}, error);
    if (!reader)
        throw Exception(error);
    CndImport::RowStream stream(*reader, checker);
    // The callback gets the file's headers and returns the mapping; with mapping text it passes
    // the automatic result through applyMappingText, so an unmatched header can still fall back to
    // its automatic column.
    if (!stream.start([&](const QStringList &headers) {
            const QStringList automatic = CndImport::mapHeaders(columns, headers);
            return kept.isEmpty() ? automatic : CndImport::applyMappingText(headers, automatic, kept, columns);
        }))
        throw Exception(stream.error());

    // The file goes to the server a batch at a time into one import that
    // is committed at the end or rolled back whole.
    const QStringList mapped = CndImport::mappedColumns(stream.mapping());
    // The column names sent to ImportBegin fix the order of the values in each batch, so every
    // rowsVariant call must use the same `mapped`.
    VariantList names;
    for (const QString &c : mapped)
        names.append(Variant(c));
    CndImport::ImportOptions options;
    options.store = true;
    options.updateExisting = updateExisting;
    options.skipRefused = skipRefused;
    VariantList begin { Variant::fromList(names), CndImport::optionsVariant(options) };
    module.invoke(QStringLiteral("ImportBegin"), begin);
    QList<CndImport::Problem> report;
    int refusedHere = 0;
    bool more = true;
    // next() returns false after the last batch, so a final batch with rows is still sent; a batch
    // with no good rows is not sent to the server.
    while (more) {
        QList<CndImport::CandidateRow> good, refused;
        more = stream.next(BatchRows, good, refused);
        refusedHere += int(refused.size());
        for (const CndImport::CandidateRow &row : std::as_const(refused))
            report.append(row.problems);
        if (good.isEmpty())
            continue;
        VariantList batch { CndImport::rowsVariant(mapped, good) };
        const CndImport::ImportOutcome answer
            = CndImport::outcomeOf(module.invoke(QStringLiteral("ImportRows"), batch));
        // Problems the server finds in a batch join the ones the stream found while reading.
        report.append(CndImport::reportOf({}, answer));
    }
    // Rows that do not convert store nothing, unless they are to be left out.
    const bool keep = stream.error().isEmpty() && (refusedHere == 0 || skipRefused);
    // ImportEnd is told to discard when keep is false: for example, 3 rows refused without
    // --skip-refused sends true. It runs even after a read error, so the server's import is always
    // ended.
    VariantList end { Variant(!keep) };
    const CndImport::ImportOutcome outcome = CndImport::outcomeOf(module.invoke(QStringLiteral("ImportEnd"), end));
    // The read error is raised only after ImportEnd, so the import is not left open on the server.
    if (!stream.error().isEmpty())
        throw Exception(stream.error());

    // A stable sort keeps each row's problems in the order they were gathered.
    std::stable_sort(report.begin(), report.end(),
        [](const CndImport::Problem &a, const CndImport::Problem &b) { return a.row < b.row; });
    QTextStream out(stdout);
    printReport(out, checker, report);
    // Adds the rows the server refused to those the stream refused before sending.
    const int refused = outcome.refused + refusedHere;
    if (!outcome.committed) {
        out << "Nothing stored: " << refused << " rows refused";
        // The failure text is printed only when it says more than the two generic reasons.
        if (!outcome.failure.isEmpty() && outcome.failure != QLatin1String("refused rows")
            && outcome.failure != QLatin1String("cancelled"))
            out << " (" << outcome.failure << ')';
        out << '\n';
        return 1;
    }
    out << "Stored " << outcome.added << " new and " << outcome.updated << " changed candidates; " << outcome.skipped
        << " skipped, " << refused << " refused\n";
    return 0;
}

} // namespace tessaro::server

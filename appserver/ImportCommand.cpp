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

void printReport(QTextStream &out, const CndImport::RowChecker &checker, const QList<CndImport::Problem> &report)
{
    for (const CndImport::Problem &p : report) {
        const QString column
            = p.column.isEmpty() ? QStringLiteral("-") : p.column + QLatin1Char(' ') + checker.caption(p.column);
        out << p.row << '\t' << column << '\t' << p.message << '\n';
    }
}

} // namespace

int ImportCommand::run() const
{
    if (company.isEmpty() || user.isEmpty())
        throw Exception(QStringLiteral("--import needs --company ID and --user ID"));
    std::unique_ptr<StorageDriver> driver;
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
        if (!q.next())
            throw Exception(QStringLiteral("Unknown company %1").arg(company));
        database = q.value(0).toString().trimmed();
    }
    ServerDataModule module(storage);
    VariantList connect { Variant::fromList(
        { Variant(QStringLiteral("CNDI02")), Variant(user), Variant(company), Variant(database) }) };
    if (module.invoke(QStringLiteral("Connect"), connect).toInt() != 0)
        throw Exception(QStringLiteral("User %1 cannot work in company %2").arg(user, company));
    if (!module.session().rights().canRun())
        throw Exception(QStringLiteral("User %1 has no rights for the candidate program").arg(user));

    QSqlDatabase db = storage->connection();
    CndImport::ColumnSet columns = CndImport::ColumnSet::candidates();
    if (!languageFolder.isEmpty())
        columns.loadLanguages(languageFolder);
    CandidateImport::addCompanyCaptions(module.session(), db, columns);
    const CndImport::RowChecker checker(columns, CandidateImport::companySettings(module.session(), db, 936));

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
    const CndImport::FileRows rows = CndImport::readFile(*reader, checker, [&](const QStringList &headers) {
        const QStringList automatic = CndImport::mapHeaders(columns, headers);
        return kept.isEmpty() ? automatic : CndImport::applyMappingText(headers, automatic, kept, columns);
    });
    if (!rows.error.isEmpty())
        throw Exception(rows.error);

    const QStringList mapped = CndImport::mappedColumns(rows.mapping);
    CndImport::ImportOptions options;
    options.updateExisting = updateExisting;
    options.skipRefused = skipRefused;
    // A file with rows that do not convert is only checked, unless they are to be left out.
    options.store = rows.refused.isEmpty() || skipRefused;
    VariantList call { CndImport::rowsVariant(mapped, {}), CndImport::rowsVariant(mapped, rows.rows),
        CndImport::optionsVariant(options) };
    call[0] = Variant::fromList([&] {
        VariantList names;
        for (const QString &c : mapped)
            names.append(Variant(c));
        return names;
    }());
    const CndImport::ImportOutcome outcome
        = CndImport::outcomeOf(module.invoke(QStringLiteral("ImportCandidates"), call));

    QTextStream out(stdout);
    printReport(out, checker, CndImport::reportOf(rows.refused, outcome));
    const int refused = outcome.refused + int(rows.refused.size());
    if (!outcome.committed) {
        out << "Nothing stored: " << refused << " rows refused";
        if (!outcome.failure.isEmpty() && outcome.failure != QLatin1String("refused rows"))
            out << " (" << outcome.failure << ')';
        out << '\n';
        return 1;
    }
    out << "Stored " << outcome.added << " new and " << outcome.updated << " changed candidates; " << outcome.skipped
        << " skipped, " << refused << " refused\n";
    return 0;
}

} // namespace tessaro::server

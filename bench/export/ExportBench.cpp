// The formatted export of the candidate master (TdmSingle::ExportFormatted,
// every row read packet by packet on a cursor of its own and written while it
// arrives, so that only one packet is held) against a
// plain libxlsxwriter program that reads the same table straight from SQLite
// and writes the same cells, at 100,000 and 1,000,000 candidates. Each run is
// a child process of its own, so that its peak memory is its own.
// Databases are shared with bench_master (build-bench/master-data/).
#include "MasterDemo.h"

#include "datamodules/SingleCD.h"
#include "objects/Registration.h"
#include "objects/ServerDataModule.h"
#include "session/Brokers.h"
#include "storage/Storage.h"

#include "core/Automation.h"
#include "core/Dialogs.h"
#include "data/ClientDataSet.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <sys/resource.h>
#include <xlsxwriter.h>

#include <cstdio>

using namespace tessaro;
using bench::dataFolder;
using bench::msSince;
using bench::ratioLine;

namespace {

// Every question answered No: the workbook is saved and the program quits.
class NoDialogs : public DialogProvider
{
public:
    int showMessage(const MessageDialogRequest &) override { return mrNo; }
    int execDialog(QDialog &) override { return mrCancel; }
};

// The high-water mark of this process's own memory: VmHWM starts afresh at
// exec, whereas the maximum of getrusage keeps that of the parent it forked from.
long peakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toLong();
        }
    }
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int runExport(const QString &folder, const QString &out, bool fetchOnly)
{
    NoDialogs dialogs;
    Dialogs::install(&dialogs);
    auto storage = server::openSqliteStorage(folder);
    auto server = std::make_shared<server::ServerDataModule>(storage);
    server->call(QStringLiteral("Connect"), Variant::fromList({ "CNDI02", "KL", "OWJnez49", "OWJnez49", "1", "Y" }));
    TBrokers brokers(nullptr);
    brokers.SetUserId(QStringLiteral("KL"));
    brokers.SetCompanyId(QStringLiteral("OWJnez49"));
    brokers.SetDatabaseName(QStringLiteral("OWJnez49"));
    brokers.SetProgramCode(QStringLiteral("CNDI02"));
    brokers.SetServerSettingsText(server->call(QStringLiteral("SvrData")).toString());
    TdmSingle dm(nullptr);
    dm.SetBrokers(&brokers);
    dm.cdsMain()->setProviderName(QStringLiteral("pvdMain"));
    dm.AttachAppServer(server);
    dm.OpenMaster();
    dm.OpenByCondition(dm.cdsMain(), QString(), QStringLiteral("TA001"));
    QDir(out).mkdir(QStringLiteral("c_data"));
    dm.SetExportWorkingDirectory(out);
    QElapsedTimer t;
    t.start();
    // "fetch" alone: what holding every row costs, without the workbook.
    bool done = true;
    if (fetchOnly)
        dm.FetchAllRows(dm.cdsMain());
    else
        done = dm.ExportFormatted(dm.cdsMain(), nullptr);
    const double ms = msSince(t);
    // The export reads on a cursor of its own: its rows are the query's, not the master's.
    const qint64 rows = fetchOnly ? dm.cdsMain()->recordCount() : dm.TotalCount();
    std::printf("RESULT %.1f %ld %lld %d\n", ms, peakKiB(), static_cast<long long>(rows), done ? 1 : 0);
    Dialogs::install(nullptr);
    return done ? 0 : 1;
}

int runPlain(const QString &folder, const QString &out)
{
    QElapsedTimer t;
    t.start();
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(QDir(folder).filePath(QStringLiteral("OWJnez49.sqlite")).toUtf8().constData(), &db,
            SQLITE_OPEN_READONLY, nullptr)
        != SQLITE_OK)
        return 1;
    sqlite3_stmt *stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT * FROM CNDTA ORDER BY TA001", -1, &stmt, nullptr);
    lxw_workbook_options options {};
    options.constant_memory = LXW_TRUE;
    const QByteArray file = QDir(out).filePath(QStringLiteral("plain.xlsx")).toUtf8();
    lxw_workbook *wb = workbook_new_opt(file.constData(), &options);
    lxw_worksheet *ws = workbook_add_worksheet(wb, "CNDI02");
    lxw_format *text = workbook_add_format(wb);
    format_set_num_format_index(text, 49);
    lxw_format *number = workbook_add_format(wb);
    format_set_num_format(number, "#,##0.0000000_ ");
    const int columns = sqlite3_column_count(stmt);
    for (int c = 0; c < columns; ++c)
        worksheet_write_string(ws, 0, lxw_col_t(c), sqlite3_column_name(stmt, c), text);
    int row = 0;
    // The cells the export writes: text in the text format (empty text a
    // blank cell in it), numbers in the number format (a null one 0).
    QList<bool> numeric;
    for (int c = 0; c < columns; ++c) {
        const char *declared = sqlite3_column_decltype(stmt, c);
        numeric.append(declared && qstrnicmp(declared, "DOUBLE", 6) == 0);
    }
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        ++row;
        for (int c = 0; c < columns; ++c) {
            if (numeric.at(c)) {
                worksheet_write_number(ws, lxw_row_t(row), lxw_col_t(c), sqlite3_column_double(stmt, c), number);
            } else {
                const char *value = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
                if (value && *value)
                    worksheet_write_string(ws, lxw_row_t(row), lxw_col_t(c), value, text);
                else
                    worksheet_write_blank(ws, lxw_row_t(row), lxw_col_t(c), text);
            }
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    workbook_close(wb);
    const double ms = msSince(t);
    std::printf("RESULT %.1f %ld %d 1\n", ms, peakKiB(), row);
    return 0;
}

struct Run {
    double ms = 0;
    double peakMiB = 0;
    int rows = 0;
    bool ok = false;
};

Run child(const QString &kind, int candidates)
{
    QTemporaryDir out;
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(
        QCoreApplication::applicationFilePath(), { QStringLiteral("--run"), kind, dataFolder(candidates), out.path() });
    p.waitForFinished(-1);
    Run run;
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        if (!line.startsWith(QLatin1String("RESULT ")))
            continue;
        const QStringList f = line.split(QLatin1Char(' '));
        run.ms = f.value(1).toDouble();
        run.peakMiB = f.value(2).toDouble() / 1024.0;
        run.rows = f.value(3).toInt();
        run.ok = f.value(4) == QLatin1String("1");
    }
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args.at(1) == QLatin1String("--run"))
        return args.at(2) == QLatin1String("plain")
            ? runPlain(args.at(3), args.at(4))
            : runExport(args.at(3), args.at(4), args.at(2) == QLatin1String("fetch"));

    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << QByteArray(argv[i]).toInt();
    if (sizes.isEmpty())
        sizes = { 100000, 1000000 };
    QHash<int, Run> exports, plains, fetches;
    for (int n : sizes) {
        // Fetching alone holds every row in the master: measured once, at the
        // first size, as what the export's memory is compared with.
        const bool fetch = n == sizes.first();
        const Run f = fetch ? child(QStringLiteral("fetch"), n) : Run {};
        const Run e = child(QStringLiteral("export"), n);
        const Run p = child(QStringLiteral("plain"), n);
        exports.insert(n, e);
        plains.insert(n, p);
        if (fetch)
            fetches.insert(n, f);
        std::printf("candidates %7d: export %9.1f ms (%d rows, %.0f rows/s, peak %.1f MiB%s); plain writer %9.1f ms "
                    "(%.0f rows/s, peak %.1f MiB)",
            n, e.ms, e.rows, e.rows / (e.ms / 1000.0), e.peakMiB, e.ok ? "" : ", FAILED", p.ms,
            p.rows / (p.ms / 1000.0), p.peakMiB);
        if (fetch)
            std::printf("; fetching alone %9.1f ms (peak %.1f MiB)", f.ms, f.peakMiB);
        std::printf("\n");
        std::fflush(stdout);
    }
    const int big = exports.contains(sizes.last()) ? sizes.last() : sizes.first();
    const Run &e = exports.value(big);
    const Run &p = plains.value(big);
    if (e.ms > 0 && p.ms > 0) {
        // Per row, so that a difference in rows cannot pass for speed.
        std::printf("  export of %d candidates: %.1f ms (%d rows) vs plain writer %.1f ms (%d rows); peak %.1f MiB vs "
                    "%.1f MiB\n",
            big, e.ms, e.rows, p.ms, p.rows, e.peakMiB, p.peakMiB);
        ratioLine("export_time", (e.ms / e.rows) / (p.ms / p.rows), 1.25);
        ratioLine("export_memory", e.peakMiB / p.peakMiB, 2.0);
    }
    // The export's own memory over holding the rows, at the first size.
    const int first = sizes.first();
    if (fetches.value(first).peakMiB > 0)
        ratioLine("export_memory_over_fetch", exports.value(first).peakMiB / fetches.value(first).peakMiB, 1.1);
    if (sizes.size() >= 2 && exports.value(sizes.first()).peakMiB > 0)
        ratioLine(
            "export_memory_growth", exports.value(sizes.last()).peakMiB / exports.value(sizes.first()).peakMiB, 1.5);
    return 0;
}

// The import of candidates from a workbook through the command line, against
// bare SQLite inserting the same parsed rows in one transaction; the peak
// memory of the import of 1,000,000 rows against 100,000; and the server's
// check of the same rows against the stored candidates, against a bare
// indexed lookup of each row's identity card.
#include "import/ImportWire.h"
#include "objects/ServerDataModule.h"
#include "storage/SqliteDriver.h"
#include "storage/Storage.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <fcntl.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <vector>

extern char **environ;

namespace {

// The identity card of candidate `i`: a valid number for each i.
QString card(qint64 i)
{
    static const int weights[] = { 7, 9, 10, 5, 8, 4, 2, 1, 6, 3, 7, 9, 10, 5, 8, 4, 2 };
    static const char checks[] = "10X98765432";
    // A thousand candidates a birthday: a million different numbers.
    const QString body = QStringLiteral("110105%1%2")
                             .arg(QDate(1950, 1, 1).addDays(i / 1000).toString(QStringLiteral("yyyyMMdd")))
                             .arg(i % 1000, 3, 10, QLatin1Char('0'));
    int sum = 0;
    for (int k = 0; k < 17; ++k)
        sum += (body.at(k).unicode() - '0') * weights[k];
    return body + QLatin1Char(checks[sum % 11]);
}

QString name(qint64 i)
{
    return QStringLiteral("候选%1").arg(i % 100000);
}

// Candidates of several months: a month's numbering holds fewer than a
// million numbers.
QString created(qint64 i)
{
    return QDate(2020, 1, 1).addMonths(int(i / 50000)).toString(Qt::ISODate);
}

// A one-sheet workbook of `rows` candidates, written as it goes.
bool writeWorkbook(const QString &path, qint64 rows)
{
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return false;
    auto part = [&](const char *entry, const QByteArray &data) {
        zip_fileinfo info {};
        zipOpenNewFileInZip64(zip, entry, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 1, 1);
        zipWriteInFileInZip(zip, data.constData(), unsigned(data.size()));
        zipCloseFileInZip(zip);
    };
    part("xl/workbook.xml",
        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
        "<sheets><sheet name=\"List\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>");
    part("xl/_rels/workbook.xml.rels",
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
        "worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>");
    zip_fileinfo info {};
    zipOpenNewFileInZip64(zip, "xl/worksheets/sheet1.xml", &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 1, 1);
    QByteArray chunk = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
                       "<row r=\"1\"><c t=\"inlineStr\"><is><t>姓名</t></is></c><c t=\"inlineStr\"><is><t>身份证号</t>"
                       "</is></c><c t=\"inlineStr\"><is><t>期望工资</t></is></c><c "
                       "t=\"inlineStr\"><is><t>建立日期</t></is></c></row>";
    for (qint64 i = 0; i < rows; ++i) {
        chunk += QStringLiteral("<row r=\"%1\"><c t=\"inlineStr\"><is><t>%2</t></is></c><c t=\"inlineStr\"><is><t>%3"
                                "</t></is></c><c><v>%4</v></c><c t=\"inlineStr\"><is><t>%5</t></is></c></row>")
                     .arg(i + 2)
                     .arg(name(i), card(i))
                     .arg(5000 + i % 5000)
                     .arg(created(i))
                     .toUtf8();
        if (chunk.size() > (1 << 20)) {
            zipWriteInFileInZip(zip, chunk.constData(), unsigned(chunk.size()));
            chunk.clear();
        }
    }
    chunk += "</sheetData></worksheet>";
    zipWriteInFileInZip(zip, chunk.constData(), unsigned(chunk.size()));
    zipCloseFileInZip(zip);
    return zipClose(zip, nullptr) == ZIP_OK;
}

bool initDb(const QString &data)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral(TESSARO_APPSERVER_BIN),
        { QStringLiteral("--init-db"), data, QStringLiteral("--data"), QStringLiteral(TESSARO_SOURCE_DATA_DIR),
            QStringLiteral("--candidates"), QStringLiteral("0") });
    return p.waitForFinished(-1) && p.exitCode() == 0;
}

struct Import {
    double ms = -1; // negative on failure
    long peakKiB = 0; // the import process's largest resident size
};

// The command line's import, timed, with its own peak memory.
Import runImport(const QString &data, const QString &file)
{
    QList<QByteArray> args { TESSARO_APPSERVER_BIN, "--import", QFile::encodeName(file), "--data-dir",
        QFile::encodeName(data), "--company", "OWJnez49", "--user", "KL" };
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    QElapsedTimer t;
    t.start();
    pid_t pid = 0;
    Import result;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        return result;
    posix_spawn_file_actions_destroy(&actions);
    // The child's own high-water mark, read while it runs: the rusage of a
    // spawned child counts this process's peak too (the child starts in
    // its address space), which would hide the import's own.
    const QByteArray status = "/proc/" + QByteArray::number(pid) + "/status";
    int exit = 0;
    while (waitpid(pid, &exit, WNOHANG) == 0) {
        QFile file(QString::fromLatin1(status));
        if (file.open(QIODevice::ReadOnly)) {
            const QList<QByteArray> lines = file.readAll().split('\n');
            for (const QByteArray &line : lines) {
                if (line.startsWith("VmHWM:"))
                    result.peakKiB = qMax(result.peakKiB, line.mid(6).trimmed().split(' ').value(0).toLong());
            }
        }
        usleep(10000);
    }
    if (!WIFEXITED(exit) || WEXITSTATUS(exit) != 0)
        return result;
    result.ms = double(t.nsecsElapsed()) / 1e6;
    return result;
}

// Bare SQLite: the same rows, already parsed, in one transaction, into a
// company database made as the import's is (the same table with its
// indexes and the trigram index's triggers).
double bareMs(const QString &data, qint64 rows)
{
    QList<QByteArray> names, cards, dates;
    for (qint64 i = 0; i < rows; ++i) {
        names.append(name(i).toUtf8());
        cards.append(card(i).toUtf8());
        dates.append(created(i).remove(QLatin1Char('-')).toUtf8());
    }
    if (!initDb(data))
        return -1;
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(QDir(data).filePath(QStringLiteral("OWJnez49.sqlite"))).constData(), &db);
    QElapsedTimer t;
    t.start();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(
        db, "INSERT INTO CNDTA (TA001, TA003, TA008, TA012, TA002) VALUES (?, ?, ?, ?, ?)", -1, &insert, nullptr);
    for (qint64 i = 0; i < rows; ++i) {
        const QByteArray number = QByteArray::number(i + 1).rightJustified(11, '0');
        sqlite3_bind_text(insert, 1, number.constData(), int(number.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, names.at(i).constData(), int(names.at(i).size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, cards.at(i).constData(), int(cards.at(i).size()), SQLITE_STATIC);
        sqlite3_bind_double(insert, 4, 5000 + i % 5000);
        sqlite3_bind_text(insert, 5, dates.at(i).constData(), int(dates.at(i).size()), SQLITE_STATIC);
        if (sqlite3_step(insert) != SQLITE_DONE) {
            std::fprintf(stderr, "bare insert: %s\n", sqlite3_errmsg(db));
            sqlite3_finalize(insert);
            sqlite3_close(db);
            return -1;
        }
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    sqlite3_close(db);
    return ms;
}

// The rows of the workbook as the reader converts them.
QList<CndImport::CandidateRow> convertedRows(qint64 rows)
{
    QList<CndImport::CandidateRow> list;
    list.reserve(rows);
    for (qint64 i = 0; i < rows; ++i) {
        CndImport::CandidateRow row;
        row.fileRow = i + 2;
        row.values = { { QStringLiteral("TA003"), name(i) }, { QStringLiteral("TA008"), card(i) },
            { QStringLiteral("TA012"), QString::number(5000 + i % 5000) },
            { QStringLiteral("TA002"), created(i).remove(QLatin1Char('-')) } };
        list.append(std::move(row));
    }
    return list;
}

// The server's check of `rows` rows (all stored already) in batches, as
// the window sends them: the row rules, repeats within the file and the
// stored candidates by number, identity card and passport.
double checkMs(const QString &data, qint64 rows)
{
    using namespace tessaro;
    auto storage = std::make_shared<server::Storage>(std::make_unique<server::SqliteDriver>(data));
    server::ServerDataModule module(storage);
    VariantList connect { Variant::fromList({ Variant(QStringLiteral("CNDI02")), Variant(QStringLiteral("KL")),
        Variant(QStringLiteral("OWJnez49")), Variant(QStringLiteral("OWJnez49")) }) };
    if (module.invoke(QStringLiteral("Connect"), connect).toInt() != 0)
        return -1;
    const QStringList columns { QStringLiteral("TA003"), QStringLiteral("TA008"), QStringLiteral("TA012"),
        QStringLiteral("TA002") };
    const QList<CndImport::CandidateRow> all = convertedRows(rows);
    QList<Variant> batches;
    for (qsizetype start = 0; start < all.size(); start += 2048)
        batches.append(CndImport::rowsVariant(columns, all.mid(start, 2048)));
    VariantList names;
    for (const QString &c : columns)
        names.append(Variant(c));
    QElapsedTimer t;
    t.start();
    VariantList begin { Variant::fromList(names), CndImport::optionsVariant({}) };
    module.invoke(QStringLiteral("ImportBegin"), begin);
    qint64 skipped = 0;
    for (const Variant &batch : std::as_const(batches)) {
        VariantList args { batch };
        const CndImport::ImportOutcome answer = CndImport::outcomeOf(module.invoke(QStringLiteral("ImportRows"), args));
        for (const CndImport::RowResult &r : answer.rows)
            skipped += r.action == CndImport::ImportAction::Skip;
    }
    VariantList end { Variant(false) };
    module.invoke(QStringLiteral("ImportEnd"), end);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    // Every row is a stored candidate: a check that did not find them measured nothing.
    return skipped == rows ? ms : -1;
}

// Bare SQLite: one indexed lookup of each row's identity card.
double bareLookupMs(const QString &data, qint64 rows)
{
    QList<QByteArray> cards;
    for (qint64 i = 0; i < rows; ++i)
        cards.append(card(i).toUtf8());
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(QDir(data).filePath(QStringLiteral("OWJnez49.sqlite"))).constData(), &db);
    sqlite3_stmt *lookup = nullptr;
    sqlite3_prepare_v2(db,
        "SELECT TA001, FLAG, CREATOR, USR_GROUP FROM CNDTA WHERE UPPER(TRIM(TA008)) = ? AND TRIM(TA008) <> ''", -1,
        &lookup, nullptr);
    QElapsedTimer t;
    t.start();
    qint64 found = 0;
    for (const QByteArray &c : std::as_const(cards)) {
        sqlite3_bind_text(lookup, 1, c.constData(), int(c.size()), SQLITE_STATIC);
        found += sqlite3_step(lookup) == SQLITE_ROW;
        sqlite3_reset(lookup);
    }
    const double ms = double(t.nsecsElapsed()) / 1e6;
    sqlite3_finalize(lookup);
    sqlite3_close(db);
    return found == rows ? ms : -1;
}

void ratio(const char *name, double measured, double target)
{
    std::printf("ratio %s: %.2f (target %g)\n", name, measured, target);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A smaller run for a quick look: bench_import 0.01; "bench_import 1
    // check" stops after the check, before the import of ten times the rows.
    const double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
    const qint64 small = qMax<qint64>(100, qint64(100000 * scale));
    const qint64 large = small * 10;
    QTemporaryDir dir;
    const QString smallFile = dir.filePath(QStringLiteral("small.xlsx"));
    const QString largeFile = dir.filePath(QStringLiteral("large.xlsx"));
    if (!writeWorkbook(smallFile, small) || !writeWorkbook(largeFile, large)) {
        std::fprintf(stderr, "cannot write the workbooks\n");
        return 1;
    }

    const QString smallData = dir.filePath(QStringLiteral("small"));
    const QString largeData = dir.filePath(QStringLiteral("large"));
    if (!initDb(smallData) || !initDb(largeData)) {
        std::fprintf(stderr, "cannot create the databases\n");
        return 1;
    }
    const Import smallRun = runImport(smallData, smallFile);
    const double bare = bareMs(dir.filePath(QStringLiteral("bare")), small);
    if (smallRun.ms < 0 || bare < 0) {
        std::fprintf(stderr, "the import failed\n");
        return 1;
    }
    std::printf("import of %lld rows: %.0f ms, bare SQLite %.0f ms\n", qlonglong(small), smallRun.ms, bare);
    ratio("import_100k", smallRun.ms / bare, 4);

    const double check = checkMs(smallData, small);
    const double lookups = bareLookupMs(smallData, small);
    if (check < 0 || lookups < 0) {
        std::fprintf(stderr, "the check did not find the stored rows\n");
        return 1;
    }
    std::printf("check of %lld stored rows: %.0f ms, bare indexed lookups %.0f ms\n", qlonglong(small), check, lookups);
    ratio("import_check", check / lookups, 3);
    if (argc > 2 && qstrcmp(argv[2], "check") == 0)
        return 0;

    const Import largeRun = runImport(largeData, largeFile);
    if (largeRun.ms < 0) {
        std::fprintf(stderr, "the large import failed\n");
        return 1;
    }
    std::printf("peak memory: %ld KiB for %lld rows, %ld KiB for %lld\n", smallRun.peakKiB, qlonglong(small),
        largeRun.peakKiB, qlonglong(large));
    ratio("import_memory", double(largeRun.peakKiB) / double(smallRun.peakKiB), 1.5);
    return 0;
}

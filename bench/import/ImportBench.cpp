// The import of candidates from a workbook through the command line, against
// bare SQLite inserting the same parsed rows in one transaction; and the
// peak memory of the import of 1,000,000 rows against 100,000.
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
    const QString body = QStringLiteral("110105%1%2")
                             .arg(19500101 + (i / 1000) % 28 + 100 * ((i / 28000) % 12))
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
    int status = 0;
    rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return result;
    result.ms = double(t.nsecsElapsed()) / 1e6;
    result.peakKiB = usage.ru_maxrss;
    return result;
}

// Bare SQLite: the same rows, already parsed, in one transaction.
double bareMs(const QString &path, qint64 rows)
{
    QList<QByteArray> names, cards, dates;
    for (qint64 i = 0; i < rows; ++i) {
        names.append(name(i).toUtf8());
        cards.append(card(i).toUtf8());
        dates.append(created(i).remove(QLatin1Char('-')).toUtf8());
    }
    sqlite3 *db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_exec(db,
        "CREATE TABLE CNDTA (TA001 TEXT PRIMARY KEY, TA003 TEXT, TA008 TEXT, TA012 REAL, TA002 TEXT);"
        "CREATE UNIQUE INDEX CNDTA_TA008 ON CNDTA (TA008)",
        nullptr, nullptr, nullptr);
    QElapsedTimer t;
    t.start();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt *insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO CNDTA VALUES (?, ?, ?, ?, ?)", -1, &insert, nullptr);
    for (qint64 i = 0; i < rows; ++i) {
        const QByteArray number = QByteArray::number(i + 1).rightJustified(11, '0');
        sqlite3_bind_text(insert, 1, number.constData(), int(number.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, names.at(i).constData(), int(names.at(i).size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, cards.at(i).constData(), int(cards.at(i).size()), SQLITE_STATIC);
        sqlite3_bind_double(insert, 4, 5000 + i % 5000);
        sqlite3_bind_text(insert, 5, dates.at(i).constData(), int(dates.at(i).size()), SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    const double ms = double(t.nsecsElapsed()) / 1e6;
    sqlite3_close(db);
    return ms;
}

void ratio(const char *name, double measured, double target)
{
    std::printf("ratio %s: %.2f (target %g)\n", name, measured, target);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    // A smaller run for a quick look: bench_import 0.01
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
    const double bare = bareMs(dir.filePath(QStringLiteral("bare.sqlite")), small);
    if (smallRun.ms < 0) {
        std::fprintf(stderr, "the import failed\n");
        return 1;
    }
    std::printf("import of %lld rows: %.0f ms, bare SQLite %.0f ms\n", qlonglong(small), smallRun.ms, bare);
    ratio("import_100k", smallRun.ms / bare, 4);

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

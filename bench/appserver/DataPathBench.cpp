// bench_data_path: the data path from SQLite to a client dataset, each
// figure beside a bare SQLite baseline measured in the same run (medians of
// interleaved repeats). Demo databases are made with tessaro-appserver
// --init-db and kept under build-bench/bench-db/ for later runs.
//   bench_data_path [--rows N] [--large] [--repeat R]
// --rows sets the large database (default 100,000 candidates); --large adds
// one of 1,000,000. Every target ends in a line "ratio <name>: x (target y)".
#include "DaemonProcess.h"
#include "SearchedColumns.h"

#include "core/Automation.h"
#include "core/Exception.h"
#include "data/ClientDataSet.h"
#include "data/Packet.h"
#include "data/Provider.h"
#include "objects/Registration.h"
#include "objects/ServerDataModule.h"
#include "storage/Storage.h"
#include "transport/ClientConnection.h"
#include "transport/ClientLogin.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <functional>
#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

using namespace tessaro;
using tessaro::server::ServerDataModule;
using tessaro::server::Storage;

namespace {

// The demo company; the same text names the SQLite file that database() and Bare look for.
const QString Company = QStringLiteral("OWJnez49");
// Flushed after each ratio line so that figures appear while a long run goes on.
QTextStream out(stdout);

// Takes a copy so the caller's samples stay in order. An even count gives the upper middle value,
// for example {1, 2, 3, 4} gives 3; an empty list gives 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double msOf(const std::function<void()> &work)
{
    QElapsedTimer t;
    t.start();
    work();
    // Nanoseconds turned into milliseconds with the fraction kept.
    return double(t.nsecsElapsed()) / 1e6;
}

void ratio(const QString &name, double ours, double baseline, double target, const QString &what)
{
    // A zero baseline reports a ratio of 0 rather than dividing by it. For example, ours 3.0
    // against a baseline of 1.5 prints "ratio name: 2.00 (target 2)".
    const double r = baseline > 0 ? ours / baseline : 0;
    out << "  " << what << ": " << QString::number(ours, 'f', 3) << " vs baseline " << QString::number(baseline, 'f', 3)
        << '\n'
        << "ratio " << name << ": " << QString::number(r, 'f', 2) << " (target " << target << ")\n";
    out.flush();
}

// The demo database of `candidates` rows, made once and kept.
QString database(int candidates)
{
    const QString dir = QStringLiteral(TESSARO_BENCH_DB_DIR "/%1").arg(candidates);
    // A database is reused only when its company file exists, so an interrupted build is made
    // again from the start.
    if (QFileInfo::exists(dir + QStringLiteral("/OWJnez49.sqlite")))
        return dir;
    // Clears whatever an earlier, unfinished build left behind, then makes the parent folder for
    // the tool to write into.
    QDir(dir).removeRecursively();
    QDir().mkpath(QFileInfo(dir).path());
    QProcess init;
    QElapsedTimer t;
    t.start();
    init.start(QStringLiteral(TESSARO_APPSERVER_BIN),
        { QStringLiteral("--init-db"), dir, QStringLiteral("--candidates"), QString::number(candidates) });
    // Waits up to one hour. A timeout or a non-zero exit throws with the tool's error output.
    if (!init.waitForFinished(3'600'000) || init.exitCode() != 0)
        throw Exception(
            QStringLiteral("cannot make the demo database: ") + QString::fromUtf8(init.readAllStandardError()));
    out << "made " << candidates << " candidates in " << QString::number(double(t.elapsed()) / 1000.0, 'f', 1)
        << " s\n";
    return dir;
}

// Bare SQLite on the company file: the same rows, read the fastest way the
// storage allows: the masters in one statement and the detail rows of each
// batch of masters in one statement.
class Bare
{
public:
    explicit Bare(const QString &folder)
    {
        const QByteArray path = (folder + QStringLiteral("/OWJnez49.sqlite")).toUtf8();
        // Read-write, because applies() runs BEGIN IMMEDIATE and UPDATE through this handle.
        sqlite3_open_v2(path.constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
    }
    ~Bare()
    {
        // The statements are finalized before the handle is closed, the master first and then
        // every cached detail statement.
        sqlite3_finalize(m_master);
        for (sqlite3_stmt *s : std::as_const(m_details))
            sqlite3_finalize(s);
        sqlite3_close(m_db);
    }

    // Decodes each text value into a QString, as a client reading it would, and adds its length or
    // its numeric value to a sum, so that every column is fetched.
    static qint64 readRow(sqlite3_stmt *s)
    {
        qint64 sink = 0;
        const int n = sqlite3_column_count(s);
        for (int i = 0; i < n; ++i) {
            switch (sqlite3_column_type(s, i)) {
            case SQLITE_TEXT:
                sink += QString::fromUtf8(
                    reinterpret_cast<const char *>(sqlite3_column_text(s, i)), sqlite3_column_bytes(s, i))
                            .size();
                break;
            case SQLITE_NULL:
                break;
            default:
                sink += qint64(sqlite3_column_double(s, i));
            }
        }
        return sink;
    }

    void open(const char *sql)
    {
        // The previous master statement is finalized before a new one is prepared, so each
        // packets() repeat starts a fresh scan.
        sqlite3_finalize(m_master);
        sqlite3_prepare_v2(m_db, sql, -1, &m_master, nullptr);
    }
    // `count` masters, then their detail rows in one statement; false at the end.
    bool packet(int count)
    {
        QList<QByteArray> keys;
        bool more = true;
        // Stops early when the masters run out; `more` then reports the end even if this last
        // packet still held rows.
        while (keys.size() < count) {
            if (sqlite3_step(m_master) != SQLITE_ROW) {
                more = false;
                break;
            }
            m_sink += readRow(m_master);
            // The first column is taken as the master key that the detail statement's IN list is
            // bound with.
            keys.append(QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(m_master, 0))));
        }
        if (!keys.isEmpty()) {
            sqlite3_stmt *d = details(int(keys.size()));
            for (int i = 0; i < keys.size(); ++i)
                sqlite3_bind_text(d, i + 1, keys.at(i).constData(), int(keys.at(i).size()), SQLITE_STATIC);
            while (sqlite3_step(d) == SQLITE_ROW)
                m_sink += readRow(d);
            // Reset so that the cached statement can be bound again for the next packet of the
            // same size.
            sqlite3_reset(d);
        }
        return more;
    }
    // Every master and every detail row: two statements in key order, walked together.
    qint64 all()
    {
        // Both tables are read in key order and merged in one pass, with no statement per master.
        sqlite3_stmt *masters = nullptr, *details = nullptr;
        sqlite3_prepare_v2(m_db, "SELECT * FROM CNDTA ORDER BY TA001", -1, &masters, nullptr);
        sqlite3_prepare_v2(m_db, "SELECT * FROM CNDTH ORDER BY TH001, TH002", -1, &details, nullptr);
        qint64 rows = 0;
        // The first detail row is stepped before the loop, so `detail` tells whether a current
        // detail row exists.
        bool detail = sqlite3_step(details) == SQLITE_ROW;
        while (sqlite3_step(masters) == SQLITE_ROW) {
            m_sink += readRow(masters);
            ++rows;
            const char *key = reinterpret_cast<const char *>(sqlite3_column_text(masters, 0));
            // Reads every detail row whose key sorts at or before the current master key. For
            // example, masters A and B with details A1, A2 and B1: master A reads A1 and A2 and
            // stops at B1.
            while (detail && qstrcmp(reinterpret_cast<const char *>(sqlite3_column_text(details, 0)), key) <= 0) {
                m_sink += readRow(details);
                detail = sqlite3_step(details) == SQLITE_ROW;
            }
        }
        sqlite3_finalize(masters);
        sqlite3_finalize(details);
        return rows;
    }
    qint64 scalar(const char *sql)
    {
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(m_db, sql, -1, &s, nullptr);
        // Gives -1 when the statement yields no row; a SUM over no rows yields NULL, which reads
        // as 0.
        qint64 v = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
        sqlite3_finalize(s);
        return v;
    }
    void exec(const char *sql) { sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }
    sqlite3 *handle() const { return m_db; }

private:
    sqlite3_stmt *details(int masters)
    {
        // The reference inserts a null entry on first use, which is then prepared once per master
        // count. A full packet of 40 and a last one of 17 share no statement: each count gets its
        // own.
        sqlite3_stmt *&s = m_details[masters];
        if (!s) {
            QStringList marks(masters, QStringLiteral("?"));
            const QByteArray sql = QStringLiteral("SELECT * FROM CNDTH WHERE TH001 IN (%1) ORDER BY TH001, TH002")
                                       .arg(marks.join(QLatin1Char(',')))
                                       .toUtf8();
            sqlite3_prepare_v2(m_db, sql.constData(), -1, &s, nullptr);
        }
        return s;
    }

    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_master = nullptr;
    QHash<int, sqlite3_stmt *> m_details;
    qint64 m_sink = 0;
};

// A connected server object in this process.
std::shared_ptr<ServerDataModule> inProcess(const std::shared_ptr<Storage> &storage)
{
    auto server = std::make_shared<ServerDataModule>(storage);
    // Logs the fixed demo user into Company, as each measured server needs before DataRequest or
    // GetRecords.
    server->call(QStringLiteral("Connect"), Variant::fromList({ "CNDI02", "KL", Company, Company, "1", "Y" }));
    return server;
}

DataPacket request(AutomationObject &server, const QString &condition, int count)
{
    // The condition is set on pvdMain first. The GetRecords call with true is what the figures
    // count as a first packet with its open, and next() with false as a following one.
    server.call(QLatin1String(AppServerMembers::DataRequest), QStringLiteral("pvdMain"),
        Variant::fromList({ condition, QString() }));
    return Packets::decodePacket(
        server.call(QLatin1String(AppServerMembers::GetRecords), QStringLiteral("pvdMain"), count, true));
}

DataPacket next(AutomationObject &server, int count)
{
    return Packets::decodePacket(
        server.call(QLatin1String(AppServerMembers::GetRecords), QStringLiteral("pvdMain"), count, false));
}

// 40-row packets: the first one (with its open) and the ones after it.
void packets(AutomationObject &server, Bare &bare, int repeat, const QString &name, double target)
{
    std::vector<double> oursFirst, oursNext, bareFirst, bareNext;
    // Each repeat times one first packet and five following ones, for the server and for bare
    // SQLite alike.
    for (int r = 0; r < repeat; ++r) {
        oursFirst.push_back(msOf([&] { request(server, QString(), 40); }));
        for (int k = 0; k < 5; ++k)
            oursNext.push_back(msOf([&] { next(server, 40); }));
        bareFirst.push_back(msOf([&] {
            // Opening the master statement again each repeat makes the bare first packet pay for
            // its preparation, as the server's first packet pays for its open.
            bare.open("SELECT * FROM CNDTA ORDER BY TA001");
            bare.packet(40);
        }));
        for (int k = 0; k < 5; ++k)
            bareNext.push_back(msOf([&] { bare.packet(40); }));
    }
    // The worse of the next packet and the first (with its open) is the figure.
    const double next = median(oursNext) / median(bareNext);
    const double first = median(oursFirst) / median(bareFirst);
    out << "  next packet ms: " << QString::number(median(oursNext), 'f', 3) << " vs baseline "
        << QString::number(median(bareNext), 'f', 3) << " (" << QString::number(next, 'f', 2) << ")\n";
    out << "  first packet ms: " << QString::number(median(oursFirst), 'f', 3) << " vs baseline "
        << QString::number(median(bareFirst), 'f', 3) << " (" << QString::number(first, 'f', 2) << ")\n";
    // For example, next packets at 1.5 times bare and first packets at 1.2 times bare report the
    // next-packet figure against the target.
    if (next >= first)
        ratio(name, median(oursNext), median(bareNext), target, QStringLiteral("worse: next packet ms"));
    else
        ratio(name, median(oursFirst), median(bareFirst), target, QStringLiteral("worse: first packet ms"));
}

// First packet under a condition on a column without an index, and the
// count the window asks for after it.
double firstFiltered(AutomationObject &server, int repeat)
{
    std::vector<double> t;
    for (int r = 0; r < repeat; ++r)
        t.push_back(msOf([&] { request(server, QStringLiteral("TA017 = '1'"), 40); }));
    return median(t);
}

void counts(AutomationObject &server, Bare &bare, int rows, int repeat)
{
    for (const QString &condition : { QString(), QStringLiteral("TA017 = '1'") }) {
        std::vector<double> ours, base;
        for (int r = 0; r < repeat; ++r) {
            // Untimed: it sets the provider to this condition, so the timing covers GetRecCount
            // alone.
            request(server, condition, 40);
            ours.push_back(msOf([&] { server.call(QStringLiteral("GetRecCount")); }));
            base.push_back(msOf([&] {
                bare.scalar(condition.isEmpty() ? "SELECT COUNT(*) FROM CNDTA"
                                                : "SELECT COUNT(*) FROM CNDTA WHERE TA017 = '1'");
            }));
        }
        out << "  count of " << rows << " rows" << (condition.isEmpty() ? "" : " under a condition") << ": "
            << QString::number(median(ours), 'f', 3) << " ms vs bare " << QString::number(median(base), 'f', 3)
            << " ms\n";
    }
}

// A delta that changes the name of each of `packet`'s rows.
Delta renameAll(const DataPacket &packet, int round)
{
    Delta delta;
    delta.fields = packet.fields;
    const int ta003 = Packets::indexOf(packet.fields, QStringLiteral("TA003"));
    for (int i = 0; i < packet.rows.size(); ++i) {
        DeltaRow row;
        row.kind = DeltaKind::Modify;
        row.oldValues = packet.rows.at(i);
        // New values start as a row of empty values with only TA003 filled in below.
        row.newValues = Row(packet.fields.size());
        for (int f = 0; f < packet.fields.size(); ++f) {
            // Nested dataset columns are emptied in the old values as well.
            if (packet.fields.at(f).type == FieldType::DataSet)
                row.oldValues[f] = Variant();
        }
        // For example, round 2 and row 5 give the name "N2-5"; the bare save below writes "B2-5",
        // so each repeat writes names different from the ones before.
        row.newValues[ta003] = QStringLiteral("N%1-%2").arg(round).arg(i);
        delta.rows.append(row);
    }
    return delta;
}

void applies(AutomationObject &server, Bare &bare, int repeat)
{
    // Every figure is the whole save divided by 1,000, in milliseconds per row.
    constexpr int rows = 1000;
    std::vector<double> ours, base;
    for (int r = 0; r < repeat; ++r) {
        // Read outside the timing; only the ApplyUpdates call is measured.
        const DataPacket packet = request(server, QString(), rows);
        const Delta delta = renameAll(packet, r);
        ours.push_back(msOf([&] {
            const ApplyResult result = Packets::decodeApplyResult(server.call(
                QLatin1String(AppServerMembers::ApplyUpdates), QStringLiteral("pvdMain"), Packets::encode(delta), 0));
            // The first reported row error ends the run, so a save that failed is never timed as
            // if it had succeeded.
            if (!result.errors.isEmpty())
                throw Exception(result.errors.at(0).message);
        }) / rows);
        // The same rows as they now stand, and the same statement the server
        // runs for each: the version check, the write and the read of who may
        // change the row, in one transaction.
        const DataPacket now = request(server, QString(), rows);
        const int ta001 = Packets::indexOf(now.fields, QStringLiteral("TA001"));
        const int flag = Packets::indexOf(now.fields, QStringLiteral("FLAG"));
        base.push_back(msOf([&] {
            sqlite3_stmt *s = nullptr;
            // BEGIN IMMEDIATE takes the write lock at once, as the storage's write transactions
            // do, so both sides pay for the same locking.
            bare.exec("BEGIN IMMEDIATE");
            sqlite3_prepare_v2(bare.handle(),
                "UPDATE CNDTA SET TA003 = ?, MODIFIER = ?, FLAG = ? "
                "WHERE TA001 = ? AND COALESCE(FLAG, 0) = ? RETURNING CREATOR, USR_GROUP",
                -1, &s, nullptr);
            for (int i = 0; i < now.rows.size(); ++i) {
                const QByteArray name = QStringLiteral("B%1-%2").arg(r).arg(i).toUtf8();
                const QByteArray key = now.rows.at(i).at(ta001).toString().toUtf8();
                const double version = now.rows.at(i).at(flag).toDouble();
                sqlite3_bind_text(s, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
                sqlite3_bind_text(s, 2, "KL", 2, SQLITE_STATIC);
                // The version wraps at 1,000: 4 becomes 5 and 999 becomes 0.
                sqlite3_bind_double(s, 3, std::fmod(version + 1, 1000.0));
                sqlite3_bind_text(s, 4, key.constData(), int(key.size()), SQLITE_TRANSIENT);
                sqlite3_bind_double(s, 5, version);
                // RETURNING gives a row only when key and version both matched, so no row means
                // the version check failed and the run stops.
                if (sqlite3_step(s) != SQLITE_ROW)
                    throw Exception(QStringLiteral("the bare save missed row %1").arg(QString::fromUtf8(key)));
                sqlite3_reset(s);
            }
            sqlite3_finalize(s);
            bare.exec("COMMIT");
        }) / rows);
    }
    ratio(QStringLiteral("save_per_row"), median(ours), median(base), 2,
        QStringLiteral("ms per row of a 1,000-row save vs the same version-checked UPDATE"));
}

qint64 heapInUse()
{
    // malloc_trim(0) hands freed memory back first, then uordblks is the glibc count of bytes in
    // allocated blocks.
    malloc_trim(0);
    return qint64(mallinfo2().uordblks);
}

// Every row into a client dataset by packets, as the exports fetch them,
// and the heap the held rows take.
void fetchAll(const std::shared_ptr<Storage> &storage, Bare &bare, const QString &folder, int repeat)
{
    // The master count from the file divides every per-row and rate figure below.
    const qint64 rows = bare.scalar("SELECT COUNT(*) FROM CNDTA");
    std::vector<double> ours, base;
    double perRow = 0;
    for (int r = 0; r < repeat; ++r) {
        // A fresh server each repeat, so no cursor or cache from the previous repeat is carried
        // over.
        auto server = inProcess(storage);
        const qint64 before = heapInUse();
        {
            ClientDataSet ds;
            ds.setAppServer(server);
            ds.setProviderName(QStringLiteral("pvdMain"));
            ds.setPacketRecords(40);
            ours.push_back(msOf([&] {
                ds.open();
                while (!ds.allFetched())
                    ds.getNextPacket();
            }));
            // Measured while `ds` still holds every row; the dataset and its memory go at the end
            // of the block.
            perRow = double(heapInUse() - before) / double(rows);
        }
        base.push_back(msOf([&] { bare.all(); }));
    }
    {
        // For comparison: the same rows as one decoded packet.
        auto server = inProcess(storage);
        const qint64 before = heapInUse();
        // A count of -1 asks for every row in one packet, for the comparison this block prints.
        const DataPacket packet = request(*server, QString(), -1);
        out << "  the same rows as a decoded packet: " << qint64(double(heapInUse() - before) / double(rows))
            << " bytes per row\n";
    }
    // Rows per second from the median milliseconds. For example, 100,000 rows in 2,000 ms give
    // 50,000 rows/s.
    const double oursRate = double(rows) / median(ours) * 1000.0;
    const double bareRate = double(rows) / median(base) * 1000.0;
    out << "  fetch all " << rows << " rows: " << qint64(oursRate) << " rows/s vs bare " << qint64(bareRate)
        << " rows/s\n";
    // The arguments are swapped so the ratio is bare rate over ours. For example, 200,000 against
    // 50,000 rows/s prints 4.00.
    ratio(QStringLiteral("fetch_all"), bareRate, oursRate, 2, QStringLiteral("bare rows/s over ours"));
    // Bytes of the same rows in the database file.
    const qint64 fileBytes = bare.scalar("SELECT SUM(pgsize) FROM dbstat WHERE name IN ('CNDTA', 'CNDTH')");
    // When the sum is 0, or -1 because dbstat gave no row, the whole file size stands in for it.
    const double filePerRow = fileBytes > 0
        ? double(fileBytes) / double(rows)
        : double(QFileInfo(folder + QStringLiteral("/OWJnez49.sqlite")).size()) / double(rows);
    ratio(QStringLiteral("memory_per_row"), perRow, filePerRow, 2,
        QStringLiteral("client heap bytes per held row vs file bytes"));
}

// The searched columns (name, identity card, telephone), each equal to,
// starting with and containing a value only the last rows hold, and one no
// row holds, in the form the condition builder writes them.
struct Search {
    QString label;
    QString condition;
};

QList<Search> searches()
{
    QList<Search> result;
    for (const tessaro::bench::SearchedValue &v : tessaro::bench::SearchedValues) {
        // For example, a value "ab" in column X gives " (CNDTA.X = 'ab' ) ", " (CNDTA.X like 'ab%'
        // ) " and " (CNDTA.X like '%ab%' ) ". The multi-argument arg() leaves each % that is not
        // followed by a digit as it is.
        const QString column = QStringLiteral("CNDTA.") + QLatin1String(v.column);
        const QString label = QString::fromUtf8(v.english) + QStringLiteral(", ") + QLatin1String(v.rows);
        result.append({ label + QStringLiteral(", equals"),
            QStringLiteral(" (%1 = '%2' ) ").arg(column, QString::fromUtf8(v.equal)) });
        result.append({ label + QStringLiteral(", starts with"),
            QStringLiteral(" (%1 like '%2%' ) ").arg(column, QString::fromUtf8(v.start)) });
        result.append({ label + QStringLiteral(", contains"),
            QStringLiteral(" (%1 like '%%2%' ) ").arg(column, QString::fromUtf8(v.inside)) });
    }
    return result;
}

// Milliseconds of the first packet and of the count, with the row count GetRecCount gave.
struct Timing {
    double first = 0;
    double count = 0;
    qint64 rows = 0;
};

Timing searchOnce(AutomationObject &server, const QString &condition)
{
    Timing t;
    t.first = msOf([&] { request(server, condition, 40); });
    // The count is taken right after the first packet, on the same condition, as the window asks
    // for it.
    t.count = msOf([&] { t.rows = server.call(QStringLiteral("GetRecCount")).toInt(); });
    return t;
}

Timing searchMedian(AutomationObject &server, const QString &condition, int repeat)
{
    std::vector<double> first, count;
    Timing t;
    for (int r = 0; r < repeat; ++r) {
        const Timing once = searchOnce(server, condition);
        first.push_back(once.first);
        count.push_back(once.count);
        // The row count is the same each repeat, so the last one is kept.
        t.rows = once.rows;
    }
    t.first = median(first);
    t.count = median(count);
    return t;
}

// Each searched condition's first packet and count at the largest database
// over the same at 1,000 rows (the baseline), warm; then at the largest once
// more with the database's pages dropped first (cold), beside the warm figure.
void searched(const QList<QString> &folders, const QList<int> &sizes, int repeat)
{
    const QList<Search> all = searches();
    QList<QList<Timing>> warm;
    // Only the smallest and the largest databases: index 0 and index 1, or index 2 when --large
    // adds the million.
    for (const int i : { 0, int(folders.size()) - 1 }) {
        auto storage = tessaro::server::openSqliteStorage(folders.at(i));
        // Done on each database before its server connects, ahead of any timing.
        tessaro::bench::markLastRows(*storage, Company);
        auto server = inProcess(storage);
        QList<Timing> timings;
        for (const Search &s : all)
            timings.append(searchMedian(*server, s.condition, repeat));
        warm.append(timings);
    }
    const int large = sizes.last();
    out << "== searched columns at " << large << " candidates, baseline the same at " << sizes.first() << '\n';
    double worstFirst = 0, worstCount = 0;
    for (int i = 0; i < all.size(); ++i) {
        // warm[1] holds the large database and warm[0] the 1,000-row baseline, in the order of the
        // loop above.
        const Timing &l = warm.at(1).at(i);
        const Timing &s = warm.at(0).at(i);
        out << "  " << all.at(i).label << " (" << l.rows << " rows): first packet " << QString::number(l.first, 'f', 3)
            << " ms vs " << QString::number(s.first, 'f', 3) << " ms (" << QString::number(l.first / s.first, 'f', 2)
            << "), count " << QString::number(l.count, 'f', 3) << " ms vs " << QString::number(s.count, 'f', 3)
            << " ms (" << QString::number(l.count / s.count, 'f', 2) << ")\n";
        // Only the worst ratio over all conditions is reported against each target.
        worstFirst = std::max(worstFirst, l.first / s.first);
        worstCount = std::max(worstCount, l.count / s.count);
    }
    out << "ratio searched_1m_over_1k: " << QString::number(worstFirst, 'f', 2) << " (target 2)\n";
    out << "ratio searched_count_1m_over_1k: " << QString::number(worstCount, 'f', 2) << " (target 20)\n";
    out.flush();

    out << "== cold page cache at " << large << " candidates, beside the warm figure\n";
    const QString folder = folders.last();
    const auto cold = [&](const QString &condition) {
        // A fresh storage and a connected server per condition. The pages are dropped only after
        // connecting, so only the search itself reads from cold.
        auto storage = tessaro::server::openSqliteStorage(folder);
        auto server = inProcess(storage);
        tessaro::bench::dropPages(folder);
        return searchOnce(*server, condition);
    };
    {
        // The window's open with no condition, cold, beside its warm figure.
        auto storage = tessaro::server::openSqliteStorage(folder);
        auto server = inProcess(storage);
        // The warm figure for no condition is taken here, because warm[] holds only the searched
        // conditions.
        const Timing w = searchMedian(*server, QString(), repeat);
        const Timing c = cold(QString());
        out << "  open, no condition: first packet cold " << QString::number(c.first, 'f', 3) << " ms (warm "
            << QString::number(w.first, 'f', 3) << "), count cold " << QString::number(c.count, 'f', 3) << " ms (warm "
            << QString::number(w.count, 'f', 3) << ")\n";
    }
    double coldFirst = 0, coldCount = 0, warmFirst = 0, warmCount = 0;
    for (int i = 0; i < all.size(); ++i) {
        const Timing c = cold(all.at(i).condition);
        const Timing &w = warm.at(1).at(i);
        out << "  " << all.at(i).label << ": first packet cold " << QString::number(c.first, 'f', 3) << " ms (warm "
            << QString::number(w.first, 'f', 3) << "), count cold " << QString::number(c.count, 'f', 3) << " ms (warm "
            << QString::number(w.count, 'f', 3) << ")\n";
        // The cold and warm worst values are taken separately, so each may come from a different
        // condition.
        coldFirst = std::max(coldFirst, c.first);
        coldCount = std::max(coldCount, c.count);
        warmFirst = std::max(warmFirst, w.first);
        warmCount = std::max(warmCount, w.count);
    }
    out << "cold searched_worst_" << large << ": first packet " << QString::number(coldFirst, 'f', 3) << " ms (warm "
        << QString::number(warmFirst, 'f', 3) << "), count " << QString::number(coldCount, 'f', 3) << " ms (warm "
        << QString::number(warmCount, 'f', 3) << ")\n";
    out.flush();
}

// Members are destroyed in reverse order: the object, the connection, the daemon and then its
// temporary folder.
struct Loopback {
    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<tessaro::server::test::DaemonProcess> daemon;
    std::shared_ptr<transport::ClientConnection> connection;
    AutomationRef server;
};

Loopback loopback(const QString &folder)
{
    Loopback l;
    // A folder of its own for the configuration and log; the data stays where it is.
    l.home = std::make_unique<QTemporaryDir>();
    l.daemon = std::make_unique<tessaro::server::test::DaemonProcess>(
        l.home->path(), QStringLiteral("Driver=sqlite\nFolder=%1").arg(QDir(folder).absolutePath()));
    if (!l.daemon->start())
        throw Exception(QStringLiteral("cannot start the daemon: ") + l.daemon->error());
    // Logs in over the loopback address with the demo credentials; only the ticket is used, as the
    // fourth field of the connection's credentials.
    const QString ticket = transport::ClientLogin::login(
        QStringLiteral("127.0.0.1"), l.daemon->port(), Company, QStringLiteral("KL"), QStringLiteral("kl-demo"))
                               .ticket;
    l.connection = transport::ClientConnection::open(
        QStringLiteral("127.0.0.1"), l.daemon->port(), transport::Credentials { {}, {}, {}, ticket });
    l.server = l.connection->createObject(QStringLiteral("QSRV01S.Class1"));
    // The same Connect call as inProcess(), so both packet runs read the same provider with the
    // same user.
    l.server->call(QStringLiteral("Connect"), Variant::fromList({ "CNDI02", "KL", Company, Company, "1", "Y" }));
    return l;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption rowsOption(QStringLiteral("rows"), QStringLiteral("Candidates of the large database."),
        QStringLiteral("N"), QStringLiteral("100000"));
    const QCommandLineOption largeOption(QStringLiteral("large"), QStringLiteral("Also 1,000,000 candidates."));
    const QCommandLineOption repeatOption(
        QStringLiteral("repeat"), QStringLiteral("Repeats per figure."), QStringLiteral("R"), QStringLiteral("7"));
    const QCommandLineOption onlyOption(QStringLiteral("only"),
        QStringLiteral("One part: packets, counts, search, apply or fetch."), QStringLiteral("PART"));
    parser.addOptions({ rowsOption, largeOption, repeatOption, onlyOption });
    parser.process(app);
    const QString only = parser.value(onlyOption);
    auto runs = [&only](const char *part) { return only.isEmpty() || only == QLatin1String(part); };
    // At least one repeat, even when --repeat is missing, 0 or not a number.
    const int repeat = std::max(1, parser.value(repeatOption).toInt());
    // The 1,000-row database is always first, as the baseline of the scaling figures; --rows below
    // 1,000 is raised to 1,000.
    QList<int> sizes { 1000, std::max(1000, parser.value(rowsOption).toInt()) };
    if (parser.isSet(largeOption))
        sizes.append(1'000'000);

    try {
        QList<QString> folders;
        // Every database is made before any figure is taken, so no build time falls inside a
        // measurement.
        for (int n : std::as_const(sizes))
            folders.append(database(n));
        // The --rows database, even when --large adds the million after it.
        const QString big = folders.at(1);

        if (runs("packets")) {
            out << "== packets (" << sizes.at(1) << " candidates)\n";
            auto storage = tessaro::server::openSqliteStorage(big);
            auto server = inProcess(storage);
            Bare bare(big);
            packets(*server, bare, repeat, QStringLiteral("packet_in_process"), 2);
            Loopback remote = loopback(big);
            packets(*remote.server, bare, repeat, QStringLiteral("packet_loopback"), 3);
            // The client side is released before the daemon is terminated.
            remote.server.reset();
            remote.connection.reset();
            remote.daemon->terminate();
        }

        double small = 0;
        if (runs("counts"))
            out << "== first packet with a condition on a column without an index, and counts\n";
        // Checking runs() in the loop condition skips every database when another part was chosen.
        for (int i = 0; runs("counts") && i < sizes.size(); ++i) {
            auto storage = tessaro::server::openSqliteStorage(folders.at(i));
            auto server = inProcess(storage);
            Bare bare(folders.at(i));
            const double t = firstFiltered(*server, repeat);
            // The 1,000-row database gives the baseline; each larger one is reported against it.
            if (i == 0)
                small = t;
            else
                ratio(QStringLiteral("first_packet_filter_%1").arg(sizes.at(i)), t, small, 2,
                    QStringLiteral("ms at %1 rows vs at 1,000 rows").arg(sizes.at(i)));
            counts(*server, bare, sizes.at(i), repeat);
        }

        if (runs("search"))
            searched(folders, sizes, repeat);

        if (runs("apply")) {
            out << "== save of a 1,000-row delta\n";
            auto storage = tessaro::server::openSqliteStorage(big);
            auto server = inProcess(storage);
            Bare bare(big);
            applies(*server, bare, repeat);
        }

        if (runs("fetch")) {
            out << "== fetch all and client memory (10,000 candidates)\n";
            // A mid-sized database keeps the run short while showing how fetching grows.
            const QString mid = database(10'000);
            auto storage = tessaro::server::openSqliteStorage(mid);
            Bare bare(mid);
            // At most three repeats, because each fetches every row of the database into a
            // dataset.
            fetchAll(storage, bare, mid, std::min(repeat, 3));
        }
    } catch (const Exception &e) {
        // Any failure, from building a database to a save that missed a row, ends the run with
        // exit code 1.
        out << "failed: " << e.message() << '\n';
        return 1;
    }
    return 0;
}

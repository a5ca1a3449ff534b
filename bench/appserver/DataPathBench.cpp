// bench_data_path: the data path from SQLite to a client dataset, each
// figure beside a bare SQLite baseline measured in the same run (medians of
// interleaved repeats). Demo databases are made with tessaro-appserver
// --init-db and kept under build-bench/bench-db/ for later runs.
//   bench_data_path [--rows N] [--large] [--repeat R]
// --rows sets the large database (default 100,000 candidates); --large adds
// one of 1,000,000. Every target ends in a line "ratio <name>: x (target y)".
#include "DaemonProcess.h"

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
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <malloc.h>
#include <sqlite3.h>

using namespace tessaro;
using tessaro::server::ServerDataModule;
using tessaro::server::Storage;

namespace {

const QString Company = QStringLiteral("OWJnez49");
QTextStream out(stdout);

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
    return double(t.nsecsElapsed()) / 1e6;
}

void ratio(const QString &name, double ours, double baseline, double target, const QString &what)
{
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
    if (QFileInfo::exists(dir + QStringLiteral("/OWJnez49.sqlite")))
        return dir;
    QDir(dir).removeRecursively();
    QDir().mkpath(QFileInfo(dir).path());
    QProcess init;
    QElapsedTimer t;
    t.start();
    init.start(QStringLiteral(TESSARO_APPSERVER_BIN),
               {QStringLiteral("--init-db"), dir, QStringLiteral("--candidates"), QString::number(candidates)});
    if (!init.waitForFinished(3'600'000) || init.exitCode() != 0)
        throw Exception(QStringLiteral("cannot make the demo database: ") + QString::fromUtf8(init.readAllStandardError()));
    out << "made " << candidates << " candidates in " << QString::number(double(t.elapsed()) / 1000.0, 'f', 1) << " s\n";
    return dir;
}

// Bare SQLite on the company file: the same rows, read as a program would.
class Bare
{
public:
    explicit Bare(const QString &folder)
    {
        const QByteArray path = (folder + QStringLiteral("/OWJnez49.sqlite")).toUtf8();
        sqlite3_open_v2(path.constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_prepare_v2(m_db, "SELECT * FROM CNDTH WHERE TH001 = ? ORDER BY TH001, TH002", -1, &m_detail, nullptr);
    }
    ~Bare()
    {
        sqlite3_finalize(m_master);
        sqlite3_finalize(m_detail);
        sqlite3_close(m_db);
    }

    static qint64 readRow(sqlite3_stmt *s)
    {
        qint64 sink = 0;
        const int n = sqlite3_column_count(s);
        for (int i = 0; i < n; ++i) {
            switch (sqlite3_column_type(s, i)) {
            case SQLITE_TEXT:
                sink += QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, i)),
                                          sqlite3_column_bytes(s, i)).size();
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
        sqlite3_finalize(m_master);
        sqlite3_prepare_v2(m_db, sql, -1, &m_master, nullptr);
    }
    // `count` masters with their detail rows; false at the end.
    bool packet(int count)
    {
        for (int n = 0; count < 0 || n < count; ++n) {
            if (sqlite3_step(m_master) != SQLITE_ROW)
                return false;
            m_sink += readRow(m_master);
            sqlite3_reset(m_detail);
            sqlite3_bind_text(m_detail, 1, reinterpret_cast<const char *>(sqlite3_column_text(m_master, 0)), -1,
                              SQLITE_TRANSIENT);
            while (sqlite3_step(m_detail) == SQLITE_ROW)
                m_sink += readRow(m_detail);
        }
        return true;
    }
    qint64 scalar(const char *sql)
    {
        sqlite3_stmt *s = nullptr;
        sqlite3_prepare_v2(m_db, sql, -1, &s, nullptr);
        qint64 v = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
        sqlite3_finalize(s);
        return v;
    }
    void exec(const char *sql) { sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr); }
    sqlite3 *handle() const { return m_db; }

private:
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_master = nullptr;
    sqlite3_stmt *m_detail = nullptr;
    qint64 m_sink = 0;
};

// A connected server object in this process.
std::shared_ptr<ServerDataModule> inProcess(const std::shared_ptr<Storage> &storage)
{
    auto server = std::make_shared<ServerDataModule>(storage);
    server->call(QStringLiteral("Connect"), Variant::fromList({"CNDI02", "KL", Company, Company, "1", "Y"}));
    return server;
}

DataPacket request(AutomationObject &server, const QString &condition, int count)
{
    server.call(QLatin1String(AppServerMembers::DataRequest), QStringLiteral("pvdMain"),
                Variant::fromList({condition, QString()}));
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
    for (int r = 0; r < repeat; ++r) {
        oursFirst.push_back(msOf([&] { request(server, QString(), 40); }));
        for (int k = 0; k < 5; ++k)
            oursNext.push_back(msOf([&] { next(server, 40); }));
        bareFirst.push_back(msOf([&] {
            bare.open("SELECT * FROM CNDTA ORDER BY TA001");
            bare.packet(40);
        }));
        for (int k = 0; k < 5; ++k)
            bareNext.push_back(msOf([&] { bare.packet(40); }));
    }
    ratio(name + QStringLiteral("_next"), median(oursNext), median(bareNext), target, QStringLiteral("next packet ms"));
    ratio(name + QStringLiteral("_first"), median(oursFirst), median(bareFirst), target, QStringLiteral("first packet ms"));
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
    for (const QString &condition : {QString(), QStringLiteral("TA017 = '1'")}) {
        std::vector<double> ours, base;
        for (int r = 0; r < repeat; ++r) {
            request(server, condition, 40);
            ours.push_back(msOf([&] { server.call(QStringLiteral("GetRecCount")); }));
            base.push_back(msOf([&] {
                bare.scalar(condition.isEmpty() ? "SELECT COUNT(*) FROM CNDTA"
                                                : "SELECT COUNT(*) FROM CNDTA WHERE TA017 = '1'");
            }));
        }
        out << "  count of " << rows << " rows" << (condition.isEmpty() ? "" : " under a condition") << ": "
            << QString::number(median(ours), 'f', 3) << " ms vs bare " << QString::number(median(base), 'f', 3) << " ms\n";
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
        row.newValues = Row(packet.fields.size());
        for (int f = 0; f < packet.fields.size(); ++f) {
            if (packet.fields.at(f).type == FieldType::DataSet)
                row.oldValues[f] = Variant();
        }
        row.newValues[ta003] = QStringLiteral("N%1-%2").arg(round).arg(i);
        delta.rows.append(row);
    }
    return delta;
}

void applies(AutomationObject &server, Bare &bare, int repeat)
{
    constexpr int rows = 1000;
    std::vector<double> ours, base;
    for (int r = 0; r < repeat; ++r) {
        const DataPacket packet = request(server, QString(), rows);
        const Delta delta = renameAll(packet, r);
        ours.push_back(msOf([&] {
                           const ApplyResult result = Packets::decodeApplyResult(
                                   server.call(QLatin1String(AppServerMembers::ApplyUpdates), QStringLiteral("pvdMain"),
                                               Packets::encode(delta), 0));
                           if (!result.errors.isEmpty())
                               throw Exception(result.errors.at(0).message);
                       })
                       / rows);
        base.push_back(msOf([&] {
                           sqlite3_stmt *s = nullptr;
                           bare.exec("BEGIN IMMEDIATE");
                           sqlite3_prepare_v2(bare.handle(), "UPDATE CNDTA SET TA003 = ?, FLAG = FLAG + 1 WHERE TA001 = ?",
                                              -1, &s, nullptr);
                           const int ta001 = Packets::indexOf(packet.fields, QStringLiteral("TA001"));
                           for (int i = 0; i < packet.rows.size(); ++i) {
                               const QByteArray name = QStringLiteral("B%1-%2").arg(r).arg(i).toUtf8();
                               const QByteArray key = packet.rows.at(i).at(ta001).toString().toUtf8();
                               sqlite3_bind_text(s, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
                               sqlite3_bind_text(s, 2, key.constData(), int(key.size()), SQLITE_TRANSIENT);
                               sqlite3_step(s);
                               sqlite3_reset(s);
                           }
                           sqlite3_finalize(s);
                           bare.exec("COMMIT");
                       })
                       / rows);
    }
    ratio(QStringLiteral("apply_per_row"), median(ours), median(base), 3, QStringLiteral("ms per row of a 1,000-row save"));
}

qint64 heapInUse()
{
    malloc_trim(0);
    return qint64(mallinfo2().uordblks);
}

// Every row into a client dataset by packets, as the exports fetch them,
// and the heap the held rows take.
void fetchAll(const std::shared_ptr<Storage> &storage, Bare &bare, const QString &folder, int repeat)
{
    const qint64 rows = bare.scalar("SELECT COUNT(*) FROM CNDTA");
    std::vector<double> ours, base;
    double perRow = 0;
    for (int r = 0; r < repeat; ++r) {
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
            perRow = double(heapInUse() - before) / double(rows);
        }
        base.push_back(msOf([&] {
            bare.open("SELECT * FROM CNDTA ORDER BY TA001");
            bare.packet(-1);
        }));
    }
    {
        // For comparison: the same rows as one decoded packet.
        auto server = inProcess(storage);
        const qint64 before = heapInUse();
        const DataPacket packet = request(*server, QString(), -1);
        out << "  the same rows as a decoded packet: " << qint64(double(heapInUse() - before) / double(rows))
            << " bytes per row\n";
    }
    const double oursRate = double(rows) / median(ours) * 1000.0;
    const double bareRate = double(rows) / median(base) * 1000.0;
    out << "  fetch all " << rows << " rows: " << qint64(oursRate) << " rows/s vs bare " << qint64(bareRate) << " rows/s\n";
    ratio(QStringLiteral("fetch_all"), bareRate, oursRate, 3, QStringLiteral("bare rows/s over ours"));
    // Bytes of the same rows in the database file.
    const qint64 fileBytes = bare.scalar("SELECT SUM(pgsize) FROM dbstat WHERE name IN ('CNDTA', 'CNDTH')");
    const double filePerRow = fileBytes > 0 ? double(fileBytes) / double(rows)
                                            : double(QFileInfo(folder + QStringLiteral("/OWJnez49.sqlite")).size()) / double(rows);
    ratio(QStringLiteral("memory_per_row"), perRow, filePerRow, 2, QStringLiteral("client heap bytes per held row vs file bytes"));
}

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
    const QString ticket = transport::ClientLogin::login(QStringLiteral("127.0.0.1"), l.daemon->port(), Company,
                                                         QStringLiteral("KL"), QStringLiteral("kl-demo"))
                                   .ticket;
    l.connection = transport::ClientConnection::open(QStringLiteral("127.0.0.1"), l.daemon->port(),
                                                     transport::Credentials{{}, {}, {}, ticket});
    l.server = l.connection->createObject(QStringLiteral("QSRV01S.Class1"));
    l.server->call(QStringLiteral("Connect"), Variant::fromList({"CNDI02", "KL", Company, Company, "1", "Y"}));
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
    const QCommandLineOption repeatOption(QStringLiteral("repeat"), QStringLiteral("Repeats per figure."),
                                          QStringLiteral("R"), QStringLiteral("7"));
    const QCommandLineOption onlyOption(QStringLiteral("only"),
                                        QStringLiteral("One part: packets, counts, apply or fetch."), QStringLiteral("PART"));
    parser.addOptions({rowsOption, largeOption, repeatOption, onlyOption});
    parser.process(app);
    const QString only = parser.value(onlyOption);
    auto runs = [&only](const char *part) { return only.isEmpty() || only == QLatin1String(part); };
    const int repeat = std::max(1, parser.value(repeatOption).toInt());
    QList<int> sizes{1000, std::max(1000, parser.value(rowsOption).toInt())};
    if (parser.isSet(largeOption))
        sizes.append(1'000'000);

    try {
        QList<QString> folders;
        for (int n : std::as_const(sizes))
            folders.append(database(n));
        const QString big = folders.at(1);

        if (runs("packets")) {
            out << "== packets (" << sizes.at(1) << " candidates)\n";
            auto storage = tessaro::server::openSqliteStorage(big);
            auto server = inProcess(storage);
            Bare bare(big);
            packets(*server, bare, repeat, QStringLiteral("packet_inprocess"), 3);
            Loopback remote = loopback(big);
            packets(*remote.server, bare, repeat, QStringLiteral("packet_loopback"), 5);
            remote.server.reset();
            remote.connection.reset();
            remote.daemon->terminate();
        }

        double small = 0;
        if (runs("counts"))
            out << "== first packet with a condition on a column without an index, and counts\n";
        for (int i = 0; runs("counts") && i < sizes.size(); ++i) {
            auto storage = tessaro::server::openSqliteStorage(folders.at(i));
            auto server = inProcess(storage);
            Bare bare(folders.at(i));
            const double t = firstFiltered(*server, repeat);
            if (i == 0)
                small = t;
            else
                ratio(QStringLiteral("first_packet_filter_%1").arg(sizes.at(i)), t, small, 2,
                      QStringLiteral("ms at %1 rows vs at 1,000 rows").arg(sizes.at(i)));
            counts(*server, bare, sizes.at(i), repeat);
        }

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
            fetchAll(storage, bare, mid, std::min(repeat, 3));
        }
    } catch (const Exception &e) {
        out << "failed: " << e.message() << '\n';
        return 1;
    }
    return 0;
}

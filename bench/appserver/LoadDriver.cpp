// bench_appserver_load: N simulated workstations on loopback against a
// tessaro-appserver daemon on a fresh demo database. Each one opens the
// master, scrolls two packets, reopens its own candidate, changes and saves
// it, again and again for a bounded time. Prints requests per second, p50
// and p99 latency, errors and lost updates (a saved value the database does
// not hold at the end); exits 1 unless both counts are 0. After signing in
// and between two requests a workstation pauses for its user's think time
// (--think, a mean in ms, each pause drawn from half to one and a half of
// it); --think 0 sends back to back, which measures the server's queue
// rather than a workstation.
// Besides p99 over all requests it prints p99 after each workstation's first
// round, whose requests find nothing of the session ready yet.
//   bench_appserver_load [--clients N] [--seconds S] [--think MS] [--postgres]
#include "DaemonProcess.h"
#include "PostgresCluster.h"
#include "storage/PostgresDriver.h"

#include "core/Automation.h"
#include "core/Exception.h"
#include "data/Packet.h"
#include "transport/ClientLogin.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

using namespace tessaro;
using tessaro::server::test::DaemonProcess;

namespace {

const QString Company = QStringLiteral("OWJnez49");

// What a request does, for latency per kind.
enum Kind { Open, Packet, Count, Save, KindCount };
const char *const KindNames[KindCount] = { "open", "packet", "count", "save" };
// p99 targets in ms: packets under 50, a one-row save under 100; an open and
// a count are held to the save's.
const int KindTargets[KindCount] = { 100, 50, 100, 100 };

struct ClientResult {
    QList<qint64> latenciesUs;
    QList<qint64> byKind[KindCount];
    QList<qint64> warmByKind[KindCount]; // after the workstation's first round
    int errors = 0;
    QString firstError;
    QString number; // the candidate this client changes
    QString lastSaved; // the value it saved last
};

struct Server {
    QString host;
    quint16 port = 0;
    QString ticket;
};

// A user's pause between two requests.
class Think
{
public:
    Think(int meanMs, int seed)
        : m_meanMs(meanMs)
        , m_random(quint32(seed))
    {
    }
    void pause()
    {
        if (m_meanMs <= 0)
            return;
        std::uniform_int_distribution<int> spread(m_meanMs / 2, m_meanMs + m_meanMs / 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(spread(m_random)));
    }

private:
    int m_meanMs;
    std::mt19937 m_random;
};

class Workstation
{
public:
    explicit Workstation(const Server &server)
        : m_connection(transport::ClientConnection::open(
            server.host, server.port, transport::Credentials { {}, {}, {}, server.ticket }))
        , m_server(m_connection->createObject(QStringLiteral("QSRV01S.Class1")))
    {
        m_server->call(QStringLiteral("Connect"), Variant::fromList({ "CNDI02", "KL", Company, Company, "1", "Y" }));
    }

    // One request, timed.
    template <typename F> auto timed(Kind kind, F &&request) -> decltype(request())
    {
        QElapsedTimer timer;
        timer.start();
        auto result = request();
        const qint64 us = timer.nsecsElapsed() / 1000;
        m_result.latenciesUs.append(us);
        m_result.byKind[kind].append(us);
        if (m_warm)
            m_result.warmByKind[kind].append(us);
        return result;
    }

    DataPacket open(const QString &condition, int count)
    {
        timed(Open, [&] {
            return m_server->call(QStringLiteral("AS_DataRequest"), QStringLiteral("pvdMain"),
                Variant::fromList({ condition, QString() }));
        });
        return Packets::decodePacket(timed(Packet,
            [&] { return m_server->call(QStringLiteral("AS_GetRecords"), QStringLiteral("pvdMain"), count, true); }));
    }

    void scroll(int count)
    {
        timed(Packet,
            [&] { return m_server->call(QStringLiteral("AS_GetRecords"), QStringLiteral("pvdMain"), count, false); });
    }

    // The record count the window shows for its last open.
    void count()
    {
        timed(Count, [&] { return m_server->call(QStringLiteral("GetRecCount")); });
    }

    // Changes the candidate's name and saves it; false when the server refused.
    bool save(const QString &number, const QString &name, Think &think)
    {
        const DataPacket current = open(QStringLiteral("TA001 = '%1'").arg(number), -1);
        think.pause();
        if (current.rows.size() != 1)
            throw Exception(QStringLiteral("candidate %1 not found").arg(number));
        DeltaRow row;
        row.kind = DeltaKind::Modify;
        row.oldValues = current.rows.at(0);
        row.newValues = Row(current.fields.size());
        for (int i = 0; i < current.fields.size(); ++i)
            if (current.fields.at(i).type == FieldType::DataSet)
                row.oldValues[i] = Variant();
        row.newValues[Packets::indexOf(current.fields, QStringLiteral("TA003"))] = name;
        Delta delta;
        delta.fields = current.fields;
        delta.rows = { row };
        const ApplyResult result = Packets::decodeApplyResult(timed(Save, [&] {
            return m_server->call(
                QStringLiteral("AS_ApplyUpdates"), QStringLiteral("pvdMain"), Packets::encode(delta), 0);
        }));
        if (!result.errors.isEmpty())
            throw Exception(result.errors.at(0).message);
        return true;
    }

    ClientResult &result() { return m_result; }
    void setWarm(bool warm) { m_warm = warm; }

private:
    bool m_warm = false;
    std::shared_ptr<transport::ClientConnection> m_connection;
    AutomationRef m_server;
    ClientResult m_result;
};

void runClient(const Server &server, const QString &number, int index, qint64 deadlineMs, int thinkMs,
    const QElapsedTimer &clock, ClientResult &out)
{
    out.number = number;
    Think think(thinkMs, index + 1);
    try {
        Workstation station(server);
        // Signing in is a request like any other: its user pauses after it
        // too, rather than all fifty asking for their first packet at once.
        think.pause();
        for (int round = 0; clock.elapsed() < deadlineMs; ++round) {
            station.setWarm(round > 0);
            try {
                station.open(QString(), 40);
                think.pause();
                station.count();
                think.pause();
                station.scroll(40);
                think.pause();
                station.scroll(40);
                think.pause();
                const QString name = QStringLiteral("L%1-%2").arg(index).arg(round);
                if (station.save(number, name, think))
                    station.result().lastSaved = name;
            } catch (const Exception &e) {
                if (station.result().errors++ == 0)
                    station.result().firstError = e.message();
            }
            think.pause();
        }
        out = station.result();
        out.number = number;
    } catch (const Exception &e) {
        out.errors++;
        out.firstError = e.message();
    }
}

qint64 percentile(QList<qint64> &sorted, double p)
{
    if (sorted.isEmpty())
        return 0;
    return sorted.at(std::min<qsizetype>(sorted.size() - 1, qsizetype(p * double(sorted.size()))));
}

struct LoadResult {
    double requestsPerSecond = 0;
    int errors = 0;
    int lost = 0;
    bool ran = false;
};

// The company database's write-ahead log on SQLite (empty elsewhere): its
// size after the first second of a run and at its end.
QString g_walFile;

qint64 walSize()
{
    return QFileInfo(g_walFile).size();
}

// 50 (or --clients) workstations over `servers` for `seconds`; prints the figures.
LoadResult runLoad(const QList<Server> &servers, int clients, int seconds, int thinkMs, QTextStream &out)
{
    LoadResult load;
    QStringList numbers;
    try {
        Workstation probe(servers.first());
        const DataPacket all = probe.open(QString(), -1);
        const int ta001 = Packets::indexOf(all.fields, QStringLiteral("TA001"));
        for (int i = 0; i < all.rows.size() && numbers.size() < clients; ++i)
            numbers << all.rows.at(i).at(ta001).toString();
    } catch (const Exception &e) {
        out << "cannot read the candidates: " << e.message() << '\n';
        return load;
    }

    std::vector<ClientResult> results(static_cast<size_t>(clients));
    QElapsedTimer clock;
    clock.start();
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back(runClient, std::cref(servers.at(i % servers.size())), numbers.value(i % numbers.size()), i,
            seconds * 1000LL, thinkMs, std::cref(clock), std::ref(results[size_t(i)]));
    qint64 walEarly = -1;
    if (!g_walFile.isEmpty()) {
        // One second into the saves: logging in fifty workstations takes a
        // while, and the log is empty until the first save.
        while (walSize() == 0 && clock.elapsed() < seconds * 1000LL)
            QThread::msleep(20);
        QThread::msleep(1000);
        walEarly = walSize();
    }
    for (std::thread &t : threads)
        t.join();
    const double elapsed = double(clock.elapsed()) / 1000.0;

    // Lost updates: the last value each workstation saved must be the stored one.
    QList<qint64> latencies;
    QList<qint64> byKind[KindCount];
    QList<qint64> warmByKind[KindCount];
    QString firstError;
    try {
        Workstation checker(servers.first());
        for (const ClientResult &r : results) {
            load.errors += r.errors;
            latencies += r.latenciesUs;
            for (int k = 0; k < KindCount; ++k) {
                byKind[k] += r.byKind[k];
                warmByKind[k] += r.warmByKind[k];
            }
            if (firstError.isEmpty())
                firstError = r.firstError;
            if (r.lastSaved.isEmpty())
                continue;
            const DataPacket stored = checker.open(QStringLiteral("TA001 = '%1'").arg(r.number), -1);
            const int ta003 = Packets::indexOf(stored.fields, QStringLiteral("TA003"));
            if (stored.rows.size() != 1 || stored.rows.at(0).at(ta003).toString() != r.lastSaved)
                ++load.lost;
        }
    } catch (const Exception &e) {
        out << "cannot check the saved values: " << e.message() << '\n';
        return load;
    }

    std::sort(latencies.begin(), latencies.end());
    load.requestsPerSecond = double(latencies.size()) / elapsed;
    load.ran = true;
    out << "daemons " << servers.size() << ", clients " << clients << ", think " << thinkMs << " ms, "
        << QString::number(elapsed, 'f', 1) << " s, requests " << latencies.size() << ", requests/s "
        << QString::number(load.requestsPerSecond, 'f', 0) << '\n'
        << "latency p50 " << QString::number(double(percentile(latencies, 0.50)) / 1000.0, 'f', 2) << " ms, p99 "
        << QString::number(double(percentile(latencies, 0.99)) / 1000.0, 'f', 2) << " ms\n"
        << "errors " << load.errors << ", lost updates " << load.lost << '\n';
    // A session's first requests load what later ones find ready.
    out << "after each workstation's first round, p99";
    for (int k = 0; k < KindCount; ++k) {
        std::sort(warmByKind[k].begin(), warmByKind[k].end());
        out << ' ' << KindNames[k] << ' ' << QString::number(double(percentile(warmByKind[k], 0.99)) / 1000.0, 'f', 1)
            << " ms";
    }
    out << '\n';
    for (int k = 0; k < KindCount; ++k) {
        std::sort(byKind[k].begin(), byKind[k].end());
        out << "p99 " << KindNames[k] << ": " << QString::number(double(percentile(byKind[k], 0.99)) / 1000.0, 'f', 1)
            << " ms (target " << KindTargets[k] << " ms)\n";
    }
    // Browses that hold no snapshot between requests let the log start over.
    if (walEarly >= 0) {
        const qint64 walLate = walSize();
        out << "write-ahead log one second into the saves " << walEarly / 1024 << " KiB, at the end " << walLate / 1024 << " KiB\n"
            << "ratio wal_after_load: " << QString::number(double(walLate) / double(qMax<qint64>(walEarly, 4096)), 'f', 2)
            << " (target 4)\n";
    }
    // Without think time the saves queue for the writer: what waiting costs.
    if (thinkMs == 0)
        out << "p99 save_back_to_back: " << QString::number(double(percentile(byKind[Save], 0.99)) / 1000.0, 'f', 1)
            << " ms (target " << KindTargets[Save] << " ms)\n";
    if (!firstError.isEmpty())
        out << "first error: " << firstError << '\n';
    out.flush();
    return load;
}

// Logs in at each server with the demo password; the login connections are
// kept open in `logins`, since a ticket lives as long as its login does.
bool logIn(QList<Server> &servers, std::vector<std::shared_ptr<transport::ClientConnection>> &logins, QTextStream &out)
{
    for (Server &server : servers) {
        try {
            logins.push_back(transport::ClientConnection::open(server.host, server.port,
                transport::Credentials { Company, QStringLiteral("KL"), QStringLiteral("kl-demo"), {} }));
            server.ticket = logins.back()->session().ticket;
        } catch (const Exception &e) {
            out << "cannot log in at " << server.host << ':' << server.port << ": " << e.message() << '\n';
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption clientsOption(QStringLiteral("clients"), QStringLiteral("Simulated workstations."),
        QStringLiteral("N"), QStringLiteral("50"));
    const QCommandLineOption secondsOption(
        QStringLiteral("seconds"), QStringLiteral("How long they work."), QStringLiteral("S"), QStringLiteral("10"));
    const QCommandLineOption thinkOption(QStringLiteral("think"),
        QStringLiteral("Mean pause of a workstation between requests, in ms (0: none)."), QStringLiteral("MS"),
        QStringLiteral("500"));
    const QCommandLineOption postgresOption(
        QStringLiteral("postgres"), QStringLiteral("Store in a throwaway PostgreSQL cluster instead of SQLite."));
    const QCommandLineOption daemonsOption(QStringLiteral("daemons"), QStringLiteral("Daemons on the same data."),
        QStringLiteral("N"), QStringLiteral("1"));
    const QCommandLineOption compareOption(
        QStringLiteral("compare"), QStringLiteral("Run on one daemon, then on two, and print the ratio."));
    const QCommandLineOption serversOption(QStringLiteral("servers"),
        QStringLiteral("Daemons already running, HOST:PORT,... (demo data)."), QStringLiteral("LIST"));
    parser.addOptions(
        { clientsOption, secondsOption, thinkOption, postgresOption, daemonsOption, compareOption, serversOption });
    parser.process(app);
    const int clients = std::max(1, parser.value(clientsOption).toInt());
    const int seconds = std::max(1, parser.value(secondsOption).toInt());
    const int thinkMs = std::max(0, parser.value(thinkOption).toInt());
    QTextStream out(stdout);

    if (parser.isSet(serversOption)) {
        QList<Server> servers;
        for (const QString &item : parser.value(serversOption).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const int colon = int(item.lastIndexOf(QLatin1Char(':')));
            bool ok = false;
            const int port = colon > 0 ? item.mid(colon + 1).toInt(&ok) : 0;
            if (!ok || port < 1 || port > 65535) {
                out << "not HOST:PORT: " << item << '\n';
                return 2;
            }
            servers.append({ item.left(colon).trimmed(), quint16(port), {} });
        }
        std::vector<std::shared_ptr<transport::ClientConnection>> logins;
        if (servers.isEmpty() || !logIn(servers, logins, out))
            return 1;
        const LoadResult load = runLoad(servers, clients, seconds, thinkMs, out);
        return load.ran && load.errors == 0 && load.lost == 0 ? 0 : 1;
    }

    QTemporaryDir dir;
    QString storageSection = QStringLiteral("Driver=sqlite\nFolder=%1").arg(dir.filePath(QStringLiteral("db")));
    if (parser.isSet(postgresOption)) {
        QString whyNot;
        tessaro::server::test::PostgresCluster *cluster = tessaro::server::test::PostgresCluster::instance(&whyNot);
        if (!cluster) {
            out << "no PostgreSQL: " << whyNot << '\n';
            return 1;
        }
        // The demo seed: 300 candidates, the demo passwords.
        const tessaro::server::PostgresSettings pg
            = cluster->newDatabase(QStringLiteral(TESSARO_SOURCE_DATA_DIR "/seed/demo.ini"));
        storageSection = QStringLiteral("Driver=postgres\nHost=%1\nPort=%2\nDatabase=%3\nUser=%4")
                             .arg(pg.host)
                             .arg(pg.port)
                             .arg(pg.database, pg.user);
    } else {
        g_walFile = dir.filePath(QStringLiteral("db/") + Company + QStringLiteral(".sqlite-wal"));
        QProcess init;
        init.start(QStringLiteral(TESSARO_APPSERVER_BIN),
            { QStringLiteral("--init-db"), dir.filePath(QStringLiteral("db")), QStringLiteral("--candidates"),
                QString::number(std::max(300, clients)) });
        if (!init.waitForFinished(120'000) || init.exitCode() != 0) {
            out << "cannot create the demo database: " << init.readAllStandardError() << '\n';
            return 1;
        }
    }

    // Each daemon in a folder of its own, all on the same data.
    const int most = parser.isSet(compareOption) ? 2 : std::max(1, parser.value(daemonsOption).toInt());
    std::vector<std::unique_ptr<QTemporaryDir>> folders;
    std::vector<std::unique_ptr<DaemonProcess>> daemons;
    QList<Server> servers;
    for (int i = 0; i < most; ++i) {
        folders.push_back(std::make_unique<QTemporaryDir>());
        daemons.push_back(std::make_unique<DaemonProcess>(folders.back()->path(), storageSection));
        if (!daemons.back()->start()) {
            out << "cannot start a daemon: " << daemons.back()->error() << '\n';
            return 1;
        }
        servers.append({ QStringLiteral("127.0.0.1"), daemons.back()->port(), {} });
    }
    std::vector<std::shared_ptr<transport::ClientConnection>> logins;
    if (!logIn(servers, logins, out))
        return 1;

    int status = 0;
    if (parser.isSet(compareOption)) {
        const LoadResult one = runLoad(servers.mid(0, 1), clients, seconds, thinkMs, out);
        const LoadResult two = runLoad(servers, clients, seconds, thinkMs, out);
        if (one.ran && two.ran && one.requestsPerSecond > 0)
            out << "ratio two_daemons: " << QString::number(two.requestsPerSecond / one.requestsPerSecond, 'f', 2)
                << " (target 1.3)\n";
        status = one.ran && two.ran && one.errors + two.errors + one.lost + two.lost == 0 ? 0 : 1;
    } else {
        const LoadResult load = runLoad(servers, clients, seconds, thinkMs, out);
        status = load.ran && load.errors == 0 && load.lost == 0 ? 0 : 1;
    }
    logins.clear();
    for (auto &daemon : daemons)
        daemon->terminate();
    return status;
}

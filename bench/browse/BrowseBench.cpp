// The browse grid of the module over the master dataset, against embedded
// demo databases of 1,000 and 1,000,000 candidates: first paint (open by a
// condition, lay out, paint), then paging down to the end of the fetched
// rows packet by packet (each page-down that reaches the end fetches one
// packet and paints), and the process's memory as rows are fetched.
// Databases are made once under build-bench/master-data/ (or
// $TESSARO_BENCH_DATA), shared with bench_master, and reused.
#include "controls/BrowseGrid.h"
#include "controls/FDBGrid.h"
#include "datamodules/SingleCD.h"
#include "objects/Registration.h"
#include "objects/ServerDataModule.h"
#include "seed/DatabaseSetup.h"
#include "session/Brokers.h"
#include "storage/Storage.h"

#include "core/Automation.h"
#include "data/ClientDataSet.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <algorithm>
#include <cstdio>
#include <unistd.h>

using namespace tessaro;

namespace {

class CurrencyCounter : public AutomationObject
{
public:
    Variant invoke(const QString &, VariantList &) override
    {
        return Variant::fromList({ Variant::fromList({ QStringLiteral("RMB"), 4, 2, 4, 2 }) });
    }
    Variant getProperty(const QString &) override { return {}; }
    void setProperty(const QString &, const Variant &) override { }
};

class Manager : public AutomationObject
{
public:
    Variant invoke(const QString &member, VariantList &) override
    {
        if (member.compare(QLatin1String("Com_Counter"), Qt::CaseInsensitive) == 0)
            return Variant(AutomationRef(std::make_shared<CurrencyCounter>()));
        return {};
    }
    Variant getProperty(const QString &name) override
    {
        VariantList none;
        return invoke(name, none);
    }
    void setProperty(const QString &, const Variant &) override { }
};

QString dataFolder(int candidates)
{
    QString base = qEnvironmentVariable("TESSARO_BENCH_DATA");
    if (base.isEmpty())
        base = QCoreApplication::applicationDirPath() + QStringLiteral("/../master-data");
    const QString folder = QDir(base).filePath(QString::number(candidates));
    if (QFile::exists(QDir(folder).filePath(QStringLiteral("OWJnez49.sqlite"))))
        return folder;
    QDir().mkpath(folder);
    std::printf("making %d candidates in %s ...\n", candidates, qPrintable(folder));
    std::fflush(stdout);
    auto storage = server::openSqliteStorage(folder);
    server::DatabaseSetup::Options options;
    options.dataFolder = QStringLiteral(TESSARO_SOURCE_DATA_DIR);
    options.candidateCount = candidates;
    server::DatabaseSetup(*storage, options).run();
    return folder;
}

double msSince(const QElapsedTimer &t)
{
    return double(t.nsecsElapsed()) / 1e6;
}

double median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0.0 : v.at(v.size() / 2);
}

// Resident memory of the process in KiB.
qint64 residentKiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = statm.readAll().split(' ');
    return parts.size() > 1 ? parts.at(1).toLongLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

struct Module {
    std::shared_ptr<server::Storage> storage;
    std::shared_ptr<server::ServerDataModule> server;
    TBrokers brokers { nullptr };
    TdmSingle dm { nullptr };

    explicit Module(const QString &folder)
        : storage(server::openSqliteStorage(folder))
        , server(std::make_shared<server::ServerDataModule>(storage))
    {
        server->call(
            QStringLiteral("Connect"), Variant::fromList({ "CNDI02", "KL", "OWJnez49", "OWJnez49", "1", "Y" }));
        brokers.SetUserId(QStringLiteral("KL"));
        brokers.SetCompanyId(QStringLiteral("OWJnez49"));
        brokers.SetDatabaseName(QStringLiteral("OWJnez49"));
        brokers.SetProgramCode(QStringLiteral("CNDI02"));
        brokers.SetServiceSwitches(TBrokers::ssCounter);
        brokers.SetHostManager(Variant(AutomationRef(std::make_shared<Manager>())));
        brokers.AttachServices();
        brokers.SetSystemSetting(QStringLiteral("SYS003"), QStringLiteral("RMB"));
        brokers.SetServerSettingsText(server->call(QStringLiteral("SvrData")).toString());
        dm.SetBrokers(&brokers);
        dm.SetDateOrder(1);
        dm.SetDateSeparator(QStringLiteral("/"));
        dm.cdsMain()->setProviderName(QStringLiteral("pvdMain"));
        dm.AttachAppServer(server);
    }
};

struct Run {
    double firstPaint = 0;
    double perPacket = 0; // median over the packets paged through
    double earlyPacket = 0; // median of the first ten
    double latePacket = 0; // median of the last ten
    int packets = 0;
    int rows = 0;
    qint64 firstPaintKiB = 0; // memory added by opening and the first paint
    qint64 pagedKiB = 0; // memory added by paging
};

Run browse(int candidates, int maxPackets)
{
    Module m(dataFolder(candidates));
    m.dm.OpenMaster();
    TFDBGrid grid;
    grid.setObjectName(QStringLiteral("gdHead"));
    grid.resize(1280, 800);
    TBrowseGrid behaviour(&grid, {});
    behaviour.TitleSortEnabled = true;
    grid.SetDataSource(m.dm.dsMain());
    grid.show();
    QCoreApplication::processEvents();

    Run run;
    const qint64 before = residentKiB();
    QElapsedTimer t;
    t.start();
    m.dm.OpenByCondition(m.dm.cdsMain(), QStringLiteral("CNDTA.TA001 <> ''"), QStringLiteral("TA001"));
    QCoreApplication::processEvents(); // the view's layout and its own fetch check
    grid.grab();
    run.firstPaint = msSince(t);
    run.firstPaintKiB = residentKiB() - before;
    const qint64 opened = residentKiB();

    ClientDataSet *main = m.dm.cdsMain();
    QList<double> times;
    QScrollBar *bar = grid.verticalScrollBar();
    while (run.packets < maxPackets && !main->allFetched()) {
        const int rowsBefore = main->recordCount();
        t.restart();
        // Page down until the end of the fetched rows brings the next packet.
        while (main->recordCount() == rowsBefore && !main->allFetched()) {
            bar->setValue(qMin(bar->value() + bar->pageStep(), bar->maximum()));
            QCoreApplication::processEvents();
        }
        grid.grab();
        times << msSince(t);
        ++run.packets;
    }
    run.rows = main->recordCount();
    run.pagedKiB = residentKiB() - opened;
    run.perPacket = median(times);
    run.earlyPacket = median(times.mid(0, 10));
    run.latePacket = median(times.mid(qMax(0, int(times.size()) - 10)));
    std::printf("candidates %7d: first paint %8.2f ms (+%lld KiB); %d packets paged to %d rows: %.3f ms a packet "
                "(first ten %.3f, last ten %.3f), +%lld KiB (%.0f bytes a row)\n",
        candidates, run.firstPaint, qlonglong(run.firstPaintKiB), run.packets, run.rows, run.perPacket, run.earlyPacket,
        run.latePacket, qlonglong(run.pagedKiB), run.rows > 0 ? double(run.pagedKiB) * 1024.0 / run.rows : 0.0);
    std::fflush(stdout);
    return run;
}

// The same rows fetched packet by packet without a grid: what the rows alone cost.
double datasetBytesPerRow(int candidates)
{
    Module m(dataFolder(candidates));
    m.dm.OpenMaster();
    m.dm.OpenByCondition(m.dm.cdsMain(), QStringLiteral("CNDTA.TA001 <> ''"), QStringLiteral("TA001"));
    ClientDataSet *main = m.dm.cdsMain();
    const int first = main->recordCount();
    const qint64 opened = residentKiB();
    while (main->getNextPacket() > 0) { }
    const int rows = main->recordCount() - first;
    const double bytes = rows > 0 ? double(residentKiB() - opened) * 1024.0 / rows : 0.0;
    std::printf("candidates %7d without a grid: %d rows fetched, %.0f bytes a row\n", candidates, rows, bytes);
    std::fflush(stdout);
    return bytes;
}

void ratioLine(const char *name, double measured, double target)
{
    std::printf("ratio %s: %.2f (target %.1f)\n", name, measured, target);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // bench_browse [small large [packets]]: by default 1,000 against 1,000,000 candidates, 1,000 packets.
    const int small = argc > 2 ? QByteArray(argv[1]).toInt() : 1000;
    const int large = argc > 2 ? QByteArray(argv[2]).toInt() : 1000000;
    const int packets = argc > 3 ? QByteArray(argv[3]).toInt() : 1000;

    // The rows alone first, while the heap is fresh; then a warm-up run, so
    // that the first measured one does not pay for fonts and caches.
    const double rowsAlone = datasetBytesPerRow(small);
    browse(small, 5);
    const Run base = browse(small, packets);
    const Run big = browse(large, packets);

    ratioLine("browse_first_paint", big.firstPaint / base.firstPaint, 2.0);
    ratioLine("browse_packet", big.perPacket / base.perPacket, 2.0);
    ratioLine("browse_late_packet", big.latePacket / qMax(big.earlyPacket, 1e-6), 2.0);
    // Opening the large table costs about what the small one does; paging
    // costs by the rows fetched, whatever the table's size.
    // Below a megabyte the resident size says little: it counts as one.
    ratioLine("browse_first_paint_memory",
        double(qMax<qint64>(big.firstPaintKiB, 1024)) / double(qMax<qint64>(base.firstPaintKiB, 1024)), 2.0);
    // Paging a million-row table costs per fetched row what the rows alone cost.
    const double bigRow = big.rows > 0 ? double(qMax<qint64>(big.pagedKiB, 1)) * 1024.0 / big.rows : 0;
    if (rowsAlone > 0)
        ratioLine("browse_memory_per_row", bigRow / rowsAlone, 2.0);
    return 0;
}

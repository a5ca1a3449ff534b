// The browse grid of the module over the master dataset, against embedded
// demo databases of 1,000 and 1,000,000 candidates: first paint (open by a
// condition, lay out, paint), then paging down to the end of the fetched
// rows packet by packet (each page-down that reaches the end fetches one
// packet and paints), and the process's memory as rows are fetched.
// Databases are made once under build-bench/master-data/ (or
// $TESSARO_BENCH_DATA), shared with bench_master, and reused.
#include "MasterDemo.h"

#include "controls/BrowseGrid.h"
#include "controls/FDBGrid.h"

#include "data/ClientDataSet.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <cstdio>

using namespace tessaro;
using namespace tessaro::bench;

namespace {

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
    MasterModule m(dataFolder(candidates));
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
    MasterModule m(dataFolder(candidates));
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

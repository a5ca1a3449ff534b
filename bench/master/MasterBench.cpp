// The master dataset opened by a condition through TdmSingle against
// embedded demo databases of 1,000, 100,000 and 1,000,000 candidates:
// the first packet at each size, a late packet against an early one, the
// matching row count, and the display cost of date and money cells against
// plain text cells. Databases are made once under build-bench/master-data/
// (or $TESSARO_BENCH_DATA) and reused.
#include "MasterDemo.h"

#include "data/ClientDataSet.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>

using namespace tessaro;
using namespace tessaro::bench;

namespace {

// Opens the master under `condition`, timed by `t` (started here): when the
// first packet was there (the after-open step starts) and when the open returned.
struct OpenTimes {
    double first = 0;
    double returned = 0;
};

OpenTimes timedOpen(MasterModule &m, const QString &condition, QElapsedTimer &t)
{
    OpenTimes times;
    const DataSetNotify afterOpen = m.dm.cdsMain()->handler(DataSetEvent::AfterOpen);
    m.dm.cdsMain()->setHandler(DataSetEvent::AfterOpen, [&](ClientDataSet &d) {
        times.first = msSince(t);
        afterOpen(d);
    });
    t.start();
    m.dm.OpenByCondition(m.dm.cdsMain(), condition, QStringLiteral("TA001"));
    times.returned = msSince(t);
    m.dm.cdsMain()->setHandler(DataSetEvent::AfterOpen, afterOpen);
    return times;
}

// The window shows the first packet when the open returns; the count of an
// unindexed condition (every row read) now follows on the server's own
// thread. Ratio: time until the packet is shown over the first packet
// alone (1 when the count holds nothing up; first packet + count before).
void firstPacketWithCount(MasterModule &m)
{
    const QString condition = QStringLiteral("CNDTA.TA009 = '1'");
    QList<double> shown, alone, counted;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer t;
        const OpenTimes open = timedOpen(m, condition, t);
        shown << open.returned;
        alone << open.first;
        m.dm.TotalCount();
        counted << msSince(t);
    }
    std::printf("unindexed condition at 1,000,000: first packet %.2f ms, shown after %.2f ms, count there after "
                "%.2f ms (%lld rows)\n",
        median(alone), median(shown), median(counted), qlonglong(m.dm.TotalCount()));
    std::fflush(stdout);
    ratioLine("first_packet_with_count_1m", median(shown) / median(alone), 1.2);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    // Sizes may be named on the command line (bench_master 100000); the ratios need all three.
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << QByteArray(argv[i]).toInt();
    if (sizes.isEmpty())
        sizes = { 1000, 100000, 1000000 };
    QList<double> firstPacket;
    double early = 0, late = 0;
    for (int n : sizes) {
        MasterModule m(dataFolder(n));
        m.dm.OpenMaster();
        QElapsedTimer t;
        const OpenTimes open = timedOpen(m, QStringLiteral("CNDTA.TA001 <> ''"), t);
        const double first = open.first;
        const double whole = open.returned;
        firstPacket << first;
        std::printf("candidates %7d: first packet %8.2f ms (%d rows), with TotalCount %8.2f ms, TotalCount %lld\n", n,
            first, m.dm.cdsMain()->recordCount(), whole, qlonglong(m.dm.TotalCount()));
        std::fflush(stdout);

        if (n == 1000000) {
            QList<double> earlyTimes, lateTimes;
            for (int packet = 2; packet <= 1010; ++packet) {
                t.restart();
                m.dm.cdsMain()->getNextPacket();
                const double ms = msSince(t);
                if (packet <= 12)
                    earlyTimes << ms;
                if (packet >= 1000)
                    lateTimes << ms;
            }
            early = median(earlyTimes);
            late = median(lateTimes);
            std::printf("packets of %d rows: early %.3f ms, packet 1000 %.3f ms\n", m.dm.cdsMain()->packetRecords(),
                early, late);
            firstPacketWithCount(m);
        }

        if (n == 100000) {
            // 100,000 cells of each kind over 50,000 fetched rows.
            ClientDataSet *main = m.dm.cdsMain();
            m.dm.RegisterCurrencyFields(nullptr, TdmBase::cdtMoney, QStringLiteral("cdsMain:TA012,TA046"));
            m.dm.ApplyLocalCurrency();
            m.dm.BindFieldKind(main->fieldByName(QStringLiteral("TA002")), TdmVoredir::fkDate);
            m.dm.InstallTextConversion();
            while (main->recordCount() < 50000 && main->getNextPacket() > 0) { }
            auto cells = [main](const char *a, const char *b) {
                Field &fa = main->fieldByName(QLatin1String(a));
                Field &fb = main->fieldByName(QLatin1String(b));
                qsizetype chars = 0;
                QElapsedTimer timer;
                timer.start();
                for (int row = 0; row < 50000; ++row) {
                    ClientDataSet::RowPeek peek(*main, row);
                    chars += fa.displayText().size() + fb.displayText().size();
                }
                const double ms = msSince(timer);
                return chars > 0 ? ms : ms;
            };
            double plain = 1e300, typed = 1e300, dates = 1e300, money = 1e300;
            for (int round = 0; round < 3; ++round) {
                plain = std::min(plain, cells("TA001", "TA003"));
                typed = std::min(typed, cells("TA002", "TA012"));
                dates = std::min(dates, cells("TA002", "TA002"));
                money = std::min(money, cells("TA012", "TA046"));
            }
            std::printf(
                "100000 cells: plain text %.2f ms, date and money %.2f ms (dates alone %.2f, money alone %.2f)\n",
                plain, typed, dates, money);
            std::fflush(stdout);
            ratioLine("master_display_cells", typed / plain, 2.0);
        }
    }
    if (early > 0)
        ratioLine("master_late_packet", late / early, 2.0);
    if (sizes.first() == 1000 && sizes.last() == 1000000)
        ratioLine("master_first_packet", firstPacket.constLast() / firstPacket.constFirst(), 2.0);
    return 0;
}

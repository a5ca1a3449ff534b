// A condition from the condition builder on a non-key text column (the
// name contains a character; no index) against the key-ordered open, through
// TdmSingle on embedded demo databases of 100,000 and 1,000,000 candidates:
// the first packet and the matching row count of each. Databases are made
// once under build-bench/master-data/ (or $TESSARO_BENCH_DATA) and reused.
#include "MasterDemo.h"

#include "data/ClientDataSet.h"
#include "query/QBEText.h"
#include "query/RecordInfo.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>

using namespace tessaro;
using namespace tessaro::bench;

namespace {

struct Timing {
    double firstPacket = 0;
    double count = 0;
    qint64 rows = 0;
};

// Opens by the condition: the first packet is there when the after-open step
// starts, which then asks for the count.
Timing openBy(MasterModule &m, const QString &condition)
{
    Timing timing;
    ClientDataSet *main = m.dm.cdsMain();
    QElapsedTimer t;
    const DataSetNotify afterOpen = main->handler(DataSetEvent::AfterOpen);
    main->setHandler(DataSetEvent::AfterOpen, [&](ClientDataSet &d) {
        timing.firstPacket = msSince(t);
        afterOpen(d);
    });
    t.start();
    m.dm.OpenByCondition(main, condition, QStringLiteral("TA001"));
    // The after-open step asks the server for the count.
    timing.count = msSince(t) - timing.firstPacket;
    main->setHandler(DataSetEvent::AfterOpen, afterOpen);
    timing.rows = m.dm.TotalCount();
    return timing;
}

Timing best(MasterModule &m, const QString &condition)
{
    Timing result;
    for (int round = 0; round < 3; ++round) {
        const Timing t = openBy(m, condition);
        if (round == 0 || t.firstPacket < result.firstPacket)
            result.firstPacket = t.firstPacket;
        if (round == 0 || t.count < result.count)
            result.count = t.count;
        result.rows = t.rows;
    }
    return result;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QList<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes << QByteArray(argv[i]).toInt();
    if (sizes.isEmpty())
        sizes = { 100000, 1000000 };

    // The grid row a user fills in: the name contains one character.
    TRecordInfoList fields;
    auto name = std::make_unique<TRecordInfo>();
    name->Label = QStringLiteral("姓名");
    name->Expression = QStringLiteral("CNDTA.TA003");
    fields.Add(QStringLiteral("TA003"), std::move(name));
    const QString condition = QBEText::GridCondition(
        { { QStringLiteral("姓名"), QStringLiteral("包含"), QStringLiteral("明"), QStringLiteral("AND") } }, fields,
        QBEText::DefaultOperators(), {});
    std::printf("condition:%s\n", qPrintable(condition));

    for (int n : sizes) {
        MasterModule m(dataFolder(n));
        m.dm.OpenMaster();
        const Timing keyed = best(m, QStringLiteral("CNDTA.TA001 <> ''"));
        const Timing named = best(m, condition);
        std::printf("candidates %7d: key-ordered first packet %8.2f ms, count %8.2f ms (%lld rows)\n", n,
            keyed.firstPacket, keyed.count, qlonglong(keyed.rows));
        std::printf("candidates %7d: name condition first packet %8.2f ms, count %8.2f ms (%lld rows)\n", n,
            named.firstPacket, named.count, qlonglong(named.rows));
        std::fflush(stdout);
        const QByteArray suffix = QByteArray::number(n);
        ratioLine(("query_condition_first_packet_" + suffix).constData(), named.firstPacket / keyed.firstPacket, 5.0);
        ratioLine(("query_condition_count_" + suffix).constData(), named.count / keyed.count, 10.0);
    }
    return 0;
}

// Conditions from the condition builder through TdmSingle on embedded demo
// databases of 1,000 and 1,000,000 candidates (or the sizes given), each
// beside the window's real open (no condition): the first packet and the
// row count the window asks for after it.
//  - The name contains one character: matches within the first rows.
//  - The searched columns (name, identity card, telephone), each equal to,
//    starting with and containing a value held only by the last rows, and
//    one held by none: their time at the largest size over their time at
//    1,000 rows (the baseline), worst of all.
// Then, at the largest size, the same once more with the database's pages
// dropped from the page cache first (cold), beside the warm figures.
// Databases are made once under build-bench/master-data/ (or
// $TESSARO_BENCH_DATA) and reused.
#include "MasterDemo.h"
#include "SearchedColumns.h"

#include "data/ClientDataSet.h"
#include "query/QBEText.h"
#include "query/RecordInfo.h"
#include "storage/Storage.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace tessaro;
using namespace tessaro::bench;

namespace {

const QString Company = QStringLiteral("OWJnez49");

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

// Medians of `rounds` opens.
Timing measured(MasterModule &m, const QString &condition, int rounds = 5)
{
    QList<double> first, count;
    Timing result;
    for (int round = 0; round < rounds; ++round) {
        const Timing t = openBy(m, condition);
        first.append(t.firstPacket);
        count.append(t.count);
        result.rows = t.rows;
    }
    result.firstPacket = median(first);
    result.count = median(count);
    return result;
}

struct Search {
    QString label; // what the line says
    QString condition; // as the condition builder writes it
};

// The grid rows a clerk fills in, built by the condition builder.
QList<Search> searches()
{
    TRecordInfoList fields;
    const struct {
        const char *field;
        const char *label;
    } columns[] = { { "TA003", "姓名" }, { "TA008", "身份证号" }, { "TA015", "联络电话一" } };
    for (const auto &c : columns) {
        auto info = std::make_unique<TRecordInfo>();
        info->Label = QString::fromUtf8(c.label);
        info->Expression = QStringLiteral("CNDTA.") + QLatin1String(c.field);
        fields.Add(QLatin1String(c.field), std::move(info));
    }
    const struct {
        const char *op;
        const char *word;
    } operators[] = { { "等于", "equals" }, { "起始于", "starts with" }, { "包含", "contains" } };
    QList<Search> result;
    for (const tessaro::bench::SearchedValue &v : tessaro::bench::SearchedValues) {
        const char *texts[] = { v.equal, v.start, v.inside };
        for (int o = 0; o < 3; ++o) {
            const QString condition
                = QBEText::GridCondition({ { QString::fromUtf8(v.caption), QString::fromUtf8(operators[o].op),
                                             QString::fromUtf8(texts[o]), QStringLiteral("AND") } },
                    fields, QBEText::DefaultOperators(), {});
            result.append({ QStringLiteral("%1 %2 '%3' (%4)")
                                .arg(QString::fromUtf8(v.caption), QLatin1String(operators[o].word),
                                    QString::fromUtf8(texts[o]), QLatin1String(v.rows)),
                condition });
        }
    }
    return result;
}

void line(const QString &what, double ours, double baseline, const char *unit = "ms")
{
    std::printf("  %-60s %9.2f %s vs baseline %9.2f %s (%.2f)\n", qPrintable(what), ours, unit, baseline, unit,
        baseline > 0 ? ours / baseline : 0.0);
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
        sizes = { 1000, 1000000 };

    // The grid row a user fills in: the name contains one character.
    TRecordInfoList fields;
    auto name = std::make_unique<TRecordInfo>();
    name->Label = QStringLiteral("姓名");
    name->Expression = QStringLiteral("CNDTA.TA003");
    fields.Add(QStringLiteral("TA003"), std::move(name));
    const QString early = QBEText::GridCondition(
        { { QStringLiteral("姓名"), QStringLiteral("包含"), QStringLiteral("明"), QStringLiteral("AND") } }, fields,
        QBEText::DefaultOperators(), {});
    const QList<Search> searched = searches();

    QHash<int, QList<Timing>> bySize;
    for (int n : sizes) {
        const QString folder = dataFolder(n);
        {
            MasterModule m(folder);
            try {
                tessaro::bench::markLastRows(*m.storage, Company);
            } catch (const tessaro::Exception &e) {
                std::printf("cannot mark the last rows: %s\n", qPrintable(e.message()));
            }
        }
        MasterModule m(folder);
        m.dm.OpenMaster();
        const Timing open = measured(m, QString());
        const Timing named = measured(m, early);
        std::printf("== %d candidates (baseline: the window's open, no condition: first packet %.2f ms, count %.2f ms, "
                    "%lld rows)\n",
            n, open.firstPacket, open.count, qlonglong(open.rows));
        line(QStringLiteral("name contains '明' (early rows), first packet"), named.firstPacket, open.firstPacket);
        line(QStringLiteral("name contains '明' (%1 rows), count").arg(named.rows), named.count, open.count);
        const QByteArray suffix = QByteArray::number(n);
        ratioLine(("query_condition_first_packet_" + suffix).constData(), named.firstPacket / open.firstPacket, 5.0);
        ratioLine(("query_condition_count_" + suffix).constData(), named.count / open.count, 10.0);
        QList<Timing> &timings = bySize[n];
        for (const Search &s : searched)
            timings.append(measured(m, s.condition));
        std::fflush(stdout);
    }

    // Each searched condition at the largest size over the same at the smallest.
    const int small = sizes.first();
    const int large = sizes.last();
    if (large != small) {
        std::printf("== searched columns at %d candidates, baseline the same at %d\n", large, small);
        double worstFirst = 0, worstCount = 0;
        for (int i = 0; i < searched.size(); ++i) {
            const Timing &l = bySize[large].at(i);
            const Timing &s = bySize[small].at(i);
            line(searched.at(i).label + QStringLiteral(", first packet"), l.firstPacket, s.firstPacket);
            line(searched.at(i).label + QStringLiteral(", count (%1 rows)").arg(l.rows), l.count, s.count);
            worstFirst = qMax(worstFirst, l.firstPacket / s.firstPacket);
            worstCount = qMax(worstCount, l.count / s.count);
        }
        ratioLine("window_searched_1m_over_1k", worstFirst, 2.0);
        ratioLine("window_searched_count_1m_over_1k", worstCount, 20.0);
        std::fflush(stdout);

        // Cold: a fresh module for each, its database's pages dropped first.
        std::printf("== cold page cache at %d candidates, beside the warm figure\n", large);
        const QString folder = dataFolder(large);
        const auto cold = [&](const QString &condition) {
            MasterModule m(folder);
            m.dm.OpenMaster();
            tessaro::bench::dropPages(folder);
            return openBy(m, condition);
        };
        double coldFirst = 0, coldCount = 0;
        const Timing openCold = cold(QString());
        for (int i = 0; i < searched.size(); ++i) {
            const Timing c = cold(searched.at(i).condition);
            const Timing &w = bySize[large].at(i);
            std::printf("  %-60s cold first packet %8.2f ms (warm %8.2f), count %8.2f ms (warm %8.2f)\n",
                qPrintable(searched.at(i).label), c.firstPacket, w.firstPacket, c.count, w.count);
            coldFirst = qMax(coldFirst, c.firstPacket);
            coldCount = qMax(coldCount, c.count);
        }
        std::printf("cold open_first_packet_%d: %.2f ms, count %.2f ms\n", large, openCold.firstPacket, openCold.count);
        std::printf("cold searched_worst_first_packet_%d: %.2f ms, count %.2f ms\n", large, coldFirst, coldCount);
    }
    return 0;
}

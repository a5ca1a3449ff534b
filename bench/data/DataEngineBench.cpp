// Opening, scrolling, re-sorting, locating and applying on large client
// datasets. Rates are rows per second; peak_rss_mb is the process's peak
// resident memory when the benchmark ends.
#include "data/ClientDataSet.h"
#include "data/MemoryProvider.h"
#include "data/RemoteDataModule.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

using namespace tessaro;

namespace {

// TA001 is the key; FLAG is made the provider's version field by Server.
FieldDefs fields()
{
    return {{"TA001", FieldType::String, 11, FieldDef::Key, {}, {}},
            {"TA002", FieldType::String, 20, 0, {}, {}},
            {"TA003", FieldType::Integer, 0, 0, {}, {}},
            {"TA004", FieldType::String, 8, 0, {}, {}},
            {"TA005", FieldType::Float, 0, 0, {}, {}},
            {"FLAG", FieldType::Float, 0, 0, {}, {}}};
}

QList<Row> rows(int n)
{
    QList<Row> out;
    out.reserve(n);
    for (int i = 0; i < n; ++i) {
        // Names in a scrambled order so that sorting has work to do.
        const int scrambled = int((qint64(i) * 7919) % n);
        // Keys are zero-padded to eight digits, as in K00000012, so text order matches row order;
        // every row starts with FLAG 1.
        out.append({QStringLiteral("K%1").arg(i, 8, 10, QLatin1Char('0')),
                    QStringLiteral("名字%1").arg(scrambled), i % 90, QStringLiteral("20040506"), i * 1.5, 1});
    }
    return out;
}

struct Server {
    std::shared_ptr<RemoteDataModule> module = std::make_shared<RemoteDataModule>();
    std::shared_ptr<MemoryProvider> provider;
    // Each Server builds its n rows in memory once, outside any timed loop that reuses it.
    explicit Server(int n) : provider(std::make_shared<MemoryProvider>(fields(), rows(n)))
    {
        provider->setVersionField("FLAG");
        module->addProvider("pvdMain", provider);
    }
    void open(ClientDataSet &ds) const
    {
        ds.setAppServer(module);
        ds.setProviderName("pvdMain");
        ds.setPacketRecords(-1);
        ds.open();
    }
};

void peakMemory(benchmark::State &state)
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // On Linux ru_maxrss is in KiB, so dividing by 1024 gives MiB.
    state.counters["peak_rss_mb"] = double(usage.ru_maxrss) / 1024.0;
}

void rowsPerSecond(benchmark::State &state, qint64 rowsPerIteration)
{
    // kIsRate divides the total rows by the elapsed seconds, giving rows per second.
    state.counters["rows_per_s"] =
            benchmark::Counter(double(rowsPerIteration) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_Open(benchmark::State &state)
{
    const int n = int(state.range(0));
    Server server(n);
    for (auto _ : state) {
        // A new dataset on each iteration, so every iteration pays for a full open of n rows.
        ClientDataSet ds;
        server.open(ds);
        benchmark::DoNotOptimize(ds.recordCount());
    }
    rowsPerSecond(state, n);
    peakMemory(state);
}

void BM_Scroll(benchmark::State &state)
{
    const int n = int(state.range(0));
    Server server(n);
    ClientDataSet ds;
    server.open(ds);
    Field &name = ds.fieldByName("TA002");
    for (auto _ : state) {
        qint64 length = 0;
        // Reads each row's TA002 and sums the lengths, so every row's field is actually touched.
        for (ds.first(); !ds.eof(); ds.next())
            length += name.asString().size();
        benchmark::DoNotOptimize(length);
    }
    rowsPerSecond(state, n);
    peakMemory(state);
}

// range(1): the data code page (437 code points, 936 Chinese collation).
void BM_SortByText(benchmark::State &state)
{
    const int n = int(state.range(0));
    Server server(n);
    ClientDataSet ds;
    // The code page is set before open.
    ds.setDataCodePage(int(state.range(1)));
    server.open(ds);
    bool descending = false;
    ds.addIndexDef({"byNameDesc", "TA002", "", ixDescending});
    for (auto _ : state) {
        // Alternates between the descending index and the ascending field list, so each iteration
        // switches the order.
        if (descending)
            ds.setIndexName("byNameDesc");
        else
            ds.setIndexFieldNames("TA002");
        descending = !descending;
    }
    rowsPerSecond(state, n);
    peakMemory(state);
}

void BM_Locate(benchmark::State &state)
{
    const int n = int(state.range(0));
    Server server(n);
    ClientDataSet ds;
    server.open(ds);
    // The key of the row built last; each iteration first returns to the first row before locating
    // it.
    const QString last = QStringLiteral("K%1").arg(n - 1, 8, 10, QLatin1Char('0'));
    for (auto _ : state) {
        ds.first();
        if (!ds.locate("TA001", last))
            state.SkipWithError("key not found");
    }
    rowsPerSecond(state, n);
    peakMemory(state);
}

void BM_ApplyChangedRows(benchmark::State &state)
{
    // The table stays at 100,000 rows; range(0) sets only how many of them are changed.
    const int n = 100000, changed = int(state.range(0));
    for (auto _ : state) {
        // Building the server and opening the dataset are kept out of the timed part.
        state.PauseTiming();
        Server server(n);
        ClientDataSet ds;
        server.open(ds);
        state.ResumeTiming();
        // Edits that many consecutive rows starting at the first, setting FLAG to 2 on each.
        for (int i = 0; i < changed; ++i) {
            ds.edit();
            ds.fieldByName("TA003").setAsInteger(i);
            ds.fieldByName("FLAG").setAsInteger(2);
            ds.post();
            ds.next();
        }
        // A nonzero return marks the iteration as skipped with refused rows.
        if (ds.applyUpdates(0) != 0)
            state.SkipWithError("rows refused");
    }
    rowsPerSecond(state, changed);
    peakMemory(state);
}

} // namespace

BENCHMARK(BM_Open)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scroll)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortByText)->Args({10000, 437})->Args({100000, 437})->Args({100000, 936})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Locate)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ApplyChangedRows)->Arg(1000)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

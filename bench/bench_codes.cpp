// The municipality codes on the national-scale database: matching every
// locality to its municipality (read, match, and the two apart), the memory
// the matching keeps (the compiled-in table parsed and the map by locality),
// and what a lookup pays for the codes of its rows once the matching is made.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QCoreApplication>

#include "bench_support.h"
#include "zlvMunicipios.h"

namespace {

using zlv::municipios::LocalityCodes;

size_t heapInUse() {
    return mallinfo2().uordblks;
}

// Run first, in a process that has not parsed the table yet: the time and heap the
// parsed table and the matching of the national database keep, measured
// after the localities were read once (so the engine's page cache is
// already full and not counted).
void memory(benchmark::State &state) {
    struct Figures {
        double keptMb, rssGrowthMb, localities, unmatched, firstMs;
    };
    // Measured at the first repetition only: later ones find it all made.
    static const Figures figures = [] {
        zlv::Connection &c = bench::openShared();
        (void)zlv::municipios::readLocalities(c);
        const long rssBefore = bench::residentKb().first;
        const size_t before = heapInUse();
        const long long started = bench::monotonicNs();
        const std::shared_ptr<const LocalityCodes> codes = zlv::municipios::localityCodes(c);
        const double firstMs = static_cast<double>(bench::monotonicNs() - started) * 1e-6;
        const size_t after = heapInUse();
        const long rssAfter = bench::residentKb().first;
        return Figures{static_cast<double>(after - before) / (1024.0 * 1024.0),
                       (rssAfter - rssBefore) / 1024.0,
                       static_cast<double>(codes->size() + codes->unmatched().size()),
                       static_cast<double>(codes->unmatched().size()), firstMs};
    }();
    for (auto _ : state) benchmark::DoNotOptimize(figures.keptMb);
    state.counters["kept_MB"] = figures.keptMb;
    state.counters["rss_growth_MB"] = figures.rssGrowthMb;
    state.counters["localities"] = figures.localities;
    state.counters["unmatched"] = figures.unmatched;
    // The first lookup of a process: the table parsed, then the matching.
    state.counters["first_call_ms"] = figures.firstMs;
}

void readAndMatch(benchmark::State &state) {
    zlv::Connection &c = bench::openShared();
    for (auto _ : state) {
        const LocalityCodes codes = zlv::municipios::matchDatabase(c);
        benchmark::DoNotOptimize(codes.size());
    }
}

void matchOnly(benchmark::State &state) {
    zlv::Connection &c = bench::openShared();
    const QList<zlv::municipios::Locality> localities = zlv::municipios::readLocalities(c);
    for (auto _ : state) {
        const LocalityCodes codes = LocalityCodes::match(localities);
        benchmark::DoNotOptimize(codes.size());
    }
    state.counters["localities"] = static_cast<double>(localities.size());
}

// The floor of reading: the same statement on a raw handle, columns read.
void readFloor(benchmark::State &state) {
    sqlite3 *db = bench::openRaw();
    for (auto _ : state) {
        const auto rows = zlv::municipios::readLocalities(db);
        benchmark::DoNotOptimize(rows.size());
    }
}

// A lookup's share: the codes of one locality, the matching made.
void perLookup(benchmark::State &state) {
    zlv::Connection &c = bench::openShared();
    (void)zlv::municipios::localityCodes(c);
    qint64 n = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(zlv::municipios::codesOf(c, n));
        n = n % 11000 + 1;
    }
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Memory first, before anything has parsed the table.
    benchmark::RegisterBenchmark("codes/memory", memory)->Iterations(1);
    benchmark::RegisterBenchmark("codes/match_national", readAndMatch)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("codes/match_national@floor", readFloor)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("codes/match_only", matchOnly)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("codes/per_lookup", perLookup);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

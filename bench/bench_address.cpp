// The free-text address search on the national-scale database: the index
// build (time, peak resident set, file size), and the noisy query set that
// bench/address_queries.py makes from the same database (scripts/bench
// writes it beside the database): top-1 and top-5 accuracy, how often a
// street that does not exist is called exato, and the time per query (p50,
// p99) and per batch record.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QTemporaryDir>
#include <algorithm>
#include <memory>

#include "bench_support.h"
#include "zlvAddressIndex.h"
#include "zlvAddressSearch.h"

namespace {

struct Query {
    QString kind;
    qint64 seq = 0;
    QString text;
    QString street, locality;  // the expected street's name and locality
};

struct State {
    QTemporaryDir dir;
    QString index;
    double buildSeconds = 0;
    double buildPeakMb = 0;
    double sizeMb = 0;
    std::vector<Query> queries;
    std::unique_ptr<zlv::address::Search> search;
};

State &state() {
    static State *s = [] {
        auto *st = new State;
        zlv::Connection &c = bench::openShared();
        st->index = st->dir.filePath(QStringLiteral("index") + zlv::address::indexExtension());
        // ZLV_BENCH_ADDRESS_INDEX: an index file kept between runs (made
        // when absent), for working on the search alone; the build rows
        // then show 0 for a file that was already there.
        const QString kept = qEnvironmentVariable("ZLV_BENCH_ADDRESS_INDEX");
        if (!kept.isEmpty()) st->index = kept;
        if (kept.isEmpty() || !QFileInfo::exists(kept)) {
            const long long start = bench::monotonicNs();
            zlv::address::buildIndex(c.handle(), c.fileName(), st->index, QStringLiteral("bench"));
            st->buildSeconds = double(bench::monotonicNs() - start) / 1e9;
            struct rusage u {};
            getrusage(RUSAGE_SELF, &u);
            st->buildPeakMb = double(u.ru_maxrss) / 1024.0;
        }
        st->sizeMb = double(QFileInfo(st->index).size()) / (1024.0 * 1024.0);
        for (const bench::AddressQuery &q : bench::addressQueries())
            st->queries.push_back({q.kind, q.seq, q.text, q.street, q.locality});
        st->search = std::make_unique<zlv::address::Search>(st->index, &c);
        return st;
    }();
    return *s;
}

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

// Every query once: accuracy as counters, the times kept for the rows below.
struct Measured {
    std::vector<double> seconds;
    std::vector<double> cpu;  // the thread's CPU time per query
    double top1 = 0, top5 = 0, exatoNonexistent = 0;
    int named = 0, nonexistent = 0;
};

const Measured &measured() {
    static Measured *m = [] {
        auto *r = new Measured;
        State &st = state();
        int top1 = 0, top5 = 0, exato = 0;
        for (const Query &q : st.queries) {
            const double cpuStart = threadCpuSeconds();
            const long long start = bench::monotonicNs();
            const zlv::address::Result res = st.search->search(q.text, {}, 5);
            const double took = double(bench::monotonicNs() - start) / 1e9;
            r->seconds.push_back(took);
            r->cpu.push_back(threadCpuSeconds() - cpuStart);
            if (qEnvironmentVariableIsSet("ZLV_BENCH_ADDRESS_SLOW") && r->cpu.back() > 0.003)
                std::fprintf(stderr, "slow %.1f ms: %s\n", r->cpu.back() * 1e3,
                             q.text.toUtf8().constData());
            if (q.seq == 0) {
                ++r->nonexistent;
                if (res.situacao == zlv::address::Verdict::Exato) ++exato;
                continue;
            }
            ++r->named;
            int rank = -1;  // where the expected street came, -1: not among them
            for (int i = 0; i < res.candidates.size(); ++i) {
                const auto &c = res.candidates[i];
                // Streets of one name in one locality are one answer to a
                // text that names neither number nor neighbourhood apart.
                const bool same =
                    c.seq == q.seq || (c.logradouro == q.street && c.localidade == q.locality);
                if (c.kind != zlv::address::Kind::Street || !same) continue;
                if (i == 0) ++top1;
                ++top5;
                rank = i;
                break;
            }
            if (qEnvironmentVariableIsSet("ZLV_BENCH_ADDRESS_MISSES") && rank != 0) {
                QStringList shown;
                for (const auto &c : res.candidates)
                    shown << QStringLiteral("%1 / %2 %3")
                                 .arg(c.logradouro.isEmpty() ? c.nome : c.logradouro, c.localidade)
                                 .arg(c.pontuacao, 0, 'f', 3);
                std::fprintf(stderr, "miss%s %s: %s -> %s\n", rank < 0 ? "5" : "1",
                             q.kind.toUtf8().constData(), q.text.toUtf8().constData(),
                             shown.join(QStringLiteral(" | ")).toUtf8().constData());
            }
        }
        r->top1 = 100.0 * top1 / std::max(1, r->named);
        r->top5 = 100.0 * top5 / std::max(1, r->named);
        r->exatoNonexistent = 100.0 * exato / std::max(1, r->nonexistent);
        return r;
    }();
    return *m;
}

void manual(benchmark::State &s, double seconds) {
    for (auto _ : s) s.SetIterationTime(seconds);
}

}  // namespace

int main(int argc, char **argv) {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    auto manualRow = [](const char *name, auto seconds) {
        benchmark::RegisterBenchmark(name, [seconds](benchmark::State &s) { manual(s, seconds()); })
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    };
    manualRow("address/index_build", [] { return state().buildSeconds; });
    benchmark::RegisterBenchmark("address/index_build_memory", [](benchmark::State &s) {
        for (auto _ : s) benchmark::DoNotOptimize(state().buildPeakMb);
        s.counters["rss_MB"] = state().buildPeakMb;
        s.counters["hwm_MB"] = state().buildPeakMb;
        s.counters["limit_MB"] = 300;
    })->Iterations(1);
    benchmark::RegisterBenchmark("address/index_size", [](benchmark::State &s) {
        for (auto _ : s) benchmark::DoNotOptimize(state().sizeMb);
        s.counters["size_MB"] = state().sizeMb;
    })->Iterations(1);
    manualRow("address/query_p50", [] { return percentile(measured().seconds, 0.5); });
    manualRow("address/query_p99", [] { return percentile(measured().seconds, 0.99); });
    manualRow("address/query_max", [] { return percentile(measured().seconds, 1.0); });
    auto mean = [](const std::vector<double> &v) {
        double sum = 0;
        for (const double x : v) sum += x;
        return sum / double(std::max<size_t>(1, v.size()));
    };
    manualRow("address/query_mean", [mean] { return mean(measured().seconds); });
    // The CPU the search thread spent per query (what a loaded service
    // pays, without the waits of a shared machine).
    manualRow("address/query_cpu_mean", [mean] { return mean(measured().cpu); });
    manualRow("address/query_cpu_p50", [] { return percentile(measured().cpu, 0.5); });
    manualRow("address/query_cpu_p99", [] { return percentile(measured().cpu, 0.99); });
    benchmark::RegisterBenchmark("address/accuracy", [](benchmark::State &s) {
        const Measured &m = measured();
        for (auto _ : s) benchmark::DoNotOptimize(m.top1);
        s.counters["top1_pct"] = m.top1;
        s.counters["top5_pct"] = m.top5;
        s.counters["exato_nonexistent_pct"] = m.exatoNonexistent;
        s.counters["queries_named"] = m.named;
        s.counters["queries_nonexistent"] = m.nonexistent;
    })->Iterations(1);
    // A batch record: the search with one result and the record's fields.
    benchmark::RegisterBenchmark("address/batch_per_address", [](benchmark::State &s) {
        State &st = state();
        size_t i = 0;
        for (auto _ : s) {
            const Query &q = st.queries[i++ % st.queries.size()];
            benchmark::DoNotOptimize(
                zlv::address::batchRecord(*st.search, qint64(i), q.text.toUtf8(), false));
        }
    })->Unit(benchmark::kMicrosecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

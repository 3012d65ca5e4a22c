// The conversion of the producer's Access file, on the file that
// $ZLV_BENCH_MDB names (an unpacked .mdb; without one every benchmark here is
// skipped):
//   access/convert              the whole conversion, one thread: rows per
//                               second, the peak resident set, and the time
//                               scaled to a national file of 1.1 M streets
//   access/open_jet_link        a later start: the Jet data link read, the
//                               copy found by the source's identity, opened
//   access/open_sqlite_link     floor: opening the same copy through a
//                               SQLite data link
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>

#include "bench_support.h"
#include "zlvAccessCache.h"
#include "zlvAccessImport.h"
#include "zlvUdl.h"

namespace {

constexpr double kNationalStreets = 1.1e6;

QString g_mdb;
QTemporaryDir *g_work = nullptr;

void convert(benchmark::State &state) {
    double rows = 0, streets = 0, seconds = 0;
    const QString out = g_work->filePath(QStringLiteral("convert.db"));
    for (auto _ : state) {
        QFile::remove(out);
        const auto start = std::chrono::steady_clock::now();
        const zlv::access::ConversionResult r = zlv::access::convertAccessDatabase(g_mdb, out);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        rows += double(r.totalRows);
        streets += double(r.rows.value(QStringLiteral("LOG_LOGRADOURO")));
    }
    QFile::remove(out);
    const double n = double(state.iterations());
    state.counters["rows_per_s"] = benchmark::Counter(rows / seconds);
    state.counters["rows"] = benchmark::Counter(rows / n);
    state.counters["streets"] = benchmark::Counter(streets / n);
    state.counters["national_s_estimate"] =
        benchmark::Counter(streets > 0 ? seconds / n * kNationalStreets / (streets / n) : 0);
    state.counters["peak_rss_mb"] = benchmark::Counter(double(bench::residentKb().second) / 1024.0);
}

void openJetLink(benchmark::State &state) {
    zlv::access::CacheOptions options;
    options.cacheDir = g_work->filePath(QStringLiteral("cache"));
    zlv::access::convertedCopy(g_mdb, options);  // the first start, not measured
    zlv::Connection::setAccessOpener(
        [&](const QString &mdb) { return zlv::access::convertedCopy(mdb, options); });
    const QString udl = g_work->filePath(QStringLiteral("jet.udl"));
    QFile f(udl);
    f.open(QIODevice::WriteOnly);
    f.write(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1\r\n")
                .arg(QFileInfo(g_mdb).absoluteFilePath())
                .toUtf8());
    f.close();
    for (auto _ : state) {
        zlv::Connection c;
        c.openDataLink(udl);
        benchmark::DoNotOptimize(c.handle());
    }
    zlv::Connection::setAccessOpener({});
}

void openSqliteLink(benchmark::State &state) {
    zlv::access::CacheOptions options;
    options.cacheDir = g_work->filePath(QStringLiteral("cache"));
    const QString copy = zlv::access::convertedCopy(g_mdb, options);
    const QString udl = g_work->filePath(QStringLiteral("ZLVE.udl"));
    QFile f(udl);
    f.open(QIODevice::WriteOnly);
    f.write(zlv::makeSqliteDataLink(copy));
    f.close();
    for (auto _ : state) {
        zlv::Connection c;
        c.openDataLink(udl);
        benchmark::DoNotOptimize(c.handle());
    }
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    g_mdb = qEnvironmentVariable("ZLV_BENCH_MDB");
    if (g_mdb.isEmpty() || !QFileInfo(g_mdb).isFile()) {
        std::fprintf(stderr,
                     "bench_access: skipped; set ZLV_BENCH_MDB to an Access file (.mdb) to "
                     "measure the conversion\n");
        return 0;
    }
    QTemporaryDir work;
    g_work = &work;
    // The conversion first, so that the peak resident set is its own.
    benchmark::RegisterBenchmark("access/convert", convert)
        ->Unit(benchmark::kSecond)
        ->Iterations(1)
        ->UseRealTime();
    benchmark::RegisterBenchmark("access/open_jet_link", openJetLink)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("access/open_sqlite_link", openSqliteLink)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The memory of zlve-import's checks, the step that once held every row:
//   import/reference_checks   the producer's reference rules over the
//                             national-scale database, as zlve-import runs
//                             them on the copy it has just written (the same
//                             64 MiB page cache): seconds and the peak
//                             resident set of the process
//   import/tool               the whole zlve-import --check-only on the file
//                             $ZLV_BENCH_MDB names (skipped without one): the
//                             peak resident set of the child process
// The CEP and search-key checks run inside the conversion, one decrypt per
// row; their cost is in bench_access's access/convert.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <chrono>
#include <cstdio>

#include "bench_support.h"
#include "zlvAccessCheck.h"
#include "zlvConnection.h"

namespace {

void referenceChecks(benchmark::State &state) {
    const QString db = bench::nationalDir() + QStringLiteral("/ZLVE.db");
    sqlite3 *raw = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(db).constData(), &raw, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(raw);
        state.SkipWithError("no national database");
        return;
    }
    zlv::Connection::registerExtensions(raw);
    sqlite3_exec(raw, "PRAGMA cache_size=-65536", nullptr, nullptr, nullptr);
    qint64 problems = 0;
    for (auto _ : state) {
        const zlv::access::ReferenceReport r = zlv::access::checkReferences(raw);
        problems += r.problems.size();
    }
    sqlite3_close(raw);
    state.counters["problems"] = benchmark::Counter(double(problems));
    state.counters["peak_rss_mb"] = benchmark::Counter(double(bench::residentKb().second) / 1024.0);
}

void tool(benchmark::State &state) {
    const QString mdb = qEnvironmentVariable("ZLV_BENCH_MDB");
    const QString program =
        QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../zelvaro"))
            .filePath(QStringLiteral("zlve-import"));
    long peakKb = 0;
    for (auto _ : state) {
        const pid_t child = ::fork();
        if (child == 0) {
            const QByteArray p = QFile::encodeName(program), m = QFile::encodeName(mdb);
            ::execl(p.constData(), p.constData(), "--check-only", "--quiet", m.constData(),
                    static_cast<char *>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        rusage usage{};
        ::wait4(child, &status, 0, &usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            state.SkipWithError("zlve-import failed");
        peakKb = std::max(peakKb, usage.ru_maxrss);
    }
    state.counters["peak_rss_mb"] = benchmark::Counter(double(peakKb) / 1024.0);
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The checks first, so that the peak resident set is their own.
    benchmark::RegisterBenchmark("import/reference_checks", referenceChecks)
        ->Unit(benchmark::kSecond)
        ->Iterations(1)
        ->UseRealTime();
    const QString mdb = qEnvironmentVariable("ZLV_BENCH_MDB");
    if (!mdb.isEmpty() && QFileInfo(mdb).isFile()) {
        benchmark::RegisterBenchmark("import/tool", tool)
            ->Unit(benchmark::kSecond)
            ->Iterations(1)
            ->UseRealTime();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// zlve on the national-scale database:
//   zlve/cold_start_8digits        a fresh process answering one 8-digit CEP,
//                                  spawn to exit (output read from a pipe);
//                                  floor: the same program printing its help
//                                  (no database)
//   zlve/batch_8digits             `zlve cep --lote FILE` over real CEPs,
//                                  output to /dev/null: time per CEP
//   zlve/batch_8digits_in_process  the same lookups without the process and
//                                  the output: time per CEP
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "bench_support.h"
#include "zlvCripto.h"
#include "zlvLookup.h"

namespace {

std::string programPath() {
    return (QCoreApplication::applicationDirPath() + QStringLiteral("/../zelvaro/zlve"))
        .toStdString();
}

std::string udlPath() {
    return (bench::nationalDir() + QStringLiteral("/ZLVE.udl")).toStdString();
}

// Runs zlve; standard output goes to a pipe that is read to its end, or to
// /dev/null. Returns the wall time in seconds.
double runProgram(const std::vector<std::string> &args, bool toNull) {
    const bench::Spawned r = bench::spawn(programPath(), args, QStringLiteral("zlve"), toNull);
    return static_cast<double>(r.ended - r.started) * 1e-9;
}

// Real CEPs of the database: the streets' stored CEPs, decrypted, spread
// over the whole table.
const std::vector<QString> &sampleCeps() {
    static std::vector<QString> ceps = [] {
        bench::openShared();
        zlv::Query q;
        q.setSql(
            {QStringLiteral("SELECT CEP FROM LOG_LOGRADOURO WHERE LOG_NU_SEQUENCIAL % 11 = 0")});
        q.setMaxRecords(100000);
        q.open();
        zlv::CipherComponent cipher;
        std::vector<QString> out;
        const QString pass = zlv::settings().passPhrase;
        for (int r = 0; r < q.recordCount(); ++r)
            out.push_back(cipher.decrypt(pass, q.valueAt(r, 0).toString()));
        if (out.empty()) bench::fail(QStringLiteral("no street CEPs in the database"));
        return out;
    }();
    return ceps;
}

void coldStart(benchmark::State &state, bool floor) {
    const std::string cep = sampleCeps()[sampleCeps().size() / 2].toStdString();
    for (auto _ : state) {
        state.SetIterationTime(
            floor ? runProgram({"--help"}, false)
                  : runProgram({"--udl", udlPath(), "cep", cep, "--formato", "jsonl"}, false));
    }
}

void batch(benchmark::State &state) {
    static QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("ceps.txt"));
    if (!QFile::exists(file)) {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly)) bench::fail(QStringLiteral("cannot write %1").arg(file));
        for (const QString &cep : sampleCeps())
            f.write((cep.left(5) + QLatin1Char('-') + cep.mid(5) + QLatin1Char('\n')).toLatin1());
    }
    const double n = static_cast<double>(sampleCeps().size());
    for (auto _ : state) {
        const double seconds = runProgram(
            {"--udl", udlPath(), "cep", "--lote", file.toStdString(), "--formato", "jsonl"}, true);
        state.SetIterationTime(seconds / n);
        state.counters["ceps_per_s"] = n / seconds;
    }
}

void batchInProcess(benchmark::State &state) {
    bench::openShared();
    const std::vector<QString> &ceps = sampleCeps();
    zlv::lookup::Lookup lookup;
    size_t i = 0, found = 0;
    for (auto _ : state) {
        found += lookup.byCep(ceps[i]).size();
        i = (i + 1) % ceps.size();
    }
    if (found == 0) state.SkipWithError("no CEP found");
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

int main(int argc, char **argv) {
    // SQLite configured as zlve configures it (no memory statistics).
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("zlve/cold_start_8digits",
                                 [](benchmark::State &s) { coldStart(s, false); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("zlve/cold_start_8digits@floor",
                                 [](benchmark::State &s) { coldStart(s, true); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("zlve/batch_8digits", batch)
        ->UseManualTime()
        ->Iterations(3)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("zlve/batch_8digits_in_process", batchInProcess)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

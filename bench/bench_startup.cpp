// Start-up of a fresh process on the national-scale database, and its
// resident memory with every lookup screen open. Each iteration spawns the
// start-up probe (zlv_startup_probe, beside this program):
//   startup/process_to_shown   spawn until the main window's first paint has
//                              finished; floor: the same for an empty main
//                              window without a database; second floor
//                              (@floor_text): that window with one menu and
//                              a status-bar line, the cost of any first text
//   startup/process_to_ready   spawn until that paint and the opening of the
//                              database (under way beside it) are both done;
//                              the same floor
//   startup/process_to_exit    spawn until the process has ended, the same floor
//   memory/all_screens_open    VmRSS and VmHWM with the database open and all
//                              eight screens shown
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

using bench::Spawned;

Spawned spawnProbe(const std::vector<std::string> &args) {
    static const std::string probe =
        (QCoreApplication::applicationDirPath() + QStringLiteral("/zlv_startup_probe"))
            .toStdString();
    return bench::spawn(probe, args, QStringLiteral("the probe"));
}

long long reported(const Spawned &r, const std::string &what) {
    const auto pos = r.out.find(what + " ");
    if (pos == std::string::npos)
        bench::fail(
            QStringLiteral("the probe did not report: %1").arg(QString::fromStdString(what)));
    return std::stoll(r.out.substr(pos + what.size() + 1));
}

std::vector<std::string> mainArgs(bool bare) {
    if (bare) return {"bare"};
    return {"main", bench::nationalDir().toStdString()};
}

void toReported(benchmark::State &state, const std::vector<std::string> &args,
                const std::string &what) {
    for (auto _ : state) {
        const Spawned r = spawnProbe(args);
        state.SetIterationTime(static_cast<double>(reported(r, what) - r.started) * 1e-9);
    }
}

void toExit(benchmark::State &state, bool bare) {
    for (auto _ : state) {
        const Spawned r = spawnProbe(mainArgs(bare));
        state.SetIterationTime(static_cast<double>(r.ended - r.started) * 1e-9);
    }
}

void memory(benchmark::State &state) {
    long rss = 0, hwm = 0;
    for (auto _ : state) {
        const Spawned r = spawnProbe({"memory", bench::nationalDir().toStdString()});
        if (std::sscanf(r.out.c_str(), "rss %ld hwm %ld", &rss, &hwm) != 2) {
            bench::fail(QStringLiteral("the probe did not report its memory: %1")
                            .arg(QString::fromStdString(r.out)));
        }
        state.SetIterationTime(static_cast<double>(r.ended - r.started) * 1e-9);
    }
    state.counters["rss_MB"] = rss / 1024.0;
    state.counters["hwm_MB"] = hwm / 1024.0;
}

}  // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    for (bool bare : {false, true}) {
        const std::string floor = bare ? "@floor" : "";
        benchmark::RegisterBenchmark(
            ("startup/process_to_shown" + floor).c_str(),
            [bare](benchmark::State &s) { toReported(s, mainArgs(bare), "shown"); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(
            ("startup/process_to_ready" + floor).c_str(),
            [bare](benchmark::State &s) { toReported(s, mainArgs(bare), "ready"); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("startup/process_to_exit" + floor).c_str(),
                                     [bare](benchmark::State &s) { toExit(s, bare); })
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("startup/process_to_shown@floor_text",
                                 [](benchmark::State &s) { toReported(s, {"text"}, "shown"); })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("memory/all_screens_open", memory)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// Cost of decrypting one stored CEP, as every grid cell drawn pays it:
// with the key set up on every call, with the schedule retained, and the
// floor - the eight Twofish blocks (in one call) and the Base64 decode
// that cannot be avoided. Prints the ratios to the floor at the end of the run.
#include <benchmark/benchmark.h>
#include <botan/block_cipher.h>

#include <QByteArray>
#include <QString>
#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "zlvChaveCEP.h"
#include "zlvCripto.h"

namespace {

const QString kPhrase = QStringLiteral("rmow");
const QString kStored = QStringLiteral("czZ35pxq60I=");  // "34515410"

void BM_DecryptKeyEveryCall(benchmark::State &state) {
    zlv::CipherComponent cipher;
    cipher.setRetainKey(false);
    QString result;
    for (auto _ : state) {
        cipher.CriptoString(kPhrase, kStored, QStringLiteral("D"), result);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_DecryptKeyEveryCall);

void BM_DecryptRetained(benchmark::State &state) {
    zlv::CipherComponent cipher;
    QString result;
    for (auto _ : state) {
        cipher.CriptoString(kPhrase, kStored, QStringLiteral("D"), result);
        benchmark::DoNotOptimize(result);
    }
}
BENCHMARK(BM_DecryptRetained);

// What a grid's CEP text handler does for every cell it draws: decrypt with
// the screen's component, then the display form NNNNN-NNN.
void BM_CepDisplayText(benchmark::State &state) {
    zlv::CipherComponent cipher;
    QString result;
    for (auto _ : state) {
        cipher.CriptoString(kPhrase, kStored, QStringLiteral("D"), result);
        benchmark::DoNotOptimize(zlv::FormatarCEP(result));
    }
}
BENCHMARK(BM_CepDisplayText);

void BM_Floor(benchmark::State &state) {
    auto twofish = Botan::BlockCipher::create_or_throw("Twofish");
    twofish->set_key(std::vector<uint8_t>(24, 0x5A));
    const QByteArray text = kStored.toLatin1();
    // Decrypting, the eight registers are the IV followed by the ciphertext,
    // one byte further each: known at the start, so one call encrypts them.
    uint8_t blocks[8 * 16] = {};
    for (auto _ : state) {
        QByteArray bytes = zlv::base64Decode(text);
        for (int i = 0; i < 8 && i < bytes.size(); ++i) blocks[i * 16 + 15 - i] = uint8_t(bytes[i]);
        twofish->encrypt_n(blocks, blocks, 8);
        benchmark::DoNotOptimize(bytes);
        benchmark::DoNotOptimize(blocks);
    }
}
BENCHMARK(BM_Floor);

void BM_GerarChaveCEP(benchmark::State &state) {
    zlv::MontarTabelaChave({"A1", "B2", "C3", "D4", "E5", "F6", "D7", "H8", "J9", "K0",
                            "L1", "M2", "N3", "P4", "R5", "S6", "T7", "U8", "V9", "W0"});
    const QString digits = QStringLiteral("70150900");
    for (auto _ : state) benchmark::DoNotOptimize(zlv::GerarChaveCEP(digits));
}
BENCHMARK(BM_GerarChaveCEP);

// Console output as usual, plus the time per iteration of each benchmark so
// the ratios can be printed after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> perIteration;
    std::set<std::string> fromMean;

    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With repetitions, the mean stands for the benchmark; without, its one run.
        for (const Run &r : runs) {
            const std::string name = r.run_name.str();
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "mean")
                perIteration[name] = r.GetAdjustedRealTime(), fromMean.insert(name);
            else if (r.run_type == Run::RT_Iteration && !fromMean.count(name))
                perIteration[name] = r.GetAdjustedRealTime();
        }
    }
};

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto &t = reporter.perIteration;
    const auto floor = t.find("BM_Floor");
    if (floor == t.end() || floor->second <= 0) return 0;
    std::printf("\nratio to the floor (8 Twofish blocks + Base64 decode of 12 characters):\n");
    for (const char *name : {"BM_DecryptRetained", "BM_CepDisplayText", "BM_DecryptKeyEveryCall"}) {
        const auto it = t.find(name);
        if (it != t.end()) std::printf("  %-24s %6.2fx\n", name, it->second / floor->second);
    }
    std::printf("  goal: BM_DecryptRetained within 1.50x\n");
    return 0;
}

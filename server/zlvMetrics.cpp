/*
 * Tallies answers per worker and, on request, adds the workers' tallies into one Prometheus text;
 * both sides take the same per-object lock, so a worker can record while another thread reads.
 */
#include "zlvMetrics.h"

#include <cstdio>

namespace zlv::server {

void Metrics::record(const std::string &route, int status, double seconds) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_counts[{route, status}];
    // The buckets are cumulative from the start: 0.003 s adds one to 0.005 and every larger bound,
    // 2 s to none. text() therefore must not accumulate them again.
    for (size_t i = 0; i < kBuckets.size(); ++i) {
        if (seconds <= kBuckets[i]) ++m_buckets[i];
    }
    ++m_count;
    m_sum += seconds;
}

std::string Metrics::text(const std::vector<const Metrics *> &all) {
    std::map<std::pair<std::string, int>, std::uint64_t> counts;
    std::array<std::uint64_t, kBuckets.size()> buckets{};
    std::uint64_t count = 0;
    double sum = 0;
    for (const Metrics *m : all) {
        // Held for one worker's sums only, so its buckets and count agree with each other, though
        // workers are read at slightly different moments.
        std::lock_guard<std::mutex> lock(m->m_mutex);
        for (const auto &c : m->m_counts) counts[c.first] += c.second;
        for (size_t i = 0; i < kBuckets.size(); ++i) buckets[i] += m->m_buckets[i];
        count += m->m_count;
        sum += m->m_sum;
    }
    std::string out =
        "# HELP zelvaro_requisicoes_total Respostas dadas, por rota e situação HTTP.\n"
        "# TYPE zelvaro_requisicoes_total counter\n";
    char line[256];
    for (const auto &c : counts) {
        std::snprintf(
            line, sizeof line, "zelvaro_requisicoes_total{rota=\"%s\",status=\"%d\"} %llu\n",
            c.first.first.c_str(), c.first.second, static_cast<unsigned long long>(c.second));
        out += line;
    }
    out +=
        "# HELP zelvaro_duracao_segundos Tempo do pedido completo à resposta enviada.\n"
        "# TYPE zelvaro_duracao_segundos histogram\n";
    for (size_t i = 0; i < kBuckets.size(); ++i) {
        std::snprintf(line, sizeof line, "zelvaro_duracao_segundos_bucket{le=\"%g\"} %llu\n",
                      kBuckets[i], static_cast<unsigned long long>(buckets[i]));
        out += line;
    }
    // The +Inf bucket is the total count, which includes answers slower than the last bound, 1 s.
    std::snprintf(line, sizeof line,
                  "zelvaro_duracao_segundos_bucket{le=\"+Inf\"} %llu\n"
                  "zelvaro_duracao_segundos_sum %.6f\n"
                  "zelvaro_duracao_segundos_count %llu\n",
                  static_cast<unsigned long long>(count), sum,
                  static_cast<unsigned long long>(count));
    out += line;
    return out;
}

}  // namespace zlv::server

// The service's counts for Prometheus: answers by route and status, and a
// histogram of the time from a complete request head to the answer sent.
// One Metrics per worker thread (its lock is all but never contended);
// the text sums them all.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace zlv::server {

class Metrics {
public:
    static constexpr std::array<double, 11> kBuckets = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                                        0.05,   0.1,   0.25,   0.5,   1.0};
    void record(const std::string &route, int status, double seconds);
    // Prometheus' text exposition format of the sum of these.
    static std::string text(const std::vector<const Metrics *> &all);

private:
    mutable std::mutex m_mutex;
    std::map<std::pair<std::string, int>, std::uint64_t> m_counts;
    std::array<std::uint64_t, kBuckets.size()> m_buckets{};
    std::uint64_t m_count = 0;
    double m_sum = 0;
};

}  // namespace zlv::server

// The sample address data: the real UFs and municipalities, and synthesised
// districts, neighbourhoods, streets, large users, postal units, community
// boxes and CEP ranges shaped like the real CEP structure. Deterministic:
// the same profile and seed give the same rows, on every platform.
#pragma once

#include <QString>
#include <functional>

#include "zlvMakeDb.h"

namespace zlv::makedb {

struct SynthOptions {
    // "sample": the database the program ships with, built in seconds.
    // "national": about the size of the whole country, for benchmarks.
    QString profile = QStringLiteral("sample");
    quint64 seed = 2015;
    std::function<void(const QString &)> progress;
};

PlainData synthesise(const SynthOptions &options);

// LOG_FAIXA_UF with the 27 real UFs, names and CEP ranges.
Table realUfs();

// The suffix bands of a city with CEPs per street.
struct SuffixBand {
    int first;
    int last;
};
inline constexpr SuffixBand kStreetBand{0, 899};
inline constexpr SuffixBand kLargeUserBand{900, 959};
inline constexpr SuffixBand kUnitBand{970, 989};
inline constexpr SuffixBand kCommunityBoxBand{990, 998};

}  // namespace zlv::makedb

// What GET /v1/enderecos costs beside the search itself, on the
// national-scale database over the noisy query set (address-queries.tsv):
// "search" is Search::search alone, as the route calls it; "route" is the
// whole request through the service's router (the target decoded and
// checked, the read transaction, the handler, its JSON answer), without
// the sockets. The difference is the route's own cost per request. Both
// go through the queries in the same order, one an iteration (/0), or ask
// the first query again and again (/1: a cheap one, the route's own cost
// stands out).
#include <benchmark/benchmark.h>

#include <QThread>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "zlvAddressIndexCache.h"
#include "zlvAddressRoutes.h"
#include "zlvAddressSearch.h"
#include "zlvConnection.h"
#include "zlvRouter.h"

namespace {

struct State {
    std::vector<QString> texts;
    std::vector<std::string> targets;
    std::unique_ptr<zlv::server::Router> router;
    std::unique_ptr<zlv::address::Search> search;
};

State &state() {
    static State *s = [] {
        auto *st = new State;
        zlv::Connection &shared = bench::openShared();
        for (const bench::AddressQuery &q : bench::addressQueries()) {
            st->texts.push_back(q.text);
            st->targets.push_back("/v1/enderecos?q=" +
                                  QUrl::toPercentEncoding(q.text).toStdString());
        }
        // The index as the service has it: from the user's cache, made there
        // when absent.
        zlv::server::startAddressIndex(shared.fileName(), shared.fileIdentity());
        while (zlv::server::addressIndexState() == zlv::server::AddressIndexState::Building)
            QThread::msleep(50);
        if (zlv::server::addressIndexState() != zlv::server::AddressIndexState::Ready)
            bench::fail(QStringLiteral("the address index could not be made"));
        auto connection = std::make_unique<zlv::Connection>();
        zlv::openAddressDatabase(*connection, bench::nationalDir() + QStringLiteral("/ZLVE.udl"),
                                 bench::nationalDir() + QStringLiteral("/ZLVE.ini"));
        st->router = std::make_unique<zlv::server::Router>(std::move(connection));
        st->search = std::make_unique<zlv::address::Search>(
            zlv::access::addressIndex(shared.fileName(), zlv::access::CacheOptions()), &shared);
        return st;
    }();
    return *s;
}

// range(0): 1 for the one query asked again and again (a cheap one: the
// route's own cost stands out), 0 for the whole set in turn.
void searchOnly(benchmark::State &s) {
    State &st = state();
    const bool one = s.range(0) == 1;
    size_t i = 0;
    for (auto _ : s) {
        // The read transaction held from one request to the next, as the
        // service's workers hold it.
        zlv::Connection::ReadTransaction read(*zlv::sharedConnection(),
                                              zlv::Connection::ReadTransaction::Span::Held);
        benchmark::DoNotOptimize(st.search->search(st.texts[i], QString(), 10));
        if (!one) i = (i + 1) % st.texts.size();
    }
}

void wholeRoute(benchmark::State &s) {
    State &st = state();
    const bool one = s.range(0) == 1;
    size_t i = 0;
    for (auto _ : s) {
        zlv::server::Request r;
        r.method = "GET";
        r.target = st.targets[i];
        const zlv::server::Response answer = st.router->handle(r);
        if (answer.status != 200) bench::fail(QStringLiteral("status %1").arg(answer.status));
        benchmark::DoNotOptimize(answer.body.size());
        if (!one) i = (i + 1) % st.targets.size();
    }
}

}  // namespace

int main(int argc, char **argv) {
    // As zlve serve runs: no event loop, SQLite without its memory counters.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    for (int one : {0, 1}) {
        benchmark::RegisterBenchmark("address_route/search", searchOnly)
            ->Arg(one)
            ->Iterations(8250);
        benchmark::RegisterBenchmark("address_route/route", wholeRoute)->Arg(one)->Iterations(8250);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    zlv::server::stopAddressIndex();
    return 0;
}

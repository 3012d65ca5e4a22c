// `zlve serve`: the lookups over HTTP. Opens one read-only connection a
// worker thread through the data link, and serves until SIGTERM. zlve
// parses the options (its option table); see docs/zlve.1, "Servir pela
// rede".
#pragma once

#include <QString>
#include <thread>

#include "zlvHttpServer.h"

namespace zlv::server {

struct ServeOptions {
    ServerOptions server;
    // Worker threads, each with its own connection: one per core.
    int threads = std::thread::hardware_concurrency() > 0
                      ? static_cast<int>(std::thread::hardware_concurrency())
                      : 1;
    QString udl;  // --udl; empty: the search order's
};

// Serves until SIGTERM; programDir is where ZLVE.udl and ZLVE.ini are
// looked for. Returns the exit status: 0 after a drain, 3 when the
// database or the address cannot be used.
int serve(const ServeOptions &options, const QString &programDir);

}  // namespace zlv::server

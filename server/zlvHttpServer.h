// The HTTP/1.1 server on Boost.Beast: one acceptor, and one worker thread
// per --tarefas with its own io_context and its own Router (so its own
// read-only connection). A connection lives on one worker from accept to
// close. Limits: a request head must arrive complete within 10 s of its
// first byte, the request line within 8 KB (414), the header fields within
// 16 KB (431), a body within the batch limit (413), the bodies of all
// connections together within bodyMemory (503); a body framed any other
// way than by Content-Length or chunked alone is refused (400) and the
// connection closed. Connections beyond the maximum, or beyond what the
// descriptor limit allows, are refused at once with 503. SIGTERM (or
// stop()) stops accepting, answers the requests under way and those
// already written on open connections, and ends.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zlvRouter.h"

namespace zlv::server {

struct ServerOptions {
    std::string address = "127.0.0.1";
    unsigned short port = 8080;  // 0: any free port (see Server::port())
    int maxConnections = 10000;  // lowered at listen() to what the descriptors allow
    // The request bodies held at once, over all connections: 64 of the
    // largest batches.
    std::size_t bodyMemory = 64 * kMaxBatchBytes;
    bool accessLog = true;  // one line a request on standard error
};

// The answer to one request given as the bytes a client sends, parsed
// with the server's own parser, limits and checks (a streamed body is
// gathered whole). For the fuzzer: no socket involved.
Response answerBytes(Router &router, std::string_view bytes);

class Server {
public:
    // One router per worker thread.
    Server(const ServerOptions &options, std::vector<std::unique_ptr<Router>> routers);
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Binds and listens; raises std::runtime_error with the reason.
    void listen();
    unsigned short port() const;
    // Serves until SIGTERM/SIGINT or stop(), then drains; returns when every
    // connection has ended.
    void run();
    // From any thread.
    void stop();

    struct Impl;  // the workers reach it

private:
    std::unique_ptr<Impl> d;
};

}  // namespace zlv::server

#include "zlvHttpServer.h"

#include <sys/resource.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <csignal>
#include <ctime>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_set>

#include "zlvMetrics.h"

namespace zlv::server {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t kMaxRequestLine = std::size_t{8} << 10;    // 8 KB
constexpr std::size_t kMaxHeaderFields = std::size_t{16} << 10;  // 16 KB
// The parser's own limit covers the request line and the fields together;
// each part is then checked against its own.
constexpr std::uint32_t kHeadLimit = kMaxRequestLine + kMaxHeaderFields + 4;
constexpr auto kHeadTimeout = std::chrono::seconds(10);
constexpr auto kIdleTimeout = std::chrono::seconds(60);
constexpr auto kBodyTimeout = std::chrono::seconds(30);
constexpr auto kWriteTimeout = std::chrono::seconds(30);
constexpr auto kDrainLimit = std::chrono::seconds(30);

const char kRefusal[] =
    "HTTP/1.1 503 Service Unavailable\r\n"
    "Content-Type: application/json; charset=utf-8\r\n"
    "Content-Length: 50\r\n"
    "Retry-After: 1\r\n"
    "Connection: close\r\n"
    "\r\n"
    "{\"erro\":\"Conexões demais; tente de novo em breve.\"}";

// A target as the log shows it: printable ASCII, anything else as \xHH.
std::string printable(std::string_view text, std::size_t max = 2048) {
    std::string out;
    static const char kHex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < text.size() && i < max; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    if (text.size() > max) out += "...";
    return out;
}

using Parser = http::request_parser<http::string_body>;

void limitParser(Parser &parser) {
    parser.header_limit(kHeadLimit);
    parser.body_limit(kMaxBatchBytes);
}

struct Problem {
    int status = 0;  // 0: none
    const char *message = "";
};

// The head's parser failed: which status tells the client why. `seen` is
// what was read of the request so far.
Problem headError(beast::error_code ec, std::string_view seen) {
    if (ec == http::error::header_limit) {
        // Which part is too long: the request line, or the fields.
        const std::size_t eol = seen.find("\r\n");
        if (eol == std::string_view::npos || eol > kMaxRequestLine)
            return {414, "Linha de pedido longa demais."};
        return {431, "Cabeçalhos grandes demais."};
    }
    // The parser checks a declared Content-Length with the head.
    if (ec == http::error::body_limit) return {413, "Corpo grande demais para um lote."};
    return {400, "Pedido HTTP malformado."};
}

// A head the parser took may still be too long in one part, or of a
// version we do not speak.
Problem headProblem(const http::request<http::string_body> &req) {
    const std::size_t lineLength =
        req.method_string().size() + req.target().size() + 10;  // blanks, "HTTP/1.1"
    if (lineLength > kMaxRequestLine) return {414, "Linha de pedido longa demais."};
    std::size_t fields = 0;
    for (const auto &f : req) fields += f.name_string().size() + f.value().size() + 4;
    if (fields > kMaxHeaderFields) return {431, "Cabeçalhos grandes demais."};
    if (req.version() != 11 && req.version() != 10) return {400, "Versão HTTP desconhecida."};
    return {};
}

Response problemAnswer(const Problem &p) {
    Response r;
    r.status = p.status;
    r.contentType = "application/json; charset=utf-8";
    r.body = std::string("{\"erro\":\"") + p.message + "\"}\n";
    r.route = "invalida";
    return r;
}

Request requestOf(http::request<http::string_body> &req) {
    Request request;
    request.method = req.method_string();
    request.target = req.target();
    request.ifNoneMatch = req[http::field::if_none_match];
    request.accessControlRequestHeaders = req[http::field::access_control_request_headers];
    request.body = std::move(req.body());
    return request;
}

}  // namespace

Response answerBytes(Router &router, std::string_view bytes) {
    Parser parser;
    limitParser(parser);
    parser.eager(true);
    beast::error_code ec;
    std::size_t used = 0;
    while (!ec && used < bytes.size() && !parser.is_done()) {
        const std::size_t n = parser.put(net::buffer(bytes.data() + used, bytes.size() - used), ec);
        if (n == 0 && !ec) break;
        used += n;
    }
    if (ec) return problemAnswer(headError(ec, bytes));
    if (!parser.is_done()) return problemAnswer({400, "Pedido incompleto."});
    const Problem p = headProblem(parser.get());
    if (p.status) return problemAnswer(p);
    Response r = router.handle(requestOf(parser.get()));
    if (r.stream) {
        while (r.stream(r.body)) {
        }
        r.stream = nullptr;
    }
    return r;
}

struct Worker;

struct Server::Impl {
    ServerOptions options;
    net::io_context acceptorContext{1};
    tcp::acceptor acceptor{acceptorContext};
    net::signal_set signalSet{acceptorContext};
    net::steady_timer acceptRetry{acceptorContext};
    std::vector<std::unique_ptr<Worker>> workers;
    std::size_t nextWorker = 0;
    std::atomic<int> connections{0};
    std::atomic<bool> draining{false};
    // The data header of the latest answer, for the refusals the acceptor
    // gives itself.
    std::mutex headerMutex;
    std::string lastHeader = "desconhecida";

    void accept();
    void refuse(tcp::socket &socket);
    void drain();
    std::string metricsText();
};

struct Worker {
    Server::Impl &server;
    std::unique_ptr<Router> router;
    std::unordered_set<class Session *> sessions;
    Metrics metrics;
    std::string seenHeader;
    // Destroyed before the members above: the handlers it still holds end
    // sessions, which take themselves out of `sessions`.
    net::io_context context{1};
    std::optional<net::executor_work_guard<net::io_context::executor_type>> guard;
    std::thread thread;

    Worker(Server::Impl &s, std::unique_ptr<Router> r) : server(s), router(std::move(r)) {
        guard.emplace(context.get_executor());
    }
    void noteHeader() {
        const std::string &h = router->dataHeader();
        if (h == seenHeader) return;
        seenHeader = h;
        std::lock_guard<std::mutex> lock(server.headerMutex);
        server.lastHeader = h;
    }
};

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket &&socket, Worker &worker) : m_stream(std::move(socket)), m_worker(worker) {
        beast::error_code ec;
        const tcp::endpoint peer = m_stream.socket().remote_endpoint(ec);
        if (!ec) m_peer = peer.address().to_string();
    }
    ~Session() {
        m_worker.sessions.erase(this);
        --m_worker.server.connections;
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    void start() {
        m_worker.sessions.insert(this);
        waitForRequest();
    }

    // Ends a connection that waits for its next request (draining).
    void closeIfIdle() {
        if (!m_idle) return;
        beast::error_code ec;
        m_stream.socket().shutdown(tcp::socket::shutdown_both, ec);
        m_stream.socket().close(ec);
    }

private:
    void waitForRequest() {
        if (m_worker.server.draining) return close();
        if (m_buffer.size() > 0) return readHead();
        m_idle = true;
        m_stream.expires_after(kIdleTimeout);
        m_stream.async_read_some(m_buffer.prepare(4096),
                                 [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                     self->m_idle = false;
                                     if (ec) return self->close();
                                     self->m_buffer.commit(n);
                                     self->readHead();
                                 });
    }

    void readHead() {
        m_parser.emplace();
        limitParser(*m_parser);
        // From the first byte of a request, its whole head within the limit.
        m_stream.expires_after(kHeadTimeout);
        http::async_read_header(
            m_stream, m_buffer, *m_parser,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->onHead(ec); });
    }

    void onHead(beast::error_code ec) {
        m_started = Clock::now();
        if (ec == beast::error::timeout || ec == http::error::end_of_stream ||
            ec == net::error::eof || ec == net::error::connection_reset ||
            ec == net::error::operation_aborted) {
            return close();
        }
        if (ec) {
            const std::string_view seen(static_cast<const char *>(m_buffer.data().data()),
                                        m_buffer.size());
            return fail(headError(ec, seen));
        }
        const auto &req = m_parser->get();
        const Problem problem = headProblem(req);
        if (problem.status) return fail(problem);

        if (m_parser->is_done()) return respond();
        // A body: only the batch takes one, within its limit.
        if (m_parser->content_length() && *m_parser->content_length() > kMaxBatchBytes)
            return fail({413, "Corpo grande demais para um lote."});
        if (beast::iequals(req[http::field::expect], "100-continue")) {
            static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
            m_stream.expires_after(kWriteTimeout);
            net::async_write(m_stream, net::buffer(kContinue, sizeof kContinue - 1),
                             [self = shared_from_this()](beast::error_code e, std::size_t) {
                                 if (e) return self->close();
                                 self->readBody();
                             });
            return;
        }
        readBody();
    }

    void readBody() {
        m_stream.expires_after(kBodyTimeout);
        http::async_read(m_stream, m_buffer, *m_parser,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) {
                             if (ec == http::error::body_limit)
                                 return self->fail({413, "Corpo grande demais para um lote."});
                             if (ec == beast::error::timeout || ec == net::error::eof ||
                                 ec == http::error::partial_message)
                                 return self->close();
                             if (ec) return self->fail({400, "Pedido HTTP malformado."});
                             self->respond();
                         });
    }

    // An answer the connection gives itself, after which it closes.
    void fail(const Problem &problem) {
        Response r = problemAnswer(problem);
        m_method = m_parser && m_parser->is_header_done()
                       ? std::string(m_parser->get().method_string())
                       : std::string("-");
        m_target = m_parser && m_parser->is_header_done() ? printable(m_parser->get().target())
                                                          : std::string("-");
        if (m_started == Clock::time_point()) m_started = Clock::now();
        send(std::move(r), false, false);
    }

    void respond() {
        auto &req = m_parser->get();
        m_method = std::string(req.method_string());
        m_target = printable(req.target());
        Response r = m_worker.router->handle(requestOf(req));
        m_worker.noteHeader();
        if (r.route == "metricas" && r.status == 200) r.body = m_worker.server.metricsText();
        const bool keepAlive = req.keep_alive() && !m_worker.server.draining;
        send(std::move(r), req.method() == http::verb::head, keepAlive);
    }

    template <class Message>
    void setCommon(Message &m, const Response &r) {
        m.set(http::field::server, "Zelvaro");
        m.set("X-Zelvaro-Dados", m_worker.router->dataHeader());
        m.set("Content-Security-Policy", "default-src 'self'");
        m.set(http::field::access_control_allow_origin, "*");
        m.set("X-Content-Type-Options", "nosniff");
        if (!r.contentType.empty() && r.status != 304 && r.status != 204)
            m.set(http::field::content_type, r.contentType);
        for (const auto &h : r.headers) m.set(h.first, h.second);
    }

    void send(Response r, bool head, bool keepAlive) {
        m_status = r.status;
        m_route = r.route;
        m_stream.expires_after(kWriteTimeout);
        if (r.stream) return sendStream(std::move(r), keepAlive);
        auto res = std::make_shared<http::response<http::string_body>>(
            static_cast<http::status>(r.status), 11);
        setCommon(*res, r);
        res->keep_alive(keepAlive);
        m_bytes = r.body.size();
        if (r.status != 304 && r.status != 204) {
            res->content_length(r.body.size());
            if (!head) res->body() = std::move(r.body);
        }
        if (head) m_bytes = 0;
        http::async_write(
            m_stream, *res,
            [self = shared_from_this(), res, keepAlive](beast::error_code ec, std::size_t) {
                self->finished(ec, keepAlive);
            });
    }

    void sendStream(Response r, bool keepAlive) {
        m_producer = std::move(r.stream);
        auto res = std::make_shared<http::response<http::empty_body>>(
            static_cast<http::status>(r.status), 11);
        setCommon(*res, r);
        res->keep_alive(keepAlive);
        res->chunked(true);
        auto sr = std::make_shared<http::response_serializer<http::empty_body>>(*res);
        http::async_write_header(
            m_stream, *sr,
            [self = shared_from_this(), res, sr, keepAlive](beast::error_code ec, std::size_t) {
                if (ec) return self->finished(ec, false);
                self->nextPart(keepAlive);
            });
    }

    void nextPart(bool keepAlive) {
        m_part.clear();
        bool more = false;
        try {
            more = m_producer(m_part);
        } catch (const std::exception &) {
            // The database failed in the middle: the answer cannot be
            // mended any more, so it ends without its last chunk.
            return close();
        }
        m_bytes += m_part.size();
        m_stream.expires_after(kWriteTimeout);
        if (m_part.empty() && more) return nextPart(keepAlive);
        auto done = [self = shared_from_this(), keepAlive, more](beast::error_code ec,
                                                                 std::size_t) {
            if (ec) return self->finished(ec, false);
            if (more) return self->nextPart(keepAlive);
            net::async_write(self->m_stream, http::make_chunk_last(),
                             [self, keepAlive](beast::error_code e, std::size_t) {
                                 self->finished(e, keepAlive);
                             });
        };
        if (m_part.empty()) return done({}, 0);
        net::async_write(m_stream, http::make_chunk(net::buffer(m_part)), std::move(done));
    }

    void finished(beast::error_code ec, bool keepAlive) {
        const double seconds = std::chrono::duration<double>(Clock::now() - m_started).count();
        m_worker.metrics.record(m_route, m_status, seconds);
        if (m_worker.server.options.accessLog) log(seconds);
        m_producer = nullptr;
        if (ec || !keepAlive) return close();
        m_parser.reset();
        waitForRequest();
    }

    void log(double seconds) {
        char when[32];
        const std::time_t now = std::time(nullptr);
        std::tm tm{};
        gmtime_r(&now, &tm);
        std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &tm);
        char tail[96];
        std::snprintf(tail, sizeof tail, "\" %d %zu %.3fms\n", m_status, m_bytes, seconds * 1000);
        // One write per line, so the threads' lines do not mix.
        const std::string line = std::string(when) + " " + (m_peer.empty() ? "-" : m_peer) + " \"" +
                                 m_method + " " + m_target + tail;
        const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
        (void)written;
    }

    void close() {
        beast::error_code ec;
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ec);
        m_stream.socket().close(ec);
    }

    beast::tcp_stream m_stream;
    Worker &m_worker;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::string_body>> m_parser;
    std::function<bool(std::string &)> m_producer;
    std::string m_part;
    std::string m_peer, m_method, m_target, m_route;
    int m_status = 0;
    std::size_t m_bytes = 0;
    Clock::time_point m_started;
    bool m_idle = false;
};

// --- the server -----------------------------------------------------------------------

Server::Server(const ServerOptions &options, std::vector<std::unique_ptr<Router>> routers)
    : d(std::make_unique<Impl>()) {
    d->options = options;
    for (auto &r : routers) d->workers.push_back(std::make_unique<Worker>(*d, std::move(r)));
    if (!d->workers.empty()) d->lastHeader = d->workers.front()->router->dataHeader();
}

Server::~Server() {
    for (auto &w : d->workers) {
        w->guard.reset();
        w->context.stop();
        if (w->thread.joinable()) w->thread.join();
    }
}

void Server::listen() {
    // Room for every connection allowed, and some files besides.
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        const rlim_t wanted = static_cast<rlim_t>(d->options.maxConnections) + 256;
        if (limit.rlim_cur < wanted) {
            limit.rlim_cur = std::min(wanted, limit.rlim_max);
            setrlimit(RLIMIT_NOFILE, &limit);
        }
    }
    beast::error_code ec;
    const net::ip::address address = net::ip::make_address(d->options.address, ec);
    if (ec) throw std::runtime_error("endereço inválido: " + d->options.address);
    const tcp::endpoint endpoint(address, d->options.port);
    d->acceptor.open(endpoint.protocol(), ec);
    if (!ec) d->acceptor.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) d->acceptor.bind(endpoint, ec);
    if (!ec) d->acceptor.listen(net::socket_base::max_listen_connections, ec);
    if (ec)
        throw std::runtime_error("não foi possível escutar em " + d->options.address + ":" +
                                 std::to_string(d->options.port) + ": " + ec.message());
}

unsigned short Server::port() const {
    beast::error_code ec;
    return d->acceptor.local_endpoint(ec).port();
}

void Server::Impl::accept() {
    if (draining) return;
    Worker &w = *workers[nextWorker];
    nextWorker = (nextWorker + 1) % workers.size();
    acceptor.async_accept(w.context, [this, &w](beast::error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted || draining) return;
        if (ec) {
            // Out of descriptors, say: wait a little rather than spin.
            acceptRetry.expires_after(std::chrono::milliseconds(50));
            acceptRetry.async_wait([this](beast::error_code e) {
                if (!e) accept();
            });
            return;
        }
        if (connections.load() >= options.maxConnections) {
            refuse(socket);
        } else {
            ++connections;
            net::post(w.context, [&w, s = std::move(socket)]() mutable {
                std::make_shared<Session>(std::move(s), w)->start();
            });
        }
        accept();
    });
}

void Server::Impl::refuse(tcp::socket &socket) {
    std::string head(kRefusal);
    {
        std::lock_guard<std::mutex> lock(headerMutex);
        const std::size_t at = head.find("Connection:");
        head.insert(at, "X-Zelvaro-Dados: " + lastHeader + "\r\n" +
                            "Content-Security-Policy: default-src 'self'\r\n" +
                            "Access-Control-Allow-Origin: *\r\n");
    }
    beast::error_code ec;
    socket.non_blocking(true, ec);
    socket.write_some(net::buffer(head), ec);
    socket.shutdown(tcp::socket::shutdown_both, ec);
    socket.close(ec);
}

void Server::Impl::drain() {
    if (draining.exchange(true)) return;
    beast::error_code ec;
    acceptor.close(ec);
    acceptRetry.cancel();
    signalSet.cancel(ec);
    for (auto &w : workers) {
        Worker *worker = w.get();
        net::post(worker->context, [worker] {
            for (Session *s : worker->sessions) s->closeIfIdle();
            worker->guard.reset();
        });
    }
}

std::string Server::Impl::metricsText() {
    std::vector<const Metrics *> all;
    for (const auto &w : workers) all.push_back(&w->metrics);
    return Metrics::text(all);
}

void Server::run() {
    d->signalSet.add(SIGTERM);
    d->signalSet.add(SIGINT);
    d->signalSet.async_wait([this](beast::error_code ec, int) {
        if (!ec) d->drain();
    });
    for (auto &w : d->workers) {
        Worker *worker = w.get();
        worker->thread = std::thread([worker] { worker->context.run(); });
    }
    d->accept();
    d->acceptorContext.run();
    // Draining: each worker ends when its last connection has. One that
    // does not within the limit (a client that never reads) is stopped.
    const auto deadline = Clock::now() + kDrainLimit;
    for (auto &w : d->workers) {
        while (!w->context.stopped() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        w->context.stop();
        if (w->thread.joinable()) w->thread.join();
    }
}

void Server::stop() {
    net::post(d->acceptorContext, [this] { d->drain(); });
}

}  // namespace zlv::server

#include "zlvHttpServer.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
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

#include "zlvAnswers.h"
#include "zlvMetrics.h"
#include "zlvTexts.h"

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
constexpr auto kLingerTime = std::chrono::seconds(2);
constexpr std::size_t kReadSize = 16384;

// A target as the log shows it: printable ASCII, anything else as \xHH.
std::string printable(std::string_view text, std::size_t max = 2048) {
    // Quotes and backslashes are escaped too, so a target cannot end the quoted part of the log
    // line early: a quote becomes \x22, and "ç" in UTF-8 becomes \xc3\xa7. The limit counts input
    // bytes, so the result can be up to four times as long, plus the dots.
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

// Used by answerBytes and by every session, so both refuse the same requests. The body limit also
// makes the parser reject a larger declared Content-Length while it is still on the head.
void limitParser(Parser &parser) {
    parser.header_limit(kHeadLimit);
    parser.body_limit(kMaxBatchBytes);
}

struct Problem {
    int status = 0;                  // 0: none
    QString (*message)() = nullptr;  // one of zlv::text's
    int retryAfter = 0;              // seconds, 0: no Retry-After
};

// The head's parser failed: which status tells the client why. `lineTaken`
// says whether the parser has taken the request line (it then drops the
// bytes it has parsed from the buffer), `unread` what it has not taken yet.
Problem headError(beast::error_code ec, const Parser &parser, bool lineTaken,
                  std::string_view unread) {
    if (ec == http::error::header_limit) {
        // Which part is too long: the request line, or the fields.
        const std::size_t lineLength =
            lineTaken ? parser.get().method_string().size() + parser.get().target().size() + 10
                      : unread.find("\r\n");
        if (lineLength == std::string_view::npos || lineLength > kMaxRequestLine)
            return {414, zlv::text::requestLineTooLong};
        return {431, zlv::text::headerFieldsTooLarge};
    }
    // The parser checks a declared Content-Length with the head.
    if (ec == http::error::body_limit) return {413, zlv::text::bodyTooLarge};
    return {400, zlv::text::malformedRequest};
}

// The one transfer coding this server decodes.
bool isChunked(std::string_view coding) {
    return beast::iequals(coding, "chunked");
}

// How the head frames the body: only a chunked body, or one of a declared
// length, is read; any other framing is refused and the connection closed,
// lest its body be read as the next request.
Problem framingProblem(const http::request<http::string_body> &req) {
    std::vector<std::string_view> codings;
    const auto fields = req.equal_range(http::field::transfer_encoding);
    for (auto f = fields.first; f != fields.second; ++f) {
        std::string_view rest = f->value();
        while (!rest.empty()) {
            const std::size_t comma = rest.find(',');
            std::string_view coding = rest.substr(0, comma);
            coding = coding.substr(0, coding.find(';'));
            while (!coding.empty() && (coding.front() == ' ' || coding.front() == '\t'))
                coding.remove_prefix(1);
            while (!coding.empty() && (coding.back() == ' ' || coding.back() == '\t'))
                coding.remove_suffix(1);
            if (!coding.empty()) codings.push_back(coding);
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    if (codings.empty()) return {};
    if (req.version() < 11) return {400, zlv::text::transferEncodingOnHttp10};
    if (req.count(http::field::content_length)) return {400, zlv::text::transferEncodingWithLength};
    if (!isChunked(codings.back()) || std::count_if(codings.begin(), codings.end(), isChunked) != 1)
        return {400, zlv::text::transferEncodingNotChunked};
    if (codings.size() > 1) return {501, zlv::text::onlyChunked};
    return {};
}

// A head the parser took may still be too long in one part, of a version
// we do not speak, without its one Host, or framed in a way we do not read.
Problem headProblem(const http::request<http::string_body> &req) {
    const std::size_t lineLength =
        req.method_string().size() + req.target().size() + 10;  // blanks, "HTTP/1.1"
    if (lineLength > kMaxRequestLine) return {414, zlv::text::requestLineTooLong};
    std::size_t fields = 0;
    for (const auto &f : req) fields += f.name_string().size() + f.value().size() + 4;
    if (fields > kMaxHeaderFields) return {431, zlv::text::headerFieldsTooLarge};
    if (req.version() != 11 && req.version() != 10) return {400, zlv::text::unknownHttpVersion};
    const std::size_t hosts = req.count(http::field::host);
    if (hosts > 1 || (hosts == 0 && req.version() == 11)) return {400, zlv::text::hostNeeded};
    return framingProblem(req);
}

Response problemAnswer(const Problem &p) {
    Response r = errorAnswer(p.status, p.message());
    r.route = "invalida";
    if (p.retryAfter > 0) r.headers.emplace_back("Retry-After", std::to_string(p.retryAfter));
    return r;
}

// The headers every answer carries, then the answer's own.
template <class Message>
void setCommonHeaders(Message &m, const std::string &dataHeader, const Response &r) {
    m.set(http::field::server, "Zelvaro");
    m.set("X-Zelvaro-Dados", dataHeader);
    m.set("Content-Security-Policy", "default-src 'self'");
    m.set(http::field::access_control_allow_origin, "*");
    // A page of another origin may read the data version and the validator,
    // and whatever else an answer exposes of its own.
    static const std::string kExposed = "X-Zelvaro-Dados, ETag";
    m.set(http::field::access_control_expose_headers, kExposed);
    m.set("X-Content-Type-Options", "nosniff");
    if (!r.contentType.empty() && r.status != 304 && r.status != 204)
        m.set(http::field::content_type, r.contentType);
    for (const auto &h : r.headers) {
        if (beast::iequals(h.first, "Access-Control-Expose-Headers")) {
            m.set(http::field::access_control_expose_headers, kExposed + ", " + h.second);
        } else {
            m.set(h.first, h.second);
        }
    }
}

// Moves the body out of the parsed request, so call it once per request; the method, target and
// fields can still be read afterwards, as respond() does. A header that was not sent gives an
// empty value.
Request requestOf(http::request<http::string_body> &req) {
    Request request;
    request.method = req.method_string();
    request.target = req.target();
    request.ifNoneMatch = req[http::field::if_none_match];
    request.accessControlRequestHeaders = req[http::field::access_control_request_headers];
    request.body = std::move(req.body());
    return request;
}

std::string_view bytesOf(const beast::flat_buffer &buffer) {
    return {static_cast<const char *>(buffer.data().data()), buffer.size()};
}

// A bare line feed where the framing wants CR LF (the head, a chunk's
// size line or trailer); `from` is where the search starts.
bool bareLineFeed(std::string_view framing, std::size_t from) {
    for (std::size_t i = framing.find('\n', from); i != std::string_view::npos;
         i = framing.find('\n', i + 1)) {
        if (i == 0 || framing[i - 1] != '\r') return true;
    }
    return false;
}

// One request read from its bytes as they come: the empty lines a client
// may send before it (ignored, a few), its head, checked before any byte of
// the body is read, and its body.
class RequestReader {
public:
    enum class Step {
        More,    // needs more bytes
        Head,    // the head is in and sound, a body follows: readBody()
        Done,    // the request is whole
        Failed,  // problem() says why
    };

    RequestReader() {
        limitParser(m_parser);
        m_parser.eager(false);  // stop after the head
    }

    // Takes what it can of `buffer`, consuming it.
    Step feed(beast::flat_buffer &buffer) {
        if (!m_begun) {
            for (;;) {
                const std::string_view b = bytesOf(buffer);
                const std::size_t blank = b.substr(0, 2) == "\r\n" ? 2
                                          : b.substr(0, 1) == "\n" ? 1
                                                                   : 0;
                if (blank == 0) break;
                buffer.consume(blank);
                m_blank += blank;
                if (m_blank > kMaxBlankBytes) return failed({400, zlv::text::malformedRequest});
            }
            const std::string_view b = bytesOf(buffer);
            if (b.empty() || b == "\r") return Step::More;
            m_begun = true;
        }
        for (;;) {
            if (buffer.size() == 0) return Step::More;
            beast::error_code ec;
            const std::size_t n = m_parser.put(buffer.data(), ec);
            buffer.consume(n);
            if (n > 0) {
                m_checked = 0;
                m_taken = true;
            }
            if (ec == http::error::need_more) return needMore(bytesOf(buffer));
            if (ec && !m_parser.is_header_done())
                return failed(headError(ec, m_parser, m_taken, bytesOf(buffer)));
            if (ec == http::error::body_limit) return failed({413, zlv::text::bodyTooLarge});
            if (ec) return failed({400, zlv::text::malformedRequest});
            if (!m_body && m_parser.is_header_done()) {
                const Problem p = headProblem(m_parser.get());
                if (p.status) return failed(p);
                return m_parser.is_done() ? Step::Done : Step::Head;
            }
            if (m_parser.is_done()) return Step::Done;
            if (n == 0) return Step::More;
        }
    }

    void readBody() {
        m_body = true;
        m_parser.eager(true);
    }
    Parser &parser() { return m_parser; }
    const Problem &problem() const { return m_problem; }

private:
    static constexpr std::size_t kMaxBlankBytes = 32;
    // A chunk's size line and extensions, or the trailer, at most.
    static constexpr std::size_t kMaxChunkFraming = 4096;

    Step failed(const Problem &p) {
        m_problem = p;
        return Step::Failed;
    }

    // The parser waits for the end of a line: one that a bare line feed
    // ended will never come, so that is an answer now, not at the time
    // limit. Only the head and a chunk's framing lie unread here: the
    // parser takes body bytes as they come.
    Step needMore(std::string_view unread) {
        const bool framing = !m_parser.is_header_done() || m_parser.chunked();
        if (!framing) return Step::More;
        if (bareLineFeed(unread, m_checked)) return failed({400, zlv::text::malformedRequest});
        m_checked = unread.size();
        if (m_parser.is_header_done() && unread.size() > kMaxChunkFraming)
            return failed({400, zlv::text::malformedRequest});
        return Step::More;
    }

    Parser m_parser;
    Problem m_problem;
    std::size_t m_blank = 0;    // empty-line bytes before the request line
    std::size_t m_checked = 0;  // unread bytes already searched for a bare line feed
    bool m_begun = false;
    bool m_taken = false;  // the parser has taken bytes (the request line first)
    bool m_body = false;
};

}  // namespace

Response answerBytes(Router &router, std::string_view bytes) {
    beast::flat_buffer buffer;
    buffer.commit(net::buffer_copy(buffer.prepare(bytes.size()), net::buffer(bytes)));
    RequestReader reader;
    RequestReader::Step step = reader.feed(buffer);
    if (step == RequestReader::Step::Head) {
        reader.readBody();
        step = reader.feed(buffer);
    }
    if (step == RequestReader::Step::Failed) return problemAnswer(reader.problem());
    if (step != RequestReader::Step::Done)
        return problemAnswer({400, zlv::text::incompleteRequest});
    Response r = router.handle(requestOf(reader.parser().get()));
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
    std::atomic<std::size_t> bodyBytes{0};
    std::atomic<bool> draining{false};
    // Kept open to be closed when accept finds no descriptor left, so that
    // the client can still be told 503. The spare stays open throughout:
    // the refused socket is turned into a copy of it in one step, so the
    // reserve's slot is never free for another thread to take.
    int reserveFd = -1;
    int spareFd = -1;
    // The data header of the latest answer, for the refusals the acceptor
    // gives itself.
    std::mutex headerMutex;
    std::string lastHeader = "desconhecida";

    void accept();
    void refuse(tcp::socket &socket);
    void writeRefusal(tcp::socket &socket);
    bool refuseWithReserve();
    bool holdBody(std::size_t bytes) {
        std::size_t held = bodyBytes.load();
        do {
            if (held + bytes > options.bodyMemory) return false;
        } while (!bodyBytes.compare_exchange_weak(held, held + bytes));
        return true;
    }
    void releaseBody(std::size_t bytes) { bodyBytes -= bytes; }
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
    // The router's read transaction is held from one request to the next;
    // a look every 20 ms ends it once a whole period passed without any.
    net::steady_timer idleCheck{context};
    std::uint64_t requests = 0, requestsSeen = 0;
    bool idleCheckArmed = false;

    Worker(Server::Impl &s, std::unique_ptr<Router> r) : server(s), router(std::move(r)) {
        guard.emplace(context.get_executor());
    }
    void noteRequest() {
        ++requests;
        if (idleCheckArmed) return;
        idleCheckArmed = true;
        armIdleCheck();
    }
    void armIdleCheck() {
        idleCheck.expires_after(std::chrono::milliseconds(20));
        idleCheck.async_wait([this](beast::error_code ec) {
            if (!ec && requests != requestsSeen) {
                requestsSeen = requests;
                return armIdleCheck();
            }
            idleCheckArmed = false;
            router->idle();
        });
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
        releaseBody();
        m_worker.sessions.erase(this);
        --m_worker.server.connections;
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    // Kept apart from the constructor because shared_from_this() works only once a shared pointer
    // owns the session.
    void start() {
        m_worker.sessions.insert(this);
        waitForRequest();
    }

    // Draining: ends a connection that waits for its next request, unless
    // the client has already written one (it is answered, then the
    // connection closes).
    void closeIfIdle() {
        if (!m_idle || requestWaiting()) return;
        // The wait is cancelled, not the socket closed: bytes that have
        // just been read and not yet handed over are still answered.
        beast::error_code ec;
        m_stream.socket().cancel(ec);
    }

private:
    // Bytes of a next request, read or still in the socket.
    bool requestWaiting() {
        if (m_buffer.size() > 0) return true;
        beast::error_code ec;
        return m_stream.socket().available(ec) > 0 && !ec;
    }

    void waitForRequest() {
        if (m_worker.server.draining && !requestWaiting()) return close();
        if (m_buffer.size() > 0) return readHead();
        m_idle = true;
        m_stream.expires_after(kIdleTimeout);
        m_stream.async_read_some(m_buffer.prepare(kReadSize),
                                 [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                     self->m_idle = false;
                                     if (ec) return self->close();
                                     self->m_buffer.commit(n);
                                     self->readHead();
                                 });
    }

    void readHead() {
        m_reader.emplace();
        m_started = Clock::time_point();
        // From the first byte of a request, its whole head within the limit.
        m_stream.expires_after(kHeadTimeout);
        parseBuffered();
    }

    void parseBuffered() {
        const RequestReader::Step step = m_reader->feed(m_buffer);
        if (step != RequestReader::Step::More && m_started == Clock::time_point())
            m_started = Clock::now();
        switch (step) {
            case RequestReader::Step::More:
                return readMore();
            case RequestReader::Step::Head:
                return onHead();
            case RequestReader::Step::Done:
                return respond();
            case RequestReader::Step::Failed:
                return fail(m_reader->problem());
        }
    }

    void readMore() {
        m_stream.async_read_some(m_buffer.prepare(kReadSize),
                                 [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                     // Time out, reset, or a close in the
                                     // middle of a request: nobody to answer.
                                     if (ec) return self->close();
                                     self->m_buffer.commit(n);
                                     self->parseBuffered();
                                 });
    }

    // A body follows the head: it is held whole until answered, within the
    // memory all connections' bodies may take together.
    void onHead() {
        auto &parser = m_reader->parser();
        const auto length = parser.content_length();
        if (length && *length > kMaxBatchBytes) return fail({413, zlv::text::bodyTooLarge});
        const std::size_t need = length ? static_cast<std::size_t>(*length) : kMaxBatchBytes;
        if (!m_worker.server.holdBody(need)) return fail({503, zlv::text::tooManyBatches, 1});
        m_held = need;
        if (beast::iequals(parser.get()[http::field::expect], "100-continue")) {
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
        m_reader->readBody();
        m_stream.expires_after(kBodyTimeout);
        parseBuffered();
    }

    void releaseBody() {
        if (m_held == 0) return;
        m_worker.server.releaseBody(m_held);
        m_held = 0;
    }

    // An answer the connection gives itself, after which it closes.
    void fail(const Problem &problem) {
        Response r = problemAnswer(problem);
        const bool head = m_reader && m_reader->parser().is_header_done();
        m_method = head ? std::string(m_reader->parser().get().method_string()) : std::string("-");
        m_target = head ? printable(m_reader->parser().get().target()) : std::string("-");
        m_version = head ? m_reader->parser().get().version() : 11;
        if (m_started == Clock::time_point()) m_started = Clock::now();
        m_failed = true;
        send(std::move(r), false, false);
    }

    void respond() {
        auto &req = m_reader->parser().get();
        m_method = std::string(req.method_string());
        m_target = printable(req.target());
        m_version = req.version();
        Response r = m_worker.router->handle(requestOf(req));
        m_worker.noteHeader();
        m_worker.noteRequest();
        if (r.route == "metricas" && r.status == 200) r.body = m_worker.server.metricsText();
        // Draining, the connection stays for the requests the client has
        // written already; the last of them is told the connection closes.
        const bool keepAlive = req.keep_alive() && (!m_worker.server.draining || requestWaiting());
        send(std::move(r), req.method() == http::verb::head, keepAlive);
    }

    template <class Message>
    void setCommon(Message &m, const Response &r) {
        setCommonHeaders(m, m_worker.router->dataHeader(), r);
    }

    void send(Response r, bool head, bool keepAlive) {
        m_status = r.status;
        m_route = r.route;
        m_stream.expires_after(kWriteTimeout);
        if (r.stream) return sendStream(std::move(r), keepAlive);
        http::response<http::empty_body> res(static_cast<http::status>(r.status), 11);
        setCommon(res, r);
        setKeepAlive(res, keepAlive);
        m_bytes = r.body.size();
        const bool body = r.status != 304 && r.status != 204;
        if (body) res.content_length(r.body.size());
        // The head as Beast writes it, into a buffer the connection keeps,
        // and the body as the handler made it: one gathering write, no copy
        // of the body.
        m_head.clear();
        beast::ostream(m_head) << res.base();
        m_body = body && !head ? std::move(r.body) : std::string();
        if (head) m_bytes = 0;
        const std::array<net::const_buffer, 2> buffers{m_head.data(), net::buffer(m_body)};
        net::async_write(m_stream, buffers,
                         [self = shared_from_this(), keepAlive](beast::error_code ec, std::size_t) {
                             self->finished(ec, keepAlive);
                         });
    }

    template <class Message>
    void setKeepAlive(Message &m, bool keepAlive) {
        m.keep_alive(keepAlive);
        // An HTTP/1.0 client keeps the connection only when told so.
        if (keepAlive && m_version == 10) m.set(http::field::connection, "keep-alive");
    }

    // An answer of a length not known beforehand: chunked, or to an
    // HTTP/1.0 client, which knows no chunks, ended by the close.
    void sendStream(Response r, bool keepAlive) {
        m_producer = std::move(r.stream);
        m_chunked = m_version >= 11;
        if (!m_chunked) keepAlive = false;
        auto res = std::make_shared<http::response<http::empty_body>>(
            static_cast<http::status>(r.status), 11);
        setCommon(*res, r);
        setKeepAlive(*res, keepAlive);
        res->chunked(m_chunked);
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
            if (!self->m_chunked) return self->finished(ec, false);
            net::async_write(self->m_stream, http::make_chunk_last(),
                             [self, keepAlive](beast::error_code e, std::size_t) {
                                 self->finished(e, keepAlive);
                             });
        };
        if (m_part.empty()) return done({}, 0);
        if (!m_chunked) return net::async_write(m_stream, net::buffer(m_part), std::move(done));
        net::async_write(m_stream, http::make_chunk(net::buffer(m_part)), std::move(done));
    }

    void finished(beast::error_code ec, bool keepAlive) {
        const double seconds = std::chrono::duration<double>(Clock::now() - m_started).count();
        m_worker.metrics.record(m_route, m_status, seconds);
        if (m_worker.server.options.accessLog) log(seconds);
        m_producer = nullptr;
        releaseBody();
        if (!ec && m_failed) return lingerClose();
        if (ec || !keepAlive) return close();
        m_reader.reset();
        waitForRequest();
    }

    void log(double seconds) {
        char when[32];
        const std::time_t now = std::time(nullptr);
        std::tm tm{};
        gmtime_r(&now, &tm);
        std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", &tm);
        char tail[96];
        // The quote at the front closes the one opened before the method. 0.0125 seconds is
        // written as 12.500ms.
        std::snprintf(tail, sizeof tail, "\" %d %zu %.3fms\n", m_status, m_bytes, seconds * 1000);
        // One write per line, so the threads' lines do not mix.
        const std::string line = std::string(when) + " " + (m_peer.empty() ? "-" : m_peer) + " \"" +
                                 m_method + " " + m_target + tail;
        // The result is not used: a log line that cannot be written does not disturb the
        // connection.
        const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
        (void)written;
    }

    // May be called again on a closed socket, as after closeIfIdle(): errors go into ec and are
    // ignored. The session itself lives on until its last handler is released.
    void close() {
        beast::error_code ec;
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ec);
        m_stream.socket().close(ec);
    }

    // After an answer given in the middle of a request the client may
    // still be sending; closing with its bytes unread would reset the
    // connection, and the answer could be lost with it. So the sending side
    // is closed first, and what comes is read and dropped for a moment.
    void lingerClose() {
        beast::error_code ec;
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ec);
        m_stream.expires_after(kLingerTime);
        dropInput();
    }
    void dropInput() {
        m_buffer.consume(m_buffer.size());
        m_stream.async_read_some(m_buffer.prepare(kReadSize),
                                 [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                     if (ec) return self->close();
                                     self->m_buffer.commit(n);
                                     self->dropInput();
                                 });
    }

    beast::tcp_stream m_stream;
    Worker &m_worker;
    beast::flat_buffer m_buffer;
    std::optional<RequestReader> m_reader;
    std::function<bool(std::string &)> m_producer;
    beast::flat_buffer m_head;  // the head of the answer being written
    std::string m_body;         // its body
    std::string m_part;
    std::string m_peer, m_method, m_target, m_route;
    int m_status = 0;
    unsigned m_version = 11;
    std::size_t m_bytes = 0;
    std::size_t m_held = 0;  // body bytes counted against the server's bound
    Clock::time_point m_started;
    bool m_idle = false;
    bool m_chunked = true;
    bool m_failed = false;
};

// --- the server -----------------------------------------------------------------------

Server::Server(const ServerOptions &options, std::vector<std::unique_ptr<Router>> routers)
    : d(std::make_unique<Impl>()) {
    d->options = options;
    for (auto &r : routers) d->workers.push_back(std::make_unique<Worker>(*d, std::move(r)));
    // Gives refusals a real header before any worker has answered.
    if (!d->workers.empty()) d->lastHeader = d->workers.front()->router->dataHeader();
}

Server::~Server() {
    if (d->reserveFd >= 0) ::close(d->reserveFd);
    if (d->spareFd >= 0) ::close(d->spareFd);
    for (auto &w : d->workers) {
        w->guard.reset();
        w->context.stop();
        if (w->thread.joinable()) w->thread.join();
    }
}

void Server::listen() {
    // Room for every connection allowed, and some files besides: each
    // worker's database files and event descriptors, the listener, the
    // reserve and its spare, the standard streams.
    const rlim_t spare = 16 + 8 * static_cast<rlim_t>(d->workers.size());
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        const rlim_t wanted = static_cast<rlim_t>(d->options.maxConnections) + spare;
        if (limit.rlim_cur < wanted) {
            limit.rlim_cur = std::min(wanted, limit.rlim_max);
            setrlimit(RLIMIT_NOFILE, &limit);
            getrlimit(RLIMIT_NOFILE, &limit);
        }
        if (limit.rlim_cur < wanted) {
            if (limit.rlim_cur < spare + 1)
                throw std::runtime_error("o limite de descritores abertos (" +
                                         std::to_string(limit.rlim_cur) +
                                         ") não deixa lugar para conexões; aumente-o (ulimit -n)");
            const int allowed = static_cast<int>(limit.rlim_cur - spare);
            std::fprintf(stderr,
                         "zlve serve: o limite de descritores abertos (%llu) permite no máximo %d "
                         "conexões, não as %d pedidas; as demais são recusadas com 503\n",
                         static_cast<unsigned long long>(limit.rlim_cur), allowed,
                         d->options.maxConnections);
            std::fflush(stderr);
            d->options.maxConnections = allowed;
        }
    }
    if (d->spareFd < 0) d->spareFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (d->reserveFd < 0) d->reserveFd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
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

// With port 0 in the options the system picks a free port at bind, and this tells which one. It
// gives 0 when the acceptor is not open.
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
        if ((ec == net::error::no_descriptors || ec.value() == ENFILE) && refuseWithReserve())
            return accept();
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

// A connection past the limit: told so at once, as any answer is built,
// and closed.
void Server::Impl::refuse(tcp::socket &socket) {
    writeRefusal(socket);
    beast::error_code ec;
    socket.close(ec);
}

void Server::Impl::writeRefusal(tcp::socket &socket) {
    Response r = errorAnswer(503, zlv::text::tooManyConnections());
    r.headers.emplace_back("Retry-After", "1");
    http::response<http::string_body> res(http::status::service_unavailable, 11);
    {
        std::lock_guard<std::mutex> lock(headerMutex);
        setCommonHeaders(res, lastHeader, r);
    }
    res.keep_alive(false);
    res.body() = std::move(r.body);
    res.prepare_payload();
    // Written straight from the serializer, once and without waiting: the
    // answer is far smaller than a socket's buffer, and a client that reads
    // nothing must not hold the acceptor. No stream object is made, as none
    // may be when the process is out of descriptors.
    beast::error_code ec;
    socket.non_blocking(true, ec);
    http::write(socket, res, ec);
    socket.shutdown(tcp::socket::shutdown_both, ec);
}

// Out of descriptors: the reserve makes room for one, the client waiting
// longest is told 503, and its socket becomes the reserve again. False
// when there was no client to take.
bool Server::Impl::refuseWithReserve() {
    const auto takeReserve = [this] {
        return spareFd >= 0 ? ::fcntl(spareFd, F_DUPFD_CLOEXEC, 0)
                            : ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    };
    if (reserveFd < 0) reserveFd = takeReserve();
    if (reserveFd < 0) return false;
    ::close(reserveFd);
    reserveFd = -1;
    int fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
        // Someone else took the slot; take it back when one is free.
        reserveFd = takeReserve();
        return false;
    }
    {
        tcp::socket socket(acceptorContext);
        beast::error_code ec;
        socket.assign(acceptor.local_endpoint(ec).protocol(), fd, ec);
        if (!ec) {
            writeRefusal(socket);
            fd = socket.release(ec);
        }
    }
    // Closes the socket and holds its slot as the reserve at once.
    if (fd >= 0 && spareFd >= 0 && ::dup3(spareFd, fd, O_CLOEXEC) == fd) {
        reserveFd = fd;
    } else {
        if (fd >= 0) ::close(fd);
        reserveFd = takeReserve();
    }
    return true;
}

void Server::Impl::drain() {
    // A signal and stop() may both arrive; only the first starts the draining.
    if (draining.exchange(true)) return;
    beast::error_code ec;
    // Closing the acceptor and cancelling the timer and the signal wait leaves acceptorContext
    // without work, which lets run() go on past it.
    acceptor.close(ec);
    acceptRetry.cancel();
    signalSet.cancel(ec);
    for (auto &w : workers) {
        Worker *worker = w.get();
        // Posted because the set belongs to the worker's thread. The guard is dropped after the
        // idle sessions are closed; busy ones keep the context running until they finish.
        net::post(worker->context, [worker] {
            for (Session *s : worker->sessions) s->closeIfIdle();
            worker->guard.reset();
        });
    }
}

// Gathers the numbers of all workers, so the answer is the same whichever worker gets the request.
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
    // Blocks the calling thread, which does the accepting from here on, until drain() has taken
    // away its work.
    d->acceptorContext.run();
    // Draining: each worker ends when its last connection has. One that
    // does not within the limit (a client that never reads) is stopped.
    const auto deadline = Clock::now() + kDrainLimit;
    for (auto &w : d->workers) {
        // A context counts as stopped once its run() has no work left, so this loop ends early
        // when the worker's last session does. If the first worker uses up the 30 seconds, the
        // others are not waited for any longer.
        while (!w->context.stopped() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        w->context.stop();
        if (w->thread.joinable()) w->thread.join();
    }
}

// May be called from another thread, since the draining itself runs on the accepting one. It
// returns at once; the end of run() shows that draining is over.
void Server::stop() {
    net::post(d->acceptorContext, [this] { d->drain(); });
}

}  // namespace zlv::server

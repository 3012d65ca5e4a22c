// The service at the edges of HTTP/1.1, over real sockets with raw bytes:
// framing a smuggler would play on (Transfer-Encoding against
// Content-Length, bare line feeds in chunks), the Host rule, blank lines
// before a request, the head's size limits, HTTP/1.0 clients, closing when
// asked, a descriptor limit below the connection limit, the memory all
// batch bodies may hold at once, and SIGTERM with pipelined requests.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <chrono>
#include <thread>
#include <vector>

#include "cli_fixture.h"
#include "server_support.h"
#include "zlvConnection.h"
#include "zlvDataLink.h"
#include "zlvHttpServer.h"
#include "zlvRouter.h"
#include "zlvTestSupport.h"
#include "zlvWebFormats.h"

using servertest::Reply;
using servertest::Service;
using Clock = std::chrono::steady_clock;

namespace {

// The service on the fixture, started once for the tests that only read.
Service &service() {
    static Service *s = new Service(clifixture::udlPath(), {"--silencioso", "--tarefas", "2"});
    return *s;
}

int port() {
    return service().port();
}

// What the peer sends until it closes (or the time is up: `closed` false).
struct Tail {
    QByteArray bytes;
    bool closed = false;
};
Tail readToClose(int fd, int timeoutMs) {
    Tail t;
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        char buf[65536];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) {
            t.closed = true;
            return t;
        }
        t.bytes.append(buf, n);
    }
    return t;
}

// The answers in a stream of bytes, each whole one in turn (a body by
// Content-Length, by chunks, or, when `closed`, up to the end).
std::vector<Reply> parseReplies(const QByteArray &bytes, bool closed) {
    std::vector<Reply> out;
    qsizetype at = 0;
    for (;;) {
        const qsizetype end = bytes.indexOf("\r\n\r\n", at);
        if (end < 0) return out;
        Reply r;
        const QList<QByteArray> lines = bytes.mid(at, end - at).split('\n');
        r.status = lines.value(0).trimmed().split(' ').value(1).toInt();
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray l = lines[i].trimmed();
            const qsizetype colon = l.indexOf(':');
            if (colon > 0)
                r.headers[l.left(colon).toLower().toStdString()] =
                    l.mid(colon + 1).trimmed().toStdString();
        }
        qsizetype pos = end + 4;
        if (r.status == 304 || r.status == 204) {
        } else if (r.header("transfer-encoding") == "chunked") {
            for (;;) {
                const qsizetype eol = bytes.indexOf("\r\n", pos);
                if (eol < 0) return out;
                const qsizetype size = bytes.mid(pos, eol - pos).toLongLong(nullptr, 16);
                if (bytes.size() < eol + 2 + size + 2) return out;
                r.body += bytes.mid(eol + 2, size);
                pos = eol + 2 + size + 2;
                if (size == 0) break;
            }
        } else if (!r.header("content-length").empty()) {
            const qsizetype length = std::stoll(r.header("content-length"));
            if (bytes.size() < pos + length) return out;
            r.body = bytes.mid(pos, length);
            pos += length;
        } else {
            if (!closed) return out;
            r.body = bytes.mid(pos);
            pos = bytes.size();
        }
        out.push_back(r);
        at = pos;
    }
}

// One connection, raw bytes in: every answer that comes back until the
// server closes, or until a while after the first answer with nothing more.
struct Exchange {
    std::vector<Reply> replies;
    Reply reply;  // the first
    bool closed = false;
    double seconds = 0;  // from the send to the first whole answer
};
Exchange exchange(int p, const QByteArray &bytes, int timeoutMs = 5000) {
    Exchange e;
    const int fd = servertest::connectTo(p);
    if (fd < 0) return e;
    const auto start = Clock::now();
    QByteArray got;
    if (servertest::sendAll(fd, bytes)) {
        auto quiet = Clock::now();
        while (Clock::now() - start < std::chrono::milliseconds(timeoutMs)) {
            if (e.seconds > 0 && Clock::now() - quiet > std::chrono::milliseconds(300)) break;
            pollfd pf{fd, POLLIN, 0};
            if (::poll(&pf, 1, 20) <= 0) continue;
            char buf[65536];
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) {
                e.closed = true;
                break;
            }
            got.append(buf, n);
            quiet = Clock::now();
            if (e.seconds == 0 && !parseReplies(got, false).empty())
                e.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        }
    }
    ::close(fd);
    e.replies = parseReplies(got, e.closed);
    if (!e.replies.empty()) e.reply = e.replies.front();
    if (e.seconds == 0) e.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return e;
}

const QByteArray kHealth = "GET /saude HTTP/1.1\r\nHost: x\r\n\r\n";

}  // namespace

// A body framed in a way the server does not take is refused and the
// connection closed: what follows it is never read as a request of its own.
TEST(HttpEdges, DoubtfulFramingIsRefusedAndClosed) {
    ASSERT_TRUE(service().started()) << service().errorOutput().constData();
    struct Case {
        const char *fields;
        int status;
    };
    const Case cases[] = {
        {"Transfer-Encoding: xchunked\r\n", 400},
        {"Transfer-Encoding: gzip\r\n", 400},
        {"Transfer-Encoding: identity\r\n", 400},
        {"Transfer-Encoding: chunked, identity\r\n", 400},
        {"Transfer-Encoding: chunked, chunked\r\n", 400},
        {"Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n", 400},
        {"Transfer-Encoding: gzip, chunked\r\n", 501},
        {"Transfer-Encoding: gzip\r\nContent-Length: 5\r\n", 400},
        {"Content-Length: 5\r\nTransfer-Encoding: gzip\r\n", 400},
        {"Transfer-Encoding: chunked\r\nContent-Length: 5\r\n", 400},
        {"Content-Length: 5\r\nTransfer-Encoding: chunked\r\n", 400},
        {"Content-Length: 5\r\nContent-Length: 6\r\n", 400},
    };
    for (const Case &c : cases) {
        const QByteArray bytes = QByteArray("POST /v1/cep/lote HTTP/1.1\r\nHost: x\r\n") +
                                 c.fields + "\r\n5\r\nabcde\r\n0\r\n\r\n" + kHealth;
        const Exchange e = exchange(port(), bytes);
        EXPECT_EQ(e.reply.status, c.status) << c.fields;
        EXPECT_EQ(e.reply.header("connection"), "close") << c.fields;
        EXPECT_TRUE(e.closed) << c.fields;
        EXPECT_EQ(e.replies.size(), 1u) << c.fields;
    }
    // An HTTP/1.0 message has no transfer codings.
    const Exchange old = exchange(port(),
                                  "POST /v1/cep/lote HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n"
                                  "9\r\n01001000\n\r\n0\r\n\r\n");
    EXPECT_EQ(old.reply.status, 400);
    EXPECT_TRUE(old.closed);

    // A chunk line ended by a bare line feed is an answer at once, not a
    // wait for the body's time limit.
    for (const char *chunks : {"9\r\n01001000\n\n0\n\n", "9\n01001000\n\r\n0\r\n\r\n",
                               "9\r\n01001000\n\r\n0\r\nX: y\n\r\n"}) {
        const Exchange e = exchange(
            port(),
            QByteArray(
                "POST /v1/cep/lote HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n") +
                chunks,
            5000);
        EXPECT_EQ(e.reply.status, 400) << chunks;
        EXPECT_LT(e.seconds, 2.0) << chunks;
        EXPECT_TRUE(e.closed) << chunks;
    }
    // The sound form of each is served, and the request after it too.
    const Exchange good = exchange(
        port(),
        "POST /v1/cep/lote HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"
        "9\r\n01001000\n\r\n0\r\n\r\nGET /saude HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    ASSERT_EQ(good.replies.size(), 2u);
    EXPECT_EQ(good.reply.status, 200);
    EXPECT_TRUE(good.reply.body.contains("\"entrada\":\"01001000\",\"encontrados\":1"));
    EXPECT_EQ(good.replies[1].status, 200);
}

// The head: Host exactly once on HTTP/1.1, blank lines before a request
// ignored, each part's size limit with its own status.
TEST(HttpEdges, HeadRules) {
    ASSERT_TRUE(service().started());
    struct Case {
        QByteArray bytes;
        int status;
    };
    QByteArray bigFields = "GET /v1/ufs HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < 60; ++i)
        bigFields += "X-Campo-" + QByteArray::number(i) + ": " + QByteArray(500, 'v') + "\r\n";
    const QByteArray hugeField =
        "GET /v1/ufs HTTP/1.1\r\nHost: x\r\nX-Campo: " + QByteArray(100000, 'v') + "\r\n\r\n";
    const QList<Case> cases = {
        {"GET /saude HTTP/1.1\r\n\r\n", 400},
        {"GET /saude HTTP/1.1\r\nHost: x\r\nHost: y\r\n\r\n", 400},
        {"GET /saude HTTP/1.1\r\nHost: x\r\nhost: x\r\n\r\n", 400},
        {"GET /saude HTTP/1.0\r\nHost: x\r\nHost: y\r\n\r\n", 400},
        {"GET /saude HTTP/1.0\r\n\r\n", 200},
        {"GET /saude HTTP/1.1\r\nHost: \r\n\r\n", 200},
        {"\r\nGET /saude HTTP/1.1\r\nHost: x\r\n\r\n", 200},
        {"\r\n\r\nGET /saude HTTP/1.1\r\nHost: x\r\n\r\n", 200},
        {"\nGET /saude HTTP/1.1\r\nHost: x\r\n\r\n", 200},
        {QByteArray(200, '\n') + kHealth, 400},
        {bigFields + "\r\n", 431},
        {hugeField, 431},
        {"GET /v1/cep/" + QByteArray(30000, '1') + " HTTP/1.1\r\nHost: x\r\n\r\n", 414},
        {"GET /saude HTTP/1.1\nHost: x\n\n", 400},
    };
    for (const Case &c : cases) {
        const Exchange e = exchange(port(), c.bytes);
        EXPECT_EQ(e.reply.status, c.status) << c.bytes.left(80).constData();
        EXPECT_LT(e.seconds, 2.0) << c.bytes.left(80).constData();
    }
    // A blank line between two requests on one connection (as some clients
    // send after a body) is no request of its own.
    const Exchange two = exchange(
        port(), "POST /v1/cep/lote HTTP/1.1\r\nHost: x\r\nContent-Length: 9\r\n\r\n01001000\n\r\n" +
                    QByteArray("GET /saude HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
    ASSERT_EQ(two.replies.size(), 2u);
    EXPECT_EQ(two.reply.status, 200);
    EXPECT_EQ(two.replies[1].status, 200);
    EXPECT_TRUE(two.closed);
}

// HTTP/1.0: answered, then closed; the batch's answer, which has no length
// beforehand, is sent without chunks and ended by the close.
TEST(HttpEdges, Http10Clients) {
    ASSERT_TRUE(service().started());
    const Exchange health = exchange(port(), "GET /saude HTTP/1.0\r\n\r\n");
    EXPECT_EQ(health.reply.status, 200);
    EXPECT_TRUE(health.reply.body.startsWith("2026.1"));
    EXPECT_TRUE(health.closed);

    for (const char *connection : {"", "Connection: keep-alive\r\n"}) {
        const Exchange batch =
            exchange(port(), QByteArray("POST /v1/cep/lote HTTP/1.0\r\nContent-Length: 18\r\n") +
                                 connection + "\r\n01001000\n70002970\n");
        EXPECT_EQ(batch.reply.status, 200) << connection;
        EXPECT_TRUE(batch.closed) << connection;
        EXPECT_EQ(batch.reply.header("transfer-encoding"), "") << connection;
        EXPECT_EQ(batch.reply.header("content-length"), "") << connection;
        const QList<QByteArray> lines = batch.reply.body.split('\n');
        ASSERT_EQ(lines.size(), 3) << batch.reply.body.constData();
        EXPECT_TRUE(lines[0].startsWith("{\"linha\":1,\"entrada\":\"01001000\"")) << connection;
        EXPECT_TRUE(lines[1].startsWith("{\"linha\":2,\"entrada\":\"70002970\"")) << connection;
        EXPECT_EQ(lines[2], "");
    }
}

// Connection: close is honoured at once, for a plain answer and a streamed one.
TEST(HttpEdges, ConnectionCloseIsHonoured) {
    ASSERT_TRUE(service().started());
    for (const QByteArray &bytes :
         {QByteArray("GET /saude HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"),
          QByteArray("POST /v1/cep/lote HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                     "Content-Length: 9\r\n\r\n01001000\n"),
          QByteArray("GET /saude HTTP/1.1\r\nHost: x\r\nConnection: keep-alive, close\r\n\r\n")}) {
        const int fd = servertest::connectTo(port());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(servertest::sendAll(fd, bytes));
        const Reply r = servertest::readReply(fd);
        EXPECT_EQ(r.status, 200) << bytes.constData();
        EXPECT_EQ(r.header("connection"), "close") << bytes.constData();
        const Tail t = readToClose(fd, 1000);
        EXPECT_TRUE(t.closed) << bytes.constData();
        EXPECT_TRUE(t.bytes.isEmpty()) << bytes.constData();
        ::close(fd);
    }
}

// A descriptor limit below --conexoes: the service says at start how many
// connections it takes, and the ones past that get 503 at once instead of
// waiting in the backlog.
TEST(HttpEdges, DescriptorLimitLowersTheConnectionLimit) {
    Service s(clifixture::udlPath(), {"--silencioso", "--tarefas", "1", "--conexoes", "5000"}, 64);
    ASSERT_TRUE(s.started()) << s.errorOutput().constData();
    static const QRegularExpression said("no máximo (\\d+) conexões");
    const QRegularExpressionMatch m = said.match(QString::fromUtf8(s.errorOutput()));
    ASSERT_TRUE(m.hasMatch()) << s.errorOutput().constData();
    const int allowed = m.captured(1).toInt();
    EXPECT_GT(allowed, 8);
    EXPECT_LT(allowed, 64);
    std::vector<int> open;
    int served = 0, refused = 0, silent = 0;
    for (int i = 0; i < 80; ++i) {
        const int fd = servertest::connectTo(s.port());
        ASSERT_GE(fd, 0);
        open.push_back(fd);
        ASSERT_TRUE(servertest::sendAll(fd, kHealth));
        const Reply r = servertest::readReply(fd, 3000);
        if (r.status == 200)
            ++served;
        else if (r.status == 503)
            ++refused;
        else
            ++silent;
    }
    EXPECT_EQ(served, allowed);
    EXPECT_EQ(refused, 80 - allowed);
    EXPECT_EQ(silent, 0);
    for (int fd : open) ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(servertest::raw(s.port(), kHealth, 3000).status, 200);
}

// Out of descriptors all the same (here the server shares this process's
// limit with the test, which takes every descriptor left): the client
// waiting is told 503 at once, through the descriptor kept in reserve,
// and served again once there are descriptors.
TEST(HttpEdges, NoDescriptorLeftGets503) {
    const zlv::DataLinkFiles files =
        zlv::findDataLink(zlv::dataLinkPlaces(clifixture::udlPath(), clifixture::fixture().dir()));
    auto connection = std::make_unique<zlv::Connection>();
    zlv::openAddressDatabase(*connection, files.udl, files.settings);
    std::vector<std::unique_ptr<zlv::server::Router>> routers;
    routers.push_back(std::make_unique<zlv::server::Router>(std::move(connection)));
    zlv::server::ServerOptions options;
    options.port = 0;
    options.accessLog = false;
    zlv::server::Server server(options, std::move(routers));
    server.listen();
    const int p = server.port();
    std::thread running([&] { server.run(); });
    EXPECT_EQ(servertest::raw(p, kHealth, 3000).status, 200);

    std::vector<int> taken;
    for (;;) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0) break;
        taken.push_back(fd);
    }
    EXPECT_FALSE(taken.empty());
    int refused = 0;
    for (int attempt = 0; attempt < 8 && refused < 2 && !taken.empty(); ++attempt) {
        // One for the client's socket; none for the server's side of it.
        ::close(taken.back());
        taken.pop_back();
        const int fd = servertest::connectTo(p);
        if (fd < 0) continue;  // another thread of this process was first
        const auto start = Clock::now();
        Reply r;
        if (servertest::sendAll(fd, kHealth)) r = servertest::readReply(fd, 3000);
        ::close(fd);
        if (r.status == 503) {
            ++refused;
            EXPECT_EQ(r.header("retry-after"), "1");
            EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (int more = ::open("/dev/null", O_RDONLY | O_CLOEXEC); more >= 0;
             more = ::open("/dev/null", O_RDONLY | O_CLOEXEC))
            taken.push_back(more);
    }
    EXPECT_EQ(refused, 2);
    for (int fd : taken) ::close(fd);
    EXPECT_EQ(servertest::raw(p, kHealth, 3000).status, 200);
    server.stop();
    running.join();
}

// The batch bodies held at once, over all connections, are bounded: past
// the bound a batch is refused with 503 and Retry-After, and taken again
// once the others are done.
TEST(HttpEdges, BatchMemoryIsBoundedOverAllConnections) {
    Service s(clifixture::udlPath(), {"--silencioso", "--tarefas", "2"});
    ASSERT_TRUE(s.started());
    const QByteArray head =
        "POST /v1/cep/lote HTTP/1.1\r\nHost: x\r\nContent-Length: " +
        QByteArray::number(static_cast<qulonglong>(zlv::server::kMaxBatchBytes)) + "\r\n\r\n0100";
    // Heads of the largest batches, their bodies still to come.
    const int many = 70;
    std::vector<int> open;
    for (int i = 0; i < many; ++i) {
        const int fd = servertest::connectTo(s.port());
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(servertest::sendAll(fd, head));
        open.push_back(fd);
    }
    // The refusals come at once; the others wait for their bodies.
    int refused = 0;
    std::vector<int> held = open;
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (refused < many - 64 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        for (auto it = held.begin(); it != held.end();) {
            pollfd p{*it, POLLIN, 0};
            if (::poll(&p, 1, 0) <= 0) {
                ++it;
                continue;
            }
            const Reply r = servertest::readReply(*it, 2000);
            EXPECT_EQ(r.status, 503);
            EXPECT_EQ(r.header("retry-after"), "1");
            ++refused;
            ::close(*it);
            it = held.erase(it);
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    for (int fd : held) {
        pollfd p{fd, POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, 0), 0) << "a held batch was answered before its body";
    }
    const int bound = static_cast<int>(held.size());
    EXPECT_EQ(bound, 64) << "batches held at once";
    EXPECT_EQ(refused, many - bound);
    // A small body is a batch too: refused while the bound is taken.
    EXPECT_EQ(servertest::request(s.port(), "POST", "/v1/cep/lote", {}, "01001000\n").status, 503);
    // Requests without a body are served meanwhile.
    EXPECT_EQ(servertest::raw(s.port(), kHealth, 3000).status, 200);
    // Once the held ones are gone (their closes are seen in a moment), a
    // batch is taken again.
    for (int fd : held) ::close(fd);
    int again = 0;
    for (int i = 0; i < 30 && again != 200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        again = servertest::request(s.port(), "POST", "/v1/cep/lote", {}, "01001000\n").status;
    }
    EXPECT_EQ(again, 200);
}

// SIGTERM while a kept-alive connection has requests written behind the
// one under way: each is answered, the last with Connection: close, and
// then the connection closes and the program ends with 0.
TEST(HttpEdges, SigtermAnswersPipelinedRequests) {
    Service s(clifixture::udlPath(), {"--silencioso", "--tarefas", "1"});
    ASSERT_TRUE(s.started());
    // A small receive window, so that the batch's answer (some 8 MB) cannot
    // all wait in the sockets' buffers.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    const int window = 8192;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &window, sizeof window);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(s.port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    // A long batch whose answer the client does not read yet, so that it is
    // under way when the signal comes, and requests behind it.
    QByteArray lines;
    const int count = 30000;
    for (int i = 0; i < count; ++i) lines += "01001000\n";
    QByteArray bytes = "POST /v1/cep/lote HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                       QByteArray::number(lines.size()) + "\r\n\r\n" + lines;
    const int behind = 20;
    for (int i = 0; i < behind; ++i) bytes += kHealth;
    ASSERT_TRUE(servertest::sendAll(fd, bytes));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    s.signalTerminate();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const Tail all = readToClose(fd, 25000);
    EXPECT_TRUE(all.closed);
    const std::vector<Reply> replies = parseReplies(all.bytes, true);
    ASSERT_EQ(replies.size(), static_cast<size_t>(1 + behind));
    EXPECT_EQ(replies[0].status, 200);
    EXPECT_EQ(replies[0].body.count('\n'), count);
    for (int i = 1; i <= behind; ++i) {
        EXPECT_EQ(replies[i].status, 200) << i;
        EXPECT_EQ(replies[i].header("connection"), i == behind ? "close" : "") << i;
    }
    ::close(fd);
    EXPECT_EQ(s.waitForExit(), 0);
}

// ViaCEP's XML stays well-formed whatever a text holds: what XML cannot
// carry (the control characters but tab, line feed and carriage return,
// U+FFFE, U+FFFF) is left out, the rest comes back as it was.
TEST(HttpEdges, XmlAnswerIsWellFormedWithControlCharacters) {
    zlv::server::web::ViaCepAddress a;
    a.cep = QStringLiteral("01001-000");
    a.logradouro = QString::fromUtf8(
        "Pra\xC3\xA7"
        "a\x01 da S\x1B\xC3\xA9\x7F");
    a.complemento = QString::fromUtf8("lado \"par\" & <\xC3\xADmpar> 'x'\t1\n2\r3");
    a.bairro = QStringLiteral("S") + QChar(0) + QStringLiteral("e") + QChar(0xFFFE) +
               QChar(0xFFFF) + QChar(0x1F);
    a.localidade = QString::fromUtf8("S\xC3\xA3o Paulo \xF0\x9F\x8F\xA0");
    const std::string xml = zlv::server::web::viaCepXml(a);
    const std::string list = zlv::server::web::viaCepXmlList({a, a});
    for (const std::string &text : {xml, list}) {
        QXmlStreamReader reader(QByteArray::fromStdString(text));
        QMap<QString, QString> seen;
        while (!reader.atEnd()) {
            if (reader.readNext() == QXmlStreamReader::StartElement &&
                QStringList{"logradouro", "complemento", "bairro", "localidade"}.contains(
                    reader.name().toString())) {
                const QString name = reader.name().toString();
                seen[name] = reader.readElementText();
            }
        }
        ASSERT_FALSE(reader.hasError()) << reader.errorString().toStdString() << "\n" << text;
        EXPECT_EQ(seen["logradouro"], QString::fromUtf8("Pra\xC3\xA7"
                                                        "a da S\xC3\xA9\x7F"));
        EXPECT_EQ(seen["complemento"],
                  QString::fromUtf8("lado \"par\" & <\xC3\xADmpar> 'x'\t1\n2\r3"));
        EXPECT_EQ(seen["bairro"], QStringLiteral("Se"));
        EXPECT_EQ(seen["localidade"], a.localidade);
    }
}

// The page's CSV over the service: a cell a spreadsheet would take for a
// formula is marked as text, one with a line feed is quoted whole.
TEST(HttpEdges, CsvTableQuotesFormulasAndLineFeeds) {
    zlv::test::Fixture f;
    zlv::test::addAllUfs(f);
    f.add("LOG_LOCALIDADE", {"LOC_NU_SEQUENCIAL", "UFE_SG", "LOC_NO", "CEP", "LOC_IN_SITUACAO"},
          {{1, "SP", QStringLiteral("Campinas"), QVariant(), 1}});
    f.add("LOG_BAIRRO", {"BAI_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NO"},
          {{10, "SP", 1, QStringLiteral("Vila\nNova")}});
    f.add("LOG_LOGRADOURO",
          {"LOG_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NU_SEQUENCIAL_INI",
           "LOG_TIPO_LOGRADOURO", "LOG_NO", "LOG_NOME", "CEP"},
          {{100, "SP", 1, 10, "Rua", "@SOMA(A1)", "@SOMA(A1)", "13010000"}});
    f.add("log_controle", {"versao", "data"}, {{"2026.1", "2026-06-01"}});
    f.build();
    Service s(QDir(f.dir()).filePath("ZLVE.udl"));
    ASSERT_TRUE(s.started()) << s.errorOutput().constData();
    const Reply r =
        servertest::get(s.port(), "/pagina/tabela.csv?consulta=cep&cep=13010000&grupo=logradouro");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body,
              "\xEF\xBB\xBF"
              "CEP;Logradouro;Bairro;Bairro final;Localidade;UF\r\n"
              "13010-000;'@SOMA(A1);\"Vila\nNova\";;Campinas;SP\r\n");
}

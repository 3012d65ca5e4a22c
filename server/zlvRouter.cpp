// The router: a target decoded once and checked before anything else (no
// %00, no invalid UTF-8, no control character, no "." or ".." segment, no
// encoded slash, so that a path means what it shows), then the first row
// of the route table (zlvRoutes.h) whose pattern the path matches, and the
// same steps for every row: preflight, method, read transaction, cache
// validators, the handler, its errors. No route maps a path to a file: the
// page's files are compiled in.
#include "zlvRouter.h"

#include <QCryptographicHash>
#include <QFile>
#include <QStringDecoder>
#include <exception>
#include <optional>
#include <unordered_map>

#include "zlvAnswers.h"
#include "zlvConnection.h"
#include "zlvDataLink.h"
#include "zlvError.h"
#include "zlvLookup.h"
#include "zlvRoutes.h"
#include "zlvTexts.h"

#ifndef ZLV_VERSION
#define ZLV_VERSION "0"
#endif

namespace zlv::server {

using zlv::lookup::Lookup;
using zlv::lookup::LookupError;

std::string dataHeaderValue(const QString &dataVersion) {
    if (dataVersion.isEmpty()) return "desconhecida";
    // A header value is printable ASCII: anything else (the accent of
    // "atualizada até", a control character) and "%" itself are
    // percent-encoded as in a URL, so no text of the database can break
    // the answer's head and the value decodes back to the version. A blank
    // at either end is encoded too: a header's value loses those.
    const QByteArray bytes = dataVersion.toUtf8();
    std::string out;
    static const char kHex[] = "0123456789ABCDEF";
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        const bool end = c == ' ' && (i == 0 || i == bytes.size() - 1);
        if (c >= 0x20 && c < 0x7F && c != '%' && !end) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

bool ifNoneMatchHolds(std::string_view header, std::string_view tag) {
    // A list of entity tags, each maybe weak (W/"..."), or "*"; compared
    // weakly, as RFC 9110 asks for If-None-Match.
    size_t i = 0;
    while (i < header.size()) {
        while (i < header.size() && (header[i] == ' ' || header[i] == '\t' || header[i] == ','))
            ++i;
        if (i >= header.size()) break;
        if (header[i] == '*') return true;
        if (header.compare(i, 2, "W/") == 0) i += 2;
        if (i < header.size() && header[i] == '"') {
            const size_t close = header.find('"', i + 1);
            if (close == std::string_view::npos) return false;
            if (header.substr(i, close - i + 1) == tag) return true;
            i = close + 1;
        } else {
            const size_t comma = header.find(',', i);
            if (comma == std::string_view::npos) break;
            i = comma;
        }
    }
    return false;
}

namespace {

// --- decoding the target ---------------------------------------------------------

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decodes one part of the target into text. Fails on a bad escape,
// %00, a control character, invalid UTF-8 and, in the path, an encoded
// slash or backslash (which would make one segment look like two).
bool decodePart(std::string_view in, bool path, QString *out) {
    std::string bytes;
    bytes.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c == '%') {
            if (i + 2 >= in.size()) return false;
            const int hi = hexValue(in[i + 1]);
            const int lo = hexValue(in[i + 2]);
            if (hi < 0 || lo < 0) return false;
            c = static_cast<char>(hi * 16 + lo);
            if (path && (c == '/' || c == '\\')) return false;
            i += 2;
        } else if (c == '+' && !path) {
            c = ' ';
        }
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return false;
        bytes += c;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    *out = decoder(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    return !decoder.hasError();
}

struct Target {
    QStringList segments;  // the decoded path's segments; a final "/" gives a last ""
    QString path;          // the decoded path
    std::vector<std::pair<QString, QString>> query;  // decoded
};

bool parseTarget(std::string_view target, Target *t) {
    if (target.empty() || target.front() != '/') return false;
    const size_t q = target.find('?');
    const std::string_view rawPath = target.substr(0, q);
    const std::string_view rawQuery =
        q == std::string_view::npos ? std::string_view() : target.substr(q + 1);
    if (!decodePart(rawPath, true, &t->path)) return false;
    t->segments = t->path.mid(1).split(QLatin1Char('/'));
    for (const QString &s : t->segments) {
        if (s == QLatin1String(".") || s == QLatin1String("..")) return false;
    }
    size_t start = 0;
    while (start <= rawQuery.size() && !rawQuery.empty()) {
        size_t end = rawQuery.find('&', start);
        if (end == std::string_view::npos) end = rawQuery.size();
        const std::string_view pair = rawQuery.substr(start, end - start);
        if (!pair.empty()) {
            const size_t eq = pair.find('=');
            QString name, value;
            if (!decodePart(pair.substr(0, eq), false, &name)) return false;
            if (eq != std::string_view::npos && !decodePart(pair.substr(eq + 1), false, &value))
                return false;
            t->query.emplace_back(name, value);
        }
        start = end + 1;
    }
    return true;
}

// A row's pattern, split once: its segments, and whether it ends in "*".
struct Pattern {
    std::vector<QLatin1String> segments;
    bool rest = false;
};

Pattern compile(const char *pattern) {
    Pattern p;
    const QLatin1String text(pattern + 1);  // after the leading "/"
    qsizetype from = 0;
    while (true) {
        const qsizetype slash = text.indexOf(QLatin1Char('/'), from);
        const QLatin1String segment = slash < 0 ? text.mid(from) : text.mid(from, slash - from);
        p.segments.push_back(segment);
        if (slash < 0) break;
        from = slash + 1;
    }
    if (!p.segments.empty() && p.segments.back() == QLatin1String("*")) {
        p.segments.pop_back();
        p.rest = true;
    }
    return p;
}

bool isPlaceholder(QLatin1String segment) {
    return segment.size() > 2 && segment.front() == QLatin1Char('{') &&
           segment.back() == QLatin1Char('}');
}

// Whether the path's segments match the pattern; the placeholders' values
// go to `params`.
bool matches(const Pattern &p, const QStringList &path, Params *params) {
    qsizetype n = static_cast<qsizetype>(p.segments.size());
    if (p.rest) {
        if (path.size() < n) return false;
    } else if (path.size() != n) {
        // "/ws/{cep}/json/" takes "/ws/01001000/json" too.
        const bool finalSlash = n > 1 && p.segments.back().isEmpty();
        if (!finalSlash || path.size() != n - 1) return false;
        --n;
    }
    for (qsizetype i = 0; i < n; ++i) {
        const QLatin1String s = p.segments[static_cast<size_t>(i)];
        if (isPlaceholder(s)) continue;
        if (path[i] != s) return false;
    }
    for (qsizetype i = 0; i < n; ++i) {
        const QLatin1String s = p.segments[static_cast<size_t>(i)];
        if (isPlaceholder(s)) params->add(QString(s.mid(1, s.size() - 2)), path[i]);
    }
    return true;
}

enum class Method { Get, Head, Post, Options, Other };

Method methodOf(std::string_view m) {
    if (m == "GET") return Method::Get;
    if (m == "HEAD") return Method::Head;
    if (m == "POST") return Method::Post;
    if (m == "OPTIONS") return Method::Options;
    return Method::Other;
}

bool takes(const Route &route, Method method) {
    return route.methods == Methods::Post ? method == Method::Post
                                          : method == Method::Get || method == Method::Head;
}

const char *allowOf(const Route &route) {
    return route.methods == Methods::Post ? "POST, OPTIONS" : "GET, HEAD, OPTIONS";
}

}  // namespace

// --- the router -----------------------------------------------------------------------

struct Router::Impl {
    std::unique_ptr<zlv::Connection> connection;
    // The connection's file generation `version` was read in; 0: none yet.
    quint64 known = 0;
    // Whole answers of the lookup routes by request target, for the file
    // `known` names (a lookup's answer depends on the data version and the
    // target only): a CEP asked again costs little more than /ping. Bounded
    // in bytes; emptied when full and when another file is taken; none for
    // a file whose changes need not show at its path (WAL).
    std::unordered_map<std::string, Response> answers;
    std::size_t answerBytes = 0;
    static constexpr std::size_t kAnswerBytes = std::size_t{4} << 20;
    static constexpr std::size_t kLargestKept = 4096;
    zlv::Connection::Use hold;
    std::unique_ptr<Lookup> lookup;
    const std::vector<Route> *table = nullptr;
    std::vector<Pattern> patterns;  // the table's, in its order
    QString version;
    std::string header = "desconhecida";
    std::string etag;      // the lookups': the data version's
    std::string pageEtag;  // the page's: the program's version and the data's
    bool sample = false;

    // Opens this request's read transaction and reads the data version;
    // raises zlv::Error when the database cannot be read.
    void begin(std::optional<zlv::Connection::ReadTransaction> &read) {
        // The transaction's start is the request's one look at the file: a
        // file replaced since the last request is opened anew there, and
        // its data version read again here.
        read.emplace(*connection, zlv::Connection::ReadTransaction::Span::Held);
        const quint64 generation = connection->fileGeneration();
        if (generation == known && !etag.empty()) return;
        known = 0;
        answers.clear();
        answerBytes = 0;
        const QString v = lookup->dataVersion();  // raises when the file cannot be read
        known = generation;
        if (v != version || etag.empty()) {
            version = v;
            // The sample's invented addresses are marked on every answer.
            sample = zlv::isSampleDatabase(*connection);
            header = sample ? std::string(zlv::kDataHeaderSample) : dataHeaderValue(v);
            const QByteArray h =
                QCryptographicHash::hash(v.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
            etag = "\"" + h.toStdString() + "\"";
            const QByteArray p =
                QCryptographicHash::hash(QByteArrayLiteral(ZLV_VERSION "\n") + v.toUtf8(),
                                         QCryptographicHash::Sha1)
                    .toHex()
                    .left(16);
            pageEtag = "\"" + p.toStdString() + "\"";
        }
    }

    Response handle(const Request &request);
    const Route *findRoute(const Target &t, Params *params) const;
    Response preflight(const Route &route, const Request &request) const;
    Response answerRoute(const Route &route, Method method, const Request &request,
                         const Params &params);
    Response runHandler(const Route &route, const Request &request, const Params &params);
    const std::string *validator(const Route &route) const;
};

Router::Router(std::unique_ptr<zlv::Connection> connection, const std::vector<Route> *table)
    : d(std::make_unique<Impl>()) {
    d->connection = std::move(connection);
    d->table = table ? table : &routes();
    for (const Route &r : *d->table) d->patterns.push_back(compile(r.pattern));
    // The handle stays open between requests; each request's read
    // transaction still looks whether the file was replaced.
    d->hold = d->connection->use();
    d->lookup = std::make_unique<Lookup>(d->connection.get());
    // One whole CEP after another: only the statements of the kinds that hold it.
    d->lookup->keepCepKinds();
    // The data version is known from the start, for the answers that do
    // not read the database.
    try {
        std::optional<zlv::Connection::ReadTransaction> read;
        d->begin(read);
    } catch (const zlv::Error &) {
        // the first request that reads will say what is wrong
    }
}

Router::~Router() = default;

void Router::idle() {
    d->connection->endHeldRead();
}

const std::string &Router::dataHeader() const {
    return d->header;
}

Response Router::handle(const Request &request) {
    try {
        return d->handle(request);
    } catch (...) {
        // Past the handler (the target, the table, the answer's headers):
        // memory, say. Still an answer, and the worker goes on.
        logFailure("router", QStringLiteral("falha fora da rota"));
        Response r;
        r.status = 500;
        r.contentType = kText;
        return r;
    }
}

Response Router::Impl::handle(const Request &request) {
    Target t;
    if (!parseTarget(request.target, &t)) {
        Response r = errorAnswer(400, zlv::text::invalidPath());
        r.route = "invalida";
        return r;
    }
    Params params;
    const Route *route = findRoute(t, &params);
    if (!route) {
        Response r = errorAnswer(404, zlv::text::resourceNotFound());
        r.route = "nao_encontrada";
        return r;
    }
    for (auto &item : t.query) params.add(std::move(item.first), std::move(item.second));
    Response r = answerRoute(*route, methodOf(request.method), request, params);
    if (r.route == "desconhecida") r.route = route->metric;
    return r;
}

const Route *Router::Impl::findRoute(const Target &t, Params *params) const {
    for (size_t i = 0; i < table->size(); ++i) {
        Params found;
        if (matches(patterns[i], t.segments, &found)) {
            *params = std::move(found);
            return &(*table)[i];
        }
    }
    return nullptr;
}

// OPTIONS: what a browser asks before a cross-origin request.
Response Router::Impl::preflight(const Route &route, const Request &request) const {
    Response r = answer(204, kText, std::string());
    r.route = "preflight";
    r.headers.emplace_back("Access-Control-Allow-Methods", allowOf(route));
    r.headers.emplace_back("Access-Control-Allow-Headers",
                           request.accessControlRequestHeaders.empty()
                               ? std::string("Content-Type, If-None-Match")
                               : std::string(request.accessControlRequestHeaders));
    r.headers.emplace_back("Access-Control-Max-Age", "86400");
    return r;
}

// The validator of a route's answers, or nullptr for one that keeps none.
const std::string *Router::Impl::validator(const Route &route) const {
    switch (route.reads) {
        case Reads::Lookup:
            return &etag;
        case Reads::Page:
            return &pageEtag;
        default:
            return nullptr;
    }
}

Response Router::Impl::answerRoute(const Route &route, Method method, const Request &request,
                                   const Params &params) {
    if (method == Method::Options) return preflight(route, request);
    if (!takes(route, method)) {
        Response r = errorAnswer(405, zlv::text::methodNotAllowed());
        r.headers.emplace_back("Allow", allowOf(route));
        return r;
    }
    Response r = runHandler(route, request, params);
    const std::string *tag = validator(route);
    if (route.reads == Reads::Nothing && r.status == 200) return r;
    // A lookup's answer depends on the data version and the target only;
    // the page on the program's version too, and is checked on every use,
    // so an upgrade or new data shows at once; a lookup keeps for a day.
    const char *const cache = route.reads == Reads::Page ? "no-cache" : "public, max-age=86400";
    if (tag && (r.status == 200 || r.status == 304)) {
        r.headers.emplace_back("ETag", *tag);
        r.headers.emplace_back("Cache-Control", cache);
    } else {
        r.headers.emplace_back("Cache-Control", "no-store");
    }
    return r;
}

// The handler in the request's read transaction (for a route that reads
// the database), with every failure made an answer: nothing a request does
// ends the worker.
Response Router::Impl::runHandler(const Route &route, const Request &request,
                                  const Params &params) {
    try {
        std::optional<zlv::Connection::ReadTransaction> read;
        if (route.reads != Reads::Nothing) begin(read);
        const std::string *tag = validator(route);
        if (tag && !request.ifNoneMatch.empty() && ifNoneMatchHolds(request.ifNoneMatch, *tag))
            return answer(304, kJson, std::string());
        const bool keep = route.reads == Reads::Lookup && route.methods == Methods::Get &&
                          request.target.size() <= 256 && connection->fileShowsEveryChange();
        if (keep) {
            const auto found = answers.find(std::string(request.target));
            if (found != answers.end()) return found->second;
        }
        const Call call{route, request, params, *lookup, *connection, version, sample};
        Response r = route.handler ? route.handler(call)
                                   : rowsAnswer(rowsOf(route, *lookup, params), route.emptyStatus);
        if (keep && !r.stream && r.body.size() <= kLargestKept) {
            const std::size_t bytes = request.target.size() + r.body.size() + 256;
            if (answerBytes + bytes > kAnswerBytes) {
                answers.clear();
                answerBytes = 0;
            }
            answers.emplace(std::string(request.target), r);
            answerBytes += bytes;
        }
        return r;
    } catch (const LookupError &e) {
        return lookupErrorAnswer(e);
    } catch (const zlv::Error &e) {
        // The path of the file and the engine's words are for the log.
        logFailure(std::string(route.metric), e.message());
        return errorAnswer(503, zlv::text::databaseUnavailable());
    } catch (const std::exception &e) {
        logFailure(std::string(route.metric), QString::fromUtf8(e.what()));
        return errorAnswer(500, zlv::text::internalError());
    } catch (...) {
        logFailure(std::string(route.metric), QStringLiteral("exceção desconhecida"));
        return errorAnswer(500, zlv::text::internalError());
    }
}

}  // namespace zlv::server

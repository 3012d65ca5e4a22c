// The route table. A path is decoded once and checked before anything
// else: no %00, no invalid UTF-8, no control character, no "." or ".."
// segment and no encoded slash, so that a path means what it shows. No
// route maps a path to a file: the page's files are compiled in.
#include "zlvRouter.h"

#include <QCryptographicHash>
#include <QFile>
#include <QStringDecoder>
#include <QUrlQuery>
#include <array>
#include <optional>

#include "zlvBatchRecord.h"
#include "zlvConnection.h"
#include "zlvDataLink.h"
#include "zlvError.h"
#include "zlvLookup.h"
#include "zlvOutput.h"
#include "zlvPage.h"
#include "zlvStreetRanking.h"
#include "zlvWebFormats.h"

#ifndef ZLV_VERSION
#define ZLV_VERSION "0"
#endif

namespace zlv::server {

extern const char kOpenApiJson[];  // zlvOpenApiText.cpp, from openapi.json

using zlv::lookup::Lookup;
using zlv::lookup::LookupError;
using zlv::lookup::Place;
using zlv::lookup::Row;

std::string dataHeaderValue(const QString &dataVersion) {
    if (dataVersion.isEmpty()) return "desconhecida";
    // A header value is printable ASCII: anything else (the accent of
    // "atualizada até", say) is percent-encoded as in a URL, so no text of the database can
    // break the answer's head.
    const QByteArray utf8 = dataVersion.trimmed().toUtf8();
    std::string out;
    static const char kHex[] = "0123456789ABCDEF";
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7F && c != '%') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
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
    QUrlQuery query;       // decoded
    std::vector<std::pair<QString, QString>> params;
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
            t->params.emplace_back(name, value);
            t->query.addQueryItem(name, value);
        }
        start = end + 1;
    }
    return true;
}

QString param(const Target &t, const char *name) {
    for (const auto &p : t.params) {
        if (p.first == QLatin1String(name)) return p.second;
    }
    return QString();
}
bool hasParam(const Target &t, const char *name) {
    for (const auto &p : t.params) {
        if (p.first == QLatin1String(name)) return true;
    }
    return false;
}

std::string utf8(const QString &s) {
    return s.toStdString();
}
std::string utf8(const QByteArray &b) {
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

const char kJson[] = "application/json; charset=utf-8";
const char kJavaScript[] = "application/javascript; charset=utf-8";
const char kXml[] = "application/xml; charset=utf-8";
const char kText[] = "text/plain; charset=utf-8";
const char kHtml[] = "text/html; charset=utf-8";

Response answer(int status, const char *type, std::string body) {
    Response r;
    r.status = status;
    r.contentType = type;
    r.body = std::move(body);
    return r;
}

// Our own error object: the message the lookups give, and for a name that
// matched several places (or none), the candidates.
Response lookupErrorAnswer(const LookupError &e) {
    // A name that several places share is told apart by a query parameter.
    const char *picker = e.pick() == LookupError::Pick::LocalityNumber        ? "numero"
                         : e.pick() == LookupError::Pick::NeighbourhoodNumber ? "numero-bairro"
                                                                              : nullptr;
    QString message = e.message();
    if (picker) {
        if (message.endsWith(QLatin1Char('.'))) message.chop(1);
        message += QStringLiteral(" (parâmetro %1).").arg(QLatin1String(picker));
    }
    std::string body = "{\"erro\":" + utf8(zlv::output::jsonString(message));
    if (picker) body += std::string(",\"parametro\":\"") + picker + "\"";
    if (!e.candidates().isEmpty()) {
        zlv::output::BufferSink sink;
        auto w = zlv::output::Writer::create(zlv::output::Format::Json, sink, {});
        for (const Row &c : e.candidates()) w->row(c);
        w->finish();
        body += ",\"candidatos\":" + utf8(sink.data.trimmed());
    }
    body += "}\n";
    return answer(e.kind() == LookupError::NotFound ? 404 : 400, kJson, std::move(body));
}

Response errorAnswer(int status, const QString &message) {
    return answer(status, kJson, "{\"erro\":" + utf8(zlv::output::jsonString(message)) + "}\n");
}

Response rowsAnswer(const QList<Row> &rows, int emptyStatus = 200) {
    zlv::output::BufferSink sink;
    auto w = zlv::output::Writer::create(zlv::output::Format::Json, sink, {});
    for (const Row &r : rows) w->row(r);
    w->finish();
    return answer(rows.isEmpty() ? emptyStatus : 200, kJson, utf8(sink.data));
}

// A positive sequence number from a query parameter; false when given and
// not one.
bool numberParam(const Target &t, const char *name, qint64 *value) {
    if (!hasParam(t, name)) return true;
    const QString text = param(t, name);
    if (text.isEmpty() || text.size() > 18) return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    }
    *value = text.toLongLong();
    return *value > 0;
}

// The 8 digits of a CEP as the web services take it: digits with at most a
// hyphen after the fifth; nothing when it is not.
std::optional<QString> eightDigits(const QString &typed) {
    QString d = typed;
    if (d.size() == 9 && d.at(5) == QLatin1Char('-')) d.remove(5, 1);
    if (d.size() != 8) return std::nullopt;
    for (const QChar c : d) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    }
    return d;
}

enum class Method { Get, Head, Post, Options, Other };

Method methodOf(std::string_view m) {
    if (m == "GET") return Method::Get;
    if (m == "HEAD") return Method::Head;
    if (m == "POST") return Method::Post;
    if (m == "OPTIONS") return Method::Options;
    return Method::Other;
}

}  // namespace

// --- the router -----------------------------------------------------------------------

struct Router::Impl {
    std::unique_ptr<zlv::Connection> connection;
    // The connection's file generation `version` was read in; 0: none yet.
    quint64 known = 0;
    zlv::Connection::Use hold;
    std::unique_ptr<Lookup> lookup;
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
        const QString v = lookup->dataVersion();  // raises when the file cannot be read
        known = generation;
        if (v != version || etag.empty()) {
            version = v;
            // The sample's invented addresses are marked on every answer.
            sample = zlv::isSampleDatabase(*connection);
            header = sample ? std::string(zlv::kDataHeaderSample) : dataHeaderValue(v);
            const QByteArray h =
                QCryptographicHash::hash(v.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
            etag = "\"" + utf8(h) + "\"";
            const QByteArray p =
                QCryptographicHash::hash(QByteArrayLiteral(ZLV_VERSION "\n") + v.toUtf8(),
                                         QCryptographicHash::Sha1)
                    .toHex()
                    .left(16);
            pageEtag = "\"" + utf8(p) + "\"";
        }
    }

    Response route(Method method, const Request &request, const Target &t, const char **allow);
    Response viaCep(const Target &t);
    Response brasilApi(const Target &t, bool v2);
    Response own(const Target &t, const Request &request, Method method);
    Response batch(const Request &request);
};

Router::Router(std::unique_ptr<zlv::Connection> connection) : d(std::make_unique<Impl>()) {
    d->connection = std::move(connection);
    // The handle stays open between requests; each request's read
    // transaction still looks whether the file was replaced.
    d->hold = d->connection->use();
    d->lookup = std::make_unique<Lookup>(d->connection.get());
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
    const Method method = methodOf(request.method);
    Target t;
    if (!parseTarget(request.target, &t)) {
        Response r = errorAnswer(400, QStringLiteral("Caminho inválido."));
        r.route = "invalida";
        return r;
    }
    const char *allow = nullptr;
    Response r;
    try {
        r = d->route(method, request, t, &allow);
    } catch (const LookupError &e) {
        r = lookupErrorAnswer(e);
    } catch (const zlv::Error &e) {
        r = errorAnswer(503, e.message());
    }
    if (allow && r.status == 405) r.headers.emplace_back("Allow", allow);
    if (method == Method::Options && allow && r.status == 204) {
        r.headers.emplace_back("Access-Control-Allow-Methods", allow);
        r.headers.emplace_back("Access-Control-Allow-Headers",
                               request.accessControlRequestHeaders.empty()
                                   ? std::string("Content-Type, If-None-Match")
                                   : std::string(request.accessControlRequestHeaders));
        r.headers.emplace_back("Access-Control-Max-Age", "86400");
    }
    return r;
}

Response Router::Impl::route(Method method, const Request &request, const Target &t,
                             const char **allow) {
    const QStringList &s = t.segments;
    const QString first = s.value(0);
    // Which methods the path takes, decided before anything is looked up.
    const bool isBatch = s.size() == 3 && first == QLatin1String("v1") &&
                         s[1] == QLatin1String("cep") && s[2] == QLatin1String("lote");
    *allow = isBatch ? "POST, OPTIONS" : "GET, HEAD, OPTIONS";
    std::string name;
    const bool page = t.path == QLatin1String("/") || first == QLatin1String("pagina");
    if (page) {
        name = "pagina";
    } else if (t.path == QLatin1String("/saude")) {
        name = "saude";
    } else if (t.path == QLatin1String("/metricas")) {
        name = "metricas";
    } else if (t.path == QLatin1String("/ping")) {
        name = "ping";
    } else if (first == QLatin1String("ws")) {
        name = "viacep";
    } else if (first == QLatin1String("api") && s.value(1) == QLatin1String("cep") &&
               (s.value(2) == QLatin1String("v1") || s.value(2) == QLatin1String("v2")) &&
               s.size() == 4) {
        name = s[2] == QLatin1String("v1") ? "brasilapi_v1" : "brasilapi_v2";
    } else if (first == QLatin1String("v1") && s.size() >= 2) {
        name = "v1";
    } else {
        *allow = nullptr;
        Response r = errorAnswer(404, QStringLiteral("Recurso não encontrado."));
        r.route = "nao_encontrada";
        return r;
    }
    if (method == Method::Options) {
        Response r = answer(204, kText, std::string());
        r.route = "preflight";
        return r;
    }
    const bool methodOk =
        isBatch ? method == Method::Post : (method == Method::Get || method == Method::Head);
    if (!methodOk) {
        Response r = errorAnswer(405, QStringLiteral("Método não permitido."));
        r.route = name;
        return r;
    }

    if (name == "ping") {
        Response r = answer(200, kText, "ok\n");
        r.route = name;
        return r;
    }
    if (name == "metricas") {
        Response r = answer(200, "text/plain; version=0.0.4; charset=utf-8", std::string());
        r.route = name;
        return r;  // the server fills the body: it holds every thread's counts
    }

    std::optional<zlv::Connection::ReadTransaction> read;
    if (name == "saude") {
        Response r;
        try {
            begin(read);
            r = answer(200, kText,
                       utf8(version) + "\n" +
                           (sample ? utf8(zlv::sampleServiceNotice()) + "\n" : std::string()));
        } catch (const zlv::Error &e) {
            r = answer(503, kText, "indisponível: " + utf8(e.message()) + "\n");
        }
        r.headers.emplace_back("Cache-Control", "no-store");
        r.route = name;
        return r;
    }

    begin(read);
    if (isBatch) {
        Response r = batch(request);
        r.route = "v1_cep_lote";
        return r;
    }
    // A client's copy for this data version is still good: the answers
    // depend on the data version and the request's target only. The page
    // depends on the program's version too, and is checked on every use,
    // so an upgrade or new data shows at once; a lookup keeps for a day.
    const std::string &tag = page ? pageEtag : etag;
    const char *const cache = page ? "no-cache" : "public, max-age=86400";
    if (!request.ifNoneMatch.empty()) {
        const std::string_view inm = request.ifNoneMatch;
        if (inm == "*" || inm.find(tag) != std::string_view::npos) {
            Response r = answer(304, kJson, std::string());
            r.headers.emplace_back("ETag", tag);
            r.headers.emplace_back("Cache-Control", cache);
            r.route = name;
            return r;
        }
    }

    Response r;
    if (page) {
        const std::optional<zlv::web::PageReply> p =
            zlv::web::pageReply(t.path, t.query, *lookup, version);
        if (!p) {
            r = errorAnswer(404, QStringLiteral("Recurso não encontrado."));
        } else {
            r.status = p->status;
            r.contentType = p->contentType.isEmpty() ? kHtml : utf8(p->contentType);
            r.body = utf8(p->body);
        }
    } else if (name == "viacep") {
        r = viaCep(t);
    } else if (name == "brasilapi_v1" || name == "brasilapi_v2") {
        r = brasilApi(t, name == "brasilapi_v2");
    } else {
        r = own(t, request, method);
    }
    if (r.route == "desconhecida") r.route = name;
    if (r.status == 200) {
        r.headers.emplace_back("ETag", tag);
        r.headers.emplace_back("Cache-Control", cache);
    } else {
        r.headers.emplace_back("Cache-Control", "no-store");
    }
    return r;
}

// --- ViaCEP ---------------------------------------------------------------------------

Response Router::Impl::viaCep(const Target &t) {
    QStringList s = t.segments;
    if (!s.isEmpty() && s.last().isEmpty() && s.size() > 1) s.removeLast();  // the final "/"
    Response bad = answer(400, kHtml, web::kViaCepBadRequest);
    bad.route = "viacep";
    if (s.size() != 3 && s.size() != 5) return bad;
    const QString format = s.last();
    const bool json = format == QLatin1String("json");
    if (!json && format != QLatin1String("xml")) return bad;
    const bool jsonp = hasParam(t, "callback");
    const QString callback = param(t, "callback");
    if (jsonp && (!json || !web::validCallback(callback))) return bad;
    auto wrap = [&](std::string body) {
        if (!jsonp) return answer(200, json ? kJson : kXml, std::move(body));
        return answer(200, kJavaScript, utf8(callback) + "(" + body + ");");
    };

    if (s.size() == 3) {
        Response r;
        const std::optional<QString> digits = eightDigits(s[1]);
        if (!digits) return bad;
        const QList<Row> rows = lookup->byCep(*digits);
        if (rows.isEmpty()) {
            r = wrap(json ? web::kViaCepError : web::kViaCepXmlError);
        } else {
            const web::ViaCepAddress a = web::viaCepAddress(rows.first());
            r = wrap(json ? web::viaCepJson(a) : web::viaCepXml(a));
        }
        r.route = json ? "viacep_cep_json" : "viacep_cep_xml";
        return r;
    }

    // /ws/UF/cidade/logradouro/json/
    const QString uf = s[1], cidade = s[2].trimmed(), rua = s[3].trimmed();
    if (uf.size() != 2 || cidade.size() < 3 || rua.size() < 3 ||
        cidade.size() > zlv::lookup::kMaxTextLength || rua.size() > zlv::lookup::kMaxTextLength)
        return bad;
    QList<Row> found;
    Place place;
    place.uf = uf;
    place.locality = cidade;
    try {
        found = lookup->streets(place, rua);
    } catch (const LookupError &e) {
        if (e.kind() == LookupError::Invalid) return bad;
        if (e.kind() == LookupError::Ambiguous) {
            // Every locality of that name is searched.
            for (const Row &c : e.candidates()) {
                Place one = place;
                one.localityNumber = c.get(QStringLiteral("numero")).toLongLong();
                try {
                    found += lookup->streets(one, rua);
                } catch (const LookupError &) {
                    // a locality without streets of its own adds nothing
                }
            }
        }
    }
    QList<web::ViaCepAddress> list;
    for (const Row &row : zlv::lookup::rankStreets(found, rua)) list << web::viaCepAddress(row);
    Response r = wrap(json ? web::viaCepJsonList(list) : web::viaCepXmlList(list));
    r.route = json ? "viacep_logradouro_json" : "viacep_logradouro_xml";
    return r;
}

// --- BrasilAPI ------------------------------------------------------------------------

Response Router::Impl::brasilApi(const Target &t, bool v2) {
    const QString typed = t.segments.value(3);
    QString digits;
    for (const QChar c : typed) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits += c;
    }
    // BrasilAPI takes the digits of what it is given ("01001-000").
    if (digits.size() != 8 || (typed.size() != 8 && eightDigits(typed) == std::nullopt))
        return answer(400, kJson, web::brasilApiValidationError(typed));
    const QList<Row> rows = lookup->byCep(digits);
    if (rows.isEmpty()) return answer(404, kJson, web::brasilApiNotFound());
    return answer(200, kJson, web::brasilApiJson(rows.first(), digits, v2));
}

// --- our own API ----------------------------------------------------------------------

Response Router::Impl::own(const Target &t, const Request &request, Method method) {
    Q_UNUSED(request)
    Q_UNUSED(method)
    const QStringList &s = t.segments;
    const QString what = s.value(1);
    Place place;
    place.uf = param(t, "uf");
    place.locality = param(t, "localidade");
    Response bad = errorAnswer(400, QStringLiteral("numero precisa de um número positivo."));
    if (!numberParam(t, "numero", &place.localityNumber) ||
        !numberParam(t, "numero-bairro", &place.neighbourhoodNumber))
        return bad;
    for (const auto &p : t.params) {
        zlv::lookup::checkText(p.second, p.first);
    }
    Response r;
    auto routeName = [&](const char *n) { r.route = std::string("v1_") + n; };
    if (what == QLatin1String("openapi.json") && s.size() == 2) {
        r = answer(200, kJson, kOpenApiJson);
        routeName("openapi");
    } else if (what == QLatin1String("cep") && s.size() == 3) {
        const QString digits = zlv::lookup::cepDigits(s[2]);
        r = rowsAnswer(lookup->byCep(digits), 404);
        routeName(digits.size() == 8 ? "cep" : "cep_prefixo");
    } else if (what == QLatin1String("logradouros") && s.size() == 2) {
        r = rowsAnswer(lookup->streets(place, param(t, "texto"), param(t, "tipo")));
        routeName("logradouros");
    } else if (what == QLatin1String("bairros") && (s.size() == 4 || s.size() == 5)) {
        place.uf = s[2];
        place.locality = s[3];
        if (s.size() == 5) {
            place.neighbourhood = s[4];
            r = rowsAnswer(lookup->neighbourhoodStreets(place));
            routeName("bairro_logradouros");
        } else {
            r = rowsAnswer(lookup->neighbourhoods(place));
            routeName("bairros");
        }
    } else if (what == QLatin1String("grandes-usuarios") && s.size() == 2) {
        r = rowsAnswer(lookup->largeUsers(place, param(t, "nome")));
        routeName("grandes_usuarios");
    } else if (what == QLatin1String("unidades") && s.size() == 2) {
        r = rowsAnswer(lookup->units(place, param(t, "nome")));
        routeName("unidades");
    } else if (what == QLatin1String("caixa-postal") && s.size() == 2) {
        zlv::lookup::boxNumber(param(t, "caixa"));
        r = rowsAnswer(lookup->poBoxUnit(place, param(t, "caixa")), 404);
        routeName("caixa_postal");
    } else if (what == QLatin1String("cpc") && s.size() == 2) {
        r = rowsAnswer(lookup->communityBoxes(place));
        routeName("cpc");
    } else if (what == QLatin1String("faixas") && s.size() == 2) {
        place.neighbourhood = param(t, "bairro");
        r = rowsAnswer(lookup->ranges(place));
        routeName("faixas");
    } else if (what == QLatin1String("ufs") && s.size() == 2) {
        r = rowsAnswer(lookup->ufs());
        routeName("ufs");
    } else if (what == QLatin1String("localidades") && s.size() == 2) {
        r = rowsAnswer(lookup->localities(place.uf, param(t, "texto")));
        routeName("localidades");
    } else {
        r = errorAnswer(404, QStringLiteral("Recurso não encontrado."));
        r.route = "nao_encontrada";
    }
    return r;
}

// POST /v1/cep/lote: one CEP a line in, one JSON object a line out, in
// order, written as it is found: a thousand lines a part, each part in one
// read transaction of its own.
Response Router::Impl::batch(const Request &request) {
    auto lines = std::make_shared<std::vector<std::string_view>>();
    auto body = std::make_shared<std::string>(request.body);
    std::string_view rest(*body);
    while (!rest.empty()) {
        const size_t nl = rest.find('\n');
        std::string_view line = rest.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines->push_back(line);
        if (nl == std::string_view::npos) break;
        rest.remove_prefix(nl + 1);
    }
    if (lines->size() > static_cast<size_t>(kMaxBatchLines)) {
        return errorAnswer(
            413, QStringLiteral("Lote grande demais: no máximo %1 linhas.").arg(kMaxBatchLines));
    }
    Response r = answer(200, "application/x-ndjson; charset=utf-8", std::string());
    r.headers.emplace_back("Cache-Control", "no-store");
    auto next = std::make_shared<size_t>(0);
    r.stream = [this, lines, body, next](std::string &out) {
        constexpr size_t kLinesPerPart = 1000;
        zlv::output::BufferSink sink;
        auto w = zlv::output::Writer::create(zlv::output::Format::Jsonl, sink, {});
        {
            zlv::Connection::ReadTransaction read(*connection);
            const size_t end = std::min(lines->size(), *next + kLinesPerPart);
            for (; *next < end; ++*next) {
                const std::string_view line = (*lines)[*next];
                w->row(zlv::lookup::batchRecord(
                    *lookup, static_cast<qint64>(*next) + 1,
                    QByteArray(line.data(), static_cast<qsizetype>(line.size()))));
            }
        }
        w->finish();
        out += utf8(sink.data);
        return *next < lines->size();
    };
    return r;
}

}  // namespace zlv::server

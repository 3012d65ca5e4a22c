// The route table and its handlers: ViaCEP's and BrasilAPI's shapes, our
// own /v1 lookups (the JSON of zlve --formato json), the batch, the page,
// and the service's own paths.
#include "zlvRoutes.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "zlvAddressRoutes.h"
#include "zlvAddressSearch.h"
#include "zlvAnswers.h"
#include "zlvBatchRecord.h"
#include "zlvConnection.h"
#include "zlvDataLink.h"
#include "zlvError.h"
#include "zlvFields.h"
#include "zlvHistory.h"
#include "zlvLookup.h"
#include "zlvOutput.h"
#include "zlvPage.h"
#include "zlvStreetRanking.h"
#include "zlvTexts.h"
#include "zlvWebFormats.h"

namespace zlv::server {

extern const char kOpenApiJson[];  // zlvOpenApiText.cpp, from openapi.json

using zlv::lookup::Lookup;
using zlv::lookup::LookupError;
using zlv::lookup::Place;
using zlv::lookup::Row;

void Params::add(QString name, QString value) {
    m_items.emplace_back(std::move(name), std::move(value));
}

bool Params::has(const char *name) const {
    for (const auto &p : m_items) {
        if (p.first == QLatin1String(name)) return true;
    }
    return false;
}

QString Params::value(const char *name) const {
    for (const auto &p : m_items) {
        if (p.first == QLatin1String(name)) return p.second;
    }
    return QString();
}

namespace {

// --- the lookups' parameters ---------------------------------------------------------

// The place the parameters name: uf, localidade, and the sequence numbers
// that pick one of several of the same name.
Place placeOf(const Params &p) {
    Place place;
    place.uf = p.value("uf");
    place.locality = p.value("localidade");
    const auto number = [&p](const char *name) -> qint64 {
        return p.has(name) ? zlv::lookup::sequenceNumber(p.value(name), QLatin1String(name)) : 0;
    };
    place.localityNumber = number("numero");
    place.neighbourhoodNumber = number("numero-bairro");
    return place;
}

Place placeWithNeighbourhood(const Params &p) {
    Place place = placeOf(p);
    place.neighbourhood = p.value("bairro");
    return place;
}

// --- the lookups, by what they answer ------------------------------------------------

// A whole CEP this release lacks is answered from the CEP history.
QList<Row> cepRows(Lookup &lookup, const Params &p) {
    return zlv::history::rowsOrHistory(lookup, zlv::lookup::cepDigits(p.value("cep")));
}

// A web service's not-found answer, with the new CEP the CEP history knows
// for the one asked in a header of ours: its clients know no other answer.
Response withNewCep(Response r, const QString &digits) {
    const QString novo = zlv::history::newCepOf(zlv::history::lookUp(digits));
    if (novo.isEmpty()) return r;
    r.headers.emplace_back(zlv::history::kNewCepHeaderName, utf8(novo));
    // A page of another origin may read it, too.
    r.headers.emplace_back("Access-Control-Expose-Headers", zlv::history::kNewCepHeaderName);
    return r;
}
QList<Row> streetRows(Lookup &lookup, const Params &p) {
    return lookup.streets(placeOf(p), p.value("texto"), p.value("tipo"));
}
QList<Row> neighbourhoodRows(Lookup &lookup, const Params &p) {
    return lookup.neighbourhoods(placeOf(p));
}
QList<Row> neighbourhoodStreetRows(Lookup &lookup, const Params &p) {
    return lookup.neighbourhoodStreets(placeWithNeighbourhood(p));
}
QList<Row> largeUserRows(Lookup &lookup, const Params &p) {
    return lookup.largeUsers(placeOf(p), p.value("nome"));
}
QList<Row> unitRows(Lookup &lookup, const Params &p) {
    return lookup.units(placeOf(p), p.value("nome"));
}
QList<Row> poBoxRows(Lookup &lookup, const Params &p) {
    zlv::lookup::boxNumber(p.value("caixa"));
    return lookup.poBoxUnit(placeOf(p), p.value("caixa"));
}
QList<Row> communityBoxRows(Lookup &lookup, const Params &p) {
    return lookup.communityBoxes(placeOf(p));
}
QList<Row> rangeRows(Lookup &lookup, const Params &p) {
    return lookup.ranges(placeWithNeighbourhood(p));
}
QList<Row> ufRows(Lookup &lookup, const Params &) {
    return lookup.ufs();
}
QList<Row> localityRows(Lookup &lookup, const Params &p) {
    return lookup.localities(p.value("uf"), p.value("texto"));
}

// --- our own API ---------------------------------------------------------------------

// A CEP's rows; a prefix is counted apart from a whole CEP.
Response cepAnswer(const Call &c) {
    Response r = rowsAnswer(rowsOf(c.route, c.lookup, c.params), 404);
    r.route =
        zlv::lookup::cepDigits(c.params.value("cep")).size() == 8 ? "v1_cep" : "v1_cep_prefixo";
    return r;
}

Response openApiAnswer(const Call &) {
    return answer(200, kJson, kOpenApiJson);
}

// POST /v1/cep/lote: one CEP a line in, one JSON object a line out, in
// order, written as it is found: a thousand lines a part, each part in one
// read transaction of its own.
Response batchAnswer(const Call &c) {
    Lookup *lookup = &c.lookup;
    return batchLinesAnswer(c.request.body, c.connection, 1000,
                            [lookup](qint64 number, const QByteArray &line) {
                                return zlv::lookup::batchRecord(*lookup, number, line);
                            });
}

// --- ViaCEP --------------------------------------------------------------------------

Response viaCepBadRequest() {
    return answer(400, kHtml, web::kViaCepBadRequest);
}

// The answer in ViaCEP's format: JSON (JSONP with ?callback=) or XML.
struct ViaCepFormat {
    bool json = true;
    bool jsonp = false;
    QString callback;
};

std::optional<ViaCepFormat> viaCepFormat(const Call &c, bool json) {
    ViaCepFormat f;
    f.json = json;
    f.jsonp = c.params.has("callback");
    f.callback = c.params.value("callback");
    if (f.jsonp && (!json || !web::validCallback(f.callback))) return std::nullopt;
    return f;
}

Response viaCepWrap(const ViaCepFormat &f, std::string body) {
    if (!f.jsonp) return answer(200, f.json ? kJson : kXml, std::move(body));
    return answer(200, kJavaScript, utf8(f.callback) + "(" + body + ");");
}

// ViaCEP's formats of one CEP's answer.
enum class ViaCepKind { Json, Xml, Piped, Querty };

// /ws/CEP/json/ (and xml, piped, querty): the one object ViaCEP gives for a CEP.
Response viaCepCep(const Call &c, ViaCepKind kind) {
    const std::optional<ViaCepFormat> f = viaCepFormat(c, kind == ViaCepKind::Json);
    if (!f) return viaCepBadRequest();
    // Digits with at most a hyphen after the fifth.
    QString digits = c.params.value("cep");
    if (digits.size() == 9 && digits.at(5) == QLatin1Char('-')) digits.remove(5, 1);
    const bool valid = digits.size() == 8 && std::all_of(digits.begin(), digits.end(), [](QChar d) {
                           return d >= QLatin1Char('0') && d <= QLatin1Char('9');
                       });
    if (!valid) return viaCepBadRequest();
    const QList<Row> rows = c.lookup.byCep(digits);
    const bool found = !rows.isEmpty();
    const web::ViaCepAddress a = found ? web::viaCepAddress(rows.first()) : web::ViaCepAddress();
    Response r;
    switch (kind) {
        case ViaCepKind::Piped:
            r = answer(200, kText, found ? web::viaCepPiped(a) : web::kViaCepPipedError);
            break;
        case ViaCepKind::Querty:
            r = answer(200, kText, found ? web::viaCepQuerty(a) : web::kViaCepQuertyError);
            break;
        case ViaCepKind::Xml:
            r = viaCepWrap(*f, found ? web::viaCepXml(a) : web::kViaCepXmlError);
            break;
        case ViaCepKind::Json:
            r = viaCepWrap(*f, found ? web::viaCepJson(a) : web::kViaCepError);
            break;
    }
    return found ? r : withNewCep(std::move(r), digits);
}
Response viaCepCepJson(const Call &c) {
    return viaCepCep(c, ViaCepKind::Json);
}
Response viaCepCepXml(const Call &c) {
    return viaCepCep(c, ViaCepKind::Xml);
}
Response viaCepCepPiped(const Call &c) {
    return viaCepCep(c, ViaCepKind::Piped);
}
Response viaCepCepQuerty(const Call &c) {
    return viaCepCep(c, ViaCepKind::Querty);
}

// The streets of a locality whose name holds the text; for a locality
// name that several share, the streets of each of them.
QList<Row> streetsOfEvery(Lookup &lookup, const Place &place, const QString &street) {
    try {
        return lookup.streets(place, street);
    } catch (const LookupError &e) {
        if (e.kind() == LookupError::Invalid) throw;
        QList<Row> found;
        if (e.kind() != LookupError::Ambiguous) return found;
        for (const Row &candidate : e.candidates()) {
            Place one = place;
            one.localityNumber = candidate.get(zlv::field::numero()).toLongLong();
            try {
                found += lookup.streets(one, street);
            } catch (const LookupError &) {
                // a locality without streets of its own adds nothing
            }
        }
        return found;
    }
}

// /ws/UF/cidade/logradouro/json/: the streets, best match first.
Response viaCepStreets(const Call &c, bool json) {
    const std::optional<ViaCepFormat> f = viaCepFormat(c, json);
    if (!f) return viaCepBadRequest();
    Place place;
    place.uf = c.params.value("uf");
    place.locality = c.params.value("cidade").trimmed();
    const QString street = c.params.value("logradouro").trimmed();
    // ViaCEP's limits: a UF of two letters, a city and a street of three
    // characters or more.
    const int longest = zlv::lookup::kMaxTextLength;
    if (place.uf.size() != 2 || place.locality.size() < 3 || street.size() < 3 ||
        place.locality.size() > longest || street.size() > longest)
        return viaCepBadRequest();
    QList<Row> found;
    try {
        found = streetsOfEvery(c.lookup, place, street);
    } catch (const LookupError &) {
        return viaCepBadRequest();
    }
    QList<web::ViaCepAddress> list;
    for (const Row &row : zlv::lookup::rankStreets(found, street)) list << web::viaCepAddress(row);
    return viaCepWrap(*f, json ? web::viaCepJsonList(list) : web::viaCepXmlList(list));
}
Response viaCepStreetsJson(const Call &c) {
    return viaCepStreets(c, true);
}
Response viaCepStreetsXml(const Call &c) {
    return viaCepStreets(c, false);
}

// Any other path under /ws/: ViaCEP's answer to a malformed request.
Response viaCepOther(const Call &) {
    return viaCepBadRequest();
}

// --- BrasilAPI -----------------------------------------------------------------------

Response brasilApi(const Call &c, bool v2) {
    const web::BrasilApiInput in = web::brasilApiInput(c.params.value("cep"));
    if (in.digits.isEmpty()) return answer(400, kJson, in.refusal);
    const QList<Row> rows = c.lookup.byCep(in.digits);
    if (rows.isEmpty()) return withNewCep(answer(404, kJson, web::brasilApiNotFound()), in.digits);
    return answer(200, kJson, web::brasilApiJson(rows.first(), in.digits, v2));
}
Response brasilApiV1(const Call &c) {
    return brasilApi(c, false);
}
Response brasilApiV2(const Call &c) {
    return brasilApi(c, true);
}

// --- the page ------------------------------------------------------------------------

// The page's lookups: the rows of the route its form names, for this
// request's parameters. What the database says goes to the log; the page
// says only that it is unavailable.
zlv::web::RunLookup pageLookups(const Call &c) {
    return [&c](const QString &consulta) {
        const Route *route = routeOfQuery(consulta);
        if (!route) throw LookupError(LookupError::Invalid, zlv::text::unknownLookup());
        try {
            return rowsOf(*route, c.lookup, c.params);
        } catch (const LookupError &) {
            throw;
        } catch (const zlv::Error &e) {
            logFailure(c.route.metric, e.message());
            throw;
        }
    };
}

Response pageAnswer(const zlv::web::PageReply &p) {
    Response r;
    r.status = p.status;
    r.contentType = p.contentType.isEmpty() ? std::string(kHtml) : p.contentType.toStdString();
    r.body = p.body.toStdString();
    return r;
}

Response pageHome(const Call &c) {
    if (c.params.has("endereco")) return addressPageAnswer(c);
    std::optional<QString> typed;
    if (c.params.has("cep")) typed = c.params.value("cep");
    return pageAnswer(zlv::web::page(typed, pageLookups(c), c.dataVersion));
}
Response pageColumns(const Call &) {
    return pageAnswer(zlv::web::columnsJson());
}
Response pageTable(const Call &c) {
    return pageAnswer(
        zlv::web::tableCsv(c.params.value("consulta"), c.params.value("grupo"), pageLookups(c)));
}
Response pageFile(const Call &c) {
    return pageAnswer(zlv::web::file(c.params.value("arquivo")));
}

// --- the service's own ---------------------------------------------------------------

Response health(const Call &c) {
    // Healthy only when the database can answer a lookup (zlv::Error: 503).
    const QString problem = c.connection.health();
    if (!problem.isEmpty()) throw zlv::Error(problem);
    std::string body = utf8(c.dataVersion) + "\n";
    if (c.sample) body += utf8(zlv::sampleServiceNotice()) + "\n";
    // Unhealthy while the address search's index is made: a balancer sends
    // its requests elsewhere meanwhile.
    if (addressIndexState() == AddressIndexState::Building) {
        Response r = answer(503, kText, body + utf8(zlv::address::indexBuildingText()) + "\n");
        r.headers.emplace_back("Retry-After", "5");
        return r;
    }
    return answer(200, kText, std::move(body));
}

Response ping(const Call &) {
    return answer(200, kText, "ok\n");
}

// The server fills the body: it holds every thread's counts.
Response metrics(const Call &) {
    return answer(200, "text/plain; version=0.0.4; charset=utf-8", std::string());
}

// --- the table -----------------------------------------------------------------------

Route get(const char *pattern, const char *metric, Reads reads, Handler handler) {
    Route r;
    r.pattern = pattern;
    r.metric = metric;
    r.reads = reads;
    r.handler = handler;
    return r;
}

// A lookup answered as our JSON list; `query`: its name in the page's
// forms, when the page offers it.
Route lookupRoute(const char *pattern, const char *metric, RowsOf rows, const char *query,
                  int emptyStatus = 200, Handler handler = nullptr) {
    Route r = get(pattern, metric, Reads::Lookup, handler);
    r.rows = rows;
    r.query = query;
    r.emptyStatus = emptyStatus;
    return r;
}

}  // namespace

// To add a route: one row below and, unless it is a lookup answered as
// our JSON list (lookupRoute: a RowsOf function reading its Params), one
// Handler function above; and its path in openapi.json (test_router holds
// the table and the description together). Rows are matched in order, so
// a literal path goes before a placeholder that would take it
// ("/v1/cep/lote" before "/v1/cep/{cep}"). A handler reads its parameters
// from Call::params (placeholders and query, decoded once), raises
// LookupError for what the client gave, and leaves the rest (OPTIONS, 405,
// the read transaction, ETag and Cache-Control, 500/503) to the router.
const std::vector<Route> &routes() {
    static const std::vector<Route> kRoutes = [] {
        Route batch = get("/v1/cep/lote", "v1_cep_lote", Reads::Database, batchAnswer);
        batch.methods = Methods::Post;
        Route addressBatch =
            get("/v1/enderecos/lote", "v1_enderecos_lote", Reads::Database, addressBatchAnswer);
        addressBatch.methods = Methods::Post;
        return std::vector<Route>{
            // ViaCEP's shapes.
            get("/ws/{cep}/json/", "viacep_cep_json", Reads::Lookup, viaCepCepJson),
            get("/ws/{cep}/xml/", "viacep_cep_xml", Reads::Lookup, viaCepCepXml),
            get("/ws/{cep}/piped/", "viacep_cep_piped", Reads::Lookup, viaCepCepPiped),
            get("/ws/{cep}/querty/", "viacep_cep_querty", Reads::Lookup, viaCepCepQuerty),
            get("/ws/{uf}/{cidade}/{logradouro}/json/", "viacep_logradouro_json", Reads::Lookup,
                viaCepStreetsJson),
            get("/ws/{uf}/{cidade}/{logradouro}/xml/", "viacep_logradouro_xml", Reads::Lookup,
                viaCepStreetsXml),
            get("/ws/*", "viacep", Reads::Nothing, viaCepOther),
            // BrasilAPI's.
            get("/api/cep/v1/{cep}", "brasilapi_v1", Reads::Lookup, brasilApiV1),
            get("/api/cep/v2/{cep}", "brasilapi_v2", Reads::Lookup, brasilApiV2),
            // Our own: the JSON of zlve --formato json.
            batch,
            lookupRoute("/v1/cep/{cep}", "v1_cep", cepRows, "cep", 404, cepAnswer),
            lookupRoute("/v1/logradouros", "v1_logradouros", streetRows, "logradouro"),
            lookupRoute("/v1/bairros/{uf}/{localidade}", "v1_bairros", neighbourhoodRows, nullptr),
            lookupRoute("/v1/bairros/{uf}/{localidade}/{bairro}", "v1_bairro_logradouros",
                        neighbourhoodStreetRows, "bairro"),
            lookupRoute("/v1/grandes-usuarios", "v1_grandes_usuarios", largeUserRows,
                        "grandes-usuarios"),
            lookupRoute("/v1/unidades", "v1_unidades", unitRows, "unidades"),
            lookupRoute("/v1/caixa-postal", "v1_caixa_postal", poBoxRows, "caixa-postal", 404),
            lookupRoute("/v1/cpc", "v1_cpc", communityBoxRows, "cpc"),
            lookupRoute("/v1/faixas", "v1_faixas", rangeRows, "faixas"),
            lookupRoute("/v1/ufs", "v1_ufs", ufRows, nullptr),
            addressBatch,
            get("/v1/enderecos", "v1_enderecos", Reads::Lookup, addressSearchAnswer),
            lookupRoute("/v1/localidades", "v1_localidades", localityRows, nullptr),
            get("/v1/openapi.json", "v1_openapi", Reads::Lookup, openApiAnswer),
            // The page.
            get("/", "pagina", Reads::Page, pageHome),
            get("/pagina/", "pagina", Reads::Page, pageHome),
            get("/pagina/colunas.json", "pagina", Reads::Page, pageColumns),
            get("/pagina/tabela.csv", "pagina", Reads::Page, pageTable),
            get("/pagina/{arquivo}", "pagina", Reads::Page, pageFile),
            // The service's own.
            get("/saude", "saude", Reads::Database, health),
            get("/metricas", "metricas", Reads::Nothing, metrics),
            get("/ping", "ping", Reads::Nothing, ping),
        };
    }();
    return kRoutes;
}

const Route *routeOfQuery(const QString &query) {
    for (const Route &r : routes()) {
        if (r.query && query == QLatin1String(r.query)) return &r;
    }
    return nullptr;
}

QList<Row> rowsOf(const Route &route, Lookup &lookup, const Params &params) {
    for (const auto &p : params.items()) zlv::lookup::checkText(p.second, p.first);
    return route.rows(lookup, params);
}

}  // namespace zlv::server

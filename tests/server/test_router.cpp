// The router without sockets, on a small fixture of its own: the route
// table against the API's description, the one rule per parameter, what
// every failure is answered and counted as, the cache validators, and the
// texts of the database that must come back as they are (the data header,
// ViaCEP's XML).
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QXmlStreamReader>
#include <memory>
#include <new>
#include <set>
#include <stdexcept>

#include "zlvConnection.h"
#include "zlvRouter.h"
#include "zlvRoutes.h"
#include "zlvSettings.h"
#include "zlvTestSupport.h"

using zlv::server::Request;
using zlv::server::Response;
using zlv::server::Router;

namespace {

// Every character XML and HTML escape, in a street's name.
const char kMarkupStreet[] = "Rua D'Ávila & <Filhos> \"Ltda\"";

zlv::test::Fixture &fixture() {
    static const std::unique_ptr<zlv::test::Fixture> shared = [] {
        auto f = std::make_unique<zlv::test::Fixture>();
        zlv::test::addAllUfs(*f);
        f->add("LOG_LOCALIDADE",
               {"LOC_NU_SEQUENCIAL", "UFE_SG", "LOC_NO", "CEP", "LOC_IN_SITUACAO",
                "LOC_IN_TIPO_LOCALIDADE"},
               {{10, "SP", QString::fromUtf8("São Paulo"), QVariant(), 1, "M"}});
        f->add("LOG_BAIRRO", {"BAI_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NO"},
               {{200, "SP", 10, QString::fromUtf8("Bela Vista")}});
        f->add("LOG_LOGRADOURO",
               {"LOG_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NU_SEQUENCIAL_INI",
                "LOG_TIPO_LOGRADOURO", "LOG_NO", "LOG_NOME", "CEP"},
               {{1, "SP", 10, 200, "Rua", QString::fromUtf8(kMarkupStreet + 4),
                 QString::fromUtf8(kMarkupStreet), "01318000"}});
        f->add("log_tipo_Logr", {"TipoLogradouro"}, {{"Rua"}});
        f->add("log_controle", {"versao", "data"}, {{"2026.1", "2026-12-01"}});
        f->build();
        return f;
    }();
    return *shared;
}

std::unique_ptr<Router> routerOver(const std::vector<zlv::server::Route> *table = nullptr) {
    auto connection = std::make_unique<zlv::Connection>();
    connection->openDataLink(QDir(fixture().dir()).filePath(QLatin1String(zlv::kUdlFileName)));
    return std::make_unique<Router>(std::move(connection), table);
}

Router &router() {
    static const std::unique_ptr<Router> shared = routerOver();
    return *shared;
}

Response ask(Router &r, const std::string &target, const char *method = "GET",
             const std::string &ifNoneMatch = {}) {
    Request request;
    request.method = method;
    request.target = target;
    request.ifNoneMatch = ifNoneMatch;
    return r.handle(request);
}
Response ask(const std::string &target) {
    return ask(router(), target);
}

QString errorOf(const Response &r) {
    return QJsonDocument::fromJson(QByteArray::fromStdString(r.body)).object()["erro"].toString();
}

std::string header(const Response &r, const std::string &name) {
    for (const auto &h : r.headers)
        if (h.first == name) return h.second;
    return {};
}

}  // namespace

// Every row of the table is in /v1/openapi.json with its method, and
// every path there is a row: the description cannot drift from what is
// served. (A row ending in "*" is a fallback for malformed paths, not a
// route.)
TEST(RouteTable, IsWhatTheApiDescribes) {
    const Response api = ask("/v1/openapi.json");
    ASSERT_EQ(api.status, 200);
    const QJsonObject paths =
        QJsonDocument::fromJson(QByteArray::fromStdString(api.body)).object()["paths"].toObject();
    ASSERT_FALSE(paths.isEmpty());
    std::set<std::pair<std::string, std::string>> documented, served;
    for (auto p = paths.begin(); p != paths.end(); ++p) {
        for (const QString &method : p.value().toObject().keys())
            documented.emplace(method.toStdString(), p.key().toStdString());
    }
    for (const zlv::server::Route &r : zlv::server::routes()) {
        const std::string pattern = r.pattern;
        if (pattern.back() == '*') continue;
        served.emplace(r.methods == zlv::server::Methods::Post ? "post" : "get", pattern);
    }
    EXPECT_EQ(documented, served);
}

// One rule per parameter, whichever route reads it: a sequence number is
// digits only, and a bad one is named as it was given.
TEST(RouteTable, OneRulePerParameter) {
    struct Case {
        const char *target;
        int status;
        const char *said;  // the start of the error, for our JSON
    };
    const Case cases[] = {
        {"/v1/logradouros?uf=SP&localidade=sao%20paulo&texto=avila&numero=10", 200, nullptr},
        {"/v1/logradouros?uf=SP&localidade=sao%20paulo&texto=avila&numero=%2B10", 400,
         "numero precisa de um número positivo"},
        {"/v1/logradouros?uf=SP&localidade=sao%20paulo&texto=avila&numero=+10", 400,
         "numero precisa de um número positivo"},
        {"/v1/logradouros?uf=SP&localidade=sao%20paulo&texto=avila&numero=", 400,
         "numero precisa de um número positivo"},
        {"/v1/bairros/SP/sao%20paulo/bela%20vista?numero-bairro=200", 200, nullptr},
        {"/v1/bairros/SP/sao%20paulo/bela%20vista?numero-bairro=x", 400,
         "numero-bairro precisa de um número positivo"},
        {"/v1/faixas?uf=SP&localidade=sao%20paulo&bairro=bela%20vista&numero-bairro=0", 400,
         "numero-bairro precisa de um número positivo"},
        {"/pagina/tabela.csv?consulta=logradouro&uf=SP&localidade=sao%20paulo&texto=avila&"
         "numero=10&grupo=logradouro",
         200, nullptr},
        {"/pagina/tabela.csv?consulta=logradouro&uf=SP&localidade=sao%20paulo&texto=avila&"
         "numero=%2B10&grupo=logradouro",
         400, nullptr},
        {"/pagina/tabela.csv?consulta=bairro&uf=SP&localidade=sao%20paulo&bairro=bela%20vista&"
         "numero-bairro=%2010&grupo=logradouro",
         400, nullptr},
    };
    for (const Case &c : cases) {
        const Response r = ask(c.target);
        EXPECT_EQ(r.status, c.status) << c.target << "\n" << r.body;
        if (c.said) {
            EXPECT_TRUE(errorOf(r).startsWith(QString::fromUtf8(c.said))) << c.target << "\n"
                                                                          << r.body;
        }
    }
}

// Each answer is counted under its route, the errors too.
TEST(RouteTable, ErrorsAreCountedUnderTheirRoute) {
    struct Case {
        const char *target;
        int status;
        const char *route;
    };
    const Case cases[] = {
        {"/v1/cep/01", 400, "v1_cep"},
        {"/v1/cep/01318000", 200, "v1_cep"},
        {"/v1/cep/0131", 200, "v1_cep_prefixo"},
        {"/v1/logradouros?uf=XX&localidade=a&texto=b", 404, "v1_logradouros"},
        {"/v1/caixa-postal?uf=SP&localidade=sao%20paulo&caixa=abc", 400, "v1_caixa_postal"},
        {"/v1/bairros/SP/sao%20paulo/x?numero-bairro=x", 400, "v1_bairro_logradouros"},
        {"/v1/localidades?uf=SP&texto=%01", 400, "invalida"},
        {"/v1/nada", 404, "nao_encontrada"},
        {"/ws/013/json/", 400, "viacep_cep_json"},
        {"/ws/x/y/", 400, "viacep"},
        {"/pagina/nada.js", 404, "pagina"},
    };
    for (const Case &c : cases) {
        const Response r = ask(c.target);
        EXPECT_EQ(r.status, c.status) << c.target;
        EXPECT_EQ(r.route, c.route) << c.target;
    }
    const Response wrong = ask(router(), "/v1/ufs", "POST");
    EXPECT_EQ(wrong.status, 405);
    EXPECT_EQ(wrong.route, "v1_ufs");
    EXPECT_EQ(header(wrong, "Allow"), "GET, HEAD, OPTIONS");
}

// Whatever a handler throws, the request gets a 500 that says nothing of
// it, and the router answers the next one.
TEST(RouteTable, AnyFailureIsAnswered) {
    static std::vector<zlv::server::Route> table = [] {
        std::vector<zlv::server::Route> t;
        zlv::server::Route failing;
        failing.pattern = "/falha/{como}";
        failing.metric = "falha";
        failing.handler = [](const zlv::server::Call &c) -> Response {
            const QString how = c.params.value("como");
            if (how == QLatin1String("runtime")) throw std::runtime_error("segredo interno");
            if (how == QLatin1String("memoria")) throw std::bad_alloc();
            throw 42;
        };
        t.push_back(failing);
        for (const zlv::server::Route &r : zlv::server::routes()) t.push_back(r);
        return t;
    }();
    const std::unique_ptr<Router> r = routerOver(&table);
    for (const char *target : {"/falha/runtime", "/falha/memoria", "/falha/outra"}) {
        const Response failed = ask(*r, target);
        EXPECT_EQ(failed.status, 500) << target;
        EXPECT_EQ(failed.route, "falha") << target;
        EXPECT_EQ(errorOf(failed), QString::fromUtf8("Erro interno do servidor.")) << failed.body;
        EXPECT_EQ(failed.body.find("segredo"), std::string::npos);
        EXPECT_EQ(ask(*r, "/v1/cep/01318000").status, 200) << target;
    }
}

// A client's copy is good for a weak tag (what compressing proxies send
// back) and for a list that holds the tag.
TEST(RouteTable, IfNoneMatchTakesListsAndWeakTags) {
    const std::string tag = header(ask("/v1/ufs"), "ETag");
    ASSERT_EQ(tag.size(), 18u);
    struct Case {
        std::string ifNoneMatch;
        int status;
    };
    const Case cases[] = {
        {tag, 304},
        {"W/" + tag, 304},
        {"\"x\", " + tag, 304},
        {"\"x\",W/" + tag + ", \"y\"", 304},
        {"*", 304},
        {"\"x\"", 200},
        {tag.substr(1, 16), 200},  // unquoted
        {"W/\"x\", \"" + tag.substr(1, 8) + "\"", 200},
    };
    for (const Case &c : cases) {
        const Response r = ask(router(), "/v1/ufs", "GET", c.ifNoneMatch);
        EXPECT_EQ(r.status, c.status) << c.ifNoneMatch;
        if (c.status == 304) {
            EXPECT_TRUE(r.body.empty());
            EXPECT_EQ(header(r, "ETag"), tag);
        }
    }
}

// The data header decodes back to the version, whatever its text holds.
TEST(RouteTable, DataHeaderRoundTrips) {
    for (const char *version : {"2016.1 lote%41", "2026.1, atualizada até: 01/12/2026",
                                "a\tb\x01\x7F"
                                "c",
                                " 2026.1 ", "100%", "%C3%A9"}) {
        const std::string value = zlv::server::dataHeaderValue(QString::fromUtf8(version));
        // Printable ASCII, with no blank at either end (a header loses those).
        for (const char c : value) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << version;
        EXPECT_NE(value.front(), ' ');
        EXPECT_NE(value.back(), ' ');
        EXPECT_EQ(QUrl::fromPercentEncoding(QByteArray::fromStdString(value)),
                  QString::fromUtf8(version))
            << version << " -> " << value;
    }
    EXPECT_EQ(zlv::server::dataHeaderValue(QString::fromUtf8("2026.1, atualizada até")),
              "2026.1, atualizada at%C3%A9");
}

// ViaCEP's XML, read by an XML parser, gives the name as it is stored.
TEST(RouteTable, ViaCepXmlEscapesEveryMarkupCharacter) {
    for (const char *target : {"/ws/01318000/xml/", "/ws/SP/sao%20paulo/avila/xml/"}) {
        const Response r = ask(target);
        ASSERT_EQ(r.status, 200) << target;
        QXmlStreamReader xml(QByteArray::fromStdString(r.body));
        QStringList streets;
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement &&
                xml.name() == QLatin1String("logradouro"))
                streets << xml.readElementText();
        }
        EXPECT_FALSE(xml.hasError()) << target << ": " << xml.errorString().toStdString();
        EXPECT_EQ(streets, QStringList{QString::fromUtf8(kMarkupStreet)}) << target << "\n"
                                                                          << r.body;
    }
}

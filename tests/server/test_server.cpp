// `zlve serve` over real sockets, on the command line's fixture: each of our
// routes answers what `zlve --formato json` prints for the same question;
// the ViaCEP and BrasilAPI shapes field by field; the headers every answer
// carries; the limits on bad and abusive requests; many threads answering
// alike; a database renamed over, or written in place, while requests run.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "cli_fixture.h"
#include "server_support.h"
#include "zlvConnection.h"
#include "zlvHistory.h"
#include "zlvLookup.h"
#include "zlvRouter.h"
#include "zlvSettings.h"
#include "zlvStreetRanking.h"

using servertest::get;
using servertest::Reply;
using servertest::request;
using servertest::Service;

namespace {

QString u(const char *text) {
    return QString::fromUtf8(text);
}

// The service on the fixture, started once for the tests that only read.
Service &service() {
    // Never deleted, so ~Service() does not run for it; the parent-death signal set in Service's
    // constructor ends the child. The first test to call this pays for the start, and a failed
    // start is not tried again: each test that asserts started() then fails.
    static Service *s = new Service(clifixture::udlPath(), {"--silencioso", "--tarefas", "2"});
    return *s;
}

int port() {
    return service().port();
}

// The data version of a database file, as /saude gives it, and as the
// header carries it.
QString versionOf(const QString &dbPath) {
    // Reads the version from the file through the library, not from the service, so the expected
    // value does not depend on the answer under test. A new connection is opened on each call.
    zlv::Connection c;
    c.openFile(dbPath);
    return zlv::lookup::Lookup(&c).dataVersion();
}
std::string headerOf(const QString &dbPath) {
    // Uses the router's own formatting, so a comparison with it checks which version is carried.
    // The spelling of the header is pinned by the literal prefix in the first test.
    return zlv::server::dataHeaderValue(versionOf(dbPath));
}
QByteArray healthOf(const QString &dbPath) {
    return versionOf(dbPath).toUtf8() + "\n";
}
std::string fixtureHeader() {
    return headerOf(clifixture::fixture().databasePath());
}

QJsonObject object(const QByteArray &body) {
    // A body that is not a JSON object gives an empty object, so the checks on its fields fail
    // instead of crashing.
    return QJsonDocument::fromJson(body).object();
}

}  // namespace

TEST(Server, StartsAndAnswersHealth) {
    ASSERT_TRUE(service().started()) << service().errorOutput().constData();
    const Reply r = get(port(), "/saude");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, healthOf(clifixture::fixture().databasePath()));
    EXPECT_TRUE(r.body.startsWith("2026.1"));
    EXPECT_EQ(r.header("x-zelvaro-dados"), fixtureHeader());
    // rfind() with position 0 looks only at the start, so 0 means "starts with". The é is
    // percent-encoded as its two UTF-8 bytes, which keeps the header value in ASCII.
    EXPECT_EQ(r.header("x-zelvaro-dados").rfind("2026.1, atualizada at%C3%A9: ", 0), 0u);
}

// Our routes and zlve give the same JSON for the same question.
TEST(Server, OwnRoutesAnswerAsZlve) {
    ASSERT_TRUE(service().started());
    struct Case {
        const char *target;
        QStringList args;
    };
    // Each target is paired with the command line that asks the same thing. The targets encode
    // what the arguments say plainly: S%C3%83O+PAULO is "SÃO PAULO", where the plus is a space.
    const QList<Case> cases = {
        {"/v1/cep/01001000", {"cep", "01001000"}},
        {"/v1/cep/01001-900", {"cep", "01001-900"}},
        {"/v1/cep/010", {"cep", "010"}},
        {"/v1/cep/7000", {"cep", "7000"}},
        {"/v1/logradouros?uf=DF&localidade=brasilia&texto=nacoes",
         {"logradouro", "DF", "brasilia", "nacoes"}},
        {"/v1/logradouros?uf=SP&localidade=S%C3%83O+PAULO&texto=s%C3%A3o&tipo=rua",
         {"logradouro", "SP", u("SÃO PAULO"), u("são"), "--tipo", "rua"}},
        {"/v1/logradouros?uf=SP&localidade=aguas%20de%20sao%20pedro",
         {"logradouro", "SP", "aguas de sao pedro"}},
        {"/v1/bairros/SP/sao%20paulo", {"bairros", "SP", "sao paulo"}},
        {"/v1/bairros/SP/sao%20paulo/se", {"bairro", "SP", "sao paulo", "se"}},
        {"/v1/grandes-usuarios?uf=SP&localidade=sao%20paulo",
         {"grande-usuario", "SP", "sao paulo"}},
        {"/v1/grandes-usuarios?uf=SP&localidade=sao%20paulo&nome=mosteiro",
         {"grande-usuario", "SP", "sao paulo", "mosteiro"}},
        {"/v1/unidades?uf=DF&localidade=brasilia", {"unidade", "DF", "brasilia"}},
        {"/v1/caixa-postal?uf=DF&localidade=brasilia&caixa=1500",
         {"caixa-postal", "DF", "brasilia", "1500"}},
        {"/v1/cpc?uf=DF&localidade=brasilia", {"cpc", "DF", "brasilia"}},
        {"/v1/faixas?uf=SP", {"faixa", "SP"}},
        {"/v1/faixas?uf=SP&localidade=sao%20paulo&bairro=se", {"faixa", "SP", "sao paulo", "se"}},
        {"/v1/ufs", {"ufs"}},
        {"/v1/localidades?uf=PI", {"localidades", "PI"}},
        {"/v1/localidades?uf=SP&texto=paulo", {"localidades", "SP", "paulo"}},
        {"/v1/bairros/SP/parelheiros", {"bairros", "SP", "parelheiros"}},
    };
    for (const Case &c : cases) {
        QStringList args = c.args;
        args << "--formato"
             << "json";
        const clifixture::Result expected = clifixture::run(args);
        const Reply r = get(port(), c.target);
        // The bodies are compared byte for byte, so field order and spacing must agree too, not
        // just the values.
        EXPECT_EQ(r.body, expected.out) << c.target;
        // A non-zero exit from zlve becomes 404 only for a cep question. The search and list
        // routes are expected to answer 200 whatever the exit status, with the same body zlve
        // prints.
        EXPECT_EQ(r.status, expected.status == 0 ? 200 : (c.args[0] == "cep" ? 404 : 200))
            << c.target;
        EXPECT_EQ(r.header("content-type"), "application/json; charset=utf-8") << c.target;
    }
}

// A question zlve refuses is refused here with the same message: 400 for
// what is not valid, 404 for a place that is not there, the candidates of
// an ambiguous name.
TEST(Server, OwnRoutesRefuseWithZlvesMessages) {
    ASSERT_TRUE(service().started());
    struct Case {
        const char *target;
        int status;
        QStringList args;
    };
    const QList<Case> cases = {
        {"/v1/cep/01", 400, {"cep", "01"}},
        {"/v1/cep/0100a000", 400, {"cep", "0100a000"}},
        {"/v1/logradouros?uf=XX&localidade=a&texto=b", 404, {"logradouro", "XX", "a", "b"}},
        {"/v1/logradouros?uf=PI&localidade=bom%20jesus&texto=rua",
         400,
         {"logradouro", "PI", "bom jesus", "rua"}},
        {"/v1/caixa-postal?uf=DF&localidade=brasilia&caixa=abc",
         400,
         {"caixa-postal", "DF", "brasilia", "abc"}},
        {"/v1/localidades?uf=SPX", 400, {"localidades", "SPX"}},
        {"/v1/bairros/PI/bom%20jesus?numero=14",
         404,
         {"bairros", "PI", "bom jesus", "--numero", "14"}},
    };
    for (const Case &c : cases) {
        const clifixture::Result expected = clifixture::run(c.args);
        const Reply r = get(port(), c.target);
        EXPECT_EQ(r.status, c.status) << c.target;
        const QJsonObject o = object(r.body);
        // Must stop here: without erro the text below would be empty, and every byte array
        // contains the empty one, so the comparison with zlve would pass.
        ASSERT_TRUE(o.contains("erro")) << c.target << " " << r.body.constData();
        // zlve names its option where we name the query parameter.
        const QString said = o["erro"].toString().section(QStringLiteral(" ("), 0, 0);
        EXPECT_TRUE(expected.err.contains(said.toUtf8())) << c.target << "\n"
                                                          << expected.err.constData() << "\n"
                                                          << r.body.constData();
    }
    const Reply ambiguous = get(port(), "/v1/logradouros?uf=PI&localidade=bom%20jesus&texto=rua");
    // Two localities of PI share the name, so the refusal lists both, and parametro names the
    // query parameter that picks one of them.
    EXPECT_EQ(object(ambiguous.body)["candidatos"].toArray().size(), 2);
    EXPECT_EQ(object(ambiguous.body)["parametro"].toString(), "numero");
    // A box number that is well formed but not found is 404, where caixa=abc above is 400.
    EXPECT_EQ(get(port(), "/v1/caixa-postal?uf=DF&localidade=brasilia&caixa=5000").status, 404);
    EXPECT_EQ(get(port(), "/v1/logradouros?uf=SP&localidade=sao%20paulo&texto=x&numero=0").status,
              400);
}

TEST(Server, BatchStreamsZlvesLinesInOrder) {
    ASSERT_TRUE(service().started());
    // An empty line, a hyphen, letters, a CRLF ending and a four-digit entry: the two programs
    // must agree on how lines are split and refused as well as on what is found.
    QByteArray input = "01001000\n\n01001-900\nabc\n70002970\r\n99999999\n0100\n";
    const clifixture::Result expected = clifixture::spawn(
        {"cep", "--lote", "-", "--formato", "jsonl", "--udl", clifixture::udlPath()}, input);
    const Reply r = request(port(), "POST", "/v1/cep/lote", {"Content-Type: text/plain"}, input);
    EXPECT_EQ(r.status, 200);
    // readReply() has already joined the chunks, so the body can be compared directly with zlve's
    // output.
    EXPECT_EQ(r.header("transfer-encoding"), "chunked");
    EXPECT_EQ(r.body, expected.out);
    // Thousands of lines come back, one a line, in order.
    QByteArray many;
    // Even i gives 70002970 and odd i gives 01001000, so the last line, i = 2499, is 01001000.
    // Alternating the two makes a swapped line visible.
    for (int i = 0; i < 2500; ++i) many += i % 2 ? "01001000\n" : "70002970\n";
    const Reply big = request(port(), "POST", "/v1/cep/lote", {}, many);
    const QList<QByteArray> lines = big.body.split('\n');
    // 2500 lines that each end in a newline split into 2501 parts, the last one empty. The assert
    // also guards the index below.
    ASSERT_EQ(lines.size(), 2501);
    // linha counts from 1, so index 2499 carries number 2500.
    EXPECT_TRUE(lines[2499].startsWith("{\"linha\":2500,\"entrada\":\"01001000\""));
    // The batch takes POST only; the others take no POST.
    const Reply wrong = get(port(), "/v1/cep/lote");
    EXPECT_EQ(wrong.status, 405);
    EXPECT_EQ(wrong.header("allow"), "POST, OPTIONS");
    EXPECT_EQ(request(port(), "POST", "/v1/ufs", {}, "x").status, 405);
}

// ViaCEP's object, field by field and in its order, for each kind of CEP.
TEST(Server, ViaCepShapes) {
    ASSERT_TRUE(service().started());
    const QStringList order{"cep",        "logradouro", "complemento", "unidade", "bairro",
                            "localidade", "uf",         "estado",      "regiao",  "ibge",
                            "gia",        "ddd",        "siafi"};
    struct Case {
        const char *target;
        QStringList values;  // in ViaCEP's order
    };
    const QList<Case> cases = {
        {"/ws/01001000/json/",
         {"01001-000", u("Praça da Sé"), "", "", u("Sé"), u("São Paulo"), "SP", u("São Paulo"),
          "Sudeste", "3550308", "", "11", "7107"}},
        {"/ws/01001-000/json",
         {"01001-000", u("Praça da Sé"), "", "", u("Sé"), u("São Paulo"), "SP", u("São Paulo"),
          "Sudeste", "3550308", "", "11", "7107"}},
        // A large user: its name in unidade, its address as the street.
        {"/ws/01001900/json/",
         {"01001-900", u("Praça da Sé, s/n"), "", u("Catedral da Sé"), u("Sé"), u("São Paulo"),
          "SP", u("São Paulo"), "Sudeste", "3550308", "", "11", "7107"}},
        {"/ws/70002970/json/",
         {"70002-970", "Eixo Monumental, 1", "", u("AC Central de Brasília"),
          u("Zona Cívico-Administrativa"), u("Brasília"), "DF", "Distrito Federal", "Centro-Oeste",
          "5300108", "", "61", "9701"}},
        // A single-CEP locality: no street, no neighbourhood.
        {"/ws/13525000/json/",
         {"13525-000", "", "", "", "", u("Águas de São Pedro"), "SP", u("São Paulo"), "Sudeste",
          "3500600", "", "19", "6111"}},
    };
    for (const Case &c : cases) {
        const Reply r = get(port(), c.target);
        ASSERT_EQ(r.status, 200) << c.target;
        EXPECT_EQ(r.header("content-type"), "application/json; charset=utf-8");
        const QJsonObject o = object(r.body);
        EXPECT_EQ(o.keys().size(), order.size()) << c.target;
        // Field order as sent (QJsonObject sorts keys, so look at the text).
        qsizetype at = 0;
        for (int i = 0; i < order.size(); ++i) {
            const qsizetype found = r.body.indexOf("\"" + order[i].toUtf8() + "\":", at);
            EXPECT_GT(found, at) << c.target << " " << order[i].toStdString();
            at = found;
            EXPECT_TRUE(o[order[i]].isString()) << order[i].toStdString();
            EXPECT_EQ(o[order[i]].toString(), c.values[i])
                << c.target << " " << order[i].toStdString();
        }
    }
    // A valid CEP that is not there: 200 and the boolean erro.
    const Reply missing = get(port(), "/ws/01001999/json/");
    EXPECT_EQ(missing.status, 200);
    EXPECT_TRUE(object(missing.body)["erro"].isBool());
    EXPECT_TRUE(object(missing.body)["erro"].toBool());
    // Malformed: 400.
    for (const char *bad : {"/ws/0100100/json/", "/ws/010010000/json/", "/ws/0100-1000/json/",
                            "/ws/abcdefgh/json/", "/ws/01001000/yaml/", "/ws/01001000/"}) {
        EXPECT_EQ(get(port(), bad).status, 400) << bad;
    }
    // XML.
    const Reply xml = get(port(), "/ws/01001000/xml/");
    EXPECT_EQ(xml.status, 200);
    EXPECT_EQ(xml.header("content-type"), "application/xml; charset=utf-8");
    EXPECT_TRUE(xml.body.contains(u("<logradouro>Praça da Sé</logradouro>").toUtf8()));
    EXPECT_TRUE(
        xml.body.contains("<ibge>3550308</ibge>\n  <gia></gia>\n  <ddd>11</ddd>\n"
                          "  <siafi>7107</siafi>"));
    EXPECT_TRUE(get(port(), "/ws/01001999/xml/").body.contains("<erro>true</erro>"));
}

TEST(Server, ViaCepJsonp) {
    ASSERT_TRUE(service().started());
    const Reply ok = get(port(), "/ws/01001000/json/?callback=meu.retorno_1$");
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.header("content-type"), "application/javascript; charset=utf-8");
    EXPECT_TRUE(ok.body.startsWith("meu.retorno_1$({\n"));
    EXPECT_TRUE(ok.body.endsWith("});"));
    EXPECT_TRUE(ok.body.contains("\"ibge\": \"3550308\""));
    EXPECT_TRUE(get(port(), "/ws/01001999/json/?callback=f").body.startsWith("f({"));
    const QByteArray longest = "a" + QByteArray(63, 'b');
    EXPECT_EQ(get(port(), "/ws/01001000/json/?callback=" + longest).status, 200);
    for (const QByteArray &bad : QList<QByteArray>{"1abc", "", "a-b", "a(b", "alert(1)//", "a%3Bb",
                                                   "%C3%A9", longest + "c", ".a"}) {
        EXPECT_EQ(get(port(), "/ws/01001000/json/?callback=" + bad).status, 400) << bad.constData();
    }
}

TEST(Server, ViaCepStreetSearch) {
    ASSERT_TRUE(service().started());
    // Brasília's search covers the UF; names without case or accents.
    const Reply r = get(port(), "/ws/DF/brasilia/nacoes/json/");
    ASSERT_EQ(r.status, 200);
    const QJsonArray list = QJsonDocument::fromJson(r.body).array();
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].toObject()["logradouro"].toString(), u("Avenida das Nações"));
    EXPECT_EQ(list[1].toObject()["localidade"].toString(), "Taguatinga");
    EXPECT_EQ(list[0].toObject()["estado"].toString(), "Distrito Federal");
    // Taguatinga, a region of the Federal District, has Brasília's codes.
    for (const QJsonValue &a : list) {
        EXPECT_EQ(a.toObject()["ibge"].toString(), "5300108");
        EXPECT_EQ(a.toObject()["ddd"].toString(), "61");
        EXPECT_EQ(a.toObject()["siafi"].toString(), "9701");
    }
    EXPECT_EQ(get(port(), "/ws/SP/Sao%20Paulo/inexistente/json/").body, "[]");
    EXPECT_EQ(get(port(), "/ws/XX/Sao%20Paulo/Direita/json/").body, "[]");
    // Both Bom Jesus of PI are searched.
    EXPECT_EQ(get(port(), "/ws/PI/bom%20jesus/rua%20x/json/").status, 200);
    // ViaCEP's limits, both sides: three characters for the city and the
    // street, two letters for the UF.
    struct Case {
        const char *target;
        int status;
    };
    for (const Case &c :
         {Case{"/ws/SP/Sao/Direita/json/", 200}, Case{"/ws/SP/Sa/Direita/json/", 400},
          Case{"/ws/SP/Sao%20Paulo/Dir/json/", 200}, Case{"/ws/SP/Sao%20Paulo/Di/json/", 400},
          Case{"/ws/SP/Sao%20Paulo/%20Di%20/json/", 400},
          Case{"/ws/SPX/Sao%20Paulo/Direita/json/", 400}})
        EXPECT_EQ(get(port(), c.target).status, c.status) << c.target;
    EXPECT_TRUE(get(port(), "/ws/SP/Sao%20Paulo/Direita/xml/").body.contains("<enderecos>"));
}

// Calls the ranking directly on rows made here, with no service and no database, so the order
// depends on the names alone.
TEST(Server, StreetRankingExactThenStartThenContains) {
    using zlv::lookup::Row;
    auto street = [](const char *name) {
        Row r;
        r.tipo = "logradouro";
        r.set("logradouro", QString::fromUtf8(name));
        return r;
    };
    // Given out of rank order on purpose: the first row only contains the word and has to move
    // behind three others.
    const QList<Row> rows{street("Rua Bela Vista do Sul"), street("Avenida Vista"),
                          street("Rua Boa Vista"), street("Rua Vista Alegre"),
                          street("Travessa Vista")};
    QStringList names;
    for (const Row &r : zlv::lookup::rankStreets(rows, "vista"))
        names << r.get("logradouro").toString();
    // The type of street does not count as part of the name: "Avenida Vista" and "Travessa Vista"
    // are exact, "Vista Alegre" starts with the word, and "Bela Vista do Sul" and "Boa Vista"
    // contain it. Within a group the expected order is both that of the input and the alphabetical
    // one.
    EXPECT_EQ(names, (QStringList{"Avenida Vista", "Travessa Vista", "Rua Vista Alegre",
                                  "Rua Bela Vista do Sul", "Rua Boa Vista"}));
    QList<Row> many;
    for (int i = 0; i < 80; ++i) many << street("Rua Vista");
    // Here the query includes the type and still matches. Of the 80 equal rows 50 are kept, the
    // most a ranking returns.
    EXPECT_EQ(zlv::lookup::rankStreets(many, "rua vista").size(), 50);
}

TEST(Server, BrasilApiShapes) {
    ASSERT_TRUE(service().started());
    const Reply v1 = get(port(), "/api/cep/v1/01001000");
    EXPECT_EQ(v1.status, 200);
    EXPECT_EQ(
        v1.body,
        u("{\"cep\":\"01001000\",\"state\":\"SP\",\"city\":\"São Paulo\",\"neighborhood\":\"Sé\","
          "\"street\":\"Praça da Sé\",\"service\":\"zelvaro\",\"ibge\":{\"city\":\"3550308\","
          "\"state\":\"35\"}}")
            .toUtf8());
    const QJsonObject v2 = object(get(port(), "/api/cep/v2/01001-000").body);
    EXPECT_EQ(v2["cep"].toString(), "01001000");
    EXPECT_EQ(v2["location"].toObject()["type"].toString(), "Point");
    EXPECT_TRUE(v2["location"].toObject()["coordinates"].toObject().isEmpty());
    EXPECT_EQ(v2["ibge"].toObject()["city"].toString(), "3550308");
    // v2 gives a missing street and neighbourhood as null, v1 as "".
    const QJsonObject single = object(get(port(), "/api/cep/v2/13525000").body);
    EXPECT_TRUE(single["street"].isNull());
    EXPECT_TRUE(single["neighborhood"].isNull());
    EXPECT_EQ(object(get(port(), "/api/cep/v1/13525000").body)["street"].toString(), "");
    const Reply bad = get(port(), "/api/cep/v1/0100100");
    EXPECT_EQ(bad.status, 400);
    const QJsonObject e = object(bad.body);
    EXPECT_EQ(e["name"].toString(), "CepPromiseError");
    EXPECT_EQ(e["message"].toString(), "CEP deve conter exatamente 8 caracteres.");
    EXPECT_EQ(e["type"].toString(), "validation_error");
    EXPECT_EQ(e["errors"].toArray().size(), 1);
    const Reply missing = get(port(), "/api/cep/v2/01001999");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(object(missing.body)["type"].toString(), "service_error");
    EXPECT_EQ(object(missing.body)["name"].toString(), "CepPromiseError");
}

// BrasilAPI's CEP input, case by case as its own tests and code answer
// them (its route checks the text before its CEP library pads anything).
TEST(Server, BrasilApiInputs) {
    ASSERT_TRUE(service().started());
    const char *fewer = "CEP informado possui menos do que 8 caracteres.";
    const char *more = "CEP informado possui mais do que 8 caracteres.";
    const char *shape = "CEP informado deve conter apenas números ou seguir o formato 00000-000.";
    const struct {
        const char *cep;
        int status;
        const char *detail;  // the 400's, or the CEP of the 200
    } cases[] = {
        {"01001000", 200, "01001000"},    {"01001-000", 200, "01001000"},
        {"01001%2D000", 200, "01001000"}, {"00000000", 404, nullptr},
        {"999999999999999", 400, more},   {"0123", 400, fewer},
        {"7286217", 400, fewer},          {"abcdefgh", 400, fewer},
        {"002123-25", 400, shape},        {"000000-00", 400, shape},
        {"999999-99", 400, shape},        {"123456-78", 400, shape},
        {"72.862-172", 400, shape},       {"01001%20000", 400, shape},
        {"0100-1000", 400, shape},        {"010010000", 400, more},
    };
    for (const auto &c : cases) {
        for (const char *version : {"v1", "v2"}) {
            const QByteArray target = QByteArray("/api/cep/") + version + "/" + c.cep;
            const Reply r = get(port(), target);
            EXPECT_EQ(r.status, c.status) << target.constData();
            EXPECT_EQ(r.header("content-type"), "application/json; charset=utf-8");
            const QJsonObject o = object(r.body);
            if (c.status == 200) {
                EXPECT_EQ(o["cep"].toString(), c.detail) << target.constData();
            } else if (c.status == 400) {
                EXPECT_EQ(o["name"].toString(), "CepPromiseError");
                EXPECT_EQ(o["message"].toString(), "CEP deve conter exatamente 8 caracteres.");
                EXPECT_EQ(o["type"].toString(), "validation_error");
                const QJsonArray errors = o["errors"].toArray();
                ASSERT_EQ(errors.size(), 1) << target.constData();
                EXPECT_EQ(errors[0].toObject()["message"].toString(), u(c.detail))
                    << target.constData();
                EXPECT_EQ(errors[0].toObject()["service"].toString(), "cep_validation");
            } else {
                EXPECT_EQ(o["type"].toString(), "service_error") << target.constData();
            }
        }
    }
}

// Our own JSON and the batch records carry the municipality's codes.
TEST(Server, OwnAnswersCarryTheCodes) {
    ASSERT_TRUE(service().started());
    const QJsonObject row =
        QJsonDocument::fromJson(get(port(), "/v1/cep/01001000").body).array()[0].toObject();
    EXPECT_EQ(row["ibge"].toString(), "3550308");
    EXPECT_EQ(row["ddd"].toString(), "11");
    EXPECT_EQ(row["siafi"].toString(), "7107");
    const Reply batch =
        request(port(), "POST", "/v1/cep/lote", {"Content-Type: text/plain"}, "70070000\n");
    ASSERT_EQ(batch.status, 200);
    const QJsonObject record = QJsonDocument::fromJson(batch.body.trimmed()).object();
    EXPECT_EQ(record["resultados"].toArray()[0].toObject()["ibge"].toString(), "5300108");
}

// ViaCEP's piped and querty formats and their not-found forms.
TEST(Server, ViaCepTextFormats) {
    ASSERT_TRUE(service().started());
    const Reply piped = get(port(), "/ws/01001000/piped/");
    EXPECT_EQ(piped.status, 200);
    EXPECT_EQ(piped.header("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(piped.body, u("cep:01001-000|logradouro:Praça da Sé|complemento:|unidade:|bairro:Sé|"
                            "localidade:São Paulo|uf:SP|estado:São Paulo|regiao:Sudeste|"
                            "ibge:3550308|gia:|ddd:11|siafi:7107")
                              .toUtf8());
    const Reply querty = get(port(), "/ws/01001-000/querty/");
    EXPECT_EQ(querty.status, 200);
    EXPECT_EQ(querty.header("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(querty.body,
              "cep=01001-000&logradouro=Pra%C3%A7a+da+S%C3%A9&complemento=&unidade=&bairro=S%C3%A9&"
              "localidade=S%C3%A3o+Paulo&uf=SP&estado=S%C3%A3o+Paulo&regiao=Sudeste&ibge=3550308&"
              "gia=&ddd=11&siafi=7107");
    EXPECT_EQ(get(port(), "/ws/01001999/piped/").body, "erro:true");
    EXPECT_EQ(get(port(), "/ws/01001999/querty/").body, "erro=true");
    EXPECT_EQ(get(port(), "/ws/01001999/piped").status, 200);
    for (const char *bad : {"/ws/0100199/piped/", "/ws/0100199a/querty/",
                            "/ws/01001000/piped/?callback=f", "/ws/01001000/querty/?callback=f"})
        EXPECT_EQ(get(port(), bad).status, 400) << bad;
}

// The headers every answer carries, whatever its status; HEAD, OPTIONS,
// 405, the cache validators.
TEST(Server, HttpAsClientsExpect) {
    ASSERT_TRUE(service().started());
    for (const char *target : {"/saude", "/v1/ufs", "/ws/01001000/json/", "/nada", "/ws/1/json/",
                               "/%00", "/", "/pagina/x", "/metricas", "/v1/cep/01"}) {
        const Reply r = get(port(), target);
        EXPECT_NE(r.status, 0) << target;
        EXPECT_EQ(r.header("x-zelvaro-dados"), fixtureHeader()) << target;
        EXPECT_EQ(r.header("content-security-policy"), "default-src 'self'") << target;
        EXPECT_EQ(r.header("access-control-allow-origin"), "*") << target;
        EXPECT_EQ(r.header("access-control-expose-headers"), "X-Zelvaro-Dados, ETag") << target;
    }
    const Reply full = get(port(), "/v1/ufs");
    const Reply head = request(port(), "HEAD", "/v1/ufs");
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.header("content-length"), std::to_string(full.body.size()));
    EXPECT_EQ(head.header("etag"), full.header("etag"));
    EXPECT_EQ(full.header("cache-control"), "public, max-age=86400");
    ASSERT_FALSE(full.header("etag").empty());
    const Reply cached =
        request(port(), "GET", "/v1/ufs",
                {"If-None-Match: " + QByteArray::fromStdString(full.header("etag"))});
    EXPECT_EQ(cached.status, 304);
    EXPECT_TRUE(cached.body.isEmpty());
    EXPECT_EQ(request(port(), "GET", "/v1/ufs", {"If-None-Match: \"outro\""}).status, 200);
    EXPECT_EQ(get(port(), "/saude").header("cache-control"), "no-store");

    // The page and its files are checked on every use and their validator
    // is not a lookup's: a new program shows its own page at once, while a
    // lookup's answer keeps for a day.
    for (const char *target : {"/", "/pagina/colunas.json"}) {
        const Reply page = get(port(), target);
        ASSERT_EQ(page.status, 200) << target;
        EXPECT_EQ(page.header("cache-control"), "no-cache") << target;
        ASSERT_FALSE(page.header("etag").empty()) << target;
        EXPECT_NE(page.header("etag"), full.header("etag")) << target;
        const Reply again =
            request(port(), "GET", target,
                    {"If-None-Match: " + QByteArray::fromStdString(page.header("etag"))});
        EXPECT_EQ(again.status, 304) << target;
        EXPECT_EQ(again.header("cache-control"), "no-cache") << target;
        EXPECT_EQ(request(port(), "GET", target,
                          {"If-None-Match: " + QByteArray::fromStdString(full.header("etag"))})
                      .status,
                  200)
            << target;
    }

    const Reply pre = request(port(), "OPTIONS", "/ws/01001000/json/",
                              {"Origin: https://loja.example", "Access-Control-Request-Method: GET",
                               "Access-Control-Request-Headers: X-Pedido"});
    EXPECT_EQ(pre.status, 204);
    EXPECT_EQ(pre.header("access-control-allow-methods"), "GET, HEAD, OPTIONS");
    EXPECT_EQ(pre.header("access-control-allow-headers"), "X-Pedido");
    for (const char *method : {"PUT", "DELETE", "PATCH"}) {
        const Reply r = request(port(), method, "/ws/01001000/json/");
        EXPECT_EQ(r.status, 405) << method;
        EXPECT_EQ(r.header("allow"), "GET, HEAD, OPTIONS");
    }
    // HEAD then GET on one kept-alive connection: the HEAD's answer has no
    // body, so the GET's answer is read whole after it.
    const int fd = servertest::connectTo(port());
    ASSERT_TRUE(servertest::sendAll(fd, "HEAD /v1/ufs HTTP/1.1\r\nHost: x\r\n\r\n"));
    const Reply kept = servertest::readReply(fd, 10000, true);
    EXPECT_EQ(kept.status, 200);
    EXPECT_EQ(kept.header("content-length"), std::to_string(full.body.size()));
    ASSERT_TRUE(servertest::sendAll(fd, "GET /v1/ufs HTTP/1.1\r\nHost: x\r\n\r\n"));
    const Reply after = servertest::readReply(fd);
    EXPECT_EQ(after.status, 200);
    EXPECT_EQ(after.body, full.body);
    ::close(fd);

    const QByteArray metrics = get(port(), "/metricas").body;
    EXPECT_TRUE(
        metrics.contains("zelvaro_requisicoes_total{rota=\"viacep_cep_json\",status=\"200\"}"));
    EXPECT_TRUE(metrics.contains("zelvaro_duracao_segundos_bucket{le=\"+Inf\"}"));
    // The histogram is cumulative: its buckets never decrease, and +Inf
    // holds every answer counted.
    qint64 previous = 0, infinite = -1, count = -2;
    for (const QByteArray &line : metrics.split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() != 2) continue;
        const qint64 n = parts[1].toLongLong();
        if (line.startsWith("zelvaro_duracao_segundos_bucket{")) {
            EXPECT_GE(n, previous) << line.constData();
            previous = n;
            if (line.contains("le=\"+Inf\"")) infinite = n;
        } else if (line.startsWith("zelvaro_duracao_segundos_count ")) {
            count = n;
        }
    }
    EXPECT_GT(count, 0);
    EXPECT_EQ(infinite, count);
    const QJsonObject api = object(get(port(), "/v1/openapi.json").body);
    EXPECT_EQ(api["openapi"].toString().left(2), "3.");
    EXPECT_TRUE(api["paths"].toObject().contains("/v1/cep/{cep}"));
}

// What a path may not hold, and the sizes a request may not pass.
TEST(Server, BadInputGetsClearStatuses) {
    ASSERT_TRUE(service().started());
    const int p = port();
    // Covers an encoded NUL, broken UTF-8 (C3 must be followed by a byte from 80 to BF, and 28 is
    // not), encoded slashes, dot segments both plain and encoded, a lone percent sign and an
    // encoded backslash. Sent raw so that nothing tidies the path on the way.
    for (const char *target :
         {"/ws/01001000%00/json/", "/v1/cep/%C3%28", "/ws/..%2F..%2Fetc%2Fpasswd/json/",
          "/pagina/../../etc/passwd", "/pagina/%2e%2e/x", "/v1/cep/01001%2f000", "/v1/cep/%",
          "/v1/ufs?uf=%00", "/pagina/a%5Cb"}) {
        EXPECT_EQ(
            servertest::raw(p, QByteArray("GET ") + target + " HTTP/1.1\r\nHost: x\r\n\r\n").status,
            400)
            << target;
    }
    // More than 9000 bytes in the request line alone; the headers are tiny, so 414 and not 431 is
    // due.
    const QByteArray longLine =
        "GET /v1/cep/" + QByteArray(9000, '1') + " HTTP/1.1\r\nHost: x\r\n\r\n";
    EXPECT_EQ(servertest::raw(p, longLine).status, 414);
    QByteArray bigHeaders = "GET /v1/ufs HTTP/1.1\r\nHost: x\r\n";
    // Each field is only about 514 bytes, but forty of them come to 20550, so it is the headers as
    // a whole that are too large.
    for (int i = 0; i < 40; ++i)
        bigHeaders += "X-Campo-" + QByteArray::number(i) + ": " + QByteArray(500, 'v') + "\r\n";
    EXPECT_EQ(servertest::raw(p, bigHeaders + "\r\n").status, 431);
    const QByteArray tooBig =
        "POST /v1/cep/lote HTTP/1.1\r\nHost: x\r\nContent-Length: 50000000\r\n\r\n";
    // No body is ever sent, so the refusal has to come from the announced length alone. A server
    // that waited for the 50000000 bytes would leave raw() to time out with status 0.
    EXPECT_EQ(servertest::raw(p, tooBig).status, 413);
    QByteArray manyLines;
    // About 200 KB in all, small next to the length announced above: what passes the limit here is
    // the number of lines, one over 100000.
    for (int i = 0; i < 100001; ++i) manyLines += "1\n";
    EXPECT_EQ(request(p, "POST", "/v1/cep/lote", {}, manyLines).status, 413);
    EXPECT_EQ(servertest::raw(p, "NOT HTTP AT ALL\r\n\r\n").status, 400);
    // The absolute form of a target, as sent to a proxy, is refused.
    EXPECT_EQ(servertest::raw(p, "GET http://x/v1/ufs HTTP/1.1\r\nHost: x\r\n\r\n").status, 400);
    // After all that, still serving.
    EXPECT_EQ(get(p, "/saude").status, 200);
}

// A client that sends its head a byte at a time is closed 10 s after it
// began; the others are served meanwhile.
TEST(Server, SlowClientIsClosed) {
    ASSERT_TRUE(service().started());
    const int fd = servertest::connectTo(port());
    ASSERT_GE(fd, 0);
    // The first byte starts the head, and the clock is read right after it.
    ASSERT_TRUE(servertest::sendAll(fd, "G"));
    const auto start = std::chrono::steady_clock::now();
    bool closed = false;
    const QByteArray rest = "ET /saude HTTP/1.1\r\n";
    // Each turn waits up to 1 s for the close and then sends one more byte, so fourteen turns last
    // past the 10 s limit. At most fourteen of the twenty bytes in rest go out, so the head never
    // completes. A limit that restarted with each byte would never close this connection.
    for (int i = 0; i < 14 && !closed; ++i) {
        EXPECT_EQ(get(port(), "/saude").status, 200);
        closed = servertest::closedWithin(fd, 1000);
        // The result is ignored, as the service may close between the check and the send; the next
        // turn then sees the close.
        if (!closed && i < rest.size()) servertest::sendAll(fd, rest.mid(i, 1));
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(closed);
    // The lower bound shows that the close came from the time limit and not from an early refusal.
    // The upper one leaves room for the requests made in between.
    EXPECT_GE(seconds, 8.5);
    EXPECT_LE(seconds, 13.0);
    ::close(fd);
}

// More connections than allowed: the next is refused at once, the open
// ones go on.
TEST(Server, ConnectionsBeyondTheLimitAreRefused) {
    Service limited(clifixture::udlPath(), {"--silencioso", "--conexoes", "3", "--tarefas", "1"});
    ASSERT_TRUE(limited.started());
    std::vector<int> open;
    for (int i = 0; i < 3; ++i) open.push_back(servertest::connectTo(limited.port()));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto start = std::chrono::steady_clock::now();
    const Reply refused = get(limited.port(), "/saude");
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.header("x-zelvaro-dados"), fixtureHeader());
    EXPECT_EQ(refused.header("retry-after"), "1");
    // Built as every answer is: its length is the body's, accent and all.
    EXPECT_EQ(object(refused.body)["erro"].toString(),
              u("Conexões demais; tente de novo em breve."))
        << refused.body.constData();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    // Each open one is still served, keep-alive and all.
    for (int fd : open) {
        ASSERT_TRUE(servertest::sendAll(fd, "GET /ws/01001000/json/ HTTP/1.1\r\nHost: x\r\n\r\n"));
        EXPECT_EQ(servertest::readReply(fd).status, 200);
        ASSERT_TRUE(servertest::sendAll(fd, "GET /saude HTTP/1.1\r\nHost: x\r\n\r\n"));
        const Reply again = servertest::readReply(fd);
        EXPECT_EQ(again.status, 200);
        EXPECT_EQ(again.body, healthOf(clifixture::fixture().databasePath()));
    }
    for (int fd : open) ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(get(limited.port(), "/saude").status, 200);
}

// Eight clients at once on four threads get what one client gets.
TEST(Server, ManyThreadsGiveTheSameAnswers) {
    Service wide(clifixture::udlPath(), {"--silencioso", "--tarefas", "4"});
    ASSERT_TRUE(wide.started());
    const QList<QByteArray> targets{
        "/ws/01001000/json/",           "/v1/cep/010",
        "/api/cep/v2/70002970",         "/v1/logradouros?uf=DF&localidade=brasilia&texto=nacoes",
        "/ws/DF/brasilia/nacoes/json/", "/v1/unidades?uf=DF&localidade=brasilia",
        "/ws/99999999/json/",           "/v1/faixas?uf=SP"};
    QList<QByteArray> expected;
    // Taken one at a time before the threads start, as the answers to measure against.
    for (const QByteArray &t : targets) expected << get(wide.port(), t).body;
    // The threads only count differences and the main thread asserts once they are joined, so a
    // failure is one number and not a flood of messages.
    std::atomic<int> wrong{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 8; ++c) {
        clients.emplace_back([&, c] {
            // One keep-alive connection per client, many requests on it.
            const int fd = servertest::connectTo(wide.port());
            for (int i = 0; i < 150; ++i) {
                // Each client starts at a different target: at i = 0 client 0 asks for the first
                // and client 3 for the fourth. Different questions are thus under way together,
                // and an answer mixed up between threads shows as a wrong body.
                const int k = (i + c) % targets.size();
                servertest::sendAll(fd, "GET " + targets[k] + " HTTP/1.1\r\nHost: x\r\n\r\n");
                const Reply r = servertest::readReply(fd);
                if (r.body != expected[k]) ++wrong;
            }
            ::close(fd);
        });
    }
    for (auto &t : clients) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// A new database renamed over the served one while clients ask: no request
// fails, each answer is the old file's or the new one's, and from a moment
// on only the new one's.
TEST(Server, DatabaseRenamedOverUnderLoad) {
    QTemporaryDir dir;
    const QString src = clifixture::fixture().dir();
    for (const char *name : {"ZLVE.db", "ZLVE.udl", "ZLVE.ini"})
        ASSERT_TRUE(QFile::copy(QDir(src).filePath(name), dir.filePath(name)));
    // The new file: the same data with another version.
    zlv::test::Fixture next;
    zlv::test::addAllUfs(next);
    next.add("LOG_LOCALIDADE", {"LOC_NU_SEQUENCIAL", "UFE_SG", "LOC_NO", "CEP", "LOC_IN_SITUACAO"},
             {{12, "SP", u("Águas de São Pedro"), "13525000", 0}});
    next.add("log_controle", {"versao", "data"}, {{"2026.2", "2026-12-15"}});
    next.build();
    ASSERT_TRUE(QFile::copy(next.databasePath(), dir.filePath("ZLVE.db.novo")));

    Service s(dir.filePath("ZLVE.udl"), {"--silencioso", "--tarefas", "3"});
    ASSERT_TRUE(s.started());
    std::atomic<bool> stop{false};
    std::atomic<int> failed{0}, total{0};
    std::mutex seenMutex;
    std::set<std::string> seen;
    std::vector<std::thread> clients;
    for (int c = 0; c < 6; ++c) {
        clients.emplace_back([&] {
            while (!stop) {
                const Reply r = get(s.port(), "/ws/13525000/json/");
                ++total;
                const QJsonObject o = object(r.body);
                if (r.status != 200 || o["localidade"].toString() != u("Águas de São Pedro"))
                    ++failed;
                std::lock_guard<std::mutex> lock(seenMutex);
                seen.insert(r.header("x-zelvaro-dados"));
            }
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(::rename(QFile::encodeName(dir.filePath("ZLVE.db.novo")).constData(),
                       QFile::encodeName(dir.filePath("ZLVE.db")).constData()),
              0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    stop = true;
    for (auto &t : clients) t.join();
    EXPECT_EQ(failed.load(), 0) << "of " << total.load();
    EXPECT_GT(total.load(), 50);
    EXPECT_EQ(seen, (std::set<std::string>{fixtureHeader(), headerOf(next.databasePath())}));
    // From now on, the new file only, on every thread.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(get(s.port(), "/saude").body, healthOf(next.databasePath()));

    // A file that cannot be read: /saude says so, and comes back with a good one.
    QFile junk(dir.filePath("ZLVE.db.lixo"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(8192, 'x'));
    junk.close();
    ASSERT_EQ(::rename(QFile::encodeName(junk.fileName()).constData(),
                       QFile::encodeName(dir.filePath("ZLVE.db")).constData()),
              0);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(get(s.port(), "/saude").status, 503);
    const Reply unreadable = get(s.port(), "/ws/13525000/json/");
    EXPECT_EQ(unreadable.status, 503);
    // The client is told no path and no engine's words; the log is.
    EXPECT_EQ(object(unreadable.body)["erro"].toString(), u("banco de dados indisponível"));
    EXPECT_FALSE(unreadable.body.contains(QFile::encodeName(dir.path())));
    EXPECT_TRUE(s.saidWithin("zlve serve: viacep_cep_json: ")) << s.errorOutput().constData();
    ASSERT_TRUE(QFile::copy(next.databasePath(), dir.filePath("ZLVE.db.bom")));
    ASSERT_EQ(::rename(QFile::encodeName(dir.filePath("ZLVE.db.bom")).constData(),
                       QFile::encodeName(dir.filePath("ZLVE.db")).constData()),
              0);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(get(s.port(), "/saude").status, 200);
}

// Another program writes the served file in place (not through a rename),
// in either journal mode, while clients ask: its commit gets the file
// within its own wait (the service's read transactions leave it room), no
// request fails, and the changed rows are served from then on, with the
// new data version in the header and the validator (an old ETag is no
// longer a 304), and a CEP that another kind now holds found there.
TEST(Server, DatabaseWrittenInPlaceUnderLoad) {
    for (const char *mode : {"DELETE", "WAL"}) {
        SCOPED_TRACE(mode);
        QTemporaryDir dir;
        const QString src = clifixture::fixture().dir();
        for (const char *name : {"ZLVE.db", "ZLVE.udl", "ZLVE.ini"})
            ASSERT_TRUE(QFile::copy(QDir(src).filePath(name), dir.filePath(name)));
        const QByteArray db = QFile::encodeName(dir.filePath("ZLVE.db"));
        sqlite3 *writer = nullptr;
        ASSERT_EQ(sqlite3_open(db.constData(), &writer), SQLITE_OK);
        zlv::Connection::registerExtensions(writer);
        ASSERT_EQ(sqlite3_exec(writer, (QByteArray("PRAGMA journal_mode = ") + mode).constData(),
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_busy_timeout(writer, 5000);

        Service s(dir.filePath("ZLVE.udl"), {"--silencioso", "--tarefas", "2"});
        ASSERT_TRUE(s.started()) << s.errorOutput().toStdString();
        const QByteArray target = "/ws/01001000/json/";
        const Reply first = get(s.port(), target);
        const QString before = object(first.body)["localidade"].toString();
        ASSERT_FALSE(before.isEmpty());
        // A large user's CEP, which a street is given below.
        const QByteArray moved = "/ws/01001900/json/";
        ASSERT_EQ(object(get(s.port(), moved).body)["logradouro"].toString(),
                  u("Praça da Sé, s/n"));
        std::atomic<bool> stop{false};
        std::atomic<int> failed{0}, total{0};
        std::vector<std::thread> clients;
        for (int c = 0; c < 4; ++c) {
            clients.emplace_back([&] {
                while (!stop) {
                    const Reply r = get(s.port(), target);
                    ++total;
                    if (r.status != 200) ++failed;
                }
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const int rc = sqlite3_exec(
            writer,
            "BEGIN; UPDATE LOG_LOCALIDADE SET LOC_NO = LOC_NO || ' Nova' WHERE "
            "LOC_NU_SEQUENCIAL IN (SELECT LOC_NU_SEQUENCIAL FROM LOG_LOGRADOURO); "
            "UPDATE log_controle SET versao = '2027.1'; "
            "UPDATE LOG_LOGRADOURO SET (LOG_KEY_KVO, CEP) = (SELECT GRU_KEY_KVO, CEP FROM "
            "LOG_GRANDE_USUARIO WHERE GRU_NU_SEQUENCIAL = 2) WHERE LOG_NU_SEQUENCIAL = 2003; "
            "COMMIT",
            nullptr, nullptr, nullptr);
        EXPECT_EQ(rc, SQLITE_OK) << sqlite3_errmsg(writer);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop = true;
        for (auto &t : clients) t.join();
        EXPECT_EQ(failed.load(), 0) << "of " << total.load();
        EXPECT_GT(total.load(), 20);
        for (int i = 0; i < 6; ++i) {
            const Reply r =
                request(s.port(), "GET", target,
                        {"If-None-Match: " + QByteArray::fromStdString(first.header("etag"))});
            EXPECT_EQ(r.status, 200);
            EXPECT_EQ(object(r.body)["localidade"].toString(), before + " Nova");
            EXPECT_NE(r.header("etag"), first.header("etag"));
            EXPECT_EQ(r.header("x-zelvaro-dados").substr(0, 6), "2027.1");
            EXPECT_EQ(object(get(s.port(), moved).body)["logradouro"].toString(), "Rua Direita");
        }
        sqlite3_close(writer);
    }
}

// SIGTERM: a request under way is answered, idle connections are closed,
// the program ends with 0; the access log has a line per request.
TEST(Server, SigtermDrainsAndExitsZero) {
    // Without --silencioso, because the access log on standard error is checked at the end.
    Service s(clifixture::udlPath(), {"--tarefas", "2"});
    ASSERT_TRUE(s.started());
    const int idle = servertest::connectTo(s.port());
    const int busy = servertest::connectTo(s.port());
    // The head of a batch is in, its body not yet.
    ASSERT_TRUE(servertest::sendAll(
        busy, "POST /v1/cep/lote HTTP/1.1\r\nHost: x\r\nContent-Length: 9\r\n\r\n0100"));
    // The announced 9 bytes are the four already sent and the five of "1000\n" that follow later.
    // The pause lets the service read the head, so that this request counts as under way when the
    // signal comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // The client side, while the program drains.
    std::thread client([&] {
        // Runs in a thread of its own because terminate() blocks until the program ends, and the
        // program cannot end before this side sends the rest. The wait lets the signal go out
        // first.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // The idle connection must close while the busy one is still waiting for its body, so the
        // two are handled apart.
        EXPECT_TRUE(servertest::closedWithin(idle, 3000));
        ASSERT_TRUE(servertest::sendAll(busy, "1000\n"));
        const Reply r = servertest::readReply(busy);
        EXPECT_EQ(r.status, 200);
        EXPECT_TRUE(r.body.contains("\"entrada\":\"01001000\",\"encontrados\":1"));
    });
    // 0 means a normal end; a time out would give -1 and an end by the signal itself -2. The
    // client is joined only afterwards, since both have to run together.
    EXPECT_EQ(s.terminate(), 0);
    client.join();
    ::close(idle);
    ::close(busy);
    EXPECT_TRUE(s.errorOutput().contains("\"POST /v1/cep/lote\" 200 "));
}

// The unit the package installs: systemd itself finds nothing to say about
// it, it holds the sandbox it promises, and systemd rates it as exposed
// little. Needs systemd-analyze (package systemd).
TEST(Server, SystemdUnitVerifies) {
    const QString analyze = QStandardPaths::findExecutable("systemd-analyze");
    if (analyze.isEmpty())
        GTEST_SKIP() << "systemd-analyze is not installed: the unit is not checked";
    const QString unit = QString::fromUtf8(ZLV_UNIT_FILE);
    QProcess verify;
    verify.start(analyze, {"verify", "--man=no", unit});
    ASSERT_TRUE(verify.waitForFinished(60000));
    // Both outputs are gathered because a warning need not change the exit code; the unit passes
    // only if the tool also prints nothing.
    const QByteArray said = verify.readAllStandardOutput() + verify.readAllStandardError();
    EXPECT_EQ(verify.exitCode(), 0) << said.constData();
    EXPECT_TRUE(said.trimmed().isEmpty()) << said.constData();

    QFile file(unit);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    for (const char *line : {"DynamicUser=yes", "ProtectSystem=strict", "NoNewPrivileges=yes",
                             "EnvironmentFile=-/etc/default/zelvaro-serve", "KillSignal=SIGTERM"}) {
        // The newlines on both sides demand the whole line, so a commented-out setting or one with
        // a longer value does not count.
        EXPECT_TRUE(text.contains(QByteArray("\n") + line + "\n")) << line;
    }
    // The unit has to name the same directory that Service takes the program from, so both read it
    // from one variable.
    EXPECT_TRUE(text.contains(
        "\nReadOnlyPaths=" + QFile::encodeName(qEnvironmentVariable("ZLV_RUNTIME_DIR")) + "\n"));
    // systemd fills in these variables when it starts the unit, so the address and port can be set
    // without editing it.
    EXPECT_TRUE(text.contains("--endereco ${ZELVARO_ENDERECO} --porta ${ZELVARO_PORTA}"));

    QProcess security;
    // The offline mode rates the file itself, without the unit being installed or loaded. The
    // threshold is on a scale of 0 to 100, so 30 stands for an exposure of 3.0, and anything above
    // it makes the exit code non-zero.
    security.start(analyze, {"security", "--offline=yes", "--man=no", "--threshold=30", unit});
    ASSERT_TRUE(security.waitForFinished(60000));
    // The overall rating comes at the end of a long table, so the last 400 bytes are enough to
    // explain a failure.
    EXPECT_EQ(security.exitCode(), 0) << security.readAllStandardOutput().right(400).constData();
}

namespace {

// A CEP this release lacks but the CEP history knows: /v1/cep answers the
// history's record; ViaCEP and BrasilAPI answer not found as they do, with
// the new CEP in a header of ours.
TEST(Server, ACepTheHistoryKnowsIsAnsweredWithWhatReplacedIt) {
    clifixture::fixture();
    QTemporaryDir home;
    zlv::history::Comparison c;
    c.older = {"2025.1", "2025-01-31"};
    c.newer = {"2025.2", "2025-02-28"};
    c.producer = zlv::settings().makerName;
    zlv::history::Change recoded;
    recoded.tipo = "logradouro";
    recoded.mudanca = zlv::history::kRecoded;
    recoded.cep = "01001999";
    recoded.numero = 2000;
    recoded.endereco = {u("Praça da Sé"), {}, u("Sé"), u("São Paulo"), "SP"};
    recoded.cepNovo = "01001000";
    recoded.numeroNovo = 2000;
    recoded.enderecoNovo = recoded.endereco;
    c.changes = {recoded};
    zlv::history::record(c, home.filePath("zelvaro/historico.db"));

    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    Service s(clifixture::udlPath(), {"--silencioso", "--tarefas", "2"});
    qputenv("XDG_DATA_HOME", previous);
    ASSERT_TRUE(s.started());

    const Reply own = get(s.port(), "/v1/cep/01001-999");
    EXPECT_EQ(own.status, 200);
    const QJsonArray rows = QJsonDocument::fromJson(own.body).array();
    ASSERT_EQ(rows.size(), 1) << own.body.constData();
    EXPECT_EQ(rows[0]["tipo"].toString(), "alterado");
    EXPECT_EQ(rows[0]["cep_novo"].toString(), "01001-000");
    EXPECT_EQ(rows[0]["logradouro"].toString(), u("Praça da Sé"));
    EXPECT_TRUE(rows[0]["mensagem"].toString().startsWith(
        u("Este CEP foi alterado para 01001-000 (versão 2025.2)")));

    const Reply viaCep = get(s.port(), "/ws/01001999/json/");
    EXPECT_EQ(viaCep.status, 200);
    EXPECT_TRUE(object(viaCep.body)["erro"].toBool());
    EXPECT_EQ(viaCep.header("x-zelvaro-cep-novo"), "01001-000");
    // Exposed to another origin beside the data version and the validator.
    EXPECT_EQ(viaCep.header("access-control-expose-headers"),
              "X-Zelvaro-Dados, ETag, X-Zelvaro-Cep-Novo");
    EXPECT_EQ(get(s.port(), "/ws/01001999/piped/").header("x-zelvaro-cep-novo"), "01001-000");
    const Reply brasilApi = get(s.port(), "/api/cep/v2/01001999");
    EXPECT_EQ(brasilApi.status, 404);
    EXPECT_EQ(brasilApi.header("x-zelvaro-cep-novo"), "01001-000");
    // A CEP of the database, and one the history does not know, as ever.
    EXPECT_EQ(get(s.port(), "/ws/01001000/json/").header("x-zelvaro-cep-novo"), "");
    EXPECT_EQ(get(s.port(), "/v1/cep/01001998").status, 404);
    EXPECT_EQ(get(s.port(), "/ws/01001998/json/").header("x-zelvaro-cep-novo"), "");
}

}  // namespace

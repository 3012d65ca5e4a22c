// The page's answers without a browser or sockets, through the service's
// router: the plain form's HTML with the data's text escaped, the result
// tables as spreadsheet files for each lookup, and the page's files
// compiled into a static library.
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>

#include "zlvConnection.h"
#include "zlvPage.h"
#include "zlvRouter.h"
#include "zlvSettings.h"
#include "zlvTestSupport.h"

namespace {

// Reads the literal as UTF-8, so accented names such as "São Paulo" arrive whole.
QString u(const char *text) {
    return QString::fromUtf8(text);
}

// A street whose name holds the CSV separator, quotes and markup.
const char kOddStreet[] = "Rua \"Treze\"; de <b>Maio</b> & Cia";

zlv::test::Fixture &fixture() {
    // Destroyed at exit, which removes its folder.
    static const std::unique_ptr<zlv::test::Fixture> shared = [] {
        auto f = std::make_unique<zlv::test::Fixture>();
        zlv::test::addAllUfs(*f);
        f->add("LOG_LOCALIDADE",
               {"LOC_NU_SEQUENCIAL", "UFE_SG", "LOC_NO", "CEP", "LOC_IN_SITUACAO",
                "LOC_IN_TIPO_LOCALIDADE"},
               {{10, "SP", u("São Paulo"), QVariant(), 1, "M"}});
        f->add("LOG_BAIRRO", {"BAI_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NO"},
               {{200, "SP", 10, u("Bela Vista")}});
        f->add("LOG_LOGRADOURO",
               {"LOG_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NU_SEQUENCIAL_INI",
                "LOG_TIPO_LOGRADOURO", "LOG_NO", "LOG_NOME", "CEP"},
               {{1, "SP", 10, 200, "Rua", u(kOddStreet + 4), u(kOddStreet), "01318000"}});
        f->add("log_tipo_Logr", {"TipoLogradouro"}, {{"Rua"}});
        // A version with markup, shown at the page's foot.
        f->add("log_controle", {"versao", "data"}, {{u("2026.1 <novo>"), "2026-12-01"}});
        f->build();
        return f;
    }();
    return *shared;
}

struct Answer {
    int status = 0;
    QByteArray type;
    QByteArray body;
    bool handled = false;  // by the page's routes
};

// A GET of the path and query (as a browser sends them, encoded).
Answer ask(const QString &path, const QString &query = {}) {
    static const std::unique_ptr<zlv::server::Router> router = [] {
        auto connection = std::make_unique<zlv::Connection>();
        connection->openDataLink(QDir(fixture().dir()).filePath(QLatin1String(zlv::kUdlFileName)));
        return std::make_unique<zlv::server::Router>(std::move(connection));
    }();
    const std::string target = (query.isEmpty() ? path : path + '?' + query).toStdString();
    zlv::server::Request request;
    request.method = "GET";
    request.target = target;
    const zlv::server::Response r = router->handle(request);
    Answer a;
    a.handled = r.route == "pagina";
    a.status = r.status;
    a.type = QByteArray::fromStdString(r.contentType);
    a.body = QByteArray::fromStdString(r.body);
    return a;
}

TEST(PageReply, PlainFormAnswersWithTheTableAndEscapesEverything) {
    const Answer a = ask(u("/"), u("cep=01318-000"));
    ASSERT_TRUE(a.handled);
    EXPECT_EQ(a.status, 200);
    EXPECT_TRUE(a.type.startsWith("text/html"));
    const QString html = QString::fromUtf8(a.body);
    EXPECT_TRUE(html.contains(u("Rua &quot;Treze&quot;; de &lt;b&gt;Maio&lt;/b&gt; &amp; Cia")))
        << qPrintable(html);
    EXPECT_FALSE(html.contains(u("<b>Maio")));
    EXPECT_TRUE(html.contains(u("1 resultado encontrado para o CEP 01318-000.")));
    EXPECT_TRUE(html.contains(u("value=\"01318-000\"")));
    EXPECT_TRUE(html.contains(u("2026.1 &lt;novo&gt;")));  // the data version at the foot
    EXPECT_FALSE(html.contains(u("@@")));                  // every marker filled in

    // Typed text never becomes markup, nor a marker of the template.
    const Answer bad = ask(u("/"), u("cep=%22%3E%3Cb%3E@@TABELAS@@"));
    EXPECT_EQ(bad.status, 400);
    const QString badHtml = QString::fromUtf8(bad.body);
    EXPECT_TRUE(badHtml.contains(u("value=\"&quot;&gt;&lt;b&gt;@@TABELAS@@\"")))
        << qPrintable(badHtml);
    EXPECT_FALSE(badHtml.contains(u("\"><b>")));

    // The query is decoded once: "%2530" is "%30", shown as typed.
    const Answer once = ask(u("/"), u("cep=0131800%2530"));
    EXPECT_EQ(once.status, 400);
    EXPECT_TRUE(QString::fromUtf8(once.body).contains(u("value=\"0131800%30\"")));

    const Answer none = ask(u("/"), u("cep=99999999"));
    EXPECT_EQ(none.status, 200);
    EXPECT_TRUE(QString::fromUtf8(none.body).contains(u("Nada encontrado para o CEP 99999-999.")));
    EXPECT_FALSE(none.body.contains("<table"));
}

TEST(PageReply, TablesAsTheDesktopExportWritesThem) {
    const QByteArray street =
        "\xEF\xBB\xBF"
        "CEP;Logradouro;Bairro;Bairro final;Localidade;UF\r\n"
        "01318-000;\"Rua \"\"Treze\"\"; de <b>Maio</b> & Cia\";Bela Vista;;S\xC3\xA3o Paulo;SP\r\n";
    struct Case {
        const char *query;
        int status;
        QByteArray body;  // empty: only the status is checked
    };
    const Case cases[] = {
        {"consulta=cep&cep=01318000&grupo=logradouro", 200, street},
        {"consulta=cep&cep=013&grupo=logradouro", 200, street},
        {"consulta=logradouro&uf=sp&localidade=sao%20paulo&texto=treze&grupo=logradouro", 200,
         street},
        {"consulta=cep&cep=99999999&grupo=logradouro", 200,
         "\xEF\xBB\xBF"
         "CEP;Logradouro;Bairro;Bairro final;Localidade;UF\r\n"},  // nothing found: the titles
        {"consulta=cep&cep=01x&grupo=logradouro", 400, {}},
        // Decoded once: "%2530" is "%30", not "0".
        {"consulta=cep&cep=0131800%2530&grupo=logradouro", 400, {}},
        {"consulta=logradouro&uf=sp&localidade=sao%20paulo&texto=%2525&grupo=logradouro", 200,
         "\xEF\xBB\xBF"
         "CEP;Logradouro;Bairro;Bairro final;Localidade;UF\r\n"},
        {"consulta=cep&cep=01318000&grupo=nada", 400, {}},
        {"consulta=apagar&grupo=logradouro", 400, {}},
        {"consulta=logradouro&uf=SP&localidade=Atlantida&texto=x&grupo=logradouro", 404, {}},
    };
    for (const Case &c : cases) {
        const Answer a = ask(u("/pagina/tabela.csv"), u(c.query));
        ASSERT_TRUE(a.handled) << c.query;
        EXPECT_EQ(a.status, c.status) << c.query << "\n" << a.body.constData();
        if (!c.body.isEmpty()) {
            EXPECT_EQ(a.body, c.body) << c.query;
            EXPECT_TRUE(a.type.startsWith("text/csv"));
        }
    }
}

TEST(PageReply, ServesItsFilesAndNothingElse) {
    for (const char *file : {"/pagina/zlv.js", "/pagina/zlv.css", "/pagina/icone.svg"}) {
        const Answer a = ask(u(file));
        ASSERT_TRUE(a.handled) << file;
        EXPECT_EQ(a.status, 200) << file;
        EXPECT_FALSE(a.body.isEmpty()) << file;  // compiled in, and registered
    }
    EXPECT_TRUE(ask(u("/pagina/zlv.js")).type.startsWith("text/javascript"));
    EXPECT_EQ(ask(u("/pagina/nada.js")).status, 404);
    EXPECT_EQ(zlv::web::file(u("../zlv_page.qrc")).status, 404);
    EXPECT_EQ(ask(u("/pagina/../zlv_page.qrc")).status, 400);  // the router refuses ".."
    EXPECT_FALSE(ask(u("/v1/ufs")).handled);
    EXPECT_FALSE(ask(u("/index.html")).handled);

    // The tables' columns for the script, in the CEP screen's tab order.
    const QJsonArray groups = QJsonDocument::fromJson(ask(u("/pagina/colunas.json")).body).array();
    QStringList ids;
    for (const QJsonValue &g : groups) ids << g.toObject().value(u("id")).toString();
    EXPECT_EQ(ids, (QStringList{u("localidade"), u("logradouro"), u("grande_usuario"), u("unidade"),
                                u("cpc"), u("faixa")}));
}

}  // namespace

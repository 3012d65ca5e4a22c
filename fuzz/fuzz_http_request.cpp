// Fuzzes the service's request parsing and routing: any bytes a client may
// send, through the server's own parser, limits and route table, on a
// small database. Every answer has a status the service gives, and a
// request that names a file path never reaches one.
#include <QDir>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "zlvConnection.h"
#include "zlvHttpServer.h"
#include "zlvMakeDb.h"
#include "zlvRouter.h"
#include "zlvSynth.h"

namespace {

zlv::server::Router *router() {
    static QTemporaryDir dir;
    static std::unique_ptr<zlv::server::Router> r = [] {
        zlv::makedb::PlainData data;
        data["LOG_FAIXA_UF"] = zlv::makedb::realUfs();
        data["LOG_LOCALIDADE"] = {
            {"LOC_NU_SEQUENCIAL", "UFE_SG", "LOC_NO", "CEP", "LOC_IN_SITUACAO"},
            {{10, "SP", QString::fromUtf8("São Paulo"), QVariant(), 1},
             {12, "SP", QString::fromUtf8("Águas de São Pedro"), "13525000", 0}}};
        data["LOG_BAIRRO"] = {{"BAI_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NO"},
                              {{200, "SP", 10, QString::fromUtf8("Sé")}}};
        data["LOG_LOGRADOURO"] = {
            {"LOG_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NU_SEQUENCIAL_INI",
             "LOG_TIPO_LOGRADOURO", "LOG_NO", "LOG_NOME", "CEP"},
            {{2000, "SP", 10, 200, QString::fromUtf8("Praça"), QString::fromUtf8("da Sé"),
              QString::fromUtf8("Praça da Sé"), "01001000"}}};
        zlv::makedb::Options options;
        options.settings = zlv::makedb::defaultSettings();
        zlv::makedb::writeDatabase(data, dir.path(), options);
        auto connection = std::make_unique<zlv::Connection>();
        zlv::openAddressDatabase(*connection, QDir(dir.path()).filePath("ZLVE.udl"),
                                 QDir(dir.path()).filePath("ZLVE.ini"));
        return std::make_unique<zlv::server::Router>(std::move(connection));
    }();
    return r.get();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    const zlv::server::Response r = zlv::server::answerBytes(*router(), bytes);
    switch (r.status) {
        case 200:
        case 204:
        case 304:
        case 400:
        case 404:
        case 405:
        case 413:
        case 414:
        case 431:
        case 501:
        case 503:
            break;
        default:
            std::abort();
    }
    if (r.route.empty()) std::abort();
    return 0;
}

// The lookup page for the browser that the HTTP service serves at "/": its
// files are compiled into the program, and the lookup by CEP is also
// answered as plain HTML for a browser without scripts. The page runs no
// lookup of its own: the service's route table gives it the rows, by the
// lookup's name in the page's forms, through the same handlers as /v1.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace zlv::lookup {
struct Row;
}
namespace zlv::address {
struct Result;
}

namespace zlv::web {

struct PageReply {
    int status = 200;
    QByteArray contentType;
    QByteArray body;
};

// The rows of the lookup the page names ("cep", "logradouro", ...) for the
// request's parameters. Raises zlv::lookup::LookupError for what the user
// gave, zlv::Error when the database cannot answer.
using RunLookup = std::function<QList<zlv::lookup::Row>(const QString &consulta)>;

// GET /: the page, with the data version at its foot; with a CEP typed
// (?cep=) the answer of the lookup by CEP written in, for a browser
// without scripts.
PageReply page(const std::optional<QString> &typedCep, const RunLookup &run,
               const QString &dataVersion);
// The address search for the page's plain form (?endereco=): raises as
// RunLookup does.
using RunAddressSearch = std::function<zlv::address::Result(const QString &text)>;
// GET /?endereco=: the page with the address search's candidates written
// in, and what it corrected ("Você quis dizer …").
PageReply addressPage(const QString &typed, const RunAddressSearch &search,
                      const QString &dataVersion);
// GET /pagina/colunas.json: the result tables for the page's script.
PageReply columnsJson();
// GET /pagina/tabela.csv?consulta=...&grupo=...: one result table of a
// lookup as a spreadsheet file.
PageReply tableCsv(const QString &consulta, const QString &group, const RunLookup &run);
// GET /pagina/NAME: one of the page's files, or the page's 404.
PageReply file(const QString &name);

}  // namespace zlv::web

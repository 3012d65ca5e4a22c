// The service's route table: one row per path the service answers, with
// the methods it takes, the name its answers are counted under in
// /metricas, what it reads, and the function that answers it. The router
// matches a request against the rows in order and does the rest the same
// way for all of them (OPTIONS, 405 with Allow, the read transaction, the
// cache validators, the errors). The table lives in zlvRoutes.cpp, and
// /v1/openapi.json documents every row of it (a test holds the two
// together).
#pragma once

#include <QList>
#include <QString>
#include <string>
#include <utility>
#include <vector>

#include "zlvRouter.h"

namespace zlv {
class Connection;
}
namespace zlv::lookup {
class Lookup;
struct Row;
}  // namespace zlv::lookup

namespace zlv::server {

// The named values of one request: its path's placeholders ("{cep}" gives
// "cep"), then its query's items, each decoded once. A placeholder comes
// first, so it wins over a query item of the same name.
class Params {
public:
    void add(QString name, QString value);
    bool has(const char *name) const;
    // The first value of that name; "" when there is none.
    QString value(const char *name) const;
    const std::vector<std::pair<QString, QString>> &items() const { return m_items; }

private:
    std::vector<std::pair<QString, QString>> m_items;
};

struct Route;

// What a handler is given. The lookup and the connection are the worker's
// own; for a route that reads the database, the request's read transaction
// is open while the handler runs.
struct Call {
    const Route &route;
    const Request &request;
    const Params &params;
    zlv::lookup::Lookup &lookup;
    zlv::Connection &connection;
    const QString &dataVersion;  // of the file this request reads
    bool sample;                 // the file is the sample database
};

// A handler's answer; it may raise zlv::lookup::LookupError (answered as
// our error object, 400 or 404), zlv::Error (503, logged) or anything else
// (500, logged).
using Handler = Response (*)(const Call &);
// The rows of a lookup route, for the routes that answer them as JSON
// (the /v1 lookups) and for the page's tables and their CSV, which find
// them by the route's query name.
using RowsOf = QList<zlv::lookup::Row> (*)(zlv::lookup::Lookup &, const Params &);

// What a route reads, and so how its answers are cached.
enum class Reads {
    Nothing,   // not the database: no read transaction, no validator
    Database,  // the database, in a read transaction; answers not cached
    Lookup,    // a lookup's answer: ETag of the data version, kept a day
    Page,      // the page: ETag of the program's and the data's version, checked on each use
};

enum class Methods {
    Get,   // GET and HEAD
    Post,  // POST
};

struct Route {
    Methods methods = Methods::Get;
    // The path, segment by segment: "{name}" takes any one segment (and
    // names it in Params), anything else only itself. A pattern that ends
    // in "/" matches the path without that last "/" too.
    const char *pattern = nullptr;
    // Its answers' name in /metricas and the log; a handler may give a
    // finer one in Response::route.
    const char *metric = nullptr;
    Reads reads = Reads::Lookup;
    // The answer; nullptr: the rows of `rows` as our JSON list (404 when
    // there are none and `emptyStatus` says so).
    Handler handler = nullptr;
    RowsOf rows = nullptr;
    // The lookup's name in the page's forms and CSV (?consulta=); nullptr:
    // the page does not offer it.
    const char *query = nullptr;
    int emptyStatus = 200;
};

// The table, in the order it is matched.
const std::vector<Route> &routes();

// The route of a page's query name (?consulta=), or nullptr.
const Route *routeOfQuery(const QString &query);

// The rows of a lookup route for a request's parameters: every parameter
// checked as text first (no control character, not overlong).
QList<zlv::lookup::Row> rowsOf(const Route &route, zlv::lookup::Lookup &lookup,
                               const Params &params);

}  // namespace zlv::server

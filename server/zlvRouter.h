// The service's answers, apart from the sockets: a request (method, target,
// the few headers that matter, body) goes in, a complete answer comes out,
// or the start of a streamed one. Each worker thread has its own Router,
// with its own read-only connection to the database, and every request
// that reads the database reads it in one read transaction of its own, so
// a file replaced by rename is read from the next request on.
#pragma once

#include <QString>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zlv {
class Connection;
}

namespace zlv::server {

struct Request {
    std::string_view method;  // as sent: "GET", "HEAD", ...
    std::string_view target;  // the request target: path and query, still encoded
    std::string_view ifNoneMatch;
    std::string_view accessControlRequestHeaders;
    std::string body;
};

struct Response {
    int status = 200;
    std::string contentType;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // besides the common ones
    // The route's name for the metrics and the log ("viacep_cep_json",
    // ...): the route table's, unless the handler gives a finer one.
    std::string route = "desconhecida";
    // A streamed answer: called again and again on the worker thread, each
    // call appends the next part to `out` and says whether more follows.
    // The body above is empty then; the answer is sent chunked.
    std::function<bool(std::string &out)> stream;
};

// The headers every answer carries, whatever its route and status.
struct CommonHeaders {
    std::string dataVersion;  // X-Zelvaro-Dados
};

// The value of the X-Zelvaro-Dados header for the data version the
// database names: the one place where it is worked out.
std::string dataHeaderValue(const QString &dataVersion);

// Whether an If-None-Match header's value names the entity tag `tag` (a
// quoted one): a list, weak tags ("W/...") and "*" included.
bool ifNoneMatchHolds(std::string_view header, std::string_view tag);

// The largest batch a POST may carry, in lines and in bytes.
inline constexpr int kMaxBatchLines = 100000;
inline constexpr std::size_t kMaxBatchBytes = std::size_t{4} << 20;  // 4 MB

struct Route;

class Router {
public:
    // A router over its own connection to the database a data link names;
    // the data link's settings must have been made the process's already
    // (zlv::openAddressDatabase). Raises zlv::Error when it cannot open.
    // `table`: the routes it answers (nullptr: the service's, routes());
    // it must outlive the router.
    explicit Router(std::unique_ptr<zlv::Connection> connection,
                    const std::vector<Route> *table = nullptr);
    ~Router();
    Router(const Router &) = delete;
    Router &operator=(const Router &) = delete;

    Response handle(const Request &request);
    // No request came for a while: the database's read transaction, held
    // from one request to the next, ends, so a writer may take the file.
    void idle();

    // The data header value of the last request that read the database on
    // this router (for answers given before any).
    const std::string &dataHeader() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace zlv::server

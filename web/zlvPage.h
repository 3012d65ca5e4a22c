// The lookup page for the browser that the HTTP service serves at "/": its
// files are compiled into the program, and the lookup by CEP is also
// answered as plain HTML for a browser without scripts.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrlQuery>
#include <optional>

namespace zlv::lookup {
class Lookup;
}

namespace zlv::web {

struct PageReply {
    int status = 200;
    QByteArray contentType;
    QByteArray body;
};

// The answer to a GET (or HEAD) of one of the page's paths: "/" (with
// "?cep=" the server's own HTML answer) and the page's files. Nothing for
// any other path. `path` is the decoded path, `lookup` runs the lookups
// on the calling thread's connection, `dataVersion` is shown at the foot.
std::optional<PageReply> pageReply(const QString &path, const QUrlQuery &query,
                                   zlv::lookup::Lookup &lookup, const QString &dataVersion);

}  // namespace zlv::web

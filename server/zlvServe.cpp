#include "zlvServe.h"

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

#include "zlvAccessCache.h"
#include "zlvAddressRoutes.h"
#include "zlvConnection.h"
#include "zlvDataLink.h"
#include "zlvError.h"
#include "zlvRouter.h"

namespace zlv::server {

namespace {

void complain(const QString &message) {
    std::fprintf(stderr, "zlve: %s\n", message.toUtf8().constData());
}

// The producer's Access file is served through its converted copy.
void installAccessOpener() {
    zlv::Connection::setAccessOpener([](const QString &accessPath) {
        zlv::access::CacheOptions cache;
        cache.notice = [](const QString &message) { complain(message); };
        return zlv::access::convertedCopy(accessPath, cache);
    });
}

// One router a worker, each over its own connection to the database the
// data link names. Every connection is opened here, before any worker
// runs: opening makes the settings and the search-key table the process's
// own. Raises zlv::Error when the database cannot be used.
std::vector<std::unique_ptr<Router>> openRouters(const zlv::DataLinkFiles &files, int threads,
                                                 QString *dbPath, QByteArray *identity) {
    std::vector<std::unique_ptr<Router>> routers;
    for (int i = 0; i < threads; ++i) {
        auto connection = std::make_unique<zlv::Connection>();
        zlv::openAddressDatabase(*connection, files.udl, files.settings);
        if (i == 0 && zlv::isSampleDatabase(*connection)) complain(zlv::sampleServiceNotice());
        if (i == 0) *dbPath = connection->fileName();
        if (i == 0) *identity = connection->fileIdentity();
        routers.push_back(std::make_unique<Router>(std::move(connection)));
    }
    return routers;
}

}  // namespace

int serve(const ServeOptions &options, const QString &programDir) {
    // The data link as the program and zlve find it: --udl, the user's
    // choice, /etc/zelvaro (the unit's), beside the program, the sample.
    const zlv::DataLinkFiles files =
        zlv::findDataLink(zlv::dataLinkPlaces(options.udl, programDir));
    installAccessOpener();
    std::vector<std::unique_ptr<Router>> routers;
    QString dbPath;
    QByteArray identity;
    try {
        routers = openRouters(files, options.threads, &dbPath, &identity);
    } catch (const zlv::Error &e) {
        complain(e.message());
        return 3;
    }
    // The address search's index, made meanwhile (or found in the cache).
    startAddressIndex(dbPath, identity);
    Server http(options.server, std::move(routers));
    try {
        http.listen();
    } catch (const std::exception &e) {
        complain(QString::fromUtf8(e.what()));
        return 3;
    }
    std::fprintf(stderr, "zlve serve: escutando em http://%s:%u/ (%d tarefas)\n",
                 options.server.address.c_str(), http.port(), options.threads);
    std::fflush(stderr);
    http.run();
    stopAddressIndex();
    return 0;
}

}  // namespace zlv::server

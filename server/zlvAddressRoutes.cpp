#include "zlvAddressRoutes.h"

#include <QStringList>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "zlvAddressIndexCache.h"
#include "zlvAddressSearch.h"
#include "zlvAnswers.h"
#include "zlvConnection.h"
#include "zlvError.h"
#include "zlvLookup.h"
#include "zlvOutput.h"
#include "zlvPage.h"
#include "zlvSettings.h"
#include "zlvStreetIndex.h"
#include "zlvStreetIndexCache.h"
#include "zlvTexts.h"
#include "zlvWorkerPool.h"

namespace zlv::server {

namespace {

constexpr int kRetryAfterSeconds = 5;

// The index of the file the workers' connections read: made in a thread of
// its own, which the end of the program stops (and waits for). A file
// renamed over the database has another identity (Connection::fileIdentity):
// the first address request that reads it has its index made anew there,
// while the index of the old file is still open in the workers that used it.
class IndexMaker {
public:
    ~IndexMaker() { stop(); }
    void stop() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_stop = true;
        lock.unlock();
        if (m_thread.joinable()) m_thread.join();
    }
    // Makes (or finds in the cache) the index of the file at dbPath, whose
    // identity is given, unless it is the one made or being made; a making
    // for another file is let go.
    void want(const QString &dbPath, const QByteArray &identity) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_stop || (m_state != AddressIndexState::NotStarted && identity == m_wanted)) return;
        m_wanted = identity;
        m_wantedPath = dbPath;
        m_state = AddressIndexState::Building;
        ++m_serial;
        if (m_running) return;  // the thread takes the new file when its making ends
        // A thread that has ended its last making (it holds no lock now).
        if (m_thread.joinable()) m_thread.join();
        m_running = true;
        m_thread = std::thread([this] { run(); });
    }
    // The state of the index of the file of that identity.
    AddressIndexState state(const QByteArray &identity) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return identity == m_wanted ? m_state : AddressIndexState::NotStarted;
    }
    // The state of the last file asked for.
    AddressIndexState state() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_state;
    }
    // The index file made for that identity could not be opened (another
    // program replaced or removed it in the cache since): the next asking
    // finds or makes it again.
    void forget(const QByteArray &identity) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (identity == m_wanted && m_state == AddressIndexState::Ready)
            m_state = AddressIndexState::NotStarted;
    }
    // The index file of the file of that identity; empty when not ready.
    QString path(const QByteArray &identity) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_state == AddressIndexState::Ready && identity == m_wanted ? m_path : QString();
    }

private:
    void run() {
        for (;;) {
            QString dbPath;
            quint64 serial = 0;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                dbPath = m_wantedPath;
                serial = m_serial;
            }
            QString path, error;
            bool superseded = false;
            try {
                zlv::access::CacheOptions options;
                options.notice = [](const QString &message) {
                    logFailure("enderecos_indice", message);
                };
                path = zlv::access::addressIndex(
                    dbPath, options, [this, serial](const zlv::address::BuildProgress &) {
                        return !m_stop.load() && m_serial.load() == serial;
                    });
            } catch (const zlv::Cancelled &) {
                superseded = !m_stop.load();
                error = QStringLiteral("cancelado");
            } catch (const zlv::Error &e) {
                error = e.message();
            } catch (const std::exception &e) {
                error = QString::fromUtf8(e.what());
            }
            std::lock_guard<std::mutex> done(m_mutex);
            if (!m_stop && (superseded || m_serial != serial)) continue;  // another file now
            m_running = false;
            if (error.isEmpty()) {
                m_path = path;
                m_state = AddressIndexState::Ready;
                // The street searches of the file it was made from use it too,
                // with the order of its streets by name kept.
                zlv::address::keepStreetOrder(true);
                zlv::access::offerStreetIndex(path);
            } else {
                logFailure("enderecos_indice", error);
                m_state = AddressIndexState::Failed;
            }
            return;
        }
    }

    std::mutex m_mutex;
    std::thread m_thread;
    bool m_running = false;
    std::atomic<bool> m_stop{false};
    std::atomic<quint64> m_serial{0};  // which asking the making answers
    AddressIndexState m_state = AddressIndexState::NotStarted;
    QByteArray m_wanted;  // the identity of the file m_state and m_path are of
    QString m_wantedPath;
    QString m_path;
};

IndexMaker &maker() {
    static IndexMaker m;
    return m;
}

// Each worker's search, over its own connection and its own handle on the
// index of the file the connection reads.
// Made on the worker's first search on a file, gone when the worker ends
// (before its connection does).
struct WorkerSearch {
    zlv::Connection *connection = nullptr;
    QByteArray identity;
    std::optional<zlv::address::Search> search;
};

// The worker's search when it is over this connection and the file the
// connection reads now: that file's index is ready, and nothing needs to be
// asked of the index maker (no lock shared with the other workers).
zlv::address::Search *currentSearch(WorkerSearch &worker, zlv::Connection &connection,
                                    const QByteArray &identity) {
    if (worker.search && worker.connection == &connection && worker.identity == identity)
        return &*worker.search;
    return nullptr;
}

WorkerSearch &workerSearch() {
    thread_local WorkerSearch worker;
    return worker;
}

zlv::address::Search &searchOf(zlv::Connection &connection) {
    WorkerSearch &worker = workerSearch();
    const QByteArray identity = connection.fileIdentity();
    if (zlv::address::Search *s = currentSearch(worker, connection, identity)) return *s;
    worker.search.reset();
    const QString path = maker().path(identity);
    // The file was replaced since this request was let in.
    if (path.isEmpty()) throw zlv::Error(zlv::address::indexBuildingText());
    try {
        worker.search.emplace(path, &connection);
    } catch (const zlv::Error &e) {
        logFailure("enderecos_indice", e.message());
        maker().forget(identity);
        throw zlv::Error(zlv::address::indexBuildingText());
    }
    worker.connection = &connection;
    worker.identity = identity;
    return *worker.search;
}

// The threads the address batches search on, shared by every batch of the
// service: one a core, each with its own connection to the database and
// its own index handle (searchOf), made on its first record. They end
// with the service (stopAddressIndex).
std::mutex g_poolMutex;
std::unique_ptr<zlv::WorkerPool> g_pool;

zlv::WorkerPool &batchPool() {
    std::lock_guard<std::mutex> lock(g_poolMutex);
    if (!g_pool) g_pool = std::make_unique<zlv::WorkerPool>(zlv::defaultWorkerThreads());
    return *g_pool;
}

// A batch thread's connection to the file at dbPath (the service reads one
// data link for its life), held open from one record to the next.
zlv::Connection &batchConnection(const QString &dbPath) {
    struct Held {
        std::unique_ptr<zlv::Connection> connection;
        zlv::Connection::Use use;
        ~Held() { use.release(); }
    };
    thread_local Held held;
    if (!held.connection) {
        auto c = std::make_unique<zlv::Connection>();
        c->setPassPhrase(zlv::settings().passPhrase);
        c->openFile(dbPath);
        held.use = c->use();
        held.connection = std::move(c);
    }
    return *held.connection;
}

// The index of the file this request reads is not there yet (or could not
// be made): 503, and when it is on its way, when to ask again.
std::optional<Response> notReady(const Call &c) {
    const QByteArray identity = c.connection.fileIdentity();
    if (identity.isEmpty()) return errorAnswer(503, zlv::text::databaseUnavailable());
    maker().want(c.connection.fileName(), identity);
    switch (maker().state(identity)) {
        case AddressIndexState::Ready:
            return std::nullopt;
        case AddressIndexState::Failed:
            return errorAnswer(503, zlv::text::databaseUnavailable());
        case AddressIndexState::NotStarted:
        case AddressIndexState::Building:
            break;
    }
    Response r = errorAnswer(503, zlv::address::indexBuildingText());
    r.headers.emplace_back("Retry-After", std::to_string(kRetryAfterSeconds));
    return r;
}

int limitOf(const Params &p) {
    if (!p.has("limite")) return zlv::address::kDefaultLimit;
    const QString text = p.value("limite");
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < 1 || n > zlv::address::kMaxLimit || text.size() > 2) {
        throw zlv::lookup::LookupError(
            zlv::lookup::LookupError::Invalid,
            QStringLiteral("limite: um número de 1 a %1").arg(zlv::address::kMaxLimit));
    }
    return n;
}

}  // namespace

void startAddressIndex(const QString &dbPath, const QByteArray &identity) {
    maker().want(dbPath, identity);
}

void stopAddressIndex() {
    maker().stop();
    std::unique_ptr<zlv::WorkerPool> pool;
    {
        std::lock_guard<std::mutex> lock(g_poolMutex);
        pool = std::move(g_pool);
    }
}

AddressIndexState addressIndexState() {
    return maker().state();
}

Response addressSearchAnswer(const Call &c) {
    // A worker that has answered on this file already goes straight to its
    // search; the others ask whether the file's index is ready.
    zlv::address::Search *search =
        currentSearch(workerSearch(), c.connection, c.connection.fileIdentity());
    if (!search) {
        if (std::optional<Response> r = notReady(c)) return *r;
    }
    const QString q = c.params.value("q");
    zlv::address::checkQuery(q);
    const QString uf = c.params.value("uf");
    zlv::lookup::checkText(uf, QStringLiteral("uf"), 2);
    if (!search) search = &searchOf(c.connection);
    const zlv::address::Result result = search->search(q, uf, limitOf(c.params));
    zlv::output::BufferSink sink;
    auto w = zlv::output::Writer::create(zlv::output::Format::Json, sink, {});
    for (const zlv::address::Candidate &candidate : result.candidates)
        w->row(zlv::address::row(candidate));
    w->finish();
    // What was corrected, as the page shows it ("Você quis dizer …").
    const QString hint = zlv::address::didYouMean(result);
    const QByteArray verdict = zlv::address::verdictName(result.situacao).toUtf8();
    const QByteArray hintJson =
        hint.isEmpty() ? QByteArrayLiteral("null") : zlv::output::jsonString(hint);
    qsizetype rows = sink.data.size();
    while (rows > 0 && sink.data[rows - 1] == '\n') --rows;
    std::string body;
    body.reserve(static_cast<size_t>(rows + verdict.size() + hintJson.size()) + 64);
    body += "{\"situacao\":\"";
    body.append(verdict.constData(), static_cast<size_t>(verdict.size()));
    body += "\",\"voce_quis_dizer\":";
    body.append(hintJson.constData(), static_cast<size_t>(hintJson.size()));
    body += ",\"resultados\":";
    body.append(sink.data.constData(), static_cast<size_t>(rows));
    body += "}\n";
    return answer(200, kJson, std::move(body));
}

Response addressPageAnswer(const Call &c) {
    const bool ready = !notReady(c).has_value();
    const zlv::web::PageReply p = zlv::web::addressPage(
        c.params.value("endereco"),
        [&](const QString &text) {
            if (!ready) throw zlv::Error(zlv::address::indexBuildingText());
            return searchOf(c.connection).search(text, c.params.value("uf"));
        },
        c.dataVersion);
    Response r;
    r.status = p.status;
    r.contentType = p.contentType.toStdString();
    r.body = p.body.toStdString();
    if (!ready) r.headers.emplace_back("Retry-After", std::to_string(kRetryAfterSeconds));
    return r;
}

Response addressBatchAnswer(const Call &c) {
    if (std::optional<Response> r = notReady(c)) return *r;
    const QString uf = c.params.value("uf");
    zlv::lookup::checkText(uf, QStringLiteral("uf"), 2);
    const QString dbPath = c.connection.fileName();
    return batchLinesAnswer(
        c.request.body, batchPool(), 200, [dbPath, uf](int, qint64 number, const QByteArray &line) {
            zlv::Connection &db = batchConnection(dbPath);
            zlv::Connection::ReadTransaction read(db);
            return zlv::address::batchRecord(searchOf(db), number, line, false, uf);
        });
}

}  // namespace zlv::server

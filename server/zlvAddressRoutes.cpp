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
#include "zlvStreetIndex.h"
#include "zlvTexts.h"

namespace zlv::server {

namespace {

constexpr int kRetryAfterSeconds = 5;

// The one index of the process: made in its own thread, which the end of
// the program stops (and waits for).
class IndexMaker {
public:
    ~IndexMaker() { stop(); }
    void stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    void start(const QString &dbPath) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_state != AddressIndexState::NotStarted) return;
        m_state = AddressIndexState::Building;
        m_thread = std::thread([this, dbPath] {
            QString path, error;
            try {
                zlv::access::CacheOptions options;
                options.notice = [](const QString &message) {
                    logFailure("enderecos_indice", message);
                };
                path = zlv::access::addressIndex(
                    dbPath, options,
                    [this](const zlv::address::BuildProgress &) { return !m_stop.load(); });
            } catch (const zlv::Cancelled &) {
                error = QStringLiteral("cancelado");
            } catch (const zlv::Error &e) {
                error = e.message();
            } catch (const std::exception &e) {
                error = QString::fromUtf8(e.what());
            }
            std::lock_guard<std::mutex> done(m_mutex);
            if (error.isEmpty()) {
                m_path = path;
                m_state = AddressIndexState::Ready;
                // The street searches of the file it was made from use it too;
                // they run beside the readers of the database, so it is
                // read through SQLite.
                zlv::address::offerStreetIndex(path, [](const QString &db) {
                    return zlv::access::sourceIdentity(db, zlv::address::kIndexFormat,
                                                       zlv::access::CacheOptions(), true);
                });
            } else {
                logFailure("enderecos_indice", error);
                m_state = AddressIndexState::Failed;
            }
        });
    }
    AddressIndexState state() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_state;
    }
    QString path() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_path;
    }

private:
    std::mutex m_mutex;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    AddressIndexState m_state = AddressIndexState::NotStarted;
    QString m_path;
};

IndexMaker &maker() {
    static IndexMaker m;
    return m;
}

// Each worker's search, over its own connection and its own handle on the
// index.
// Made on the worker's first search, gone when the worker ends (before
// its connection does).
struct WorkerSearch {
    zlv::Connection *connection = nullptr;
    std::optional<zlv::address::Search> search;
};

zlv::address::Search &searchOf(zlv::Connection &connection) {
    thread_local WorkerSearch worker;
    if (!worker.search || worker.connection != &connection) {
        worker.search.reset();
        worker.search.emplace(maker().path(), &connection);
        worker.connection = &connection;
    }
    return *worker.search;
}

// The index is not there yet (or could not be made): 503, and when it is
// on its way, when to ask again.
std::optional<Response> notReady(const Call &c) {
    if (maker().state() == AddressIndexState::NotStarted)
        startAddressIndex(c.connection.fileName());
    switch (maker().state()) {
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

void startAddressIndex(const QString &dbPath) {
    maker().start(dbPath);
}

void stopAddressIndex() {
    maker().stop();
}

AddressIndexState addressIndexState() {
    return maker().state();
}

Response addressSearchAnswer(const Call &c) {
    if (std::optional<Response> r = notReady(c)) return *r;
    const QString q = c.params.value("q");
    zlv::address::checkQuery(q);
    const QString uf = c.params.value("uf");
    zlv::lookup::checkText(uf, QStringLiteral("uf"), 2);
    const zlv::address::Result result = searchOf(c.connection).search(q, uf, limitOf(c.params));
    zlv::output::BufferSink sink;
    auto w = zlv::output::Writer::create(zlv::output::Format::Json, sink, {});
    for (const zlv::address::Candidate &candidate : result.candidates)
        w->row(zlv::address::row(candidate));
    w->finish();
    // What was corrected, as the page shows it ("Você quis dizer …").
    const QString hint = zlv::address::didYouMean(result);
    std::string body =
        "{\"situacao\":\"" + utf8(zlv::address::verdictName(result.situacao)) +
        "\",\"voce_quis_dizer\":" +
        (hint.isEmpty() ? std::string("null") : zlv::output::jsonString(hint).toStdString()) +
        ",\"resultados\":";
    body.append(sink.data.constData(), size_t(sink.data.size()));
    while (!body.empty() && body.back() == '\n') body.pop_back();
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
    zlv::Connection *connection = &c.connection;
    return batchLinesAnswer(
        c.request.body, c.connection, 200, [connection, uf](qint64 number, const QByteArray &line) {
            return zlv::address::batchRecord(searchOf(*connection), number, line, false, uf);
        });
}

}  // namespace zlv::server

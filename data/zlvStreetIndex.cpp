#include "zlvStreetIndex.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QHash>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "zlvAddressIndex.h"
#include "zlvConnection.h"
#include "zlvError.h"
#include "zlvPerFile.h"
#include "zlvStatements.h"

namespace zlv::address {

namespace {

struct Offered {
    std::mutex lock;
    QString path;
    IdentityOf identityOf;
};

Offered &offered() {
    static Offered o;
    return o;
}

// What a database file is, for the index: its identity as an index stores
// it (empty when it could not be read) and whether it carries our trigram
// table (then the statement is fast without the index).
struct StreetIndexFile {
    QString identity;
    bool trigrams = false;
};

void bind(sqlite3_stmt *s, int i, const QString &value) {
    if (value.isNull()) {
        sqlite3_bind_null(s, i);
        return;
    }
    const QByteArray utf8 = value.toUtf8();
    sqlite3_bind_text(s, i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

// A prepared statement of the connection, reset and its values cleared when
// done with.
class Run {
public:
    Run(Connection &connection, const char *text)
        : m_use(connection.use()),
          m_connection(connection),
          m_stmt(connection.statement(QString::fromUtf8(text)).stmt) {}
    ~Run() {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
    }
    Run(const Run &) = delete;
    Run &operator=(const Run &) = delete;
    sqlite3_stmt *operator*() const { return m_stmt; }
    // The next row; false at the end. Raises zlv::Error.
    bool row() {
        const int rc = sqlite3_step(m_stmt);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) throw Error(m_connection.errorText(rc));
        return false;
    }

private:
    Connection::Use m_use;
    Connection &m_connection;
    sqlite3_stmt *m_stmt;
};

// Which large users and units lie on each street, for a file whose tables
// have no index by street (then `indexed` is false and the map is filled).
struct PlacesByStreet {
    bool indexed = true;
    QHash<qint64, QList<qint64>> places;
};

PlacesByStreet placesByStreet(Connection &c, const char *table, const char *read) {
    PlacesByStreet p;
    {
        Run probe(c, sql::kIndexedByStreet);
        bind(*probe, 1, QString::fromLatin1(table));
        p.indexed = probe.row() && sqlite3_column_int(*probe, 0) != 0;
    }
    if (p.indexed) return p;
    Run all(c, read);
    while (all.row()) p.places[sqlite3_column_int64(*all, 0)] << sqlite3_column_int64(*all, 1);
    return p;
}

// Every street's place in the street search's order (LOG_NOME by PTBR), one
// place for the streets of one name: the collation is zero only for the
// same bytes.
struct StreetOrder {
    qint64 firstNumber = 0;
    std::vector<quint32> place;  // by number - firstNumber; 0: no such street

    quint32 of(qint64 number) const {
        const qint64 i = number - firstNumber;
        return i >= 0 && i < qint64(place.size()) ? place[size_t(i)] : 0;
    }
};

// Reads it from the file at `path`, unless that file is not the one of
// identity `file` any more; stop: give up. Raises zlv::Error.
std::shared_ptr<const StreetOrder> readStreetOrder(const QString &path, const QByteArray &file,
                                                   const std::atomic<bool> &stop,
                                                   const std::function<void(sqlite3 *)> &reading) {
    Connection c;
    c.openFile(path);
    if (c.fileIdentity() != file) return nullptr;
    std::vector<std::pair<qint64, quint32>> placed;
    {
        // Told the handle while it reads, and no longer before it closes.
        struct Reading {
            const std::function<void(sqlite3 *)> &tell;
            ~Reading() { tell(nullptr); }
        } told{reading};
        Run read(c, sql::kStreetsByName);
        reading(c.handle());
        QByteArray last;
        quint32 place = 0;
        while (!stop.load() && read.row()) {
            const char *name = reinterpret_cast<const char *>(sqlite3_column_text(*read, 1));
            const QByteArray here(name ? name : "", sqlite3_column_bytes(*read, 1));
            if (place == 0 || here != last) {
                ++place;
                last = here;
            }
            placed.emplace_back(sqlite3_column_int64(*read, 0), place);
        }
    }
    if (stop.load() || placed.empty()) return nullptr;
    auto order = std::make_shared<StreetOrder>();
    qint64 lo = placed.front().first, hi = lo;
    for (const auto &p : placed) {
        lo = std::min(lo, p.first);
        hi = std::max(hi, p.first);
    }
    // Numbered densely, as producers number them; not kept otherwise.
    if (hi - lo >= 4 * qint64(placed.size()) + 1024) return nullptr;
    order->firstNumber = lo;
    order->place.assign(size_t(hi - lo + 1), 0);
    for (const auto &p : placed) order->place[size_t(p.first - lo)] = p.second;
    return order;
}

// The orders made, by file, and the one being made, on a thread of its own.
class StreetOrders {
public:
    ~StreetOrders() { stop(); }
    static StreetOrders &streetOrders();

    // The order of the connection's file; nullptr while it is being made.
    std::shared_ptr<const StreetOrder> of(Connection &connection, bool wait) {
        const QByteArray file = connection.fileIdentity();
        if (file.isEmpty()) return nullptr;
        std::unique_lock<std::mutex> guard(m_lock);
        auto it = m_made.find(file);
        if (it != m_made.end()) return it->second;
        if (!wait && !m_kept) return nullptr;
        if (m_making != file) {
            if (!m_making.isEmpty()) {
                if (!wait) return nullptr;  // another file's is being made
                m_done.wait(guard, [this] { return m_making.isEmpty(); });
                it = m_made.find(file);
                if (it != m_made.end()) return it->second;
            }
            start(connection.fileName(), file);
        }
        if (!wait) return nullptr;
        m_done.wait(guard, [this, &file] { return m_making != file; });
        it = m_made.find(file);
        return it == m_made.end() ? nullptr : it->second;
    }

    void keep(bool kept) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_kept = kept;
    }

    void stop() {
        std::unique_lock<std::mutex> guard(m_lock);
        m_stop = true;
        if (m_reading) sqlite3_interrupt(m_reading);
        std::thread thread = std::move(m_thread);
        guard.unlock();
        if (thread.joinable()) thread.join();
        guard.lock();
        m_stop = false;
    }

private:
    void start(const QString &path, const QByteArray &file) {
        static const bool stoppedAtTheEnd = [] {
            qAddPostRoutine([] { streetOrders().stop(); });
            return true;
        }();
        Q_UNUSED(stoppedAtTheEnd);
        if (m_thread.joinable()) m_thread.join();
        m_making = file;
        m_thread = std::thread([this, path, file] {
            std::shared_ptr<const StreetOrder> order;
            try {
                order = readStreetOrder(path, file, m_stop, [this](sqlite3 *reading) {
                    std::lock_guard<std::mutex> guard(m_lock);
                    m_reading = reading;
                    if (reading && m_stop) sqlite3_interrupt(reading);
                });
            } catch (const Error &) {
                // searched as without it
            }
            std::lock_guard<std::mutex> done(m_lock);
            m_reading = nullptr;
            // A few files at most (the last ones asked for); a file that
            // gave none is not tried again.
            if (m_made.size() >= 2) m_made.erase(m_made.begin());
            if (!m_stop) m_made[file] = order;
            m_making.clear();
            m_done.notify_all();
        });
    }

    std::mutex m_lock;
    std::condition_variable m_done;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    bool m_kept = false;
    sqlite3 *m_reading = nullptr;  // the handle the making reads, to interrupt it
    QByteArray m_making;
    std::map<QByteArray, std::shared_ptr<const StreetOrder>> m_made;
};

StreetOrders &StreetOrders::streetOrders() {
    static StreetOrders orders;
    return orders;
}

struct LargeUsersByStreet : PlacesByStreet {};
struct UnitsByStreet : PlacesByStreet {};

}  // namespace

void keepStreetOrder(bool keep) {
    StreetOrders::streetOrders().keep(keep);
}

bool streetOrderReady(Connection &connection, bool wait) {
    return StreetOrders::streetOrders().of(connection, wait) != nullptr;
}

void offerStreetIndex(const QString &path, IdentityOf identityOf) {
    Offered &o = offered();
    std::lock_guard<std::mutex> guard(o.lock);
    o.path = path;
    o.identityOf = path.isEmpty() ? IdentityOf() : std::move(identityOf);
}

std::optional<QList<qint64>> indexedStreets(Connection &connection, const QString &uf,
                                            qint64 locality, const QString &typed) {
    if (!sql::usesStreetTrigrams(typed)) return std::nullopt;
    const QString pattern = sql::streetNamePattern(typed).toString();
    // "%TEXT%": the text between, without a wildcard of its own.
    const QString text = pattern.mid(1, pattern.size() - 2);
    if (pattern.size() < 5 || text.contains(QLatin1Char('%')) || text.contains(QLatin1Char('_')))
        return std::nullopt;
    QString path;
    IdentityOf identityOf;
    {
        Offered &o = offered();
        std::lock_guard<std::mutex> guard(o.lock);
        path = o.path;
        identityOf = o.identityOf;
    }
    if (path.isEmpty() || !identityOf) return std::nullopt;
    const auto file = keptPerFile<StreetIndexFile>(connection, [&](Connection &c) {
        StreetIndexFile f;
        f.trigrams = c.hasStreetTrigrams();
        try {
            f.identity = identityOf(c.fileName());
        } catch (const Error &) {
            // unreadable now: searched without the index
        }
        return f;
    });
    if (file->trigrams || file->identity.isEmpty()) return std::nullopt;
    // Each thread reads the index through its own handle.
    thread_local std::unique_ptr<Index> index;
    if (!index || index->fileName() != path) {
        index.reset();
        try {
            index = std::make_unique<Index>(path);
        } catch (const Error &) {
            return std::nullopt;
        }
    }
    if (index->origin() != file->identity) return std::nullopt;
    return index->streetsContaining(uf, locality, text);
}

std::optional<StreetsToRead> streetsToRead(Connection &connection, const QString &uf,
                                           qint64 locality, const QString &typed,
                                           const QString &tipo, int cap) {
    std::optional<QList<qint64>> found = indexedStreets(connection, uf, locality, typed);
    if (!found) return std::nullopt;
    StreetsToRead streets;
    if (found->size() <= cap) {
        streets.first = streets.all = *found;
        return streets;
    }
    if (tipo.isEmpty()) {
        if (const auto order = StreetOrders::streetOrders().of(connection, false)) {
            std::vector<std::pair<quint32, qint64>> placed;
            placed.reserve(size_t(found->size()));
            for (const qint64 number : *found) placed.emplace_back(order->of(number), number);
            const bool known = std::none_of(placed.begin(), placed.end(),
                                            [](const auto &p) { return p.first == 0; });
            if (known) {
                std::sort(placed.begin(), placed.end());
                const quint32 last = placed[size_t(cap - 1)].first;
                for (const auto &p : placed) {
                    if (streets.first.size() < cap || p.first == last) streets.first << p.second;
                }
                streets.all = *found;
                return streets;
            }
        }
    }
    Run names(connection, sql::kStreetNamesAmong);
    bind(*names, 1, sql::streetNumberList(*found));
    bind(*names, 2, uf);
    bind(*names, 3, sql::streetNamePattern(typed).toString());
    if (locality > 0) sqlite3_bind_int64(*names, 4, locality);
    if (!tipo.isEmpty()) bind(*names, 5, tipo);
    // The first `cap`, then the ones of the same name as the last: the
    // order puts every other street after them.
    QByteArray last;
    streets.all.reserve(found->size());
    while (names.row()) {
        const qint64 number = sqlite3_column_int64(*names, 0);
        if (streets.first.size() == streets.all.size()) {
            const char *name = reinterpret_cast<const char *>(sqlite3_column_text(*names, 1));
            const QByteArray here(name ? name : "", sqlite3_column_bytes(*names, 1));
            if (streets.first.size() < cap || here == last) {
                streets.first << number;
                last = here;
            }
        }
        streets.all << number;
    }
    return streets;
}

std::optional<QList<qint64>> placesOnStreets(Connection &connection, OnStreets which,
                                             const QList<qint64> &streets) {
    std::shared_ptr<const PlacesByStreet> byStreet;
    if (which == OnStreets::LargeUsers) {
        byStreet = keptPerFile<LargeUsersByStreet>(connection, [](Connection &c) {
            return LargeUsersByStreet{
                placesByStreet(c, "LOG_GRANDE_USUARIO", sql::kStreetOfLargeUsers)};
        });
    } else {
        byStreet = keptPerFile<UnitsByStreet>(connection, [](Connection &c) {
            return UnitsByStreet{placesByStreet(c, "LOG_UNID_OPER", sql::kStreetOfUnits)};
        });
    }
    if (byStreet->indexed) return std::nullopt;
    QList<qint64> places;
    for (const qint64 street : streets) {
        const auto it = byStreet->places.constFind(street);
        if (it != byStreet->places.cend()) places += *it;
    }
    std::sort(places.begin(), places.end());
    places.erase(std::unique(places.begin(), places.end()), places.end());
    return places;
}

}  // namespace zlv::address

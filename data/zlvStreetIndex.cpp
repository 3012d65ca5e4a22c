#include "zlvStreetIndex.h"

#include <sqlite3.h>

#include <QHash>
#include <algorithm>
#include <memory>
#include <mutex>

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

struct LargeUsersByStreet : PlacesByStreet {};
struct UnitsByStreet : PlacesByStreet {};

}  // namespace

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

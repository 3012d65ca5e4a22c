#include "zlvStreetIndex.h"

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

}  // namespace zlv::address

// The street search on a database without our indexes (as another producer
// writes it). Without our trigram table, the streets whose name holds the
// text are read from the address search's index (zlvAddressIndex.h) by
// their numbers instead of walking every street of the locality; the index
// is only used once it is made and offered (never waited for, never made
// here), and only for the database file it was made from. Without an index
// by street on the large users' or units' table, the ones on the streets
// found are read by their own numbers, from a map of the file kept in
// memory.
#pragma once

#include <QList>
#include <QString>
#include <functional>
#include <optional>

namespace zlv {
class Connection;
}

namespace zlv::address {

// The identity a database file at a path has now, as an index made from it
// stores it (Index::origin()); raises zlv::Error when it cannot be read.
using IdentityOf = std::function<QString(const QString &dbPath)>;

// Offers the index file at `path` (whole, made by the cache of data/access)
// to every street search of the process from now on; an empty path
// withdraws it.
void offerStreetIndex(const QString &path, IdentityOf identityOf);

// The LOG_NU_SEQUENCIAL of the streets of the locality (0: of the whole UF)
// whose LOG_NO_SEM_ACENTO the street search's pattern for `typed` can match
// (sql::streetNamePattern), as the offered index gives them: every street
// the pattern matches, maybe more. Nothing when no index is offered, it was
// made from another file than the one the connection reads, the database
// has our trigram table, or the text is one the index does not answer
// (shorter than three characters, or with a wildcard of LIKE). Reads the
// database only once per file.
std::optional<QList<qint64>> indexedStreets(Connection &connection, const QString &uf,
                                            qint64 locality, const QString &typed);

// The streets the street search reads, from the offered index: `all` every
// street it may find (indexedStreets, those the statement's conditions on
// the street itself keep), in the statement's order; `first` the first
// `cap` of them and every one after named as the last of those. When the
// statement over `first` gives `cap` rows, they are its rows over `all`;
// with fewer (a street left out by its neighbourhood or locality), run it
// over `all`. Nothing when indexedStreets gives nothing. `tipo`: the stored
// street type, or empty; `locality` 0: the whole UF.
//
// Without a street type, once the order of the file's streets by name is
// in memory (keepStreetOrder), the streets are put in order from it instead
// of reading their names.
struct StreetsToRead {
    QList<qint64> first;
    QList<qint64> all;
    bool cut() const { return first.size() < all.size(); }
};
std::optional<StreetsToRead> streetsToRead(Connection &connection, const QString &uf,
                                           qint64 locality, const QString &typed,
                                           const QString &tipo, int cap);

// Whether the street searches keep the order of the file's streets by name
// (4 bytes a street), made on a thread of its own at the first search of
// the file through the index (about 1.5 s of it on a national database):
// for a process that serves many searches. Off until a face turns it on.
void keepStreetOrder(bool keep);
// Whether the order of the streets by name of the file the connection
// reads is in memory; `wait`: until it is, making it now if needed.
bool streetOrderReady(Connection &connection, bool wait = false);

// The large users, or units, on the given streets, by their own numbers
// (for the follow-up statements' :NUMEROS), on a database whose table has
// no index led by the street's number; nothing where it has one (the
// statement finds them by the streets' numbers then). Reads the table once
// per file.
enum class OnStreets { LargeUsers, Units };
std::optional<QList<qint64>> placesOnStreets(Connection &connection, OnStreets which,
                                             const QList<qint64> &streets);

}  // namespace zlv::address

// The street search through the address search's index (zlvAddressIndex.h),
// on a database without our trigram table: the streets whose name holds the
// text are read from the index by their numbers instead of walking every
// street of the locality. The index is only used once it is made and
// offered (never waited for, never made here), and only for the database
// file it was made from.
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

}  // namespace zlv::address

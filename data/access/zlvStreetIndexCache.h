// The address search's index, from the user's cache, offered to the street
// searches (zlvStreetIndex.h) of a database without our trigram table.
#pragma once

#include <QString>
#include <functional>

#include "zlvAddressIndex.h"

namespace zlv {
class Connection;
}

namespace zlv::access {

// Offers the index file at indexPath (as addressIndex gives it) to every
// street search of the process; each search checks that it was made from
// the very file it reads, whose identity is read through SQLite (the file
// is never opened beside the searches' own handles).
void offerStreetIndex(const QString &indexPath);

// For a face that must not wait for the index: makes the index of the
// database file the connection reads on a thread of its own, unless it is
// made or being made, and offers it when it is whole; until then the street searches
// walk the streets as without it. Returns at once. A failure is not
// reported (the searches go on without the index); `notice` (called on
// the making thread) is told why. A cache folder that cannot be written
// makes no index: one in a temporary folder would be made again at every
// start.
void makeStreetIndexInBackground(const Connection &connection,
                                 std::function<void(const QString &)> notice = {});

// Stops a making under way and waits for its thread (done when the
// application object goes, and at the process's end).
void stopStreetIndexMaking();

}  // namespace zlv::access

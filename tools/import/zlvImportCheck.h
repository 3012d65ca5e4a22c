// The producer's reference checks, run on an address database converted
// from Access while it is still open for writing under its temporary name.
// Read with SQL one table at a time, so memory stays flat whatever the size
// of the file. (The CEP and search-key checks run during the conversion.)
#pragma once

#include <QString>
#include <QStringList>

struct sqlite3;

namespace zlv::import {

struct ReferenceReport {
    // References that name nothing: the file is refused. One line each, a
    // few per rule and then how many more.
    QStringList problems;
    // What the program knows how to show (a street whose neighbourhood is
    // missing): a line per rule with the count and the first row.
    QStringList warnings;
};

// Raises zlv::Error when the database cannot be read. A NULL is no
// reference (SQL's rule): a unit on no street is sound.
ReferenceReport checkReferences(sqlite3 *db);

}  // namespace zlv::import

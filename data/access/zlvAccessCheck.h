// The checks of a database converted from Access, run on the copy while it
// is still open for writing under its temporary name, by zlve-import and by
// the program's own conversion at start-up alike: the producer's reference
// checks and the checks of values no screen could show soundly. Read with
// SQL one table at a time, so memory stays flat whatever the size of the
// file. (The CEP and search-key checks run during the conversion.)
#pragma once

#include <QString>
#include <QStringList>

struct sqlite3;

namespace zlv::access {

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

// The values themselves: every CEP part of a range row (LOG_FAIXA_UF,
// LOG_FAIXA_LOCALIDADE, LOG_FAIXA_BAIRRO) empty or the digits of its width
// (5 for a radical, 3 for a suffix), and no text of any table holding a
// control character. (A letter changed in a name is beyond any check.)
// Raises zlv::Error when the database cannot be read.
ReferenceReport checkValues(sqlite3 *db);

// Both, as a conversion's check: raises zlv::Error naming `source` with
// every problem found; the warnings are returned. references = false leaves
// the reference checks out (zlve-import --no-reference-check).
QStringList refuseDamagedCopy(sqlite3 *db, const QString &source, bool references = true);

}  // namespace zlv::access

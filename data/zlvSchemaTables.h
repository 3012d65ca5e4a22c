// Our schema as data: each table of schema.sql with its statement, its
// columns (name, integer affinity, declared width) and the index statements,
// read once through an in-memory database so that whoever writes a database
// (the producer, the Access conversion) follows the schema file.
#pragma once

#include "zlvSqlite.h"

namespace zlv {

// Read on first use with sqlite::readSchema; every engine call is checked,
// and a schema that cannot be read raises zlv::Error with the engine's text
// (a fault of the build).
const sqlite::Schema &schemaTables();

// A database held against our schema: the one check of its form, used at
// every open and by zlve configurar.
struct SchemaReport {
    int found = 0;         // our tables it has
    QStringList missing;   // our tables it lacks
    QStringList views;     // a name of ours that is a view, not a table
    QStringList problems;  // a column of ours missing from a table
};
// Raises zlv::Error with the engine's text when the schema cannot be read.
SchemaReport checkSchema(sqlite3 *db);

}  // namespace zlv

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

}  // namespace zlv

// Owning handles for the SQLite C API, one set for every tool and layer,
// and the one schema reader (see also zlvSchemaTables.h for our own schema).
#pragma once

#include <sqlite3.h>

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace zlv::sqlite {

struct DatabaseCloser {
    // close_v2: a statement still alive keeps the handle until it is
    // finalized, instead of the close failing.
    void operator()(sqlite3 *db) const { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
    void operator()(sqlite3_stmt *stmt) const { sqlite3_finalize(stmt); }
};
using DatabasePtr = std::unique_ptr<sqlite3, DatabaseCloser>;
using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

// A database's tables and indexes as sqlite_master and table_info give them.
struct Column {
    QString name;
    bool integer = false;  // its declared type has INT in it (integer affinity)
    int width = 0;         // TEXT(n): n; 0 when the declared type has no width
};
struct Table {
    QString name;
    QString createSql;
    std::vector<Column> columns;
    int indexOf(const QString &column) const;  // case ignored; -1 when absent
};
struct Schema {
    std::vector<Table> tables;                     // in creation order
    QStringList indexSql;                          // the CREATE INDEX statements, in creation order
    QStringList views;                             // the names of its views
    const Table *find(const QString &name) const;  // case ignored; nullptr when absent
};

// Reads the schema of an open database. Every SQLite return code is
// checked: a failure raises zlv::Error with the engine's text.
Schema readSchema(sqlite3 *db);

}  // namespace zlv::sqlite

// Our schema as data: each table of schema.sql with its statement, its
// columns (name, integer affinity, declared width) and the index statements,
// read once through an in-memory database so that whoever writes a database
// (the producer, the Access conversion) follows the schema file.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

namespace zlv {

struct SchemaColumn {
    QString name;
    bool integer = false;  // declared with INT in its type
    int width = 0;         // TEXT(n): n; 0 when no width is declared
};

struct SchemaTable {
    QString name;
    QString createSql;
    std::vector<SchemaColumn> columns;  // in declaration order
    // Index of the column whose name matches without regard to case, or -1.
    int columnIndex(const QString &column) const;
};

struct SchemaTables {
    std::vector<SchemaTable> tables;  // in creation order
    QStringList indexSql;
    // The table whose name matches without regard to case; null when none.
    const SchemaTable *find(const QString &name) const;
};

// Read on first use; every engine call is checked, and a schema that cannot
// be read raises zlv::Error with the engine's text (a fault of the build).
const SchemaTables &schemaTables();

}  // namespace zlv

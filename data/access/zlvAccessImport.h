// Converting the producer's Access file into an address database of ours:
// every table and column of the schema copied with its values unchanged (CEP
// columns stay encrypted, keys as stored), then our indexes and ANALYZE.
#pragma once

#include <QMap>
#include <QString>
#include <functional>

namespace zlv::access {

struct ConversionProgress {
    qint64 rowsDone = 0;
    qint64 rowsTotal = 0;  // rows the Access tables declare
    QString table;         // table being copied; empty while indexes are built
};

struct ConversionOptions {
    // Called every few thousand rows and now and then while indexes are
    // built; returning false cancels (zlv::Cancelled is raised).
    std::function<bool(const ConversionProgress &)> progress;
    // Largest database the conversion may write, in bytes; 0 for no limit.
    // Past it the conversion fails as on a full disk.
    qint64 maxBytes = 0;
};

struct ConversionResult {
    QString format;              // the Access file's engine
    QMap<QString, qint64> rows;  // rows copied, by schema table name
    qint64 totalRows = 0;
};

// Reads the Access file (read-only) and writes the SQLite database at
// dbPath: first under a temporary name beside it, renamed into place only
// when complete and checked. Raises zlv::Error with a message for the user
// (the file, table, column and row at fault) and leaves no file behind; a
// cancelled conversion raises zlv::Cancelled, also leaving nothing.
ConversionResult convertAccessDatabase(const QString &mdbPath, const QString &dbPath,
                                       const ConversionOptions &options = {});

}  // namespace zlv::access

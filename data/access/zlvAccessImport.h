// Converting the producer's Access file into an address database of ours:
// every table and column of the schema copied with its values unchanged (CEP
// columns stay encrypted, keys as stored), then our indexes and ANALYZE.
#pragma once

#include <QMap>
#include <QString>
#include <functional>

struct sqlite3;

namespace zlv {
struct Settings;
}

namespace zlv::access {

struct ConversionProgress {
    qint64 rowsDone = 0;
    qint64 rowsTotal = 0;  // rows the Access tables declare
    QString table;         // table being copied; empty while indexes are built
    // Set while the conversion waits for another process that converts the
    // same file: the text to show ("Outro processo está preparando…").
    QString message;
};

struct ConversionOptions {
    // Called every few thousand rows and now and then while indexes are
    // built; returning false cancels (zlv::Cancelled is raised).
    std::function<bool(const ConversionProgress &)> progress;
    // Largest database the conversion may write, in bytes; 0 for no limit.
    // Past it the conversion fails as on a full disk.
    qint64 maxBytes = 0;
    // With settings, every CEP must decrypt to 8 digits under the pass
    // phrase and every search key be the key of its row's CEP (under the
    // code table already built by MontarTabelaChave); a row that fails is
    // refused with its table, row and column.
    const Settings *settings = nullptr;
    // Stored in the copy (table ZLV_ORIGEM, with application_id and
    // user_version), so that a copy can be told from a file planted under
    // its name. Empty: nothing stored.
    QString identity;
    // Run on the finished copy, still open for writing under its temporary
    // name, before it takes its final name; raising refuses the copy.
    std::function<void(sqlite3 *db)> check;
};

// application_id of a converted copy ("ZLVE"), and its user_version: bumped
// when the conversion changes what it writes, so older copies are made again.
inline constexpr int kCopyApplicationId = 0x5A4C5645;
inline constexpr int kCopyFormat = 2;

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

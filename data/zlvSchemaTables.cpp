// schema.sql run on a database in memory and read back from SQLite's own
// catalog, so that widths and affinities are the engine's reading of the
// schema file, not a second parser of ours.
#include "zlvSchemaTables.h"

#include "zlvConnection.h"
#include "zlvError.h"
#include "zlvSchema.h"

namespace zlv {

namespace {

[[noreturn]] void fail(const QString &why) {
    throw Error(QStringLiteral("Não foi possível ler o esquema do banco de dados: %1").arg(why));
}

sqlite::Schema readOurSchema() {
    sqlite3 *raw = nullptr;
    const int rc = sqlite3_open(":memory:", &raw);
    const sqlite::DatabasePtr db(raw);
    if (rc != SQLITE_OK)
        fail(raw ? QString::fromUtf8(sqlite3_errmsg(raw)) : QStringLiteral("sem memória"));
    Connection::registerExtensions(db.get());
    char *message = nullptr;
    if (sqlite3_exec(db.get(), schemaSql(), nullptr, nullptr, &message) != SQLITE_OK) {
        const QString m =
            message ? QString::fromUtf8(message) : QString::fromUtf8(sqlite3_errmsg(db.get()));
        sqlite3_free(message);
        fail(m);
    }
    try {
        return sqlite::readSchema(db.get());
    } catch (const Error &e) {
        fail(e.message());
    }
}

}  // namespace

const sqlite::Schema &schemaTables() {
    static const sqlite::Schema s = readOurSchema();
    return s;
}

SchemaReport checkSchema(sqlite3 *db) {
    const sqlite::Schema theirs = sqlite::readSchema(db);
    SchemaReport report;
    for (const sqlite::Table &ours : schemaTables().tables) {
        const sqlite::Table *table = theirs.find(ours.name);
        if (!table) {
            if (theirs.views.contains(ours.name, Qt::CaseInsensitive)) {
                report.views << QStringLiteral("%1 não é uma tabela (é uma visão)").arg(ours.name);
            } else {
                report.missing << ours.name;
            }
            continue;
        }
        ++report.found;
        QStringList lacking;
        for (const sqlite::Column &c : ours.columns) {
            if (table->indexOf(c.name) < 0) lacking << c.name;
        }
        if (!lacking.isEmpty()) {
            report.problems << QStringLiteral("a tabela %1 não tem as colunas %2")
                                   .arg(ours.name, lacking.join(QStringLiteral(", ")));
        }
    }
    return report;
}

}  // namespace zlv

// The schema read back from SQLite's own catalog (sqlite_master and
// table_info), so that widths and affinities are the engine's reading of
// schema.sql, not a second parser of ours.
#include "zlvSchemaTables.h"

#include <sqlite3.h>

#include <QRegularExpression>
#include <memory>

#include "zlvConnection.h"
#include "zlvError.h"
#include "zlvSchema.h"

namespace zlv {

namespace {

struct DbCloser {
    void operator()(sqlite3 *db) const { sqlite3_close(db); }
};
struct StmtFinalizer {
    void operator()(sqlite3_stmt *s) const { sqlite3_finalize(s); }
};
using DbPtr = std::unique_ptr<sqlite3, DbCloser>;
using StmtPtr = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

[[noreturn]] void fail(sqlite3 *db, const QString &what) {
    throw Error(
        QStringLiteral("Não foi possível ler o esquema do banco de dados (%1): %2")
            .arg(what, db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("sem memória")));
}

StmtPtr prepare(sqlite3 *db, const QByteArray &sql) {
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v2(db, sql.constData(), -1, &s, nullptr) != SQLITE_OK)
        fail(db, QString::fromUtf8(sql));
    return StmtPtr(s);
}

QString text(sqlite3_stmt *s, int column) {
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, column)),
                             sqlite3_column_bytes(s, column));
}

// Steps through every row; a step that is neither a row nor the end fails.
template <typename F>
void eachRow(sqlite3 *db, sqlite3_stmt *s, const QString &what, F &&row) {
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) row(s);
    if (rc != SQLITE_DONE) fail(db, what);
}

SchemaTables readSchema() {
    SchemaTables out;
    sqlite3 *raw = nullptr;
    const int rc = sqlite3_open(":memory:", &raw);
    DbPtr db(raw);
    if (rc != SQLITE_OK) fail(raw, QStringLiteral("abrir"));
    Connection::registerExtensions(db.get());
    char *message = nullptr;
    if (sqlite3_exec(db.get(), schemaSql(), nullptr, nullptr, &message) != SQLITE_OK) {
        const QString m = QString::fromUtf8(message ? message : "");
        sqlite3_free(message);
        throw Error(QStringLiteral("Não foi possível ler o esquema do banco de dados: %1").arg(m));
    }
    StmtPtr master = prepare(db.get(),
                             "SELECT type, name, sql FROM sqlite_master WHERE sql IS NOT NULL "
                             "ORDER BY rowid");
    eachRow(db.get(), master.get(), QStringLiteral("sqlite_master"), [&](sqlite3_stmt *s) {
        const QString type = text(s, 0);
        if (type == QLatin1String("table")) {
            SchemaTable t;
            t.name = text(s, 1);
            t.createSql = text(s, 2);
            out.tables.push_back(t);
        } else if (type == QLatin1String("index")) {
            out.indexSql << text(s, 2);
        }
    });
    static const QRegularExpression width(QStringLiteral("\\((\\d+)\\)"));
    for (SchemaTable &t : out.tables) {
        StmtPtr info =
            prepare(db.get(), QStringLiteral("PRAGMA table_info(%1)").arg(t.name).toUtf8());
        eachRow(db.get(), info.get(), t.name, [&](sqlite3_stmt *s) {
            SchemaColumn c;
            c.name = text(s, 1);
            const QString declared = text(s, 2);
            c.integer = declared.contains(QLatin1String("INT"), Qt::CaseInsensitive);
            const QRegularExpressionMatch w = width.match(declared);
            if (w.hasMatch()) c.width = w.captured(1).toInt();
            t.columns.push_back(c);
        });
    }
    return out;
}

}  // namespace

int SchemaTable::columnIndex(const QString &column) const {
    for (size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].name.compare(column, Qt::CaseInsensitive) == 0) return int(i);
    }
    return -1;
}

const SchemaTable *SchemaTables::find(const QString &name) const {
    for (const SchemaTable &t : tables) {
        if (t.name.compare(name, Qt::CaseInsensitive) == 0) return &t;
    }
    return nullptr;
}

const SchemaTables &schemaTables() {
    static const SchemaTables s = readSchema();
    return s;
}

}  // namespace zlv

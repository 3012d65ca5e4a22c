// The schema reader; see zlvSqlite.h.
#include "zlvSqlite.h"

#include <QRegularExpression>

#include "zlvError.h"

namespace zlv::sqlite {

int Table::indexOf(const QString &column) const {
    for (size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].name.compare(column, Qt::CaseInsensitive) == 0) return int(i);
    }
    return -1;
}

const Table *Schema::find(const QString &name) const {
    for (const Table &t : tables) {
        if (t.name.compare(name, Qt::CaseInsensitive) == 0) return &t;
    }
    return nullptr;
}

namespace {

StatementPtr prepare(sqlite3 *db, const QString &sql) {
    sqlite3_stmt *stmt = nullptr;
    // The temporary UTF-8 buffer need only outlive this call, as SQLite keeps its own copy of the
    // text. On failure stmt stays null, so throwing leaks nothing.
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK) {
        throw Error(QStringLiteral("%1 (%2)").arg(QString::fromUtf8(sqlite3_errmsg(db)), sql));
    }
    return StatementPtr(stmt);
}

// Column c of the current row as text ("" for null).
QString columnText(sqlite3_stmt *stmt, int c) {
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, c)),
                             sqlite3_column_bytes(stmt, c));
}

// Steps through every row; raises on anything but a row or the end.
template <typename RowFn>
void eachRow(sqlite3 *db, sqlite3_stmt *stmt, RowFn &&onRow) {
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) onRow(stmt);
    if (rc != SQLITE_DONE) throw Error(QString::fromUtf8(sqlite3_errmsg(db)));
}

}  // namespace

Schema readSchema(sqlite3 *db) {
    Schema schema;
    StatementPtr master = prepare(db, QStringLiteral("SELECT type, name, sql FROM sqlite_master "
                                                     "WHERE sql IS NOT NULL ORDER BY rowid"));
    eachRow(db, master.get(), [&](sqlite3_stmt *row) {
        const QString type = columnText(row, 0);
        if (type == QLatin1String("table")) {
            Table t;
            t.name = columnText(row, 1);
            t.createSql = columnText(row, 2);
            schema.tables.push_back(t);
        } else if (type == QLatin1String("index")) {
            schema.indexSql << columnText(row, 2);
        } else if (type == QLatin1String("view")) {
            schema.views << columnText(row, 1);
        }
    });
    static const QRegularExpression width(QStringLiteral("\\((\\d+)\\)"));
    for (Table &t : schema.tables) {
        // A table name cannot be bound; it is quoted as an identifier.
        QString quoted = t.name;
        quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        StatementPtr columns = prepare(db, QStringLiteral("PRAGMA table_info(\"%1\")").arg(quoted));
        eachRow(db, columns.get(), [&](sqlite3_stmt *row) {
            Column c;
            c.name = columnText(row, 1);
            const QString declared = columnText(row, 2);
            c.integer = declared.contains(QLatin1String("INT"), Qt::CaseInsensitive);
            const QRegularExpressionMatch w = width.match(declared);
            if (w.hasMatch()) c.width = w.captured(1).toInt();
            t.columns.push_back(c);
        });
    }
    return schema;
}

}  // namespace zlv::sqlite

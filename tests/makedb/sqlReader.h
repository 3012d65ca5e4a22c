// Rows of a database file read back with the raw engine, by column name:
// what the producer wrote, without the program's query layer in between.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QFile>
#include <QList>
#include <QString>
#include <QVariantMap>

#include "zlvConnection.h"

namespace zlv::test {

// Opens a database file read-only with plain SQLite and returns query results as one map per row,
// from column name to value. A single handle lives from constructor to destructor, with the name
// collation registered before the first query so that statements sorting by it can run. A
// statement that cannot be prepared is recorded as a test failure and gives an empty list.
class Reader {
public:
    explicit Reader(const QString &path) {
        sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READONLY, nullptr);
        zlv::Connection::registerExtensions(m_db);  // the name collation
    }
    ~Reader() { sqlite3_close(m_db); }
    QList<QVariantMap> rows(const QString &sql) const {
        QList<QVariantMap> out;
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &s, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sqlite3_errmsg(m_db) << " in " << sql.toStdString();
            return out;
        }
        while (sqlite3_step(s) == SQLITE_ROW) {
            QVariantMap row;
            for (int c = 0; c < sqlite3_column_count(s); ++c) {
                const QString name = QString::fromUtf8(sqlite3_column_name(s, c));
                switch (sqlite3_column_type(s, c)) {
                    case SQLITE_NULL:
                        // Kept as a null value under its name, so isNull() tells it from an empty
                        // string.
                        row[name] = QVariant();
                        break;
                    case SQLITE_INTEGER:
                        row[name] = qlonglong(sqlite3_column_int64(s, c));
                        break;
                    default:
                        // Anything that is neither null nor an integer is read as text, so a real
                        // number arrives in SQLite's text form.
                        row[name] = QString::fromUtf8(
                            reinterpret_cast<const char *>(sqlite3_column_text(s, c)));
                }
            }
            out << row;
        }
        sqlite3_finalize(s);
        return out;
    }

private:
    sqlite3 *m_db = nullptr;
};

}  // namespace zlv::test

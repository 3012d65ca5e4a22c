// Query layer: a statement kept line by line, parameters set by position,
// the whole result fetched at open (or, for a query told so, its first rows
// and the rest as they are needed), a cursor and fields read by name.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zlvConnection.h"

struct sqlite3_stmt;

namespace zlv {

class Query;

// One column of a query's current row.
class Field {
public:
    const QString &fieldName() const { return m_name; }
    int index() const { return m_index; }

    QVariant value() const;
    bool isNull() const;
    QString asString() const;  // null reads as ""
    int asInteger() const;     // null reads as 0

    // Text through the field's text handler when it has one (the ...GetText
    // handlers); asString() otherwise. Read every time it is asked for.
    QString text() const;
    QString textAt(int row) const;  // the same for any row, cursor untouched

    using GetTextHandler = std::function<QString(const Field &field, const QString &raw)>;
    void setOnGetText(GetTextHandler handler) { m_onGetText = std::move(handler); }
    bool hasGetText() const { return static_cast<bool>(m_onGetText); }

private:
    friend class Query;
    Field(Query *query, QString name, int index)
        : m_query(query), m_name(std::move(name)), m_index(index) {}
    Query *m_query;
    QString m_name;
    int m_index;
    GetTextHandler m_onGetText;
};

class Query : public QObject {
    Q_OBJECT
public:
    explicit Query(QObject *parent = nullptr);
    ~Query() override;
    Query(const Query &) = delete;
    Query &operator=(const Query &) = delete;

    // The connection; the shared one unless set.
    void setConnection(Connection *connection) { m_connection = connection; }
    Connection *connection() const;

    // Statement text, line by line. Changing it closes nothing by itself:
    // callers close first, as the screens do. Parameters are re-counted;
    // values already set are kept for names that remain in the same order.
    void setSql(const QStringList &lines);
    void clearSql();
    void addSql(const QString &line);
    const QStringList &sql() const { return m_sql; }
    QString sqlText() const;

    // Parameters in the order they occur (":NAME" outside quotes; a name
    // used twice is two parameters).
    int paramCount() const { return static_cast<int>(m_paramNames.size()); }
    QString paramName(int index) const;
    void setParam(int index, const QVariant &value);  // 0-based
    QVariant param(int index) const;
    void setParamByName(const QString &name, const QVariant &value);  // every occurrence

    // At most this many rows are fetched (0 = no cap).
    void setMaxRecords(int cap) { m_maxRecords = cap; }
    int maxRecords() const { return m_maxRecords; }

    // Fetching in batches: open() fetches the first `rows` rows and the
    // statement stays open for the rest, fetched by fetchMore() or as soon as
    // a row, the count or the end is asked for. 0 (the default) fetches the
    // whole result at open. The first batch comes from the statement with a
    // LIMIT, so its ORDER BY must give every row its place (a last, unique
    // column): the rest is then read from the whole statement after it.
    void setFetchBatch(int rows) { m_fetchBatch = rows; }
    int fetchBatch() const { return m_fetchBatch; }
    // A statement that counts this one's rows, with the same parameters in
    // the same order. recordCount() of a query fetched in batches runs it
    // (once per open) instead of fetching every row.
    void setCountSql(const QStringList &lines);
    // A statement that answers whether this one has any row (one value, true
    // or false), with the same parameters in the same order. open() of a
    // query fetched in batches then runs only it: the first batch, whose
    // sort may cost as much as the whole result, is fetched when a row is
    // first asked for. isEmpty() answers without it.
    void setExistsSql(const QStringList &lines);
    // Rows fetched so far; whether the statement may have more.
    int fetchedCount() const;
    bool canFetchMore() const { return m_active && m_more; }
    void fetchMore();  // one more batch (the rest when no batch is set)
    void fetchAll();

    // Runs the statement and fetches every row (up to the cap), or its first
    // batch. Raises zlv::Error with the engine's message on failure; the
    // query stays closed.
    void open();
    void close();
    bool active() const { return m_active; }

    // Row count and cursor. On a closed query these raise zlv::Error,
    // except active().
    int recordCount() const;
    bool isEmpty() const;
    bool eof() const;
    bool bof() const;
    int recNo() const;  // 0-based current row, -1 when empty
    void first();
    void next();
    void prior();
    void last();
    void moveTo(int row);

    // Fields of the open query. fieldByName raises zlv::Error when the
    // column does not exist; findField returns nullptr. Names ignore case.
    Field *fieldByName(const QString &name);
    Field *findField(const QString &name);
    const std::vector<std::unique_ptr<Field>> &fields() const { return m_fields; }
    int fieldCount() const { return static_cast<int>(m_fields.size()); }

    // Text handlers are kept by field name across opens.
    void setOnGetText(const QString &fieldName, const Field::GetTextHandler &handler);

    // Raw value of any row and column (0-based), cursor untouched.
    QVariant valueAt(int row, int column) const;

    // Splits statement text into the SQL the engine gets (each ":NAME" outside
    // quotes made a positional "?") and the names in order of occurrence.
    static QString rewriteParameters(const QString &text, QStringList *names);

signals:
    void afterOpen();
    void beforeClose();
    void afterClose();
    // The current row moved (also raised after open, on the first row).
    void currentRowChanged();
    // More rows were fetched; fetchedCount() has grown.
    void rowsFetched();

private:
    friend class Field;
    void requireActive() const;
    // Fetched in batches: a batch is set and the cap does not stop the first.
    bool batched() const;
    void setCurrent(int row);
    struct Cell;
    // Binds the parameters to a statement; raises zlv::Error.
    void bindTo(sqlite3_stmt *stmt, Connection *conn) const;
    // Steps the statement until `limit` rows more are stored (no limit when
    // negative), the cap or the end; returns SQLite's last result code.
    int stepRows(sqlite3_stmt *stmt, int limit, std::vector<Cell> &cells, std::string &bytes,
                 int &rows) const;
    // Fetches until `row` exists (or the end), then raises rowsFetched.
    // Const because reading a row may need its fetching.
    void fetchTo(int row) const;
    void finishFetching() const;
    // The statement of the first rows: the whole one, or in batches the one
    // limited to the first batch.
    QString firstRowsText() const;
    // Runs that statement and keeps its rows; with the rest of a batched
    // result to come, prepares it. prepared: that statement, when the caller
    // holds it already.
    void fetchFirstBatch(Connection *conn, sqlite3_stmt *prepared = nullptr) const;

    Connection *m_connection = nullptr;
    QStringList m_sql;
    QString m_engineText;  // m_sql as the engine gets it, rewritten once per setSql
    QStringList m_paramNames;
    std::vector<QVariant> m_params;
    int m_maxRecords = 0;
    int m_fetchBatch = 0;
    QStringList m_countSql;
    QString m_countEngineText;
    QString m_existsEngineText;

    bool m_active = false;
    int m_columnCount = 0;
    // Rows fetched so far; what follows is fetched on demand (mutable: a
    // const read of a row not yet fetched fetches it).
    mutable int m_rowCount = 0;
    mutable bool m_more = false;             // the statement may have more rows
    mutable sqlite3_stmt *m_rest = nullptr;  // the whole statement, past the fetched rows
    mutable int m_skip = 0;                  // rows of m_rest already fetched by the first batch
    mutable int m_total = -1;                // the count statement's answer, -1 until asked
    mutable bool m_firstPending = false;     // rows exist; the first batch is not fetched yet
    // The result, row-major: integers and reals in the cell, texts and
    // blobs in m_bytes (offset in `integer`, size in `length`).
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-member-init): the union starts as integer = 0
    struct Cell {
        union {
            qint64 integer = 0;
            double real;
        };
        int length = 0;
        unsigned char type = 0;  // SQLITE_INTEGER, _FLOAT, _TEXT, _BLOB or _NULL
    };
    mutable std::vector<Cell> m_cells;
    mutable std::string m_bytes;
    std::vector<std::unique_ptr<Field>> m_fields;
    std::vector<std::pair<QString, Field::GetTextHandler>> m_textHandlers;
    int m_current = -1;
    bool m_eof = false;
    bool m_bof = true;

    // While open, the query counts as one of the connection's open queries.
    Connection::Use m_use;
};

// Over a query: raises dataChange when the query opens or re-runs and when
// its current row moves; not when it closes. Pickers and grids bind to it.
class DataSource : public QObject {
    Q_OBJECT
public:
    explicit DataSource(Query *dataSet, QObject *parent = nullptr);
    Query *dataSet() const { return m_dataSet; }
    // Raises dataChange although the cursor did not move: a picker's pick
    // of the row it is already on still counts as a row change.
    void announceCurrentRow() { emit dataChange(); }

signals:
    void dataChange();
    // The query opened, re-ran or closed: bound controls reload their rows.
    void layoutChange();

private:
    Query *m_dataSet;
};

}  // namespace zlv

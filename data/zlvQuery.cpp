// Query layer over the SQLite C API.
#include "zlvQuery.h"

#include <sqlite3.h>

#include <algorithm>
#include <climits>

#include "zlvConnection.h"
#include "zlvError.h"

namespace zlv {

namespace {

QString closedError() {
    return QStringLiteral("Operação não permitida: a consulta está fechada");
}

// A digit cannot start a name, so :30 is not taken for a parameter. Letters are those of Unicode,
// so :código is one name.
bool isNameStart(QChar c) {
    return c.isLetter() || c == QLatin1Char('_');
}
bool isNameChar(QChar c) {
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

}  // namespace

// ---- Field ------------------------------------------------------------

QVariant Field::value() const {
    m_query->requireActive();
    const int row = m_query->recNo();
    // An open query without rows gives a null value, whereas a closed one has already thrown in
    // the line above.
    if (row < 0) return QVariant();
    return m_query->valueAt(row, m_index);
}

bool Field::isNull() const {
    return value().isNull();
}

QString Field::asString() const {
    const QVariant v = value();
    return v.isNull() ? QString() : v.toString();
}

// Null counts as 0, so a caller that must tell the two apart asks isNull(). Text that is no number
// throws instead of turning into 0.
int Field::asInteger() const {
    const QVariant v = value();
    if (v.isNull()) return 0;
    bool ok = false;
    const int n = v.toInt(&ok);
    if (!ok) {
        throw Error(QStringLiteral("'%1' is not a valid integer value").arg(v.toString()));
    }
    return n;
}

QString Field::text() const {
    const QString raw = asString();
    return m_onGetText ? m_onGetText(*this, raw) : raw;
}

// The handler gets this same Field whatever the row, and the field's value() reads the current
// row, so a handler has to work from the raw text it is given. A row that is not in memory yet is
// fetched by valueAt().
QString Field::textAt(int row) const {
    m_query->requireActive();
    const QVariant v = m_query->valueAt(row, m_index);
    const QString raw = v.isNull() ? QString() : v.toString();
    return m_onGetText ? m_onGetText(*this, raw) : raw;
}

// ---- Query ------------------------------------------------------------

Query::Query(QObject *parent) : QObject(parent) {}

// Does not go through close(), so no signal leaves an object that is being destroyed. The
// statement in m_rest belongs to this query and is finalized before the use of the connection is
// given up.
Query::~Query() {
    m_active = false;
    if (m_rest) sqlite3_finalize(m_rest);
    m_use.release();
}

// Asked again at each call, so a query without a connection of its own follows whatever
// sharedConnection() returns at that moment.
Connection *Query::connection() const {
    return m_connection ? m_connection : sharedConnection();
}

QString Query::sqlText() const {
    return m_sql.join(QLatin1Char('\n'));
}

// Parses the text again and rebuilds the parameters. m_paramNames and m_params keep the same
// length, and place i in both belongs to the i-th parameter of m_engineText. Going from :a :b :a
// with the values 1, 2, 3 to :a :a :c gives 1, 3 and null.
void Query::setSql(const QStringList &lines) {
    const QStringList oldNames = m_paramNames;
    const std::vector<QVariant> oldValues = m_params;
    m_sql = lines;
    QStringList names;
    m_engineText = rewriteParameters(sqlText(), &names);
    // Keep the values of names that remain: the k-th occurrence of a name
    // takes the value of its old k-th occurrence.
    std::vector<QVariant> values(names.size());
    for (int i = 0; i < names.size(); ++i) {
        const int k = names.mid(0, i).count(names[i]);
        int seen = 0;
        for (int j = 0; j < oldNames.size(); ++j) {
            // The increment runs only when the names match, so seen numbers the old occurrences
            // from 0 and equals k at the one wanted.
            if (oldNames[j].compare(names[i], Qt::CaseInsensitive) == 0 && seen++ == k) {
                values[i] = oldValues[j];
                break;
            }
        }
    }
    m_paramNames = names;
    m_params = std::move(values);
}

void Query::clearSql() {
    setSql({});
}

// The whole text is parsed again, since a quote opened on one line may close on another. Values
// already set survive through setSql().
void Query::addSql(const QString &line) {
    QStringList lines = m_sql;
    lines << line;
    setSql(lines);
}

QString Query::paramName(int index) const {
    return m_paramNames.value(index);
}

// The value is just stored; bindTo() hands it to SQLite when a statement is next run, so rows
// already fetched do not change.
void Query::setParam(int index, const QVariant &value) {
    if (index < 0 || index >= paramCount()) {
        throw Error(QStringLiteral("Parâmetro %1 inexistente na consulta").arg(index));
    }
    m_params[index] = value;
}

QVariant Query::param(int index) const {
    return (index >= 0 && index < paramCount()) ? m_params[index] : QVariant();
}

// A name used several times in the text has a place for each occurrence, and all of them get the
// value.
void Query::setParamByName(const QString &name, const QVariant &value) {
    bool any = false;
    for (int i = 0; i < paramCount(); ++i) {
        if (m_paramNames[i].compare(name, Qt::CaseInsensitive) == 0) {
            m_params[i] = value;
            any = true;
        }
    }
    if (!any) throw Error(QStringLiteral("Parâmetro '%1' não encontrado").arg(name));
}

// Makes one pass in which literals, quoted names and -- comments are copied untouched. From a = :x
// AND b = ':y' comes a = ? AND b = ':y', with x as the one name. names may be null.
QString Query::rewriteParameters(const QString &text, QStringList *names) {
    QString out;
    out.reserve(text.size());
    QChar quote;
    const int n = text.size();
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        // A doubled quote closes the literal and opens it again at once, so 'it''s :x' stays whole
        // without a case of its own.
        if (!quote.isNull()) {
            out += c;
            if (c == quote) quote = QChar();
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            out += c;
            continue;
        }
        if (c == QLatin1Char('[')) {  // [bracketed name]
            const int close = text.indexOf(QLatin1Char(']'), i + 1);
            // An unclosed bracket copies the rest of the text. Setting i to end - 1 makes the
            // loop's ++i land on end.
            const int end = close < 0 ? n : close + 1;
            out += text.mid(i, end - i);
            i = end - 1;
            continue;
        }
        if (c == QLatin1Char('-') && i + 1 < n && text.at(i + 1) == QLatin1Char('-')) {
            const int eol = text.indexOf(QLatin1Char('\n'), i);
            // The line feed is left for the next turn and so is kept: it ends the comment for
            // SQLite too.
            const int end = eol < 0 ? n : eol;
            out += text.mid(i, end - i);
            i = end - 1;
            continue;
        }
        // Looking at the character before leaves both colons of ::name as they are.
        if (c == QLatin1Char(':') && i + 1 < n && isNameStart(text.at(i + 1)) &&
            (i == 0 || text.at(i - 1) != QLatin1Char(':'))) {
            int j = i + 1;
            while (j < n && isNameChar(text.at(j))) ++j;
            if (names) names->append(text.mid(i + 1, j - i - 1));
            out += QLatin1Char('?');
            i = j - 1;
            continue;
        }
        out += c;
    }
    return out;
}

// The names are dropped, because bindTo() fills this statement by place with the values of the
// main query. The text must therefore have the same parameters, in the same number and order.
void Query::setCountSql(const QStringList &lines) {
    m_countSql = lines;
    QStringList names;
    m_countEngineText =
        lines.isEmpty() ? QString() : rewriteParameters(lines.join(QLatin1Char('\n')), &names);
}

// The rule on parameters is that of setCountSql(). An empty list clears the text, and open() then
// fetches the first batch itself.
void Query::setExistsSql(const QStringList &lines) {
    QStringList names;
    m_existsEngineText =
        lines.isEmpty() ? QString() : rewriteParameters(lines.join(QLatin1Char('\n')), &names);
}

// Needs a statement that is not in the middle of a run, since SQLite refuses to bind then. The
// check catches a differing number of parameters, but not a differing order.
void Query::bindTo(sqlite3_stmt *stmt, Connection *conn) const {
    if (sqlite3_bind_parameter_count(stmt) != paramCount()) {
        throw Error(QStringLiteral("Número de parâmetros da consulta não confere"));
    }
    // sqlite3_bind_* counts parameters from 1; our values are 0-based.
    for (int i = 0; i < paramCount(); ++i) {
        const QVariant &v = m_params[i];
        int rc;
        if (v.isNull()) {
            rc = sqlite3_bind_null(stmt, i + 1);
        } else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong ||
                   v.typeId() == QMetaType::UInt || v.typeId() == QMetaType::Bool) {
            rc = sqlite3_bind_int64(stmt, i + 1, v.toLongLong());
        } else if (v.typeId() == QMetaType::Double) {
            rc = sqlite3_bind_double(stmt, i + 1, v.toDouble());
        } else {
            // These bytes are gone at the end of the branch, so SQLITE_TRANSIENT tells SQLite to
            // take its own copy.
            const QByteArray utf8 = v.toString().toUtf8();
            rc = sqlite3_bind_text(stmt, i + 1, utf8.constData(), utf8.size(), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK) {
            sqlite3_clear_bindings(stmt);
            throw Error(conn->errorText(rc));
        }
    }
}

// Appends rows to cells and bytes and tells how it ended: SQLITE_DONE at the end of the result,
// SQLITE_ROW when the cap or the limit stopped it, otherwise the error code. rows is the total
// over several calls and is held against m_maxRecords; stored counts this call and is held against
// limit, where a negative one means no limit.
int Query::stepRows(sqlite3_stmt *stmt, int limit, std::vector<Cell> &cells, std::string &bytes,
                    int &rows) const {
    const int columns = sqlite3_column_count(stmt);
    int rc = SQLITE_DONE;
    int stored = 0;
    // Both tests stand before sqlite3_step, because a step takes a row from the statement:
    // stepping first would lose a row at the end of a batch.
    while ((m_maxRecords <= 0 || rows < m_maxRecords) && (limit < 0 || stored < limit) &&
           (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        // sqlite3_column_* counts columns from 0.
        for (int c = 0; c < columns; ++c) {
            Cell cell;
            cell.type = static_cast<unsigned char>(sqlite3_column_type(stmt, c));
            switch (cell.type) {
                case SQLITE_INTEGER:
                    cell.integer = sqlite3_column_int64(stmt, c);
                    break;
                case SQLITE_FLOAT:
                    cell.real = sqlite3_column_double(stmt, c);
                    break;
                case SQLITE_TEXT:
                case SQLITE_BLOB: {
                    // The pointer first, then the size, as SQLite asks.
                    const void *data = cell.type == SQLITE_TEXT
                                           ? static_cast<const void *>(sqlite3_column_text(stmt, c))
                                           : sqlite3_column_blob(stmt, c);
                    cell.length = sqlite3_column_bytes(stmt, c);
                    // For text and blobs this field holds the offset into bytes. A pointer would
                    // go stale when the buffer grows and moves.
                    cell.integer = static_cast<qint64>(bytes.size());
                    // For a blob of length zero SQLite returns a null pointer, which must not
                    // reach append.
                    if (cell.length > 0)
                        bytes.append(static_cast<const char *>(data),
                                     static_cast<size_t>(cell.length));
                    break;
                }
                default:
                    cell.type = SQLITE_NULL;
            }
            cells.push_back(cell);
        }
        ++rows;
        ++stored;
    }
    if (rc == SQLITE_ROW) return SQLITE_ROW;  // stopped by the cap or the limit
    return rc;
}

void Query::open() {
    // Opening an open query does nothing; to run it with new parameters, close it first.
    if (m_active) return;
    Connection *conn = connection();
    if (!conn || !conn->isOpen()) {
        throw Error(QStringLiteral("Não há conexão com o banco de dados"));
    }
    // Counted as open from here; released again if the open fails.
    Connection::Use use = conn->use();
    // The statement of the first rows: its columns are the query's fields.
    const Connection::Statement prepared = conn->statement(firstRowsText());
    const QStringList &columnNames = prepared.columns;
    // Tested before the first step, so a statement that writes is refused before it has changed
    // something.
    if (!sqlite3_stmt_readonly(prepared.stmt)) {
        throw Error(QStringLiteral("Somente consultas de leitura são permitidas"));
    }
    const int columns = static_cast<int>(columnNames.size());

    // Fields: reused when the columns are the same, so pointers held by
    // screens stay valid across re-runs.
    bool sameColumns = static_cast<int>(m_fields.size()) == columns;
    for (int c = 0; sameColumns && c < columns; ++c) {
        sameColumns = m_fields[c]->fieldName() == columnNames[c];
    }
    if (!sameColumns) {
        // With other columns the old Field objects are destroyed here, so pointers to them must be
        // asked for again.
        m_fields.clear();
        for (int c = 0; c < columns; ++c) {
            m_fields.emplace_back(new Field(this, columnNames[c], c));
        }
    }
    for (auto &f : m_fields) {
        f->m_onGetText = nullptr;
        for (const auto &h : m_textHandlers) {
            if (h.first.compare(f->fieldName(), Qt::CaseInsensitive) == 0)
                f->m_onGetText = h.second;
        }
    }
    m_columnCount = columns;

    if (batched() && !m_existsEngineText.isEmpty()) {
        // Only whether there are rows; the first batch waits for its reader.
        const Connection::Statement probe = conn->statement(m_existsEngineText);
        bindTo(probe.stmt, conn);
        const int rc = sqlite3_step(probe.stmt);
        const bool any = rc == SQLITE_ROW && sqlite3_column_int(probe.stmt, 0) != 0;
        // The message is read before the reset and the clearing, as later calls on the connection
        // may replace it.
        const QString msg = rc == SQLITE_ROW ? QString() : conn->errorText(rc);
        sqlite3_reset(probe.stmt);
        sqlite3_clear_bindings(probe.stmt);
        if (rc != SQLITE_ROW) throw Error(msg);
        m_cells.clear();
        m_bytes.clear();
        m_rowCount = 0;
        m_skip = 0;
        // Rows are known to exist but none is in memory: m_rowCount is 0 while m_current is
        // already 0, and -1 in m_total means not known. Reading a value of row 0 then goes through
        // valueAt() to fetchTo(), which runs the first batch.
        m_firstPending = any;
        m_more = any;
        m_total = any ? -1 : 0;
        m_current = any ? 0 : -1;
    } else {
        fetchFirstBatch(conn, prepared.stmt);
        m_current = m_rowCount > 0 ? 0 : -1;
    }
    m_eof = false;
    m_bof = true;
    // Set after the steps above that can throw, so a failed open leaves the query closed. The
    // signals come last, when listeners can already read the rows.
    m_active = true;
    m_use = std::move(use);
    emit afterOpen();
    emit currentRowChanged();
}

// With a batch of 200, a cap of 500 is fetched in batches; a cap of 200 or less is not, since one
// batch would hold it whole.
bool Query::batched() const {
    return m_fetchBatch > 0 && (m_maxRecords <= 0 || m_maxRecords > m_fetchBatch);
}

// The LIMIT starts a line of its own, so a -- comment at the end of the query does not swallow it.
// In batches the query's text must bear a LIMIT after it: none of its own and no closing
// semicolon.
QString Query::firstRowsText() const {
    // In batches, the first one comes from the statement limited to it: the
    // engine then keeps only the first rows while it sorts, instead of
    // sorting the whole result before the first row.
    return batched() ? m_engineText + QStringLiteral("\nLIMIT %1").arg(m_fetchBatch) : m_engineText;
}

// open() passes the statement it has prepared; fetchTo() passes none, and it is obtained here.
// Rows gather in local variables and move to the members at the end, so a failure leaves the
// members as they were.
void Query::fetchFirstBatch(Connection *conn, sqlite3_stmt *prepared) const {
    const bool inBatches = batched();
    sqlite3_stmt *const stmt = prepared ? prepared : conn->statement(firstRowsText()).stmt;
    bindTo(stmt, conn);

    // Every cell goes into one flat vector and every text or blob into one
    // byte buffer, so fetching a row allocates nothing of its own; valueAt()
    // makes the QVariant when a value is read.
    std::vector<Cell> cells;
    std::string bytes;
    // Room for a capped result at once, for an uncapped one a first page.
    const int room = inBatches ? m_fetchBatch : (m_maxRecords > 0 ? m_maxRecords : 64);
    cells.reserve(static_cast<size_t>(m_columnCount) * static_cast<size_t>(room));
    int rows = 0;
    const int rc = stepRows(stmt, -1, cells, bytes, rows);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        const QString msg = conn->errorText(rc);
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        throw Error(msg);
    }
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);

    sqlite3_stmt *rest = nullptr;
    // A full first batch may have more behind it, unless the cap is reached.
    const bool more =
        inBatches && rows == m_fetchBatch && (m_maxRecords <= 0 || rows < m_maxRecords);
    // With a batch of 200, a first batch of 200 rows may have more behind it, while 150 rows are
    // the whole result.
    if (more) {
        // Prepared and bound now, on the handle of the first batch and with
        // its parameters: a file renamed over this one meanwhile does not mix
        // its rows with these.
        rest = conn->ownStatement(m_engineText);
        try {
            bindTo(rest, conn);
        } catch (...) {
            // Until it is stored in m_rest nobody else owns this statement, so it would leak if
            // binding failed.
            sqlite3_finalize(rest);
            throw;
        }
    }
    m_cells = std::move(cells);
    m_bytes = std::move(bytes);
    m_rowCount = rows;
    m_more = more;
    m_rest = rest;
    // m_rest runs the whole query from its top, so it has to pass over this many rows first. That
    // relies on both statements giving their rows in the same order.
    m_skip = rows;
    m_total = more ? -1 : rows;
}

int Query::fetchedCount() const {
    requireActive();
    return m_rowCount;
}

// fetchTo() takes a row number counted from 0: with 200 rows in memory and a batch of 200 it is
// asked for row 399. INT_MAX / 2 leaves room for the sum when there is no batch size.
void Query::fetchMore() {
    if (!canFetchMore()) return;
    fetchTo(m_rowCount + (m_fetchBatch > 0 ? m_fetchBatch : INT_MAX / 2) - 1);
}

// One less than INT_MAX, because fetchTo() computes row - m_rowCount + 1, which with no rows yet
// comes to exactly INT_MAX.
void Query::fetchAll() {
    if (canFetchMore()) fetchTo(INT_MAX - 1);
}

// Also settles the total: the rows in memory are now the result. A second call changes nothing,
// which fetchTo() relies on when an error has already been through here.
void Query::finishFetching() const {
    if (m_rest) sqlite3_finalize(m_rest);
    m_rest = nullptr;
    m_more = false;
    m_total = m_rowCount;
}

// Fetches until the given row is in memory or the result ends. It passes three stages: the first
// batch if open() left it pending, the one-time skip in m_rest, then the new rows. It is const
// because reading a value can set it off.
void Query::fetchTo(int row) const {
    if (!m_active || !m_more || row < m_rowCount) return;
    Connection *conn = connection();
    if (!conn || !conn->isOpen()) {
        throw Error(QStringLiteral("Não há conexão com o banco de dados"));
    }
    const int before = m_rowCount;
    try {
        if (m_firstPending) {
            // Cleared before the attempt, so a first batch that fails is not tried again.
            m_firstPending = false;
            fetchFirstBatch(conn);
            if (row < m_rowCount || !m_more) {
                if (m_rowCount != before) emit const_cast<Query *>(this)->rowsFetched();
                return;
            }
        }
        if (!m_rest) return;
        if (m_skip > 0) {
            // The whole statement, its own (kept open between batches while
            // other queries run theirs), past the rows of the first batch.
            const int skip = m_skip;
            // Zeroed so that later batches carry on from where m_rest stands.
            m_skip = 0;
            for (int i = 0; i < skip; ++i) {
                const int rc = sqlite3_step(m_rest);
                // The statement has no more rows than the first batch held, so there is nothing to
                // add.
                if (rc == SQLITE_DONE) {
                    finishFetching();
                    if (m_rowCount != before) emit const_cast<Query *>(this)->rowsFetched();
                    return;
                }
                if (rc != SQLITE_ROW) throw Error(conn->errorText(rc));
            }
        }
        // With 200 rows in memory and row 450 asked for, 450 - 200 + 1 = 251 rows are still to be
        // read.
        const int wanted = row - m_rowCount + 1;
        const int rc = stepRows(m_rest, wanted, m_cells, m_bytes, m_rowCount);
        // When the cap stops it, stepRows() returns SQLITE_ROW as for a full batch, so the cap
        // needs a test of its own.
        if (rc == SQLITE_DONE || (m_maxRecords > 0 && m_rowCount >= m_maxRecords)) {
            finishFetching();
        } else if (rc != SQLITE_ROW) {
            const QString msg = conn->errorText(rc);
            finishFetching();
            throw Error(msg);
        }
    } catch (...) {
        // What was fetched stays; the rest is given up.
        finishFetching();
        if (m_rowCount != before) emit const_cast<Query *>(this)->rowsFetched();
        throw;
    }
    if (m_rowCount != before) emit const_cast<Query *>(this)->rowsFetched();
}

// beforeClose comes while the rows can still be read, afterClose when they are gone. m_rest is
// finalized before the use of the connection is released. The fields stay, so pointers to them
// hold until an open with other columns.
void Query::close() {
    if (!m_active) return;
    emit beforeClose();
    m_active = false;
    m_firstPending = false;
    if (m_rest) sqlite3_finalize(m_rest);
    m_rest = nullptr;
    m_more = false;
    m_total = -1;
    m_use.release();
    m_cells.clear();
    // clear() alone would keep the memory of a large result.
    m_cells.shrink_to_fit();
    m_bytes.clear();
    m_bytes.shrink_to_fit();
    m_rowCount = 0;
    m_current = -1;
    emit afterClose();
}

void Query::requireActive() const {
    if (!m_active) throw Error(closedError());
}

// A known total is returned at once. Otherwise the count statement is run or, without one, the
// whole result is fetched.
int Query::recordCount() const {
    requireActive();
    if (m_total >= 0) return m_total;
    if (m_countEngineText.isEmpty()) {
        fetchTo(INT_MAX - 1);
        return m_rowCount;
    }
    // The count statement answers without fetching the rows.
    Connection *conn = connection();
    const Connection::Statement prepared = conn->statement(m_countEngineText);
    bindTo(prepared.stmt, conn);
    const int rc = sqlite3_step(prepared.stmt);
    const qint64 counted = rc == SQLITE_ROW ? sqlite3_column_int64(prepared.stmt, 0) : 0;
    const QString msg = rc == SQLITE_ROW ? QString() : conn->errorText(rc);
    sqlite3_reset(prepared.stmt);
    sqlite3_clear_bindings(prepared.stmt);
    if (rc != SQLITE_ROW) throw Error(msg);
    // The cap holds for the count too: 12000 counted with a cap of 5000 gives 5000. Kept in
    // m_total, it saves running the statement again, until finishFetching() replaces it with the
    // number of rows in memory.
    m_total =
        static_cast<int>(m_maxRecords > 0 ? std::min<qint64>(counted, m_maxRecords) : counted);
    return m_total;
}

bool Query::isEmpty() const {
    requireActive();
    // A pending first batch counts as not empty, because open() has already found that there are
    // rows.
    return m_rowCount == 0 && !m_firstPending;
}

// With no rows both eof() and bof() are true. On a closed query both throw, through isEmpty().
bool Query::eof() const {
    return isEmpty() || m_eof;
}

bool Query::bof() const {
    return isEmpty() || m_bof;
}

// Counted from 0. A closed query gives -1 here instead of throwing.
int Query::recNo() const {
    return m_active ? m_current : -1;
}

// Callers set m_bof and m_eof beforehand, because directly connected listeners run inside the emit
// and may read them.
void Query::setCurrent(int row) {
    if (row == m_current) return;
    m_current = row;
    emit currentRowChanged();
}

void Query::first() {
    requireActive();
    m_eof = false;
    m_bof = true;
    setCurrent(isEmpty() ? -1 : 0);
}

void Query::next() {
    requireActive();
    // Fetched before the comparison below, so the end of a batch is not taken for the end of the
    // result.
    fetchTo(m_current + 1);
    m_bof = false;
    if (m_current + 1 < m_rowCount) {
        m_eof = false;
        setCurrent(m_current + 1);
    } else {
        // The position stays on the last row, and eof() turns true only on the attempt to pass it.
        // A loop that tests eof(), reads and calls next() therefore sees the last row too.
        m_eof = true;
    }
}

void Query::prior() {
    requireActive();
    m_eof = false;
    if (m_current > 0) {
        m_bof = false;
        setCurrent(m_current - 1);
    } else {
        m_bof = true;
    }
}

void Query::last() {
    requireActive();
    // The last row is known only when the whole result is in memory, so this can take long on a
    // large one. Without rows, setCurrent() below gets 0 - 1 = -1.
    fetchAll();
    m_bof = false;
    m_eof = true;
    setCurrent(m_rowCount - 1);
}

void Query::moveTo(int row) {
    requireActive();
    fetchTo(row);
    // A row past the end leaves the position and both flags alone, although the rows up to the end
    // have been fetched by then.
    if (row < 0 || row >= m_rowCount) return;
    m_bof = m_eof = false;
    setCurrent(row);
}

// Works on a closed query too, on the fields of its last open. When two columns share a name, the
// first one is returned.
Field *Query::findField(const QString &name) {
    for (auto &f : m_fields) {
        if (f->fieldName().compare(name, Qt::CaseInsensitive) == 0) return f.get();
    }
    return nullptr;
}

Field *Query::fieldByName(const QString &name) {
    requireActive();
    Field *f = findField(name);
    if (!f) throw Error(QStringLiteral("Campo '%1' não encontrado").arg(name));
    return f;
}

// Handlers are kept by field name, so one may be set before the first open(), which puts it on the
// matching fields. An empty handler brings back the raw text.
void Query::setOnGetText(const QString &fieldName, const Field::GetTextHandler &handler) {
    bool replaced = false;
    for (auto &h : m_textHandlers) {
        if (h.first.compare(fieldName, Qt::CaseInsensitive) == 0) {
            h.second = handler;
            replaced = true;
        }
    }
    if (!replaced) m_textHandlers.emplace_back(fieldName, handler);
    if (Field *f = findField(fieldName)) f->m_onGetText = handler;
}

QVariant Query::valueAt(int row, int column) const {
    if (m_active && row >= m_rowCount) fetchTo(row);
    // Tested after the fetch, which may have raised m_rowCount. What is still out of range gives a
    // null value and no error.
    if (!m_active || row < 0 || row >= m_rowCount || column < 0 || column >= m_columnCount) {
        return QVariant();
    }
    // Cells lie row after row in one vector: with 5 columns, row 2 and column 3 are at 2 * 5 + 3 =
    // 13.
    const Cell &cell = m_cells[static_cast<size_t>(row) * m_columnCount + column];
    switch (cell.type) {
        case SQLITE_INTEGER:
            // What fits 32 bits comes out as int and the rest as qlonglong, such as 5000000000.
            // One column can thus give both types, so code that looks at the type must expect
            // either.
            if (cell.integer >= INT32_MIN && cell.integer <= INT32_MAX)
                return QVariant(static_cast<int>(cell.integer));
            return QVariant(static_cast<qlonglong>(cell.integer));
        case SQLITE_FLOAT:
            return QVariant(cell.real);
        case SQLITE_TEXT:
            // The offset and the length count UTF-8 bytes, not characters.
            return QVariant(QString::fromUtf8(m_bytes.data() + cell.integer, cell.length));
        case SQLITE_BLOB:
            return QVariant(QByteArray(m_bytes.data() + cell.integer, cell.length));
        default:
            return QVariant();
    }
}

// ---- DataSource ---------------------------------------------------------

DataSource::DataSource(Query *dataSet, QObject *parent) : QObject(parent), m_dataSet(dataSet) {
    // Since open() emits afterOpen before currentRowChanged, layoutChange comes before dataChange,
    // and a view knows the new columns before it reads the row.
    connect(dataSet, &Query::afterOpen, this, &DataSource::layoutChange);
    connect(dataSet, &Query::afterClose, this, &DataSource::layoutChange);
    connect(dataSet, &Query::currentRowChanged, this, &DataSource::dataChange);
}

}  // namespace zlv

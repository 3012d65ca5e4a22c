// The conversion from Access to our SQLite schema. Rows are streamed from
// libmdb straight into prepared inserts inside one transaction, so memory
// stays flat whatever the size of the file; the indexes are built once the
// rows are in, which is faster than keeping them up to date row by row.
#include "zlvAccessImport.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "zlvChaveCEP.h"
#include "zlvConnection.h"
#include "zlvCripto.h"
#include "zlvError.h"
#include "zlvMdbReader.h"
#include "zlvSchemaTables.h"
#include "zlvSettings.h"
#include "zlvSqlite.h"
#include "zlvStatements.h"

namespace zlv::access {

namespace {

using SchemaColumn = zlv::sqlite::Column;

// A schema table with the columns the conversion checks.
struct SchemaTable : zlv::sqlite::Table {
    // An index into columns. checkCep runs only for a table where this is not negative.
    int cepColumn = -1;  // encrypted CEP: Base64 text
    // Stays -1 for a table without such a column, and checkCep then stops after judging the CEP
    // itself.
    int keyColumn = -1;  // the CEP's search key (..._KEY_KVO)
};

struct Schema {
    std::vector<SchemaTable> tables;
    QStringList indexSql;
};

using DbPtr = zlv::sqlite::DatabasePtr;
using StmtPtr = zlv::sqlite::StatementPtr;

QString text(const unsigned char *p) {
    return QString::fromUtf8(reinterpret_cast<const char *>(p));
}

// Our tables, columns, widths and indexes (the shared reading of
// schema.sql), with the CEP and search-key columns found.
const Schema &schema() {
    // Built on the first call and not changed afterwards, so the SchemaTable pointers kept in
    // Source stay valid for the whole conversion.
    static const Schema s = [] {
        Schema out;
        const zlv::sqlite::Schema &shared = schemaTables();
        out.indexSql = shared.indexSql;
        for (const zlv::sqlite::Table &from : shared.tables) {
            SchemaTable t;
            // Assigns only the shared base part; the two column indexes are this file's own and
            // are worked out from the copied columns.
            static_cast<zlv::sqlite::Table &>(t) = from;
            t.cepColumn = from.indexOf(QStringLiteral("CEP"));
            // The loop does not stop at a match: if several names ended in the suffix, the last
            // one would be kept.
            for (size_t i = 0; i < t.columns.size(); ++i) {
                if (t.columns[i].name.endsWith(QLatin1String("_KEY_KVO"), Qt::CaseInsensitive))
                    t.keyColumn = int(i);
            }
            out.tables.push_back(t);
        }
        return out;
    }();
    return s;
}

bool isBase64(const char *p, int n) {
    // Base64 comes in groups of four characters. Length 0 passes as well, so callers test for
    // empty text themselves.
    if (n % 4 != 0) return false;
    for (int i = 0; i < n; ++i) {
        const char c = p[i];
        const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                              (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (alphabet) continue;
        // Padding: one or two '=' at the very end only.
        if (c == '=' && (i == n - 1 || (i == n - 2 && p[n - 1] == '='))) continue;
        return false;
    }
    return true;
}

// Characters, not bytes: the widths count letters, accented ones too.
int codePoints(const char *p, int n) {
    int count = 0;
    for (int i = 0; i < n; ++i) {
        // UTF-8 continuation bytes have the form 10xxxxxx and are skipped. "São" is the four bytes
        // 53 C3 A3 6F; A3 & C0 gives 80, so the count is 3.
        if ((static_cast<unsigned char>(p[i]) & 0xC0) != 0x80) ++count;
    }
    return count;
}

// Owns the SQLite connection to the temporary file and turns engine errors into the program's
// exceptions. Call open() before anything that uses the connection, and close() before the file is
// synced and renamed. If an exception ends the work earlier, the destructor releases the
// connection through m_db.
class Writer {
public:
    Writer(const QString &mdbPath, const QString &tempPath, const ConversionOptions &options)
        : m_mdbPath(mdbPath), m_tempPath(tempPath), m_options(options) {
        m_clock.start();
    }

    // The file was made by us (exclusively, under a name no one could
    // guess); it is opened without following a link, and must still be the
    // file we made.
    void open(const struct stat &made) {
        sqlite3 *raw = nullptr;
        const int rc = sqlite3_open_v2(QFile::encodeName(m_tempPath).constData(), &raw,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
        // SQLite usually hands back a handle even when opening fails. Taking ownership before rc
        // is tested means it is freed, and fail() can still read its message.
        m_db.reset(raw);
        if (rc != SQLITE_OK) fail(rc, QStringLiteral("criar o arquivo"));
        struct stat now {};
        // lstat does not follow links, so a link put under the name shows its own inode and fails
        // the comparison with the file that was created.
        if (::lstat(QFile::encodeName(m_tempPath).constData(), &now) != 0 ||
            now.st_dev != made.st_dev || now.st_ino != made.st_ino) {
            throw Error(QStringLiteral("O arquivo temporário %1 foi trocado por outro durante a "
                                       "conversão do banco de dados Access %2")
                            .arg(m_tempPath, m_mdbPath));
        }
        // From here on result codes carry detail in their upper bytes, which is why the tests in
        // fail() and copyTable mask with 0xFF to get the primary code.
        sqlite3_extended_result_codes(db(), 1);
        Connection::registerExtensions(db());
        // A new file that nobody reads before it is renamed into place: no
        // journal and no syncs while writing; one sync before the rename.
        exec("PRAGMA journal_mode=OFF");
        exec("PRAGMA synchronous=OFF");
        exec("PRAGMA locking_mode=EXCLUSIVE");
        // Sorting for the index builds spills to temporary files instead of growing in memory with
        // the size of the database.
        exec("PRAGMA temp_store=FILE");
        // A negative value is a size in KiB, so this is a 64 MiB page cache.
        exec("PRAGMA cache_size=-65536");
        // The limit is given in pages, counted here as 4096 bytes: 1 MiB becomes 256 pages. A
        // limit under one page would divide to 0, which SQLite ignores, so it is raised to 1.
        // Going over the limit gives SQLITE_FULL, which fail() reports as lack of disk space.
        if (m_options.maxBytes > 0) {
            exec(QStringLiteral("PRAGMA max_page_count=%1")
                     .arg(qMax<qint64>(1, m_options.maxBytes / 4096))
                     .toUtf8());
        }
        // Called about every 50000 virtual machine steps, so that a long single statement, such as
        // an index build, still reports progress and can be cancelled. It must be removed before
        // the connection closes, as it holds a pointer to this object.
        sqlite3_progress_handler(db(), 50000, &Writer::onEngineProgress, this);
    }

    sqlite3 *db() const { return m_db.get(); }

    void exec(const QByteArray &sql) {
        char *message = nullptr;
        const int rc = sqlite3_exec(db(), sql.constData(), nullptr, nullptr, &message);
        // The message can be dropped at once because fail() reads the same error from the
        // connection.
        sqlite3_free(message);
        if (rc != SQLITE_OK) fail(rc, QString::fromUtf8(sql.left(60)));
    }

    StmtPtr prepare(const QString &sql) {
        sqlite3_stmt *s = nullptr;
        const int rc = sqlite3_prepare_v2(db(), sql.toUtf8().constData(), -1, &s, nullptr);
        if (rc != SQLITE_OK) fail(rc, sql.left(60));
        return StmtPtr(s);
    }

    // A bind's return code: anything but SQLITE_OK fails like a step.
    void bound(int rc, const QString &what) {
        if (rc != SQLITE_OK) fail(rc, what);
    }

    [[noreturn]] void fail(int rc, const QString &what) {
        // Cancellation is tested first: a statement stopped by onEngineProgress comes back as an
        // ordinary error code and would otherwise be shown as a failed conversion.
        if (m_cancelled || (rc & 0xFF) == SQLITE_INTERRUPT) throw Cancelled();
        const QString dir = QFileInfo(m_tempPath).absolutePath();
        // SQLITE_IOERR_WRITE is an extended code (778, whose low byte 10 is the general
        // SQLITE_IOERR), so it is compared whole; masking it would make read errors look like a
        // full disk.
        if ((rc & 0xFF) == SQLITE_FULL || rc == SQLITE_IOERR_WRITE) {
            throw Error(QStringLiteral("Espaço em disco insuficiente em %1 para converter o banco "
                                       "de dados Access %2")
                            .arg(dir, m_mdbPath));
        }
        const QString engine =
            db() ? QString::fromUtf8(sqlite3_errmsg(db())) : QString::fromUtf8(sqlite3_errstr(rc));
        throw Error(QStringLiteral("Não foi possível converter o banco de dados Access %1 em %2 "
                                   "(%3): %4")
                        .arg(m_mdbPath, dir, what, engine));
    }

    // Reports progress at most a few times a second.
    void report(bool force = false) {
        if (!m_options.progress) return;
        // The 40 ms spacing is shared with onEngineProgress through m_lastReport, so the two
        // together do not exceed it. A forced report skips the test, so that a change of table is
        // shown at once.
        if (!force && m_clock.elapsed() - m_lastReport < 40) return;
        m_lastReport = m_clock.elapsed();
        if (!m_options.progress(m_progress)) {
            m_cancelled = true;
            throw Cancelled();
        }
    }

    // SQLite calls this from C code, so a refusal is not thrown here: it is noted in m_cancelled
    // and returned as 1. The running statement then fails, and fail() throws Cancelled from our
    // own code.
    static int onEngineProgress(void *self) {
        auto *w = static_cast<Writer *>(self);
        if (!w->m_options.progress || w->m_clock.elapsed() - w->m_lastReport < 40) return 0;
        w->m_lastReport = w->m_clock.elapsed();
        if (!w->m_options.progress(w->m_progress)) {
            w->m_cancelled = true;
            return 1;  // interrupts the statement
        }
        return 0;
    }

    void close() {
        sqlite3_progress_handler(db(), 0, nullptr, nullptr);
        // sqlite3_close refuses with SQLITE_BUSY while a prepared statement is still alive, so
        // each StmtPtr must be gone by now. Ownership is given up only after success; on failure
        // m_db still holds the connection and frees it later.
        if (sqlite3_close(m_db.get()) != SQLITE_OK) {
            fail(sqlite3_errcode(m_db.get()), QStringLiteral("fechar o arquivo"));
        }
        (void)m_db.release();
    }

    // Filled in by convertAccessDatabase and copyTable, and handed as it stands to the progress
    // callback by both reporting paths.
    ConversionProgress m_progress;

private:
    QString m_mdbPath;
    QString m_tempPath;
    // Held by reference, so the caller's options must outlive the Writer.
    const ConversionOptions &m_options;
    DbPtr m_db;
    QElapsedTimer m_clock;
    // Starts far enough below zero that the first report passes the 40 ms test.
    qint64 m_lastReport = -1000;
    bool m_cancelled = false;
};

// Where each schema column comes from in the Access table.
struct Source {
    const SchemaTable *table = nullptr;
    std::unique_ptr<MdbTable> mdb;
    // Parallel to table->columns: column[c] is the position in the Access table of schema column
    // c, so the Access file may keep its columns in another order.
    std::vector<int> column;
};

// The CEP and search-key checks of the rows copied, under the settings'
// pass phrase and code table. A CEP that does not decrypt is remembered and
// judged at the end: when none decrypts, the pass phrase is wrong, not the
// file.
struct CepCheck {
    // Null turns off decryption and key checks; copyTable still requires Base64 text in the CEP
    // column. One CepCheck serves all tables, so the counts below cover the whole file.
    const Settings *settings = nullptr;
    CipherComponent cipher;
    qint64 good = 0;
    qint64 bad = 0;
    QString firstBad;
};

bool eightDigits(const QString &s) {
    if (s.size() != 8) return false;
    for (const QChar c : s) {
        // Compared with the ASCII digits directly, since QChar::isDigit would also accept digits
        // of other scripts.
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    }
    return true;
}

QString rowName(const Source &s, qint64 row) {
    // The row is identified by its first schema column. The value is read from the reader's
    // current row, so this must be called before the next call to next().
    const int key = s.column[0];
    const QString value =
        s.mdb->isNull(key) ? QStringLiteral("nulo") : QString::fromUtf8(s.mdb->bytes(key));
    return QStringLiteral("tabela %1, linha %2 (%3 %4)")
        .arg(s.table->name)
        .arg(row)
        .arg(s.table->columns[0].name, value);
}

// Judges one row in two steps. A CEP that does not decrypt to eight digits is only counted,
// because the cause may be the pass phrase; a key that does not match a readable CEP ends the
// conversion at once, naming the row.
void checkCep(CepCheck &check, const Source &s, qint64 row, const QString &mdbPath) {
    const SchemaTable &t = *s.table;
    const MdbTable &in = *s.mdb;
    const int cepFrom = s.column[size_t(t.cepColumn)];
    const QString stored = in.isNull(cepFrom) ? QString() : QString::fromUtf8(in.bytes(cepFrom));
    QString plain;
    if (!stored.isEmpty()) {
        plain = check.cipher.decrypt(check.settings->passPhrase, stored);
        if (eightDigits(plain)) {
            ++check.good;
        } else {
            ++check.bad;
            if (check.firstBad.isEmpty()) {
                check.firstBad = QStringLiteral(
                                     "O banco de dados Access %1 tem um CEP que não se decifra em "
                                     "oito dígitos: %2, coluna CEP, valor \"%3\"")
                                     .arg(mdbPath, rowName(s, row), stored.left(40));
            }
            return;  // its key cannot be judged
        }
    }
    if (t.keyColumn < 0) return;
    const int keyFrom = s.column[size_t(t.keyColumn)];
    const QString key = in.isNull(keyFrom) ? QString() : QString::fromUtf8(in.bytes(keyFrom));
    // A row without a CEP must have no key either. A null key and an empty one both satisfy this,
    // because Qt compares null and empty strings as equal.
    const QString expected = plain.isEmpty() ? QString() : GerarChaveCEP(plain);
    if (key != expected) {
        throw Error(
            QStringLiteral("O banco de dados Access %1 tem uma chave de busca que não é a "
                           "do CEP da linha: %2, coluna %3, valor \"%4\"")
                .arg(mdbPath, rowName(s, row), t.columns[size_t(t.keyColumn)].name, key.left(40)));
    }
}

// Copies one table through a single prepared INSERT. Each value is checked before it is bound and
// each row before it is stepped, so the first bad row stops the copy with its number and key in
// the message.
void copyTable(Writer &w, Source &s, const QString &mdbPath, qint64 &copied, CepCheck &check) {
    const SchemaTable &t = *s.table;
    QStringList names, marks;
    for (const SchemaColumn &c : t.columns) {
        names << c.name;
        marks << QStringLiteral("?");
    }
    StmtPtr insert = w.prepare(
        QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
            .arg(t.name, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))));
    sqlite3_stmt *stmt = insert.get();
    MdbTable &in = *s.mdb;
    qint64 row = 0;
    while (in.next()) {
        ++row;
        for (size_t c = 0; c < t.columns.size(); ++c) {
            const int from = s.column[c];
            // SQLite numbers parameters from 1, so schema column 0 goes to parameter 1.
            const int bind = int(c) + 1;
            if (in.isNull(from)) {
                w.bound(sqlite3_bind_null(stmt, bind), t.name);
                continue;
            }
            const char *data = in.data(from);
            const int size = in.size(from);
            const ValueKind kind = in.columns()[size_t(from)].kind;
            if (kind == ValueKind::Integer) {
                // The reader delivers integers as decimal text; binding the parsed number stores
                // it as an INTEGER.
                w.bound(sqlite3_bind_int64(stmt, bind, std::strtoll(data, nullptr, 10)), t.name);
                continue;
            }
            if (kind == ValueKind::Text) {
                const SchemaColumn &col = t.columns[c];
                // A width of 0 means the schema sets no limit, but a value that may have been cut
                // by the reader's buffer is refused even then, rather than stored incomplete. Its
                // true length is unknown, so the message says only "mais de".
                if (in.maybeCut(from) || (col.width > 0 && codePoints(data, size) > col.width)) {
                    throw Error(
                        QStringLiteral("O banco de dados Access %1 tem um texto maior do "
                                       "que o Zelvaro admite: %2, coluna %3, %4 "
                                       "caracteres (no máximo %5)")
                            .arg(mdbPath, rowName(s, row), col.name)
                            .arg(in.maybeCut(from)
                                     ? QStringLiteral("mais de %1").arg(kMdbValueBufferSize - 8)
                                     : QString::number(codePoints(data, size)))
                            .arg(col.width > 0 ? col.width : kMdbValueBufferSize - 8));
                }
                if (int(c) == t.cepColumn && size > 0 && !isBase64(data, size)) {
                    throw Error(QStringLiteral("O banco de dados Access %1 tem um CEP que não está "
                                               "cifrado como o Zelvaro espera (texto Base64): %2, "
                                               "valor \"%3\"")
                                    .arg(mdbPath, rowName(s, row),
                                         QString::fromUtf8(data, qMin(size, 40))));
                }
            }
            // The size is in bytes, not characters. SQLITE_TRANSIENT makes SQLite take its own
            // copy, so the binding does not depend on how long the reader keeps its buffer.
            w.bound(sqlite3_bind_text(stmt, bind, data, size, SQLITE_TRANSIENT), t.name);
        }
        if (check.settings && t.cepColumn >= 0) checkCep(check, s, row, mdbPath);
        const int rc = sqlite3_step(stmt);
        if (rc != SQLITE_DONE) {
            // The low byte covers every kind of constraint: a UNIQUE violation is 2067, and 2067 &
            // 0xFF is 19, SQLITE_CONSTRAINT.
            if ((rc & 0xFF) == SQLITE_CONSTRAINT) {
                throw Error(
                    QStringLiteral("O banco de dados Access %1 tem uma linha que o Zelvaro "
                                   "não aceita: %2: %3")
                        .arg(mdbPath, rowName(s, row), QString::fromUtf8(sqlite3_errmsg(w.db()))));
            }
            w.fail(rc, QStringLiteral("%1, linha %2").arg(t.name).arg(row));
        }
        // A reset keeps the old bindings, but the loop above binds every column again, nulls
        // included, so no value carries over to the next row.
        sqlite3_reset(stmt);
        ++w.m_progress.rowsDone;
        // True at rows 1024, 2048 and so on, which spares reading the clock on every row; report()
        // then applies its own time limit.
        if ((row & 1023) == 0) w.report();
    }
    // The number of rows actually read, which is later compared with count(*) in the finished
    // copy.
    copied = row;
}

// Every table and column of the schema found in the Access file, each of a
// kind we read, before a file is written; the rows they declare counted.
std::vector<Source> findTablesAndColumns(MdbFile &file, const QString &mdbPath,
                                         ConversionResult &result) {
    std::vector<Source> sources;
    for (const SchemaTable &t : schema().tables) {
        Source s;
        s.table = &t;
        s.mdb = file.openTable(t.name);
        if (!s.mdb) {
            throw Error(QStringLiteral("O banco de dados Access %1 não tem a tabela %2")
                            .arg(mdbPath, t.name));
        }
        for (const SchemaColumn &c : t.columns) {
            const int i = s.mdb->columnIndex(c.name);
            if (i < 0) {
                throw Error(QStringLiteral("O banco de dados Access %1 não tem a coluna %2 na "
                                           "tabela %3")
                                .arg(mdbPath, c.name, s.mdb->name()));
            }
            if (s.mdb->columns()[size_t(i)].kind == ValueKind::Other) {
                throw Error(QStringLiteral("A coluna %1 da tabela %2 do banco de dados Access %3 "
                                           "é de um tipo que o Zelvaro não lê (binário ou objeto "
                                           "OLE)")
                                .arg(c.name, s.mdb->name(), mdbPath));
            }
            s.column.push_back(i);
        }
        result.totalRows += s.mdb->declaredRows();
        sources.push_back(std::move(s));
    }
    return sources;
}

// The file the copy is written to before it takes its name, and what it was
// when made (the writer checks it is still that file).
struct PartialFile {
    QString path;
    struct stat made {};
};

// A new file under a name no one can guess, made exclusively (never a file or
// a link someone planted), in the target's folder so that the final rename
// stays on one file system.
PartialFile createPartialFile(const QString &target, const QString &mdbPath) {
    PartialFile out;
    QTemporaryFile partial(target + QStringLiteral(".partial-XXXXXX"));
    partial.setAutoRemove(false);
    if (!partial.open()) {
        throw Error(QStringLiteral("Não foi possível criar um arquivo em %1 para converter o "
                                   "banco de dados Access %2: %3")
                        .arg(QFileInfo(target).absolutePath(), mdbPath, partial.errorString()));
    }
    out.path = partial.fileName();
    if (::fstat(partial.handle(), &out.made) != 0) {
        partial.remove();
        throw Error(QStringLiteral("Não foi possível criar um arquivo em %1 para converter o "
                                   "banco de dados Access %2")
                        .arg(QFileInfo(target).absolutePath(), mdbPath));
    }
    return out;
}

// The schema's tables, empty, without their indexes.
void createTables(Writer &w) {
    for (const SchemaTable &t : schema().tables) w.exec(t.createSql.toUtf8());
}

// Every table's rows in the schema's order, the count of each in `result`;
// each Access table is closed as soon as it is copied.
void copyRows(Writer &w, std::vector<Source> &sources, const QString &mdbPath, CepCheck &cepCheck,
              ConversionResult &result) {
    for (Source &s : sources) {
        w.m_progress.table = s.table->name;
        w.report(true);
        qint64 copied = 0;
        copyTable(w, s, mdbPath, copied, cepCheck);
        result.rows.insert(s.table->name, copied);
        s.mdb.reset();  // its buffers go now, not at the end
    }
}

// The CEPs that did not decrypt, judged once every row is read: none that
// decrypts means the wrong pass phrase, some means a damaged row.
void judgeCeps(const CepCheck &cepCheck, const QString &mdbPath) {
    if (cepCheck.bad > 0 && cepCheck.good == 0) {
        throw Error(QStringLiteral("A senha dos CEPs (PassPhrase em ZLVE.ini) não corresponde "
                                   "ao banco de dados Access %1: nenhum dos %2 CEPs se decifra "
                                   "em oito dígitos. Use o ZLVE.ini que veio com o banco de "
                                   "dados")
                        .arg(mdbPath)
                        .arg(cepCheck.bad));
    }
    if (cepCheck.bad > 0) throw Error(cepCheck.firstBad);
}

// Our indexes, the streets' trigrams and the planner's statistics, once the
// rows are in.
void buildIndexes(Writer &w) {
    w.m_progress.table.clear();
    w.report(true);
    for (const QString &sql : schema().indexSql) w.exec(sql.toUtf8());
    w.exec(zlv::sql::kStreetTrigrams);
    w.exec("ANALYZE");
}

// With an identity: the copy's origin (ZLV_ORIGEM) and its application_id and
// user_version, by which a copy is told from a file planted under its name.
void recordOrigin(Writer &w, const QString &identity, const QString &mdbPath) {
    if (identity.isEmpty()) return;
    w.exec("CREATE TABLE ZLV_ORIGEM (identidade TEXT NOT NULL, origem TEXT NOT NULL)");
    StmtPtr origin = w.prepare(QStringLiteral("INSERT INTO ZLV_ORIGEM VALUES (?, ?)"));
    const QByteArray identityUtf8 = identity.toUtf8();
    const QByteArray source = QFileInfo(mdbPath).absoluteFilePath().toUtf8();
    w.bound(sqlite3_bind_text(origin.get(), 1, identityUtf8.constData(), int(identityUtf8.size()),
                              SQLITE_TRANSIENT),
            QStringLiteral("ZLV_ORIGEM"));
    w.bound(sqlite3_bind_text(origin.get(), 2, source.constData(), int(source.size()),
                              SQLITE_TRANSIENT),
            QStringLiteral("ZLV_ORIGEM"));
    const int rc = sqlite3_step(origin.get());
    if (rc != SQLITE_DONE) w.fail(rc, QStringLiteral("ZLV_ORIGEM"));
    w.exec(QStringLiteral("PRAGMA application_id=%1").arg(kCopyApplicationId).toUtf8());
    w.exec(QStringLiteral("PRAGMA user_version=%1").arg(kCopyFormat).toUtf8());
}

// Every table of the copy holds the rows copied into it.
void checkRowCounts(Writer &w, const ConversionResult &result, const QString &mdbPath) {
    for (auto it = result.rows.constBegin(); it != result.rows.constEnd(); ++it) {
        StmtPtr count = w.prepare(QStringLiteral("SELECT count(*) FROM %1").arg(it.key()));
        if (sqlite3_step(count.get()) != SQLITE_ROW ||
            sqlite3_column_int64(count.get(), 0) != it.value()) {
            throw Error(QStringLiteral("A cópia convertida de %1 não confere: a tabela %2 não "
                                       "tem as %3 linhas copiadas")
                            .arg(mdbPath, it.key())
                            .arg(it.value()));
        }
    }
}

// The engine's own check of the copy's pages and indexes.
void checkIntegrity(Writer &w, const QString &mdbPath) {
    StmtPtr check = w.prepare(QStringLiteral("PRAGMA quick_check"));
    const int rc = sqlite3_step(check.get());
    const QString verdict =
        rc == SQLITE_ROW ? text(sqlite3_column_text(check.get(), 0)) : QString();
    if (verdict != QLatin1String("ok")) {
        if (rc != SQLITE_ROW) w.fail(rc, QStringLiteral("verificar a cópia"));
        throw Error(QStringLiteral("A cópia convertida de %1 não passou na verificação: %2")
                        .arg(mdbPath, verdict));
    }
}

// The closed copy on disk before it takes the final name.
void syncToDisk(const QString &temp, const QString &mdbPath) {
    QFile written(temp);
    if (!written.open(QIODevice::ReadWrite) || ::fsync(written.handle()) != 0) {
        throw Error(QStringLiteral("Espaço em disco insuficiente em %1 para converter o banco "
                                   "de dados Access %2")
                        .arg(QFileInfo(temp).absolutePath(), mdbPath));
    }
}

// The checked copy under its final name, in one step.
void renameIntoPlace(const QString &temp, const QString &target) {
    const QByteArray from = QFile::encodeName(temp);
    const QByteArray to = QFile::encodeName(target);
    if (std::rename(from.constData(), to.constData()) != 0) {
        throw Error(QStringLiteral("Não foi possível gravar %1").arg(target));
    }
}

// A failed or cancelled conversion leaves no file behind.
void removePartialFile(const QString &temp) {
    QFile::remove(temp);
    QFile::remove(temp + QStringLiteral("-journal"));
}

}  // namespace

// The steps, in order: the Access tables and columns found, a partial file
// made, the rows copied and their CEPs judged, the indexes built, the origin
// recorded, all in one transaction; then the copy checked (row counts, the
// engine's check, the caller's check), synced and renamed into place.
ConversionResult convertAccessDatabase(const QString &mdbPath, const QString &dbPath,
                                       const ConversionOptions &options) {
    MdbFile file(mdbPath);
    ConversionResult result;
    result.format = file.formatName();
    std::vector<Source> sources = findTablesAndColumns(file, mdbPath, result);

    const QString target = QFileInfo(dbPath).absoluteFilePath();
    const PartialFile partial = createPartialFile(target, mdbPath);
    const QString &temp = partial.path;
    Writer w(mdbPath, temp, options);
    w.m_progress.rowsTotal = result.totalRows;
    CepCheck cepCheck;
    cepCheck.settings = options.settings;
    try {
        w.open(partial.made);
        w.exec("BEGIN");
        createTables(w);
        copyRows(w, sources, mdbPath, cepCheck, result);
        judgeCeps(cepCheck, mdbPath);
        buildIndexes(w);
        recordOrigin(w, options.identity, mdbPath);
        w.exec("COMMIT");

        // The copy is checked before anyone can mistake it for a good one.
        checkRowCounts(w, result, mdbPath);
        checkIntegrity(w, mdbPath);
        if (options.check) options.check(w.db());
        w.close();
        syncToDisk(temp, mdbPath);
        renameIntoPlace(temp, target);
    } catch (...) {
        removePartialFile(temp);
        throw;
    }
    return result;
}

}  // namespace zlv::access

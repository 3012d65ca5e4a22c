// The read-only SQLite connection, our collation and our SQL functions.
#include "zlvConnection.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <optional>

#include "zlvChaveCEP.h"
#include "zlvCollation.h"
#include "zlvCripto.h"
#include "zlvError.h"
#include "zlvFiles.h"
#include "zlvSchemaTables.h"
#include "zlvStatements.h"
#include "zlvUdl.h"

namespace zlv {

namespace {

Connection *g_shared = nullptr;

Connection::AccessOpener &accessOpener() {
    static Connection::AccessOpener opener;
    return opener;
}

// CStr(date): the date in the system's short date format; null stays null.
void sqlCStr(sqlite3_context *ctx, int, sqlite3_value **argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(ctx);
        return;
    }
    const auto *raw = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const QString text = QString::fromUtf8(raw ? raw : "");
    QDate date = QDate::fromString(text.left(10), Qt::ISODate);
    QString out;
    if (date.isValid()) {
        out = QLocale::system().toString(date, QLocale::ShortFormat);
    } else {
        out = text;  // not a date: its own text, as a conversion of text would give
    }
    const QByteArray utf8 = out.toUtf8();
    sqlite3_result_text(ctx, utf8.constData(), utf8.size(), SQLITE_TRANSIENT);
}

// What tells one file from another at the same path: a file renamed over it
// has another inode, one overwritten in place another size or time.
struct FileIdentity {
    qint64 device = 0, inode = 0, size = 0, modifiedSec = 0, modifiedNsec = 0;
    bool operator==(const FileIdentity &o) const {
        return device == o.device && inode == o.inode && size == o.size &&
               modifiedSec == o.modifiedSec && modifiedNsec == o.modifiedNsec;
    }
    bool operator!=(const FileIdentity &o) const { return !(*this == o); }
    bool isEmpty() const { return device == 0 && inode == 0; }
};

void identityOf(const struct stat &st, FileIdentity *out) {
    out->device = static_cast<qint64>(st.st_dev);
    out->inode = static_cast<qint64>(st.st_ino);
    out->size = static_cast<qint64>(st.st_size);
    out->modifiedSec = static_cast<qint64>(st.st_mtim.tv_sec);
    out->modifiedNsec = static_cast<qint64>(st.st_mtim.tv_nsec);
}

bool identify(const QByteArray &path, FileIdentity *out) {
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) return false;
    identityOf(st, out);
    return true;
}

// The first bytes of the file a handle has open, read through the handle's
// own descriptor: opening and closing the file beside SQLite would drop
// every lock this process holds on it. False when the handle has no file
// open or the read fails.
template <std::size_t N>
bool readHeader(sqlite3 *db, unsigned char (&header)[N]) {
    sqlite3_file *file = nullptr;
    if (!db || sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
        !file || !file->pMethods)
        return false;
    return file->pMethods->xRead(file, header, sizeof header, 0) == SQLITE_OK;
}

// Whether the file a handle has open says in its header that it is in WAL
// mode (read and write format 2); false when it cannot be read.
bool isWalDatabase(sqlite3 *db) {
    unsigned char header[20] = {};
    return readHeader(db, header) && std::memcmp(header, "SQLite format 3", 15) == 0 &&
           header[18] == 2;
}

// The same for the file a handle just opened, whose mode decides how long
// its reads may last: unknown reads as a WAL file is, each request on its
// own.
bool headerSaysWal(sqlite3 *db) {
    unsigned char header[20] = {};
    return !readHeader(db, header) || header[18] == 2;
}

// Statements kept prepared per open handle; street follow-up statements carry
// their numbers in the text, so the oldest are dropped past this many.
constexpr int kMaxCachedStatements = 64;

// The statement budget (kStatementBudgetSteps). SQLite has no heap limit
// per connection (its heap limits are the whole process's): a statement's
// memory grows with its steps, so the budget bounds it too, and no single
// value (a text, a blob) may pass kMaxValueBytes.
constexpr int kProgressPeriod = kStatementProgressPeriod;
constexpr qint64 kStatementBudget = kStatementBudgetSteps;
constexpr int kMaxValueBytes = 16 * 1024 * 1024;

}  // namespace

struct Connection::State {
    sqlite3 *db = nullptr;
    QString fileName;        // absolute path; empty when no database is open
    QByteArray nativePath;   // the same, as the file system names it
    FileIdentity identity;   // of the file the handle was opened on
    quint64 generation = 0;  // handles opened so far (fileGeneration)
    bool wal = false;        // the file was in WAL mode when opened
    // A read transaction kept open from one request to the next
    // (ReadTransaction::Held), and since when.
    bool heldRead = false;
    std::chrono::steady_clock::time_point heldSince;
    QByteArray identityKey;  // the same with the path, as bytes (fileIdentity())
    // The engine's count of the changes it has seen on the handle's file
    // (SQLITE_FCNTL_DATA_VERSION), as at the last read transaction's start;
    // -1: none read yet on this handle. A new value is a new generation.
    qint64 dataVersion = -1;
    // identityKey and the change counter of the file's header as then
    // (contentKey()).
    QByteArray contentKey;
    // A statement that reads the file's header: run at a read transaction's
    // start, it takes the read lock and so makes the engine look for changes.
    sqlite3_stmt *lookAtFile = nullptr;
    int openQueries = 0;
    bool idlePending = false;
    struct Cached {
        sqlite3_stmt *stmt = nullptr;
        QStringList columns;
        quint64 lastUse = 0;
    };
    QHash<QString, Cached> statements;
    quint64 useClock = 0;
    // The pass phrase every newly taken file is checked with; empty: none.
    QString passPhrase;
    // health()'s answer for the generation it names (0: none yet).
    quint64 healthGeneration = 0;
    QString healthProblem;
    // The last file refused, and why: said again, without reading it again,
    // while it stays at the path.
    FileIdentity refused;
    QString refusedWhy;
    // The statement budget: progress calls left to the statement that runs,
    // and whether one ran out (its error then says so).
    qint64 budgetLeft = 0;
    bool budgetSpent = false;

    ~State() { closeHandle(); }

    void closeHandle() {
        heldRead = false;
        sqlite3_finalize(lookAtFile);
        lookAtFile = nullptr;
        dataVersion = -1;
        contentKey.clear();
        for (const Cached &c : std::as_const(statements)) sqlite3_finalize(c.stmt);
        statements.clear();
        if (db) {
            // Statements prepared on the raw handle by others keep it alive
            // until they are finalised; close_v2 allows that order.
            sqlite3_close_v2(db);
            db = nullptr;
        }
    }

    // The engine's message, or a plain explanation where there is one.
    QString errorText(int rc) const;
    // What keeps the file the handle reads from answering a lookup: a table
    // of the schema or a column missing, the pass phrase not fitting its
    // stored CEPs; empty when nothing does. Raises zlv::Error.
    QString schemaAndPassPhraseProblem(sqlite3 *db) const;
    // The explanation for the states of the file that a read-only reader
    // cannot deal with; empty for other errors.
    QString explain(int rc, const QString &engine) const;
    // A new handle on the file at the path, set up as every handle is;
    // `opened` gets the file's identity. Raises zlv::Error.
    sqlite3 *openHandle(FileIdentity *opened);
    // What is wrong with the file a fresh handle reads, as an address
    // database: empty when it may be served.
    QString checkFile(sqlite3 *handle);
    // The one place a file is taken: a handle opened on what is at the path
    // now and, when it is another file than the one last taken, checked
    // (a regular file, its tables no views, the pass phrase) before it
    // replaces the handle held. A file that fails is refused: the handle
    // held is dropped too (the path's file is what is served) and zlv::Error
    // says why, now and at every use until another file is there.
    void takeFile();
    void ensureCurrent();
    // Ends the read transaction held between requests, if one is.
    void endHeld();
    // A read transaction has just begun: the file is read now (its lock
    // taken), and a change the engine found since the last one makes a new
    // generation.
    void noteChanges();
    // A statement starts: its budget is full again.
    void startStatement();
    static int onProgress(void *self);
    void release(const std::shared_ptr<State> &self);
    // Once control is back in the event loop: the read transaction of the
    // handler that ran ends, and the handle closes when no query is open.
    void scheduleIdle(const std::shared_ptr<State> &self);
    void idle();
};

QString Connection::State::errorText(int rc) const {
    const QString engine =
        db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    const QString explained = explain(rc, engine);
    return explained.isEmpty() ? engine : explained;
}

QString Connection::State::explain(int rc, const QString &engine) const {
    const QString name = QFileInfo(fileName).fileName();
    switch (rc) {
        case SQLITE_READONLY_ROLLBACK:
            return QStringLiteral(
                       "O banco de dados %1 ficou com uma gravação interrompida pela metade (o "
                       "arquivo \"%2-journal\" ao lado dele). O Zelvaro só lê o banco de dados e "
                       "não pode desfazê-la nem ler o arquivo assim; copie de novo o banco de "
                       "dados completo")
                .arg(fileName, name);
        case SQLITE_BUSY:
        case SQLITE_BUSY_RECOVERY:
        case SQLITE_BUSY_SNAPSHOT:
        case SQLITE_LOCKED:
            return QStringLiteral(
                       "O banco de dados %1 está sendo gravado por outro programa; "
                       "tente de novo quando a gravação terminar")
                .arg(fileName);
        default:
            break;
    }
    // A WAL database that a read-only reader cannot open: its "-shm" index
    // is missing and cannot be made in a folder without write permission.
    const int primary = rc & 0xFF;
    if (primary == SQLITE_INTERRUPT && budgetSpent) {
        return QStringLiteral(
                   "A consulta ao banco de dados %1 passou do limite de trabalho de uma consulta "
                   "e foi interrompida: o arquivo tem uma tabela ou um índice que não termina. "
                   "Confira o banco de dados")
            .arg(fileName);
    }
    if ((primary == SQLITE_CANTOPEN || primary == SQLITE_READONLY) && isWalDatabase(db)) {
        return QStringLiteral(
                   "O banco de dados %1 está no modo WAL e não pode ser lido só para leitura "
                   "nesta pasta: falta o arquivo \"%2-shm\" e não há permissão de gravação na "
                   "pasta para criá-lo (%3). Grave o banco de dados no modo de diário comum "
                   "(PRAGMA journal_mode = DELETE) ou dê permissão de gravação na pasta")
            .arg(fileName, name, engine);
    }
    if (primary == SQLITE_READONLY) {
        return QStringLiteral(
                   "O banco de dados %1 precisa de uma gravação para ser lido, e o "
                   "Zelvaro só lê o banco de dados (%2)")
            .arg(fileName, engine);
    }
    return QString();
}

namespace {

// A database that could not be opened, and why.
Error cannotOpen(const QString &fileName, const QString &why) {
    return Error(
        QStringLiteral("Não foi possível abrir o banco de dados %1: %2").arg(fileName, why));
}

// The default file system of SQLite under another name, taking paths up to
// the system's limit (PATH_MAX) where the default takes 512 bytes: a legal
// Linux path of 651 bytes then opens. Every operation is the default's own;
// only the room for a name differs (the default sizes its buffers by what
// the caller passes, and the core sizes them by this limit).
constexpr int kLongPathLimit = 4096;
constexpr const char *kLongPathVfs = "zlv-longpath";

const char *longPathVfs() {
    static sqlite3_vfs wrapper = [] {
        sqlite3_vfs v{};
        if (const sqlite3_vfs *base = sqlite3_vfs_find(nullptr)) {
            v = *base;
            v.zName = kLongPathVfs;
            v.pNext = nullptr;
            v.mxPathname = std::max(base->mxPathname, kLongPathLimit);
            sqlite3_vfs_register(&v, 0);
        }
        return v;
    }();
    return wrapper.zName ? kLongPathVfs : nullptr;
}

}  // namespace

sqlite3 *Connection::State::openHandle(FileIdentity *opened) {
    files::guardSqliteOpens();
    // The engine refuses a path, in bytes and with links resolved, that leaves
    // no room for its "-journal" name within its limit for file names; a
    // longer one (up to the system's limit) goes through our wider file system.
    const sqlite3_vfs *vfs = sqlite3_vfs_find(nullptr);
    const QByteArray resolved = QFile::encodeName(QFileInfo(fileName).canonicalFilePath());
    const qsizetype length = std::max(nativePath.size(), resolved.size());
    const char *vfsName = nullptr;
    if (vfs && length > vfs->mxPathname - 8) vfsName = longPathVfs();
    if (vfsName) vfs = sqlite3_vfs_find(vfsName);
    const qsizetype longest = (vfs ? vfs->mxPathname : 512) - 8;
    if (length > longest) {
        throw Error(QStringLiteral("O caminho do banco de dados é longo demais (%1 bytes; o "
                                   "limite é %2): %3. Coloque o banco de dados numa pasta de "
                                   "caminho mais curto")
                        .arg(length)
                        .arg(longest)
                        .arg(fileName));
    }
    // Only a regular file, as the descriptor SQLite reads says: a FIFO or a
    // device at the path would stall the engine's open. The file is never
    // opened beside SQLite, which may hold read locks on it for other
    // connections of this process: closing any descriptor of the file
    // would drop them all.
    auto exists = [&] {
        struct stat link {};
        return ::lstat(nativePath.constData(), &link) == 0;
    };
    if (!exists()) throw Error(QStringLiteral("Banco de dados não encontrado: %1").arg(fileName));
    const QString what = QStringLiteral("O banco de dados");
    struct stat before {};
    const bool found = ::stat(nativePath.constData(), &before) == 0;
    if (!found || !S_ISREG(before.st_mode)) {
        throw Error(
            files::unreadableReason(true, found, before, found ? 0 : errno, what, fileName));
    }
    // Read-only: the program never writes. The path goes in as a
    // percent-encoded file URI so that no character of it can be read as a
    // URI option.
    const QByteArray uri = QUrl::fromLocalFile(fileName).toEncoded() + "?mode=ro";
    sqlite3 *handle = nullptr;
    // NOMUTEX: the connection is used from the GUI thread only, so SQLite
    // need not lock it around every call (each column read is one).
    FileIdentity now;
    int rc = SQLITE_OK;
    {
        const files::EngineOpen engine;
        rc = sqlite3_open_v2(uri.constData(), &handle,
                             SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, vfsName);
        // What the engine opened (swapped in since the look above, maybe),
        // or, when it took a descriptor it already held, what was there.
        const QString unreadable =
            engine.seen() ? files::unreadableReason(exists(), engine.opened(), engine.status(),
                                                    engine.error(), what, fileName)
                          : QString();
        if (!unreadable.isEmpty()) {
            sqlite3_close_v2(handle);
            throw Error(unreadable);
        }
        identityOf(engine.opened() ? engine.status() : before, &now);
    }
    if (rc != SQLITE_OK) {
        sqlite3 *held = db;
        db = handle;
        const QString msg =
            handle ? errorText(sqlite3_extended_errcode(handle)) : QStringLiteral("sem memória");
        db = held;
        sqlite3_close_v2(handle);
        throw cannotOpen(fileName, msg);
    }
    sqlite3_extended_result_codes(handle, 1);
    try {
        Connection::registerExtensions(handle);
    } catch (...) {
        sqlite3_close_v2(handle);
        throw;
    }
    // query_only: a second guard, besides the read-only open, that no
    // statement of ours can write; it reads nothing of the file. The sizes
    // that follow read its schema, so a file that cannot be read yet (a
    // write interrupted, a journal left) is said by the statements that need
    // it, with their own messages.
    const int set = sqlite3_exec(handle, "PRAGMA query_only = 1", nullptr, nullptr, nullptr);
    if (set != SQLITE_OK) {
        sqlite3_close_v2(handle);
        throw cannotOpen(fileName, QString::fromUtf8(sqlite3_errstr(set)));
    }
    sqlite3_exec(handle, "PRAGMA cache_size = -16000; PRAGMA temp_store = MEMORY;", nullptr,
                 nullptr, nullptr);
    // A writer's commit holds the file for a moment; wait that long rather
    // than fail the search.
    sqlite3_busy_timeout(handle, 250);
    // Every statement's work is bounded (see kStatementBudget), and so is
    // any one value it makes.
    sqlite3_progress_handler(handle, kProgressPeriod, &State::onProgress, this);
    sqlite3_limit(handle, SQLITE_LIMIT_LENGTH, kMaxValueBytes);
    *opened = now;
    return handle;
}

int Connection::State::onProgress(void *self) {
    auto *s = static_cast<State *>(self);
    if (--s->budgetLeft >= 0) return 0;
    if (!s->budgetSpent) {
        qWarning().noquote() << QStringLiteral(
                                    "Consulta interrompida: passou de %1 passos no banco de "
                                    "dados %2")
                                    .arg(kStatementBudget)
                                    .arg(s->fileName);
    }
    s->budgetSpent = true;
    return 1;
}

QString Connection::State::checkFile(sqlite3 *handle) {
    // A file that is not a database, or a database of something else, is
    // refused now; a single missing table is reported when a screen needs it
    // (and by health()).
    QString why;
    sqlite3 *held = db;
    db = handle;  // errorText and explain read the handle's messages
    try {
        const SchemaReport report = checkSchema(handle);
        if (!report.views.isEmpty()) {
            why = QStringLiteral("O banco de dados %1 não tem a forma esperada: %2")
                      .arg(fileName, report.views.join(QStringLiteral("; ")));
        } else if (report.found == 0) {
            why = QStringLiteral("O arquivo %1 não é um banco de dados de endereços do Zelvaro")
                      .arg(fileName);
        } else if (!passPhrase.isEmpty()) {
            why = passPhraseProblem(handle, passPhrase, fileName);
        }
    } catch (const Error &) {
        const int rc = sqlite3_extended_errcode(handle);
        const QString explained = explain(rc, QString::fromUtf8(sqlite3_errmsg(handle)));
        why = !explained.isEmpty() ? explained : cannotOpen(fileName, errorText(rc)).message();
    }
    db = held;
    return why;
}

void Connection::State::takeFile() {
    FileIdentity now;
    if (!db && identify(nativePath, &now) && now == refused && !refusedWhy.isEmpty())
        throw Error(refusedWhy);
    sqlite3 *fresh = openHandle(&now);
    startStatement();
    // The same file again (the handle was closed while idle): already checked.
    const bool known = !identity.isEmpty() && now == identity;
    const QString why = known ? QString() : checkFile(fresh);
    if (why.isEmpty()) {
        closeHandle();
        db = fresh;
        identity = now;
        identityKey = nativePath + '\0' + QByteArray::number(now.device) + ':' +
                      QByteArray::number(now.inode) + ':' + QByteArray::number(now.size) + ':' +
                      QByteArray::number(now.modifiedSec) + '.' +
                      QByteArray::number(now.modifiedNsec);
        refused = {};
        refusedWhy.clear();
        ++generation;
        wal = headerSaysWal(db);
        return;
    }
    sqlite3_close_v2(fresh);
    // The file at the path is what is served: a refused one is said (a 503
    // from the service) until a sound file takes its place, never read.
    if (!identity.isEmpty() && (now != refused || refusedWhy != why))
        qWarning().noquote() << QStringLiteral("Banco de dados recusado: %1").arg(why);
    closeHandle();
    refused = now;
    refusedWhy = why;
    throw Error(why);
}

void Connection::State::noteChanges() {
    if (!db) return;
    if (!lookAtFile &&
        sqlite3_prepare_v3(db, "PRAGMA schema_version", -1, SQLITE_PREPARE_PERSISTENT, &lookAtFile,
                           nullptr) != SQLITE_OK) {
        sqlite3_finalize(lookAtFile);
        lookAtFile = nullptr;
        return;
    }
    startStatement();
    const int rc = sqlite3_step(lookAtFile);
    sqlite3_reset(lookAtFile);
    // A file that cannot be read now is said by the statements that follow.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return;
    unsigned int version = 0;
    if (sqlite3_file_control(db, "main", SQLITE_FCNTL_DATA_VERSION, &version) != SQLITE_OK) return;
    if (static_cast<qint64>(version) == dataVersion) return;
    if (dataVersion >= 0) ++generation;
    dataVersion = version;
    // Bytes 24-27: the change counter every commit outside WAL mode moves.
    // Read under the read lock, so it names the content the handle reads.
    unsigned char header[28] = {};
    readHeader(db, header);
    contentKey =
        identityKey + '#' + QByteArray(reinterpret_cast<const char *>(header + 24), 4).toHex();
}

void Connection::State::endHeld() {
    if (heldRead && db && !sqlite3_get_autocommit(db))
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    heldRead = false;
}

void Connection::State::ensureCurrent() {
    if (db) {
        // A file that has gone is still read through the open handle until no
        // query needs it; a different file at the path is taken now, when it
        // passes the checks.
        FileIdentity now;
        if (!identify(nativePath, &now) || now == identity) return;
    }
    takeFile();
}

void Connection::State::startStatement() {
    budgetLeft = kStatementBudget / kProgressPeriod;
    budgetSpent = false;
}

void Connection::State::release(const std::shared_ptr<State> &self) {
    if (openQueries > 0) --openQueries;
    if (openQueries > 0 || !db) return;
    if (!QCoreApplication::instance()) {
        closeHandle();
        return;
    }
    scheduleIdle(self);
}

void Connection::State::scheduleIdle(const std::shared_ptr<State> &self) {
    if (idlePending) return;
    idlePending = true;
    std::weak_ptr<State> weak = self;
    // Qt owns and deletes the queued call; the analyzer cannot follow that.
#ifndef __clang_analyzer__
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [weak] {
            if (auto state = weak.lock()) state->idle();
        },
        Qt::QueuedConnection);
#endif
}

void Connection::State::idle() {
    idlePending = false;
    if (db && !sqlite3_get_autocommit(db)) sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    if (openQueries == 0) closeHandle();
}

int compareNames(const QString &a, const QString &b) {
    const QByteArray ua = a.toUtf8(), ub = b.toUtf8();
    return collateNames(nullptr, ua.size(), ua.constData(), ub.size(), ub.constData());
}

Connection::Connection() : m_state(std::make_shared<State>()) {}

Connection::~Connection() {
    close();
}

void Connection::registerExtensions(sqlite3 *db) {
    int rc = sqlite3_create_collation_v2(db, "PTBR", SQLITE_UTF8, nullptr, collateNames, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_create_function_v2(db, "CStr", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                        sqlCStr, nullptr, nullptr, nullptr);
    }
    if (rc != SQLITE_OK) {
        throw Error(QStringLiteral("Não foi possível registrar no SQLite a comparação de "
                                   "nomes do programa: %1")
                        .arg(QString::fromUtf8(sqlite3_errstr(rc))));
    }
}

void Connection::openDataLink(const QString &udlPath) {
    const DataLink link = readDataLink(udlPath);
    if (isAccessProvider(link.provider) && !accessOpener()) {
        throw Error(QStringLiteral("O banco de dados Access indicado em %1 precisa primeiro ser "
                                   "convertido para o formato SQLite do Zelvaro (provedor %2)")
                        .arg(udlPath, link.provider.trimmed()));
    }
    open(resolveDataLink(link, udlPath));
}

void Connection::open(const ResolvedDataLink &link) {
    if (link.kind == ResolvedDataLink::Kind::Access) {
        if (!accessOpener()) {
            throw Error(
                QStringLiteral("O banco de dados Access indicado em %1 precisa primeiro ser "
                               "convertido para o formato SQLite do Zelvaro")
                    .arg(link.udl));
        }
        openFile(accessOpener()(link.database));
        return;
    }
    openFile(link.database);
}

void Connection::setPassPhrase(const QString &passPhrase) {
    m_state->passPhrase = passPhrase;
}

QString Connection::health() {
    if (!isOpen()) return QStringLiteral("Não há conexão com o banco de dados");
    State &s = *m_state;
    try {
        // The service's request holds a read transaction that has looked at
        // the file already; anyone else's look is this one.
        std::optional<ReadTransaction> read;
        if (!s.heldRead || !s.db || sqlite3_get_autocommit(s.db)) read.emplace(*this);
        sqlite3 *db = handle();
        // The schema and the pass phrase are checked once per state of the
        // data (a file that cannot be taken says so above, every time).
        if (s.healthGeneration == s.generation) return s.healthProblem;
        s.healthProblem = s.schemaAndPassPhraseProblem(db);
        s.healthGeneration = s.generation;
        return s.healthProblem;
    } catch (const Error &e) {
        return e.message();
    }
}

QString Connection::State::schemaAndPassPhraseProblem(sqlite3 *db) const {
    const SchemaReport report = checkSchema(db);
    QStringList problems = report.views + report.problems;
    if (!report.missing.isEmpty()) {
        problems << QStringLiteral("faltam as tabelas %1")
                        .arg(report.missing.join(QStringLiteral(", ")));
    }
    if (!problems.isEmpty()) {
        return QStringLiteral("O banco de dados %1 não pode responder: %2")
            .arg(fileName, problems.join(QStringLiteral("; ")));
    }
    return passPhrase.isEmpty() ? QString() : passPhraseProblem(db, passPhrase, fileName);
}

void Connection::setAccessOpener(AccessOpener opener) {
    accessOpener() = std::move(opener);
}

void Connection::openFile(const QString &dbPath) {
    close();
    State &s = *m_state;
    s.fileName = QFileInfo(dbPath).absoluteFilePath();
    s.nativePath = QFile::encodeName(s.fileName);
    try {
        s.takeFile();
    } catch (...) {
        close();
        throw;
    }
}

void Connection::close() {
    m_state->closeHandle();
    m_state->identity = {};
    m_state->refused = {};
    m_state->refusedWhy.clear();
    m_state->fileName.clear();
    m_state->nativePath.clear();
}

bool Connection::isOpen() const {
    return !m_state->fileName.isEmpty();
}

bool Connection::isConnected() const {
    return m_state->db != nullptr;
}

sqlite3 *Connection::handle() const {
    if (!isOpen()) return nullptr;
    if (!m_state->db) m_state->takeFile();
    // Whoever runs statements on the raw handle gets a statement's budget.
    m_state->startStatement();
    return m_state->db;
}

QString Connection::fileName() const {
    return m_state->fileName;
}

quint64 Connection::fileGeneration() const {
    return m_state->generation;
}

bool Connection::fileShowsEveryChange() const {
    return m_state->db && !m_state->wal;
}

QByteArray Connection::fileIdentity() const {
    return m_state->identityKey;
}

QByteArray Connection::contentKey() const {
    return m_state->contentKey;
}

bool Connection::hasStreetTrigrams() const {
    sqlite3 *db = handle();
    if (!db || !sqlite3_compileoption_used("ENABLE_FTS5")) return false;
    sqlite3_stmt *st = nullptr;
    bool found = false;
    // Ours only: an FTS5 trigram table of that name, not a table of another
    // tool's that happens to be called so.
    if (sqlite3_prepare_v2(db,
                           "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1 "
                           "AND sql LIKE '%fts5%' AND sql LIKE '%trigram%'",
                           -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, sql::kStreetTrigramTable, -1, SQLITE_STATIC);
        found = sqlite3_step(st) == SQLITE_ROW;
    }
    sqlite3_finalize(st);
    return found;
}

bool Connection::streetNamesMayMatch(const QString &typed) const {
    if (!sql::usesStreetTrigrams(typed) || !hasStreetTrigrams()) return true;
    const QByteArray pattern = sql::streetNamePattern(typed).toString().toUtf8();
    sqlite3_stmt *st = nullptr;
    bool may = true;
    if (sqlite3_prepare_v2(handle(), sql::kStreetTrigramProbe, -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, pattern.constData(), int(pattern.size()), SQLITE_STATIC);
        may = sqlite3_step(st) != SQLITE_ROW || sqlite3_column_int(st, 0) != 0;
    }
    sqlite3_finalize(st);
    return may;
}

QString Connection::lastError() const {
    return m_state->db ? QString::fromUtf8(sqlite3_errmsg(m_state->db)) : QString();
}

QString Connection::errorText(int resultCode) const {
    return m_state->errorText(resultCode);
}

Connection::Use Connection::use() {
    ++m_state->openQueries;
    Use u;
    u.m_state = m_state;
    return u;
}

namespace {
// The read lock on a file is one for the whole process (SQLite's unix file
// layer shares it among the connections of the process), so a writer that
// updates the file in place (not by rename) gets it only at a moment when
// no thread holds a transaction. A held transaction lasts at most kMaxHold;
// the first to reach that opens a gate for every thread: for kGap, each
// request reads in a transaction of its own, and a thread without requests
// ends its hold when it goes idle (within 40 ms), so the lock falls free
// between requests as it does without holding.
constexpr auto kMaxHold = std::chrono::milliseconds(500);
constexpr auto kGap = std::chrono::milliseconds(60);
std::atomic<std::chrono::steady_clock::rep> gateOpenUntil{0};
}  // namespace

Connection::ReadTransaction::ReadTransaction(Connection &connection, Span span) {
    if (!connection.isOpen()) return;
    State &s = *connection.m_state;
    if (span == Span::Held) {
        // The request's one look at the file: while the path names the file
        // the handle reads, the transaction held since the last request
        // goes on (nothing can have committed to the file under its read
        // lock); another file there ends it and is opened anew.
        const auto now = std::chrono::steady_clock::now();
        bool gate = now.time_since_epoch().count() < gateOpenUntil.load(std::memory_order_relaxed);
        if (s.db) {
            FileIdentity at;
            const bool same = !identify(s.nativePath, &at) || at == s.identity;
            const bool inside = s.heldRead && !sqlite3_get_autocommit(s.db);
            const bool due = inside && now - s.heldSince >= kMaxHold;
            if (same && inside && !due && !gate) return;
            if (due && !gate) {
                gateOpenUntil.store((now + kGap).time_since_epoch().count(),
                                    std::memory_order_relaxed);
                gate = true;
            }
            s.endHeld();
            if (!same) s.takeFile();
        }
        if (!s.db) s.takeFile();
        if (sqlite3_exec(s.db, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return;
        s.noteChanges();
        // A WAL file takes commits beside a reader, unseen by the look at
        // the file: its transaction ends with the request, as every one
        // does while the gate is open.
        if (s.wal || gate) {
            m_began = true;
            m_state = connection.m_state;
        } else {
            s.heldRead = true;
            s.heldSince = now;
        }
        return;
    }
    s.endHeld();
    if (s.db && !sqlite3_get_autocommit(s.db)) return;  // one is under way
    s.ensureCurrent();
    m_began = sqlite3_exec(s.db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (!m_began) return;
    m_state = connection.m_state;
    s.noteChanges();
}

Connection::ReadTransaction::~ReadTransaction() {
    if (!m_began) return;
    if (auto state = m_state.lock()) {
        if (state->db && !sqlite3_get_autocommit(state->db))
            sqlite3_exec(state->db, "COMMIT", nullptr, nullptr, nullptr);
    }
}

void Connection::endHeldRead() {
    m_state->endHeld();
}

void Connection::endActionRead() {
    State &s = *m_state;
    s.endHeld();
    if (s.db && !sqlite3_get_autocommit(s.db))
        sqlite3_exec(s.db, "COMMIT", nullptr, nullptr, nullptr);
}

Connection::Use &Connection::Use::operator=(Use &&other) noexcept {
    if (this != &other) {
        release();
        m_state = std::move(other.m_state);
        other.m_state.reset();
    }
    return *this;
}

void Connection::Use::release() {
    if (auto state = m_state.lock()) state->release(state);
    m_state.reset();
}

void Connection::beginRead() {
    State &s = *m_state;
    if (!isOpen()) throw Error(QStringLiteral("Não há conexão com o banco de dados"));
    // The statements one handler runs share one read transaction, which ends
    // when control is back in the event loop: one lock, one look at the file
    // (replaced?) and at its header and journal for all of them, and one
    // state of the file behind all their rows.
    if (!s.db || sqlite3_get_autocommit(s.db)) {
        s.ensureCurrent();
        if (QCoreApplication::instance()) {
            sqlite3_exec(s.db, "BEGIN", nullptr, nullptr, nullptr);
            s.scheduleIdle(m_state);
        }
    }
}

sqlite3_stmt *Connection::ownStatement(const QString &text) {
    beginRead();
    m_state->startStatement();
    const QByteArray utf8 = text.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    const int rc = sqlite3_prepare_v3(m_state->db, utf8.constData(), utf8.size(),
                                      SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_finalize(stmt);
        throw Error(m_state->errorText(rc));
    }
    if (!stmt) throw Error(QStringLiteral("Consulta vazia"));
    return stmt;
}

Connection::Statement Connection::statement(const QString &text) {
    State &s = *m_state;
    beginRead();
    s.startStatement();
    auto it = s.statements.find(text);
    if (it == s.statements.end()) {
        if (s.statements.size() >= kMaxCachedStatements) {
            auto oldest = s.statements.begin();
            for (auto i = s.statements.begin(); i != s.statements.end(); ++i) {
                if (i->lastUse < oldest->lastUse) oldest = i;
            }
            sqlite3_finalize(oldest->stmt);
            s.statements.erase(oldest);
        }
        const QByteArray utf8 = text.toUtf8();
        State::Cached c;
        const int rc = sqlite3_prepare_v3(s.db, utf8.constData(), utf8.size(),
                                          SQLITE_PREPARE_PERSISTENT, &c.stmt, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(c.stmt);
            throw Error(s.errorText(rc));
        }
        if (!c.stmt) throw Error(QStringLiteral("Consulta vazia"));
        for (int col = 0; col < sqlite3_column_count(c.stmt); ++col) {
            c.columns << QString::fromUtf8(sqlite3_column_name(c.stmt, col));
        }
        it = s.statements.insert(text, c);
    }
    it->lastUse = ++s.useClock;
    return {it->stmt, it->columns};
}

Connection *sharedConnection() {
    return g_shared;
}
void setSharedConnection(Connection *connection) {
    g_shared = connection;
}

QString passPhraseProblem(sqlite3 *db, const QString &passPhrase, const QString &fileName) {
    // The first few stored CEPs of each table that has them; a missing table
    // is left to the screens that need it.
    static const char *const kSamples[] = {
        "SELECT CEP FROM LOG_LOCALIDADE WHERE CEP IS NOT NULL AND CEP <> '' LIMIT 4",
        "SELECT CEP FROM LOG_LOGRADOURO WHERE CEP IS NOT NULL AND CEP <> '' LIMIT 4",
        "SELECT CEP FROM LOG_GRANDE_USUARIO WHERE CEP IS NOT NULL AND CEP <> '' LIMIT 4",
        "SELECT CEP FROM LOG_UNID_OPER WHERE CEP IS NOT NULL AND CEP <> '' LIMIT 4",
        "SELECT CEP FROM LOG_CPC WHERE CEP IS NOT NULL AND CEP <> '' LIMIT 4",
    };
    CipherComponent cipher;
    int sampled = 0, digits = 0;
    for (const char *sql : kSamples) {
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
            sqlite3_finalize(st);
            continue;
        }
        while (sqlite3_step(st) == SQLITE_ROW) {
            const auto *raw = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
            const QString plain = cipher.decrypt(passPhrase, QString::fromUtf8(raw ? raw : ""));
            ++sampled;
            bool allDigits = plain.size() == 8;
            for (QChar c : plain)
                allDigits = allDigits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
            if (allDigits) ++digits;
        }
        sqlite3_finalize(st);
    }
    // Under a wrong phrase a stored CEP comes out as eight digits about once
    // in 10^11 tries; under the right one every CEP does, so one is proof
    // enough and a damaged value or two does not stop the program.
    if (sampled > 0 && digits == 0) {
        return (QStringLiteral("A senha dos CEPs (PassPhrase em ZLVE.ini) não corresponde a "
                               "este banco de dados: nenhum dos %1 CEPs conferidos em %2 se "
                               "decifra em oito dígitos. Use o ZLVE.ini que veio com o banco "
                               "de dados")
                    .arg(sampled)
                    .arg(fileName));
    }
    return QString();
}

void verifyPassPhrase(Connection &connection, const QString &passPhrase) {
    sqlite3 *db = connection.handle();
    if (!db) return;
    const QString problem = passPhraseProblem(db, passPhrase, connection.fileName());
    if (!problem.isEmpty()) throw Error(problem);
}

Settings openAddressDatabase(Connection &connection, const QString &udlPath,
                             const QString &settingsPath) {
    // The data link first: a missing one is what the user is told of, not
    // the settings that would be read beside it.
    const DataLink written = readDataLink(udlPath);
    files::refuseOrWarn(files::othersCanChange(udlPath) + files::othersCanChange(settingsPath));
    Settings s = Settings::load(settingsPath);
    MontarTabelaChave(s.codeTable);
    setSettings(s);
    // A pass phrase that does not fit would show every CEP as noise: it is
    // checked on this file and on every file that replaces it.
    connection.setPassPhrase(s.passPhrase);
    connection.open(resolveDataLink(written, udlPath));
    return s;
}

}  // namespace zlv

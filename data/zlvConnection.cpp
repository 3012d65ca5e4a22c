// The read-only SQLite connection, our collation and our SQL functions.
#include "zlvConnection.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QUrl>
#include <algorithm>

#include "zlvChaveCEP.h"
#include "zlvCollation.h"
#include "zlvCripto.h"
#include "zlvError.h"
#include "zlvStatements.h"
#include "zlvUdl.h"

namespace zlv {

namespace {

Connection *g_shared = nullptr;

Connection::AccessOpener &accessOpener() {
    static Connection::AccessOpener opener;
    return opener;
}

bool isWindowsAbsolute(const QString &path) {
    return (path.size() >= 3 && path[0].isLetter() && path[1] == QLatin1Char(':') &&
            path[2] == QLatin1Char('/')) ||
           path.startsWith(QLatin1String("//"));
}

// The Access file a data link names. A path written on another machine (a
// Windows drive or share, a folder that is not here) falls back to the file
// of that name beside the data-link file.
QString accessSource(const QString &udlPath, const QString &written) {
    QString source = written;
    source.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QDir udlDir = QFileInfo(udlPath).absoluteDir();
    const bool foreign = isWindowsAbsolute(source);
    QString asWritten =
        (foreign || !QDir::isRelativePath(source)) ? source : udlDir.filePath(source);
    if (!foreign && QFileInfo::exists(asWritten)) return asWritten;
    QString beside = udlDir.filePath(source.section(QLatin1Char('/'), -1));
    if (QFileInfo::exists(beside)) return beside;
    if (QDir::cleanPath(beside) == QDir::cleanPath(asWritten)) {
        throw Error(QStringLiteral("Banco de dados Access não encontrado: %1").arg(asWritten));
    }
    throw Error(QStringLiteral("Banco de dados Access não encontrado: nem em %1 (como indica %2) "
                               "nem em %3")
                    .arg(written, udlPath, beside));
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

const char *const kTables[] = {
    "LOG_FAIXA_UF",     "LOG_LOCALIDADE", "LOG_BAIRRO",   "LOG_LOGRADOURO", "LOG_GRANDE_USUARIO",
    "LOG_UNID_OPER",    "LOG_FAIXA_UOP",  "LOG_CPC",      "LOG_FAIXA_CPC",  "LOG_FAIXA_LOCALIDADE",
    "LOG_FAIXA_BAIRRO", "log_tipo_Logr",  "log_controle",
};

// What tells one file from another at the same path: a file renamed over it
// has another inode, one overwritten in place another size or time.
struct FileIdentity {
    qint64 device = 0, inode = 0, size = 0, modifiedSec = 0, modifiedNsec = 0;
    bool operator==(const FileIdentity &o) const {
        return device == o.device && inode == o.inode && size == o.size &&
               modifiedSec == o.modifiedSec && modifiedNsec == o.modifiedNsec;
    }
    bool operator!=(const FileIdentity &o) const { return !(*this == o); }
};

bool identify(const QByteArray &path, FileIdentity *out) {
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) return false;
    out->device = static_cast<qint64>(st.st_dev);
    out->inode = static_cast<qint64>(st.st_ino);
    out->size = static_cast<qint64>(st.st_size);
    out->modifiedSec = static_cast<qint64>(st.st_mtim.tv_sec);
    out->modifiedNsec = static_cast<qint64>(st.st_mtim.tv_nsec);
    return true;
}

// Whether the file's header says it is in WAL mode (read and write format 2).
bool isWalDatabase(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray header = f.read(20);
    return header.size() == 20 && header.startsWith("SQLite format 3") && header[18] == 2;
}

// Statements kept prepared per open handle; street follow-up statements carry
// their numbers in the text, so the oldest are dropped past this many.
constexpr int kMaxCachedStatements = 64;

}  // namespace

struct Connection::State {
    sqlite3 *db = nullptr;
    QString fileName;        // absolute path; empty when no database is open
    QByteArray nativePath;   // the same, as the file system names it
    FileIdentity identity;   // of the file the handle was opened on
    QByteArray identityKey;  // the same with the path, as bytes (fileIdentity())
    int openQueries = 0;
    bool idlePending = false;
    struct Cached {
        sqlite3_stmt *stmt = nullptr;
        QStringList columns;
        quint64 lastUse = 0;
    };
    QHash<QString, Cached> statements;
    quint64 useClock = 0;

    ~State() { closeHandle(); }

    void closeHandle() {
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
    // The explanation for the states of the file that a read-only reader
    // cannot deal with; empty for other errors.
    QString explain(int rc, const QString &engine) const;
    void openHandle();
    void ensureCurrent();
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
    if ((primary == SQLITE_CANTOPEN || primary == SQLITE_READONLY) && isWalDatabase(fileName)) {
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

void Connection::State::openHandle() {
    closeHandle();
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
    FileIdentity now;
    if (!identify(nativePath, &now)) {
        throw Error(QStringLiteral("Banco de dados não encontrado: %1").arg(fileName));
    }
    // Read-only: the program never writes. The path goes in as a
    // percent-encoded file URI so that no character of it can be read as a
    // URI option.
    const QByteArray uri = QUrl::fromLocalFile(fileName).toEncoded() + "?mode=ro";
    sqlite3 *handle = nullptr;
    // NOMUTEX: the connection is used from the GUI thread only, so SQLite
    // need not lock it around every call (each column read is one).
    const int rc =
        sqlite3_open_v2(uri.constData(), &handle,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, vfsName);
    if (rc != SQLITE_OK) {
        db = handle;
        const QString msg =
            handle ? errorText(sqlite3_extended_errcode(handle)) : QStringLiteral("sem memória");
        db = nullptr;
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
    db = handle;
    identityKey = nativePath + '\0' + QByteArray::number(now.device) + ':' +
                  QByteArray::number(now.inode) + ':' + QByteArray::number(now.size) + ':' +
                  QByteArray::number(now.modifiedSec) + '.' + QByteArray::number(now.modifiedNsec);
    identity = now;
}

void Connection::State::ensureCurrent() {
    if (db) {
        // A file that has gone is still read through the open handle until no
        // query needs it; a different file at the path is read anew now.
        FileIdentity now;
        if (identify(nativePath, &now) && now != identity) closeHandle();
    }
    if (!db) openHandle();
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
    const QString provider = link.provider.trimmed();
    if (provider.isEmpty()) {
        throw Error(
            QStringLiteral("O arquivo de vínculo de dados %1 não informa o provedor (Provider)")
                .arg(udlPath));
    }
    if (provider.startsWith(QLatin1String("Microsoft.Jet.OLEDB"), Qt::CaseInsensitive) ||
        provider.startsWith(QLatin1String("Microsoft.ACE.OLEDB"), Qt::CaseInsensitive)) {
        if (!accessOpener()) {
            throw Error(
                QStringLiteral("O banco de dados Access indicado em %1 precisa primeiro ser "
                               "convertido para o formato SQLite do Zelvaro (provedor %2)")
                    .arg(udlPath, provider));
        }
        const QString written = link.dataSource.trimmed();
        if (written.isEmpty()) {
            throw Error(
                QStringLiteral(
                    "O arquivo de vínculo de dados %1 não informa o banco de dados (Data Source)")
                    .arg(udlPath));
        }
        openFile(accessOpener()(accessSource(udlPath, written)));
        return;
    }
    if (provider.compare(QLatin1String("SQLite"), Qt::CaseInsensitive) != 0) {
        throw Error(QStringLiteral("Provedor de dados não suportado: %1").arg(provider));
    }
    const QString source = sqliteDataSourcePath(udlPath, link);
    if (source.isEmpty()) {
        throw Error(
            QStringLiteral(
                "O arquivo de vínculo de dados %1 não informa o banco de dados (Data Source)")
                .arg(udlPath));
    }
    openFile(source);
}

void Connection::setAccessOpener(AccessOpener opener) {
    accessOpener() = std::move(opener);
}

void Connection::openFile(const QString &dbPath) {
    close();
    const QFileInfo info(dbPath);
    if (!info.exists()) {
        throw Error(QStringLiteral("Banco de dados não encontrado: %1").arg(dbPath));
    }
    if (!info.isFile()) {
        throw Error(QStringLiteral("O banco de dados %1 não é um arquivo").arg(dbPath));
    }
    State &s = *m_state;
    s.fileName = info.absoluteFilePath();
    s.nativePath = QFile::encodeName(s.fileName);
    try {
        s.openHandle();
    } catch (...) {
        close();
        throw;
    }

    // A file that is not a database, or a database of something else, is
    // refused now; a single missing table is reported when a screen needs it.
    sqlite3 *db = s.db;
    sqlite3_stmt *stmt = nullptr;
    int found = 0;
    QString failure;
    int rc = sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1,
                                &stmt, nullptr);
    if (rc == SQLITE_OK) {
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            const char *name = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
            for (const char *t : kTables) {
                if (name && sqlite3_stricmp(name, t) == 0) ++found;
            }
        }
    }
    if (rc != SQLITE_DONE) failure = s.errorText(rc);
    const bool explained =
        !failure.isEmpty() && !s.explain(rc, QString::fromUtf8(sqlite3_errmsg(db))).isEmpty();
    sqlite3_finalize(stmt);
    if (!failure.isEmpty()) {
        close();
        if (explained) throw Error(failure);
        throw cannotOpen(dbPath, failure);
    }
    if (found == 0) {
        close();
        throw Error(QStringLiteral("O arquivo %1 não é um banco de dados de endereços do Zelvaro")
                        .arg(dbPath));
    }
}

void Connection::close() {
    m_state->closeHandle();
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
    if (!m_state->db) m_state->openHandle();
    return m_state->db;
}

QString Connection::fileName() const {
    return m_state->fileName;
}

QByteArray Connection::fileIdentity() const {
    return m_state->identityKey;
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

Connection::ReadTransaction::ReadTransaction(Connection &connection) {
    if (!connection.isOpen()) return;
    State &s = *connection.m_state;
    if (s.db && !sqlite3_get_autocommit(s.db)) return;  // one is under way
    s.ensureCurrent();
    m_began = sqlite3_exec(s.db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (m_began) m_state = connection.m_state;
}

Connection::ReadTransaction::~ReadTransaction() {
    if (!m_began) return;
    if (auto state = m_state.lock()) {
        if (state->db && !sqlite3_get_autocommit(state->db))
            sqlite3_exec(state->db, "COMMIT", nullptr, nullptr, nullptr);
    }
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

void verifyPassPhrase(Connection &connection, const QString &passPhrase) {
    sqlite3 *db = connection.handle();
    if (!db) return;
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
        throw Error(QStringLiteral("A senha dos CEPs (PassPhrase em ZLVE.ini) não corresponde a "
                                   "este banco de dados: nenhum dos %1 CEPs conferidos em %2 se "
                                   "decifra em oito dígitos. Use o ZLVE.ini que veio com o banco "
                                   "de dados")
                        .arg(sampled)
                        .arg(connection.fileName()));
    }
}

Settings openAddressDatabase(Connection &connection, const QString &udlPath,
                             const QString &settingsPath) {
    Settings s = Settings::load(settingsPath);
    MontarTabelaChave(s.codeTable);
    setSettings(s);
    connection.openDataLink(udlPath);
    // A pass phrase that does not fit would show every CEP as noise.
    verifyPassPhrase(connection, s.passPhrase);
    return s;
}

}  // namespace zlv

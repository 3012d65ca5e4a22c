// The read-only SQLite connection, our collation and our SQL functions.
#include "zlvConnection.h"

#include <sqlite3.h>

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QUrl>
#include <cstring>

#include "zlvCollation.h"
#include "zlvError.h"
#include "zlvUdl.h"

namespace zlv {

namespace {

Connection *g_shared = nullptr;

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

}  // namespace

int compareNames(const QString &a, const QString &b) {
    const QByteArray ua = a.toUtf8(), ub = b.toUtf8();
    return collateNames(nullptr, ua.size(), ua.constData(), ub.size(), ub.constData());
}

Connection::~Connection() {
    close();
}

void Connection::registerExtensions(sqlite3 *db) {
    sqlite3_create_collation_v2(db, "PTBR", SQLITE_UTF8, nullptr, collateNames, nullptr);
    sqlite3_create_function_v2(db, "CStr", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, sqlCStr,
                               nullptr, nullptr, nullptr);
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
        throw Error(QStringLiteral("O banco de dados Access indicado em %1 precisa primeiro ser "
                                   "convertido para o formato SQLite do Zelvaro (provedor %2)")
                        .arg(udlPath, provider));
    }
    if (provider.compare(QLatin1String("SQLite"), Qt::CaseInsensitive) != 0) {
        throw Error(QStringLiteral("Provedor de dados não suportado: %1").arg(provider));
    }
    QString source = link.dataSource.trimmed();
    if (source.isEmpty()) {
        throw Error(
            QStringLiteral(
                "O arquivo de vínculo de dados %1 não informa o banco de dados (Data Source)")
                .arg(udlPath));
    }
    source.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (QDir::isRelativePath(source)) {
        source = QFileInfo(udlPath).absoluteDir().filePath(source);
    }
    openFile(source);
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
    // Read-only and immutable: the program never writes, and the producer
    // replaces a database by renaming a new file over it, never in place.
    // The path goes in as a percent-encoded file URI so that no character of
    // it can be read as a URI option.
    const QByteArray uri =
        QUrl::fromLocalFile(info.absoluteFilePath()).toEncoded() + "?mode=ro&immutable=1";
    sqlite3 *db = nullptr;
    // NOMUTEX: the connection is used from the GUI thread only, so SQLite
    // need not lock it around every call (each column read is one).
    const int rc =
        sqlite3_open_v2(uri.constData(), &db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const QString msg =
            db ? QString::fromUtf8(sqlite3_errmsg(db)) : QStringLiteral("sem memória");
        sqlite3_close_v2(db);
        throw Error(
            QStringLiteral("Não foi possível abrir o banco de dados %1: %2").arg(dbPath, msg));
    }
    sqlite3_extended_result_codes(db, 1);
    registerExtensions(db);
    sqlite3_exec(db,
                 "PRAGMA query_only = 1; PRAGMA cache_size = -16000; PRAGMA temp_store = MEMORY;",
                 nullptr, nullptr, nullptr);

    // A file that is not a database, or a database of something else, is
    // refused now; a single missing table is reported when a screen needs it.
    sqlite3_stmt *stmt = nullptr;
    int found = 0;
    QString failure;
    if (sqlite3_prepare_v2(db, "SELECT name FROM sqlite_master WHERE type = 'table'", -1, &stmt,
                           nullptr) == SQLITE_OK) {
        int step;
        while ((step = sqlite3_step(stmt)) == SQLITE_ROW) {
            const char *name = reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0));
            for (const char *t : kTables) {
                if (name && sqlite3_stricmp(name, t) == 0) ++found;
            }
        }
        if (step != SQLITE_DONE) failure = QString::fromUtf8(sqlite3_errmsg(db));
    } else {
        failure = QString::fromUtf8(sqlite3_errmsg(db));
    }
    sqlite3_finalize(stmt);
    if (!failure.isEmpty()) {
        sqlite3_close_v2(db);
        throw Error(
            QStringLiteral("Não foi possível abrir o banco de dados %1: %2").arg(dbPath, failure));
    }
    if (found == 0) {
        sqlite3_close_v2(db);
        throw Error(QStringLiteral("O arquivo %1 não é um banco de dados de endereços do Zelvaro")
                        .arg(dbPath));
    }
    m_db = db;
    m_fileName = info.absoluteFilePath();
}

void Connection::close() {
    if (m_db) {
        // Statements still prepared by queries keep the handle alive until
        // they are finalised; close_v2 allows that order.
        sqlite3_close_v2(m_db);
        m_db = nullptr;
    }
}

QString Connection::lastError() const {
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString();
}

Connection *sharedConnection() {
    return g_shared;
}
void setSharedConnection(Connection *connection) {
    g_shared = connection;
}

}  // namespace zlv

// The CEP history: comparing two releases, the history file, its answers.
//
// A comparison holds one kind of the older release at a time in memory,
// compactly (number, CEP, a hash of the matching key, the shown address in
// one byte arena), and walks the newer release's rows of that kind in
// number order beside it: the national streets cost about 100 MB, not two
// copies of every row as text.
#include "zlvHistory.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "zlvConnection.h"
#include "zlvCripto.h"
#include "zlvDataLink.h"
#include "zlvError.h"
#include "zlvFields.h"
#include "zlvFiles.h"
#include "zlvMunicipios.h"
#include "zlvSchema.h"
#include "zlvSettings.h"

namespace zlv::history {

namespace {

// 'ZLVH': what tells our history file from any other SQLite file.
constexpr int kApplicationId = 0x5A4C5648;
constexpr int kFormat = 1;

// --- the releases' rows ------------------------------------------------------

// The statements that read one kind of a release, in number order: number,
// stored CEP, UF, locality, name, street address, neighbourhood, and for
// localities their situation (only a single-CEP locality's CEP counts).
struct KindReader {
    const char *tipo;
    const char *statement;
};

const KindReader kKinds[] = {
    {"localidade",
     "SELECT LOC_NU_SEQUENCIAL, CEP, UFE_SG, LOC_NO, LOC_NO, NULL, NULL, LOC_IN_SITUACAO "
     "FROM LOG_LOCALIDADE ORDER BY LOC_NU_SEQUENCIAL"},
    {"logradouro",
     "SELECT l.LOG_NU_SEQUENCIAL, l.CEP, l.UFE_SG, c.LOC_NO, l.LOG_NOME, NULL, b.BAI_NO, 0 "
     "FROM LOG_LOGRADOURO l "
     "LEFT JOIN LOG_LOCALIDADE c ON c.LOC_NU_SEQUENCIAL = l.LOC_NU_SEQUENCIAL "
     "LEFT JOIN LOG_BAIRRO b ON b.BAI_NU_SEQUENCIAL = l.BAI_NU_SEQUENCIAL_INI "
     "ORDER BY l.LOG_NU_SEQUENCIAL"},
    {"grande_usuario",
     "SELECT g.GRU_NU_SEQUENCIAL, g.CEP, g.UFE_SG, c.LOC_NO, g.GRU_NO, g.GRU_ENDERECO, "
     "b.BAI_NO, 0 "
     "FROM LOG_GRANDE_USUARIO g "
     "LEFT JOIN LOG_LOCALIDADE c ON c.LOC_NU_SEQUENCIAL = g.LOC_NU_SEQUENCIAL "
     "LEFT JOIN LOG_BAIRRO b ON b.BAI_NU_SEQUENCIAL = g.BAI_NU_SEQUENCIAL "
     "ORDER BY g.GRU_NU_SEQUENCIAL"},
    {"unidade",
     "SELECT u.UOP_NU_SEQUENCIAL, u.CEP, u.UFE_SG, c.LOC_NO, u.UOP_NO, u.UOP_ENDERECO, "
     "b.BAI_NO, 0 "
     "FROM LOG_UNID_OPER u "
     "LEFT JOIN LOG_LOCALIDADE c ON c.LOC_NU_SEQUENCIAL = u.LOC_NU_SEQUENCIAL "
     "LEFT JOIN LOG_BAIRRO b ON b.BAI_NU_SEQUENCIAL = u.BAI_NU_SEQUENCIAL "
     "ORDER BY u.UOP_NU_SEQUENCIAL"},
    {"cpc",
     "SELECT p.CPC_NU_SEQUENCIAL, p.CEP, p.UFE_SG, c.LOC_NO, p.CPC_NO, p.CPC_ENDERECO, NULL, 0 "
     "FROM LOG_CPC p "
     "LEFT JOIN LOG_LOCALIDADE c ON c.LOC_NU_SEQUENCIAL = p.LOC_NU_SEQUENCIAL "
     "ORDER BY p.CPC_NU_SEQUENCIAL"},
};

constexpr quint32 kNoCep = 0xFFFFFFFFu;

QString columnText(sqlite3_stmt *st, int column) {
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(st, column));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(st, column)) : QString();
}

quint32 cepNumber(const QString &digits) {
    if (digits.size() != 8) return kNoCep;
    bool ok = false;
    const uint n = digits.toUInt(&ok);
    return ok ? n : kNoCep;
}

QString cepText(quint32 cep) {
    return cep == kNoCep ? QString() : QStringLiteral("%1").arg(cep, 8, 10, QLatin1Char('0'));
}

// One row of a release as the comparison reads it.
struct RowRead {
    qint64 numero = 0;
    quint32 cep = kNoCep;
    Address address;
};

// A release opened with its own settings; reads one kind's rows in order.
class Release {
public:
    explicit Release(const QString &path) : m_path(path) {
        m_settings = openChosenDatabase(m_connection, path);
        m_hold = m_connection.use();
        sqlite3 *db = m_connection.handle();
        sqlite3_stmt *st = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT versao, data FROM log_controle ORDER BY data, rowid", -1,
                               &st, nullptr) == SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW) {
                m_version.versao = columnText(st, 0);
                m_version.data = columnText(st, 1);
            }
        }
        sqlite3_finalize(st);
        if (m_version.versao.isEmpty() && m_version.data.isEmpty()) {
            throw Error(QStringLiteral("O banco de dados %1 não diz a sua versão (log_controle "
                                       "vazia): não é possível saber qual das versões é a mais "
                                       "nova")
                            .arg(m_connection.fileName()));
        }
        m_cipher.setRetainKey(true);
    }

    const Version &version() const { return m_version; }
    const Settings &settings() const { return m_settings; }
    QString fileName() const { return m_connection.fileName(); }

    // Calls `each` for every row of the kind, in number order.
    template <typename F>
    void rows(const KindReader &kind, F &&each) {
        sqlite3_stmt *st = m_connection.ownStatement(QString::fromLatin1(kind.statement));
        struct Finalize {
            sqlite3_stmt *st;
            ~Finalize() { sqlite3_finalize(st); }
        } finalize{st};
        const bool locality = qstrcmp(kind.tipo, "localidade") == 0;
        RowRead row;
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            row.numero = sqlite3_column_int64(st, 0);
            row.cep = kNoCep;
            const bool counts = !locality || isSingleCepLocality(sqlite3_column_int(st, 7));
            if (counts && sqlite3_column_type(st, 1) != SQLITE_NULL) {
                row.cep = cepNumber(m_cipher.decrypt(m_settings.passPhrase, columnText(st, 1)));
            }
            row.address.uf = columnText(st, 2);
            row.address.localidade = columnText(st, 3);
            row.address.nome = columnText(st, 4);
            row.address.endereco = columnText(st, 5);
            row.address.bairro = columnText(st, 6);
            each(row);
        }
        if (rc != SQLITE_DONE) {
            throw Error(QStringLiteral("Não foi possível ler %1 de %2: %3")
                            .arg(QLatin1String(kind.tipo), fileName(), m_connection.errorText(rc)));
        }
    }

private:
    QString m_path;
    Connection m_connection;
    Connection::Use m_hold;
    Settings m_settings;
    Version m_version;
    CipherComponent m_cipher;
};

// --- matching ----------------------------------------------------------------

// The key two rows are the same object by when the numbers were not kept:
// UF, locality and name, case and accents aside.
class KeyMaker {
public:
    std::string key(const Address &a) {
        QString &locality = m_localities[a.localidade];
        if (locality.isNull()) locality = lookup::nameKey(a.localidade) + QLatin1Char('\x1f');
        return (a.uf.toUpper() + QLatin1Char('\x1f') + locality + lookup::nameKey(a.nome))
            .toStdString();
    }
    quint64 hash(const Address &a) { return std::hash<std::string>{}(key(a)); }

private:
    QHash<QString, QString> m_localities;
};

// The older release's rows of one kind, compact.
class OlderRows {
public:
    struct Item {
        qint64 numero;
        quint64 key;
        quint32 cep;
        quint32 text;  // offset of the address in the arena
    };

    void add(const RowRead &row, quint64 key) {
        m_items.push_back({row.numero, key, row.cep, quint32(m_arena.size())});
        for (const QString *f : {&row.address.nome, &row.address.endereco, &row.address.bairro,
                                 &row.address.localidade, &row.address.uf}) {
            m_arena += f->toStdString();
            m_arena += '\x1f';
        }
    }
    std::vector<Item> &items() { return m_items; }
    Address address(const Item &item) const {
        Address a;
        QString *fields[] = {&a.nome, &a.endereco, &a.bairro, &a.localidade, &a.uf};
        size_t at = item.text;
        for (QString *f : fields) {
            const size_t end = m_arena.find('\x1f', at);
            *f = QString::fromUtf8(m_arena.data() + at, qsizetype(end - at));
            at = end + 1;
        }
        return a;
    }
    // The rows must come in number order; a release that gives them
    // otherwise is sorted here.
    void sortByNumber() {
        if (!std::is_sorted(m_items.begin(), m_items.end(), byNumber))
            std::sort(m_items.begin(), m_items.end(), byNumber);
    }

private:
    static bool byNumber(const Item &a, const Item &b) { return a.numero < b.numero; }
    std::vector<Item> m_items;
    std::string m_arena;
};

Change retired(const QString &tipo, const OlderRows &older, const OlderRows::Item &o) {
    Change c;
    c.tipo = tipo;
    c.mudanca = QLatin1String(kRetired);
    c.cep = cepText(o.cep);
    c.numero = o.numero;
    c.endereco = older.address(o);
    return c;
}

Change added(const QString &tipo, const RowRead &n) {
    Change c;
    c.tipo = tipo;
    c.mudanca = QLatin1String(kNew);
    c.cepNovo = cepText(n.cep);
    c.numeroNovo = n.numero;
    c.enderecoNovo = n.address;
    return c;
}

// The change between one object's two rows, if any.
std::optional<Change> between(const QString &tipo, const OlderRows &older, const OlderRows::Item &o,
                              const RowRead &n) {
    const Address was = older.address(o);
    const char *mudanca = nullptr;
    if (o.cep != n.cep) {
        mudanca = o.cep == kNoCep ? kNew : n.cep == kNoCep ? kRetired : kRecoded;
    } else if (was != n.address) {
        mudanca = kRenamed;
    }
    if (!mudanca) return std::nullopt;
    Change c;
    c.tipo = tipo;
    c.mudanca = QLatin1String(mudanca);
    c.cep = cepText(o.cep);
    c.numero = o.numero;
    c.endereco = was;
    c.cepNovo = cepText(n.cep);
    c.numeroNovo = n.numero;
    c.enderecoNovo = n.address;
    return c;
}

// Compares one kind: by number, walking the newer rows beside the older;
// when most of the rows both have under one number changed address, the
// numbers were not kept, and the kind is matched again by address.
void compareKind(const KindReader &kind, Release &older, Release &newer, Comparison &out) {
    const QString tipo = QLatin1String(kind.tipo);
    KeyMaker keys;
    OlderRows old;
    older.rows(kind, [&](const RowRead &r) { old.add(r, keys.hash(r.address)); });
    old.sortByNumber();
    std::vector<OlderRows::Item> &items = old.items();

    // By number. The changes are kept only while they are few (a twentieth
    // of the rows): a release numbered anew would make every row a change,
    // and they would not fit in memory at national scale. Should the numbers
    // prove kept after all, the walk is made again.
    QList<Change> changes;
    const qsizetype most = qsizetype(items.size()) / 20 + 1000;
    qint64 both = 0, moved = 0, newerCount = 0;
    auto byNumber = [&](bool collect) {
        both = moved = newerCount = 0;
        bool keeping = true;
        auto note = [&](Change c) {
            if (!keeping) return;
            changes << std::move(c);
            if (!collect && changes.size() > most) {
                keeping = false;
                changes.clear();
            }
        };
        size_t i = 0;
        qint64 lastNumber = std::numeric_limits<qint64>::min();
        bool ordered = true;
        newer.rows(kind, [&](const RowRead &n) {
            ++newerCount;
            if (n.numero < lastNumber) ordered = false;
            lastNumber = n.numero;
            while (i < items.size() && items[i].numero < n.numero)
                note(retired(tipo, old, items[i++]));
            if (i < items.size() && items[i].numero == n.numero) {
                ++both;
                if (items[i].key != keys.hash(n.address)) ++moved;
                if (auto c = between(tipo, old, items[i], n)) note(*c);
                ++i;
            } else {
                note(added(tipo, n));
            }
        });
        while (i < items.size()) note(retired(tipo, old, items[i++]));
        if (!ordered)
            throw Error(QStringLiteral("As linhas de %1 não vêm em ordem de número").arg(tipo));
        return keeping;
    };
    const bool complete = byNumber(false);

    // Kept: most rows that share a number are still the same address, and at
    // least half the rows of the smaller release share one (a release
    // numbered anew from another start shares none).
    const qint64 olderCount = qint64(items.size());
    const bool kept = olderCount == 0 || newerCount == 0 ||
                      (moved * 2 <= both && both * 2 >= std::min(olderCount, newerCount));
    if (kept) {
        if (!complete) byNumber(true);
        out.changes << changes;
        return;
    }

    // By address. Several rows may share an address (the same street name
    // in two neighbourhoods): a newer row takes first an older row of its
    // address and its CEP, the same object unchanged; the rows left then take
    // the first older row of their address not taken yet, in order.
    changes.clear();
    out.byAddressKinds << tipo;
    std::unordered_multimap<quint64, size_t> byKey;
    byKey.reserve(items.size());
    for (size_t k = 0; k < items.size(); ++k) byKey.emplace(items[k].key, k);
    std::vector<bool> taken(items.size(), false);
    auto match = [&](const RowRead &n, bool sameCep) {
        const std::string key = keys.key(n.address);
        auto range = byKey.equal_range(std::hash<std::string>{}(key));
        for (auto it = range.first; it != range.second; ++it) {
            const size_t k = it->second;
            if (taken[k] || (sameCep && items[k].cep != n.cep) ||
                keys.key(old.address(items[k])) != key)
                continue;
            taken[k] = true;
            if (auto c = between(tipo, old, items[k], n)) {
                c->byAddress = true;
                changes << *c;
            }
            return true;
        }
        return false;
    };
    std::vector<RowRead> left;
    newer.rows(kind, [&](const RowRead &n) {
        if (!match(n, true)) left.push_back(n);
    });
    for (const RowRead &n : left) {
        if (match(n, false)) continue;
        Change c = added(tipo, n);
        c.byAddress = true;
        changes << c;
    }
    for (size_t k = 0; k < items.size(); ++k) {
        if (taken[k]) continue;
        Change c = retired(tipo, old, items[k]);
        c.byAddress = true;
        changes << c;
    }
    out.changes << changes;
}

bool olderThan(const Version &a, const Version &b) {
    return a.data < b.data;
}

// --- the history file --------------------------------------------------------

const char kSchema[] =
    "CREATE TABLE informacao (chave TEXT PRIMARY KEY, valor TEXT) WITHOUT ROWID;"
    "CREATE TABLE versao (id INTEGER PRIMARY KEY, versao TEXT NOT NULL, data TEXT NOT NULL,"
    " UNIQUE (versao, data));"
    "CREATE TABLE registro (antiga INTEGER NOT NULL, nova INTEGER NOT NULL,"
    " por_endereco TEXT, PRIMARY KEY (antiga, nova)) WITHOUT ROWID;"
    "CREATE TABLE alteracao (cep INTEGER, tipo TEXT NOT NULL, mudanca TEXT NOT NULL,"
    " numero INTEGER, nome TEXT, endereco TEXT, bairro TEXT, localidade TEXT, uf TEXT,"
    " cep_novo INTEGER, numero_novo INTEGER, nome_novo TEXT, endereco_novo TEXT,"
    " bairro_novo TEXT, localidade_nova TEXT, uf_nova TEXT, por_endereco INTEGER NOT NULL,"
    " antiga INTEGER NOT NULL, nova INTEGER NOT NULL);"
    "CREATE INDEX alteracao_cep ON alteracao (cep);";

const char *const kTables[] = {"informacao", "versao", "registro", "alteracao"};

struct Db {
    sqlite3 *db = nullptr;
    ~Db() { sqlite3_close_v2(db); }
};

struct Stmt {
    sqlite3_stmt *st = nullptr;
    ~Stmt() { sqlite3_finalize(st); }
};

QString engineText(sqlite3 *db) {
    return QString::fromUtf8(sqlite3_errmsg(db));
}

void exec(sqlite3 *db, const char *sql, const QString &path) {
    char *message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const QString text = QString::fromUtf8(message ? message : "");
        sqlite3_free(message);
        throw Error(
            QStringLiteral("Não foi possível gravar o histórico de CEPs %1: %2").arg(path, text));
    }
}

void prepare(sqlite3 *db, const char *sql, Stmt &s, const QString &path) {
    if (sqlite3_prepare_v2(db, sql, -1, &s.st, nullptr) != SQLITE_OK) {
        throw Error(QStringLiteral("O histórico de CEPs %1 não pode ser lido: %2")
                        .arg(path, engineText(db)));
    }
}

void bindText(sqlite3_stmt *st, int i, const QString &text) {
    // 1-based parameters, unlike the 0-based columns.
    if (text.isNull()) {
        sqlite3_bind_null(st, i);
        return;
    }
    const QByteArray bytes = text.toUtf8();
    sqlite3_bind_text(st, i, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

void bindCep(sqlite3_stmt *st, int i, const QString &cep) {
    if (cep.isEmpty()) {
        sqlite3_bind_null(st, i);
    } else {
        sqlite3_bind_int64(st, i, cep.toLongLong());
    }
}

QString cepColumn(sqlite3_stmt *st, int column) {
    if (sqlite3_column_type(st, column) == SQLITE_NULL) return QString();
    return cepText(quint32(sqlite3_column_int64(st, column)));
}

// A path as a SQLite URI's file name: the characters a URI gives a meaning
// to, escaped.
QByteArray uriPath(const QByteArray &path) {
    QByteArray out;
    for (const char c : path) {
        if (c == '%' || c == '?' || c == '#') {
            out += '%';
            out += QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
        } else {
            out += c;
        }
    }
    return out;
}

// Why a file under a history's name cannot be read as one of ours, or ""
// when it can: a regular file of this user (or of the system's
// administrator), that nobody else may write. `fd` is the open file.
QString ownershipProblem(int fd, const QString &path) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return QStringLiteral("%1 não é um arquivo comum").arg(path);
    if (info.st_uid != ::geteuid() && info.st_uid != 0)
        return QStringLiteral("%1 foi gravado por outro usuário").arg(path);
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("%1 pode ser alterado por outros usuários").arg(path);
    return QString();
}

// The history file opened for reading: checked to be a regular file of
// ours, of this user, and a history (its identity and format). Raises
// zlv::Error with the reason; `exists` is false when there is no file.
class HistoryFile {
public:
    HistoryFile(const QString &path, bool *exists) : m_path(path) {
        const QByteArray native = QFile::encodeName(path);
        const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            if (errno == ENOENT) {
                *exists = false;
                return;
            }
            throw Error(refused(errno == ELOOP
                                    ? QStringLiteral("%1 é um link").arg(path)
                                    : QStringLiteral("%1: %2").arg(
                                          path, QString::fromLocal8Bit(std::strerror(errno)))));
        }
        *exists = true;
        struct stat opened {};
        const QString problem = ownershipProblem(fd, path);
        ::fstat(fd, &opened);
        ::close(fd);
        if (!problem.isEmpty()) throw Error(refused(problem));
        const QByteArray uri =
            QByteArrayLiteral("file:") + uriPath(native) + QByteArrayLiteral("?mode=ro");
        if (sqlite3_open_v2(uri.constData(), &m_db.db,
                            SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOFOLLOW,
                            nullptr) != SQLITE_OK) {
            throw Error(refused(engineText(m_db.db)));
        }
        // The file the checks above saw, not one renamed over it since.
        struct stat now {};
        if (::stat(native.constData(), &now) != 0 || now.st_ino != opened.st_ino ||
            now.st_dev != opened.st_dev) {
            throw Error(refused(QStringLiteral("%1 mudou enquanto era aberto").arg(path)));
        }
        sqlite3_busy_timeout(m_db.db, 2000);
        Stmt id;
        if (sqlite3_prepare_v2(m_db.db, "PRAGMA application_id", -1, &id.st, nullptr) !=
                SQLITE_OK ||
            sqlite3_step(id.st) != SQLITE_ROW) {
            throw Error(refused(QStringLiteral("%1 não é um arquivo do SQLite legível (%2)")
                                    .arg(path, engineText(m_db.db))));
        }
        if (sqlite3_column_int(id.st, 0) != kApplicationId) {
            throw Error(
                refused(QStringLiteral("%1 não é um histórico de CEPs do Zelvaro").arg(path)));
        }
        Stmt format;
        prepare(m_db.db, "PRAGMA user_version", format, path);
        if (sqlite3_step(format.st) != SQLITE_ROW || sqlite3_column_int(format.st, 0) != kFormat) {
            throw Error(
                refused(QStringLiteral("%1 é de um formato que este programa não lê").arg(path)));
        }
        Stmt info;
        prepare(m_db.db, "SELECT valor FROM informacao WHERE chave = 'fabricante'", info, path);
        const int rc = sqlite3_step(info.st);
        if (rc == SQLITE_ROW) {
            m_producer = columnText(info.st, 0);
        } else if (rc != SQLITE_DONE) {
            throw Error(
                refused(QStringLiteral("%1 está danificado (%2)").arg(path, engineText(m_db.db))));
        }
        for (const char *table : kTables) {
            Stmt probe;
            const QByteArray sql = QByteArrayLiteral("SELECT 1 FROM ") + table + " LIMIT 1";
            if (sqlite3_prepare_v2(m_db.db, sql.constData(), -1, &probe.st, nullptr) != SQLITE_OK ||
                (sqlite3_step(probe.st) != SQLITE_ROW && sqlite3_errcode(m_db.db) != SQLITE_DONE)) {
                throw Error(refused(
                    QStringLiteral("%1 está danificado (%2)").arg(path, engineText(m_db.db))));
            }
        }
    }

    static QString refused(const QString &why) {
        return QStringLiteral("histórico de CEPs recusado: %1").arg(why);
    }

    // Refuses a history of another producer's data.
    void checkProducer(const QString &producer) const {
        if (!producer.isEmpty() && m_producer != producer) {
            throw Error(refused(QStringLiteral("%1 é dos dados de outro fabricante (%2, não %3)")
                                    .arg(m_path, m_producer, producer)));
        }
    }

    sqlite3 *db() const { return m_db.db; }
    const QString &path() const { return m_path; }

private:
    QString m_path;
    Db m_db;
    QString m_producer;
};

Address readAddress(sqlite3_stmt *st, int first) {
    Address a;
    a.nome = columnText(st, first);
    a.endereco = columnText(st, first + 1);
    a.bairro = columnText(st, first + 2);
    a.localidade = columnText(st, first + 3);
    a.uf = columnText(st, first + 4);
    return a;
}

// The changes of one CEP, newest first, or those that follow one object
// on from a release.
const char kAnswerColumns[] =
    "SELECT a.tipo, a.mudanca, a.cep_novo, a.numero_novo, a.nova,"
    " a.nome, a.endereco, a.bairro, a.localidade, a.uf,"
    " a.nome_novo, a.endereco_novo, a.bairro_novo, a.localidade_nova, a.uf_nova,"
    " o.versao, o.data, n.versao, n.data, a.numero"
    " FROM alteracao a JOIN versao o ON o.id = a.antiga JOIN versao n ON n.id = a.nova ";
const char kAnswersOfCep[] =
    " WHERE a.cep = ? AND a.mudanca IN ('recodificado', 'extinto')"
    " ORDER BY n.data DESC, n.id DESC";
const char kNextStep[] =
    " WHERE a.cep = ? AND a.tipo = ? AND a.numero = ? AND a.antiga = ?"
    " AND a.mudanca IN ('recodificado', 'extinto')";

struct Step {
    Answer answer;
    qint64 numeroNovo = 0;
    qint64 nova = 0;
};

Step readStep(sqlite3_stmt *st) {
    Step s;
    s.answer.tipo = columnText(st, 0);
    s.answer.mudanca = columnText(st, 1);
    s.answer.cepNovo = cepColumn(st, 2);
    s.numeroNovo = sqlite3_column_int64(st, 3);
    s.nova = sqlite3_column_int64(st, 4);
    s.answer.endereco = readAddress(st, 5);
    s.answer.enderecoNovo = readAddress(st, 10);
    s.answer.older = {columnText(st, 15), columnText(st, 16)};
    s.answer.newer = {columnText(st, 17), columnText(st, 18)};
    return s;
}

// The reasons already told, so that each is said once per process.
QMutex g_toldLock;
QSet<QString> g_told;

void tellOnce(const Notice &notice, const QString &message) {
    {
        QMutexLocker lock(&g_toldLock);
        if (g_told.contains(message)) return;
        g_told.insert(message);
    }
    if (notice) {
        notice(message);
    } else {
        std::fprintf(stderr, "%s\n", message.toUtf8().constData());
    }
}

QString dataHome() {
    QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return xdg;
    const QString home = qEnvironmentVariable("HOME");
    return home.isEmpty() ? QString() : QDir(home).filePath(QStringLiteral(".local/share"));
}

}  // namespace

QString Version::shown() const {
    if (data.isEmpty()) return versao;
    if (versao.isEmpty()) return data;
    return QStringLiteral("%1 (%2)").arg(versao, data);
}

Comparison compare(const QString &olderPath, const QString &newerPath, const Notice &notice) {
    if (QFileInfo(olderPath).canonicalFilePath() == QFileInfo(newerPath).canonicalFilePath() &&
        QFileInfo::exists(olderPath)) {
        throw Error(QStringLiteral("ANTIGO e NOVO são o mesmo banco de dados (%1): não há o que "
                                   "comparar")
                        .arg(olderPath));
    }
    Release older(olderPath);
    Release newer(newerPath);
    if (QFileInfo(older.fileName()).canonicalFilePath() ==
        QFileInfo(newer.fileName()).canonicalFilePath()) {
        throw Error(QStringLiteral("ANTIGO e NOVO são o mesmo banco de dados (%1): não há o que "
                                   "comparar")
                        .arg(older.fileName()));
    }
    Comparison out;
    out.older = older.version();
    out.newer = newer.version();
    out.producer = newer.settings().makerName;
    if (out.older.versao == out.newer.versao && out.older.data == out.newer.data) {
        throw Error(QStringLiteral("ANTIGO e NOVO são a mesma versão dos dados (%1): não há o que "
                                   "comparar")
                        .arg(out.newer.shown()));
    }
    if (olderThan(out.newer, out.older)) {
        throw Error(QStringLiteral("A versão de NOVO (%1) é mais antiga que a de ANTIGO (%2): "
                                   "informe primeiro a versão mais antiga")
                        .arg(out.newer.shown(), out.older.shown()));
    }
    if (older.settings().makerName != newer.settings().makerName) {
        throw Error(QStringLiteral("ANTIGO e NOVO são de fabricantes diferentes (%1, %2)")
                        .arg(older.settings().makerName, newer.settings().makerName));
    }
    for (const KindReader &kind : kKinds) {
        if (notice) notice(QStringLiteral("Comparando %1…").arg(QLatin1String(kind.tipo)));
        compareKind(kind, older, newer, out);
    }
    for (const QString &tipo : out.byAddressKinds) {
        if (notice) {
            notice(QStringLiteral("%1: os números não foram mantidos entre as versões (a maior "
                                  "parte mudou de endereço); comparado pelo endereço (UF, "
                                  "localidade, nome)")
                       .arg(tipo));
        }
    }
    return out;
}

QStringList summary(const Comparison &comparison) {
    QStringList lines;
    for (const KindReader &kind : kKinds) {
        for (const char *mudanca : {kRecoded, kRetired, kRenamed, kNew}) {
            qint64 n = 0;
            for (const Change &c : comparison.changes) {
                if (c.tipo == QLatin1String(kind.tipo) && c.mudanca == QLatin1String(mudanca)) ++n;
            }
            if (n > 0)
                lines << QStringLiteral("%1 %2: %3")
                             .arg(QLatin1String(kind.tipo), QLatin1String(mudanca))
                             .arg(n);
        }
    }
    for (const QString &tipo : comparison.byAddressKinds)
        lines << QStringLiteral("%1: comparado pelo endereço").arg(tipo);
    if (lines.isEmpty()) lines << QStringLiteral("nenhuma alteração");
    return lines;
}

QString userHistoryPath() {
    const QString home = dataHome();
    return home.isEmpty() ? QString() : QDir(home).filePath(QStringLiteral("zelvaro/historico.db"));
}

QString machineHistoryPath() {
    return QStringLiteral("/var/lib/zelvaro/historico.db");
}

QString defaultHistoryPath() {
    QString user = userHistoryPath();
    struct stat info {};
    if (!user.isEmpty() && ::lstat(QFile::encodeName(user).constData(), &info) == 0) return user;
    return machineHistoryPath();
}

std::optional<Comparison> beforeReplacing(const QString &currentUdl, const QString &chosenPath,
                                          const Notice &notice) {
    if (currentUdl.isEmpty() || !QFileInfo(currentUdl).isFile()) return std::nullopt;
    if (notice) {
        notice(QStringLiteral("Lendo o banco de endereços atual (%1) para o histórico de CEPs…")
                   .arg(currentUdl));
    }
    try {
        Comparison c = compare(currentUdl, chosenPath, notice);
        return c;
    } catch (const Error &e) {
        if (notice) {
            notice(QStringLiteral("O histórico de CEPs não foi registrado: %1").arg(e.message()));
        }
        return std::nullopt;
    }
}

Recorded record(const Comparison &comparison, const QString &historyPath) {
    const QString target = QFileInfo(historyPath).absoluteFilePath();
    bool exists = false;
    std::optional<HistoryFile> current;
    current.emplace(target, &exists);
    Recorded result;
    if (exists) {
        current->checkProducer(comparison.producer);
        // The pair recorded already, and the newest release recorded.
        Stmt pair;
        prepare(current->db(),
                "SELECT 1 FROM registro r JOIN versao o ON o.id = r.antiga JOIN versao n ON "
                "n.id = r.nova WHERE o.versao = ? AND o.data = ? AND n.versao = ? AND n.data = ?",
                pair, target);
        bindText(pair.st, 1, comparison.older.versao);
        bindText(pair.st, 2, comparison.older.data);
        bindText(pair.st, 3, comparison.newer.versao);
        bindText(pair.st, 4, comparison.newer.data);
        if (sqlite3_step(pair.st) == SQLITE_ROW) {
            result.alreadyThere = true;
            return result;
        }
        Stmt newest;
        prepare(current->db(),
                "SELECT n.versao, n.data FROM registro r JOIN versao n ON n.id = r.nova "
                "ORDER BY n.data DESC LIMIT 1",
                newest, target);
        if (sqlite3_step(newest.st) == SQLITE_ROW) {
            const Version recorded{columnText(newest.st, 0), columnText(newest.st, 1)};
            if (olderThan(comparison.newer, recorded)) {
                throw Error(QStringLiteral("A versão %1 é mais antiga que a versão %2, já "
                                           "registrada no histórico %3: nada foi gravado")
                                .arg(comparison.newer.shown(), recorded.shown(), target));
            }
        }
    }
    current.reset();

    const QString dir = QFileInfo(target).absolutePath();
    if (!QDir().mkpath(dir))
        throw Error(QStringLiteral("Não foi possível criar a pasta %1").arg(dir));
    // The new file is made in memory, then written as every file of ours
    // is: through an exclusive temporary renamed over the old one.
    {
        Db db;
        if (sqlite3_open_v2(":memory:", &db.db,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI,
                            nullptr) != SQLITE_OK) {
            throw Error(QStringLiteral("Não foi possível gravar o histórico de CEPs %1: %2")
                            .arg(target, engineText(db.db)));
        }
        exec(db.db, "BEGIN", target);
        exec(db.db, kSchema, target);
        exec(db.db,
             QStringLiteral("PRAGMA application_id=%1; PRAGMA user_version=%2")
                 .arg(kApplicationId)
                 .arg(kFormat)
                 .toUtf8()
                 .constData(),
             target);
        if (exists) {
            // What the file held, copied as it is.
            Stmt attach;
            prepare(db.db, "ATTACH DATABASE ? AS antigo", attach, target);
            bindText(attach.st, 1,
                     QStringLiteral("file:%1?mode=ro")
                         .arg(QString::fromUtf8(uriPath(QFile::encodeName(target)))));
            if (sqlite3_step(attach.st) != SQLITE_DONE) {
                throw Error(QStringLiteral("Não foi possível ler o histórico de CEPs %1: %2")
                                .arg(target, engineText(db.db)));
            }
            for (const char *table : kTables) {
                const QByteArray sql = QByteArrayLiteral("INSERT INTO main.") + table +
                                       " SELECT * FROM antigo." + table;
                exec(db.db, sql.constData(), target);
            }
        }
        Stmt info;
        prepare(db.db, "INSERT OR REPLACE INTO informacao VALUES ('fabricante', ?)", info, target);
        bindText(info.st, 1, comparison.producer);
        if (sqlite3_step(info.st) != SQLITE_DONE) exec(db.db, "SELECT RAISE(FAIL, '')", target);

        auto versionId = [&](const Version &v) {
            Stmt add;
            prepare(db.db, "INSERT OR IGNORE INTO versao (versao, data) VALUES (?, ?)", add,
                    target);
            bindText(add.st, 1, v.versao.isNull() ? QStringLiteral("") : v.versao);
            bindText(add.st, 2, v.data.isNull() ? QStringLiteral("") : v.data);
            sqlite3_step(add.st);
            Stmt get;
            prepare(db.db, "SELECT id FROM versao WHERE versao = ? AND data = ?", get, target);
            bindText(get.st, 1, v.versao.isNull() ? QStringLiteral("") : v.versao);
            bindText(get.st, 2, v.data.isNull() ? QStringLiteral("") : v.data);
            if (sqlite3_step(get.st) != SQLITE_ROW)
                throw Error(QStringLiteral("Não foi possível gravar o histórico de CEPs %1: %2")
                                .arg(target, engineText(db.db)));
            return sqlite3_column_int64(get.st, 0);
        };
        const qint64 antiga = versionId(comparison.older);
        const qint64 nova = versionId(comparison.newer);
        Stmt pair;
        prepare(db.db, "INSERT INTO registro VALUES (?, ?, ?)", pair, target);
        sqlite3_bind_int64(pair.st, 1, antiga);
        sqlite3_bind_int64(pair.st, 2, nova);
        bindText(pair.st, 3, comparison.byAddressKinds.join(QLatin1Char(' ')));
        if (sqlite3_step(pair.st) != SQLITE_DONE)
            throw Error(QStringLiteral("Não foi possível gravar o histórico de CEPs %1: %2")
                            .arg(target, engineText(db.db)));

        Stmt add;
        prepare(db.db,
                "INSERT INTO alteracao VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                "?, ?)",
                add, target);
        for (const Change &c : comparison.changes) {
            sqlite3_reset(add.st);
            bindCep(add.st, 1, c.cep);
            bindText(add.st, 2, c.tipo);
            bindText(add.st, 3, c.mudanca);
            const bool hasOld = c.mudanca != QLatin1String(kNew) || !c.endereco.uf.isEmpty();
            const bool hasNew = c.numeroNovo != 0 || !c.enderecoNovo.uf.isEmpty();
            if (hasOld) {
                sqlite3_bind_int64(add.st, 4, c.numero);
            } else {
                sqlite3_bind_null(add.st, 4);
            }
            int column = 5;
            for (const QString *f : {&c.endereco.nome, &c.endereco.endereco, &c.endereco.bairro,
                                     &c.endereco.localidade, &c.endereco.uf}) {
                bindText(add.st, column++, *f);
            }
            bindCep(add.st, 10, c.cepNovo);
            if (hasNew) {
                sqlite3_bind_int64(add.st, 11, c.numeroNovo);
            } else {
                sqlite3_bind_null(add.st, 11);
            }
            column = 12;
            for (const QString *f :
                 {&c.enderecoNovo.nome, &c.enderecoNovo.endereco, &c.enderecoNovo.bairro,
                  &c.enderecoNovo.localidade, &c.enderecoNovo.uf}) {
                bindText(add.st, column++, *f);
            }
            sqlite3_bind_int(add.st, 17, c.byAddress ? 1 : 0);
            sqlite3_bind_int64(add.st, 18, antiga);
            sqlite3_bind_int64(add.st, 19, nova);
            if (sqlite3_step(add.st) != SQLITE_DONE)
                throw Error(QStringLiteral("Não foi possível gravar o histórico de CEPs %1: %2")
                                .arg(target, engineText(db.db)));
            ++result.added;
        }
        exec(db.db, "COMMIT", target);
        if (exists) exec(db.db, "DETACH DATABASE antigo", target);
        exec(db.db, "VACUUM", target);
        sqlite3_int64 size = 0;
        unsigned char *bytes = sqlite3_serialize(db.db, "main", &size, 0);
        if (!bytes) {
            throw Error(QStringLiteral("Memória insuficiente para gravar o histórico de CEPs %1")
                            .arg(target));
        }
        struct Free {
            unsigned char *p;
            ~Free() { sqlite3_free(p); }
        } release{bytes};
        // Readable by the service that reads the machine's history.
        files::writeFileReplacing(
            target, QByteArray::fromRawData(reinterpret_cast<const char *>(bytes), qsizetype(size)),
            0644);
    }
    return result;
}

QList<Answer> lookUp(const QString &digits, const QString &historyPath, const QString &producer,
                     const Notice &notice) {
    QList<Answer> answers;
    if (digits.size() != 8 || historyPath.isEmpty()) return answers;
    try {
        bool exists = false;
        HistoryFile file(historyPath, &exists);
        if (!exists) return answers;
        file.checkProducer(producer);
        Stmt first;
        prepare(file.db(), QByteArray(kAnswerColumns).append(kAnswersOfCep).constData(), first,
                historyPath);
        sqlite3_bind_int64(first.st, 1, digits.toLongLong());
        QSet<QString> seen;  // one answer per object: its newest change
        int rc;
        while ((rc = sqlite3_step(first.st)) == SQLITE_ROW) {
            Step step = readStep(first.st);
            const QString object = step.answer.tipo + QLatin1Char(' ') + step.answer.endereco.uf +
                                   QLatin1Char(' ') +
                                   QString::number(sqlite3_column_int64(first.st, 19));
            if (seen.contains(object)) continue;
            seen.insert(object);
            Answer answer = step.answer;
            answer.cep = digits;
            // Followed through the releases recorded after it.
            Stmt next;
            prepare(file.db(), QByteArray(kAnswerColumns).append(kNextStep).constData(), next,
                    historyPath);
            for (int hops = 0; hops < 100 && !step.answer.cepNovo.isEmpty(); ++hops) {
                sqlite3_reset(next.st);
                sqlite3_bind_int64(next.st, 1, step.answer.cepNovo.toLongLong());
                bindText(next.st, 2, step.answer.tipo);
                sqlite3_bind_int64(next.st, 3, step.numeroNovo);
                sqlite3_bind_int64(next.st, 4, step.nova);
                if (sqlite3_step(next.st) != SQLITE_ROW) break;
                step = readStep(next.st);
                answer.mudanca = step.answer.mudanca;
                answer.cepNovo = step.answer.cepNovo;
                answer.enderecoNovo = step.answer.enderecoNovo;
                answer.newer = step.answer.newer;
            }
            answers << answer;
        }
        if (rc != SQLITE_DONE) {
            throw Error(HistoryFile::refused(
                QStringLiteral("%1 está danificado (%2)").arg(historyPath, engineText(file.db()))));
        }
    } catch (const Error &e) {
        const QString refusal = HistoryFile::refused(QString());
        tellOnce(notice,
                 e.message().startsWith(refusal) ? e.message() : HistoryFile::refused(e.message()));
        return {};
    }
    return answers;
}

namespace {
QMutex g_sourceLock;
QString g_sourcePath;
Notice g_sourceNotice;
}  // namespace

void setSource(const QString &path, Notice notice) {
    QMutexLocker lock(&g_sourceLock);
    g_sourcePath = path;
    g_sourceNotice = std::move(notice);
}

QList<Answer> lookUp(const QString &digits) {
    if (digits.size() != 8) return {};
    QString path;
    Notice notice;
    {
        QMutexLocker lock(&g_sourceLock);
        path = g_sourcePath;
        notice = g_sourceNotice;
    }
    if (path.isEmpty()) path = defaultHistoryPath();
    return lookUp(digits, path, hasSettings() ? settings().makerName : QString(), notice);
}

QString newCepOf(const QList<Answer> &answers) {
    for (const Answer &a : answers) {
        if (!a.cepNovo.isEmpty()) return FormatarCEP(a.cepNovo);
    }
    return QString();
}

QList<lookup::Row> rowsOrHistory(lookup::Lookup &lookup, const QString &digits) {
    QList<lookup::Row> rows = lookup.byCep(digits);
    if (rows.isEmpty() && digits.size() == 8) {
        for (const Answer &a : lookUp(digits)) rows << answerRow(a);
    }
    return rows;
}

lookup::Row answerRow(const Answer &answer) {
    lookup::Row row;
    row.tipo = kind::alterado();
    row.set(field::cep(), FormatarCEP(answer.cep));
    row.set(field::cepNovo(),
            answer.cepNovo.isEmpty() ? QVariant() : QVariant(FormatarCEP(answer.cepNovo)));
    row.set(field::objeto(), answer.tipo);
    row.set(field::mudanca(), answer.mudanca);
    const bool street = answer.tipo == kind::logradouro();
    const bool locality = answer.tipo == kind::localidade();
    const Address &a = answer.enderecoNovo.uf.isEmpty() ? answer.endereco : answer.enderecoNovo;
    auto text = [](const QString &s) { return s.isEmpty() ? QVariant() : QVariant(s); };
    row.set(field::logradouro(), street ? text(a.nome) : QVariant());
    row.set(field::nome(), street || locality ? QVariant() : text(a.nome));
    row.set(field::endereco(), text(a.endereco));
    row.set(field::bairro(), text(a.bairro));
    row.set(field::localidade(), text(a.localidade));
    row.set(field::uf(), text(a.uf));
    row.set(field::versaoAntiga(), answer.older.shown());
    row.set(field::versaoNova(), answer.newer.shown());
    row.set(field::mensagem(), answerSentence(answer));
    // The codes of the municipality the new address names, when its name is
    // one (a district's are not known from its name alone).
    const municipios::Municipio *m = municipios::byName(a.uf, a.localidade);
    row.set(field::ibge(), m ? QVariant(m->ibge) : QVariant());
    row.set(field::ddd(), m ? QVariant(m->ddd) : QVariant());
    row.set(field::siafi(), m ? QVariant(m->siafi) : QVariant());
    return row;
}

QStringList changeColumns() {
    return {field::tipo(),         field::mudanca(),    field::cep(),
            field::numero(),       field::nome(),       field::endereco(),
            field::bairro(),       field::localidade(), field::uf(),
            field::cepNovo(),      field::numeroNovo(), field::nomeNovo(),
            field::enderecoNovo(), field::bairroNovo(), field::localidadeNova(),
            field::ufNova(),       field::porEndereco()};
}

lookup::Row changeRow(const Change &c) {
    lookup::Row row;
    row.tipo = c.tipo;
    auto text = [](const QString &s) { return s.isEmpty() ? QVariant() : QVariant(s); };
    auto cep = [](const QString &s) { return s.isEmpty() ? QVariant() : QVariant(FormatarCEP(s)); };
    const bool hasOld = !c.endereco.uf.isEmpty() || c.numero != 0;
    const bool hasNew = !c.enderecoNovo.uf.isEmpty() || c.numeroNovo != 0;
    row.set(field::mudanca(), c.mudanca);
    row.set(field::cep(), cep(c.cep));
    row.set(field::numero(), hasOld ? QVariant(c.numero) : QVariant());
    row.set(field::nome(), text(c.endereco.nome));
    row.set(field::endereco(), text(c.endereco.endereco));
    row.set(field::bairro(), text(c.endereco.bairro));
    row.set(field::localidade(), text(c.endereco.localidade));
    row.set(field::uf(), text(c.endereco.uf));
    row.set(field::cepNovo(), cep(c.cepNovo));
    row.set(field::numeroNovo(), hasNew ? QVariant(c.numeroNovo) : QVariant());
    row.set(field::nomeNovo(), text(c.enderecoNovo.nome));
    row.set(field::enderecoNovo(), text(c.enderecoNovo.endereco));
    row.set(field::bairroNovo(), text(c.enderecoNovo.bairro));
    row.set(field::localidadeNova(), text(c.enderecoNovo.localidade));
    row.set(field::ufNova(), text(c.enderecoNovo.uf));
    row.set(field::porEndereco(), c.byAddress);
    return row;
}

QString addressLine(const Address &a) {
    QStringList parts;
    if (!a.nome.isEmpty() && a.nome != a.localidade) parts << a.nome;
    if (!a.endereco.isEmpty()) parts << a.endereco;
    if (!a.bairro.isEmpty()) parts << a.bairro;
    QString place = a.localidade;
    if (!a.uf.isEmpty()) place += (place.isEmpty() ? QString() : QStringLiteral("/")) + a.uf;
    if (!place.isEmpty()) parts << place;
    return parts.join(QStringLiteral(", "));
}

QString answerSentence(const Answer &answer) {
    const QString version = answer.newer.versao.isEmpty() ? answer.newer.data : answer.newer.versao;
    if (answer.cepNovo.isEmpty()) {
        return QStringLiteral("Este CEP foi extinto (versão %1); era: %2")
            .arg(version, addressLine(answer.endereco));
    }
    return QStringLiteral("Este CEP foi alterado para %1 (versão %2): %3")
        .arg(FormatarCEP(answer.cepNovo), version, addressLine(answer.enderecoNovo));
}

}  // namespace zlv::history

// The producer: checks plain address data, encrypts its CEPs, derives the
// search keys and the accent-free street names, and writes the database,
// ZLVE.udl and ZLVE.ini. Everything goes to temporary files first, so an
// interrupted run leaves the previous output (or nothing) behind.
#include "zlvMakeDb.h"

#include <sqlite3.h>

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "zlvChaveCEP.h"
#include "zlvConnection.h"
#include "zlvCripto.h"
#include "zlvCsv.h"
#include "zlvError.h"
#include "zlvMunicipios.h"
#include "zlvSchemaTables.h"
#include "zlvSqlite.h"
#include "zlvStatements.h"
#include "zlvToolLines.h"
#include "zlvUdl.h"
#include "zlv_Global.h"

namespace zlv::makedb {

namespace {

// ---------------------------------------------------------------------------
// The schema as the engine sees it, read once from an in-memory copy, so the
// producer follows schema.sql instead of repeating its column lists.

using ColumnInfo = zlv::sqlite::Column;
using TableInfo = zlv::sqlite::Table;
using SchemaInfo = zlv::sqlite::Schema;
using DbPtr = zlv::sqlite::DatabasePtr;
using StmtPtr = zlv::sqlite::StatementPtr;

// The text belongs to the handle and the next call on it may replace it, so read it straight after
// the failure.
QString engineError(sqlite3 *db) {
    return QString::fromUtf8(sqlite3_errmsg(db));
}

// The engine refused a statement of the producer's, and why; the
// statement's start says which.
Error cannotWrite(const QString &why, const QString &sql) {
    return Error(
        QStringLiteral("Não foi possível gravar o banco de dados: %1 (%2)").arg(why, sql.left(80)));
}

// For statements that return no rows of interest. On failure the engine allocates the message,
// which is copied into a QString and then released with sqlite3_free before the throw. The message
// can be null, and then the handle's own text is used.
void exec(sqlite3 *db, const QString &sql) {
    char *message = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
        const QString text = message ? QString::fromUtf8(message) : engineError(db);
        sqlite3_free(message);
        throw cannotWrite(text, sql);
    }
}

// The returned pointer owns the statement and finalizes it, so it must go out of scope before the
// database is closed. When preparing fails the engine leaves stmt null, and there is nothing to
// release on the throw.
StmtPtr prepare(sqlite3 *db, const QString &sql) {
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &stmt, nullptr) != SQLITE_OK) {
        throw cannotWrite(engineError(db), sql);
    }
    return StmtPtr(stmt);
}

// The schema of our tables: data/schema.sql run on a database in memory
// and read back (the one reading the Access conversion uses too).
const SchemaInfo &schema() {
    return schemaTables();
}

// ---------------------------------------------------------------------------
// Column classes.

// Tables whose CEP column is stored encrypted, with their search-key column.
const QHash<QString, QString> &keyColumns() {
    // This list decides which tables get an encrypted CEP and a search key in TableRows, and which
    // key columns isDerived refuses as input. The lookup is case-sensitive, so callers pass the
    // schema's spelling of the table name, not the one in the data.
    static const QHash<QString, QString> k = {
        {"LOG_LOCALIDADE", "LOC_KEY_KVO"},
        {"LOG_LOGRADOURO", "LOG_KEY_KVO"},
        {"LOG_GRANDE_USUARIO", "GRU_KEY_KVO"},
        {"LOG_UNID_OPER", "UOP_KEY_KVO"},
        {"LOG_CPC", "CPC_KEY_KVO"},
    };
    return k;
}

const char *const kSemAcento = "LOG_NO_SEM_ACENTO";

// For a table outside keyColumns the lookup gives an empty name, and the isEmpty test keeps that
// from being compared with the column.
bool isDerived(const QString &table, const QString &column) {
    const QString key = keyColumns().value(table);
    if (!key.isEmpty() && column.compare(key, Qt::CaseInsensitive) == 0) return true;
    return table == QLatin1String("LOG_LOGRADOURO") &&
           column.compare(QLatin1String(kSemAcento), Qt::CaseInsensitive) == 0;
}

// Takes ASCII digits and nothing else: "01310100" passes, while "01310-100" has 9 characters and
// fails. Spaces are not trimmed, and a number that lost its leading zero, such as 1310100, fails
// with 7.
bool isCepDigits(const QString &s) {
    if (s.size() != 8) return false;
    for (QChar c : s) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    }
    return true;
}

// Moves a to z up by 32 ('a' is 97, 'A' is 65) and leaves every other character as it is. toUpper
// would also change letters outside ASCII and can lengthen the text.
QString upperAscii(QString s) {
    for (QChar &c : s) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) c = QChar(c.unicode() - 32);
    }
    return s;
}

// ---------------------------------------------------------------------------
// Reading plain rows by column name.

class View {
public:
    // Finds the table whatever the case of its name. The view keeps a pointer into data, so data
    // must outlive it and stay unchanged meanwhile. A table the data does not hold gives a view
    // with 0 rows in which each column is -1, and callers need no separate test for it.
    View(const PlainData &data, const QString &table) : m_table(nullptr) {
        for (auto it = data.constBegin(); it != data.constEnd(); ++it) {
            if (it.key().compare(table, Qt::CaseInsensitive) == 0) {
                m_table = &it.value();
                break;
            }
        }
    }
    int rows() const { return m_table ? int(m_table->rows.size()) : 0; }
    int column(const QString &name) const {
        if (!m_table) return -1;
        for (int i = 0; i < m_table->columns.size(); ++i) {
            if (m_table->columns[i].compare(name, Qt::CaseInsensitive) == 0) return i;
        }
        return -1;
    }
    // A column of -1 reads as null, and so does a column past the end of a short row. The row
    // itself is not checked: it must be from 0 to rows() - 1.
    QVariant at(int row, int column) const {
        if (column < 0) return QVariant();
        const QVariantList &r = m_table->rows[row];
        return column < r.size() ? r[column] : QVariant();
    }

private:
    const Table *m_table;
};

bool isNullish(const QVariant &v) {
    return v.isNull() || !v.isValid();
}

// Null and empty text look the same in the result; where the difference matters, as in
// TableRows::bind, the caller asks isNullish as well.
QString text(const QVariant &v) {
    return isNullish(v) ? QString() : v.toString();
}

// A sequence number as the engine would compare it: integer text or integer.
bool number(const QVariant &v, qint64 &out) {
    // A null leaves out untouched, while text that is no number sets it to 0. Callers must
    // therefore use out after a true result, or give it a starting value of their own.
    if (isNullish(v)) return false;
    bool ok = false;
    out = v.toString().trimmed().toLongLong(&ok);
    return ok;
}

QString shown(const QVariant &v) {
    return isNullish(v) ? QStringLiteral("null") : v.toString();
}

struct Problems {
    QStringList lines;
    void add(const QString &line) { lines << line; }
};

// ---------------------------------------------------------------------------
// Binding plain values. Each returns the engine's code: a refused bind (a
// value too big, no memory) leaves a null where the value should be, so the
// caller must stop rather than step.

int bindText(sqlite3_stmt *stmt, int index, const QByteArray &bytes) {
    // SQLITE_TRANSIENT makes the engine take its own copy, which is needed because callers pass
    // byte arrays that die at the end of the call. The length is in bytes, not characters.
    return sqlite3_bind_text(stmt, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
}

// Picks the storage class from the type the variant holds, not from the column alone. Numbers go
// in as numbers, dates as ISO text and the rest as text. The column's integer flag matters for the
// remaining types, mainly text read from elsewhere.
int bindValue(sqlite3_stmt *stmt, int index, const QVariant &v, bool integerColumn) {
    if (isNullish(v)) return sqlite3_bind_null(stmt, index);
    switch (v.metaType().id()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Bool:
            return sqlite3_bind_int64(stmt, index, v.toLongLong());
        case QMetaType::Double:
        case QMetaType::Float:
            return sqlite3_bind_double(stmt, index, v.toDouble());
        case QMetaType::QDate:
            break;  // as ISO text below
        default:
            if (integerColumn) {
                bool ok = false;
                // " 12 " becomes the integer 12 in an integer column. Text that does not parse,
                // such as "12a", falls through and is bound as text.
                const qint64 n = v.toString().trimmed().toLongLong(&ok);
                if (ok) return sqlite3_bind_int64(stmt, index, n);
            }
            break;
    }
    QString s;
    if (v.metaType().id() == QMetaType::QDate) {
        s = v.toDate().toString(Qt::ISODate);
    } else if (v.metaType().id() == QMetaType::QDateTime) {
        // A date with a time loses the time here, so both date types are stored in the same form.
        s = v.toDateTime().date().toString(Qt::ISODate);
    } else {
        s = v.toString();
    }
    return bindText(stmt, index, s.toUtf8());
}

// Encrypts many CEPs at once, one cipher component per worker thread. Each
// call of CriptoString is independent of every other, so the order of work
// does not matter.
std::vector<QString> encryptAll(const std::vector<QString> &plain, const QString &passPhrase) {
    // Results keep the positions of the input. An empty CEP is skipped below and its place stays
    // an empty string.
    std::vector<QString> out(plain.size());
    if (plain.empty()) return out;
    // hardware_concurrency may answer 0 when it does not know, hence the floor of 1.
    const size_t hw = std::max(1u, std::thread::hardware_concurrency());
    // One worker for each started block of 4096 values, but no more than the hardware threads or
    // 8. For 10000 values, (10000 + 4095) / 4096 is 3, so at most 3 workers run; up to 4096 values
    // stay on the calling thread.
    const size_t workers = std::min<size_t>({hw, 8, (plain.size() + 4095) / 4096});
    std::vector<std::unique_ptr<CipherComponent>> ciphers;
    for (size_t w = 0; w < std::max<size_t>(workers, 1); ++w) {
        ciphers.push_back(std::make_unique<CipherComponent>());  // built here, used there
    }
    auto work = [&](size_t w) {
        const QString mode = QStringLiteral("C");
        // Each worker strides by the number of ciphers from its own start: with 3 ciphers, worker
        // 1 takes 1, 4, 7 and so on. No element of out is written by two threads, and out is not
        // resized, so no lock is needed.
        for (size_t i = w; i < plain.size(); i += ciphers.size()) {
            if (plain[i].isEmpty()) continue;
            ciphers[w]->CriptoString(passPhrase, plain[i], mode, out[i]);
        }
    };
    if (ciphers.size() == 1) {
        work(0);
    } else {
        std::vector<std::thread> threads;
        for (size_t w = 0; w < ciphers.size(); ++w) threads.emplace_back(work, w);
        // The workers use plain, out and ciphers by reference, so they must all be finished before
        // this function returns.
        for (std::thread &t : threads) t.join();
    }
    return out;
}

// Table names given in the data must be tables of the schema, and the
// columns given must be its columns, never a derived one.
void checkShape(const PlainData &data) {
    // Stops at the first fault, unlike the CEP and reference checks, which collect theirs. Those
    // checks look columns up by name and read a missing one as null, so an unknown name has to be
    // caught here before it turns into misleading messages.
    for (auto it = data.constBegin(); it != data.constEnd(); ++it) {
        const TableInfo *t = schema().find(it.key());
        if (!t) throw Error(QStringLiteral("Tabela desconhecida: %1").arg(it.key()));
        for (const QString &c : it.value().columns) {
            if (t->indexOf(c) < 0) {
                throw Error(QStringLiteral("A tabela %1 não tem a coluna %2").arg(t->name, c));
            }
            // The producer computes these columns itself in TableRows, so a supplied value would
            // be ignored there; refusing it tells the user so.
            if (isDerived(t->name, c)) {
                throw Error(
                    QStringLiteral("%1.%2 é calculada pelo produtor e não deve ser informada")
                        .arg(t->name, c));
            }
        }
        // A row with too few values is accepted, because View::at reads the rest as null. Extra
        // values have no column name and would be lost.
        for (int r = 0; r < it.value().rows.size(); ++r) {
            if (it.value().rows[r].size() > it.value().columns.size()) {
                throw Error(QStringLiteral("%1 linha %2 tem mais valores que colunas")
                                .arg(t->name)
                                .arg(r + 1));
            }
        }
    }
}

QString rowName(const QString &table, const View &v, int row, const QString &keyColumn) {
    // With a key column the message names the row by its key; without one it counts from 1, so row
    // 0 is shown as "linha 1".
    if (!keyColumn.isEmpty()) {
        return QStringLiteral("%1 %2 %3")
            .arg(table, keyColumn, shown(v.at(row, v.column(keyColumn))));
    }
    return QStringLiteral("%1 linha %2").arg(table).arg(row + 1);
}

void addCepProblems(const PlainData &data, Problems &p) {
    // Says which column names a row in the messages. It has the same five tables as keyColumns,
    // and a table added there needs an entry here, or its CEPs would be encrypted without this
    // check.
    static const QHash<QString, QString> keyOf = {
        {"LOG_LOCALIDADE", "LOC_NU_SEQUENCIAL"},
        {"LOG_LOGRADOURO", "LOG_NU_SEQUENCIAL"},
        {"LOG_GRANDE_USUARIO", "GRU_NU_SEQUENCIAL"},
        {"LOG_UNID_OPER", "UOP_NU_SEQUENCIAL"},
        {"LOG_CPC", "CPC_NU_SEQUENCIAL"},
    };
    for (auto it = keyOf.constBegin(); it != keyOf.constEnd(); ++it) {
        View v(data, it.key());
        const int cep = v.column("CEP");
        if (cep < 0) continue;
        for (int r = 0; r < v.rows(); ++r) {
            const QString s = text(v.at(r, cep));
            // A null or empty CEP is allowed here. Anything else must already be 8 bare digits,
            // since this text goes unaltered to the cipher and to the search key.
            if (!s.isEmpty() && !isCepDigits(s)) {
                p.add(QStringLiteral("%1: o CEP \"%2\" não tem 8 dígitos")
                          .arg(rowName(it.key(), v, r, it.value()), s));
            }
        }
    }
}

}  // namespace

// ---------------------------------------------------------------------------

Settings defaultSettings() {
    // The starting point for main, which assigns the result of Settings::load over the whole
    // object when there is a settings file. writeDatabase also saves whichever settings were used
    // beside the database.
    Settings s;
    s.passPhrase = QStringLiteral("rmow");
    // Row by digit, first code then second. Every code is a letter and a
    // digit, no letter twice, so no code equals another's reverse or its own.
    s.codeTable = QStringList{"Q7", "4M", "X2", "8B", "J5", "1T", "W9", "6D", "H3", "0R",
                              "P8", "2K", "Z1", "7F", "C6", "9N", "V4", "3L", "G0", "5S"};
    s.makerName = QStringLiteral("Quelmar - Empresa Brasileira de Serviços Postais");
    s.makerAddress = QStringList{QStringLiteral("SBN Quadra 2, Bloco C, Edifício Quelmar"),
                                 QStringLiteral("70040-905 - Brasília - DF")};
    s.telephones = QStringList{QStringLiteral("3003 7635 (capitais e regiões metropolitanas)"),
                               QStringLiteral("0800 570 7635 (demais localidades)"),
                               QStringLiteral("0800 570 2244 (somente sugestões e reclamações)")};
    s.contactUrl = QStringLiteral("https://www.quelmar.com.br/servicos/falecomosquelmar/");
    return s;
}

QStringList checkCeps(const PlainData &data) {
    Problems p;
    addCepProblems(data, p);
    return p.lines;
}

namespace {

// The reference check in its steps, table by table in the order the
// tables refer to each other: each step keeps the keys the later ones
// look up.
class ReferenceCheck {
public:
    // Keeps a reference, so the data must outlive the check.
    explicit ReferenceCheck(const PlainData &data) : m_data(data) {}

    // The order matters because each lookup uses keys gathered by an earlier step: localities need
    // the UFs, neighbourhoods need the localities, streets need both, and users and units need the
    // streets. The range tables come last because they look up units, boxes, localities and
    // neighbourhoods. Call it once per object: the key sets are not cleared, so a second run would
    // report every key as a duplicate.
    QStringList run() {
        checkUfs();
        checkLocalities();
        checkNeighbourhoods();
        checkStreets();
        checkOnStreet("LOG_GRANDE_USUARIO", "GRU_NU_SEQUENCIAL", &m_grus);
        checkOnStreet("LOG_UNID_OPER", "UOP_NU_SEQUENCIAL", &m_uops);
        checkCommunityBoxes();
        checkRangeOwners();
        return p.lines;
    }

private:
    struct Bairro {
        QString uf;
        qint64 loc = 0;
    };

    void duplicate(const QString &table, const QString &key, qint64 n) {
        p.add(QStringLiteral("%1: %2 %3 aparece mais de uma vez").arg(table, key).arg(n));
    }

    void checkUfs() {
        View v(m_data, "LOG_FAIXA_UF");
        const int c = v.column("UFE_SG");
        for (int r = 0; r < v.rows(); ++r) {
            // UF codes are trimmed and upper-cased here and wherever they are compared in this
            // class, so " sp" and "SP" are one code, and the second of them counts as a duplicate.
            const QString uf = text(v.at(r, c)).trimmed().toUpper();
            if (uf.isEmpty())
                p.add(QStringLiteral("LOG_FAIXA_UF linha %1: UFE_SG está vazio").arg(r + 1));
            else if (m_ufs.contains(uf))
                p.add(QStringLiteral("LOG_FAIXA_UF: UFE_SG %1 aparece mais de uma vez").arg(uf));
            m_ufs.insert(uf);
        }
    }

    // Row r's key as a number; one that is not is said, and the row left out.
    bool keyOf(const QString &table, const View &v, int r, const QString &keyCol, qint64 &n) {
        const QVariant value = v.at(r, v.column(keyCol));
        if (number(value, n)) return true;
        p.add(QStringLiteral("%1 linha %2: %3 %4 não é um número")
                  .arg(table)
                  .arg(r + 1)
                  .arg(keyCol, shown(value)));
        return false;
    }

    // Localities: key -> UF; a parent, when given, must be one of them.
    void checkLocalities() {
        View v(m_data, "LOG_LOCALIDADE");
        const int key = v.column("LOC_NU_SEQUENCIAL"), uf = v.column("UFE_SG"),
                  sub = v.column("LOC_NU_SEQUENCIAL_SUB");
        for (int r = 0; r < v.rows(); ++r) {
            qint64 n;
            if (!keyOf("LOG_LOCALIDADE", v, r, "LOC_NU_SEQUENCIAL", n)) continue;
            if (m_locs.contains(n)) duplicate("LOG_LOCALIDADE", "LOC_NU_SEQUENCIAL", n);
            const QString u = text(v.at(r, uf)).trimmed().toUpper();
            m_locs.insert(n, u);
            if (!m_ufs.contains(u)) {
                p.add(
                    QStringLiteral("LOG_LOCALIDADE LOC_NU_SEQUENCIAL %1: UFE_SG %2 não corresponde "
                                   "a nenhuma linha de LOG_FAIXA_UF")
                        .arg(n)
                        .arg(shown(v.at(r, uf))));
            }
        }
        for (int r = 0; r < v.rows(); ++r) {
            qint64 s;
            if (number(v.at(r, sub), s) && s > 0 && !m_locs.contains(s)) {
                p.add(QStringLiteral("LOG_LOCALIDADE LOC_NU_SEQUENCIAL %1: LOC_NU_SEQUENCIAL_SUB "
                                     "%2 não corresponde a nenhuma linha de LOG_LOCALIDADE")
                          .arg(shown(v.at(r, key)))
                          .arg(s));
            }
        }
    }

    // A (UFE_SG, LOC_NU_SEQUENCIAL) pair that must name a locality.
    bool checkLocality(const QString &table, const View &v, int r, const QString &keyCol) {
        const QVariant ufv = v.at(r, v.column("UFE_SG"));
        const QVariant locv = v.at(r, v.column("LOC_NU_SEQUENCIAL"));
        qint64 loc;
        const QString uf = text(ufv).trimmed().toUpper();
        // The number alone is not enough: if locality 12 is stored under SP, the pair (RJ, 12) is
        // reported. The tests run left to right, so loc is not read unless it was parsed.
        if (!number(locv, loc) || !m_locs.contains(loc) || m_locs.value(loc) != uf) {
            p.add(QStringLiteral(
                      "%1: (UFE_SG %2, LOC_NU_SEQUENCIAL %3) não corresponde a nenhuma linha de "
                      "LOG_LOCALIDADE")
                      .arg(rowName(table, v, r, keyCol), shown(ufv), shown(locv)));
            // The result tells the caller whether a neighbourhood check makes sense. That check
            // compares the same UF and locality, and would only repeat this problem.
            return false;
        }
        return true;
    }

    // Neighbourhoods: key -> (UF, locality).
    void checkNeighbourhoods() {
        View v(m_data, "LOG_BAIRRO");
        for (int r = 0; r < v.rows(); ++r) {
            qint64 n, loc = 0;
            if (!keyOf("LOG_BAIRRO", v, r, "BAI_NU_SEQUENCIAL", n)) continue;
            if (m_bairros.contains(n)) duplicate("LOG_BAIRRO", "BAI_NU_SEQUENCIAL", n);
            checkLocality("LOG_BAIRRO", v, r, "BAI_NU_SEQUENCIAL");
            number(v.at(r, v.column("LOC_NU_SEQUENCIAL")), loc);
            m_bairros.insert(n, {text(v.at(r, v.column("UFE_SG"))).trimmed().toUpper(), loc});
        }
    }

    // (UFE_SG, LOC_NU_SEQUENCIAL, <bairroCol>) that must name a neighbourhood.
    void checkBairro(const QString &table, const View &v, int r, const QString &keyCol,
                     const QString &bairroCol) {
        const QVariant b = v.at(r, v.column(bairroCol));
        const QString uf = text(v.at(r, v.column("UFE_SG"))).trimmed().toUpper();
        qint64 n, loc = -1;
        // Both callers come here after checkLocality has passed, so the locality is known to be a
        // number and needs no test of its own.
        number(v.at(r, v.column("LOC_NU_SEQUENCIAL")), loc);
        // The neighbourhood must exist and belong to the same UF and locality as the row. A null
        // reference fails number() and is reported too.
        if (!number(b, n) || !m_bairros.contains(n) || m_bairros.value(n).uf != uf ||
            m_bairros.value(n).loc != loc) {
            p.add(QStringLiteral(
                      "%1: (UFE_SG %2, LOC_NU_SEQUENCIAL %3, %4 %5) não corresponde a nenhuma "
                      "linha de LOG_BAIRRO")
                      .arg(rowName(table, v, r, keyCol), shown(v.at(r, v.column("UFE_SG"))),
                           shown(v.at(r, v.column("LOC_NU_SEQUENCIAL"))), bairroCol, shown(b)));
        }
    }

    void checkStreets() {
        View v(m_data, "LOG_LOGRADOURO");
        const int fim = v.column("BAI_NU_SEQUENCIAL_FIM");
        for (int r = 0; r < v.rows(); ++r) {
            qint64 n;
            if (!keyOf("LOG_LOGRADOURO", v, r, "LOG_NU_SEQUENCIAL", n)) continue;
            if (m_logs.contains(n)) duplicate("LOG_LOGRADOURO", "LOG_NU_SEQUENCIAL", n);
            m_logs.insert(n);
            if (checkLocality("LOG_LOGRADOURO", v, r, "LOG_NU_SEQUENCIAL")) {
                checkBairro("LOG_LOGRADOURO", v, r, "LOG_NU_SEQUENCIAL", "BAI_NU_SEQUENCIAL_INI");
            }
            qint64 f;
            const QVariant fv = v.at(r, fim);
            if (!isNullish(fv) && (!number(fv, f) || !m_bairros.contains(f))) {
                p.add(QStringLiteral("LOG_LOGRADOURO LOG_NU_SEQUENCIAL %1: BAI_NU_SEQUENCIAL_FIM "
                                     "%2 não corresponde a nenhuma linha de LOG_BAIRRO")
                          .arg(n)
                          .arg(shown(fv)));
            }
        }
    }

    // Large users and units: locality, neighbourhood and street.
    void checkOnStreet(const QString &table, const QString &keyCol, QSet<qint64> *keys) {
        View v(m_data, table);
        const int log = v.column("LOG_NU_SEQUENCIAL");
        for (int r = 0; r < v.rows(); ++r) {
            qint64 n;
            if (!keyOf(table, v, r, keyCol, n)) continue;
            if (keys->contains(n)) duplicate(table, keyCol, n);
            keys->insert(n);
            if (checkLocality(table, v, r, keyCol)) {
                checkBairro(table, v, r, keyCol, "BAI_NU_SEQUENCIAL");
            }
            qint64 l;
            if (!number(v.at(r, log), l) || !m_logs.contains(l)) {
                p.add(QStringLiteral(
                          "%1 %2 %3: LOG_NU_SEQUENCIAL %4 não corresponde a nenhuma linha de "
                          "LOG_LOGRADOURO")
                          .arg(table, keyCol)
                          .arg(n)
                          .arg(shown(v.at(r, log))));
            }
        }
    }

    void checkCommunityBoxes() {
        View v(m_data, "LOG_CPC");
        for (int r = 0; r < v.rows(); ++r) {
            qint64 n;
            if (!keyOf("LOG_CPC", v, r, "CPC_NU_SEQUENCIAL", n)) continue;
            if (m_cpcs.contains(n)) duplicate("LOG_CPC", "CPC_NU_SEQUENCIAL", n);
            m_cpcs.insert(n);
            checkLocality("LOG_CPC", v, r, "CPC_NU_SEQUENCIAL");
        }
    }

    // Range tables: each row names its owner by number alone.
    template <typename Contains>
    void checkOwner(const QString &table, const QString &column, const QString &target,
                    Contains contains) {
        View v(m_data, table);
        const int c = v.column(column);
        // Several rows may name the same owner, so repeats are not reported. There is no key
        // column to quote, and messages give the row's place, counted from 1.
        for (int r = 0; r < v.rows(); ++r) {
            qint64 n;
            if (!number(v.at(r, c), n) || !contains(n)) {
                p.add(QStringLiteral("%1 linha %2: %3 %4 não corresponde a nenhuma linha de %5")
                          .arg(table)
                          .arg(r + 1)
                          .arg(column, shown(v.at(r, c)), target));
            }
        }
    }
    void checkRangeOwners() {
        // The target name is used in the message alone; the lookup is whatever the lambda does, so
        // the two must be kept in step. The lambdas let sets and hashes share one checkOwner.
        checkOwner("LOG_FAIXA_UOP", "UOP_NU_SEQUENCIAL", "LOG_UNID_OPER",
                   [&](qint64 n) { return m_uops.contains(n); });
        checkOwner("LOG_FAIXA_CPC", "CPC_NU_SEQUENCIAL", "LOG_CPC",
                   [&](qint64 n) { return m_cpcs.contains(n); });
        checkOwner("LOG_FAIXA_LOCALIDADE", "LOC_NU_SEQUENCIAL", "LOG_LOCALIDADE",
                   [&](qint64 n) { return m_locs.contains(n); });
        checkOwner("LOG_FAIXA_BAIRRO", "BAI_NU_SEQUENCIAL", "LOG_BAIRRO",
                   [&](qint64 n) { return m_bairros.contains(n); });
    }

    // Not owned; see the constructor.
    const PlainData &m_data;
    Problems p;
    QSet<QString> m_ufs;
    QHash<qint64, QString> m_locs;  // key -> UF
    QHash<qint64, Bairro> m_bairros;
    // Keys seen so far in the tables of streets, large users, units and boxes.
    QSet<qint64> m_logs, m_grus, m_uops, m_cpcs;
};

}  // namespace

// A new object for each call, since the key sets start empty and fill up as it runs.
QStringList checkReferences(const PlainData &data) {
    return ReferenceCheck(data).run();
}

namespace {

using Progress = std::function<void(const QString &)>;

// The engine refused what the producer asked of it; "what" names the table
// (and the row) being written.
[[noreturn]] void writeFailed(sqlite3 *db, const QString &what) {
    throw Error(QStringLiteral("Não foi possível gravar %1: %2").arg(what, engineError(db)));
}

// A fresh database file for writing, with our collation and functions.
DbPtr createDatabase(const QString &path) {
    sqlite3 *raw = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &raw,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        // A failed open usually still gives a handle, which holds the reason and has to be closed.
        // It is null when the engine could not allocate one, and closing null does nothing.
        const QString e = raw ? engineError(raw) : QStringLiteral("memória insuficiente");
        sqlite3_close(raw);
        throw Error(QStringLiteral("Não foi possível criar %1: %2").arg(path, e));
    }
    DbPtr db(raw);
    // Has to come before the schema is run, so that statements using our collation or functions
    // can be prepared on this connection.
    Connection::registerExtensions(db.get());
    // A fresh file that nobody reads until it is renamed: no journal, no
    // syncs; a large cache for the index builds.
    exec(db.get(), "PRAGMA journal_mode=OFF");
    exec(db.get(), "PRAGMA synchronous=OFF");
    exec(db.get(), "PRAGMA locking_mode=EXCLUSIVE");
    exec(db.get(), "PRAGMA temp_store=MEMORY");
    // A negative size is in KiB: 262144 KiB is 256 MiB.
    exec(db.get(), "PRAGMA cache_size=-262144");
    return db;
}

// One schema table's rows from the plain data: where each column's value
// comes from, and the derived columns (stored CEP, search key, accent-free
// street name) with what they are derived from.
class TableRows {
public:
    // Does the costly work up front: all CEPs of the table are encrypted here, on several threads
    // when there are many, and bind then just picks them by row. References to the table and the
    // view are kept, so both must outlive this object.
    TableRows(const TableInfo &t, const View &v, const QString &passPhrase) : m_t(t), m_v(v) {
        for (const ColumnInfo &c : t.columns) m_source.push_back(v.column(c.name));
        const QString keyColumn = keyColumns().value(t.name);
        // A table that is not in keyColumns leaves both at -1. No column index equals -1, so if it
        // has a CEP column, that goes through the ordinary path at the end of bind and is stored
        // as given.
        m_cepCol = keyColumn.isEmpty() ? -1 : t.indexOf("CEP");
        m_keyCol = keyColumn.isEmpty() ? -1 : t.indexOf(keyColumn);
        if (t.name == QLatin1String("LOG_LOGRADOURO")) {
            m_semAcentoCol = t.indexOf(QLatin1String(kSemAcento));
            m_noSrc = v.column("LOG_NO");
            m_nomeSrc = v.column("LOG_NOME");
        }
        // Skipped when the data brings no CEP column; m_plainCeps then stays empty, which bind
        // reads as "no CEPs in this table".
        if (m_cepCol >= 0 && m_source[m_cepCol] >= 0) {
            m_plainCeps.resize(v.rows());
            for (int r = 0; r < v.rows(); ++r) m_plainCeps[r] = text(v.at(r, m_source[m_cepCol]));
            m_storedCeps = encryptAll(m_plainCeps, passPhrase);
        }
    }

    // Binds column c of row r (binds count from 1, columns from 0); returns
    // the engine's code.
    int bind(sqlite3_stmt *s, int r, int c) const {
        const int index = c + 1;
        // Null stays null, while an empty CEP is stored as empty text. Both are empty strings in
        // m_plainCeps, so the original value is asked again to tell them apart.
        if (c == m_cepCol && !m_plainCeps.empty()) {
            if (m_plainCeps[r].isEmpty() && isNullish(m_v.at(r, m_source[c])))
                return sqlite3_bind_null(s, index);
            return bindText(s, index, m_storedCeps[r].toLatin1());
        }
        if (c == m_keyCol) {
            // The key follows the CEP: null when the column is missing or the value is null. It is
            // made from the plain digits, not from the encrypted text.
            if (m_plainCeps.empty() ||
                (m_plainCeps[r].isEmpty() && isNullish(m_v.at(r, m_source[m_cepCol])))) {
                return sqlite3_bind_null(s, index);
            }
            return bindText(s, index, GerarChaveCEP(m_plainCeps[r]).toLatin1());
        }
        if (c == m_semAcentoCol) {
            QVariant name = m_v.at(r, m_noSrc);
            // LOG_NO comes first, and LOG_NOME steps in when it is null or empty. A column the
            // data lacks has source -1 and reads as null, so with neither name the result is null.
            if (text(name).isEmpty()) name = m_v.at(r, m_nomeSrc);
            if (isNullish(name)) return sqlite3_bind_null(s, index);
            // RetirarAcentos goes first, because upperAscii does not touch accented letters. Once
            // it has made "Sao Joao" of a name, "SAO JOAO" is stored.
            return bindValue(s, index, upperAscii(RetirarAcentos(name.toString())), false);
        }
        return bindValue(s, index, m_v.at(r, m_source[c]), m_t.columns[c].integer);
    }

private:
    const TableInfo &m_t;
    const View &m_v;
    std::vector<int> m_source;  // per schema column, its plain column (-1: none)
    // -1 means this table has no such column, or the plain data does not supply it.
    int m_cepCol = -1, m_keyCol = -1, m_semAcentoCol = -1, m_noSrc = -1, m_nomeSrc = -1;
    std::vector<QString> m_plainCeps, m_storedCeps;
};

// Inserts one table's plain rows. Every bind, step and reset is checked: a
// row the engine refuses, or a value it cannot take, fails the run.
void insertRows(sqlite3 *db, const TableInfo &t, const View &v, const QString &passPhrase,
                const Progress &progress) {
    const int rows = v.rows();
    const TableRows values(t, v, passPhrase);
    QStringList names;
    QStringList marks;
    for (const ColumnInfo &c : t.columns) {
        names << c.name;
        marks << QStringLiteral("?");
    }
    // Names every schema column, in schema order, so that column c has parameter c + 1, the number
    // TableRows::bind uses. Columns the data lacks are bound as null, which means defaults in the
    // schema do not apply.
    StmtPtr insert = prepare(db, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                     .arg(t.name, names.join(", "), marks.join(", ")));
    sqlite3_stmt *s = insert.get();
    // Large tables report every 100000 rows: one with 250000 speaks at 100000 and 200000 and once
    // more at the end. Below 200000 rows there is just the closing line.
    const int step = rows >= 200000 ? 100000 : 0;
    // The failing row (and column), named only when something fails.
    auto failed = [&](int r, int c) {
        QString what = QStringLiteral("a tabela %1 (linha %2").arg(t.name).arg(r + 1);
        if (c >= 0) what += QStringLiteral(", coluna %1").arg(t.columns[c].name);
        writeFailed(db, what + QLatin1Char(')'));
    };
    for (int r = 0; r < rows; ++r) {
        // Bindings survive a reset, so each row must bind all its columns again, nulls included,
        // or it would keep values from the row before.
        for (int c = 0; c < int(t.columns.size()); ++c) {
            if (values.bind(s, r, c) != SQLITE_OK) failed(r, c);
        }
        if (sqlite3_step(s) != SQLITE_DONE) failed(r, -1);
        // The statement cannot take new values until it is reset after a step.
        if (sqlite3_reset(s) != SQLITE_OK) failed(r, -1);
        if (step && (r + 1) % step == 0)
            progress(QStringLiteral("%1: %2 de %3 linhas").arg(t.name).arg(r + 1).arg(rows));
    }
    progress(QStringLiteral("%1: %2 linhas").arg(t.name).arg(rows));
}

// The tables, their rows and indexes and the street trigrams, in one
// transaction.
void fillDatabase(sqlite3 *db, const PlainData &data, const QString &passPhrase,
                  const Progress &progress) {
    // A single transaction spares the engine a commit for each row. There is no rollback on
    // failure: the exception reaches writeDatabase, which removes the whole temporary file.
    exec(db, "BEGIN");
    for (const TableInfo &t : schema().tables) exec(db, t.createSql);
    for (const TableInfo &t : schema().tables) {
        const View v(data, t.name);
        // Tables without rows have been created above all the same, so the database has the full
        // schema whatever the data brings.
        if (v.rows() > 0) insertRows(db, t, v, passPhrase, progress);
    }
    progress(QStringLiteral("Criando %1 índices").arg(schema().indexSql.size()));
    // Indexes come after the rows, since building one over a full table costs less than updating
    // it at each insert.
    for (const QString &sql : schema().indexSql) exec(db, sql);
    exec(db, QString::fromLatin1(zlv::sql::kStreetTrigrams));
    exec(db, "COMMIT");
}

// Everything that can be refused is refused before a file is touched.
void refuseUnsoundData(const PlainData &data, const Options &options) {
    // Has to come first: the checks below trust the table and column names, and it throws by
    // itself. CEP and reference problems are then gathered in one list, so the user sees them in
    // one message.
    checkShape(data);
    Problems p;
    addCepProblems(data, p);
    if (options.checkReferences) p.lines += checkReferences(data);
    if (!p.lines.isEmpty()) {
        throw Error(QStringLiteral("Os dados de endereços não foram gravados:\n") +
                    problemLines(p.lines));
    }
    const Settings &settings = options.settings;
    // An empty answer means the table can be used. Testing it here keeps a bad one from reaching
    // MontarTabelaChave.
    const QString tableProblem = validarTabelaChave(settings.codeTable);
    if (!tableProblem.isEmpty()) throw Error(tableProblem);
    if (settings.passPhrase.isEmpty()) throw Error(QStringLiteral("A senha dos CEPs está vazia"));
}

// Renames replace the old files in one step each, the database first.
void renameIntoPlace(const QStringList &temps, const QStringList &finals) {
    // The two lists run in parallel: entry i of temps becomes entry i of finals.
    for (int i = 0; i < temps.size(); ++i) {
        if (std::rename(QFile::encodeName(temps[i]).constData(),
                        QFile::encodeName(finals[i]).constData()) != 0) {
            throw Error(
                QStringLiteral("Não foi possível renomear %1 para %2").arg(temps[i], finals[i]));
        }
    }
}

}  // namespace

void writeDatabase(const PlainData &data, const QString &outDir, const Options &options) {
    QElapsedTimer clock;
    clock.start();
    const Progress progress = [&](const QString &line) {
        if (options.progress) options.progress(line);
    };

    refuseUnsoundData(data, options);
    const Settings &settings = options.settings;
    MontarTabelaChave(settings.codeTable);
    progress(QStringLiteral("%1 tabelas verificadas").arg(data.size()));

    if (!QDir().mkpath(outDir))
        throw Error(QStringLiteral("Não foi possível criar %1").arg(outDir));
    const QDir dir(outDir);
    const QString suffix = QStringLiteral(".partial-%1").arg(QCoreApplication::applicationPid());
    const QString dbPath = dir.filePath(options.databaseFileName);
    const QString udlPath = dir.filePath(QLatin1String(kUdlFileName));
    const QString iniPath = dir.filePath(QLatin1String(kSettingsFileName));
    const QStringList temps{dbPath + suffix, udlPath + suffix, iniPath + suffix};
    for (const QString &t : temps) QFile::remove(t);

    try {
        DbPtr db = createDatabase(temps[0]);
        fillDatabase(db.get(), data, settings.passPhrase, progress);
        // Which localities the municipality codes leave without: said, never refused.
        progress(zlv::municipios::unmatchedLine(
            zlv::municipios::LocalityCodes::match(zlv::municipios::readLocalities(db.get()))));
        if (sqlite3_close(db.release()) != SQLITE_OK) {
            throw Error(QStringLiteral("Não foi possível fechar %1").arg(temps[0]));
        }

        QFile udl(temps[1]);
        const QByteArray udlBytes = makeSqliteDataLink(options.databaseFileName);
        if (!udl.open(QIODevice::WriteOnly) || udl.write(udlBytes) != udlBytes.size()) {
            throw Error(QStringLiteral("Não foi possível gravar %1").arg(temps[1]));
        }
        udl.close();
        settings.save(temps[2]);
        renameIntoPlace(temps, {dbPath, udlPath, iniPath});
    } catch (...) {
        for (const QString &t : temps) QFile::remove(t);
        throw;
    }
    progress(QStringLiteral("Gravado %1 (%2 MB) em %3 s")
                 .arg(dbPath)
                 .arg(QFileInfo(dbPath).size() / 1048576.0, 0, 'f', 1)
                 .arg(clock.elapsed() / 1000.0, 0, 'f', 1));
}

// ---------------------------------------------------------------------------
// CSV: RFC 4180, UTF-8 (a byte-order mark is skipped), CRLF or LF. An empty
// unquoted field is null; "" is the empty text.

namespace {

// The quoted flag is what tells "" from nothing at all, a difference the text alone cannot show.
struct CsvField {
    QString text;
    bool quoted = false;
};

// Walks the text once, one character at a time. inQuotes decides whether commas and line ends are
// data, afterQuote that a closing quote has been seen, and fieldStarted that a field exists
// although it has no characters yet. The line count is kept for messages.
std::vector<std::vector<CsvField>> parseCsv(const QString &content, const QString &fileName) {
    std::vector<std::vector<CsvField>> records;
    std::vector<CsvField> record;
    CsvField field;
    bool inQuotes = false, fieldStarted = false, afterQuote = false;
    int line = 1;
    const int n = content.size();
    // Used for commas, line ends and the end of the text. It clears both flags, and the comma
    // branch then sets fieldStarted again for the field that follows.
    auto endField = [&] {
        record.push_back(field);
        field = CsvField();
        fieldStarted = afterQuote = false;
    };
    for (int i = 0; i < n; ++i) {
        const QChar c = content[i];
        if (inQuotes) {
            if (c == QLatin1Char('"')) {
                // Two quotes inside a quoted field stand for one; the extra step of i keeps the
                // second from closing the field.
                if (i + 1 < n && content[i + 1] == QLatin1Char('"')) {
                    field.text += QLatin1Char('"');
                    ++i;
                } else {
                    inQuotes = false;
                    afterQuote = true;
                }
            } else {
                if (c == QLatin1Char('\n')) ++line;
                field.text += c;
            }
            continue;
        }
        if (c == QLatin1Char(',')) {
            endField();
            // Makes a trailing comma count: "a,b," gives three fields, the last one null.
            fieldStarted = true;  // the next field exists even if empty
        } else if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            // CRLF is taken as one line end; otherwise the line number would go up twice. A lone
            // CR ends a record too.
            if (c == QLatin1Char('\r') && i + 1 < n && content[i + 1] == QLatin1Char('\n')) ++i;
            // A blank line has none of these signs and makes no record. A line holding just ""
            // does, through the quoted flag.
            if (fieldStarted || !record.empty() || !field.text.isEmpty() || field.quoted) {
                endField();
                records.push_back(std::move(record));
                record.clear();
            }
            fieldStarted = false;
            ++line;
        } else if (c == QLatin1Char('"') && field.text.isEmpty() && !field.quoted) {
            // A quote opens a quoted field when nothing precedes it. In ab"c it is ordinary text,
            // and after a closed "" the quoted flag sends it to the error below.
            inQuotes = true;
            field.quoted = true;
        } else {
            if (afterQuote) {
                throw Error(QStringLiteral("%1 linha %2: texto depois de aspas de fechamento")
                                .arg(fileName)
                                .arg(line));
            }
            field.text += c;
        }
    }
    // Usually a missing closing quote, which swallows the rest of the text. No line is given,
    // since the end of the file says little about where it began.
    if (inQuotes)
        throw Error(QStringLiteral("%1: um campo entre aspas não foi fechado").arg(fileName));
    // The last record may lack a line end; the test is the same as for a line end, so a final
    // newline adds no empty record.
    if (fieldStarted || !record.empty() || !field.text.isEmpty() || field.quoted) {
        endField();
        records.push_back(std::move(record));
    }
    return records;
}

// The counterpart of parseCsv: null becomes an empty unquoted field and empty text becomes "",
// which lets the reader tell them apart again.
QString csvQuote(const QVariant &v) {
    if (isNullish(v)) return QString();
    QString s =
        v.metaType().id() == QMetaType::QDate ? v.toDate().toString(Qt::ISODate) : v.toString();
    if (s.isEmpty()) return QStringLiteral("\"\"");
    // Quotes are added where the text would otherwise be split or misread, and around outer
    // spaces, which other readers may trim. Inner quotes are doubled: a"b is written as "a""b".
    if (s.contains(QLatin1Char(',')) || s.contains(QLatin1Char('"')) ||
        s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r')) ||
        s.startsWith(QLatin1Char(' ')) || s.endsWith(QLatin1Char(' '))) {
        s.replace(QLatin1String("\""), QLatin1String("\"\""));
        return QLatin1Char('"') + s + QLatin1Char('"');
    }
    return s;
}

}  // namespace

// Drops the quoted flag, so null and empty text are the same to callers of this one.
QList<QStringList> parseCsvText(const QString &content, const QString &fileName) {
    QList<QStringList> out;
    for (const auto &record : parseCsv(content, fileName)) {
        QStringList fields;
        for (const CsvField &f : record) fields << f.text;
        out << fields;
    }
    return out;
}

// One file is one table, named by the file without its extension. A table without a file is simply
// absent from the result, and any unreadable or malformed file stops the whole reading.
PlainData readCsvDirectory(const QString &dirPath) {
    const QDir dir(dirPath);
    if (!dir.exists()) throw Error(QStringLiteral("Pasta não encontrada: %1").arg(dirPath));
    PlainData data;
    const QStringList files = dir.entryList({"*.csv", "*.CSV"}, QDir::Files, QDir::Name);
    for (const QString &fileName : files) {
        const QString base = QFileInfo(fileName).completeBaseName();
        const TableInfo *t = schema().find(base);
        if (!t) throw Error(QStringLiteral("%1: não há tabela com esse nome").arg(fileName));
        QFile f(dir.filePath(fileName));
        if (!f.open(QIODevice::ReadOnly))
            throw Error(QStringLiteral("Não foi possível ler %1").arg(f.fileName()));
        QByteArray bytes = f.readAll();
        if (bytes.startsWith("\xEF\xBB\xBF")) bytes.remove(0, 3);
        QStringDecoder utf8(QStringDecoder::Utf8);
        // The decoder does its work when its result is turned into a QString, so the type must
        // stay spelled out here; with auto, hasError below would be asked before anything was
        // decoded.
        const QString content = utf8.decode(bytes);
        if (utf8.hasError()) throw Error(QStringLiteral("%1 não é texto UTF-8").arg(fileName));
        const auto records = parseCsv(content, fileName);
        if (records.empty())
            throw Error(QStringLiteral("%1 não tem linha de cabeçalho").arg(fileName));

        Table table;
        std::vector<bool> integer;
        // The header decides the order of the fields. Names are stored in the schema's spelling,
        // and the integer flags go into a list parallel to them.
        for (const CsvField &h : records[0]) {
            const QString name = h.text.trimmed();
            const int c = t->indexOf(name);
            if (c < 0)
                throw Error(QStringLiteral("%1: a tabela %2 não tem a coluna %3")
                                .arg(fileName, t->name, name));
            table.columns << t->columns[c].name;
            integer.push_back(t->columns[c].integer);
        }
        table.rows.reserve(int(records.size()) - 1);
        for (size_t r = 1; r < records.size(); ++r) {
            const auto &rec = records[r];
            // Both too few and too many fields are refused, since a lost or extra comma would
            // shift values into the wrong columns. Records count from 1 with the header as the
            // first, so the first data record is 2; blank lines are not counted.
            if (rec.size() != integer.size()) {
                throw Error(QStringLiteral("%1 registro %2: %3 campos, o cabeçalho tem %4")
                                .arg(fileName)
                                .arg(r + 1)
                                .arg(rec.size())
                                .arg(integer.size()));
            }
            QVariantList row;
            row.reserve(int(rec.size()));
            for (size_t c = 0; c < rec.size(); ++c) {
                // Comes before the integer case, so an empty unquoted number is null. A quoted ""
                // in an integer column goes on to the parser and is refused.
                if (!rec[c].quoted && rec[c].text.isEmpty()) {
                    row << QVariant();
                } else if (integer[c]) {
                    bool ok = false;
                    const qint64 v = rec[c].text.trimmed().toLongLong(&ok);
                    if (!ok) {
                        throw Error(
                            QStringLiteral("%1 registro %2: %3 \"%4\" não é um número inteiro")
                                .arg(fileName)
                                .arg(r + 1)
                                .arg(table.columns[int(c)], rec[c].text));
                    }
                    row << QVariant(v);
                } else {
                    row << QVariant(rec[c].text);
                }
            }
            table.rows << row;
        }
        data.insert(t->name, table);
    }
    return data;
}

void writeCsvDirectory(const PlainData &data, const QString &dirPath) {
    if (!QDir().mkpath(dirPath))
        throw Error(QStringLiteral("Não foi possível criar %1").arg(dirPath));
    const QDir dir(dirPath);
    for (auto it = data.constBegin(); it != data.constEnd(); ++it) {
        QFile f(dir.filePath(it.key() + QStringLiteral(".csv")));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            throw Error(QStringLiteral("Não foi possível gravar %1").arg(f.fileName()));
        }
        // Lines gather here and go to the file in pieces of a little over 1 MiB, so a large table
        // is not held a second time as text.
        QByteArray out;
        QStringList header;
        for (const QString &c : it.value().columns) header << csvQuote(c);
        out += header.join(QLatin1Char(',')).toUtf8() + "\r\n";
        for (const QVariantList &row : it.value().rows) {
            QStringList fields;
            // Runs over the columns, not over the row's values, so a short row is filled up with
            // nulls and has as many fields as the header, which readCsvDirectory requires.
            for (int c = 0; c < it.value().columns.size(); ++c) {
                fields << csvQuote(c < row.size() ? row[c] : QVariant());
            }
            out += fields.join(QLatin1Char(',')).toUtf8() + "\r\n";
            if (out.size() > (1 << 20)) {
                f.write(out);
                out.clear();
            }
        }
        if (f.write(out) != out.size())
            throw Error(QStringLiteral("Não foi possível gravar %1").arg(f.fileName()));
    }
}

}  // namespace zlv::makedb

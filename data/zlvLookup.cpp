// The lookups below the screens, on the statements of zlv::sql. Each
// follows the screen whose question it answers: the same list a picker
// offers, the same parameters bound the same way (as text, as the screens
// bind them), the same caps and the same order. A place the user names is
// found in the list the screen's picker would show, by a case- and
// accent-blind comparison made here, so the answer does not depend on the
// collations a database declares.
#include "zlvLookup.h"

#include <sqlite3.h>

#include <QHash>
#include <algorithm>
#include <optional>
#include <vector>

#include "zlvChaveCEP.h"
#include "zlvConnection.h"
#include "zlvCripto.h"
#include "zlvError.h"
#include "zlvFields.h"
#include "zlvMunicipios.h"
#include "zlvPerFile.h"
#include "zlvQuery.h"
#include "zlvSchema.h"
#include "zlvSettings.h"
#include "zlvSqlite.h"
#include "zlvStatements.h"
#include "zlvStreetIndex.h"
#include "zlvTexts.h"
#include "zlv_Global.h"

namespace zlv::lookup {

// ---------------------------------------------------------------------------
// Rows

void Row::set(const QString &name, const QVariant &value) {
    // Linear search, since a row holds a handful of fields. A name already present has its value
    // replaced where it stands, so the order of fields in the output is the order of their first
    // set() and a name does not appear twice. Code that appends to values directly, as byCep does,
    // must keep names distinct itself.
    for (Value &v : values) {
        if (v.name == name) {
            v.value = value;
            return;
        }
    }
    values.append({name, value});
}

// An absent field and a field holding a null both come back as an invalid QVariant. A caller who
// must tell the two apart asks has(), which looks at names alone.
QVariant Row::get(const QString &name) const {
    for (const Value &v : values) {
        if (v.name == name) return v.value;
    }
    return {};
}

bool Row::has(const QString &name) const {
    for (const Value &v : values) {
        if (v.name == name) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// What the user gives

void checkText(const QString &text, const QString &what, int maxLength) {
    // The length is tested first, in UTF-16 units, so the character loop below never walks more
    // than maxLength of them.
    if (text.size() > maxLength) {
        throw LookupError(LookupError::Invalid,
                          QStringLiteral("%1: texto longo demais (mais de %2 caracteres)")
                              .arg(what)
                              .arg(maxLength));
    }
    for (const QChar c : text) {
        const ushort u = c.unicode();
        // The three ranges are the C0 controls, DEL and the C1 controls. Tab (0x09) and line feed
        // (0x0A) fall in the first and are refused, while an ordinary blank (0x20), a no-break
        // space (0xA0) and accented letters pass.
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0)) {
            throw LookupError(
                LookupError::Invalid,
                QStringLiteral("%1: o texto contém caracteres de controle").arg(what));
        }
    }
}

// Turns a typed CEP into its bare digits, three to eight of them, so part of a CEP is accepted as
// well as a whole one: "01310-100" gives "01310100" and "013" stays "013". Every refusal is a
// LookupError of kind Invalid that quotes what was typed.
QString cepDigits(const QString &typed) {
    // The limit is wider than the nine characters of a hyphenated CEP so that blanks around it, or
    // a digit too many, reach the tests below and get their more exact messages. It runs before
    // trimmed(), so a tab or a line break is refused rather than trimmed away.
    checkText(typed, QStringLiteral("CEP"), 16);
    QString digits = RetirarCaracteres(typed.trimmed(), QStringLiteral("-"));
    for (const QChar c : digits) {
        // Compared with '0' and '9' rather than by QChar::isDigit, which also accepts the decimal
        // digits of other scripts.
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            throw LookupError(
                LookupError::Invalid,
                QStringLiteral("CEP inválido: \"%1\" (use só dígitos e hífen)").arg(typed));
        }
    }
    if (digits.size() < 3) {
        throw LookupError(
            LookupError::Invalid,
            QStringLiteral("CEP inválido: \"%1\" (informe no mínimo três dígitos)").arg(typed));
    }
    if (digits.size() > 8) {
        throw LookupError(
            LookupError::Invalid,
            QStringLiteral("CEP inválido: \"%1\" (um CEP tem oito dígitos)").arg(typed));
    }
    return digits;
}

// Builds the key that byCep binds in its five statements. Nothing is checked here, so the digits
// are expected to have passed cepDigits.
QString cepKeyParameter(const QString &digits) {
    return GerarChaveCEP(digits);
}

// Accepts leading blanks, then at most one sign, then digits up to the very end: "  +12" gives 12
// and "-5" gives -5, while "12 ", "1 2", "-" and the empty text give no value. The largest number
// eight characters can write, 99999999, is below the qint32 limit of 2147483647, which makes the
// cast at the end lossless.
std::optional<qint32> parseBoxNumber(const QString &typed) {
    // The box's edit takes at most 8 characters, so a value always fits.
    if (typed.size() > 8) return std::nullopt;
    int i = 0;
    while (i < typed.size() && typed.at(i) == QLatin1Char(' ')) ++i;
    if (i < typed.size() && (typed.at(i) == QLatin1Char('+') || typed.at(i) == QLatin1Char('-')))
        ++i;
    const int firstDigit = i;
    while (i < typed.size() && typed.at(i) >= QLatin1Char('0') && typed.at(i) <= QLatin1Char('9'))
        ++i;
    // The first test catches a text with no digit after the blanks and sign; the second catches
    // whatever follows the digits, a trailing blank included.
    if (i == firstDigit || i != typed.size()) return std::nullopt;
    return static_cast<qint32>(typed.trimmed().toLongLong());
}

// The raising form of parseBoxNumber, for callers that have no use for a missing value.
qint32 boxNumber(const QString &typed) {
    const std::optional<qint32> number = parseBoxNumber(typed);
    if (!number) {
        throw LookupError(LookupError::Invalid, text::boxNumberNotANumber());
    }
    return *number;
}

std::optional<qint64> parseSequenceNumber(const QString &typed) {
    if (typed.isEmpty() || typed.size() > 18) return std::nullopt;
    for (const QChar c : typed) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    }
    const qint64 number = typed.toLongLong();
    if (number <= 0) return std::nullopt;
    return number;
}

qint64 sequenceNumber(const QString &typed, const QString &name) {
    const std::optional<qint64> number = parseSequenceNumber(typed);
    if (!number) throw LookupError(LookupError::Invalid, text::positiveNumberNeeded(name));
    return *number;
}

// An exact comparison, case and accents included, so it must be given the name as the database
// stores it, not as the user typed it. streets() passes the name resolveLocality read from the
// list.
bool searchesWholeUf(const QString &localityName) {
    return localityName == sql::kWholeUfLocality;
}

// Two names are the same place when their keys are equal: "São  Paulo " and "SAO PAULO" both give
// "sao paulo". A name that is empty or made of blanks gives an empty key, which the callers take
// as "no name given". The key is for comparing only; messages and rows keep the original spelling.
QString nameKey(const QString &name) {
    // Accents as marks of their own (NFD), then dropped; case folded; runs
    // of blanks as one.
    const QString decomposed = name.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.isMark()) continue;
        out += c;
    }
    return out.toCaseFolded().simplified();
}

// ---------------------------------------------------------------------------
// The lookups

namespace {

// A value for the statement's parameter ":name" (every occurrence).
struct Bind {
    const char *name;
    QVariant value;
};

// One statement of zlv::sql, prepared at its first use and kept.
class Statement {
public:
    Statement(Connection *connection, const QStringList &sql, int cap = 0) {
        m_query.setConnection(connection);
        m_query.setSql(sql);
        m_query.setMaxRecords(cap);
    }
    // Runs with a value for each of its parameters, by name, as the screens
    // bind them: a reordered statement line cannot swap two values. A name
    // the statement lacks, or a parameter left without a value, is an error
    // of ours and raises zlv::Error.
    Query &run(std::initializer_list<Bind> binds) { return run(std::vector<Bind>(binds)); }
    Query &run(const std::vector<Bind> &binds) {
        m_query.close();
        for (int i = 0; i < m_query.paramCount(); ++i) m_query.setParam(i, QVariant());
        for (const Bind &b : binds) m_query.setParamByName(QLatin1String(b.name), b.value);
        for (int i = 0; i < m_query.paramCount(); ++i) {
            const QString name = m_query.paramName(i);
            bool bound = false;
            for (const Bind &b : binds)
                bound = bound || name.compare(QLatin1String(b.name), Qt::CaseInsensitive) == 0;
            if (!bound) throw Error(QStringLiteral("Parâmetro '%1' sem valor").arg(name));
        }
        m_query.open();
        return m_query;
    }
    Query &query() { return m_query; }
    int rows() const { return m_query.recordCount(); }
    // A column of any row, by name (case ignored); an invalid QVariant when
    // the statement has no such column. The statement's text never changes,
    // so neither do its columns: their places are looked up once.
    QVariant value(int row, const QString &name) {
        auto it = m_columns.constFind(name);
        int index;
        if (it == m_columns.cend()) {
            Field *f = m_query.findField(name);
            index = f ? f->index() : -1;
            m_columns.insert(name, index);
        } else {
            index = *it;
        }
        return index < 0 ? QVariant() : m_query.valueAt(row, index);
    }
    // Text as the screens read it: null reads as "".
    QString text(int row, const QString &name) {
        const QVariant v = value(row, name);
        return v.isNull() ? QString() : v.toString();
    }
    qint64 integer(int row, const QString &name) {
        const QVariant v = value(row, name);
        return v.isNull() ? 0 : v.toLongLong();
    }
    // Text for output: a null stays null.
    QVariant nullableText(int row, const QString &name) {
        const QVariant v = value(row, name);
        return v.isNull() ? QVariant() : QVariant(v.toString());
    }

private:
    Query m_query;
    QHash<QString, int> m_columns;
};

// One CEP statement, run with the key bound in place: the search by CEP is
// what a batch repeats, and going past the query layer's copies of every
// row keeps it cheap. The statement is the connection's prepared one (kept
// while the handle is, prepared anew on a new handle); the text is the
// zlv::sql constant's, its ":NAME" parameters made positional as the query
// layer makes them.
class CepStatement {
public:
    CepStatement(const QStringList &sql, QStringList columns)
        : m_text(Query::rewriteParameters(sql.join(QLatin1Char('\n')), nullptr)),
          m_names(std::move(columns)) {}

    // One row as the statement steps: the columns asked for, by their
    // place in the list given (valid until the next step).
    class Columns {
    public:
        Columns(sqlite3_stmt *stmt, const QList<int> &places) : m_stmt(stmt), m_places(places) {}
        bool isNull(qsizetype i) const {
            return sqlite3_column_type(m_stmt, m_places[i]) == SQLITE_NULL;
        }
        // The column's bytes (UTF-8) and their number.
        const char *bytes(qsizetype i) const {
            return reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, m_places[i]));
        }
        int size(qsizetype i) const { return sqlite3_column_bytes(m_stmt, m_places[i]); }
        // Text, null for a database null.
        QVariant text(qsizetype i) const {
            if (isNull(i)) return QVariant();
            const char *b = bytes(i);
            return QVariant(QString::fromUtf8(b, size(i)));
        }
        // A locality's number as its text reads (0 for a null or no number).
        qint64 locality(qsizetype i) const {
            if (sqlite3_column_type(m_stmt, m_places[i]) == SQLITE_INTEGER)
                return sqlite3_column_int64(m_stmt, m_places[i]);
            return text(i).toLongLong();
        }

    private:
        sqlite3_stmt *m_stmt;
        const QList<int> &m_places;
    };

    // Every row for the key, given to onRow as Columns in the order of the
    // columns asked for.
    template <typename RowFn>
    void run(Connection &connection, const QByteArray &key, RowFn &&onRow) {
        const Connection::Use use = connection.use();
        const Connection::Statement prepared = connection.statement(m_text);
        sqlite3_stmt *const stmt = prepared.stmt;
        // Columns by name, ignoring case, as the query layer finds them; the
        // text does not change, so neither do their places.
        if (m_columns.isEmpty()) {
            for (const QString &name : m_names) {
                int found = -1;
                for (int c = 0; c < prepared.columns.size() && found < 0; ++c) {
                    if (name.compare(prepared.columns[c], Qt::CaseInsensitive) == 0) found = c;
                }
                if (found < 0) throw Error(QStringLiteral("Campo não encontrado: %1").arg(name));
                m_columns << found;
            }
        }
        // sqlite3_bind_* counts parameters from 1; both receive the key.
        for (int i = 1; i <= sqlite3_bind_parameter_count(stmt); ++i)
            sqlite3_bind_text(stmt, i, key.constData(), key.size(), SQLITE_STATIC);
        int rc;
        const Columns columns(stmt, m_columns);
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) onRow(columns);
        const QString message = rc == SQLITE_DONE ? QString() : connection.errorText(rc);
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        if (!message.isEmpty()) throw Error(message);
    }

private:
    QString m_text;
    QStringList m_names;
    QList<int> m_columns;
};

// The locality lists of the screens' pickers, named after what they hold.
enum class LocalityList {
    All,                 // the street screen's: every locality, with its parent's name
    WithStreetCeps,      // the neighbourhood screen's: CEPs per street (situations 1 and 2)
    WithLargeUsers,      // the large-user screen's
    WithUnits,           // the unit and PO box screens'
    WithCommunityBoxes,  // the community box screen's
    WithRanges,          // the range screen's: one row per range
};

// The value chosen decides in resolveUf both the statement that is searched and the wording of the
// message when the UF is not in it.
enum class UfList { All, LargeUsers, CommunityBoxes };

// What resolveLocality found, copied out of the list, with 0 for a number that is null there. The
// exception is row, a position in the list's current result: it is good only until the same list
// statement is run again.
struct Locality {
    qint64 numero = 0;
    QString nome;
    QString uf;
    int situacao = 0;
    qint64 sub = 0;
    int row = -1;  // in the list's result
};

// The street screen's search: the UF, the text and the type as stored (empty
// for any type), and the localities searched.
struct StreetSearch {
    QString uf;
    QString texto;
    QString tipo;
    bool wholeUf = false;  // every locality of the UF
    // Bound as a number, as the street screen binds it: the follow-up
    // statements compare it with "+column", which has no affinity.
    qint64 local = 0;
    qint64 onLocality = 0;  // whose codes the follow-ups' rows take
};

// The free form of Statement::text, for values already read. It shares its name with the namespace
// of text::boxNotFound without a clash, because a name before "::" is never looked up as a
// function.
QString text(const QVariant &v) {
    return v.isNull() ? QString() : v.toString();
}

// Which of the five kinds may have rows for a whole CEP, read once per
// content of a file from their key columns, so that a CEP's lookup runs the
// statements of the kinds that have it only (mostly one of the five). An
// entry is a hash of a key's first kKeyLength bytes, folded as NOCASE folds
// them, with one kind's bit: every key a statement's range takes for the
// key of eight digits begins with that key so folded, so a kind left out has
// no row for it; a hash shared by chance runs a statement that finds
// nothing. A kind whose keys cannot be read so (its table or column
// missing, a column whose affinity would turn the bound key into a number,
// a failed read) is always searched, and its statement says what is wrong.
class CepKinds {
public:
    static constexpr int kKeyLength = 16;  // the key of eight digits
    static constexpr unsigned kAll = (1u << 5) - 1;

    static CepKinds read(Connection &connection) {
        CepKinds kinds;
        std::vector<quint64> entries;
        for (unsigned k = 0; k < 5; ++k) {
            if (!kinds.readKind(connection, k, entries)) kinds.m_always |= 1u << k;
        }
        kinds.fill(entries);
        return kinds;
    }

    // Bit k: kind k may have rows for the key.
    unsigned kindsOf(const QByteArray &key) const {
        if (key.size() != kKeyLength || m_slots.empty()) return kAll;
        const quint64 wanted = hashOf(key.constData()) & ~quint64{kAll};
        for (quint64 i = (wanted >> 5) & m_mask;; i = (i + 1) & m_mask) {
            const quint64 slot = m_slots[i];
            if (slot == 0) return m_always;
            if ((slot & ~quint64{kAll}) == wanted) return m_always | unsigned(slot & kAll);
        }
    }

private:
    // The key's first kKeyLength bytes with ASCII capitals made small, as
    // NOCASE compares them, hashed (FNV-1a, then mixed for the slots).
    static quint64 hashOf(const char *key) {
        quint64 h = 14695981039346656037ull;
        for (int i = 0; i < kKeyLength; ++i) {
            unsigned char c = static_cast<unsigned char>(key[i]);
            if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
            h = (h ^ c) * 1099511628211ull;
        }
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdull;
        h ^= h >> 33;
        return h;
    }

    // SQLite's affinity rules: a column of TEXT affinity or none compares a
    // bound text as text.
    static bool comparesAsText(const QByteArray &declared) {
        const QByteArray t = declared.toUpper();
        if (t.contains("INT")) return false;
        if (t.contains("CHAR") || t.contains("CLOB") || t.contains("TEXT")) return true;
        return t.isEmpty() || t.contains("BLOB");
    }

    bool readKind(Connection &connection, unsigned kind, std::vector<quint64> &entries) {
        const sql::CepKeyColumn &c = sql::kCepKeyColumns[kind];
        sqlite3_stmt *type = connection.ownStatement(QString::fromLatin1(sql::kColumnType));
        sqlite3_bind_text(type, 1, c.table, -1, SQLITE_STATIC);
        sqlite3_bind_text(type, 2, c.column, -1, SQLITE_STATIC);
        const bool found = sqlite3_step(type) == SQLITE_ROW;
        const QByteArray declared =
            found ? QByteArray(reinterpret_cast<const char *>(sqlite3_column_text(type, 0)))
                  : QByteArray();
        sqlite3_finalize(type);
        if (!found || !comparesAsText(declared)) return false;
        // Room for them all at once: one block, given back whole when freed.
        sqlite3_stmt *count = connection.ownStatement(
            QString::fromLatin1(sql::kRowsOfTable).arg(QLatin1String(c.table)));
        if (sqlite3_step(count) == SQLITE_ROW)
            entries.reserve(entries.size() + static_cast<size_t>(sqlite3_column_int64(count, 0)));
        sqlite3_finalize(count);
        sqlite3_stmt *keys =
            connection.ownStatement(QString::fromLatin1(sql::kCepKeysOfTable)
                                        .arg(QLatin1String(c.column), QLatin1String(c.table)));
        int rc;
        while ((rc = sqlite3_step(keys)) == SQLITE_ROW) {
            // Only a text can fall in a statement's text range.
            if (sqlite3_column_type(keys, 0) != SQLITE_TEXT) continue;
            const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(keys, 0));
            if (sqlite3_column_bytes(keys, 0) < kKeyLength) continue;
            entries.push_back((hashOf(text) & ~quint64{kAll}) | (1u << kind));
        }
        sqlite3_finalize(keys);
        return rc == SQLITE_DONE;
    }

    // One slot per hash, its kinds' bits together; two slots in three taken at most.
    void fill(std::vector<quint64> &entries) {
        std::sort(entries.begin(), entries.end());
        size_t size = 16;
        while (size < entries.size() + entries.size() / 2) size *= 2;
        m_slots.assign(size, 0);
        m_mask = size - 1;
        for (size_t e = 0; e < entries.size();) {
            const quint64 high = entries[e] & ~quint64{kAll};
            quint64 bits = 0;
            for (; e < entries.size() && (entries[e] & ~quint64{kAll}) == high; ++e)
                bits |= entries[e] & kAll;
            quint64 i = (high >> 5) & m_mask;
            while (m_slots[i] != 0) i = (i + 1) & m_mask;
            m_slots[i] = high | bits;
        }
    }

    std::vector<quint64> m_slots;  // 0: empty
    quint64 m_mask = 0;
    unsigned m_always = 0;
};

}  // namespace

struct Lookup::Impl {
    Connection *connection;
    CipherComponent cipher;
    // Prepared statements by their text and row cap: a statement put
    // together from parts is the same one whichever call built it.
    std::map<std::pair<QString, int>, std::unique_ptr<Statement>> statements;
    std::vector<std::unique_ptr<CepStatement>> cepStatements;  // in the CEP screen's tab order
    // keepCepKinds: the kinds of the content cepKindsKey names.
    bool keepCepKinds = false;
    QByteArray cepKindsKey;
    std::shared_ptr<const CepKinds> cepKinds;

    // The kinds the key's rows may be of: every kind but for a whole CEP's
    // key on a file that shows every change (the kinds are those of its
    // content as this read transaction found it).
    unsigned cepKindsOf(const QByteArray &key);

    explicit Impl(Connection *c) : connection(c ? c : sharedConnection()) {}

    Statement &statement(const QStringList &sql, int cap = 0) {
        // operator[] makes an empty slot on the first request, which the next line fills. The cap
        // is part of the key, so the same text with another cap gets a Statement of its own. The
        // objects are held by pointer, so the references returned stay good as the map grows.
        auto &slot = statements[{sql.join(QLatin1Char('\n')), cap}];
        if (!slot) slot = std::make_unique<Statement>(connection, sql, cap);
        return *slot;
    }

    // A null or empty stored CEP becomes a null in the output and is never handed to the cipher.
    QVariant cep(const QVariant &stored) {
        const QString s = text(stored);
        if (s.isEmpty()) return QVariant();
        return shownCep(cipher, s);
    }

    // The municipality codes of the database's localities (matched once a
    // file), and a row's three fields of them.
    std::shared_ptr<const municipios::LocalityCodes> codes() {
        return municipios::localityCodes(*connection);
    }
    static void addCodes(Row &row, const municipios::LocalityCodes &codes, qint64 locality) {
        const municipios::Codes c = codes.codes(locality);
        row.values.append({field::ibge(), c.ibge});
        row.values.append({field::ddd(), c.ddd});
        row.values.append({field::siafi(), c.siafi});
    }

    QString resolveUf(const QString &typed, UfList list);
    Locality resolveLocality(LocalityList list, const QString &uf, const Place &place);
    // The one locality of the UF with the name and number asked, from the
    // map of the file's localities, when the street screen's list would
    // give it without a row of its own to read; nothing otherwise (then the
    // list is run, and tells what is wrong).
    std::optional<Locality> knownLocality(const QString &uf, const Place &place);
    Statement &localityStatement(LocalityList list);
    // The list run for the UF.
    Statement &runLocalities(LocalityList list, const QString &uf);
    // The row of a neighbourhood list (already run) that the user named.
    int resolveNeighbourhood(Statement &list, const Place &place, const QString &nameColumn);
    // A place with an address (a large user, a unit), its fields in the order
    // every such row gives them; the name and address are the columns
    // <prefix>_NO and <prefix>_ENDERECO of row r.
    Row placeRow(const QString &tipo, Statement &s, int r, const QString &prefix,
                 const QVariant &bairro, const QVariant &localidade, const QVariant &uf);

    // The street screen's steps.
    Row singleCepLocalityRow(Statement &list, const Locality &loc, const QString &uf);
    QString storedStreetType(const QString &tipo);
    Statement *runStreetSearch(const StreetSearch &search);
    QList<qint64> appendStreetRows(Statement &streets, const municipios::LocalityCodes &codes,
                                   QList<Row> &rows);
    // The large users' or units' statement run on the streets found;
    // nothing when none can be on them.
    Statement *runOnStreets(address::OnStreets which, const StreetSearch &search,
                            const QString &ufRua, const QList<qint64> &numbers);
    void appendLargeUsersOnStreets(const StreetSearch &search, const QString &ufRua,
                                   const QList<qint64> &numbers,
                                   const municipios::LocalityCodes &codes, QList<Row> &rows);
    void appendUnitsOnStreets(const StreetSearch &search, const QString &ufRua,
                              const QList<qint64> &numbers, const municipios::LocalityCodes &codes,
                              QList<Row> &rows);
};

Lookup::Lookup(Connection *connection) : d(std::make_unique<Impl>(connection)) {}
// Defined here, where Impl is complete, as the unique_ptr needs to delete it.
Lookup::~Lookup() = default;

Row Lookup::Impl::placeRow(const QString &tipo, Statement &s, int r, const QString &prefix,
                           const QVariant &bairro, const QVariant &localidade, const QVariant &uf) {
    Row row;
    row.tipo = tipo;
    row.set(field::cep(), cep(s.value(r, QStringLiteral("CEP"))));
    row.set(field::nome(), s.nullableText(r, prefix + QStringLiteral("_NO")));
    row.set(field::endereco(), s.nullableText(r, prefix + QStringLiteral("_ENDERECO")));
    // These three come from the caller because the lists keep them in different places: largeUsers
    // and units look the neighbourhood up with a statement of its own, while poBoxUnit reads all
    // three from the row itself.
    row.set(field::bairro(), bairro);
    row.set(field::localidade(), localidade);
    row.set(field::uf(), uf);
    return row;
}

// Returns the UF as the database writes it, not as typed, so "sp" comes back as "SP" when that is
// what is stored. The statements that follow bind this value, and ranges() compares it exactly.
QString Lookup::Impl::resolveUf(const QString &typed, UfList list) {
    // The limit applies to the text before trimming, so a two-letter code with a blank beside it
    // is already too long here.
    checkText(typed, QStringLiteral("UF"), 2);
    const QString uf = typed.trimmed();
    // isLetter accepts letters beyond A to Z; such a code goes on to the list below and is refused
    // there as not found.
    if (uf.size() != 2 || !uf.at(0).isLetter() || !uf.at(1).isLetter()) {
        throw LookupError(
            LookupError::Invalid,
            QStringLiteral("UF inválida: \"%1\" (use a sigla de duas letras)").arg(typed));
    }
    const QStringList &sql = list == UfList::LargeUsers       ? sql::kUfsWithLargeUsers
                             : list == UfList::CommunityBoxes ? sql::kUfsWithCommunityBoxes
                                                              : sql::kUfs;
    Statement &s = statement(sql);
    s.run({});
    for (int r = 0; r < s.rows(); ++r) {
        QString code = s.text(r, QStringLiteral("UFE_SG"));
        if (code.compare(uf, Qt::CaseInsensitive) == 0) return code;
    }
    // Missing from the full list means that the UF does not exist in this database. Missing from
    // one of the other two is reported as the UF having nothing of that kind.
    if (list == UfList::All)
        throw LookupError(LookupError::NotFound, QStringLiteral("UF não encontrada: %1").arg(uf));
    throw LookupError(
        LookupError::NotFound,
        list == UfList::LargeUsers
            ? QStringLiteral("A UF %1 não tem grandes usuários.").arg(uf.toUpper())
            : QStringLiteral("A UF %1 não tem caixas postais comunitárias.").arg(uf.toUpper()));
}

Statement &Lookup::Impl::localityStatement(LocalityList list) {
    // There is no default, so a compiler can point out an enumerator added without a case.
    // WithRanges leaves the switch for the return after it, which gives every path a value.
    switch (list) {
        case LocalityList::All:
            return statement(sql::kLocalitiesWithSubordination);
        case LocalityList::WithStreetCeps:
            return statement(sql::kLocalitiesWithStreets);
        case LocalityList::WithLargeUsers:
            return statement(sql::kLocalitiesWithLargeUsers);
        case LocalityList::WithUnits:
            return statement(sql::kLocalitiesWithUnits);
        case LocalityList::WithCommunityBoxes:
            return statement(sql::kLocalitiesWithCommunityBoxes);
        case LocalityList::WithRanges:
            break;
    }
    return statement(sql::kLocalitiesWithRanges);
}

Statement &Lookup::Impl::runLocalities(LocalityList list, const QString &uf) {
    Statement &s = localityStatement(list);
    // The range list calls its parameter UF and the others call it UFE_SG. Statement::run refuses
    // a name the statement lacks, so the two calls cannot be made one.
    if (list == LocalityList::WithRanges) {
        s.run({{"UF", uf}});
    } else {
        s.run({{"UFE_SG", uf}});
    }
    return s;
}

namespace {

// The candidates of an ambiguous or unknown name, for the message.
Row localityCandidate(Statement &s, int r) {
    Row row;
    row.set(field::numero(), s.integer(r, QStringLiteral("LOC_NU_SEQUENCIAL")));
    row.set(field::localidade(), s.text(r, QStringLiteral("LOC_NO")));
    const QVariant tipo = s.value(r, QStringLiteral("LOC_IN_TIPO_LOCALIDADE"));
    if (tipo.isValid()) row.set(field::tipoLocalidade(), localityTypeText(text(tipo)));
    const QVariant sub = s.value(r, QStringLiteral("LOC_SUB"));
    if (sub.isValid() && !text(sub).isEmpty()) row.set(field::subordinacao(), text(sub));
    return row;
}

// How many near names resolveLocality and resolveNeighbourhood each offer when no name matches.
constexpr int kMaxSuggestions = 10;

// The localities of a database by UF and name (nameKey), kept per file: a
// street search finds the one named without listing its UF.
struct LocalityNames {
    QHash<QString, QList<Locality>> byName;  // key: UF upper-cased, blank, nameKey
    static QString key(const QString &uf, const QString &name) {
        return uf.toUpper() + QLatin1Char(' ') + nameKey(name);
    }
};

LocalityNames readLocalityNames(Connection &connection) {
    sqlite::StatementPtr st(connection.ownStatement(sql::kLocalityNames.join(QLatin1Char('\n'))));
    LocalityNames names;
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(st.get())) == SQLITE_ROW) {
        auto column = [&](int i) {
            const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(st.get(), i));
            return t ? QString::fromUtf8(t, sqlite3_column_bytes(st.get(), i)) : QString();
        };
        Locality l;
        l.numero = sqlite3_column_int64(st.get(), 0);
        l.uf = column(1);
        l.nome = column(2);
        l.situacao = sqlite3_column_int(st.get(), 3);
        l.sub = sqlite3_column_int64(st.get(), 4);
        names.byName[LocalityNames::key(l.uf, l.nome)] << l;
    }
    if (rc != SQLITE_DONE) throw Error(connection.errorText(rc));
    return names;
}

bool isAsciiUf(const QString &uf) {
    return uf.size() == 2 && uf.at(0).unicode() < 128 && uf.at(1).unicode() < 128;
}

}  // namespace

std::optional<Locality> Lookup::Impl::knownLocality(const QString &uf, const Place &place) {
    // The UF compared as the list compares it (NOCASE: ASCII letters only).
    if (!connection || !isAsciiUf(uf) || nameKey(place.locality).isEmpty()) return std::nullopt;
    const auto names = keptPerFile<LocalityNames>(*connection, readLocalityNames);
    const auto it = names->byName.constFind(LocalityNames::key(uf, place.locality));
    if (it == names->byName.constEnd()) return std::nullopt;
    const Locality *found = nullptr;
    for (const Locality &l : *it) {
        if (place.localityNumber > 0 && l.numero != place.localityNumber) continue;
        if (found) return std::nullopt;  // several: the list tells them
        found = &l;
    }
    // A locality with one CEP is answered from its row of the list.
    if (!found || isSingleCepLocality(found->situacao)) return std::nullopt;
    Locality loc = *found;
    loc.uf = uf;
    return loc;
}

// Finds one locality by name, by number, or by both together; a number of 0 or less counts as not
// given. Success means exactly one sequence number is left. Otherwise it raises Invalid (nothing
// given, or the number does not go with the name), NotFound or Ambiguous, with candidates where
// there are any. The list is left run for the UF, which the row returned depends on.
Locality Lookup::Impl::resolveLocality(LocalityList list, const QString &uf, const Place &place) {
    checkText(place.locality, QStringLiteral("Localidade"));
    Statement &s = runLocalities(list, uf);
    const QString wanted = nameKey(place.locality);
    if (wanted.isEmpty() && place.localityNumber <= 0) {
        throw LookupError(LookupError::Invalid, QStringLiteral("Informe a localidade."));
    }
    QList<int> matches;
    QList<int> near;
    QList<int> named;  // the name matched, whatever the number
    for (int r = 0; r < s.rows(); ++r) {
        const QString key = nameKey(s.text(r, QStringLiteral("LOC_NO")));
        const qint64 numero = s.integer(r, QStringLiteral("LOC_NU_SEQUENCIAL"));
        // Without a name the number alone decides, and neither named nor near is filled.
        if (wanted.isEmpty()) {
            if (numero == place.localityNumber) matches << r;
            continue;
        }
        // Only an equal key can select a row. A name that merely contains the text is offered as a
        // suggestion and never picked: "santo" suggests "Santos" but does not choose it, even when
        // it is the sole candidate.
        if (key == wanted) {
            named << r;
            if (place.localityNumber <= 0 || numero == place.localityNumber) matches << r;
        } else if (key.contains(wanted) && near.size() < kMaxSuggestions) {
            near << r;
        }
    }
    // A list with one row per range may hold a locality more than once.
    QList<int> distinct;
    // Keeps the first row of each sequence number. Matches numbered 7, 7 and 9 leave two
    // localities, which is ambiguous; 7 and 7 leave one, which is an answer.
    QList<qint64> seen;
    for (int r : matches) {
        const qint64 numero = s.integer(r, QStringLiteral("LOC_NU_SEQUENCIAL"));
        if (seen.contains(numero)) continue;
        seen << numero;
        distinct << r;
    }
    const QString shown = place.locality.isEmpty()
                              ? QStringLiteral("nº %1").arg(place.localityNumber)
                              : QLatin1Char('"') + place.locality + QLatin1Char('"');
    // Reached only when a name and a number were both given: without a number, each row that goes
    // into named goes into matches as well.
    if (distinct.isEmpty() && !named.isEmpty()) {
        // The name is right and the number is not: said as such, with the
        // numbers that go with the name.
        QList<Row> candidates;
        QList<qint64> listed;
        for (int r : named) {
            const qint64 numero = s.integer(r, QStringLiteral("LOC_NU_SEQUENCIAL"));
            if (listed.contains(numero)) continue;
            listed << numero;
            candidates << localityCandidate(s, r);
        }
        throw LookupError(LookupError::Invalid,
                          QStringLiteral("A localidade %1 em %2 não tem o número %3.")
                              .arg(shown, uf)
                              .arg(place.localityNumber),
                          candidates, LookupError::Pick::LocalityNumber);
    }
    if (distinct.isEmpty()) {
        // The suggestions are copied into rows of their own here, before another statement is run.
        QList<Row> candidates;
        for (int r : near) candidates << localityCandidate(s, r);
        // A locality that exists but is not in this list (one without large
        // users, say) is told as such.
        if (list != LocalityList::All && !wanted.isEmpty()) {
            // The full list is a different statement, so s keeps its rows. The search is skipped
            // when the list was the full one, already searched above, and when only a number was
            // given; both then get the general message.
            Statement &all = runLocalities(LocalityList::All, uf);
            for (int r = 0; r < all.rows(); ++r) {
                if (nameKey(all.text(r, QStringLiteral("LOC_NO"))) != wanted) continue;
                const char *what =
                    list == LocalityList::WithStreetCeps       ? "CEPs por logradouro nem bairros"
                    : list == LocalityList::WithLargeUsers     ? "grandes usuários"
                    : list == LocalityList::WithUnits          ? "unidades operacionais"
                    : list == LocalityList::WithCommunityBoxes ? "caixas postais comunitárias"
                                                               : "faixas de CEP";
                throw LookupError(
                    LookupError::NotFound,
                    QStringLiteral("A localidade %1 (%2) não tem %3.")
                        .arg(all.text(r, QStringLiteral("LOC_NO")), uf, QString::fromUtf8(what)));
            }
        }
        throw LookupError(LookupError::NotFound,
                          QStringLiteral("Localidade %1 não encontrada em %2.").arg(shown, uf),
                          candidates);
    }
    // Can happen only when no number was given, since matches chosen by number all share that one
    // number.
    if (distinct.size() > 1) {
        QList<Row> candidates;
        for (int r : distinct) candidates << localityCandidate(s, r);
        throw LookupError(LookupError::Ambiguous,
                          QStringLiteral("Há %1 localidades %2 em %3; escolha uma pelo número")
                              .arg(distinct.size())
                              .arg(shown, uf),
                          candidates, LookupError::Pick::LocalityNumber);
    }
    const int r = distinct.first();
    Locality loc;
    loc.row = r;
    loc.numero = s.integer(r, QStringLiteral("LOC_NU_SEQUENCIAL"));
    loc.nome = s.text(r, QStringLiteral("LOC_NO"));
    loc.uf = uf;
    // A null situation reads as 0, and a null parent number on the next line likewise; both tell a
    // caller that there is none.
    loc.situacao = static_cast<int>(s.integer(r, QStringLiteral("LOC_IN_SITUACAO")));
    loc.sub = s.integer(r, QStringLiteral("LOC_NU_SEQUENCIAL_SUB"));
    return loc;
}

// The counterpart of resolveLocality for a list that the caller has already run for its locality,
// since two different statements serve here. It returns a row of that list, good until the list is
// run again. Matches are counted as rows, without joining those of equal number, so the list is
// expected to hold each neighbourhood once.
int Lookup::Impl::resolveNeighbourhood(Statement &s, const Place &place,
                                       const QString &nameColumn) {
    checkText(place.neighbourhood, QStringLiteral("Bairro"));
    const QString wanted = nameKey(place.neighbourhood);
    if (wanted.isEmpty() && place.neighbourhoodNumber <= 0)
        throw LookupError(LookupError::Invalid, QStringLiteral("Informe o bairro."));
    QList<int> matches, near, named;
    for (int r = 0; r < s.rows(); ++r) {
        const QString key = nameKey(s.text(r, nameColumn));
        const qint64 numero = s.integer(r, QStringLiteral("BAI_NU_SEQUENCIAL"));
        if (wanted.isEmpty()) {
            if (numero == place.neighbourhoodNumber) matches << r;
        } else if (key == wanted) {
            named << r;
            if (place.neighbourhoodNumber <= 0 || numero == place.neighbourhoodNumber) matches << r;
        } else if (key.contains(wanted) && near.size() < kMaxSuggestions) {
            near << r;
        }
    }
    // Captures by reference and is used only within this call, while the list's rows are still in
    // place.
    auto candidate = [&](int r) {
        Row row;
        row.set(field::numero(), s.integer(r, QStringLiteral("BAI_NU_SEQUENCIAL")));
        row.set(field::bairro(), s.text(r, nameColumn));
        return row;
    };
    const QString shown = place.neighbourhood.isEmpty()
                              ? QStringLiteral("nº %1").arg(place.neighbourhoodNumber)
                              : QLatin1Char('"') + place.neighbourhood + QLatin1Char('"');
    // As with localities, this needs both a name and a number; a name alone would have filled
    // matches too.
    if (matches.isEmpty() && !named.isEmpty()) {
        QList<Row> candidates;
        for (int r : named) candidates << candidate(r);
        throw LookupError(LookupError::Invalid,
                          QStringLiteral("O bairro %1 desta localidade não tem o número %2.")
                              .arg(shown)
                              .arg(place.neighbourhoodNumber),
                          candidates, LookupError::Pick::NeighbourhoodNumber);
    }
    if (matches.isEmpty()) {
        QList<Row> candidates;
        for (int r : near) candidates << candidate(r);
        throw LookupError(LookupError::NotFound,
                          QStringLiteral("Bairro %1 não encontrado nesta localidade.").arg(shown),
                          candidates);
    }
    if (matches.size() > 1) {
        QList<Row> candidates;
        for (int r : matches) candidates << candidate(r);
        throw LookupError(LookupError::Ambiguous,
                          QStringLiteral("Há %1 bairros %2 nesta localidade; escolha um pelo "
                                         "número")
                              .arg(matches.size())
                              .arg(shown),
                          candidates, LookupError::Pick::NeighbourhoodNumber);
    }
    return matches.first();
}

// --- by CEP ------------------------------------------------------------------

namespace {

// The five searches by CEP in the CEP screen's tab order: each kind's
// statement, the columns read and the fields they become ("cep" is
// decrypted; "tipo_localidade" is the kind's description). The last column
// read, the locality's number, gives the municipality codes.
struct CepKind {
    // The pointer refers to a constant of zlv::sql, which is not copied. columns and fields run in
    // parallel: columns[i] is output as fields[i], so both lists must have the same length, and
    // the CEP must stay first in each, because byCep decrypts the value at position 0.
    const QStringList *sql;
    QString tipo;
    QStringList columns;
    QStringList fields;
};

const std::vector<CepKind> &cepKinds() {
    static const std::vector<CepKind> kinds = {
        {&sql::kCepLocalities,
         kind::localidade(),
         {"CEP", "LOC_NO", "UFE_SG", "LOC_IN_TIPO_LOCALIDADE", "LOC_NU_SEQUENCIAL"},
         {field::cep(), field::localidade(), field::uf(), field::tipoLocalidade()}},
        {&sql::kCepStreets,
         kind::logradouro(),
         {"CEP", "LOGRADOURO", "INICIAL", "FINAL", "LOC_NO", "UFE_SG", "LOC_NU_SEQUENCIAL"},
         {field::cep(), field::logradouro(), field::bairro(), field::bairroFinal(),
          field::localidade(), field::uf()}},
        {&sql::kCepLargeUsers,
         kind::grandeUsuario(),
         {"CEP", "GRU_NO", "GRU_ENDERECO", "BAI_NO", "LOC_NO", "UFE_SG", "LOC_NU_SEQUENCIAL"},
         {field::cep(), field::nome(), field::endereco(), field::bairro(), field::localidade(),
          field::uf()}},
        {&sql::kCepUnits,
         kind::unidade(),
         {"CEP", "UOP_NO", "UOP_ENDERECO", "BAI_NO", "LOC_NO", "UFE_SG", "LOC_NU_SEQUENCIAL"},
         {field::cep(), field::nome(), field::endereco(), field::bairro(), field::localidade(),
          field::uf()}},
        {&sql::kCepCommunityBoxes,
         kind::cpc(),
         {"CEP", "CPC_NO", "CPC_ENDERECO", "LOC_NO", "UFE_SG", "LOC_NU_SEQUENCIAL"},
         {field::cep(), field::nome(), field::endereco(), field::localidade(), field::uf()}},
    };
    return kinds;
}

}  // namespace

Connection *Lookup::connection() const {
    return d->connection;
}

unsigned Lookup::Impl::cepKindsOf(const QByteArray &key) {
    if (!keepCepKinds || key.size() != CepKinds::kKeyLength || !connection->fileShowsEveryChange())
        return CepKinds::kAll;
    const QByteArray content = connection->contentKey();
    if (content.isEmpty()) return CepKinds::kAll;
    if (content != cepKindsKey || !cepKinds) {
        cepKinds = keptPerKey<CepKinds>(*connection, content, &CepKinds::read);
        cepKindsKey = content;
    }
    return cepKinds->kindsOf(key);
}

void Lookup::keepCepKinds() {
    d->keepCepKinds = true;
}

QList<Row> Lookup::byCep(const QString &digits) {
    const QByteArray key = cepKeyParameter(digits).toUtf8();
    const std::vector<CepKind> &kinds = cepKinds();
    if (!d->connection || !d->connection->isOpen())
        throw Error(QStringLiteral("Não há conexão com o banco de dados"));
    if (d->cepStatements.empty()) {
        for (const CepKind &k : kinds)
            d->cepStatements.push_back(std::make_unique<CepStatement>(*k.sql, k.columns));
    }
    QList<Row> rows;
    std::shared_ptr<const municipios::LocalityCodes> codes;
    const unsigned wanted = d->cepKindsOf(key);
    for (size_t i = 0; i < kinds.size(); ++i) {
        if (!(wanted & (1u << i))) continue;
        const CepKind &k = kinds[i];
        const qsizetype typeField = k.fields.indexOf(field::tipoLocalidade());
        d->cepStatements[i]->run(*d->connection, key, [&](const CepStatement::Columns &c) {
            Row row;
            row.tipo = k.tipo;
            row.values.reserve(k.fields.size() + 3);
            // The CEP decrypted from the column's bytes; none for an empty one.
            const char *stored = c.isNull(0) ? nullptr : c.bytes(0);
            const int storedSize = stored ? c.size(0) : 0;
            row.values.emplaceBack(Value{
                k.fields[0],
                storedSize > 0 ? QVariant(shownCep(d->cipher, stored, storedSize)) : QVariant()});
            for (qsizetype f = 1; f < k.fields.size(); ++f) {
                if (f == typeField) {
                    row.values.emplaceBack(Value{k.fields[f], localityTypeText(text(c.text(f)))});
                } else {
                    row.values.emplaceBack(Value{k.fields[f], c.text(f)});
                }
            }
            if (!codes) codes = d->codes();
            Impl::addCodes(row, *codes, c.locality(k.columns.size() - 1));
            rows.append(std::move(row));
        });
    }
    return rows;
}

// --- the street screen ----------------------------------------------------

namespace {

// A locality with neither one CEP nor CEPs per street has no street to search.
void checkHasStreetCeps(const Locality &loc) {
    if (!hasCepsPerStreet(loc.situacao)) {
        throw LookupError(LookupError::NotFound,
                          QStringLiteral("A localidade %1 não tem CEP único nem CEPs por "
                                         "logradouro.")
                              .arg(loc.nome));
    }
}

// The street's text and type as typed: within their limits, the text given.
void checkStreetText(const QString &texto, const QString &tipo) {
    checkText(texto, QStringLiteral("Logradouro"));
    checkText(tipo, QStringLiteral("Tipo"), 40);
    if (texto.isEmpty()) {
        throw LookupError(LookupError::Invalid, text::streetTextMissing());
    }
}

// What the streets are searched by. Brasília's streets are searched in every
// locality of its UF; a subordinate locality's in those of the locality it
// belongs to.
StreetSearch streetSearch(const QString &uf, const Locality &loc, const QString &texto,
                          const QString &tipoGuardado) {
    StreetSearch search;
    search.uf = uf;
    search.texto = texto;
    search.tipo = tipoGuardado;
    search.wholeUf = searchesWholeUf(loc.nome);
    search.local = searchedLocality(loc.numero, loc.sub);
    search.onLocality = search.wholeUf ? loc.numero : search.local;
    return search;
}

// A follow-up statement's values for the streets found, in the UF of the
// last street row (the screen's, after walking the streets to their end).
std::vector<Bind> onStreetsBinds(const StreetSearch &search, const QString &ufRua,
                                 const QList<qint64> &numbers) {
    std::vector<Bind> bound{{"UFESG", ufRua}, {"LOGRADOUROS", sql::streetNumberList(numbers)}};
    if (!search.wholeUf) bound.push_back({"LOCAL", search.local});
    return bound;
}

}  // namespace

// A single-CEP locality's answer: the locality's own row.
Row Lookup::Impl::singleCepLocalityRow(Statement &list, const Locality &loc, const QString &uf) {
    Row row;
    row.tipo = kind::localidade();
    row.set(field::cep(), cep(list.value(loc.row, QStringLiteral("CEP"))));
    row.set(field::localidade(), loc.nome);
    row.set(field::uf(), uf);
    row.set(field::tipoLocalidade(),
            localityTypeText(list.text(loc.row, QStringLiteral("LOC_IN_TIPO_LOCALIDADE"))));
    const QString sub = list.text(loc.row, QStringLiteral("LOC_SUB"));
    if (loc.sub > 0) row.set(field::subordinacao(), sub);
    addCodes(row, *codes(), loc.numero);
    return row;
}

// The street type as the database stores it, matched by its name key;
// empty when none was typed, an error listing the types when it is unknown.
QString Lookup::Impl::storedStreetType(const QString &tipo) {
    QString tipoGuardado;
    if (tipo.trimmed().isEmpty()) return tipoGuardado;
    Statement &types = statement(sql::kStreetTypes);
    types.run({});
    QStringList known;
    for (int r = 0; r < types.rows(); ++r) {
        const QString t = types.text(r, QStringLiteral("TipoLogradouro"));
        known << t;
        if (nameKey(t) == nameKey(tipo)) tipoGuardado = t;
    }
    if (tipoGuardado.isEmpty()) {
        throw LookupError(LookupError::Invalid,
                          QStringLiteral("Tipo de logradouro desconhecido: \"%1\". Tipos: %2")
                              .arg(tipo, known.join(QStringLiteral(", "))));
    }
    return tipoGuardado;
}

// The street statement run, or nothing when no street can match: a text no
// street of the country has is the scan's answer at once. On a database
// without our trigram table, the streets whose names may match come from the
// address search's index when it is there: the same statement then reads
// those streets only.
Statement *Lookup::Impl::runStreetSearch(const StreetSearch &search) {
    if (connection && !connection->streetNamesMayMatch(search.texto)) return nullptr;
    const std::optional<address::StreetsToRead> indexed =
        connection
            ? address::streetsToRead(*connection, search.uf, search.wholeUf ? 0 : search.local,
                                     search.texto, search.tipo, sql::kMaxStreetRows)
            : std::nullopt;
    if (indexed && indexed->all.isEmpty()) return nullptr;
    const bool byType = !search.tipo.isEmpty();
    Statement &streets = statement(indexed ? sql::streetSearchAmong(search.wholeUf, byType)
                                           : sql::streetSearch(search.wholeUf, byType),
                                   sql::kMaxStreetRows);
    std::vector<Bind> bound{{"UF", search.uf}, {"RUA", sql::streetNamePattern(search.texto)}};
    if (!search.wholeUf) bound.push_back({"LOCAL", search.local});
    if (byType) bound.push_back({"TIPO", search.tipo});
    if (!indexed) {
        streets.run(bound);
        return &streets;
    }
    bound.push_back({"LOGRADOUROS", sql::streetNumberList(indexed->first)});
    streets.run(bound);
    if (indexed->cut() && streets.rows() < sql::kMaxStreetRows) {
        bound.back().value = sql::streetNumberList(indexed->all);
        streets.run(bound);
    }
    return &streets;
}

// On a table without an index by street, the ones on the streets found are
// read by their own numbers.
Statement *Lookup::Impl::runOnStreets(address::OnStreets which, const StreetSearch &search,
                                      const QString &ufRua, const QList<qint64> &numbers) {
    const std::optional<QList<qint64>> own =
        connection ? address::placesOnStreets(*connection, which, numbers) : std::nullopt;
    if (own && own->isEmpty()) return nullptr;
    const bool largeUsers = which == address::OnStreets::LargeUsers;
    Statement &s = statement(largeUsers ? sql::largeUsersOnStreets(search.wholeUf, bool(own))
                                        : sql::unitsOnStreets(search.wholeUf, bool(own)),
                             sql::kMaxStreetRows);
    std::vector<Bind> bound = onStreetsBinds(search, ufRua, numbers);
    if (own) bound.push_back({"NUMEROS", sql::streetNumberList(*own)});
    s.run(bound);
    return &s;
}

// A row of each street found; the streets' numbers, in their order.
QList<qint64> Lookup::Impl::appendStreetRows(Statement &streets,
                                             const municipios::LocalityCodes &codes,
                                             QList<Row> &rows) {
    QList<qint64> numbers;
    for (int r = 0; r < streets.rows(); ++r) {
        Row row;
        row.tipo = kind::logradouro();
        row.set(field::cep(), cep(streets.value(r, QStringLiteral("CEP"))));
        row.set(field::logradouro(), streets.nullableText(r, QStringLiteral("LOGRADOURO")));
        row.set(field::bairro(), streets.nullableText(r, QStringLiteral("Inicial")));
        row.set(field::bairroFinal(), streets.nullableText(r, QStringLiteral("Final")));
        row.set(field::localidade(), streets.nullableText(r, QStringLiteral("LOC_NO")));
        row.set(field::uf(), streets.nullableText(r, QStringLiteral("UFE_SG")));
        addCodes(row, codes, streets.integer(r, QStringLiteral("LOC_NU_SEQUENCIAL")));
        rows << row;
        numbers << streets.integer(r, QStringLiteral("LOG_NU_SEQUENCIAL"));
    }
    return numbers;
}

// The large users on the streets found. The follow-ups do not select the
// locality: it is the one searched (in the whole UF, Brasília's, whose codes
// every locality of its UF has).
void Lookup::Impl::appendLargeUsersOnStreets(const StreetSearch &search, const QString &ufRua,
                                             const QList<qint64> &numbers,
                                             const municipios::LocalityCodes &codes,
                                             QList<Row> &rows) {
    Statement *gru = runOnStreets(address::OnStreets::LargeUsers, search, ufRua, numbers);
    if (!gru) return;
    for (int r = 0; r < gru->rows(); ++r) {
        rows << placeRow(kind::grandeUsuario(), *gru, r, QStringLiteral("GRU"),
                         gru->nullableText(r, QStringLiteral("BAI_NO")),
                         gru->nullableText(r, QStringLiteral("LOC_NO")),
                         gru->nullableText(r, QStringLiteral("UFE_SG")));
        addCodes(rows.last(), codes, search.onLocality);
    }
}

// The units on the streets found, with the locality's codes as above.
void Lookup::Impl::appendUnitsOnStreets(const StreetSearch &search, const QString &ufRua,
                                        const QList<qint64> &numbers,
                                        const municipios::LocalityCodes &codes, QList<Row> &rows) {
    Statement *uop = runOnStreets(address::OnStreets::Units, search, ufRua, numbers);
    if (!uop) return;
    for (int r = 0; r < uop->rows(); ++r) {
        // The statement filters on the UF but does not select it.
        rows << placeRow(kind::unidade(), *uop, r, QStringLiteral("UOP"),
                         uop->nullableText(r, QStringLiteral("BAI_NO")),
                         uop->nullableText(r, QStringLiteral("LOC_NO")), ufRua);
        addCodes(rows.last(), codes, search.onLocality);
    }
}

// The steps, in order: the UF and locality resolved; a single-CEP locality
// answered by its own row; the street's text and type checked; the streets
// searched; then the large users and units on the streets found.
QList<Row> Lookup::streets(const Place &place, const QString &texto, const QString &tipo) {
    const QString uf = d->resolveUf(place.uf, UfList::All);
    checkText(place.locality, QStringLiteral("Localidade"));
    const std::optional<Locality> mapped = d->knownLocality(uf, place);
    const Locality loc = mapped ? *mapped : d->resolveLocality(LocalityList::All, uf, place);
    Statement &list = d->localityStatement(LocalityList::All);
    QList<Row> rows;
    if (isSingleCepLocality(loc.situacao)) {
        rows << d->singleCepLocalityRow(list, loc, uf);
        return rows;
    }
    checkHasStreetCeps(loc);
    checkStreetText(texto, tipo);
    const StreetSearch search = streetSearch(uf, loc, texto, d->storedStreetType(tipo));

    Statement *streets = d->runStreetSearch(search);
    if (!streets || streets->rows() == 0) return rows;
    const auto codes = d->codes();
    const QList<qint64> numbers = d->appendStreetRows(*streets, *codes, rows);
    const QString ufRua = streets->text(streets->rows() - 1, QStringLiteral("UFE_SG"));
    d->appendLargeUsersOnStreets(search, ufRua, numbers, *codes, rows);
    d->appendUnitsOnStreets(search, ufRua, numbers, *codes, rows);
    return rows;
}

// --- neighbourhood screen ---------------------------------------------------

namespace {
qint64 neighbourhoodLocality(const Locality &loc) {
    // The qualifier is needed: without it the name would find this helper, which hides the one in
    // zlv.
    return zlv::neighbourhoodLocality(loc.situacao, loc.numero, loc.sub);
}
}  // namespace

QList<Row> Lookup::neighbourhoods(const Place &place) {
    const QString uf = d->resolveUf(place.uf, UfList::All);
    const Locality loc = d->resolveLocality(LocalityList::WithStreetCeps, uf, place);
    Statement &s = d->statement(sql::kNeighbourhoods);
    // The locality goes in as text here, unlike in streets(), which binds it as a number.
    s.run({{"UF", uf}, {"LOCAL", QString::number(neighbourhoodLocality(loc))}});
    QList<Row> rows;
    for (int r = 0; r < s.rows(); ++r) {
        Row row;
        row.set(field::numero(), s.integer(r, QStringLiteral("BAI_NU_SEQUENCIAL")));
        row.set(field::bairro(), s.nullableText(r, QStringLiteral("BAI_NO")));
        row.set(field::uf(), uf);
        rows << row;
    }
    return rows;
}

QList<Row> Lookup::neighbourhoodStreets(const Place &place) {
    const QString uf = d->resolveUf(place.uf, UfList::All);
    const Locality loc = d->resolveLocality(LocalityList::WithStreetCeps, uf, place);
    Statement &list = d->statement(sql::kNeighbourhoods);
    list.run({{"UF", uf}, {"LOCAL", QString::number(neighbourhoodLocality(loc))}});
    const int b = d->resolveNeighbourhood(list, place, QStringLiteral("BAI_NO"));
    const QString bairroNo = list.text(b, QStringLiteral("BAI_NU_SEQUENCIAL"));
    Statement &s = d->statement(sql::kNeighbourhoodStreets);
    s.run({{"UF", uf},
           {"LOCAL", list.text(b, QStringLiteral("LOC_NU_SEQUENCIAL"))},
           {"BAIRRO", bairroNo}});
    QList<Row> rows;
    const auto codes = d->codes();
    for (int r = 0; r < s.rows(); ++r) {
        Row row;
        row.tipo = kind::logradouro();
        row.set(field::cep(), d->cep(s.value(r, QStringLiteral("CEP"))));
        row.set(field::logradouro(), s.nullableText(r, QStringLiteral("LOG_NOME")));
        row.set(field::bairro(), s.nullableText(r, QStringLiteral("Inicial")));
        row.set(field::bairroFinal(), s.nullableText(r, QStringLiteral("Final")));
        row.set(field::uf(), uf);
        Impl::addCodes(row, *codes, loc.numero);
        rows << row;
    }
    return rows;
}

// --- large users, units, PO boxes, community boxes -------------------------

namespace {
// wanted must already be a nameKey, made once by the caller before its loop. An empty one lets
// every name through; otherwise a part of the name is enough, so "sao jose" finds "Hospital São
// José".
bool matchesName(const QString &name, const QString &wanted) {
    return wanted.isEmpty() || nameKey(name).contains(wanted);
}

// The name of the neighbourhood row r of a large-user or unit list is in,
// found with the neighbourhood statement; null when there is none.
QVariant neighbourhoodName(Statement &bairro, Statement &s, int r) {
    // Run once per row of the other list. That is harmless to s, being a different statement, but
    // it replaces the previous neighbourhood, so the name is taken out at once.
    bairro.run({{"UF", s.text(r, QStringLiteral("UFE_SG"))},
                {"LOCAL", s.text(r, QStringLiteral("LOC_NU_SEQUENCIAL"))},
                {"BAIRRO", s.text(r, QStringLiteral("BAI_NU_SEQUENCIAL"))}});
    return bairro.rows() ? bairro.nullableText(0, QStringLiteral("BAI_NO")) : QVariant();
}
}  // namespace

QList<Row> Lookup::largeUsers(const Place &place, const QString &nome) {
    checkText(nome, QStringLiteral("Nome"));
    const QString uf = d->resolveUf(place.uf, UfList::LargeUsers);
    const Locality loc = d->resolveLocality(LocalityList::WithLargeUsers, uf, place);
    Statement &s = d->statement(sql::kLargeUsers);
    s.run({{"UFE_SG", uf}, {"LOC_NU_SEQUENCIAL", QString::number(loc.numero)}});
    Statement &bairro = d->statement(sql::kNeighbourhood);
    const QString wanted = nameKey(nome);
    QList<Row> rows;
    for (int r = 0; r < s.rows(); ++r) {
        if (!matchesName(s.text(r, QStringLiteral("GRU_NO")), wanted)) continue;
        rows << d->placeRow(kind::grandeUsuario(), s, r, QStringLiteral("GRU"),
                            neighbourhoodName(bairro, s, r), loc.nome, uf);
        Impl::addCodes(rows.last(), *d->codes(), loc.numero);
    }
    return rows;
}

QList<Row> Lookup::units(const Place &place, const QString &nome) {
    checkText(nome, QStringLiteral("Nome"));
    const QString uf = d->resolveUf(place.uf, UfList::All);
    const Locality loc = d->resolveLocality(LocalityList::WithUnits, uf, place);
    Statement &s = d->statement(sql::kUnits);
    s.run({{"UFE_SG", uf}, {"LOC_NU_SEQUENCIAL", QString::number(loc.numero)}});
    Statement &bairro = d->statement(sql::kNeighbourhood);
    Statement &faixas = d->statement(sql::kUnitBoxRanges);
    const QString wanted = nameKey(nome);
    QList<Row> rows;
    for (int r = 0; r < s.rows(); ++r) {
        if (!matchesName(s.text(r, QStringLiteral("UOP_NO")), wanted)) continue;
        Row row = d->placeRow(kind::unidade(), s, r, QStringLiteral("UOP"),
                              neighbourhoodName(bairro, s, r), loc.nome, uf);
        Impl::addCodes(row, *d->codes(), loc.numero);
        const bool caixas = unitHasPoBoxes(s.text(r, QStringLiteral("UOP_IN_CP")));
        row.set(field::caixaPostal(), caixas);
        QVariantList ranges;
        if (caixas) {
            faixas.run({{"UOP_NU_SEQUENCIAL", s.text(r, QStringLiteral("UOP_NU_SEQUENCIAL"))}});
            for (int f = 0; f < faixas.rows(); ++f)
                ranges << QVariant(QVariantList{faixas.integer(f, QStringLiteral("Inicial")),
                                                faixas.integer(f, QStringLiteral("Final"))});
        }
        row.set(field::faixasCaixaPostal(), ranges);
        rows << row;
    }
    return rows;
}

QList<Row> Lookup::poBoxUnit(const Place &place, const QString &numero) {
    checkText(numero, QStringLiteral("Caixa Postal"));
    const qint32 caixa = boxNumber(numero);
    const QString uf = d->resolveUf(place.uf, UfList::All);
    const Locality loc = d->resolveLocality(LocalityList::WithUnits, uf, place);
    Statement &s = d->statement(sql::kPoBoxSearch);
    s.run({{"UFE_SG", uf}, {"LOC_NU_SEQUENCIAL", QString::number(loc.numero)}, {"CAIXA", caixa}});
    QList<Row> rows;
    if (s.rows() == 0) {
        throw LookupError(LookupError::NotFound,
                          text::boxNotFound(numero, uf, loc.nome, QLatin1Char('\n')));
    }
    Row row = d->placeRow(
        kind::unidade(), s, 0, QStringLiteral("UOP"), s.nullableText(0, QStringLiteral("BAI_NO")),
        s.nullableText(0, QStringLiteral("LOC_NO")), s.nullableText(0, QStringLiteral("UFE_SG")));
    Impl::addCodes(row, *d->codes(), loc.numero);
    row.set(field::caixaPostalNumero(), static_cast<qint64>(caixa));
    rows << row;
    return rows;
}

QList<Row> Lookup::communityBoxes(const Place &place) {
    const QString uf = d->resolveUf(place.uf, UfList::CommunityBoxes);
    const Locality loc = d->resolveLocality(LocalityList::WithCommunityBoxes, uf, place);
    Statement &s = d->statement(sql::kCommunityBoxes);
    s.run({{"UF", uf}, {"LOCAL", QString::number(loc.numero)}});
    Statement &faixas = d->statement(sql::kCommunityBoxRanges);
    QList<Row> rows;
    for (int r = 0; r < s.rows(); ++r) {
        faixas.run({{"CPCSEQ", s.text(r, QStringLiteral("CPC_NU_SEQUENCIAL"))}});
        QVariantList ranges;
        for (int f = 0; f < faixas.rows(); ++f)
            ranges << QVariant(QVariantList{faixas.integer(f, QStringLiteral("CPC_NU_INICIAL")),
                                            faixas.integer(f, QStringLiteral("CPC_NU_FINAL"))});
        Row row;
        row.tipo = kind::cpc();
        row.set(field::cep(), d->cep(s.value(r, QStringLiteral("CEP"))));
        row.set(field::nome(), s.nullableText(r, QStringLiteral("CPC_NO")));
        row.set(field::endereco(), s.nullableText(r, QStringLiteral("CPC_ENDERECO")));
        row.set(field::localidade(), loc.nome);
        row.set(field::uf(), uf);
        Impl::addCodes(row, *d->codes(), loc.numero);
        row.set(field::faixas(), ranges);
        rows << row;
    }
    return rows;
}

// --- CEP ranges ----------------------------------------------------------------

QList<Row> Lookup::ranges(const Place &place) {
    const QString uf = d->resolveUf(place.uf, UfList::All);
    QList<Row> rows;
    auto add = [&](const QString &tipo, Statement &s, int r, const QString &p, int n,
                   const QList<Value> &where) {
        Row row;
        row.tipo = tipo;
        row.values = where;
        const QString num = QString::number(n);
        row.set(field::cepInicial(),
                s.text(r, p + QStringLiteral("_RAD") + num + QStringLiteral("_INI")) +
                    QLatin1Char('-') +
                    s.text(r, p + QStringLiteral("_SUF") + num + QStringLiteral("_INI")));
        row.set(field::cepFinal(),
                s.text(r, p + QStringLiteral("_RAD") + num + QStringLiteral("_FIM")) +
                    QLatin1Char('-') +
                    s.text(r, p + QStringLiteral("_SUF") + num + QStringLiteral("_FIM")));
        rows << row;
    };

    if (place.locality.isEmpty() && place.localityNumber <= 0) {
        Statement &s = d->statement(sql::kUfs);
        s.run({});
        for (int r = 0; r < s.rows(); ++r) {
            if (s.text(r, QStringLiteral("UFE_SG")) != uf) continue;
            const QList<Value> where{{field::uf(), uf}};
            add(kind::uf(), s, r, QStringLiteral("UFE"), 1, where);
            if (!s.text(r, QStringLiteral("UFE_RAD2_INI")).isEmpty())
                add(kind::uf(), s, r, QStringLiteral("UFE"), 2, where);
            break;
        }
        return rows;
    }

    const Locality loc = d->resolveLocality(LocalityList::WithRanges, uf, place);
    Statement &list = d->localityStatement(LocalityList::WithRanges);
    if (place.neighbourhood.isEmpty() && place.neighbourhoodNumber <= 0) {
        const QList<Value> where{{field::uf(), uf}, {field::localidade(), loc.nome}};
        add(kind::localidade(), list, loc.row, QStringLiteral("LOC"), 1, where);
        if (!list.text(loc.row, QStringLiteral("LOC_RAD2_INI")).isEmpty())
            add(kind::localidade(), list, loc.row, QStringLiteral("LOC"), 2, where);
        const auto codes = d->codes();
        for (Row &row : rows) Impl::addCodes(row, *codes, loc.numero);
        return rows;
    }

    Statement &bairros = d->statement(sql::kNeighbourhoodsWithRanges);
    bairros.run({{"UF", uf}, {"LOCAL", QString::number(loc.numero)}});
    const int b = d->resolveNeighbourhood(bairros, place, QStringLiteral("BAI_NO"));
    const QString nomeBairro = bairros.text(b, QStringLiteral("BAI_NO"));
    Statement &s = d->statement(sql::kNeighbourhoodRanges);
    s.run({{"UF", uf},
           {"LOCAL", QString::number(loc.numero)},
           {"BAIRRO", bairros.text(b, QStringLiteral("BAI_NU_SEQUENCIAL"))}});
    for (int r = 0; r < s.rows(); ++r) {
        Row row;
        row.tipo = kind::bairro();
        row.set(field::uf(), uf);
        row.set(field::localidade(), loc.nome);
        row.set(field::bairro(), nomeBairro);
        row.set(field::cepInicial(), s.nullableText(r, QStringLiteral("CEP_INI")));
        row.set(field::cepFinal(), s.nullableText(r, QStringLiteral("CEP_FIM")));
        Impl::addCodes(row, *d->codes(), loc.numero);
        rows << row;
    }
    return rows;
}

// --- lists ---------------------------------------------------------------------

QList<Row> Lookup::ufs() {
    Statement &s = d->statement(sql::kUfs);
    s.run({});
    QList<Row> rows;
    for (int r = 0; r < s.rows(); ++r) {
        Row row;
        row.set(field::uf(), s.nullableText(r, QStringLiteral("UFE_SG")));
        row.set(field::nome(), s.nullableText(r, QStringLiteral("UFE_NO")));
        rows << row;
    }
    return rows;
}

QList<Row> Lookup::localities(const QString &ufTyped, const QString &texto) {
    checkText(texto, QStringLiteral("Texto"));
    const QString uf = d->resolveUf(ufTyped, UfList::All);
    Statement &s = d->runLocalities(LocalityList::All, uf);
    const QString wanted = nameKey(texto);
    const auto codes = d->codes();
    QList<Row> rows;
    for (int r = 0; r < s.rows(); ++r) {
        if (!matchesName(s.text(r, QStringLiteral("LOC_NO")), wanted)) continue;
        Row row;
        row.set(field::numero(), s.integer(r, QStringLiteral("LOC_NU_SEQUENCIAL")));
        row.set(field::localidade(), s.nullableText(r, QStringLiteral("LOC_NO")));
        row.set(field::uf(), uf);
        row.set(field::tipoLocalidade(),
                localityTypeText(s.text(r, QStringLiteral("LOC_IN_TIPO_LOCALIDADE"))));
        row.set(field::subordinacao(), s.nullableText(r, QStringLiteral("LOC_SUB")));
        // The single CEP of a locality without CEPs per street, as the
        // street screen shows it.
        const int situacao = static_cast<int>(s.integer(r, QStringLiteral("LOC_IN_SITUACAO")));
        row.set(field::cep(), isSingleCepLocality(situacao)
                                  ? d->cep(s.value(r, QStringLiteral("CEP")))
                                  : QVariant());
        Impl::addCodes(row, *codes, s.integer(r, QStringLiteral("LOC_NU_SEQUENCIAL")));
        rows << row;
    }
    return rows;
}

QString Lookup::dataVersion() {
    Statement &s = d->statement(sql::kDatabaseVersion);
    s.run({});
    // No version line gives a null string and not an error. With several lines, the last in the
    // statement's order is the one returned.
    if (s.rows() == 0) return QString();
    return s.text(s.rows() - 1, QStringLiteral("versao"));
}

}  // namespace zlv::lookup

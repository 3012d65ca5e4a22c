#include "zlvMunicipios.h"

#include <sqlite3.h>

#include <QByteArray>
#include <QStringList>
#include <algorithm>
#include <cstring>
#include <utility>

#include "zlvConnection.h"
#include "zlvError.h"
#include "zlvLookup.h"
#include "zlvPerFile.h"
#include "zlvSqlite.h"
#include "zlvStatements.h"

namespace zlv::municipios {

namespace text {
extern const char kMunicipiosCsv[];
extern const char kEstadosCsv[];
extern const char kOutrosNomesCsv[];
}  // namespace text

namespace {

// Each line of a compiled-in table after its header, split at its commas
// (no field of these tables is quoted), read in place.
template <typename RowFn>
void forEachCsvRow(const char *csv, RowFn &&onRow) {
    const char *p = std::strchr(csv, '\n');
    QList<QByteArrayView> fields;
    while (p && *p) {
        ++p;
        const char *end = std::strchr(p, '\n');
        if (!end) end = p + std::strlen(p);
        const char *lineEnd = end > p && end[-1] == '\r' ? end - 1 : end;
        if (lineEnd > p) {
            fields.clear();
            const char *f = p;
            for (const char *c = p; c <= lineEnd; ++c) {
                if (c == lineEnd || *c == ',') {
                    fields << QByteArrayView(f, c - f);
                    f = c + 1;
                }
            }
            onRow(fields);
        }
        p = *end ? end : nullptr;
    }
}

QString utf8(QByteArrayView bytes) {
    return QString::fromUtf8(bytes.data(), bytes.size());
}

struct Tables {
    QList<Municipio> municipios;
    QHash<QString, qsizetype> byIbge;       // code -> index
    QHash<QString, qsizetype> byUfAndName;  // "UF\tfolded name" -> index
    QList<OtherName> otherNames;
    QHash<QString, QString> stateCodes;  // "SP" -> "35"
};

QString nameKeyOf(const QString &uf, const QString &name) {
    return uf.toUpper() + QLatin1Char('\t') + foldName(name);
}

const Tables &tables() {
    static const Tables made = [] {
        Tables t;
        QHash<QByteArray, QString> ufByCode;
        forEachCsvRow(text::kEstadosCsv, [&](const QList<QByteArrayView> &r) {
            if (r.size() < 2) return;
            ufByCode.insert(r[0].toByteArray(), utf8(r[1]));
            t.stateCodes.insert(utf8(r[1]), utf8(r[0]));
        });
        // codigo_ibge,nome,latitude,longitude,capital,codigo_uf,siafi_id,ddd,fuso_horario
        t.municipios.reserve(5600);
        forEachCsvRow(text::kMunicipiosCsv, [&](const QList<QByteArrayView> &r) {
            if (r.size() < 9) return;
            Municipio m;
            m.ibge = utf8(r[0]);
            m.nome = utf8(r[1]);
            m.capital = r[4] == QByteArrayView("1");
            m.uf = ufByCode.value(r[5].toByteArray());
            m.siafi = utf8(r[6]);
            m.ddd = utf8(r[7]);
            t.municipios << m;
        });
        t.municipios.squeeze();
        std::sort(t.municipios.begin(), t.municipios.end(),
                  [](const Municipio &a, const Municipio &b) { return a.ibge < b.ibge; });
        for (qsizetype i = 0; i < t.municipios.size(); ++i) {
            const Municipio &m = t.municipios[i];
            t.byIbge.insert(m.ibge, i);
            t.byUfAndName.insert(nameKeyOf(m.uf, m.nome), i);
        }
        // codigo_ibge,uf,nome,origem: a name never takes the place of a
        // municipality's own.
        forEachCsvRow(text::kOutrosNomesCsv, [&](const QList<QByteArrayView> &r) {
            if (r.size() < 3) return;
            t.otherNames << OtherName{utf8(r[0]), utf8(r[1]), utf8(r[2])};
            const auto index = t.byIbge.constFind(t.otherNames.last().ibge);
            if (index == t.byIbge.constEnd()) return;
            const QString key = nameKeyOf(t.otherNames.last().uf, t.otherNames.last().nome);
            if (!t.byUfAndName.contains(key)) t.byUfAndName.insert(key, *index);
        });
        return t;
    }();
    return made;
}

}  // namespace

const QList<Municipio> &all() {
    return tables().municipios;
}

const Municipio *byIbge(const QString &code) {
    const Tables &t = tables();
    const auto it = t.byIbge.constFind(code);
    return it == t.byIbge.constEnd() ? nullptr : &t.municipios[*it];
}

QString ibgeStateCode(const QString &uf) {
    return tables().stateCodes.value(uf.toUpper());
}

const QList<OtherName> &otherNames() {
    return tables().otherNames;
}

QString foldName(const QString &name) {
    const QString key = zlv::lookup::nameKey(name);
    QString spaced;
    spaced.reserve(key.size());
    for (const QChar c : key) spaced += c.isLetterOrNumber() ? c : QLatin1Char(' ');
    QStringList words = spaced.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    words.removeIf(
        [](const QString &w) { return w == QLatin1String("d") || w == QLatin1String("de"); });
    return words.join(QLatin1Char(' '));
}

const Municipio *byName(const QString &uf, const QString &name) {
    const Tables &t = tables();
    const auto it = t.byUfAndName.constFind(nameKeyOf(uf, name));
    return it == t.byUfAndName.constEnd() ? nullptr : &t.municipios[*it];
}

// --- the matching ------------------------------------------------------------

namespace {

const QString kBrasilia = QStringLiteral("5300108");

// A chain of parents longer than this is a loop or a fault of the data.
constexpr int kMaxParents = 8;

}  // namespace

namespace {
bool isMunicipality(const Locality &l) {
    return l.tipo.trimmed().compare(QLatin1String("M"), Qt::CaseInsensitive) == 0;
}
}  // namespace

void LocalityCodes::add(const Locality &l) {
    static const Municipio *const brasilia = byIbge(kBrasilia);
    const Municipio *own = nullptr;
    if (l.uf.compare(QLatin1String("DF"), Qt::CaseInsensitive) == 0) {
        own = brasilia;
    } else if (isMunicipality(l)) {
        own = byName(l.uf, l.nome);
    }
    if (own) {
        m_codes.insert(l.numero, own);
        return;
    }
    // Settled by finish(), through its parents (a municipality has none to
    // take codes from).
    m_pending.insert(l.numero, isMunicipality(l) ? 0 : l.sub);
    m_unmatched << l;
}

void LocalityCodes::finish() {
    QList<Locality> left;
    for (const Locality &l : std::as_const(m_unmatched)) {
        const Municipio *m = nullptr;
        qint64 at = m_pending.value(l.numero);
        for (int depth = 0; !m && at > 0 && at != l.numero && depth < kMaxParents; ++depth) {
            m = m_codes.value(at, nullptr);
            if (m) break;
            const auto parent = m_pending.constFind(at);
            if (parent == m_pending.constEnd()) break;
            at = *parent;
        }
        if (m) {
            m_codes.insert(l.numero, m);
        } else {
            left << l;
        }
    }
    m_unmatched = left;
    m_pending = {};
    m_codes.squeeze();
}

LocalityCodes LocalityCodes::match(const QList<Locality> &localities) {
    LocalityCodes out;
    out.m_codes.reserve(localities.size());
    for (const Locality &l : localities) out.add(l);
    out.finish();
    return out;
}

Codes LocalityCodes::codes(qint64 numero) const {
    const Municipio *m = municipio(numero);
    if (!m) return {};
    return Codes{m->ibge, m->ddd, m->siafi};
}

namespace {

// Each row of the statement as a locality; the last step's result code in rc.
template <typename RowFn>
void readRows(sqlite3_stmt *st, int *rc, RowFn &&onRow) {
    auto textAt = [&](int column) {
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(st, column));
        return p ? QString::fromUtf8(p, sqlite3_column_bytes(st, column)) : QString();
    };
    Locality l;
    while ((*rc = sqlite3_step(st)) == SQLITE_ROW) {
        l.numero = sqlite3_column_int64(st, 0);
        l.uf = textAt(1);
        l.nome = textAt(2);
        l.tipo = textAt(3);
        l.sub = sqlite3_column_int64(st, 4);
        onRow(l);
    }
}

QList<Locality> readRows(sqlite3_stmt *st, int *rc) {
    QList<Locality> rows;
    readRows(st, rc, [&](const Locality &l) { rows << l; });
    return rows;
}

}  // namespace

QList<Locality> readLocalities(Connection &connection) {
    zlv::sqlite::StatementPtr st(
        connection.ownStatement(sql::kLocalitiesForCodes.join(QLatin1Char('\n'))));
    int rc = SQLITE_OK;
    QList<Locality> rows = readRows(st.get(), &rc);
    if (rc != SQLITE_DONE) throw Error(connection.errorText(rc));
    return rows;
}

QList<Locality> readLocalities(sqlite3 *db) {
    const QByteArray text = sql::kLocalitiesForCodes.join(QLatin1Char('\n')).toUtf8();
    sqlite3_stmt *raw = nullptr;
    int rc = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &raw, nullptr);
    zlv::sqlite::StatementPtr st(raw);
    if (rc != SQLITE_OK) throw Error(QString::fromUtf8(sqlite3_errmsg(db)));
    QList<Locality> rows = readRows(st.get(), &rc);
    if (rc != SQLITE_DONE) throw Error(QString::fromUtf8(sqlite3_errmsg(db)));
    return rows;
}

LocalityCodes matchDatabase(Connection &connection) {
    zlv::sqlite::StatementPtr st(
        connection.ownStatement(sql::kLocalitiesForCodes.join(QLatin1Char('\n'))));
    int rc = SQLITE_OK;
    LocalityCodes codes;
    // Row by row: the names of the localities matched are not kept.
    readRows(st.get(), &rc, [&](const Locality &l) { codes.add(l); });
    if (rc != SQLITE_DONE) throw Error(connection.errorText(rc));
    codes.finish();
    return codes;
}

QString unmatchedLine(const LocalityCodes &codes) {
    const QList<Locality> &left = codes.unmatched();
    if (left.isEmpty()) {
        return QStringLiteral(
                   "Códigos de município (IBGE, DDD, SIAFI): todas as %1 localidades "
                   "têm o seu")
            .arg(codes.size());
    }
    constexpr int kShown = 5;
    QStringList named;
    for (qsizetype i = 0; i < left.size() && i < kShown; ++i) {
        named << QStringLiteral("%1 (%2, nº %3)").arg(left[i].nome, left[i].uf).arg(left[i].numero);
    }
    QString line = QStringLiteral(
                       "%1 de %2 localidades ficaram sem código de município (IBGE, DDD, "
                       "SIAFI): %3")
                       .arg(left.size())
                       .arg(codes.size() + left.size())
                       .arg(named.join(QStringLiteral(", ")));
    if (left.size() > kShown) line += QStringLiteral(" e mais %1").arg(left.size() - kShown);
    return line + QStringLiteral("; zlve localidades UF --sem-codigo lista as de uma UF");
}

std::shared_ptr<const LocalityCodes> localityCodes(Connection &connection) {
    return keptPerFile<LocalityCodes>(connection, matchDatabase);
}

Codes codesOf(Connection &connection, qint64 localityNumber) {
    return localityCodes(connection)->codes(localityNumber);
}

}  // namespace zlv::municipios

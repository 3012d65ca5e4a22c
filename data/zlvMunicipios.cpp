#include "zlvMunicipios.h"

#include <sqlite3.h>

#include <QByteArray>
#include <QStringList>
#include <algorithm>
#include <map>
#include <mutex>
#include <utility>

#include "zlvConnection.h"
#include "zlvError.h"
#include "zlvLookup.h"
#include "zlvSqlite.h"
#include "zlvStatements.h"

namespace zlv::municipios {

namespace text {
extern const char kMunicipiosCsv[];
extern const char kEstadosCsv[];
extern const char kOutrosNomesCsv[];
}  // namespace text

namespace {

// The lines of a compiled-in table after its header, each split at its
// commas (no field of these tables is quoted).
QList<QStringList> csvRows(const char *csv) {
    QList<QStringList> rows;
    const QStringList lines = QString::fromUtf8(csv).split(QLatin1Char('\n'));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        if (line.isEmpty()) continue;
        rows << line.split(QLatin1Char(','));
    }
    return rows;
}

struct Tables {
    QList<Municipio> municipios;
    QHash<QString, qsizetype> byIbge;       // code -> index
    QHash<QString, qsizetype> byUfAndName;  // "UF\tfolded name" -> index
    QList<OtherName> otherNames;
};

QString nameKeyOf(const QString &uf, const QString &name) {
    return uf.toUpper() + QLatin1Char('\t') + foldName(name);
}

const Tables &tables() {
    static const Tables made = [] {
        Tables t;
        QHash<QString, QString> ufByCode;
        for (const QStringList &r : csvRows(text::kEstadosCsv)) {
            if (r.size() >= 2) ufByCode.insert(r[0], r[1]);
        }
        // codigo_ibge,nome,latitude,longitude,capital,codigo_uf,siafi_id,ddd,fuso_horario
        const QList<QStringList> rows = csvRows(text::kMunicipiosCsv);
        t.municipios.reserve(rows.size());
        for (const QStringList &r : rows) {
            if (r.size() < 9) continue;
            Municipio m;
            m.ibge = r[0];
            m.nome = r[1];
            m.capital = r[4] == QLatin1String("1");
            m.uf = ufByCode.value(r[5]);
            m.siafi = r[6];
            m.ddd = r[7];
            t.municipios << m;
        }
        std::sort(t.municipios.begin(), t.municipios.end(),
                  [](const Municipio &a, const Municipio &b) { return a.ibge < b.ibge; });
        for (qsizetype i = 0; i < t.municipios.size(); ++i) {
            const Municipio &m = t.municipios[i];
            t.byIbge.insert(m.ibge, i);
            t.byUfAndName.insert(nameKeyOf(m.uf, m.nome), i);
        }
        // codigo_ibge,uf,nome,origem: a name never takes the place of a
        // municipality's own.
        for (const QStringList &r : csvRows(text::kOutrosNomesCsv)) {
            if (r.size() < 3) continue;
            t.otherNames << OtherName{r[0], r[1], r[2]};
            const auto index = t.byIbge.constFind(r[0]);
            if (index == t.byIbge.constEnd()) continue;
            const QString key = nameKeyOf(r[1], r[2]);
            if (!t.byUfAndName.contains(key)) t.byUfAndName.insert(key, *index);
        }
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

LocalityCodes LocalityCodes::match(const QList<Locality> &localities) {
    LocalityCodes out;
    out.m_codes.reserve(localities.size());
    const Municipio *brasilia = byIbge(kBrasilia);
    QHash<qint64, const Locality *> byNumber;
    byNumber.reserve(localities.size());
    for (const Locality &l : localities) byNumber.insert(l.numero, &l);

    // First the municipalities by name (and the Federal District), then
    // every other locality through its parents.
    auto own = [&](const Locality &l) -> const Municipio * {
        if (l.uf.compare(QLatin1String("DF"), Qt::CaseInsensitive) == 0) return brasilia;
        if (l.tipo.trimmed().compare(QLatin1String("M"), Qt::CaseInsensitive) == 0)
            return byName(l.uf, l.nome);
        return nullptr;
    };
    for (const Locality &l : localities) {
        if (const Municipio *m = own(l)) out.m_codes.insert(l.numero, m);
    }
    for (const Locality &l : localities) {
        if (out.m_codes.contains(l.numero)) continue;
        const Municipio *m = nullptr;
        const bool municipality =
            l.tipo.trimmed().compare(QLatin1String("M"), Qt::CaseInsensitive) == 0;
        const Locality *at = &l;
        for (int depth = 0; !municipality && !m && at->sub > 0 && depth < kMaxParents; ++depth) {
            const Locality *parent = byNumber.value(at->sub, nullptr);
            if (!parent || parent == &l) break;
            m = out.m_codes.value(parent->numero, nullptr);
            at = parent;
        }
        if (m) {
            out.m_codes.insert(l.numero, m);
        } else {
            out.m_unmatched << l;
        }
    }
    out.m_codes.squeeze();
    return out;
}

Codes LocalityCodes::codes(qint64 numero) const {
    const Municipio *m = municipio(numero);
    if (!m) return {};
    return Codes{m->ibge, m->ddd, m->siafi};
}

namespace {

QList<Locality> readRows(sqlite3_stmt *st, int *rc) {
    QList<Locality> rows;
    auto textAt = [&](int column) {
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(st, column));
        return p ? QString::fromUtf8(p, sqlite3_column_bytes(st, column)) : QString();
    };
    while ((*rc = sqlite3_step(st)) == SQLITE_ROW) {
        Locality l;
        l.numero = sqlite3_column_int64(st, 0);
        l.uf = textAt(1);
        l.nome = textAt(2);
        l.tipo = textAt(3);
        l.sub = sqlite3_column_int64(st, 4);
        rows << l;
    }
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

namespace {

using Shared = std::shared_ptr<const LocalityCodes>;

// The process's matchings by file; a few files at most are read at once
// (a database replaced while the service runs, tests' fixtures).
constexpr size_t kKeptFiles = 4;

Shared sharedCodes(Connection &connection, const QByteArray &key) {
    static std::mutex lock;
    static std::map<QByteArray, std::pair<quint64, Shared>> kept;
    static quint64 clock = 0;
    {
        std::lock_guard<std::mutex> guard(lock);
        auto it = kept.find(key);
        if (it != kept.end()) {
            it->second.first = ++clock;
            return it->second.second;
        }
    }
    // Made outside the lock: another thread making the same one meanwhile
    // only does the work twice.
    auto made =
        std::make_shared<const LocalityCodes>(LocalityCodes::match(readLocalities(connection)));
    std::lock_guard<std::mutex> guard(lock);
    auto [it, inserted] = kept.try_emplace(key, ++clock, made);
    if (!inserted) return it->second.second;
    while (kept.size() > kKeptFiles) {
        auto oldest = kept.begin();
        for (auto i = kept.begin(); i != kept.end(); ++i) {
            if (i->second.first < oldest->second.first) oldest = i;
        }
        kept.erase(oldest);
    }
    return made;
}

}  // namespace

Shared localityCodes(Connection &connection) {
    // The file the handle reads now: handle() opens it again when it was
    // closed for the moment or replaced.
    if (!connection.handle()) return std::make_shared<const LocalityCodes>();
    const QByteArray key = connection.fileIdentity();
    // Each thread keeps the last one it used: a lookup costs a comparison.
    thread_local QByteArray lastKey;
    thread_local Shared last;
    if (last && key == lastKey) return last;
    Shared codes = sharedCodes(connection, key);
    lastKey = key;
    last = codes;
    return codes;
}

Codes codesOf(Connection &connection, qint64 localityNumber) {
    return localityCodes(connection)->codes(localityNumber);
}

}  // namespace zlv::municipios

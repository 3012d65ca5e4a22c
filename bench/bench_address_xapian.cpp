// The address index made with Xapian instead of ours (one SQLite file: a
// word index of the names, an FTS5 trigram index of the streets'
// accent-free names, the word tables for typos), side by side on the
// national-scale database: the same documents (streets, large users,
// units, community boxes, localities, neighbourhoods, every name folded
// and spelt out as data/zlvAddressIndex does), the build (time, peak
// resident set, size as a folder and compacted into one file), and the
// noisy query set of bench/address_queries.py answered three ways, each
// query by all three in turn:
// - "ours": the product's search (its reader and ranking on our index);
// - "sqlite_raw": one plain reader of this file (folded words, UF,
//   locality by runs of words, each typo'd word with the index's near
//   words) and the candidates our index hands the ranking (itemsWith, as
//   the search fetches them);
// - "xapian": the same reader with Xapian's spelling suggestion for a
//   typo'd word, the street's words OR'd and ranked by BM25, filtered by
//   the locality (else the UF) the text names.
// A street is found when it is the expected row, or a street of the same
// name in the same locality (as bench_address counts it). Built only when
// Xapian is installed; nothing in the product uses it.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <xapian.h>

#include <QDirIterator>
#include <QHash>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <map>
#include <memory>

#include "bench_support.h"
#include "zlvAbbreviations.h"
#include "zlvAddressIndex.h"
#include "zlvAddressSearch.h"
#include "zlvAddressText.h"

namespace {

using zlv::address::Kind;

constexpr int kNeighbourhood = 7;  // document kind beside zlv::address::Kind

QString columnText(sqlite3_stmt *s, int i) {
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, i)),
                             sqlite3_column_bytes(s, i));
}

std::string utf8(const QString &s) {
    return s.toStdString();
}

// Runs a statement on the address database, one callback a row.
template <typename F>
void eachRow(sqlite3 *db, const char *sql, F &&f) {
    sqlite3_stmt *s = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK)
        bench::fail(QString::fromUtf8(sqlite3_errmsg(db)));
    while (sqlite3_step(s) == SQLITE_ROW) f(s);
    sqlite3_finalize(s);
}

long long cpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

qint64 treeBytes(const QString &path) {
    qint64 n = 0;
    QDirIterator it(path, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) n += QFileInfo(it.next()).size();
    return n;
}

// Writes the Xapian index of the address database into `folder`.
// Documents: one per item (its name's words as terms, boolean terms Q<loc>,
// U<uf>, K<kind>; data: kind, seq, loc, neighbourhoods, name, type), one per
// locality (term N<name>; data: kind, seq, uf, name as stored, name,
// situation) and one per neighbourhood (term B<seq>); the spelling table
// holds every word of every name with the number of names it is in.
void buildXapian(sqlite3 *source, const QString &folder) {
    using zlv::address::canonical;
    Xapian::WritableDatabase db(utf8(folder),
                                Xapian::DB_CREATE_OR_OVERWRITE | Xapian::DB_BACKEND_GLASS);
    struct Loc {
        QString uf, nome;
        int situacao = 0;
    };
    std::map<qint64, Loc> localities;
    eachRow(source, zlv::address::source::kLocalities, [&](sqlite3_stmt *s) {
        localities[sqlite3_column_int64(s, 0)] = {columnText(s, 1).toUpper(), columnText(s, 2),
                                                  sqlite3_column_int(s, 3)};
    });
    QHash<QString, int> vocabulary;
    auto count = [&](const QString &chave) {
        QSet<QString> seen;
        for (const QString &w : chave.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            if (!seen.contains(w)) {
                seen.insert(w);
                ++vocabulary[w];
            }
    };
    auto item = [&](Kind kind, sqlite3_stmt *r) {
        const qint64 loc = sqlite3_column_int64(r, 1);
        const auto l = localities.find(loc);
        if (l == localities.end()) return;
        const bool street = kind == Kind::Street;
        const QString chave = canonical(columnText(r, street ? 4 : 3));
        if (chave.isEmpty()) return;
        const QString tipo = street ? canonical(columnText(r, 5)) : QString();
        Xapian::Document doc;
        for (const QString &w : chave.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            doc.add_term(utf8(w));
        doc.add_boolean_term("Q" + std::to_string(loc));
        doc.add_boolean_term("U" + utf8(l->second.uf));
        doc.add_boolean_term("K" + std::to_string(int(kind)));
        doc.set_data(utf8(QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\t%7")
                              .arg(int(kind))
                              .arg(sqlite3_column_int64(r, 0))
                              .arg(loc)
                              .arg(sqlite3_column_int64(r, 2))
                              .arg(street ? sqlite3_column_int64(r, 3) : 0)
                              .arg(chave, tipo)));
        db.add_document(doc);
        count(chave);
    };
    eachRow(source, zlv::address::source::kStreets,
            [&](sqlite3_stmt *r) { item(Kind::Street, r); });
    eachRow(source, zlv::address::source::kLargeUsers,
            [&](sqlite3_stmt *r) { item(Kind::LargeUser, r); });
    eachRow(source, zlv::address::source::kUnits, [&](sqlite3_stmt *r) { item(Kind::Unit, r); });
    eachRow(source, zlv::address::source::kCommunityBoxes,
            [&](sqlite3_stmt *r) { item(Kind::CommunityBox, r); });
    for (const auto &[seq, l] : localities) {
        const QString chave = canonical(l.nome);
        count(chave);
        Xapian::Document doc;
        doc.add_boolean_term("N" + utf8(chave));
        doc.add_boolean_term("K" + std::to_string(int(Kind::Locality)));
        doc.set_data(utf8(QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6")
                              .arg(int(Kind::Locality))
                              .arg(seq)
                              .arg(l.uf, l.nome, chave)
                              .arg(l.situacao)));
        db.add_document(doc);
    }
    eachRow(source, zlv::address::source::kNeighbourhoods, [&](sqlite3_stmt *r) {
        const QString nome = columnText(r, 1);
        const QString chave = canonical(nome);
        count(chave);
        Xapian::Document doc;
        doc.add_boolean_term("B" + std::to_string(sqlite3_column_int64(r, 0)));
        doc.add_boolean_term("K" + std::to_string(kNeighbourhood));
        doc.set_data(utf8(QStringLiteral("%1\t%2\t%3\t%4")
                              .arg(kNeighbourhood)
                              .arg(sqlite3_column_int64(r, 0))
                              .arg(nome, chave)));
        db.add_document(doc);
    });
    for (const zlv::address::UfName &u : zlv::address::ufNames())
        count(QString::fromLatin1(u.name));
    for (auto w = vocabulary.cbegin(); w != vocabulary.cend(); ++w)
        db.add_spelling(utf8(w.key()), Xapian::termcount(w.value()));
    db.commit();
    db.close();
}

// --- one reader for both indexes --------------------------------------------------------

struct Place {
    qint64 seq = 0;
    QString uf;
};

// What the reader asks of an index.
class Lexicon {
public:
    virtual ~Lexicon() = default;
    virtual bool known(const QString &word) = 0;
    // The index's corrections of a word it does not know.
    virtual QStringList near(const QString &word) = 0;
    virtual QList<Place> localitiesNamed(const QString &chave) = 0;
};

const zlv::address::UfName *ufByCode(const QString &code) {
    for (const zlv::address::UfName &u : zlv::address::ufNames())
        if (code == QLatin1String(u.code)) return &u;
    return nullptr;
}

// One way of reading the text: the street's words outside the locality and
// UF it takes them to name.
struct Attempt {
    QList<QStringList> groups;  // the street's words, each with its corrections
    QStringList types;          // street types typed
    QList<Place> localities;    // the places of the locality's name (none: not named)
    QString uf;                 // the UF it names
};

// The few likeliest localities the text names, each its own attempt, and
// the text read without a locality, for when none of them holds the street.
struct Reading {
    QList<Attempt> attempts;
    Attempt fallback;
};

constexpr int kAttempts = 3;

Reading read(const QString &text, Lexicon &lx) {
    using namespace zlv::address;
    struct T {
        Word w;
        bool digits = false, link = false, numberWord = false, type = false;
        QStringList near;
    };
    std::vector<T> typed;
    const QList<Word> written = words(text);
    const std::vector<WordRole> roles = wordRoles(written);
    for (qsizetype i = 0; i < written.size(); ++i) {
        const Word &w = written[i];
        T t;
        t.w = w;
        const WordRole &r = roles[size_t(i)];
        t.digits = r.digits;
        t.link = r.link;
        t.numberWord = r.numberWord;
        t.type = r.type;
        if (!t.digits && !t.link && w.word.size() >= 5 && !lx.known(w.word))
            t.near = lx.near(w.word);
        typed.push_back(t);
    }
    const int n = int(typed.size());
    struct Span {
        int from = 0, to = 0, edits = 0;
        QString key, uf;
    };
    QList<Span> locs, ufs;
    for (int from = 0; from < n; ++from) {
        QList<QPair<QString, int>> partials{{QString(), 0}};
        for (int to = from + 1; to <= std::min(n, from + 5); ++to) {
            const T &t = typed[size_t(to - 1)];
            QList<QPair<QString, int>> next;
            for (const auto &[key, edits] : partials) {
                const QString sep = key.isEmpty() ? QString() : QStringLiteral(" ");
                next.append({key + sep + t.w.word, edits});
                for (const QString &w : t.near) next.append({key + sep + w, edits + 1});
            }
            if (next.size() > 32) next = next.mid(0, 32);
            partials = next;
            for (const auto &[key, edits] : partials) {
                if (!lx.localitiesNamed(key).isEmpty()) locs.append({from, to, edits, key, {}});
                for (const UfName &u : ufNames())
                    if (key == QLatin1String(u.name))
                        ufs.append({from, to, edits, {}, QString::fromLatin1(u.code)});
            }
        }
        const T &t = typed[size_t(from)];
        if (t.w.surface.size() == 2 && ufByCode(t.w.surface))
            ufs.append({from, from + 1, 0, {}, t.w.surface});
    }
    QSet<QString> typedUfs;
    for (const Span &s : ufs) typedUfs.insert(s.uf);
    // Localities: fewest corrections, latest in the text, longest; in a
    // typed UF when it has one of that name.
    std::stable_sort(locs.begin(), locs.end(), [](const Span &a, const Span &b) {
        if (a.edits != b.edits) return a.edits < b.edits;
        if (a.to != b.to) return a.to > b.to;
        return a.to - a.from > b.to - b.from;
    });
    auto attempt = [&](const Span *loc, const QList<Place> &places) {
        Attempt a;
        a.localities = places;
        // The UF outside the locality's words: the locality's own when typed,
        // else the last.
        const Span *uf = nullptr;
        for (const Span &s : ufs) {
            if (loc && s.to > loc->from && s.from < loc->to) continue;
            const bool own = std::any_of(places.begin(), places.end(),
                                         [&](const Place &p) { return p.uf == s.uf; });
            if (own || (!uf && places.isEmpty()) || (places.isEmpty() && s.from > uf->from))
                uf = &s;
            if (own) break;
        }
        if (uf) a.uf = uf->uf;
        for (int i = 0; i < n; ++i) {
            if (loc && i >= loc->from && i < loc->to) continue;
            if (uf && i >= uf->from && i < uf->to) continue;
            const T &t = typed[size_t(i)];
            if (t.type) a.types << t.w.word;
            if (t.link || t.numberWord || t.type) continue;
            if (t.digits && t.w.word.size() > 3) continue;
            a.groups << (QStringList{t.w.word} + t.near);
        }
        return a;
    };
    Reading r;
    for (int pass = 0; pass < 2 && r.attempts.isEmpty(); ++pass)
        for (const Span &s : locs) {
            QList<Place> places = lx.localitiesNamed(s.key);
            if (pass == 0 && !typedUfs.isEmpty()) {
                places.erase(
                    std::remove_if(places.begin(), places.end(),
                                   [&](const Place &p) { return !typedUfs.contains(p.uf); }),
                    places.end());
            }
            if (places.isEmpty()) continue;
            r.attempts << attempt(&s, places);
            if (r.attempts.size() == kAttempts) break;
        }
    r.fallback = attempt(nullptr, {});
    return r;
}

// --- the two indexes behind the reader ---------------------------------------------------

class SqliteLexicon : public Lexicon {
public:
    explicit SqliteLexicon(zlv::address::Index &index) : m_index(index) {}
    bool known(const QString &word) override { return m_index.wordCount(word) > 0; }
    QStringList near(const QString &word) override {
        QStringList out;
        for (const auto &[w, e] : m_index.nearWords(word))
            if (out.size() < 4) out << w;
        return out;
    }
    QList<Place> localitiesNamed(const QString &chave) override {
        QList<Place> out;
        for (const zlv::address::Locality *l : m_index.localitiesNamed(chave))
            out.append({l->seq, l->uf});
        return out;
    }
    // The items the search would score: for each locality read, those of
    // the locality with every word group (the rare ones), and when few,
    // those with any; when none, the same in the UF (else everywhere).
    QList<qint64> candidates(const Reading &r) {
        auto fetch = [&](const Attempt &a, qint64 first, qint64 last) {
            QList<QStringList> groups = a.groups, rare;
            for (const QStringList &g : groups) {
                int names = 0;
                for (const QString &w : g) names += m_index.wordCount(w);
                if (names < 20000) rare << g;
            }
            if (!rare.isEmpty()) groups = rare;
            QList<qint64> out;
            if (groups.isEmpty()) return out;
            out = m_index.itemsWith(groups, first, last, 400);
            if (out.size() < 20 && groups.size() > 1) {
                QSet<qint64> seen(out.begin(), out.end());
                for (const QStringList &g : groups)
                    for (const qint64 id : m_index.itemsWith({g}, first, last, 300))
                        if (!seen.contains(id)) {
                            seen.insert(id);
                            out << id;
                        }
            }
            return out;
        };
        QList<qint64> ids;
        for (const Attempt &a : r.attempts)
            for (const Place &p : a.localities) {
                const zlv::address::Locality *l = m_index.locality(p.seq);
                if (l && l->first <= l->last) ids += fetch(a, l->first, l->last);
            }
        if (ids.isEmpty()) {
            qint64 first = 1, last = std::numeric_limits<qint64>::max();
            if (r.fallback.uf.isEmpty() || m_index.ufRange(r.fallback.uf, &first, &last))
                ids = fetch(r.fallback, first, last);
        }
        return ids;
    }

private:
    zlv::address::Index &m_index;
};

struct Hit {
    qint64 seq = 0, loc = 0;
    Kind kind = Kind::Street;
    QString chave;
};

class XapianLexicon : public Lexicon {
public:
    explicit XapianLexicon(const std::string &path) : m_db(path), m_enquire(m_db) {}
    bool known(const QString &word) override { return m_db.term_exists(utf8(word)); }
    QStringList near(const QString &word) override {
        const int edits = zlv::address::allowedEdits(int(word.size()));
        if (edits == 0) return {};
        const std::string s = m_db.get_spelling_suggestion(utf8(word), unsigned(edits));
        if (s.empty()) return {};
        return {QString::fromStdString(s)};
    }
    QList<Place> localitiesNamed(const QString &chave) override {
        QList<Place> out;
        const std::string term = "N" + utf8(chave);
        for (auto p = m_db.postlist_begin(term); p != m_db.postlist_end(term); ++p) {
            const QStringList f =
                QString::fromStdString(m_db.get_document(*p).get_data()).split(QLatin1Char('\t'));
            out.append({f.value(1).toLongLong(), f.value(2)});
        }
        return out;
    }
    // One query: for each locality read, the street's words (each with its
    // correction) and the types typed OR'd, among the locality's items; the
    // readings OR'd and ranked together by BM25. When nothing matches, the
    // text read without a locality, among the UF's items (else all). The
    // first `limit` document numbers, best first (as ours, numbers only).
    std::vector<Xapian::docid> candidates(const Reading &r, int limit) {
        auto words = [](const Attempt &a) {
            std::vector<Xapian::Query> parts;
            for (const QStringList &g : a.groups)
                for (const QString &w : g) parts.emplace_back(utf8(w));
            if (parts.empty()) return Xapian::Query();
            // The types help BM25 rank (Rua X before Travessa X) and cost
            // their long posting lists; ZLV_BENCH_XAPIAN_NO_TYPES leaves
            // them out.
            static const bool types = !qEnvironmentVariableIsSet("ZLV_BENCH_XAPIAN_NO_TYPES");
            if (types)
                for (const QString &t : a.types) parts.emplace_back(utf8(t));
            return Xapian::Query(Xapian::Query::OP_OR, parts.begin(), parts.end());
        };
        auto filtered = [](const Xapian::Query &q, const std::vector<std::string> &filters) {
            if (q.empty() || filters.empty()) return q;
            return Xapian::Query(
                Xapian::Query::OP_FILTER, q,
                Xapian::Query(Xapian::Query::OP_OR, filters.begin(), filters.end()));
        };
        std::vector<Xapian::docid> out;
        auto run = [&](const Xapian::Query &q) {
            if (q.empty()) return;
            m_enquire.set_query(q);
            const Xapian::MSet m = m_enquire.get_mset(0, Xapian::doccount(limit));
            for (auto i = m.begin(); i != m.end(); ++i) out.push_back(*i);
        };
        std::vector<Xapian::Query> readings;
        for (const Attempt &a : r.attempts) {
            std::vector<std::string> filters;
            for (const Place &p : a.localities) filters.push_back("Q" + std::to_string(p.seq));
            const Xapian::Query q = filtered(words(a), filters);
            if (!q.empty()) readings.push_back(q);
        }
        if (!readings.empty())
            run(Xapian::Query(Xapian::Query::OP_OR, readings.begin(), readings.end()));
        if (out.empty())
            run(filtered(words(r.fallback),
                         r.fallback.uf.isEmpty()
                             ? std::vector<std::string>{}
                             : std::vector<std::string>{"U" + utf8(r.fallback.uf)}));
        return out;
    }
    // A candidate, for judging the answers.
    Hit hit(Xapian::docid id) {
        const QStringList f =
            QString::fromStdString(m_db.get_document(id).get_data()).split(QLatin1Char('\t'));
        return {f.value(1).toLongLong(), f.value(2).toLongLong(), Kind(f.value(0).toInt()),
                f.value(5)};
    }
    // A locality's name as stored, for judging the answers.
    QString localityName(qint64 seq) {
        if (m_names.isEmpty()) {
            const std::string term = "K" + std::to_string(int(Kind::Locality));
            for (auto p = m_db.postlist_begin(term); p != m_db.postlist_end(term); ++p) {
                const QStringList f = QString::fromStdString(m_db.get_document(*p).get_data())
                                          .split(QLatin1Char('\t'));
                m_names.insert(f.value(1).toLongLong(), f.value(3));
            }
        }
        return m_names.value(seq);
    }

private:
    Xapian::Database m_db;
    Xapian::Enquire m_enquire;
    QHash<qint64, QString> m_names;
};

// --- the measurements ----------------------------------------------------------------------

struct Query {
    qint64 seq = 0;
    QString text, street, streetKey, locality;
};

struct Built {
    double seconds = 0, compactSeconds = 0, peakMb = 0, folderMb = 0, fileMb = 0;
    std::map<std::string, double> tables;  // MB by table (postlist, termlist, docdata ...)
};

struct State {
    QTemporaryDir dir;
    QString xapianFolder, xapianFile, sqlite;
    Built xapian;
    double sqliteSeconds = 0, sqliteMb = 0;
    std::map<std::string, double> sqliteParts;  // MB by part of the file
    std::vector<Query> queries;
};

State &built() {
    static State *s = [] {
        auto *st = new State;
        zlv::Connection &c = bench::openShared();
        st->xapianFolder = st->dir.filePath(QStringLiteral("xapian"));
        st->xapianFile = st->dir.filePath(QStringLiteral("xapian.glass"));
        long long start = bench::monotonicNs();
        buildXapian(c.handle(), st->xapianFolder);
        st->xapian.seconds = double(bench::monotonicNs() - start) / 1e9;
        struct rusage u {};
        getrusage(RUSAGE_SELF, &u);
        st->xapian.peakMb = double(u.ru_maxrss) / 1024.0;
        st->xapian.folderMb = double(treeBytes(st->xapianFolder)) / (1024.0 * 1024.0);
        for (const QFileInfo &f : QDir(st->xapianFolder).entryInfoList({QStringLiteral("*.glass")}))
            st->xapian.tables[f.baseName().toStdString()] = double(f.size()) / (1024.0 * 1024.0);
        // Compacted into one file, as a read-only index can be.
        start = bench::monotonicNs();
        Xapian::Database(utf8(st->xapianFolder))
            .compact(utf8(st->xapianFile), Xapian::DBCOMPACT_SINGLE_FILE);
        st->xapian.compactSeconds = double(bench::monotonicNs() - start) / 1e9;
        st->xapian.fileMb = double(QFileInfo(st->xapianFile).size()) / (1024.0 * 1024.0);
        return st;
    }();
    return *s;
}

State &withSqlite() {
    static State *s = [] {
        State &st = built();
        zlv::Connection &c = bench::openShared();
        st.sqlite = st.dir.filePath(QStringLiteral("index") + zlv::address::indexExtension());
        const long long start = bench::monotonicNs();
        zlv::address::buildIndex(c.handle(), c.fileName(), st.sqlite, QStringLiteral("bench"));
        st.sqliteSeconds = double(bench::monotonicNs() - start) / 1e9;
        st.sqliteMb = double(QFileInfo(st.sqlite).size()) / (1024.0 * 1024.0);
        // What the file's pages hold: the word index, the trigram index, the
        // word tables (for the near words), the items and the rest.
        sqlite3 *raw = nullptr;
        if (sqlite3_open_v2(QFile::encodeName(st.sqlite).constData(), &raw, SQLITE_OPEN_READONLY,
                            nullptr) == SQLITE_OK) {
            eachRow(
                raw,
                "SELECT CASE WHEN name LIKE 'item_fts%' THEN 'trigram' WHEN name = 'ocorrencia' "
                "THEN 'word_index' WHEN name IN ('palavra', 'variante') THEN 'words' WHEN "
                "name = 'item' THEN 'items' ELSE 'other' END, sum(pgsize) FROM dbstat GROUP "
                "BY 1",
                [&](sqlite3_stmt *row) {
                    st.sqliteParts[columnText(row, 0).toStdString()] =
                        double(sqlite3_column_int64(row, 1)) / (1024.0 * 1024.0);
                });
        }
        sqlite3_close(raw);
        for (const bench::AddressQuery &q : bench::addressQueries())
            st.queries.push_back(
                {q.seq, q.text, q.street, zlv::address::canonical(q.street), q.locality});
        return &st;
    }();
    return *s;
}

struct Way {
    std::vector<double> wall, cpu;
    double readCpu = 0;  // of which the reading (corrections, localities), in all
    int top1 = 0, top5 = 0, top100 = 0, found = 0, candidates = 0;
    int nonexistentAnswered = 0;  // a street's query for a street that does not exist
};

struct Compared {
    Way ours, sqlite, xapian;
    int named = 0, nonexistent = 0;
};

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

double mean(const std::vector<double> &v) {
    double s = 0;
    for (const double x : v) s += x;
    return v.empty() ? 0 : s / double(v.size());
}

const Compared &compared() {
    static Compared *c = [] {
        auto *r = new Compared;
        State &st = withSqlite();
        zlv::address::Search search(st.sqlite, &bench::openShared());
        zlv::address::Index ourIndex(st.sqlite);
        SqliteLexicon sqliteLx(ourIndex);
        XapianLexicon xapian(utf8(st.xapianFile));
        auto time = [](Way &w, auto &&f) {
            const long long wall = bench::monotonicNs(), cpu = cpuNs();
            f();
            w.cpu.push_back(double(cpuNs() - cpu) / 1e9);
            w.wall.push_back(double(bench::monotonicNs() - wall) / 1e9);
        };
        auto judge = [](Way &w, const Query &q, int rank, int count) {
            w.candidates += count;
            if (q.seq == 0) {
                if (count > 0) ++w.nonexistentAnswered;
                return;
            }
            if (rank < 0) return;
            ++w.found;
            if (rank == 0) ++w.top1;
            if (rank < 5) ++w.top5;
            if (rank < 100) ++w.top100;
        };
        // A warm-up pass (pages of both indexes in memory), then the measured one.
        for (int pass = 0; pass < 2; ++pass) {
            const bool measuring = pass == 1;
            for (const Query &q : st.queries) {
                if (measuring) ++(q.seq == 0 ? r->nonexistent : r->named);
                zlv::address::Result res;
                time(r->ours, [&] { res = search.search(q.text, {}, 5); });
                QList<qint64> ids;
                time(r->sqlite, [&] {
                    const long long start = cpuNs();
                    const Reading reading = read(q.text, sqliteLx);
                    r->sqlite.readCpu += double(cpuNs() - start) / 1e9;
                    ids = sqliteLx.candidates(reading);
                });
                std::vector<Xapian::docid> hits;
                time(r->xapian, [&] {
                    const long long start = cpuNs();
                    const Reading reading = read(q.text, xapian);
                    r->xapian.readCpu += double(cpuNs() - start) / 1e9;
                    hits = xapian.candidates(reading, 400);
                });
                if (!measuring) continue;
                int rank = -1;
                for (int i = 0; i < res.candidates.size() && rank < 0; ++i) {
                    const auto &cand = res.candidates[i];
                    if (cand.kind == Kind::Street &&
                        (cand.seq == q.seq ||
                         (cand.logradouro == q.street && cand.localidade == q.locality)))
                        rank = i;
                }
                judge(r->ours, q,
                      q.seq == 0 ? (res.situacao == zlv::address::Verdict::Exato ? 0 : -1) : rank,
                      q.seq == 0 ? int(res.situacao == zlv::address::Verdict::Exato)
                                 : int(res.candidates.size()));
                rank = -1;
                for (int i = 0; i < ids.size() && rank < 0; ++i) {
                    const zlv::address::Item it = ourIndex.item(ids[i]);
                    const zlv::address::Locality *l = ourIndex.locality(it.loc);
                    if (it.kind == Kind::Street &&
                        (it.seq == q.seq ||
                         (it.chave == q.streetKey && l && l->nome == q.locality)))
                        rank = i;
                }
                judge(r->sqlite, q, rank, int(ids.size()));
                // The slow queries, by any of the three.
                if (qEnvironmentVariableIsSet("ZLV_BENCH_ADDRESS_SLOW") &&
                    std::max(r->sqlite.cpu.back(), r->ours.cpu.back()) > 0.008)
                    std::fprintf(stderr, "ours %.1f ms, sqlite %.1f ms, xapian %.1f ms: %s\n",
                                 r->ours.cpu.back() * 1e3, r->sqlite.cpu.back() * 1e3,
                                 r->xapian.cpu.back() * 1e3, q.text.toUtf8().constData());
                const int sqliteRank = rank;
                rank = -1;
                for (int i = 0; i < int(hits.size()) && rank < 0; ++i) {
                    const Hit h = xapian.hit(hits[size_t(i)]);
                    if (h.kind == Kind::Street &&
                        (h.seq == q.seq ||
                         (h.chave == q.streetKey && xapian.localityName(h.loc) == q.locality)))
                        rank = i;
                }
                judge(r->xapian, q, rank, int(hits.size()));
                // The streets one index's candidates miss.
                if (qEnvironmentVariableIsSet("ZLV_BENCH_ADDRESS_MISSES") && q.seq != 0 &&
                    (rank < 0) != (sqliteRank < 0))
                    std::fprintf(stderr, "%s misses: %s\n", rank < 0 ? "xapian" : "sqlite",
                                 q.text.toUtf8().constData());
            }
            if (!measuring) *r = Compared{};
        }
        return r;
    }();
    return *c;
}

void manual(benchmark::State &s, double seconds) {
    for (auto _ : s) s.SetIterationTime(seconds);
}

}  // namespace

int main(int argc, char **argv) {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    auto manualRow = [](const char *name, auto seconds) {
        benchmark::RegisterBenchmark(name, [seconds](benchmark::State &s) { manual(s, seconds()); })
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
    };
    // The Xapian build comes first in the process, so that its peak
    // resident set is its own (as address/index_build_memory is our
    // build's in bench_address).
    manualRow("address_xapian/index_build", [] { return built().xapian.seconds; });
    benchmark::RegisterBenchmark("address_xapian/index_build_memory", [](benchmark::State &s) {
        for (auto _ : s) benchmark::DoNotOptimize(built().xapian.peakMb);
        s.counters["rss_MB"] = built().xapian.peakMb;
        s.counters["hwm_MB"] = built().xapian.peakMb;
    })->Iterations(1);
    manualRow("address_xapian/index_compact", [] { return built().xapian.compactSeconds; });
    benchmark::RegisterBenchmark("address_xapian/index_size", [](benchmark::State &s) {
        for (auto _ : s) benchmark::DoNotOptimize(built().xapian.fileMb);
        s.counters["folder_MB"] = built().xapian.folderMb;
        s.counters["single_file_MB"] = built().xapian.fileMb;
        for (const auto &[table, mb] : built().xapian.tables) s.counters[table + "_MB"] = mb;
    })->Iterations(1);
    manualRow("address_xapian/sqlite_index_build", [] { return withSqlite().sqliteSeconds; });
    benchmark::RegisterBenchmark("address_xapian/sqlite_index_size", [](benchmark::State &s) {
        for (auto _ : s) benchmark::DoNotOptimize(withSqlite().sqliteMb);
        s.counters["size_MB"] = withSqlite().sqliteMb;
        for (const auto &[part, mb] : withSqlite().sqliteParts) s.counters[part + "_MB"] = mb;
    })->Iterations(1);
    const std::pair<const char *, Way Compared::*> ways[] = {{"ours", &Compared::ours},
                                                             {"sqlite_raw", &Compared::sqlite},
                                                             {"xapian", &Compared::xapian}};
    for (const auto &[name, way] : ways) {
        const std::string prefix = std::string("address_xapian/") + name;
        const auto member = way;
        benchmark::RegisterBenchmark((prefix + "_query_p50").c_str(),
                                     [member](benchmark::State &s) {
                                         manual(s, percentile((compared().*member).wall, 0.5));
                                     })
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((prefix + "_query_p99").c_str(),
                                     [member](benchmark::State &s) {
                                         manual(s, percentile((compared().*member).wall, 0.99));
                                     })
            ->UseManualTime()
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((prefix + "_accuracy").c_str(), [member](benchmark::State &s) {
            const Compared &c = compared();
            const Way &w = c.*member;
            for (auto _ : s) benchmark::DoNotOptimize(w.top1);
            const double named = std::max(1, c.named);
            s.counters["cpu_mean_ms"] = mean(w.cpu) * 1e3;
            s.counters["cpu_p99_ms"] = percentile(w.cpu, 0.99) * 1e3;
            s.counters["read_cpu_mean_ms"] =
                w.readCpu / double(std::max<size_t>(1, w.cpu.size())) * 1e3;
            s.counters["top1_pct"] = 100.0 * w.top1 / named;
            s.counters["top5_pct"] = 100.0 * w.top5 / named;
            s.counters["top100_pct"] = 100.0 * w.top100 / named;
            s.counters["found_pct"] = 100.0 * w.found / named;
            s.counters["candidates_mean"] =
                double(w.candidates) / std::max(1, c.named + c.nonexistent);
            s.counters["nonexistent_answered_pct"] =
                100.0 * w.nonexistentAnswered / std::max(1, c.nonexistent);
            s.counters["queries_named"] = c.named;
            s.counters["queries_nonexistent"] = c.nonexistent;
        })->Iterations(1);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

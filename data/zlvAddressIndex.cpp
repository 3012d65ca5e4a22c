// Building and reading the address search's index (see the header).
#include "zlvAddressIndex.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryFile>
#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

#include "zlvAbbreviations.h"
#include "zlvAddressText.h"
#include "zlvError.h"
#include "zlvSqlite.h"
#include "zlv_Global.h"

namespace zlv::address {

using sqlite::DatabasePtr;
using sqlite::StatementPtr;

namespace {

constexpr const char *kCount[] = {
    "SELECT count(*) FROM LOG_LOGRADOURO", "SELECT count(*) FROM LOG_GRANDE_USUARIO",
    "SELECT count(*) FROM LOG_UNID_OPER", "SELECT count(*) FROM LOG_CPC"};

constexpr const char *kSchema =
    "CREATE TABLE ZLV_ORIGEM (identidade TEXT NOT NULL, origem TEXT NOT NULL);"
    "CREATE TABLE lugar (seq INTEGER PRIMARY KEY, uf TEXT NOT NULL, nome TEXT NOT NULL, "
    "  chave TEXT NOT NULL, situacao INTEGER NOT NULL, primeiro INTEGER NOT NULL, "
    "  ultimo INTEGER NOT NULL);"
    "CREATE TABLE bairro (seq INTEGER PRIMARY KEY, nome TEXT NOT NULL, chave TEXT NOT NULL);"
    "CREATE TABLE item (id INTEGER PRIMARY KEY, tipo INTEGER NOT NULL, seq INTEGER NOT NULL, "
    "  loc INTEGER NOT NULL, bai INTEGER NOT NULL, bai2 INTEGER NOT NULL, chave TEXT NOT NULL, "
    "  tipo_chave TEXT NOT NULL);"
    "CREATE VIRTUAL TABLE item_fts USING fts5(sem_acento, content='', "
    "  tokenize='trigram', columnsize=0);"
    "CREATE TABLE palavra (w TEXT PRIMARY KEY, id INTEGER NOT NULL, n INTEGER NOT NULL) "
    "  WITHOUT ROWID;"
    "CREATE TABLE ocorrencia (w INTEGER NOT NULL, item INTEGER NOT NULL, "
    "  PRIMARY KEY (w, item)) WITHOUT ROWID;"
    "CREATE TABLE variante (v TEXT NOT NULL, w TEXT NOT NULL, PRIMARY KEY (v, w)) WITHOUT ROWID;";

QString columnText(sqlite3_stmt *s, int i) {
    return QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(s, i)),
                             sqlite3_column_bytes(s, i));
}

class Db {
public:
    explicit Db(sqlite3 *db) : m_db(db) {}
    [[noreturn]] void fail(const QString &what) const {
        throw Error(QStringLiteral("Índice de endereços: %1: %2")
                        .arg(what, QString::fromUtf8(sqlite3_errmsg(m_db))));
    }
    void exec(const char *sql) const {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(QString::fromUtf8(sql).left(60));
    }
    StatementPtr prepare(const char *sql) const {
        sqlite3_stmt *s = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &s, nullptr) != SQLITE_OK)
            fail(QString::fromUtf8(sql).left(60));
        return StatementPtr(s);
    }
    // Steps a statement that returns rows; false when it has no more.
    bool row(sqlite3_stmt *s) const {
        const int rc = sqlite3_step(s);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) fail(QString::fromUtf8(sqlite3_sql(s)).left(60));
        return false;
    }
    void done(sqlite3_stmt *s) const {
        if (sqlite3_step(s) != SQLITE_DONE) fail(QString::fromUtf8(sqlite3_sql(s)).left(60));
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
    }
    sqlite3 *handle() const { return m_db; }

private:
    sqlite3 *m_db;
};

void bindText(sqlite3_stmt *s, int i, const QString &text) {
    const QByteArray u = text.toUtf8();
    sqlite3_bind_text(s, i, u.constData(), int(u.size()), SQLITE_TRANSIENT);
}

struct Built {
    Kind kind = Kind::Street;
    qint64 seq = 0, loc = 0, bai = 0, bai2 = 0;
    QString chave, tipoChave, semAcento;
};

// An item's number: its locality's rank, its kind, its place among them.
constexpr int kKindBits = 20;
constexpr int kLocalityBits = kKindBits + 3;

}  // namespace

void buildIndex(sqlite3 *source, const QString &sourcePath, const QString &target,
                const QString &identity,
                const std::function<bool(const BuildProgress &)> &progress) {
    const Db in(source);
    BuildProgress p;
    auto report = [&](qint64 done, const QString &step) {
        p.done = done;
        p.step = step;
        if (progress && !progress(p)) throw Cancelled();
    };
    for (const char *sql : kCount) {
        StatementPtr s = in.prepare(sql);
        if (in.row(s.get())) p.total += sqlite3_column_int64(s.get(), 0);
    }
    report(0, QStringLiteral("localidades"));

    // Localities and neighbourhoods, read whole: the items refer to them.
    struct Loc {
        QString uf, nome;
        int situacao = 0;
    };
    std::map<qint64, Loc> localities;
    {
        StatementPtr s = in.prepare(source::kLocalities);
        while (in.row(s.get())) {
            localities[sqlite3_column_int64(s.get(), 0)] = {columnText(s.get(), 1).toUpper(),
                                                            columnText(s.get(), 2),
                                                            sqlite3_column_int(s.get(), 3)};
        }
    }
    std::vector<std::pair<qint64, QString>> neighbourhoods;
    {
        StatementPtr s = in.prepare(source::kNeighbourhoods);
        while (in.row(s.get()))
            neighbourhoods.emplace_back(sqlite3_column_int64(s.get(), 0), columnText(s.get(), 1));
    }

    // Written under a temporary name beside the target, renamed when whole.
    QTemporaryFile partial(target + QStringLiteral(".partial-XXXXXX"));
    partial.setAutoRemove(true);
    if (!partial.open()) {
        throw Error(QStringLiteral("Não foi possível criar o índice de endereços em %1: %2")
                        .arg(QFileInfo(target).absolutePath(), partial.errorString()));
    }
    const QString temp = partial.fileName();
    sqlite3 *raw = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(temp).constData(), &raw,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr);
    DatabasePtr outDb(raw);
    const Db out(raw);
    if (rc != SQLITE_OK) out.fail(temp);
    // A new file nobody reads before the rename: no journal, no syncs
    // while writing; one sync before the rename.
    out.exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-16384;");
    out.exec(kSchema);
    out.exec("BEGIN");
    {
        StatementPtr origin = out.prepare("INSERT INTO ZLV_ORIGEM VALUES (?, ?)");
        bindText(origin.get(), 1, identity);
        bindText(origin.get(), 2, QFileInfo(sourcePath).absoluteFilePath());
        out.done(origin.get());
    }
    // Every word of the names with its number and how many names hold it.
    struct Counted {
        qint64 id = 0;
        int names = 0;
    };
    QHash<QString, Counted> vocabulary;
    auto wordOf = [&](const QString &w) -> Counted & {
        auto i = vocabulary.find(w);
        if (i == vocabulary.end()) i = vocabulary.insert(w, {qint64(vocabulary.size()) + 1, 0});
        return *i;
    };
    auto count = [&](const QString &chave) {
        QSet<QString> seen;
        for (const QString &w : chave.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            if (!seen.contains(w)) {
                seen.insert(w);
                ++wordOf(w).names;
            }
    };
    // The words each item is found by, as word number << kItemBits | item:
    // its name's words but the street type it starts with and the little
    // words; a name of nothing else ("Rua E") is found by those. (Item
    // numbers fit kItemBits below 2^17 localities, words below 2^24.)
    constexpr int kItemBits = 40;
    std::vector<quint64> occurrences;
    auto occurs = [&](const Built &b, qint64 id) {
        const QStringList name = b.chave.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        const QStringList type = b.tipoChave.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        int from = 0;
        if (!type.isEmpty() && name.size() > type.size() && name.mid(0, type.size()) == type)
            from = int(type.size());
        bool others = false;
        for (int k = from; k < name.size(); ++k) others = others || !isLinkWord(name[k]);
        QSet<QString> seen;
        for (int k = from; k < name.size(); ++k) {
            const QString &w = name[k];
            if ((others && isLinkWord(w)) || seen.contains(w)) continue;
            seen.insert(w);
            const qint64 word = wordOf(w).id;
            if (word >= (qint64{1} << (64 - kItemBits)) || id >= (qint64{1} << kItemBits))
                throw Error(QStringLiteral("Índice de endereços: nomes ou localidades demais"));
            occurrences.push_back(quint64(word) << kItemBits | quint64(id));
        }
    };
    // Item numbers: a block of numbers per locality, the localities in
    // (UF, number) order, and within it a sub-block per kind, so that a
    // locality's or a UF's items are one range, and the items of each kind,
    // read in that order, come with rising numbers (as FTS5 writes them
    // best).
    QHash<qint64, qint64> blockOf;  // locality -> its first item number
    {
        std::vector<std::pair<QString, qint64>> order;
        order.reserve(localities.size());
        for (const auto &[seq, l] : localities) order.emplace_back(l.uf, seq);
        std::sort(order.begin(), order.end());
        qint64 rank = 0;
        for (const auto &o : order) blockOf.insert(o.second, ++rank << kLocalityBits);
    }
    {
        StatementPtr item = out.prepare("INSERT INTO item VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        StatementPtr fts = out.prepare("INSERT INTO item_fts (rowid, sem_acento) VALUES (?, ?)");
        QHash<qint64, qint64> next;  // locality -> the next number of this kind
        qint64 done = 0;
        auto write = [&](const Built &b) {
            const qint64 block = blockOf.value(b.loc);
            qint64 &n = next[b.loc];
            if (n >= (qint64{1} << kKindBits)) return;  // more than a locality can hold
            const qint64 id = block | (qint64(b.kind) << kKindBits) | n++;
            sqlite3_stmt *s = item.get();
            sqlite3_bind_int64(s, 1, id);
            sqlite3_bind_int(s, 2, int(b.kind));
            sqlite3_bind_int64(s, 3, b.seq);
            sqlite3_bind_int64(s, 4, b.loc);
            sqlite3_bind_int64(s, 5, b.bai);
            sqlite3_bind_int64(s, 6, b.bai2);
            bindText(s, 7, b.chave);
            bindText(s, 8, b.tipoChave);
            out.done(s);
            if (!b.semAcento.isEmpty()) {
                sqlite3_bind_int64(fts.get(), 1, id);
                bindText(fts.get(), 2, b.semAcento);
                out.done(fts.get());
            }
            count(b.chave);
            occurs(b, id);
            if (++done % 20000 == 0) report(done, QStringLiteral("nomes"));
        };
        auto read = [&](const char *sql, Kind kind) {
            next.clear();
            StatementPtr s = in.prepare(sql);
            while (in.row(s.get())) {
                sqlite3_stmt *r = s.get();
                Built b;
                b.loc = sqlite3_column_int64(r, 1);
                if (!blockOf.contains(b.loc)) continue;
                b.kind = kind;
                b.seq = sqlite3_column_int64(r, 0);
                b.bai = sqlite3_column_int64(r, 2);
                if (kind == Kind::Street) {
                    b.bai2 = sqlite3_column_int64(r, 3);
                    b.chave = canonical(columnText(r, 4));
                    b.tipoChave = canonical(columnText(r, 5));
                    b.semAcento = columnText(r, 6);
                } else {
                    b.bai2 = 0;
                    b.chave = canonical(columnText(r, 3));
                }
                if (!b.chave.isEmpty()) write(b);
            }
        };
        read(source::kStreets, Kind::Street);
        read(source::kLargeUsers, Kind::LargeUser);
        read(source::kUnits, Kind::Unit);
        read(source::kCommunityBoxes, Kind::CommunityBox);
        StatementPtr loc = out.prepare("INSERT INTO lugar VALUES (?, ?, ?, ?, ?, ?, ?)");
        for (const auto &[seq, l] : localities) {
            const qint64 block = blockOf.value(seq);
            sqlite3_bind_int64(loc.get(), 1, seq);
            bindText(loc.get(), 2, l.uf);
            bindText(loc.get(), 3, l.nome);
            const QString chave = canonical(l.nome);
            count(chave);
            bindText(loc.get(), 4, chave);
            sqlite3_bind_int(loc.get(), 5, l.situacao);
            sqlite3_bind_int64(loc.get(), 6, block);
            sqlite3_bind_int64(loc.get(), 7, block + (qint64{1} << kLocalityBits) - 1);
            out.done(loc.get());
        }
        StatementPtr bai = out.prepare("INSERT INTO bairro VALUES (?, ?, ?)");
        for (const auto &[seq, nome] : neighbourhoods) {
            sqlite3_bind_int64(bai.get(), 1, seq);
            bindText(bai.get(), 2, nome);
            const QString chave = canonical(nome);
            count(chave);
            bindText(bai.get(), 3, chave);
            out.done(bai.get());
        }
        for (const UfName &u : ufNames()) count(QString::fromLatin1(u.name));
    }
    report(p.total, QStringLiteral("palavras"));
    {
        StatementPtr occurrence = out.prepare("INSERT INTO ocorrencia VALUES (?, ?)");
        std::sort(occurrences.begin(), occurrences.end());
        occurrences.erase(std::unique(occurrences.begin(), occurrences.end()), occurrences.end());
        for (const quint64 o : occurrences) {
            sqlite3_bind_int64(occurrence.get(), 1, qint64(o >> kItemBits));
            sqlite3_bind_int64(occurrence.get(), 2, qint64(o & ((quint64{1} << kItemBits) - 1)));
            out.done(occurrence.get());
        }
        occurrences = {};
        StatementPtr word = out.prepare("INSERT INTO palavra VALUES (?, ?, ?)");
        StatementPtr variant = out.prepare("INSERT OR IGNORE INTO variante VALUES (?, ?)");
        for (auto w = vocabulary.cbegin(); w != vocabulary.cend(); ++w) {
            bindText(word.get(), 1, w.key());
            sqlite3_bind_int64(word.get(), 2, w.value().id);
            sqlite3_bind_int(word.get(), 3, w.value().names);
            out.done(word.get());
            const QString &text = w.key();
            const int allowed = allowedEdits(int(text.size()));
            if (allowed == 0) continue;
            QSet<QString> forms;
            for (int i = 0; i < text.size(); ++i) {
                const QString one = QString(text).remove(i, 1);
                forms.insert(one);
                if (allowed > 1)
                    for (int j = i; j < one.size(); ++j) forms.insert(QString(one).remove(j, 1));
            }
            for (const QString &form : forms) {
                bindText(variant.get(), 1, form);
                bindText(variant.get(), 2, text);
                out.done(variant.get());
            }
        }
    }
    out.exec("INSERT INTO item_fts(item_fts) VALUES ('optimize')");
    out.exec(QStringLiteral("PRAGMA application_id=%1; PRAGMA user_version=%2")
                 .arg(kIndexApplicationId)
                 .arg(kIndexFormat)
                 .toUtf8()
                 .constData());
    out.exec("COMMIT");
    out.exec("ANALYZE");
    outDb.reset();
    if (::fsync(partial.handle()) != 0 || std::rename(QFile::encodeName(temp).constData(),
                                                      QFile::encodeName(target).constData()) != 0) {
        throw Error(QStringLiteral("Não foi possível gravar o índice de endereços %1").arg(target));
    }
    partial.setAutoRemove(false);
}

// --- reading -------------------------------------------------------------------------

struct Index::Impl {
    QString path;
    DatabasePtr db;
    QList<Locality> localities;
    QHash<qint64, int> bySeq;
    QMultiHash<QString, int> byName;
    QHash<QString, QPair<qint64, qint64>> ufRanges;
    QString origin;  // the identity of the database it was made from
    StatementPtr wordCount, variants, item, bairro, occurrences, occurs, streets;
    // The words looked up, with their numbers and name counts, and the near
    // words found, by word and most edits: the same words come back in
    // search after search (names of places, titles). Each is emptied when
    // it grows past kKept, as typed words are anyone's.
    static constexpr int kKept = 50000;
    QHash<QString, QPair<qint64, int>> words;
    QHash<QPair<QString, int>, QList<QPair<QString, int>>> near;
    QPair<qint64, int> word(const QString &w);
    // The items in [first, last] holding the word, in number order, at most
    // limit, appended to out.
    void itemsOf(qint64 word, qint64 first, qint64 last, int limit, std::vector<qint64> &out);
    bool holds(qint64 item, qint64 word);

    Db q() const { return Db(db.get()); }
};

Index::Index(const QString &path) : d(std::make_unique<Impl>()) {
    d->path = path;
    sqlite3 *raw = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw,
                                   SQLITE_OPEN_READONLY | SQLITE_OPEN_NOFOLLOW, nullptr);
    d->db.reset(raw);
    if (rc != SQLITE_OK) d->q().fail(path);
    const Db q = d->q();
    // One read transaction for as long as the index is open: nobody writes
    // an index (a new one is renamed over it, and this handle keeps the
    // file it opened), and a search runs hundreds of statements, each of
    // which would otherwise take and drop the file's lock.
    // A search reads many pages of the trigram index: a page cache big
    // enough to keep them between searches (memory is taken as it is used).
    q.exec("PRAGMA cache_size=-65536");
    q.exec("BEGIN");
    StatementPtr s = q.prepare(
        "SELECT seq, uf, nome, chave, situacao, primeiro, ultimo FROM lugar ORDER BY seq");
    while (q.row(s.get())) {
        Locality l;
        l.seq = sqlite3_column_int64(s.get(), 0);
        l.uf = columnText(s.get(), 1);
        l.nome = columnText(s.get(), 2);
        l.chave = columnText(s.get(), 3);
        l.situacao = sqlite3_column_int(s.get(), 4);
        l.first = sqlite3_column_int64(s.get(), 5);
        l.last = sqlite3_column_int64(s.get(), 6);
        d->bySeq.insert(l.seq, int(d->localities.size()));
        d->byName.insert(l.chave, int(d->localities.size()));
        if (l.first <= l.last) {
            auto r = d->ufRanges.find(l.uf);
            if (r == d->ufRanges.end())
                d->ufRanges.insert(l.uf, {l.first, l.last});
            else
                *r = {std::min(r->first, l.first), std::max(r->second, l.last)};
        }
        d->localities.append(l);
    }
    StatementPtr origin = q.prepare("SELECT identidade FROM ZLV_ORIGEM");
    if (q.row(origin.get())) d->origin = columnText(origin.get(), 0);
    d->wordCount = q.prepare("SELECT id, n FROM palavra WHERE w = ?");
    d->occurrences =
        q.prepare("SELECT item FROM ocorrencia WHERE w = ? AND item BETWEEN ? AND ? LIMIT ?");
    d->occurs = q.prepare("SELECT 1 FROM ocorrencia WHERE w = ? AND item = ?");
    d->streets = q.prepare(
        "SELECT i.seq FROM item_fts f JOIN item i ON i.id = f.rowid WHERE item_fts MATCH ? "
        "AND f.rowid BETWEEN ? AND ? AND i.tipo = 1");
    d->variants = q.prepare("SELECT w FROM variante WHERE v = ?");
    d->item =
        q.prepare("SELECT tipo, seq, loc, bai, bai2, chave, tipo_chave FROM item WHERE id = ?");
    d->bairro = q.prepare("SELECT nome, chave FROM bairro WHERE seq = ?");
}

Index::~Index() = default;

QString Index::fileName() const {
    return d->path;
}

QString Index::origin() const {
    return d->origin;
}

const QList<Locality> &Index::localities() const {
    return d->localities;
}

const Locality *Index::locality(qint64 seq) const {
    const auto i = d->bySeq.constFind(seq);
    return i == d->bySeq.constEnd() ? nullptr : &d->localities[*i];
}

QList<const Locality *> Index::localitiesNamed(const QString &chave) const {
    QList<const Locality *> out;
    for (auto i = d->byName.constFind(chave); i != d->byName.constEnd() && i.key() == chave; ++i)
        out << &d->localities[*i];
    return out;
}

bool Index::ufRange(const QString &uf, qint64 *first, qint64 *last) const {
    const auto r = d->ufRanges.constFind(uf.toUpper());
    if (r == d->ufRanges.constEnd()) return false;
    *first = r->first;
    *last = r->second;
    return true;
}

QPair<qint64, int> Index::Impl::word(const QString &w) {
    const auto known = words.constFind(w);
    if (known != words.constEnd()) return *known;
    sqlite3_stmt *s = wordCount.get();
    bindText(s, 1, w);
    QPair<qint64, int> found{0, 0};
    if (q().row(s)) found = {sqlite3_column_int64(s, 0), sqlite3_column_int(s, 1)};
    sqlite3_reset(s);
    if (words.size() >= kKept) words.clear();
    words.insert(w, found);
    return found;
}

void Index::Impl::itemsOf(qint64 w, qint64 first, qint64 last, int limit,
                          std::vector<qint64> &out) {
    sqlite3_stmt *s = occurrences.get();
    sqlite3_bind_int64(s, 1, w);
    sqlite3_bind_int64(s, 2, first);
    sqlite3_bind_int64(s, 3, last);
    sqlite3_bind_int(s, 4, limit);
    while (q().row(s)) out.push_back(sqlite3_column_int64(s, 0));
    sqlite3_reset(s);
}

bool Index::Impl::holds(qint64 item, qint64 w) {
    sqlite3_stmt *s = occurs.get();
    sqlite3_bind_int64(s, 1, w);
    sqlite3_bind_int64(s, 2, item);
    const bool found = q().row(s);
    sqlite3_reset(s);
    return found;
}

int Index::wordCount(const QString &word) {
    return d->word(word).second;
}

QList<QPair<QString, int>> Index::nearWords(const QString &word, int most) {
    const auto cached = d->near.constFind({word, most});
    if (cached != d->near.constEnd()) return *cached;
    if (d->near.size() >= Impl::kKept) d->near.clear();
    return d->near[{word, most}] = findNearWords(word, most);
}

QList<QPair<QString, int>> Index::findNearWords(const QString &word, int most) {
    const int allowed = std::min(most, allowedEdits(int(word.size()) + 1));
    QSet<QString> seen;
    QList<QPair<QString, int>> out;
    auto consider = [&](const QString &w) {
        if (w == word || seen.contains(w)) return;
        seen.insert(w);
        const int e = matchEdits(word, w);
        if (e > 0 && e <= allowed) out.append({w, e});
    };
    auto variantsOf = [&](const QString &v) {
        sqlite3_stmt *s = d->variants.get();
        bindText(s, 1, v);
        while (d->q().row(s)) consider(columnText(s, 0));
        sqlite3_reset(s);
    };
    auto known = [&](const QString &w) {
        if (w.size() >= 4 && wordCount(w) > 0) consider(w);
    };
    if (allowed == 0) return out;
    variantsOf(word);  // a letter left out of the word
    QStringList deletions;
    for (int i = 0; i < word.size(); ++i) deletions << QString(word).remove(i, 1);
    deletions.removeDuplicates();
    for (const QString &del : deletions) {
        known(del);       // a letter too many
        variantsOf(del);  // a letter changed, or two swapped
    }
    if (allowed > 1 && word.size() >= 9) {
        for (const QString &del : deletions)
            for (int i = 0; i < del.size(); ++i) {
                const QString del2 = QString(del).remove(i, 1);
                known(del2);
                variantsOf(del2);
            }
    }
    // Nearest first, then in the words' order, the same on every run.
    std::sort(out.begin(), out.end(), [&](const auto &a, const auto &b) {
        return a.second != b.second ? a.second < b.second : a.first < b.first;
    });
    return out;
}

QList<qint64> Index::itemsWith(const QList<QStringList> &groups, qint64 first, qint64 last,
                               int limit) {
    // Each group as its words' numbers and how many names hold any of them.
    struct Group {
        std::vector<qint64> words;
        qint64 names = 0;
    };
    std::vector<Group> wanted;
    for (const QStringList &g : groups) {
        Group group;
        for (const QString &w : g) {
            const auto [id, names] = d->word(w);
            if (id == 0 ||
                std::find(group.words.begin(), group.words.end(), id) != group.words.end())
                continue;
            group.words.push_back(id);
            group.names += names;
        }
        if (group.words.empty()) return {};  // a word no name has
        wanted.push_back(std::move(group));
    }
    if (wanted.empty()) return {};
    // The rarest group's items first, then each further group either read
    // in the range and merged, or checked on the items kept, whichever
    // reads fewer rows. A group of very common words read whole is capped:
    // the items then come from the first of its range only.
    std::sort(wanted.begin(), wanted.end(),
              [](const Group &a, const Group &b) { return a.names < b.names; });
    constexpr int kMostRead = 20000;
    std::vector<qint64> kept;
    auto read = [&](const Group &g, int most) {
        std::vector<qint64> ids;
        for (const qint64 w : g.words) d->itemsOf(w, first, last, most, ids);
        if (g.words.size() > 1) {
            std::sort(ids.begin(), ids.end());
            ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        }
        return ids;
    };
    kept = read(wanted.front(), wanted.size() == 1 ? limit : kMostRead);
    for (size_t k = 1; k < wanted.size() && !kept.empty(); ++k) {
        const Group &g = wanted[k];
        // A row read in a range costs about a tenth of a row looked up.
        if (g.names < qint64(kept.size() * g.words.size()) * 10) {
            const std::vector<qint64> ids = read(g, kMostRead);
            std::vector<qint64> both;
            std::set_intersection(kept.begin(), kept.end(), ids.begin(), ids.end(),
                                  std::back_inserter(both));
            kept.swap(both);
        } else {
            std::vector<qint64> both;
            for (const qint64 id : kept)
                for (const qint64 w : g.words)
                    if (d->holds(id, w)) {
                        both.push_back(id);
                        break;
                    }
            kept.swap(both);
        }
    }
    if (qsizetype(kept.size()) > limit) kept.resize(size_t(limit));
    return QList<qint64>(kept.begin(), kept.end());
}

Item Index::item(qint64 id) {
    sqlite3_stmt *s = d->item.get();
    sqlite3_bind_int64(s, 1, id);
    Item it;
    if (d->q().row(s)) {
        it.id = id;
        it.kind = Kind(sqlite3_column_int(s, 0));
        it.seq = sqlite3_column_int64(s, 1);
        it.loc = sqlite3_column_int64(s, 2);
        it.bairro = sqlite3_column_int64(s, 3);
        it.bairroFinal = sqlite3_column_int64(s, 4);
        it.chave = columnText(s, 5);
        it.tipoChave = columnText(s, 6);
    }
    sqlite3_reset(s);
    return it;
}

QPair<QString, QString> Index::bairro(qint64 seq) {
    sqlite3_stmt *s = d->bairro.get();
    sqlite3_bind_int64(s, 1, seq);
    QPair<QString, QString> out;
    if (d->q().row(s)) out = {columnText(s, 0), columnText(s, 1)};
    sqlite3_reset(s);
    return out;
}

QList<qint64> Index::streetsContaining(const QString &uf, qint64 locality, const QString &text) {
    QList<qint64> out;
    qint64 first = 0, last = -1;
    if (locality > 0) {
        const Locality *l = this->locality(locality);
        if (!l) return out;
        first = l->first;
        last = l->last;
    } else if (!ufRange(uf, &first, &last)) {
        return out;
    }
    sqlite3_stmt *s = d->streets.get();
    QString phrase = text;
    phrase.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    bindText(s, 1, QStringLiteral("sem_acento : \"") + phrase + QLatin1Char('"'));
    sqlite3_bind_int64(s, 2, first);
    sqlite3_bind_int64(s, 3, last);
    while (d->q().row(s)) out << sqlite3_column_int64(s, 0);
    sqlite3_reset(s);
    return out;
}

}  // namespace zlv::address

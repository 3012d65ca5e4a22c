// The address search: reading the text into words, finding the localities
// and UFs it names, fetching candidates from the index, scoring each by how
// well it explains the typed words, and the verdict.
#include "zlvAddressSearch.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>

#include "zlvAbbreviations.h"
#include "zlvAddressText.h"
#include "zlvConnection.h"
#include "zlvCripto.h"
#include "zlvFields.h"
#include "zlvMunicipios.h"
#include "zlvQuery.h"
#include "zlvSettings.h"

namespace zlv::address {

using lookup::LookupError;
using lookup::Row;

QString verdictName(Verdict v) {
    switch (v) {
        case Verdict::Exato:
            return QStringLiteral("exato");
        case Verdict::Aproximado:
            return QStringLiteral("aproximado");
        case Verdict::Ambiguo:
            return QStringLiteral("ambiguo");
        case Verdict::Nenhum:
            break;
    }
    return QStringLiteral("nenhum");
}

namespace {

// Each kind's name in the records and its title on the screens.
struct KindText {
    Kind kind;
    const char *name;
    const char *title;
};
constexpr KindText kKindTexts[] = {
    {Kind::Street, "logradouro", "Logradouro"},
    {Kind::LargeUser, "grande_usuario", "Grande usuário"},
    {Kind::Unit, "unidade", "Unidade operacional"},
    {Kind::CommunityBox, "cpc", "Caixa postal comunitária"},
    {Kind::Locality, "localidade", "Localidade"},
    {Kind::Uf, "uf", "UF"},
};

const KindText &kindText(Kind kind) {
    for (const KindText &k : kKindTexts)
        if (k.kind == kind) return k;
    return kKindTexts[std::size(kKindTexts) - 1];
}

}  // namespace

QString kindName(Kind kind) {
    return QString::fromUtf8(kindText(kind).name);
}

QString searchLabel() {
    return QStringLiteral("Endereço");
}
QString searchHint() {
    return QStringLiteral("Rua, número, bairro, cidade e UF, como escritos num envelope");
}
QString nothingFoundText() {
    return QStringLiteral("Nenhum endereço encontrado.");
}
QString indexBuildingText() {
    return QStringLiteral("Preparando o índice de busca por endereço…");
}

QString indexProgressText(qint64 done, qint64 total) {
    return QStringLiteral("%1 de %2 nomes").arg(done).arg(total);
}

QString resultCountText(const Result &r) {
    const qsizetype n = r.candidates.size();
    if (n == 0) return nothingFoundText();
    const QString count = n == 1 ? QStringLiteral("1 resultado encontrado")
                                 : QStringLiteral("%1 resultados encontrados").arg(n);
    return count + QStringLiteral(" (%1).").arg(verdictName(r.situacao));
}

QString columnTitle(const QString &field) {
    static const QList<QPair<QString, QString>> kTitles{
        {QStringLiteral("tipo"), QStringLiteral("Tipo")},
        {QStringLiteral("cep"), QStringLiteral("CEP")},
        {QStringLiteral("logradouro"), QStringLiteral("Logradouro")},
        {QStringLiteral("nome"), QStringLiteral("Nome")},
        {QStringLiteral("bairro"), QStringLiteral("Bairro")},
        {QStringLiteral("localidade"), QStringLiteral("Localidade")},
        {QStringLiteral("uf"), QStringLiteral("UF")},
        {field::ibge(), QStringLiteral("IBGE")},
        {field::ddd(), QStringLiteral("DDD")},
        {field::siafi(), QStringLiteral("SIAFI")},
        {QStringLiteral("faixa"), QStringLiteral("Faixa de CEP")},
        {QStringLiteral("numero"), QStringLiteral("Número")},
        {QStringLiteral("pontuacao"), QStringLiteral("Pontuação")},
        {QStringLiteral("correcoes"), QStringLiteral("Correções")},
    };
    for (const auto &[name, title] : kTitles)
        if (name == field) return title;
    return field;
}

QString kindTitle(Kind kind) {
    return QString::fromUtf8(kindText(kind).title);
}

QString didYouMean(const Result &r) {
    if (r.candidates.isEmpty() || r.candidates.first().correcoes.isEmpty()) return {};
    const Candidate &c = r.candidates.first();
    QStringList parts;
    for (const QString &p : {c.kind == Kind::Street ? c.logradouro : c.nome, c.bairro})
        if (!p.isEmpty()) parts << p;
    if (!c.localidade.isEmpty()) parts << c.localidade + QLatin1Char('/') + c.uf;
    return QStringLiteral("Você quis dizer ") + parts.join(QStringLiteral(", ")) +
           QStringLiteral("?");
}

void checkQuery(const QString &text) {
    if (text.trimmed().isEmpty())
        throw LookupError(LookupError::Invalid, QStringLiteral("Informe o endereço a pesquisar"));
    lookup::checkText(text, QStringLiteral("Endereço"), kMaxQueryLength);
}

Row row(const Candidate &c) {
    Row r;
    r.tipo = kindName(c.kind);
    auto text = [](const QString &s) { return s.isEmpty() ? QVariant() : QVariant(s); };
    r.set(QStringLiteral("cep"), text(c.cep));
    r.set(QStringLiteral("logradouro"), text(c.logradouro));
    r.set(QStringLiteral("nome"), text(c.nome));
    r.set(QStringLiteral("bairro"), text(c.bairro));
    r.set(QStringLiteral("localidade"), text(c.localidade));
    r.set(QStringLiteral("uf"), text(c.uf));
    if (!c.localidade.isEmpty()) {
        r.set(field::ibge(), c.ibge);
        r.set(field::ddd(), c.ddd);
        r.set(field::siafi(), c.siafi);
    }
    r.set(QStringLiteral("faixa"), text(c.faixa));
    r.set(QStringLiteral("numero"), text(c.numero));
    r.set(QStringLiteral("pontuacao"), std::round(c.pontuacao * 100) / 100);
    r.set(QStringLiteral("correcoes"), c.correcoes);
    r.set(QStringLiteral("partes"), c.partes);
    return r;
}

QStringList rowColumns() {
    return {QStringLiteral("tipo"),
            QStringLiteral("cep"),
            QStringLiteral("logradouro"),
            QStringLiteral("nome"),
            QStringLiteral("bairro"),
            QStringLiteral("localidade"),
            QStringLiteral("uf"),
            field::ibge(),
            field::ddd(),
            field::siafi(),
            QStringLiteral("faixa"),
            QStringLiteral("numero"),
            QStringLiteral("pontuacao"),
            QStringLiteral("correcoes"),
            QStringLiteral("partes")};
}

namespace {

// How much each kind of imperfection costs a candidate's score.
constexpr double kMissingWord = 0.5;  // times the share of the name's words not typed
constexpr double kEdit = 0.04;        // per letter corrected
constexpr double kExtraWord = 0.1;    // per typed word the candidate does not explain
// A typed street type the candidate does not have ("Rua São Bento" for an
// Avenida São Bento) costs less than a word of the name left unexplained:
// people get the type wrong more often than the name, and the name tells
// the streets apart.
constexpr double kOtherType = 0.05;
constexpr double kNoLocality = 0.05;   // no locality typed: less sure
constexpr double kMissingType = 0.02;  // street type not typed
constexpr double kTie = 0.005;         // closer than this is a tie
// Small preferences that break what would otherwise be ties: a typed number
// that is a word of the name rather than a house number, the little words
// as typed, the locality after the street, and a street in the typed
// locality over a street named after it elsewhere.
constexpr double kLooseNumber = 0.006;
constexpr double kLinkWord = 0.003;
constexpr double kInBairro = 0.001;      // a typed word the neighbourhood explains, not the name
constexpr double kLocalityFirst = 0.01;  // unless its UF follows it ("Goiânia GO Rua …")
constexpr double kUfApart = 0.002;       // its UF typed, but not right after it
constexpr double kOrder = 0.002;         // the name's words typed in another order
constexpr double kElsewhere = 0.15;
// A street found by words that are mostly no name ("Brasil", "Feira"), with
// no street type typed: the text more likely names the place alone.
constexpr double kWeakName = 0.15;
constexpr double kFloor = 0.3;  // below this nothing is answered

// A typed word and what the text reading made of it.
struct Typed {
    Word w;
    bool link = false, numberWord = false, digits = false, type = false;
    bool known = false;               // a word of some name
    QList<QPair<QString, int>> near;  // index words within its edits
};

// A run of typed words that names a locality or a UF.
struct Span {
    int from = 0, to = 0;  // [from, to)
    int edits = 0;
    QStringList corrections;
    const Locality *locality = nullptr;
    bool ufAfter = false;  // the locality's UF is typed right after it
    QString uf;            // for a UF's name or code
};

QString correction(const QString &typed, const QString &right) {
    return typed + QStringLiteral(" → ") + right;
}

struct Scored {
    Candidate c;
    int edits = 0;
    int nameWords = 0;
};

}  // namespace

struct Search::Impl {
    Index index;
    Connection *connection;
    CipherComponent cipher;
    lookup::Lookup lookup;
    Impl(const QString &path, Connection *c) : index(path), connection(c), lookup(c) {}

    QString cep(const QString &stored) { return shownCep(cipher, stored); }
    // The locality's municipality codes on the candidate.
    void setCodes(Candidate &c, qint64 localityNumber) {
        const municipios::Codes codes =
            municipios::codesOf(connection ? *connection : *sharedConnection(), localityNumber);
        c.ibge = codes.ibge;
        c.ddd = codes.ddd;
        c.siafi = codes.siafi;
    }
    // Items and neighbourhood names read in this search, kept for it (each
    // locality tried reads many of the same).
    // An item with its name's words.
    struct Read {
        Item item;
        QStringList name;
    };
    QHash<qint64, Read> items;
    QHash<qint64, QString> bairroKeys;
    const Read &read(qint64 id) {
        auto i = items.find(id);
        if (i == items.end()) {
            Read r{index.item(id), {}};
            r.name = r.item.chave.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            i = items.insert(id, r);
        }
        return *i;
    }
    const Item &item(qint64 id) { return read(id).item; }
    const QString &bairroKey(qint64 seq) {
        auto i = bairroKeys.find(seq);
        if (i == bairroKeys.end()) i = bairroKeys.insert(seq, index.bairro(seq).second);
        return *i;
    }
    QList<Scored> score(const std::vector<Typed> &typed, const Span *loc, const Span *uf,
                        const QList<qint64> &ids, bool elsewhere = false, double penalty = 0);
    void display(Candidate &c);
    Result byCep(const QString &digits, const QString &numero);
};

Search::Search(const QString &indexPath, Connection *connection)
    : d(std::make_unique<Impl>(indexPath, connection ? connection : sharedConnection())) {}
Search::~Search() = default;

Index &Search::index() {
    return d->index;
}

namespace {

const UfName *ufByCode(const QString &code) {
    for (const UfName &u : ufNames())
        if (code == QLatin1String(u.code)) return &u;
    return nullptr;
}

// The CEP ranges of the rows of one kind, as "NNNNN-NNN a NNNNN-NNN, …".
QString rangeText(const std::function<QList<Row>()> &ranges, const QString &tipo) {
    QStringList out;
    QList<Row> rows;
    try {
        rows = ranges();
    } catch (const LookupError &) {
        return {};  // a place without ranges
    }
    for (const Row &row : rows) {
        if (row.tipo != tipo) continue;
        const QString ini = row.get(QStringLiteral("cep_inicial")).toString();
        if (!ini.isEmpty())
            out << ini + QStringLiteral(" a ") + row.get(QStringLiteral("cep_final")).toString();
    }
    return out.join(QStringLiteral(", "));
}

// The first typed number that is no part of a name: the house number.
QString houseNumber(const std::vector<Typed> &typed, const QSet<int> &used) {
    for (int i = 0; i < int(typed.size()); ++i)
        if (typed[size_t(i)].digits && !used.contains(i)) return typed[size_t(i)].w.word;
    for (const Typed &t : typed)
        if (t.w.word == QLatin1String("SN")) return QStringLiteral("s/n");
    return {};
}

}  // namespace

// Each candidate item scored against the typed words: the words of its
// name each take the best typed word still free (exact first, then within
// the edits its length allows); typed words left over are explained by
// its neighbourhood, locality or UF, by being a number or a little word,
// or they count against it.
QList<Scored> Search::Impl::score(const std::vector<Typed> &typed, const Span *loc, const Span *uf,
                                  const QList<qint64> &ids, bool elsewhere, double penalty) {
    // The last typed word that can be part of a street's name.
    int lastNameWord = -1;
    for (int i = 0; i < int(typed.size()); ++i) {
        const Typed &t = typed[size_t(i)];
        if (t.link || t.numberWord || t.digits) continue;
        if ((uf && i >= uf->from && i < uf->to) || (t.w.surface.size() == 2 && !t.type)) continue;
        lastNameWord = i;
    }
    QList<Scored> out;
    for (const qint64 id : ids) {
        const Read &read = this->read(id);
        const Item &it = read.item;
        if (it.id == 0) continue;
        const Locality *l = index.locality(it.loc);
        if (!l) continue;
        QSet<int> used;
        Scored s;
        Candidate &c = s.c;
        c.kind = it.kind;
        c.itemId = id;
        c.seq = it.seq;
        c.uf = l->uf;
        int edits = 0;
        if (loc) {
            for (int i = loc->from; i < loc->to; ++i) used.insert(i);
            edits += loc->edits;
            c.correcoes << loc->corrections;
            c.partes << QStringLiteral("localidade");
        }
        // The UF's code may be a word of the name too ("Rodovia MA-061"):
        // its words are left to the name's exact words first.
        const bool ufTyped = uf && uf->uf == l->uf;
        auto inUf = [&](int i) { return ufTyped && i >= uf->from && i < uf->to; };
        if (ufTyped) c.partes << QStringLiteral("uf");
        const QStringList &name = read.name;
        const int typeWords =
            int(it.tipoChave.count(QLatin1Char(' ')) + (it.tipoChave.isEmpty() ? 0 : 1));
        std::vector<int> taken(size_t(name.size()), -1);
        // Exact words first, then corrections.
        for (int pass = 0; pass < 2; ++pass) {
            for (int k = 0; k < name.size(); ++k) {
                if (taken[size_t(k)] >= 0) continue;
                for (int i = 0; i < int(typed.size()); ++i) {
                    if (used.contains(i) || (pass == 1 && inUf(i))) continue;
                    const Typed &t = typed[size_t(i)];
                    int e = -1;
                    if (pass == 0)
                        e = t.w.word == name[k] ? 0 : -1;
                    else if (!t.digits && t.w.word.size() >= 4)
                        e = matchEdits(t.w.word, name[k]);
                    if (e < 0) continue;
                    taken[size_t(k)] = i;
                    used.insert(i);
                    if (e > 0) {
                        edits += e;
                        c.correcoes << correction(t.w.written, name[k]);
                    }
                    break;
                }
            }
        }
        if (ufTyped)
            for (int i = uf->from; i < uf->to; ++i) used.insert(i);
        // The name's words typed in another order ("Esperança Nova" for
        // "Nova Esperança").
        bool outOfOrder = false;
        for (int k = typeWords, last = -1; k < name.size(); ++k) {
            const int i = taken[size_t(k)];
            if (i < 0) continue;
            outOfOrder = outOfOrder || i < last;
            last = i;
        }
        double weight = 0, missing = 0;
        int linkMissing = 0;
        bool typeMissing = false, anyNameWord = false;
        // A name of little words alone ("Rua E") is those words.
        bool onlyLinks = true;
        for (int k = typeWords; k < name.size() && onlyLinks; ++k) onlyLinks = isLinkWord(name[k]);
        for (int k = 0; k < name.size(); ++k) {
            const bool isType = k < typeWords;
            if (isLinkWord(name[k]) && !isType && !onlyLinks) {
                if (taken[size_t(k)] < 0) ++linkMissing;
                continue;
            }
            if (isType) {
                if (taken[size_t(k)] < 0) typeMissing = true;
                continue;
            }
            weight += 1;
            if (taken[size_t(k)] < 0)
                missing += 1;
            else
                anyNameWord = true;
        }
        if (!anyNameWord) continue;
        if (missing == 0 || weight > 0) c.partes.prepend(QStringLiteral("logradouro"));
        // What is left of the typed text.
        // The neighbourhoods' words, read only when some typed word is left.
        QStringList bairroWords;
        bool bairroRead = false;
        auto bairros = [&]() -> const QStringList & {
            if (!bairroRead) {
                for (const qint64 b : {it.bairro, it.bairroFinal})
                    if (b > 0)
                        bairroWords << bairroKey(b).split(QLatin1Char(' '), Qt::SkipEmptyParts);
                bairroRead = true;
            }
            return bairroWords;
        };
        const QStringList placeWords = l->chave.split(QLatin1Char(' '));
        int extra = 0, otherTypes = 0, looseNumbers = 0, looseLinks = 0, inBairro = 0;
        bool bairroMatched = false;
        for (int i = 0; i < int(typed.size()); ++i) {
            if (used.contains(i)) continue;
            const Typed &t = typed[size_t(i)];
            if (t.digits) ++looseNumbers;
            if (t.link) ++looseLinks;
            if (t.link || t.numberWord || t.digits) continue;
            auto near = [&](const QStringList &ws) {
                for (const QString &w : ws)
                    if (!isLinkWord(w) && matchEdits(t.w.word, w) >= 0) return true;
                return false;
            };
            if (near(bairros())) {
                bairroMatched = true;
                ++inBairro;
                continue;
            }
            if (t.w.surface == l->uf) continue;
            if (!loc && near(placeWords)) continue;
            if (t.type)
                ++otherTypes;
            else
                ++extra;
        }
        if (bairroMatched) c.partes << QStringLiteral("bairro");
        c.numero = houseNumber(typed, used);
        if (!c.numero.isEmpty()) c.partes << QStringLiteral("numero");
        double score = 1.0 - kMissingWord * (weight > 0 ? missing / weight : 0) - kEdit * edits -
                       kExtraWord * extra - kOtherType * otherTypes -
                       (typeMissing ? kMissingType : 0) - (loc ? 0 : kNoLocality) -
                       kLooseNumber * looseNumbers - kInBairro * inBairro -
                       kLinkWord * (linkMissing + looseLinks) -
                       (loc && loc->to <= lastNameWord && !loc->ufAfter ? kLocalityFirst : 0) -
                       (ufTyped && loc && !loc->ufAfter ? kUfApart : 0) -
                       (outOfOrder ? kOrder : 0) - (elsewhere ? kElsewhere : 0) - penalty;
        c.pontuacao = std::clamp(score, 0.0, 1.0);
        c.exact = missing == 0 && edits == 0 && extra == 0 && otherTypes == 0;
        c.localidade = l->nome;
        s.edits = edits;
        s.nameWords = int(name.size());
        out << std::move(s);
    }
    return out;
}

void Search::Impl::display(Candidate &c) {
    // The rows as the address database holds them (the index keeps no
    // names to show and no CEPs).
    static const char *const kSql[] = {
        nullptr,
        "SELECT LOG_NOME AS N, '' AS E, CEP, BAI_NU_SEQUENCIAL_INI AS B FROM LOG_LOGRADOURO "
        "WHERE LOG_NU_SEQUENCIAL = :SEQ",
        "SELECT GRU_NO AS N, GRU_ENDERECO AS E, CEP, BAI_NU_SEQUENCIAL AS B FROM "
        "LOG_GRANDE_USUARIO WHERE GRU_NU_SEQUENCIAL = :SEQ",
        "SELECT UOP_NO AS N, UOP_ENDERECO AS E, CEP, BAI_NU_SEQUENCIAL AS B FROM LOG_UNID_OPER "
        "WHERE UOP_NU_SEQUENCIAL = :SEQ",
        "SELECT CPC_NO AS N, CPC_ENDERECO AS E, CEP, 0 AS B FROM LOG_CPC WHERE "
        "CPC_NU_SEQUENCIAL = :SEQ",
        "SELECT LOC_NO AS N, '' AS E, CEP, 0 AS B FROM LOG_LOCALIDADE WHERE LOC_NU_SEQUENCIAL = "
        ":SEQ",
    };
    const int k = int(c.kind);
    if (k < 1 || k > 5) return;
    Query q;
    q.setConnection(connection);
    q.setSql({QString::fromLatin1(kSql[k])});
    q.setParam(0, c.seq);
    q.open();
    if (q.isEmpty()) return;
    const QString nome = q.fieldByName(QStringLiteral("N"))->asString();
    const QString endereco = q.fieldByName(QStringLiteral("E"))->asString();
    c.cep = cep(q.fieldByName(QStringLiteral("CEP"))->asString());
    const qint64 b = q.fieldByName(QStringLiteral("B"))->asInteger();
    if (c.kind == Kind::Street) {
        c.logradouro = nome;
    } else if (c.kind != Kind::Locality) {
        c.nome = nome;
        c.logradouro = endereco;
    }
    if (b > 0) c.bairro = index.bairro(b).first;
}

Result Search::Impl::byCep(const QString &digits, const QString &numero) {
    Result r;
    for (const Row &row : lookup.byCep(digits)) {
        Candidate c;
        c.kind = row.tipo == QLatin1String("localidade")       ? Kind::Locality
                 : row.tipo == QLatin1String("grande_usuario") ? Kind::LargeUser
                 : row.tipo == QLatin1String("unidade")        ? Kind::Unit
                 : row.tipo == QLatin1String("cpc")            ? Kind::CommunityBox
                                                               : Kind::Street;
        c.cep = row.get(QStringLiteral("cep")).toString();
        c.logradouro = row.get(c.kind == Kind::Street ? QStringLiteral("logradouro")
                                                      : QStringLiteral("endereco"))
                           .toString();
        if (c.kind != Kind::Street && c.kind != Kind::Locality)
            c.nome = row.get(QStringLiteral("nome")).toString();
        c.bairro = row.get(QStringLiteral("bairro")).toString();
        c.localidade = row.get(QStringLiteral("localidade")).toString();
        c.uf = row.get(QStringLiteral("uf")).toString();
        c.ibge = row.get(field::ibge()).toString();
        c.ddd = row.get(field::ddd()).toString();
        c.siafi = row.get(field::siafi()).toString();
        c.numero = numero;
        c.pontuacao = 1.0;
        c.exact = true;
        c.partes << QStringLiteral("cep");
        r.candidates << c;
    }
    r.situacao = r.candidates.isEmpty()     ? Verdict::Nenhum
                 : r.candidates.size() == 1 ? Verdict::Exato
                                            : Verdict::Ambiguo;
    return r;
}

Result Search::search(const QString &text, const QString &ufOption, int limit) {
    checkQuery(text);
    d->items.clear();
    d->bairroKeys.clear();
    limit = std::clamp(limit, 1, kMaxLimit);
    QString ufFilter = ufOption.trimmed().toUpper();
    if (!ufFilter.isEmpty() && !ufByCode(ufFilter))
        throw LookupError(LookupError::Invalid, QStringLiteral("UF inválida: use a sigla de "
                                                               "duas letras (SP, RJ, ...)"));
    Index &index = d->index;

    // A CEP in the text is answered as the CEP lookup answers it.
    static const QRegularExpression cepPattern(
        QStringLiteral("(?<![0-9])([0-9]{5})[-. ]?([0-9]{3})(?![0-9])"));
    const QRegularExpressionMatch m = cepPattern.match(text);
    std::vector<Typed> typed;
    const QList<Word> written = words(text);
    const std::vector<WordRole> roles = wordRoles(written);
    for (qsizetype i = 0; i < written.size(); ++i) {
        Typed t;
        t.w = written[i];
        const WordRole &r = roles[size_t(i)];
        t.digits = r.digits;
        t.link = r.link;
        t.numberWord = r.numberWord;
        t.type = r.type;
        typed.push_back(t);
    }
    if (m.hasMatch()) {
        const QString digits = m.captured(1) + m.captured(2);
        QString numero;
        for (const Typed &t : typed)
            if (t.digits && t.w.word != m.captured(1) && t.w.word != m.captured(2) &&
                t.w.word != digits) {
                numero = t.w.word;
                break;
            }
        Result r = d->byCep(digits, numero);
        if (r.candidates.size() > limit) r.candidates = r.candidates.mid(0, limit);
        return r;
    }
    // Only a number (5 to 7 digits): a CEP's beginning, as the CEP lookup reads it.
    if (typed.size() == 1 && typed[0].digits && typed[0].w.word.size() >= 5) {
        Result r = d->byCep(typed[0].w.word, {});
        if (r.candidates.size() > limit) r.candidates = r.candidates.mid(0, limit);
        for (Candidate &c : r.candidates) c.exact = false;
        if (r.situacao == Verdict::Exato) r.situacao = Verdict::Aproximado;
        return r;
    }

    // Typo-near words for the words the names do not have.
    // A word the names have gets them too, for the localities only (a typo
    // can make another place's name: "Taboão da Seara").
    for (Typed &t : typed) {
        if (t.digits || t.link || t.w.word.size() < 4) continue;
        t.known = index.wordCount(t.w.word) > 0;
        if (t.known && (t.type || t.numberWord)) continue;
        t.near = index.nearWords(t.w.word, t.known ? 1 : 2);
        if (t.near.size() > 4) t.near = t.near.mid(0, 4);
    }

    // The localities and UFs the text names: runs of up to five words,
    // each word as typed or one of its near words.
    QList<Span> localities, ufs;
    const int n = int(typed.size());
    for (int from = 0; from < n; ++from) {
        struct Partial {
            QString key;
            int edits;
            QStringList corrections;
        };
        QList<Partial> partials{{QString(), 0, {}}};
        for (int to = from + 1; to <= std::min(n, from + 5); ++to) {
            const Typed &t = typed[size_t(to - 1)];
            QList<Partial> next;
            for (const Partial &p : partials) {
                const QString sep = p.key.isEmpty() ? QString() : QStringLiteral(" ");
                next.append({p.key + sep + t.w.word, p.edits, p.corrections});
                for (const auto &[w, e] : t.near)
                    next.append({p.key + sep + w, p.edits + e,
                                 p.corrections + QStringList{correction(t.w.written, w)}});
            }
            if (next.size() > 32) next = next.mid(0, 32);
            partials = next;
            for (const Partial &p : partials) {
                for (const Locality *l : index.localitiesNamed(p.key)) {
                    if (!ufFilter.isEmpty() && l->uf != ufFilter) continue;
                    Span s;
                    s.from = from;
                    s.to = to;
                    s.edits = p.edits;
                    s.corrections = p.corrections;
                    s.locality = l;
                    localities << s;
                }
                for (const UfName &u : ufNames())
                    if (p.key == QLatin1String(u.name) &&
                        (ufFilter.isEmpty() || ufFilter == QLatin1String(u.code))) {
                        Span s;
                        s.from = from;
                        s.to = to;
                        s.edits = p.edits;
                        s.uf = QString::fromLatin1(u.code);
                        ufs << s;
                    }
            }
        }
        const Typed &t = typed[size_t(from)];
        if (t.w.surface.size() == 2 && ufByCode(t.w.surface) &&
            (ufFilter.isEmpty() || ufFilter == t.w.surface)) {
            Span s;
            s.from = from;
            s.to = from + 1;
            s.uf = t.w.surface;
            ufs << s;
        }
    }
    // A UF typed after a locality keeps the localities of that UF (when
    // any). A UF's name typed before ("Praça São Paulo, Luzerna") or as
    // part of the locality's ("São Paulo das Missões") is no UF of it.
    {
        QList<Span> inUf;
        bool anyInUf = false;
        for (const Span &s : localities) {
            bool after = false, same = false;
            for (const Span &u : ufs)
                if (u.from >= s.to) {
                    after = true;
                    same = same || u.uf == s.locality->uf;
                }
            if (!after || same) inUf << s;
            anyInUf = anyInUf || same;
        }
        if (anyInUf) localities = inUf;
    }
    // Fewest corrections first, then those with their UF typed right after
    // ("Mendonça SP" before the many Pinheiros of "Rua dos Pinheiros"), then
    // the latest in the text (a locality is mostly written after the
    // street), then the longest.
    auto ufAfter = [&](const Span &s) {
        for (const Span &u : ufs)
            if (u.from == s.to && u.uf == s.locality->uf) return true;
        return false;
    };
    for (Span &s : localities) s.ufAfter = ufAfter(s);
    std::stable_sort(localities.begin(), localities.end(), [](const Span &a, const Span &b) {
        if (a.edits != b.edits) return a.edits < b.edits;
        if (a.ufAfter != b.ufAfter) return a.ufAfter;
        if (a.to != b.to) return a.to > b.to;
        return a.to - a.from > b.to - b.from;
    });
    if (localities.size() > 24) localities = localities.mid(0, 24);
    std::stable_sort(ufs.begin(), ufs.end(), [](const Span &a, const Span &b) {
        if (a.edits != b.edits) return a.edits < b.edits;
        return a.from > b.from;
    });

    // The UF typed right after the locality is its UF; another of the same
    // UF may be a word of the street ("Patos de Minas MG Rua Minas Gerais").
    auto ufSpanFor = [&](const QString &uf, const Span *loc) -> const Span * {
        if (loc)
            for (const Span &s : ufs)
                if (s.uf == uf && s.from == loc->to) return &s;
        for (const Span &s : ufs)
            if (s.uf == uf && (!loc || s.to <= loc->from || s.from >= loc->to)) return &s;
        return nullptr;
    };

    // The word groups to look for: the typed words outside the locality,
    // each with its near words; street types and little words are too
    // common to look for.
    auto groupsFor = [&](const Span *loc, const Span *uf) {
        QList<QStringList> groups;
        for (int i = 0; i < n; ++i) {
            if (loc && i >= loc->from && i < loc->to) continue;
            if (uf && i >= uf->from && i < uf->to) continue;
            const Typed &t = typed[size_t(i)];
            if (t.link || t.numberWord || t.type) continue;
            if (t.digits && t.w.word.size() > 3) continue;
            QStringList g{t.w.word};
            if (!t.known)
                for (const auto &[w, e] : t.near) g << w;
            groups << g;
        }
        return groups;
    };
    // When the typed words outside the locality are only a street type,
    // little words or words that mostly go with a number, they may be a
    // street's whole name ("Rua E", "Rua N", "Rua Brasil", "Travessa da
    // Feira"): those words but a leading type, and the little ones only
    // when nothing else is left. "nº" before a number and "s/n" are no name;
    // beside a short number, a type is no name either.
    auto weakGroupsFor = [&](const Span *loc, const Span *uf, bool numbers) {
        std::vector<int> words;
        for (int i = 0; i < n; ++i) {
            if (loc && i >= loc->from && i < loc->to) continue;
            if (uf && i >= uf->from && i < uf->to) continue;
            const Typed &t = typed[size_t(i)];
            if (t.digits || t.w.word == QLatin1String("SN")) continue;
            if (numbers && t.type) continue;  // "Rua 12": the number is the name
            if (isNumberMark(t.w.word) && i + 1 < n && typed[size_t(i) + 1].digits) continue;
            words.push_back(i);
        }
        if (words.size() > 1 && typed[size_t(words.front())].type) words.erase(words.begin());
        bool others = false;
        for (const int i : words) others = others || !typed[size_t(i)].link;
        QList<QStringList> groups;
        for (const int i : words)
            if (!others || !typed[size_t(i)].link) groups << QStringList{typed[size_t(i)].w.word};
        return groups;
    };
    bool typeTyped = false;
    for (const Typed &t : typed) typeTyped = typeTyped || t.type;
    // The items of a range holding all the groups; when none hold them
    // all, those holding any (the most specific groups first).
    auto fetch = [&](QList<QStringList> groups, qint64 first, qint64 last, bool partial = true) {
        // A word in very many names (SAO, JOSE) narrows little and costs
        // much: it is left to the scoring when rarer words are typed.
        constexpr int kCommon = 20000;
        QList<QStringList> rare;
        for (const QStringList &g : groups) {
            int names = 0;
            for (const QString &w : g) names += index.wordCount(w);
            if (names < kCommon) rare << g;
        }
        if (!rare.isEmpty()) groups = rare;
        QList<qint64> ids = index.itemsWith(groups, first, last, 400);
        if (partial && ids.size() < 20 && groups.size() > 1) {
            // Those holding all groups but one or two, or any when no item
            // holds more than one: an item holding fewer than the best
            // explains fewer typed words.
            // A group with more items than were read may hold any item; the
            // items read of it are only the first by number, no better than
            // any others: they are offered only when every group of words
            // is such (a short number may be a house number).
            constexpr int kRead = 300;
            std::vector<QList<qint64>> of;
            int open = 0;
            bool allOpen = true;
            for (const QStringList &g : groups) {
                of.push_back(index.itemsWith({g}, first, last, kRead));
                const bool isOpen = of.back().size() == kRead;
                if (isOpen) ++open;
                if (!isOpen && !g.first()[0].isDigit()) allOpen = false;
            }
            QHash<qint64, int> held;
            QList<qint64> order;
            for (const QList<qint64> &list : of) {
                if (list.size() == kRead && !allOpen) continue;
                for (const qint64 id : list) {
                    int &h = held[id];
                    if (h++ == 0) order << id;
                }
            }
            for (int &h : held) h += open;
            int most = 0;
            for (const int h : held) most = std::max(most, h);
            const int least = std::max(1, std::min(most - 1, int(groups.size()) - 2));
            // The items of the rarest word typed are kept all the same: the
            // other words may be a neighbourhood's ("Rua Horizonte -
            // Loteamento Nossa Senhora da Glória").
            const QList<qint64> *rarest = nullptr;
            for (int k = 0; k < int(groups.size()); ++k) {
                const QList<qint64> &list = of[size_t(k)];
                if (list.isEmpty() || list.size() == kRead || groups[k].first()[0].isDigit())
                    continue;
                if (!rarest || list.size() < rarest->size()) rarest = &list;
            }
            const QSet<qint64> ofRarest =
                rarest ? QSet<qint64>(rarest->begin(), rarest->end()) : QSet<qint64>();
            QSet<qint64> seen(ids.begin(), ids.end());
            for (const qint64 id : order)
                if ((held.value(id) >= least || ofRarest.contains(id)) && !seen.contains(id))
                    ids << id;
        }
        return ids;
    };

    QList<Scored> scored;
    QList<Candidate> places;  // localities and UFs answered as such
    // Each locality once, at its best run (several runs name it in
    // "…, São Paulo, São Paulo": the first is then its UF).
    QSet<const Locality *> tried;
    for (const Span &loc : localities) {
        const Locality *l = loc.locality;
        if (tried.contains(l)) continue;
        tried.insert(l);
        const Span *uf = ufSpanFor(l->uf, &loc);
        const QList<QStringList> groups = groupsFor(&loc, uf);
        bool onlyNumbers = true;  // no word but short numbers ("Rua Brasil, 12")
        for (const QStringList &g : groups) onlyNumbers = onlyNumbers && g.first()[0].isDigit();
        if (onlyNumbers && l->first <= l->last) {
            const QList<QStringList> weak = weakGroupsFor(&loc, uf, !groups.isEmpty());
            if (!weak.isEmpty())
                scored << d->score(typed, &loc, uf, fetch(weak, l->first, l->last), false,
                                   typeTyped ? 0 : kWeakName);
        }
        if (groups.isEmpty() || l->situacao == 0 || l->situacao == 3) {
            // The locality itself: its one CEP, or its range.
            Candidate c;
            c.kind = Kind::Locality;
            c.seq = l->seq;
            c.localidade = l->nome;
            c.uf = l->uf;
            d->setCodes(c, l->seq);
            c.correcoes = loc.corrections;
            c.partes << QStringLiteral("localidade");
            if (uf) c.partes << QStringLiteral("uf");
            const bool single = l->situacao == 0 || l->situacao == 3;
            double score = 1.0 - kEdit * loc.edits;
            if (!groups.isEmpty()) score -= 0.2;  // a street in a locality without streets
            // A street type typed beside the locality's name asks for a street.
            for (int i = 0; i < n; ++i)
                if (typed[size_t(i)].type && (i < loc.from || i >= loc.to)) score -= kExtraWord;
            c.pontuacao = std::clamp(score, 0.0, 1.0);
            c.exact = single && groups.isEmpty() && loc.edits == 0;
            if (single) {
                d->display(c);
            } else {
                c.faixa = rangeText(
                    [&] {
                        return d->lookup.ranges({l->uf, l->nome, l->seq, {}, 0});
                    },
                    QStringLiteral("localidade"));
            }
            c.numero = houseNumber(typed, {});
            places << c;
            continue;
        }
        if (l->first > l->last) continue;
        scored << d->score(typed, &loc, uf, fetch(groups, l->first, l->last));
    }
    // Nothing in a typed locality (or none typed): the UF or the country.
    bool good = false;
    for (const Scored &s : scored) good = good || s.c.pontuacao >= 0.6;
    if (!good) {
        const Span *uf = nullptr;
        qint64 first = 1, last = std::numeric_limits<qint64>::max();
        QString u = ufFilter;
        if (u.isEmpty() && !ufs.isEmpty()) {
            uf = &ufs.first();
            u = uf->uf;
        } else if (!u.isEmpty()) {
            uf = ufSpanFor(u, nullptr);
        }
        if (!u.isEmpty() && !index.ufRange(u, &first, &last)) first = 1, last = 0;
        const QList<QStringList> groups = groupsFor(nullptr, uf);
        if (!groups.isEmpty() && first <= last)
            // Beyond a typed locality, only a street that has every typed
            // word would be worth offering.
            scored << d->score(typed, nullptr, uf, fetch(groups, first, last, localities.isEmpty()),
                               !localities.isEmpty());
        if (groups.isEmpty() && localities.isEmpty() && !ufs.isEmpty()) {
            // Only a UF: its ranges.
            Candidate c;
            c.kind = Kind::Uf;
            c.uf = ufs.first().uf;
            c.partes << QStringLiteral("uf");
            c.pontuacao = 0.5;
            c.faixa = rangeText(
                [&] {
                    return d->lookup.ranges({c.uf, {}, 0, {}, 0});
                },
                QStringLiteral("uf"));
            places << c;
        }
    }

    // Best first; one entry per item.
    QList<Candidate> all = places;
    QSet<qint64> seenItems;
    std::stable_sort(scored.begin(), scored.end(), [](const Scored &a, const Scored &b) {
        if (a.c.pontuacao != b.c.pontuacao) return a.c.pontuacao > b.c.pontuacao;
        if (a.edits != b.edits) return a.edits < b.edits;
        if (a.nameWords != b.nameWords) return a.nameWords < b.nameWords;
        return a.c.kind < b.c.kind;
    });
    for (Scored &s : scored) {
        if (seenItems.contains(s.c.itemId)) continue;
        seenItems.insert(s.c.itemId);
        all << std::move(s.c);
    }
    std::stable_sort(all.begin(), all.end(), [](const Candidate &a, const Candidate &b) {
        return a.pontuacao > b.pontuacao;
    });
    QList<Candidate> kept;
    for (Candidate &c : all)
        if (c.pontuacao >= kFloor) kept << std::move(c);
    Result r;
    if (kept.isEmpty()) return r;
    // Among equally good candidates, one of each name and locality first
    // (the stretches of one street come after): a text that leaves out
    // the street type is answered with each type the name has there.
    auto sameName = [&](const Candidate &c) {
        if (c.itemId == 0) return QStringLiteral("%1 %2").arg(int(c.kind)).arg(c.seq);
        const Item &it = d->item(c.itemId);
        return QStringLiteral("%1 %2 ").arg(int(c.kind)).arg(it.loc) + it.chave;
    };
    for (qsizetype from = 0; from < kept.size();) {
        qsizetype to = from + 1;
        while (to < kept.size() && kept[to].pontuacao >= kept[from].pontuacao - kTie) ++to;
        if (to - from > 1) {
            QSet<QString> seen;
            QList<Candidate> firsts, repeats;
            for (qsizetype i = from; i < to; ++i) {
                const QString key = sameName(kept[i]);
                (seen.contains(key) ? repeats : firsts) << kept[i];
                seen.insert(key);
            }
            firsts << repeats;
            for (qsizetype i = from; i < to; ++i) kept[i] = firsts[i - from];
        }
        from = to;
    }
    const double best = kept.first().pontuacao;
    int tied = 0;
    for (const Candidate &c : kept)
        if (c.pontuacao >= best - kTie) ++tied;
    if (kept.size() > limit) kept = kept.mid(0, limit);
    for (Candidate &c : kept) {
        if (c.kind == Kind::Locality || c.kind == Kind::Uf) continue;
        d->display(c);
        d->setCodes(c, d->item(c.itemId).loc);
    }
    const Candidate &top = kept.first();
    // A place with many CEPs, or several equally good: ambiguous.
    if (top.kind == Kind::Uf || (top.kind == Kind::Locality && top.cep.isEmpty()) || tied > 1)
        r.situacao = Verdict::Ambiguo;
    else
        r.situacao = top.exact ? Verdict::Exato : Verdict::Aproximado;
    r.candidates = kept;
    return r;
}

QStringList batchColumns(bool withTypedCep) {
    QStringList c{QStringLiteral("linha"),
                  QStringLiteral("entrada"),
                  QStringLiteral("situacao"),
                  QStringLiteral("pontuacao"),
                  QStringLiteral("tipo"),
                  QStringLiteral("cep"),
                  QStringLiteral("logradouro"),
                  QStringLiteral("nome"),
                  QStringLiteral("bairro"),
                  QStringLiteral("localidade"),
                  QStringLiteral("uf"),
                  field::ibge(),
                  field::ddd(),
                  field::siafi(),
                  QStringLiteral("numero"),
                  QStringLiteral("correcoes")};
    if (withTypedCep) c << QStringLiteral("cep_informado") << QStringLiteral("confere");
    c << QStringLiteral("erro");
    return c;
}

Row batchRecord(Search &search, qint64 number, const QByteArray &bytes, bool overlong,
                const QString &uf, const QString *typedCep) {
    Row record;
    record.set(QStringLiteral("linha"), number);
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(bytes);
    QString error;
    if (decoder.hasError())
        error = QStringLiteral("a linha não é texto UTF-8 válido");
    else if (overlong)
        error = QStringLiteral("linha longa demais");
    const QString entrada = text.trimmed();
    record.set(QStringLiteral("entrada"), entrada);
    Result r;
    if (error.isEmpty() && !entrada.isEmpty()) {
        try {
            r = search.search(entrada, uf, 1);
        } catch (const LookupError &e) {
            error = e.message();
        }
    }
    record.set(QStringLiteral("situacao"), verdictName(r.situacao));
    if (!r.candidates.isEmpty()) {
        const Row best = row(r.candidates.first());
        record.set(QStringLiteral("pontuacao"), best.get(QStringLiteral("pontuacao")));
        record.set(QStringLiteral("tipo"), best.tipo);
        for (const char *name : {"cep", "logradouro", "nome", "bairro", "localidade", "uf", "ibge",
                                 "ddd", "siafi", "numero", "correcoes"})
            record.set(QLatin1String(name), best.get(QLatin1String(name)));
    } else {
        record.set(QStringLiteral("pontuacao"), 0.0);
    }
    if (typedCep) {
        QString digits;
        for (const QChar c : *typedCep)
            if (c.isDigit()) digits += c;
        record.set(QStringLiteral("cep_informado"), typedCep->trimmed());
        QString found = r.candidates.isEmpty() ? QString() : r.candidates.first().cep;
        found.remove(QLatin1Char('-'));
        record.set(QStringLiteral("confere"), !digits.isEmpty() && digits == found);
    }
    record.set(QStringLiteral("erro"), error.isEmpty() ? QVariant() : QVariant(error));
    return record;
}

}  // namespace zlv::address

// Sample address data, synthesised on top of the real UFs and municipalities.
//
// The CEP layout follows the real structure: each UF's ranges are divided
// into municipal blocks of radicals (the five first digits); a town with one
// CEP uses suffix 000 of its first radical and its districts the radicals
// after it; a city with CEPs per street spreads its neighbourhoods over its
// block, streets on suffixes 000-899 and, in the same radicals, large users
// on 900-959, postal units on 970-989 and community boxes on 990-998.
//
// Every random choice comes from our own generator, seeded per place, so the
// same seed gives the same rows everywhere, and the sample and national
// profiles share their layout (the sample is the national one, thinned).
// "Everywhere" holds only while no expression draws twice: C++ leaves the
// order of a call's arguments, or of the two sides of a +, to the compiler.
// So each draw is a statement of its own, in the order the rows have always
// been drawn (GCC's: a call's arguments, and so the sides of a QString +, from
// the right; the sides of an int + from the left).
#include "zlvSynth.h"

#include <QDate>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "zlvCsv.h"
#include "zlvDataLink.h"
#include "zlvError.h"

namespace zlv::makedb {

namespace {

// ---------------------------------------------------------------------------
// Random numbers: splitmix64, with streams derived from a seed and a name.

quint64 splitmix(quint64 &state) {
    quint64 z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

quint64 hashText(const QString &s) {
    quint64 h = 0xCBF29CE484222325ull;  // FNV-1a over the UTF-16 units
    for (QChar c : s) {
        h ^= c.unicode();
        h *= 0x100000001B3ull;
    }
    return h;
}

class Rng {
public:
    explicit Rng(quint64 seed) : m_state(seed) {}
    Rng(quint64 seed, const QString &stream) {
        m_state = seed ^ hashText(stream);
        splitmix(m_state);
    }
    quint64 next() { return splitmix(m_state); }
    // 0 .. n-1, by multiply-and-shift (no modulo bias to speak of).
    int below(int n) {
        if (n <= 1) return 0;
        return int((static_cast<unsigned __int128>(next()) * quint64(n)) >> 64);
    }
    int range(int lo, int hi) { return lo + below(hi - lo + 1); }
    double unit() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
    bool chance(double p) { return unit() < p; }
    template <typename T>
    const T &pick(const QList<T> &list) {
        return list[below(int(list.size()))];
    }
    template <typename T>
    void shuffle(QList<T> &list) {
        for (int i = int(list.size()) - 1; i > 0; --i) list.swapItemsAt(i, below(i + 1));
    }

private:
    quint64 m_state;
};

struct Weighted {
    QStringList items;
    QList<int> cumulative;
    int total = 0;
    void add(const QString &item, int weight) {
        if (weight <= 0) return;
        items << item;
        total += weight;
        cumulative << total;
    }
    const QString &pick(Rng &rng) const {
        const int x = rng.below(total);
        const auto it = std::upper_bound(cumulative.begin(), cumulative.end(), x);
        return items[int(it - cumulative.begin())];
    }
};

// ---------------------------------------------------------------------------
// The lists under resources/sample, compiled in.

QByteArray resourceBytes(const QString &name) {
    QFile f(QStringLiteral(":/sample/") + name);
    if (!f.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Missing sample list %1").arg(name));
    return f.readAll();
}

QList<QStringList> resourceCsv(const QString &name) {
    QList<QStringList> records = parseCsvText(QString::fromUtf8(resourceBytes(name)), name);
    if (!records.isEmpty()) records.removeFirst();  // the header
    return records;
}

QStringList resourceLines(const QString &name) {
    QStringList out;
    for (const QString &line : QString::fromUtf8(resourceBytes(name)).split(QLatin1Char('\n'))) {
        const QString t = line.trimmed();
        if (!t.isEmpty() && !t.startsWith(QLatin1Char('#'))) out << t;
    }
    return out;
}

Weighted resourceWeighted(const QString &name) {
    Weighted w;
    for (const QString &line : resourceLines(name)) {
        const QStringList parts = line.split(QLatin1Char('|'));
        w.add(parts[0], parts.value(1, QStringLiteral("1")).toInt());
    }
    return w;
}

// "01000-05999 08000-08499" -> radical runs.
QList<QPair<int, int>> parseRuns(const QString &text) {
    QList<QPair<int, int>> runs;
    for (const QString &part : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList ends = part.split(QLatin1Char('-'));
        runs << qMakePair(ends[0].toInt(), ends.value(1, ends[0]).toInt());
    }
    return runs;
}

struct Lists {
    Weighted types, titlesM, titlesF, bairroPrefixes;
    QStringList firstM, firstF, surnames, people, saints, nature, places, dates, ideas;
    QStringList districtNames, districtTails, commonBairros;
    struct LargeUser {
        QString name;
        QString where;
    };
    QList<LargeUser> largeUsers;
    QList<int> largeUserCumulative;
    int largeUserTotal = 0;

    Lists() {
        types = resourceWeighted("tipos.txt");
        titlesM = resourceWeighted("titulos_m.txt");
        titlesF = resourceWeighted("titulos_f.txt");
        bairroPrefixes = resourceWeighted("bairros_prefixos.txt");
        firstM = resourceLines("prenomes_m.txt");
        firstF = resourceLines("prenomes_f.txt");
        surnames = resourceLines("sobrenomes.txt");
        people = resourceLines("personalidades.txt");
        saints = resourceLines("santos.txt");
        nature = resourceLines("natureza.txt");
        places = resourceLines("lugares.txt");
        dates = resourceLines("datas.txt");
        ideas = resourceLines("abstratos.txt");
        districtNames = resourceLines("distritos.txt");
        districtTails = resourceLines("distritos_complementos.txt");
        commonBairros = resourceLines("bairros_comuns.txt");
        for (const QString &line : resourceLines("grandes_usuarios.txt")) {
            const QStringList p = line.split(QLatin1Char('|'));
            largeUsers << LargeUser{p[0], p.value(2, QStringLiteral("any"))};
            largeUserTotal += p.value(1, QStringLiteral("1")).toInt();
            largeUserCumulative << largeUserTotal;
        }
    }
    const LargeUser &pickLargeUser(Rng &rng) const {
        const int x = rng.below(largeUserTotal);
        const auto it = std::upper_bound(largeUserCumulative.begin(), largeUserCumulative.end(), x);
        return largeUsers[int(it - largeUserCumulative.begin())];
    }
};

// ---------------------------------------------------------------------------
// Names.

QString cepText(int radical, int suffix) {
    return QStringLiteral("%1%2")
        .arg(radical, 5, 10, QLatin1Char('0'))
        .arg(suffix, 3, 10, QLatin1Char('0'));
}
QString radicalText(int radical) {
    return QStringLiteral("%1").arg(radical, 5, 10, QLatin1Char('0'));
}
QString suffixText(int suffix) {
    return QStringLiteral("%1").arg(suffix, 3, 10, QLatin1Char('0'));
}

// "de São Paulo", "do Rio de Janeiro", "do Recife".
QString ofCity(const QString &city) {
    if (city.startsWith(QLatin1String("Rio ")) || city == QLatin1String("Recife") ||
        city == QLatin1String("Crato") || city == QLatin1String("Cabo de Santo Agostinho")) {
        return QStringLiteral("do ") + city;
    }
    return QStringLiteral("de ") + city;
}

// The article that goes with a state's name: "do Estado de São Paulo".
QString ofState(const QString &uf, const QString &name) {
    static const QSet<QString> de = {"AL", "GO", "MG", "MS", "MT", "PE",
                                     "RO", "RR", "SC", "SE", "SP"};
    static const QSet<QString> da = {"BA", "PB"};
    if (de.contains(uf)) return QStringLiteral("de ") + name;
    if (da.contains(uf)) return QStringLiteral("da ") + name;
    return QStringLiteral("do ") + name;
}

// Regional labour courts, by UF.
int labourRegion(const QString &uf) {
    static const QHash<QString, int> r = {
        {"RJ", 1},  {"SP", 2},  {"MG", 3},  {"RS", 4},  {"BA", 5},  {"PE", 6},  {"CE", 7},
        {"PA", 8},  {"AP", 8},  {"PR", 9},  {"DF", 10}, {"TO", 10}, {"AM", 11}, {"RR", 11},
        {"SC", 12}, {"PB", 13}, {"RO", 14}, {"AC", 14}, {"MA", 16}, {"ES", 17}, {"GO", 18},
        {"AL", 19}, {"SE", 20}, {"RN", 21}, {"PI", 22}, {"MT", 23}, {"MS", 24},
    };
    return r.value(uf, 1);
}

QString abbreviateBairro(QString name) {
    static const QList<QPair<QString, QString>> words = {
        {"Conjunto Habitacional", "Cj Hab"},
        {"Núcleo Habitacional", "Nc Hab"},
        {"Distrito Industrial", "Dist Ind"},
        {"Nossa Senhora", "N Sra"},
        {"Jardim", "Jd"},
        {"Vila", "Vl"},
        {"Parque", "Pq"},
        {"Residencial", "Res"},
        {"Conjunto", "Cj"},
        {"Loteamento", "Lot"},
        {"Chácara", "Ch"},
        {"Setor", "St"},
        {"Santa", "Sta"},
        {"Santo", "Sto"},
        {"São", "S"},
        {"Professor", "Prof"},
        {"Doutor", "Dr"},
        {"Presidente", "Pres"},
        {"Recanto", "Rec"},
    };
    static const QList<QPair<QRegularExpression, QString>> patterns = [] {
        QList<QPair<QRegularExpression, QString>> p;
        for (const auto &w : words) {
            p << qMakePair(QRegularExpression(QStringLiteral("(?<!\\w)%1(?!\\w)").arg(w.first),
                                              QRegularExpression::UseUnicodePropertiesOption),
                           w.second);
        }
        return p;
    }();
    for (const auto &p : patterns) {
        if (name.contains(p.first)) name.replace(p.first, p.second);
    }
    return name.left(36);
}

// ---------------------------------------------------------------------------
// Blocks of DF-style and other coded street names: "SQS 308 Bloco A".
struct NamePattern {
    QStringList tokens;  // literal, or prefix + '#'numbers / '@'letters
    QString bairro;      // neighbourhood the streets belong to, if any
};

QList<NamePattern> parsePatterns(const QString &text) {
    QList<NamePattern> out;
    for (const QString &p : text.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        NamePattern n;
        const int eq = p.indexOf(QLatin1Char('='));
        n.tokens = (eq < 0 ? p : p.left(eq)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (eq >= 0) n.bairro = p.mid(eq + 1).trimmed();
        out << n;
    }
    return out;
}

// Every value a '#1-40;101-110' or '@A-K' token stands for.
QStringList expandToken(const QString &token) {
    QStringList values;
    for (const QString &part : token.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList ends = part.split(QLatin1Char('-'));
        bool numeric = false;
        const int a = ends[0].toInt(&numeric);
        if (numeric) {
            const int b = ends.value(1, ends[0]).toInt();
            for (int i = a; i <= b; ++i) values << QString::number(i);
        } else {
            const QChar a0 = ends[0].at(0), b0 = ends.value(1, ends[0]).at(0);
            for (ushort c = a0.unicode(); c <= b0.unicode(); ++c) values << QString(QChar(c));
        }
    }
    return values;
}

// All names a pattern gives, in a fixed order.
QStringList expandPattern(const NamePattern &p) {
    QStringList names{QString()};
    for (const QString &token : p.tokens) {
        int at = token.indexOf(QLatin1Char('#'));
        if (at < 0) at = token.indexOf(QLatin1Char('@'));
        QStringList next;
        if (at < 0) {
            for (const QString &n : names)
                next << (n.isEmpty() ? token : n + QLatin1Char(' ') + token);
        } else {
            const QString prefix = token.left(at);
            for (const QString &n : names) {
                for (const QString &v : expandToken(token.mid(at + 1))) {
                    const QString piece = prefix + v;
                    next << (n.isEmpty() ? piece : n + QLatin1Char(' ') + piece);
                }
            }
        }
        names = next;
        if (names.size() > 200000) break;
    }
    return names;
}

// ---------------------------------------------------------------------------
// Profiles.

struct Profile {
    QString name;
    double capitalShare, otherShare;  // streets of the profile per national street
    int capitalMin, otherMin;
    bool full;
};

Profile profileFor(const QString &name) {
    if (name == QLatin1String("national")) return {name, 1.0, 1.0, 0, 0, true};
    if (name == QLatin1String("sample")) return {name, 0.25, 0.12, 1500, 25, false};
    if (name == QLatin1String("mini")) return {name, 0.02, 0.01, 60, 4, false};
    throw Error(QStringLiteral("Unknown profile %1 (sample, national or mini)").arg(name));
}

constexpr double kNationalStreets = 1100000;
constexpr double kBiggestCity = 60000;

// ---------------------------------------------------------------------------
// The rows as they are built.

struct Locality {
    int id = 0;
    QString uf, name, tipo, nosub;
    int situacao = 0;
    int sub = 0;
    QString cep;                   // plain, or empty for none
    QList<QPair<int, int>> faixa;  // radical runs, suffix 000 to 999
};

struct Bairro {
    int id = 0;
    QString name;
    double weight = 1;
    QList<QPair<int, int>> pinned;  // radical runs given for it
    // CEP positions of the bairro's ranges, as (radical, first, last suffix).
    struct Unit {
        int radical, first, last;
    };
    QList<QList<Unit>> chunks;
    int streets = 0;
};

// Part of a neighbourhood's streets whose CEP range is laid in one piece.
struct RangeChunk {
    int bairro;  // index in the city's neighbourhoods
    int streets;
};

// A street an anchor puts at its real CEP.
struct PlacedStreet {
    int bairro;  // index in the city's neighbourhoods
    QString tipo, no, cep;
};

// A street CEP's radical and suffix as one number, for sets of used CEPs.
int streetCepKey(int radical, int suffix) {
    return radical * 1000 + suffix;
}

struct Street {
    int id, loc, baiIni, baiFim;
    QString uf, nome, tipo, no, status, cep;
};

struct SimpleRow {
    QVariantList values;
};

struct CityPlan {
    int locIndex = -1;
    QString uf, name;
    double population = 20;
    bool capital = false, pinned = false;
    QList<QPair<int, int>> runs;  // the city's radical block
    int reserved = 0;             // radicals at the end kept for its districts
    int nationalStreets = 0;
    int streets = 0;
    QString patterns;  // coded street names (DF and the like)
    double patternShare = 0;
    QStringList realBairros;  // real names, with "Name=radicals" for pinned
};

// A street named for a neighbourhood, before it has its CEP.
struct NamedStreet {
    QString tipo, no, nome, status;
};

// A street row, as the rows that stand on it see it.
struct StreetRef {
    int id, bairroIndex, cepKey;
    QString tipo, no, nome;
};

// The coded names of a city: each pattern's names, shuffled once and taken
// from the end.
struct CodedNames {
    QList<NamePattern> patterns;
    QList<QStringList> names;

    // A coded name for a street of the neighbourhood, from the patterns meant
    // for it when there are any; false when none is left.
    bool take(Rng &r, const QString &bairro, NamedStreet &s) {
        QList<int> candidates;
        for (int p = 0; p < patterns.size(); ++p) {
            if (!names[p].isEmpty() &&
                (patterns[p].bairro.isEmpty() || patterns[p].bairro == bairro))
                candidates << p;
        }
        QList<int> own;
        for (int p : candidates) {
            if (patterns[p].bairro == bairro) own << p;
        }
        if (!own.isEmpty()) candidates = own;
        if (candidates.isEmpty()) return false;
        const int p = r.pick(candidates);
        s.nome = names[p].takeLast();
        static const QSet<QString> typeWords = {"Quadra",  "Rua",        "Conjunto",
                                                "Chácara", "Condomínio", "Avenida"};
        const QString first = s.nome.section(QLatin1Char(' '), 0, 0);
        if (typeWords.contains(first) && s.nome.contains(QLatin1Char(' '))) {
            s.tipo = first;
            s.no = s.nome.section(QLatin1Char(' '), 1);
            s.status = QStringLiteral("S");
        } else {
            s.tipo = QStringLiteral("Quadra");
            s.no = s.nome;
            s.status = QStringLiteral("N");
        }
        return true;
    }
};

// Whether a generated name may be given in this neighbourhood: letters and
// numbers repeat across neighbourhoods, common names often, people's names
// hardly ever; never twice in one. "early": the neighbourhood is still far
// from giving up on fresh names.
bool mayRepeat(Rng &r, const NamedStreet &s, bool common, const QSet<QString> &here,
               const QSet<QString> &cityNames, bool early) {
    static const QRegularExpression plainName(QStringLiteral("^([A-Z]|[A-Z]-?\\d+|\\d+)$"));
    const bool plain = plainName.match(s.no).hasMatch();
    if (here.contains(s.nome)) return false;
    return !(!plain && cityNames.contains(s.nome) && early && !(common && r.chance(0.6)));
}

// A municipality of a UF while its CEP block is planned.
struct Muni {
    QString name;
    int ibge = 0;
    CityPlan plan;
    bool coded = false;
    int situacao = 0;
    struct Sub {
        QString name, tipo;
        int situacao = 0;
    };
    QList<Sub> subs;
    int ownSubs() const {
        int n = 0;
        for (const Sub &s : subs) n += s.situacao == 0 ? 1 : 0;
        return n;
    }
    int need = 1;
    QList<QPair<int, int>> block;  // radical runs
    QList<QPair<int, int>> faixa;
};

// What the steps that plan one UF share.
struct UfPlan {
    QString uf;
    std::vector<int> radicals;  // the UF's radicals in order; positions index this list
    std::vector<char> inUf = std::vector<char>(100000, 0);
    bool regions = false;  // the DF: its regions stand for municipalities
    QList<Muni> munis;
    int density = 60;     // national streets per radical of a block
    int freeCount = 0;    // radicals left once the pinned blocks are taken
    int align = 1;        // blocks start on a multiple of this
    int slack = 0;        // free radicals beyond the blocks' needs
    int toPlace = 0;      // blocks not yet placed
    size_t pos = 0;       // where the next block is looked for
    QList<int> extended;  // municipalities given a second block
    int extension = 2;    // the size of a second block
};

// What the steps that build one city share: its plan, its one random stream
// (the steps draw from it in the order they run, so that order is part of the
// output), and what each step leaves for the ones after it.
struct CityBuild {
    CityBuild(CityPlan &plan, const Locality &locality, Rng stream)
        : city(plan), loc(locality), r(stream), uf(plan.uf) {}

    CityPlan &city;
    const Locality &loc;
    Rng r;
    const QString uf;  // one shared copy for every row
    std::vector<int> streetRadicals;
    int streetCount = 1;
    QList<Bairro> bairros;
    QList<QStringList> anchors;  // the anchor records of the city
    QSet<int> usedStreetCeps;    // street CEP keys given out
    QList<PlacedStreet> anchorStreets;
    QList<QList<NamedStreet>> named;  // per neighbourhood, in the order made
    QList<QList<int>> cepsOfBairro;   // per neighbourhood, the CEP keys for its named streets
    QList<StreetRef> refs;            // the city's street rows, in the order written
    QList<QList<int>> refsOfBairro;   // per neighbourhood, indexes in refs
    // Large users, units and community boxes: the next suffix to try in
    // each radical of their band, and the band CEP keys given out.
    QHash<int, int> nextGruSuffix, nextUopSuffix, nextCpcSuffix;
    QSet<int> usedBandCeps;
    QSet<QString> gruNames;
    int nextBox = 1;  // the first PO box number of the city's next unit
};

class Synth {
public:
    Synth(const SynthOptions &options)
        : m_options(options), m_profile(profileFor(options.profile)) {}

    PlainData run();

private:
    void progress(const QString &line) {
        if (m_options.progress) m_options.progress(line);
    }
    Rng rng(const QString &stream) const { return Rng(m_options.seed, stream); }

    void planUf(const QString &uf, const QList<QPair<int, int>> &ufRuns,
                const QList<QStringList> &municipios);
    void addMunicipalities(UfPlan &up, const QList<QStringList> &municipios);
    Muni municipality(const QString &uf, const QStringList &row,
                      const QHash<QString, QStringList> &pinned);
    void addDistricts(Rng &r, Muni &m);
    QString districtName(Rng &r, const QSet<QString> &taken);
    void computeNeeds(UfPlan &up);
    void reservePinnedBlocks(UfPlan &up);
    void chooseAlignment(UfPlan &up);
    void chooseExtensions(UfPlan &up);
    bool blockFitsAt(const UfPlan &up, size_t p, int size) const;
    void placeBlock(UfPlan &up, Muni &m);
    void placeSecondBlocks(UfPlan &up);
    void addLocalities(const UfPlan &up, const Muni &m);
    void readInputs(QHash<QString, QList<QStringList>> &municipiosByUf);
    void planUfs(const QHash<QString, QList<QStringList>> &municipiosByUf);
    void countStreets();
    void buildCities();
    void addSettlementBoxes();
    void addLocalityTables(PlainData &data) const;
    void addRowTables(PlainData &data);
    void addListTables(PlainData &data) const;
    void buildCity(CityPlan &city);
    QList<Bairro> cityBairros(Rng &r, const CityPlan &city, const Locality &loc, int streetCount);
    void shareStreets(Rng &r, QList<Bairro> &bairros, int streetCount);
    void layRanges(Rng &r, const CityPlan &city, const std::vector<int> &streetRadicals,
                   QList<Bairro> &bairros);
    QSet<int> pinRanges(const CityPlan &city, const std::vector<int> &streetRadicals,
                        QList<Bairro> &bairros);
    QList<RangeChunk> orderChunks(Rng &r, const QList<Bairro> &bairros);
    void shareUnits(const CityPlan &city, const std::vector<int> &pool,
                    const QList<RangeChunk> &chunks, QList<Bairro> &bairros);
    void addBairroRanges(const QList<Bairro> &bairros);
    void placeAnchorStreets(const QList<QStringList> &anchors, QList<Bairro> &bairros,
                            QSet<int> &usedStreetCeps, QList<PlacedStreet> &anchorStreets);
    void nameStreets(CityBuild &cb);
    void nameBairroStreets(CityBuild &cb, CodedNames &coded, QSet<QString> &cityNames, int bi);
    void spreadStreetCeps(CityBuild &cb);
    void addAnchorStreetRows(CityBuild &cb);
    void addNamedStreetRows(CityBuild &cb);
    void prepareBands(CityBuild &cb);
    int bandCep(CityBuild &cb, QHash<int, int> &next, const SuffixBand &band, int radical);
    QString address(CityBuild &cb, const StreetRef &s);
    const StreetRef &streetIn(CityBuild &cb, int bairroIndex);
    void addGru(CityBuild &cb, const QString &name, const StreetRef &s, const QString &where,
                int fixedCep);
    void addAnchorLargeUsers(CityBuild &cb);
    void addPublicLargeUsers(CityBuild &cb);
    void addCapitalLargeUsers(CityBuild &cb);
    void addListedLargeUsers(CityBuild &cb);
    bool addUnit(CityBuild &cb, const QString &name, const StreetRef &s, bool boxes, int ranges,
                 int size);
    void addUnits(CityBuild &cb);
    void addCpcRanges(CityBuild &cb, int id);
    void addAnchorCommunityBoxes(CityBuild &cb);
    void addCommunityBoxes(CityBuild &cb);
    QString streetName(Rng &r, const CityPlan &city, QString &tipo, QString &status, bool &common);
    QString personName(Rng &r);
    QString bairroName(Rng &r, const CityPlan &city);

    const SynthOptions &m_options;
    Profile m_profile;
    Lists m_lists;
    QHash<QString, QStringList> m_municipiosByUf;  // names, for streets named after towns
    QHash<QString, QStringList> m_realBairros;     // "UF|City" -> names
    QHash<QString, QList<QStringList>> m_anchors;  // "UF|City" -> anchor records

    QList<Locality> m_locs;
    QList<CityPlan> m_cities;
    QList<QVariantList> m_bairros, m_streets, m_grus, m_uops, m_faixaUop, m_cpcs, m_faixaCpc,
        m_faixaBairro;
    int m_nextBairro = 1, m_nextStreet = 1, m_nextGru = 1, m_nextUop = 1, m_nextCpc = 1;
    QSet<QString> m_usedTypes;
    // Radicals already given out, over the whole country.
    std::vector<char> m_usedRadical = std::vector<char>(100000, 0);
};

// ---------------------------------------------------------------------------

QString Synth::personName(Rng &r) {
    const bool woman = r.chance(0.28);
    QString name = woman ? r.pick(m_lists.firstF) : r.pick(m_lists.firstM);
    if (r.chance(0.25))
        name += QLatin1Char(' ') + (woman ? r.pick(m_lists.firstF) : r.pick(m_lists.firstM));
    const double c = r.unit();
    if (c < 0.18)
        name += QStringLiteral(" de ") + r.pick(m_lists.surnames);
    else if (c < 0.25)
        name += QStringLiteral(" dos Santos");
    else
        name += QLatin1Char(' ') + r.pick(m_lists.surnames);
    if (r.chance(0.22)) name += QLatin1Char(' ') + r.pick(m_lists.surnames);
    if (r.chance(0.45)) {
        const QString title = woman ? m_lists.titlesF.pick(r) : m_lists.titlesM.pick(r);
        name = title + QLatin1Char(' ') + name;
    }
    return name;
}

// One street: its type, its name without the type, and whether the type is
// part of the name as shown.
QString Synth::streetName(Rng &r, const CityPlan &city, QString &tipo, QString &status,
                          bool &common) {
    // "common": a name that many streets of one big city carry (a saint, a
    // tree, a date), as opposed to a person's name.
    common = true;
    status = QStringLiteral("S");
    tipo = m_lists.types.pick(r);
    if (city.uf == QLatin1String("SC") && r.chance(0.12)) tipo = QStringLiteral("Servidão");
    const bool goiania = city.name == QStringLiteral("Goiânia") && city.uf == QLatin1String("GO");
    const double numbered = goiania ? 0.45 : 0.05;
    double c = r.unit();
    if (c < numbered) {
        if (goiania) {
            static const QStringList prefixes = {"", "", "T-", "C-", "R-", "S-", "F-", "K-"};
            const QString p = r.pick(prefixes);
            return p + QString::number(r.range(1, p.isEmpty() ? 300 : 80));
        }
        return QString::number(r.chance(0.7) ? r.range(1, 40) : r.range(41, 160));
    }
    if (r.chance(0.03)) {
        // Streets of new developments named by a single letter: mostly the first ones.
        static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVXZ");
        return QString(letters[r.below(r.chance(0.7) ? 10 : int(letters.size()))]);
    }
    if (tipo == QLatin1String("Rodovia")) {
        if (r.chance(0.5)) return r.pick(m_lists.people);
        const int number = r.range(1, 499);
        const QString road = r.chance(0.5) ? QStringLiteral("BR-") : city.uf + QLatin1Char('-');
        return road + QStringLiteral("%1").arg(number, 3, 10, QLatin1Char('0'));
    }
    c = r.unit();
    if (c < 0.40) {
        common = false;
        return personName(r);
    }
    if (c < 0.53) return r.pick(m_lists.people);
    if (c < 0.61) return r.pick(m_lists.saints);
    if (c < 0.72) return r.pick(m_lists.nature);
    if (c < 0.79) return r.pick(m_lists.places);
    if (c < 0.86) return r.pick(m_municipiosByUf[city.uf]);
    if (c < 0.90) return r.pick(m_lists.dates);
    return r.pick(m_lists.ideas);
}

QString Synth::bairroName(Rng &r, const CityPlan &city) {
    if (r.chance(0.25)) return r.pick(m_lists.commonBairros);
    QString prefix = m_lists.bairroPrefixes.pick(r);
    if ((city.uf == QLatin1String("GO") || city.uf == QLatin1String("TO")) && r.chance(0.4)) {
        prefix = QStringLiteral("Setor");
    }
    const double c = r.unit();
    QString rest;
    if (c < 0.30)
        rest = r.chance(0.5) ? r.pick(m_lists.surnames)
                             : (r.chance(0.5) ? r.pick(m_lists.firstF) : r.pick(m_lists.firstM));
    else if (c < 0.45)
        rest = r.pick(m_lists.saints);
    else if (c < 0.62)
        rest = r.pick(m_lists.nature);
    else if (c < 0.77)
        rest = r.pick(m_lists.places);
    else if (c < 0.87)
        rest = r.pick(m_lists.ideas);
    else
        rest = r.pick(m_lists.people);
    QString name = prefix + QLatin1Char(' ') + rest;
    if (r.chance(0.06)) name += r.chance(0.7) ? QStringLiteral(" II") : QStringLiteral(" III");
    return name;
}

// ---------------------------------------------------------------------------
// Localities and CEP blocks of one UF.

// Street counts at national scale, before the country-wide scaling.
int nationalStreetsFor(double population) {
    const double scale = kBiggestCity / std::pow(12300.0, 0.8);
    return int(std::lround(scale * std::pow(population, 0.8)));
}

int roundUp(int n, int step) {
    return (n + step - 1) / step * step;
}

void Synth::planUf(const QString &uf, const QList<QPair<int, int>> &ufRuns,
                   const QList<QStringList> &municipios) {
    UfPlan up;
    up.uf = uf;
    for (const auto &run : ufRuns) {
        for (int r = run.first; r <= run.second; ++r) up.radicals.push_back(r);
    }
    for (int r : up.radicals) up.inUf[r] = 1;
    addMunicipalities(up, municipios);
    reservePinnedBlocks(up);
    chooseAlignment(up);
    chooseExtensions(up);
    for (Muni &m : up.munis) {
        if (!m.plan.pinned) placeBlock(up, m);
    }
    placeSecondBlocks(up);
    for (const Muni &m : up.munis) addLocalities(up, m);
}

// The UF's municipalities with their districts; the DF's regions instead,
// and big cities with their real blocks.
void Synth::addMunicipalities(UfPlan &up, const QList<QStringList> &municipios) {
    const QString &uf = up.uf;
    QHash<QString, QStringList> pinned;
    for (const QStringList &c : resourceCsv("cidades.csv")) {
        if (c[0] == uf) pinned.insert(c[1], c);
    }
    QList<QStringList> regions;
    if (uf == QLatin1String("DF")) regions = resourceCsv("df_regioes.csv");
    up.regions = !regions.isEmpty();
    for (const QStringList &r : regions) {
        Muni m;
        m.name = r[0];
        m.coded = true;
        m.situacao = 1;
        m.plan.uf = uf;
        m.plan.name = r[0];
        m.plan.population = r[2].toDouble();
        m.plan.capital = r[1] == QLatin1String("M");
        m.plan.pinned = true;
        m.plan.runs = parseRuns(r[3]);
        m.plan.realBairros = r[4].split(QLatin1Char(';'), Qt::SkipEmptyParts);
        m.plan.patterns = r[5];
        // Brasília's addresses are almost all coded; the regions mix them
        // with named streets.
        m.plan.patternShare = m.plan.capital ? 0.85 : 0.6;
        m.plan.nationalStreets = nationalStreetsFor(m.plan.population);
        m.block = m.plan.runs;
        m.faixa = m.plan.runs;
        up.munis << m;
    }
    if (up.regions) return;  // the DF's one municipality is Brasília, above
    for (const QStringList &row : municipios) up.munis << municipality(uf, row, pinned);
}

Muni Synth::municipality(const QString &uf, const QStringList &row,
                         const QHash<QString, QStringList> &pinned) {
    Muni m;
    m.ibge = row[0].toInt();
    m.name = row[2];
    m.plan.uf = uf;
    m.plan.name = m.name;
    Rng r = rng(QStringLiteral("municipio|") + row[0]);
    if (pinned.contains(m.name)) {
        const QStringList c = pinned.value(m.name);
        m.coded = true;
        m.plan.pinned = true;
        m.plan.population = c[2].toDouble();
        m.plan.capital = c[3] == QLatin1String("1");
        m.plan.runs = parseRuns(c[4]);
        m.block = m.plan.runs;
        m.faixa = m.plan.runs;
    } else if (r.chance(0.10)) {
        m.coded = true;
        const double u = r.unit();
        m.plan.population = 20 + 80 * u * u;
    }
    m.situacao = m.coded ? 1 : (r.chance(0.02) ? 3 : 0);
    if (m.coded) m.plan.nationalStreets = nationalStreetsFor(m.plan.population);
    m.plan.realBairros = m_realBairros.value(uf + QLatin1Char('|') + m.name);
    addDistricts(r, m);
    return m;
}

// Districts and settlements of a municipality.
void Synth::addDistricts(Rng &r, Muni &m) {
    const double d = r.unit();
    int subs = d < 0.50 ? 0 : d < 0.74 ? 1 : d < 0.87 ? 2 : d < 0.94 ? 3 : d < 0.98 ? 4 : 5;
    if (m.plan.capital) subs = std::min(subs, 2);
    QSet<QString> taken{m.name};
    for (int i = 0; i < subs; ++i) {
        const QString name = districtName(r, taken);
        if (taken.contains(name)) continue;
        taken.insert(name);
        Muni::Sub s;
        s.name = name;
        s.tipo = r.chance(0.9) ? QStringLiteral("D") : QStringLiteral("P");
        s.situacao = (m.coded && s.tipo == QLatin1String("D") && r.chance(0.45)) ? 2 : 0;
        m.subs << s;
    }
}

// A district's name, a few tries at one not taken (the last try may be).
QString Synth::districtName(Rng &r, const QSet<QString> &taken) {
    QString name;
    for (int attempt = 0; attempt < 8 && (name.isEmpty() || taken.contains(name)); ++attempt) {
        const double c = r.unit();
        if (c < 0.55) {
            name = r.pick(m_lists.districtNames);
        } else if (c < 0.80) {
            const QString &tail = r.pick(m_lists.districtTails);
            const QString &first = r.pick(m_lists.districtNames);
            name = first + QLatin1Char(' ') + tail;
        } else {
            // "São José do Cedro", "Santa Rita das Palmeiras".
            static const QRegularExpression usable(
                QStringLiteral("^(São|Santa|Santo|Bom Jesus|Divino) "));
            QString saint = r.pick(m_lists.saints);
            if (!usable.match(saint).hasMatch()) saint = QStringLiteral("São José");
            const QString place = r.pick(m_lists.districtNames);
            if (place.contains(QLatin1Char('\''))) continue;
            QString of = QStringLiteral(" do ");
            if (place.endsWith(QLatin1String("as")))
                of = QStringLiteral(" das ");
            else if (place.endsWith(QLatin1Char('s')))
                of = QStringLiteral(" dos ");
            else if (place.endsWith(QLatin1Char('a')))
                of = QStringLiteral(" da ");
            name = saint + of + place;
        }
    }
    return name;
}

// How many radicals each block needs; denser streets where the UF's space
// is small.
void Synth::computeNeeds(UfPlan &up) {
    for (Muni &m : up.munis) {
        if (m.plan.pinned) continue;
        m.need = (m.coded ? int(std::ceil(m.plan.nationalStreets / double(up.density))) : 1) +
                 m.ownSubs();
    }
}

// The pinned blocks are taken first; what is left is the free space.
void Synth::reservePinnedBlocks(UfPlan &up) {
    computeNeeds(up);
    for (Muni &m : up.munis) {
        if (!m.plan.pinned) continue;
        for (const auto &run : m.block) {
            for (int r = run.first; r <= run.second; ++r) {
                if (m_usedRadical[r] || !up.inUf[r]) {
                    throw Error(
                        QStringLiteral("Sample data: radical %1 of %2 is outside %3 or taken")
                            .arg(r)
                            .arg(m.name, up.uf));
                }
                m_usedRadical[r] = 1;
            }
        }
    }
    up.freeCount = 0;
    for (int r : up.radicals) up.freeCount += m_usedRadical[r] ? 0 : 1;
}

// Blocks aligned on 10, 5, 2 or 1 radicals, the widest that fits: small
// towns then get radicals ending in 0 or 5, as real ones mostly do.
void Synth::chooseAlignment(UfPlan &up) {
    for (;;) {
        for (int s : {10, 5, 2, 1}) {
            int total = 0;
            for (const Muni &m : up.munis) total += m.plan.pinned ? 0 : roundUp(m.need, s);
            if (total <= up.freeCount) {
                up.align = s;
                return;
            }
        }
        if (up.density < 900) {
            up.density = std::min(900, up.density * 3);
            computeNeeds(up);
            continue;
        }
        // Too many districts for the UF's space: drop one with its own CEP.
        bool dropped = false;
        for (int i = int(up.munis.size()) - 1; i >= 0 && !dropped; --i) {
            Muni &m = up.munis[i];
            for (int s = int(m.subs.size()) - 1; s >= 0; --s) {
                if (m.subs[s].situacao == 0) {
                    m.subs.removeAt(s);
                    --m.need;
                    dropped = true;
                    break;
                }
            }
        }
        if (!dropped) {
            throw Error(
                QStringLiteral("Sample data: the CEP ranges of %1 are too small").arg(up.uf));
        }
    }
}

// The space left over, and the cities that grew past their first block and
// were given a second one, at the far end of the UF's space: their CEP
// ranges come in two runs.
void Synth::chooseExtensions(UfPlan &up) {
    int totalNeed = 0;
    up.toPlace = 0;
    for (const Muni &m : up.munis) {
        if (!m.plan.pinned) {
            totalNeed += roundUp(m.need, up.align);
            ++up.toPlace;
        }
    }
    up.slack = up.freeCount - totalNeed;
    up.extension = std::max(up.align, 2);
    for (int i = 0; i < up.munis.size(); ++i) {
        const Muni &m = up.munis[i];
        Rng r = rng(QStringLiteral("extensao|") + up.uf + QLatin1Char('|') + m.name);
        if (!m.plan.pinned && m.coded && r.chance(0.2) && up.slack >= 4 * up.extension) {
            up.extended << i;
            up.slack -= up.extension;
        }
    }
}

// Whether size free consecutive radicals start at position p, aligned.
bool Synth::blockFitsAt(const UfPlan &up, size_t p, int size) const {
    const std::vector<int> &radicals = up.radicals;
    if (p + size > radicals.size() || radicals[p] % up.align != 0) return false;
    for (int i = 0; i < size; ++i) {
        if (m_usedRadical[radicals[p + i]] ||
            (i > 0 && radicals[p + i] != radicals[p + i - 1] + 1)) {
            return false;
        }
    }
    return true;
}

// A municipality's block, in order after the last one, spread over the free
// space; the space up to the next block belongs to the town's range.
void Synth::placeBlock(UfPlan &up, Muni &m) {
    const std::vector<int> &radicals = up.radicals;
    const int size = roundUp(m.need, up.align);
    const int gap = up.toPlace > 0 ? (up.slack / up.toPlace) / up.align * up.align : 0;
    // First aligned position from pos with size free consecutive radicals.
    size_t p = up.pos;
    while (p < radicals.size() && !blockFitsAt(up, p, size)) ++p;
    if (p >= radicals.size()) {
        p = 0;
        while (p < radicals.size() && !blockFitsAt(up, p, size)) ++p;
    }
    if (p < radicals.size()) {
        m.block << qMakePair(radicals[p], radicals[p] + size - 1);
        for (int i = 0; i < size; ++i) m_usedRadical[radicals[p + i]] = 1;
        int end = radicals[p] + size - 1;
        size_t q = p + size;
        int extra = 0;
        while (extra < gap && q < radicals.size() && !m_usedRadical[radicals[q]] &&
               radicals[q] == end + 1) {
            m_usedRadical[radicals[q]] = 1;
            end = radicals[q];
            ++q;
            ++extra;
        }
        up.slack -= extra;
        m.faixa << qMakePair(radicals[p], end);
        up.pos = q;
    } else {
        // Fragmented space: take free radicals one by one.
        int got = 0;
        for (size_t i = 0; i < radicals.size() && got < size; ++i) {
            if (m_usedRadical[radicals[i]]) continue;
            m_usedRadical[radicals[i]] = 1;
            if (!m.block.isEmpty() && m.block.last().second + 1 == radicals[i]) {
                m.block.last().second = radicals[i];
            } else {
                m.block << qMakePair(radicals[i], radicals[i]);
            }
            ++got;
        }
        if (got < size)
            throw Error(QStringLiteral("Sample data: no room for %1 in %2").arg(m.name, up.uf));
        m.faixa = m.block;
    }
    --up.toPlace;
}

// The second blocks, from the top of the UF's space down.
void Synth::placeSecondBlocks(UfPlan &up) {
    const std::vector<int> &radicals = up.radicals;
    const int extension = up.extension;
    size_t top = radicals.size();
    for (int i : up.extended) {
        Muni &m = up.munis[i];
        while (top >= size_t(extension)) {
            const size_t p = top - extension;
            bool ok = radicals[p] % up.align == 0;
            for (int k = 0; ok && k < extension; ++k) {
                ok = !m_usedRadical[radicals[p + k]] &&
                     (k == 0 || radicals[p + k] == radicals[p + k - 1] + 1);
            }
            top = p;
            if (!ok) continue;
            for (int k = 0; k < extension; ++k) m_usedRadical[radicals[p + k]] = 1;
            const QPair<int, int> run(radicals[p], radicals[p] + extension - 1);
            m.block << run;
            m.faixa << run;
            break;
        }
    }
}

// A municipality's locality followed by its districts', and its city plan
// when it has CEPs per street.
void Synth::addLocalities(const UfPlan &up, const Muni &m) {
    std::vector<int> blockRadicals;
    for (const auto &run : m.block) {
        for (int r = run.first; r <= run.second; ++r) blockRadicals.push_back(r);
    }
    const int own = m.ownSubs();
    Locality loc;
    loc.id = int(m_locs.size()) + 1;
    loc.uf = up.uf;
    loc.name = m.name;
    loc.tipo = !up.regions || m.plan.capital ? QStringLiteral("M") : QStringLiteral("R");
    loc.situacao = m.situacao;
    loc.faixa = m.faixa.mid(0, 2);
    if (!m.coded) loc.cep = cepText(blockRadicals[0], 0);
    const int parentIndex = int(m_locs.size());
    m_locs << loc;
    // A district with its own CEP takes a radical of the town's block: the
    // ones after the town's own, or the last ones of a coded city's block.
    int nextOwn = m.coded ? int(blockRadicals.size()) - own : 1;
    for (const Muni::Sub &s : m.subs) {
        Locality d;
        d.id = int(m_locs.size()) + 1;
        d.uf = up.uf;
        d.name = s.name;
        d.tipo = s.tipo;
        d.situacao = s.situacao;
        d.sub = loc.id;
        d.nosub = m.name;
        if (s.situacao == 0) {
            const int r = blockRadicals[nextOwn++];
            d.cep = cepText(r, 0);
            if (s.tipo == QLatin1String("D")) d.faixa << qMakePair(r, r);
        }
        m_locs << d;
    }
    if (!m.coded) return;
    CityPlan plan = m.plan;
    plan.locIndex = parentIndex;
    plan.runs.clear();
    // The street radicals: the block less the districts' radicals.
    const int streetsEnd = int(blockRadicals.size()) - own;
    for (int i = 0; i < streetsEnd; ++i) {
        const int r = blockRadicals[i];
        if (!plan.runs.isEmpty() && plan.runs.last().second + 1 == r)
            plan.runs.last().second = r;
        else
            plan.runs << qMakePair(r, r);
    }
    for (const Muni::Sub &s : m.subs) {
        if (s.situacao == 2) plan.realBairros << s.name;  // its area is a neighbourhood here
    }
    m_cities << plan;
}

// ---------------------------------------------------------------------------
// Neighbourhoods, streets, large users, units and community boxes of a city.

// The city's neighbourhoods: the real ones first (pinned ranges kept),
// generated ones spread among them, each with its weight and its row. The
// DF's sectors are all given: none is made up.
QList<Bairro> Synth::cityBairros(Rng &r, const CityPlan &city, const Locality &loc,
                                 int streetCount) {
    const QString &uf = city.uf;
    int bairroCount = std::max(3, int(std::lround(streetCount / 22.0)));
    if (uf == QLatin1String("DF")) bairroCount = int(city.realBairros.size());
    QList<Bairro> bairros;
    QSet<QString> names;
    QList<Bairro> real;
    for (const QString &entry : city.realBairros) {
        Bairro b;
        const int eq = entry.indexOf(QLatin1Char('='));
        b.name = eq < 0 ? entry : entry.left(eq);
        if (eq >= 0) b.pinned = parseRuns(entry.mid(eq + 1));
        if (names.contains(b.name)) continue;
        names.insert(b.name);
        real << b;
    }
    if (!names.contains(QStringLiteral("Centro")) && city.patterns.isEmpty() &&
        !names.contains(QStringLiteral("Setor Central")) &&
        !names.contains(QStringLiteral("Centro Histórico"))) {
        Bairro centro;
        centro.name = QStringLiteral("Centro");
        names.insert(centro.name);
        real.prepend(centro);
    }
    // Keep the pinned ones and as many others as the size allows.
    QList<Bairro> keep;
    int unpinnedRoom = std::max(
        1, bairroCount - int(std::count_if(real.begin(), real.end(),
                                           [](const Bairro &b) { return !b.pinned.isEmpty(); })));
    for (const Bairro &b : real) {
        if (!b.pinned.isEmpty())
            keep << b;
        else if (unpinnedRoom > 0) {
            keep << b;
            --unpinnedRoom;
        } else {
            names.remove(b.name);
        }
    }
    bairros = keep;
    int guard = 0;
    while (bairros.size() < bairroCount && guard++ < bairroCount * 20) {
        Bairro b;
        b.name = bairroName(r, city);
        if (names.contains(b.name)) continue;
        names.insert(b.name);
        // Generated ones go anywhere after the first (the centre stays first).
        if (bairros.isEmpty())
            bairros << b;
        else
            bairros.insert(1 + r.below(int(bairros.size())), b);
    }
    for (Bairro &b : bairros) {
        const double u = r.unit();
        b.weight = 0.3 + 3.0 * u * u * u;
        if (b.name == QLatin1String("Centro")) b.weight = 2.5;
        if (uf == QLatin1String("DF")) {
            // A sector is as big as its coded addresses say: the Asa Sul
            // with its superquadras, a small one with a few lots.
            b.weight = 0.5 + u;
            for (const NamePattern &p : parsePatterns(city.patterns)) {
                if (p.bairro == b.name) b.weight += expandPattern(p).size() / 50.0;
            }
        }
        b.id = m_nextBairro++;
        m_bairros << QVariantList{b.id, uf, loc.id, b.name, abbreviateBairro(b.name)};
    }
    return bairros;
}

// Streets per neighbourhood by weight, at least one each.
void Synth::shareStreets(Rng &r, QList<Bairro> &bairros, int streetCount) {
    double weightSum = 0;
    for (const Bairro &b : bairros) weightSum += b.weight;
    int assigned = 0;
    for (Bairro &b : bairros) {
        b.streets = std::max(1, int(streetCount * b.weight / weightSum));
        assigned += b.streets;
    }
    while (assigned < streetCount) {
        bairros[r.below(int(bairros.size()))].streets++;
        ++assigned;
    }
}

// CEP ranges: pinned neighbourhoods take their radicals; the others are
// laid over the rest in chunks, some split in two or three so that their
// ranges interleave with a neighbour's.
void Synth::layRanges(Rng &r, const CityPlan &city, const std::vector<int> &streetRadicals,
                      QList<Bairro> &bairros) {
    const QSet<int> pinnedRadicals = pinRanges(city, streetRadicals, bairros);
    std::vector<int> pool;
    for (int x : streetRadicals) {
        if (!pinnedRadicals.contains(x)) pool.push_back(x);
    }
    const QList<RangeChunk> chunks = orderChunks(r, bairros);
    shareUnits(city, pool, chunks, bairros);
}

// The pinned neighbourhoods' ranges: whole radicals, each one of the city's.
QSet<int> Synth::pinRanges(const CityPlan &city, const std::vector<int> &streetRadicals,
                           QList<Bairro> &bairros) {
    QSet<int> pinnedRadicals;
    for (Bairro &b : bairros) {
        QList<Bairro::Unit> units;
        for (const auto &run : b.pinned) {
            for (int x = run.first; x <= run.second; ++x) {
                if (std::find(streetRadicals.begin(), streetRadicals.end(), x) ==
                    streetRadicals.end()) {
                    throw Error(
                        QStringLiteral("Sample data: %1 radical %2 is not a street radical of %3")
                            .arg(b.name)
                            .arg(x)
                            .arg(city.name));
                }
                pinnedRadicals.insert(x);
                units << Bairro::Unit{x, 0, 899};
            }
        }
        if (!units.isEmpty()) b.chunks << units;
    }
    return pinnedRadicals;
}

// The other neighbourhoods' chunks in the order they are laid: a later part
// of a neighbourhood after its next neighbour or two.
QList<RangeChunk> Synth::orderChunks(Rng &r, const QList<Bairro> &bairros) {
    QList<RangeChunk> chunks;
    QList<RangeChunk> deferred;
    for (int i = 0; i < bairros.size(); ++i) {
        if (!bairros[i].pinned.isEmpty()) continue;
        const int n = bairros[i].streets;
        const double c = r.unit();
        const int parts = (n >= 6 && c < 0.05) ? 3 : (n >= 4 && c < 0.15) ? 2 : 1;
        int left = n;
        for (int p = 0; p < parts; ++p) {
            const int take = p == parts - 1 ? left : n / parts;
            left -= take;
            if (p == 0)
                chunks << RangeChunk{i, take};
            else
                deferred << RangeChunk{i, take};
        }
        // A later part of a neighbourhood comes after its next neighbour or two.
        for (int d = int(deferred.size()) - 1; d >= 0; --d) {
            if (deferred[d].bairro < i - r.below(2)) {
                chunks << deferred[d];
                deferred.removeAt(d);
            }
        }
    }
    chunks += deferred;
    return chunks;
}

// Granularity: whole radicals when there are enough, else blocks of 100
// or 10 suffixes; units per chunk by street count.
void Synth::shareUnits(const CityPlan &city, const std::vector<int> &pool,
                       const QList<RangeChunk> &chunks, QList<Bairro> &bairros) {
    int unitSize = 900;
    if (int(pool.size()) < chunks.size())
        unitSize = qsizetype(pool.size()) * 9 >= chunks.size() ? 100 : 10;
    std::vector<Bairro::Unit> units;
    for (int x : pool) {
        for (int s = 0; s < 900; s += unitSize) units.push_back({x, s, s + unitSize - 1});
    }
    if (!chunks.isEmpty() && int(units.size()) < chunks.size()) {
        throw Error(QStringLiteral("Sample data: %1 has too few radicals for its neighbourhoods")
                        .arg(city.name));
    }
    {
        // Units per chunk by street count, each at least one (largest remainder).
        int totalStreets = 0;
        for (const RangeChunk &c : chunks) totalStreets += c.streets;
        const int spare = int(units.size()) - int(chunks.size());
        std::vector<int> share(chunks.size(), 1);
        std::vector<std::pair<double, int>> remainders;
        int given = 0;
        for (int i = 0; i < chunks.size(); ++i) {
            const double exact =
                totalStreets ? double(spare) * chunks[i].streets / totalStreets : 0;
            share[i] += int(exact);
            given += int(exact);
            remainders.push_back({exact - int(exact), i});
        }
        std::stable_sort(remainders.begin(), remainders.end(),
                         [](const auto &a, const auto &b) { return a.first > b.first; });
        for (int i = 0; given < spare && i < int(remainders.size()); ++i, ++given)
            share[remainders[i].second]++;
        size_t u = 0;
        for (int i = 0; i < chunks.size(); ++i) {
            QList<Bairro::Unit> list;
            for (int k = 0; k < share[i] && u < units.size(); ++k) list << units[u++];
            bairros[chunks[i].bairro].chunks << list;
        }
    }
}

// The neighbourhoods' CEP ranges, in the order they lie (rows of the range table).
void Synth::addBairroRanges(const QList<Bairro> &bairros) {
    for (const Bairro &b : bairros) {
        QList<QPair<QString, QString>> ranges;
        int order = 0;
        for (const QList<Bairro::Unit> &chunk : b.chunks) {
            int i = 0;
            while (i < chunk.size()) {
                int j = i;
                // Consecutive units make one range.
                while (j + 1 < chunk.size() &&
                       ((chunk[j + 1].radical == chunk[j].radical &&
                         chunk[j + 1].first == chunk[j].last + 1) ||
                        (chunk[j + 1].radical == chunk[j].radical + 1 && chunk[j].last == 899 &&
                         chunk[j + 1].first == 0))) {
                    ++j;
                }
                const int lastSuffix = chunk[j].last == 899 ? 999 : chunk[j].last;
                m_faixaBairro << QVariantList{b.id,
                                              ++order,
                                              radicalText(chunk[i].radical),
                                              suffixText(chunk[i].first),
                                              radicalText(chunk[j].radical),
                                              suffixText(lastSuffix)};
                i = j + 1;
            }
        }
    }
}

// Anchors: real CEPs that the screens' examples rely on, each given to the
// neighbourhood whose range holds it (and naming it when it is a generated one).
void Synth::placeAnchorStreets(const QList<QStringList> &anchors, QList<Bairro> &bairros,
                               QSet<int> &usedStreetCeps, QList<PlacedStreet> &anchorStreets) {
    for (const QStringList &a : anchors) {
        if (a[0] != QLatin1String("street")) continue;
        const int radical = a[6].left(5).toInt(), suffix = a[6].mid(5).toInt();
        int owner = -1;
        for (int i = 0; i < bairros.size() && owner < 0; ++i) {
            for (const auto &chunk : bairros[i].chunks) {
                for (const auto &u : chunk) {
                    if (u.radical == radical && suffix >= u.first && suffix <= u.last) owner = i;
                }
            }
        }
        if (owner < 0) {
            // The real neighbourhood is not in this profile's list, or the CEP
            // lies elsewhere: the anchor goes where its CEP lies, if anywhere.
            continue;
        }
        if (!a[3].isEmpty()) {
            // Name the owning neighbourhood as the anchor says when it is a
            // generated one, so the street lies where a reader expects it.
            bool found = false;
            for (const Bairro &b : bairros) found = found || b.name == a[3];
            if (!found) {
                bairros[owner].name = a[3];
                // Rows of LOG_BAIRRO are numbered from 1 in the order they are made.
                m_bairros[bairros[owner].id - 1][3] = a[3];
                m_bairros[bairros[owner].id - 1][4] = abbreviateBairro(a[3]);
            }
        }
        const QStringList tn = a[4].split(QLatin1Char('|'));
        usedStreetCeps.insert(streetCepKey(radical, suffix));
        anchorStreets << PlacedStreet{owner, tn[0], tn[1], a[6]};
        bairros[owner].streets = std::max(0, bairros[owner].streets - 1);
    }
}

// Street names, neighbourhood by neighbourhood.
void Synth::nameStreets(CityBuild &cb) {
    CodedNames coded;
    coded.patterns = parsePatterns(cb.city.patterns);
    for (const NamePattern &p : coded.patterns) {
        QStringList all = expandPattern(p);
        cb.r.shuffle(all);
        coded.names << all;
    }
    QSet<QString> cityNames;  // LOG_NOME in the city
    cb.named = QList<QList<NamedStreet>>(cb.bairros.size());
    for (int bi = 0; bi < cb.bairros.size(); ++bi) nameBairroStreets(cb, coded, cityNames, bi);
}

void Synth::nameBairroStreets(CityBuild &cb, CodedNames &coded, QSet<QString> &cityNames, int bi) {
    Rng &r = cb.r;
    const Bairro &b = cb.bairros[bi];
    QList<NamedStreet> &out = cb.named[bi];
    auto add = [&](const NamedStreet &s) {
        m_usedTypes.insert(s.tipo);
        out << s;
    };
    QSet<QString> here;
    int made = 0, guardNames = 0;
    while (made < b.streets && guardNames++ < b.streets * 30 + 50) {
        NamedStreet s;
        if (!coded.patterns.isEmpty() && r.chance(cb.city.patternShare)) {
            if (!coded.take(r, b.name, s)) continue;
        } else {
            bool common = false;
            s.no = streetName(r, cb.city, s.tipo, s.status, common);
            s.nome = s.tipo + QLatin1Char(' ') + s.no;
            if (!mayRepeat(r, s, common, here, cityNames, guardNames < b.streets * 20)) continue;
        }
        here.insert(s.nome);
        cityNames.insert(s.nome);
        // Long avenues are cut into stretches, each with its own CEP.
        if (s.tipo == QLatin1String("Avenida") && cb.streetCount >= 1500 && r.chance(0.2) &&
            made + 2 <= b.streets) {
            static const QList<QStringList> cuts = {
                {" - até 999/1000", " - de 1001/1002 ao fim"},
                {" - até 610 - lado par", " - até 611 - lado ímpar", " - de 612 ao fim - lado par",
                 " - de 613 ao fim - lado ímpar"},
                {" - até 1199/1200", " - de 1201/1202 a 2299/2300", " - de 2301/2302 ao fim"},
            };
            const QStringList &cut = r.pick(cuts);
            for (const QString &piece : cut) {
                if (made >= b.streets) break;
                add(NamedStreet{s.tipo, s.no, s.nome + piece, s.status});
                ++made;
            }
            continue;
        }
        add(s);
        ++made;
    }
}

// CEPs: spread evenly over each chunk's suffixes, in multiples of 10 when
// there is room, then denser.
void Synth::spreadStreetCeps(CityBuild &cb) {
    for (int bi = 0; bi < cb.bairros.size(); ++bi) {
        int need = int(cb.named[bi].size());
        int totalSlots = 0;
        for (const auto &chunk : cb.bairros[bi].chunks) {
            for (const auto &u : chunk) totalSlots += u.last - u.first + 1;
        }
        int stride = 1;
        for (int s : {10, 5, 2, 1}) {
            if (totalSlots / s >= need + 2) {
                stride = s;
                break;
            }
        }
        std::vector<int> places;
        for (const auto &chunk : cb.bairros[bi].chunks) {
            for (const auto &u : chunk) {
                for (int s = u.first; s <= u.last; s += stride)
                    places.push_back(streetCepKey(u.radical, s));
            }
        }
        QList<int> picked;
        const int m = int(places.size());
        need = std::min(need, m);
        for (int i = 0; i < need; ++i) {
            const int lo = int(qint64(i) * m / need),
                      hi = std::max(lo, int(qint64(i + 1) * m / need) - 1);
            int at = lo + cb.r.below(hi - lo + 1);
            int tries = 0;
            while (cb.usedStreetCeps.contains(places[at]) && tries++ < m) at = (at + 1) % m;
            if (cb.usedStreetCeps.contains(places[at])) break;  // the neighbourhood is full
            cb.usedStreetCeps.insert(places[at]);
            picked << places[at];
        }
        cb.r.shuffle(picked);
        cb.cepsOfBairro << picked;
    }
}

// The anchors' street rows, first of the city's.
void Synth::addAnchorStreetRows(CityBuild &cb) {
    for (const PlacedStreet &a : cb.anchorStreets) {
        // "Via*": a type that is not part of the name as shown.
        const bool hidden = a.tipo.endsWith(QLatin1Char('*')) || a.tipo == QLatin1String("Quadra");
        const QString tipo =
            hidden && a.tipo.endsWith(QLatin1Char('*')) ? a.tipo.chopped(1) : a.tipo;
        const QString nome = hidden ? a.no : tipo + QLatin1Char(' ') + a.no;
        const int id = m_nextStreet++;
        m_usedTypes.insert(tipo);
        m_streets << QVariantList{id,
                                  cb.uf,
                                  cb.loc.id,
                                  cb.bairros[a.bairro].id,
                                  QVariant(),
                                  nome,
                                  tipo,
                                  a.no,
                                  hidden ? QStringLiteral("N") : QStringLiteral("S"),
                                  a.cep};
        cb.refs << StreetRef{id, a.bairro, a.cep.toInt(), tipo, a.no, nome};
    }
}

// The named streets' rows, each on its CEP; some end in the next
// neighbourhood (long ways and stretches more often).
void Synth::addNamedStreetRows(CityBuild &cb) {
    const QList<Bairro> &bairros = cb.bairros;
    for (int bi = 0; bi < bairros.size(); ++bi) {
        const QList<int> &ceps = cb.cepsOfBairro[bi];
        for (int i = 0; i < cb.named[bi].size() && i < ceps.size(); ++i) {
            const NamedStreet &s = cb.named[bi][i];
            const int id = m_nextStreet++;
            QVariant fim;
            const bool stretch = s.nome.contains(QLatin1String(" - "));
            const bool longWay = s.tipo == QLatin1String("Avenida") ||
                                 s.tipo == QLatin1String("Estrada") ||
                                 s.tipo == QLatin1String("Rodovia");
            if (bairros.size() > 1 &&
                (stretch ? cb.r.chance(0.6) : cb.r.chance(longWay ? 0.35 : 0.03))) {
                int other = bi + (cb.r.chance(0.5) ? 1 : -1);
                if (other < 0 || other >= bairros.size()) other = bi == 0 ? 1 : bi - 1;
                fim = bairros[other].id;
            }
            const int key = ceps[i];
            m_streets << QVariantList{
                id,     cb.uf,  cb.loc.id, bairros[bi].id, fim,
                s.nome, s.tipo, s.no,      s.status,       cepText(key / 1000, key % 1000)};
            cb.refs << StreetRef{id, bi, key, s.tipo, s.no, s.nome};
        }
    }
}

// ---------------------------------------------------------------------------
// What stands on the streets: large users, units and community boxes take
// the next free suffix of their band in the radical of the street they stand
// on.

void Synth::prepareBands(CityBuild &cb) {
    for (const QStringList &a : cb.anchors) {
        if (a[0] != QLatin1String("street")) cb.usedBandCeps.insert(a[6].toInt());
    }
    cb.refsOfBairro = QList<QList<int>>(cb.bairros.size());
    for (int i = 0; i < cb.refs.size(); ++i) cb.refsOfBairro[cb.refs[i].bairroIndex] << i;
}

// The next free CEP key of a band: in the street's radical first, then in
// the others of the city; -1 when the band is full everywhere tried.
int Synth::bandCep(CityBuild &cb, QHash<int, int> &next, const SuffixBand &band, int radical) {
    const std::vector<int> &radicals = cb.streetRadicals;
    for (int attempt = 0; attempt <= int(radicals.size()); ++attempt) {
        const int rad =
            attempt == 0
                ? radical
                : radicals[(attempt - 1 + cb.r.below(int(radicals.size()))) % radicals.size()];
        int &n = next[rad];
        if (n == 0) n = band.first;
        while (n <= band.last && cb.usedBandCeps.contains(streetCepKey(rad, n))) ++n;
        if (n <= band.last) {
            const int key = streetCepKey(rad, n++);
            cb.usedBandCeps.insert(key);
            return key;
        }
    }
    return -1;
}

// An address on the street: a number, sometimes a room, block or floor.
QString Synth::address(CityBuild &cb, const StreetRef &s) {
    Rng &r = cb.r;
    QString text = s.tipo + QLatin1Char(' ') + s.no;
    if (s.tipo == QLatin1String("Quadra") && s.nome == s.no) text = s.no;  // DF codes stand alone
    if (r.chance(0.08)) return text + QStringLiteral(", s/n");
    text += QStringLiteral(", ") +
            QString::number(r.chance(0.7) ? r.range(1, 999) : r.range(1000, 4500));
    const double c = r.unit();
    if (c < 0.10) {
        const int floor = r.range(1, 20);
        const int room = r.range(1, 12);
        text += QStringLiteral(" - Sala ") + QString::number(floor * 100 + room);
    } else if (c < 0.16) {
        text += QStringLiteral(" - Bloco ") + QChar('A' + r.below(6));
    } else if (c < 0.20) {
        text += QStringLiteral(" - ") + QString::number(r.range(1, 15)) + QStringLiteral("º andar");
    }
    return text;
}

// A street of the neighbourhood, or of the city when it has none.
const StreetRef &Synth::streetIn(CityBuild &cb, int bairroIndex) {
    const QList<int> &candidates = cb.refsOfBairro[bairroIndex];
    if (candidates.isEmpty()) return cb.refs[cb.r.below(int(cb.refs.size()))];
    return cb.refs[cb.r.pick(candidates)];
}

// A large user on the street, once per name; at fixedCep when it is >= 0.
void Synth::addGru(CityBuild &cb, const QString &name, const StreetRef &s, const QString &where,
                   int fixedCep) {
    if (cb.gruNames.contains(name)) return;
    const int key =
        fixedCep >= 0 ? fixedCep : bandCep(cb, cb.nextGruSuffix, kLargeUserBand, s.cepKey / 1000);
    if (key < 0) return;
    cb.gruNames.insert(name);
    m_grus << QVariantList{m_nextGru++,
                           cb.uf,
                           cb.loc.id,
                           cb.bairros[s.bairroIndex].id,
                           s.id,
                           name,
                           where.isEmpty() ? address(cb, s) : where,
                           cepText(key / 1000, key % 1000)};
}

// The anchors' large users, on the street the anchor names.
void Synth::addAnchorLargeUsers(CityBuild &cb) {
    for (const QStringList &a : cb.anchors) {
        if (a[0] != QLatin1String("gru")) continue;
        for (const StreetRef &s : cb.refs) {
            if (s.nome == a[4]) {
                addGru(cb, a[5], s, a[7], a[6].toInt());
                break;
            }
        }
    }
}

// The town hall and its like, in the centre (the first neighbourhood).
void Synth::addPublicLargeUsers(CityBuild &cb) {
    const CityPlan &city = cb.city;
    const int centreIndex = 0;
    const QString de = ofCity(city.name);
    if (cb.loc.tipo == QLatin1String("R")) {
        addGru(cb, QStringLiteral("Administração Regional ") + ofCity(city.name),
               streetIn(cb, centreIndex), QString(), -1);
        return;
    }
    addGru(cb, QStringLiteral("Prefeitura Municipal ") + de, streetIn(cb, centreIndex), QString(),
           -1);
    addGru(cb, QStringLiteral("Câmara Municipal ") + de, streetIn(cb, centreIndex), QString(), -1);
    if (city.population >= 50)
        addGru(cb, QStringLiteral("Fórum da Comarca ") + de, streetIn(cb, centreIndex), QString(),
               -1);
    if (city.population >= 60 && cb.r.chance(0.5)) {
        addGru(cb, QStringLiteral("Santa Casa de Misericórdia ") + de,
               streetIn(cb, cb.r.below(int(cb.bairros.size()))), QString(), -1);
    }
}

// A state capital's assembly, courts and government.
void Synth::addCapitalLargeUsers(CityBuild &cb) {
    const QString &uf = cb.uf;
    const int centreIndex = 0;
    auto anywhere = [&]() -> const StreetRef & {
        return streetIn(cb, cb.r.below(int(cb.bairros.size())));
    };
    QString stateName;
    for (const QStringList &u : resourceCsv("ufs.csv")) {
        if (u[0] == uf) stateName = u[1];
    }
    const QString st = ofState(uf, stateName);
    if (uf == QLatin1String("DF")) {
        addGru(cb, QStringLiteral("Câmara Legislativa do Distrito Federal"), streetIn(cb, 0),
               QString(), -1);
        addGru(cb, QStringLiteral("Tribunal de Justiça do Distrito Federal e dos Territórios"),
               streetIn(cb, 0), QString(), -1);
        addGru(cb, QStringLiteral("Universidade de Brasília"), anywhere(), QString(), -1);
        addGru(cb, QStringLiteral("Governo do Distrito Federal - Palácio do Buriti"),
               streetIn(cb, 0), QString(), -1);
    } else {
        for (const QString &name : {QStringLiteral("Assembleia Legislativa do Estado "),
                                    QStringLiteral("Tribunal de Justiça do Estado "),
                                    QStringLiteral("Governo do Estado "),
                                    QStringLiteral("Secretaria da Fazenda do Estado ")}) {
            addGru(cb, name + st, streetIn(cb, centreIndex), QString(), -1);
        }
        addGru(cb, QStringLiteral("Universidade Federal ") + st, anywhere(), QString(), -1);
    }
    addGru(cb,
           QStringLiteral("Tribunal Regional Eleitoral ") +
               (uf == QLatin1String("DF") ? QStringLiteral("do Distrito Federal") : st),
           streetIn(cb, centreIndex), QString(), -1);
    addGru(cb, QStringLiteral("Tribunal Regional do Trabalho da %1ª Região").arg(labourRegion(uf)),
           streetIn(cb, centreIndex), QString(), -1);
    addGru(cb, QStringLiteral("Superintendência Regional da Polícia Federal"), anywhere(),
           QString(), -1);
    addGru(cb, QStringLiteral("Departamento Estadual de Trânsito"), anywhere(), QString(), -1);
}

// Large users from the list, up to the city's share, in the centre or in any
// neighbourhood as the list says.
void Synth::addListedLargeUsers(CityBuild &cb) {
    Rng &r = cb.r;
    const int centreIndex = 0;
    const int gruTarget =
        std::max(int(cb.gruNames.size()) + 1, int(std::lround(cb.streetCount * 0.0185)));
    int gruGuard = 0;
    while (int(cb.gruNames.size()) < gruTarget && gruGuard++ < gruTarget * 6) {
        const Lists::LargeUser &t = m_lists.pickLargeUser(r);
        const int bi =
            t.where == QLatin1String("centro") ? centreIndex : r.below(int(cb.bairros.size()));
        QString name = t.name;
        name.replace(QLatin1String("{bairro}"), cb.bairros[bi].name);
        name.replace(QLatin1String("{cidade}"), cb.city.name);
        name.replace(QLatin1String("{sobrenome}"), r.pick(m_lists.surnames));
        name.replace(QLatin1String("{santo}"), r.pick(m_lists.saints));
        name.replace(QLatin1String("{personalidade}"), r.pick(m_lists.people));
        if (name.contains(QLatin1String("{edificio}"))) {
            const double c = r.unit();
            const QString e = c < 0.35   ? r.pick(m_lists.places)
                              : c < 0.65 ? r.pick(m_lists.surnames)
                              : c < 0.85 ? r.pick(m_lists.people)
                                         : r.pick(m_lists.saints);
            name.replace(QLatin1String("{edificio}"), e);
        }
        addGru(cb, name, streetIn(cb, bi), QString(), -1);
    }
}

// A postal unit on the street, with its PO box ranges when it has boxes;
// false when its band is full.
bool Synth::addUnit(CityBuild &cb, const QString &name, const StreetRef &s, bool boxes, int ranges,
                    int size) {
    const int key = bandCep(cb, cb.nextUopSuffix, kUnitBand, s.cepKey / 1000);
    if (key < 0) return false;
    const int id = m_nextUop++;
    m_uops << QVariantList{id,
                           cb.uf,
                           cb.loc.id,
                           cb.bairros[s.bairroIndex].id,
                           s.id,
                           name,
                           address(cb, s),
                           boxes ? QStringLiteral("S") : QStringLiteral("N"),
                           cepText(key / 1000, key % 1000)};
    for (int i = 0; boxes && i < ranges; ++i) {
        const int first = cb.nextBox;
        const int last = first + size - 1;
        m_faixaUop << QVariantList{id, first, last};
        cb.nextBox = (last / 1000 + 1) * 1000 + 1;  // the next range starts on a round thousand
    }
    return true;
}

// Postal units: a central agency, agencies and franchises in the
// neighbourhoods, delivery centres; box ranges never overlap in a city.
void Synth::addUnits(CityBuild &cb) {
    Rng &r = cb.r;
    const int centreIndex = 0;
    const int uopTarget = std::max(1, int(std::lround(cb.streetCount * 0.0109)));
    QSet<QString> unitNames;
    const QString central = cb.loc.tipo == QLatin1String("R")
                                ? QStringLiteral("AC ") + cb.city.name
                                : QStringLiteral("AC Central ") + ofCity(cb.city.name);
    const int centralSize = r.chance(0.5) ? 2999 : 999;
    const int centralRanges = r.chance(0.3) ? 2 : 1;
    const StreetRef &centralStreet = streetIn(cb, centreIndex);
    addUnit(cb, central, centralStreet, true, centralRanges, centralSize);
    unitNames.insert(central);
    int unitGuard = 0;
    while (unitNames.size() < uopTarget && unitGuard++ < uopTarget * 6) {
        const int bi = r.below(int(cb.bairros.size()));
        const QString &bairro = cb.bairros[bi].name;
        const double c = r.unit();
        QString name;
        bool boxes = false;
        if (c < 0.40) {
            name = QStringLiteral("AC ") + bairro;
            boxes = r.chance(0.75);
        } else if (c < 0.70) {
            name = QStringLiteral("ACF ") + bairro;
            boxes = r.chance(0.3);
        } else if (c < 0.90) {
            name = QStringLiteral("CDD ") + bairro;
        } else {
            name = (r.chance(0.5) ? QStringLiteral("CEE ") : QStringLiteral("CTE ")) + bairro;
        }
        if (unitNames.contains(name)) continue;
        unitNames.insert(name);
        const double rc = r.unit();
        const int size = r.pick(QList<int>{199, 299, 499, 999});
        const StreetRef &street = streetIn(cb, bi);
        addUnit(cb, name, street, boxes, rc < 0.75 ? 1 : rc < 0.93 ? 2 : 3, size);
    }
}

// One to three box ranges of a community box, each from a round hundred.
void Synth::addCpcRanges(CityBuild &cb, int id) {
    const double c = cb.r.unit();
    const int count = c < 0.6 ? 1 : c < 0.85 ? 2 : 3;
    int first = 1;
    for (int i = 0; i < count; ++i) {
        const int size = cb.r.pick(QList<int>{49, 59, 99, 149, 199});
        m_faixaCpc << QVariantList{id, first, first + size};
        first = ((first + size) / 100 + 1) * 100 + 1;
    }
}

// The anchors' community boxes, at the anchor's CEP.
void Synth::addAnchorCommunityBoxes(CityBuild &cb) {
    for (const QStringList &a : cb.anchors) {
        if (a[0] != QLatin1String("cpc")) continue;
        const int id = m_nextCpc++;
        m_cpcs << QVariantList{
            id,
            cb.uf,
            cb.loc.id,
            a[5],
            a[7],
            QStringLiteral("CP"),
            QStringLiteral("Bairro ") + a[5].mid(4) + QStringLiteral(" e adjacências"),
            a[6]};
        addCpcRanges(cb, id);
    }
}

// Community boxes of the outskirts: any neighbourhood but the centre.
void Synth::addCommunityBoxes(CityBuild &cb) {
    const QList<Bairro> &bairros = cb.bairros;
    const int cpcTarget = int(std::lround(cb.streetCount * 0.0014 + (cb.r.chance(0.3) ? 1 : 0)));
    QSet<QString> cpcNames;
    for (int i = 0; i < cpcTarget * 2 && cpcNames.size() < cpcTarget; ++i) {
        const int bi = bairros.size() > 1 ? 1 + cb.r.below(int(bairros.size()) - 1) : 0;
        const QString name = QStringLiteral("CPC ") + bairros[bi].name;
        if (cpcNames.contains(name)) continue;
        const StreetRef &s = streetIn(cb, bi);
        const int key = bandCep(cb, cb.nextCpcSuffix, kCommunityBoxBand, s.cepKey / 1000);
        if (key < 0) break;
        cpcNames.insert(name);
        const int id = m_nextCpc++;
        const QString where = s.tipo + QLatin1Char(' ') + s.no + QStringLiteral(", s/n");
        m_cpcs << QVariantList{
            id,
            cb.uf,
            cb.loc.id,
            name,
            where.left(80),
            QStringLiteral("CP"),
            (QStringLiteral("Bairro ") + bairros[bi].name + QStringLiteral(" e adjacências"))
                .left(80),
            cepText(key / 1000, key % 1000)};
        addCpcRanges(cb, id);
    }
}

void Synth::buildCity(CityPlan &city) {
    CityBuild cb(city, m_locs[city.locIndex],
                 rng(QStringLiteral("cidade|") + city.uf + QLatin1Char('|') + city.name));
    for (const auto &run : city.runs) {
        for (int x = run.first; x <= run.second; ++x) cb.streetRadicals.push_back(x);
    }
    cb.streetCount = std::max(city.streets, 1);

    cb.bairros = cityBairros(cb.r, city, cb.loc, cb.streetCount);
    shareStreets(cb.r, cb.bairros, cb.streetCount);

    layRanges(cb.r, city, cb.streetRadicals, cb.bairros);
    addBairroRanges(cb.bairros);

    cb.anchors = m_anchors.value(cb.uf + QLatin1Char('|') + city.name);
    placeAnchorStreets(cb.anchors, cb.bairros, cb.usedStreetCeps, cb.anchorStreets);

    nameStreets(cb);

    spreadStreetCeps(cb);
    addAnchorStreetRows(cb);
    addNamedStreetRows(cb);
    if (cb.refs.isEmpty()) return;

    prepareBands(cb);
    addAnchorLargeUsers(cb);
    addPublicLargeUsers(cb);
    if (city.capital) addCapitalLargeUsers(cb);
    addListedLargeUsers(cb);
    addUnits(cb);
    addAnchorCommunityBoxes(cb);
    addCommunityBoxes(cb);
}

// ---------------------------------------------------------------------------

// The lists the rows are made from: municipalities, real neighbourhoods,
// anchors.
void Synth::readInputs(QHash<QString, QList<QStringList>> &municipiosByUf) {
    const QList<QStringList> municipios = resourceCsv("municipios.csv");
    for (const QStringList &m : municipios) {
        municipiosByUf[m[1]] << m;
        m_municipiosByUf[m[1]] << m[2];
    }
    for (const QStringList &b : resourceCsv("bairros_reais.csv")) {
        m_realBairros.insert(b[0] + QLatin1Char('|') + b[1],
                             b[2].split(QLatin1Char(';'), Qt::SkipEmptyParts));
    }
    for (const QStringList &a : resourceCsv("ancoras.csv"))
        m_anchors[a[1] + QLatin1Char('|') + a[2]] << a;
}

// Localities and blocks, UF by UF.
void Synth::planUfs(const QHash<QString, QList<QStringList>> &municipiosByUf) {
    for (const QStringList &u : resourceCsv("ufs.csv")) {
        QList<QPair<int, int>> runs;
        runs << qMakePair(u[2].left(5).toInt(), u[3].left(5).toInt());
        if (!u.value(4).isEmpty()) runs << qMakePair(u[4].left(5).toInt(), u[5].left(5).toInt());
        planUf(u[0], runs, municipiosByUf.value(u[0]));
    }
}

// Street counts: the national total and biggest city fixed, the sample
// and the mini profile thinned from them.
void Synth::countStreets() {
    double total = 0, biggest = 0;
    for (const CityPlan &c : m_cities) {
        total += c.nationalStreets;
        biggest = std::max<double>(biggest, c.nationalStreets);
    }
    const double factor = (kNationalStreets - biggest) / std::max(1.0, total - biggest);
    for (CityPlan &c : m_cities) {
        if (c.nationalStreets < biggest)
            c.nationalStreets = std::max(30, int(std::lround(c.nationalStreets * factor)));
        if (m_profile.full) {
            c.streets = c.nationalStreets;
        } else if (c.capital) {
            c.streets = std::max(m_profile.capitalMin,
                                 int(std::lround(c.nationalStreets * m_profile.capitalShare)));
        } else {
            c.streets = std::max(m_profile.otherMin,
                                 int(std::lround(c.nationalStreets * m_profile.otherShare)));
        }
    }
}

void Synth::buildCities() {
    QString lastUf;
    for (CityPlan &c : m_cities) {
        if (c.uf != lastUf && m_profile.full) {
            progress(QStringLiteral("  %1: streets from %2").arg(c.uf).arg(m_nextStreet));
            lastUf = c.uf;
        }
        buildCity(c);
    }
}

// Community boxes of single-CEP districts and settlements.
void Synth::addSettlementBoxes() {
    for (const Locality &l : m_locs) {
        if (l.sub == 0 || l.cep.isEmpty()) continue;
        Rng r = rng(QStringLiteral("cpc|") + QString::number(l.id));
        if (!r.chance(0.22)) continue;
        const int radical = l.cep.left(5).toInt();
        const int count = r.chance(0.8) ? 1 : 2;
        for (int i = 0; i < count; ++i) {
            const int id = m_nextCpc++;
            const QString name = i == 0
                                     ? QStringLiteral("CPC ") + l.name
                                     : QStringLiteral("CPC Comunidade ") + r.pick(m_lists.saints);
            static const QStringList streets = {"Rua Principal, s/n",   "Praça da Matriz, s/n",
                                                "Rua da Igreja, s/n",   "Avenida Central, s/n",
                                                "Rua do Comércio, s/n", "Estrada Municipal, s/n"};
            const QString where =
                r.pick(streets) + QStringLiteral(" - ") +
                (l.tipo == QLatin1String("P") ? QStringLiteral("Povoado ") : QString()) + l.name;
            m_cpcs << QVariantList{id,
                                   l.uf,
                                   l.id,
                                   name,
                                   where.left(80),
                                   QStringLiteral("CP"),
                                   (QStringLiteral("Zona rural de ") + l.name).left(80),
                                   cepText(radical, 990 + i)};
            const double c = r.unit();
            const int ranges = c < 0.6 ? 1 : c < 0.85 ? 2 : 3;
            int first = 1;
            for (int k = 0; k < ranges; ++k) {
                const int size = r.pick(QList<int>{49, 59, 99, 149});
                m_faixaCpc << QVariantList{id, first, first + size};
                first = ((first + size) / 100 + 1) * 100 + 1;
            }
        }
    }
}

// LOG_LOCALIDADE and LOG_FAIXA_LOCALIDADE.
void Synth::addLocalityTables(PlainData &data) const {
    Table t;
    t.columns = QStringList{"LOC_NU_SEQUENCIAL",
                            "UFE_SG",
                            "LOC_NO",
                            "LOC_NOSUB",
                            "CEP",
                            "LOC_IN_SITUACAO",
                            "LOC_IN_TIPO_LOCALIDADE",
                            "LOC_NU_SEQUENCIAL_SUB"};
    Table f;
    f.columns = QStringList{"LOC_NU_SEQUENCIAL", "LOC_RAD1_INI", "LOC_SUF1_INI",
                            "LOC_RAD1_FIM",      "LOC_SUF1_FIM", "LOC_RAD2_INI",
                            "LOC_SUF2_INI",      "LOC_RAD2_FIM", "LOC_SUF2_FIM"};
    for (const Locality &l : m_locs) {
        t.rows << QVariantList{l.id,
                               l.uf,
                               l.name,
                               l.nosub.isEmpty() ? QVariant() : QVariant(l.nosub),
                               l.cep.isEmpty() ? QVariant() : QVariant(l.cep),
                               l.situacao,
                               l.tipo,
                               l.sub ? QVariant(l.sub) : QVariant()};
        if (l.faixa.isEmpty()) continue;
        QVariantList row{l.id};
        for (int i = 0; i < 2; ++i) {
            if (i < l.faixa.size()) {
                row << radicalText(l.faixa[i].first) << QStringLiteral("000")
                    << radicalText(l.faixa[i].second) << QStringLiteral("999");
            } else {
                row << QVariant() << QVariant() << QVariant() << QVariant();
            }
        }
        f.rows << row;
    }
    data.insert(QStringLiteral("LOG_LOCALIDADE"), t);
    data.insert(QStringLiteral("LOG_FAIXA_LOCALIDADE"), f);
}

// The tables built row by row as the cities were.
void Synth::addRowTables(PlainData &data) {
    auto table = [&](const QString &name, const QStringList &columns, QList<QVariantList> &rows) {
        Table t;
        t.columns = columns;
        t.rows = std::move(rows);
        data.insert(name, t);
    };
    table("LOG_BAIRRO",
          {"BAI_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NO", "BAI_NO_ABREV"},
          m_bairros);
    table("LOG_LOGRADOURO",
          {"LOG_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NU_SEQUENCIAL_INI",
           "BAI_NU_SEQUENCIAL_FIM", "LOG_NOME", "LOG_TIPO_LOGRADOURO", "LOG_NO",
           "LOG_STATUS_TIPO_LOG", "CEP"},
          m_streets);
    table("LOG_GRANDE_USUARIO",
          {"GRU_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NU_SEQUENCIAL",
           "LOG_NU_SEQUENCIAL", "GRU_NO", "GRU_ENDERECO", "CEP"},
          m_grus);
    table("LOG_UNID_OPER",
          {"UOP_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NU_SEQUENCIAL",
           "LOG_NU_SEQUENCIAL", "UOP_NO", "UOP_ENDERECO", "UOP_IN_CP", "CEP"},
          m_uops);
    table("LOG_FAIXA_UOP", {"UOP_NU_SEQUENCIAL", "FNC_NU_INICIAL", "FNC_NU_FINAL"}, m_faixaUop);
    table("LOG_CPC",
          {"CPC_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "CPC_NO", "CPC_ENDERECO", "CPC_TIPO",
           "CPC_ABRANGENCIA", "CEP"},
          m_cpcs);
    table("LOG_FAIXA_CPC", {"CPC_NU_SEQUENCIAL", "CPC_NU_INICIAL", "CPC_NU_FINAL"}, m_faixaCpc);
    table("LOG_FAIXA_BAIRRO",
          {"BAI_NU_SEQUENCIAL", "FCB_NU_ORDEM", "FCB_RAD_INI", "FCB_SUF_INI", "FCB_RAD_FIM",
           "FCB_SUF_FIM"},
          m_faixaBairro);
}

// The street types used and the data versions.
void Synth::addListTables(PlainData &data) const {
    {
        Table t;
        t.columns = QStringList{"TipoLogradouro"};
        QStringList types = QStringList(m_usedTypes.begin(), m_usedTypes.end());
        std::sort(types.begin(), types.end());
        for (const QString &type : types) t.rows << QVariantList{type};
        data.insert(QStringLiteral("log_tipo_Logr"), t);
    }
    {
        Table t;
        t.columns = QStringList{"versao", "data"};
        // Invented streets and CEPs: the label says so, and the faces tell
        // the user while this database is open (zlv::isSampleDatabase).
        t.rows << QVariantList{QStringLiteral("2014.1"), QDate(2014, 3, 31)}
               << QVariantList{QStringLiteral("2014.2"), QDate(2014, 9, 30)}
               << QVariantList{QString::fromUtf8(kSampleVersionLabel), QDate(2015, 3, 31)};
        data.insert(QStringLiteral("log_controle"), t);
    }
}

PlainData Synth::run() {
    QHash<QString, QList<QStringList>> municipiosByUf;
    readInputs(municipiosByUf);
    planUfs(municipiosByUf);
    countStreets();
    progress(QStringLiteral("Sample data (%1, seed %2): %3 localities, %4 with CEPs per street")
                 .arg(m_profile.name)
                 .arg(m_options.seed)
                 .arg(m_locs.size())
                 .arg(m_cities.size()));
    buildCities();
    addSettlementBoxes();

    PlainData data;
    data.insert(QStringLiteral("LOG_FAIXA_UF"), realUfs());
    addLocalityTables(data);
    addRowTables(data);
    addListTables(data);
    progress(
        QStringLiteral("Sample data: %1 localities, %2 neighbourhoods, %3 streets, %4 large users, "
                       "%5 units, %6 community boxes")
            .arg(data["LOG_LOCALIDADE"].rows.size())
            .arg(data["LOG_BAIRRO"].rows.size())
            .arg(data["LOG_LOGRADOURO"].rows.size())
            .arg(data["LOG_GRANDE_USUARIO"].rows.size())
            .arg(data["LOG_UNID_OPER"].rows.size())
            .arg(data["LOG_CPC"].rows.size()));
    return data;
}

}  // namespace

Table realUfs() {
    Table t;
    t.columns =
        QStringList{"UFE_SG",       "UFE_NO",       "UFE_RAD1_INI", "UFE_SUF1_INI", "UFE_RAD1_FIM",
                    "UFE_SUF1_FIM", "UFE_RAD2_INI", "UFE_SUF2_INI", "UFE_RAD2_FIM", "UFE_SUF2_FIM"};
    for (const QStringList &r : resourceCsv(QStringLiteral("ufs.csv"))) {
        QVariantList row{r[0], r[1]};
        for (int c = 2; c <= 5; ++c) {
            if (r.value(c).isEmpty()) {
                row << QVariant() << QVariant();
            } else {
                row << r[c].left(5) << r[c].mid(5, 3);
            }
        }
        t.rows << row;
    }
    return t;
}

PlainData synthesise(const SynthOptions &options) {
    Synth synth(options);
    return synth.run();
}

}  // namespace zlv::makedb

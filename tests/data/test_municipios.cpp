// The municipality codes compiled in, and the matching of localities to
// municipalities: the table's own checks, every name of the other public
// list, and a table of localities that shows each rule.
#include <gtest/gtest.h>

#include <QFile>
#include <QHash>
#include <QSet>
#include <ostream>
#include <thread>
#include <vector>

#include "zlvConnection.h"
#include "zlvMunicipios.h"
#include "zlvTestSupport.h"

using namespace zlv::municipios;

// Failure messages name the texts.
std::ostream &operator<<(std::ostream &os, const QString &text) {
    return os << text.toStdString();
}

namespace {

QString u(const char *text) {
    return QString::fromUtf8(text);
}

bool allDigits(const QString &s) {
    for (const QChar c : s) {
        if (!c.isDigit()) return false;
    }
    return !s.isEmpty();
}

}  // namespace

TEST(Municipios, TableIsWhole) {
    const QList<Municipio> &list = all();
    ASSERT_EQ(list.size(), 5571);
    QSet<QString> codes;
    for (const Municipio &m : list) {
        EXPECT_EQ(m.ibge.size(), 7) << m.ibge;
        EXPECT_TRUE(allDigits(m.ibge)) << m.ibge;
        EXPECT_EQ(m.uf.size(), 2) << m.ibge;
        EXPECT_EQ(m.siafi.size(), 4) << m.ibge;
        EXPECT_EQ(m.ddd.size(), 2) << m.ibge;
        EXPECT_FALSE(m.nome.isEmpty()) << m.ibge;
        codes << m.ibge;
    }
    EXPECT_EQ(codes.size(), 5571);
    const Municipio *sp = byIbge(QStringLiteral("3550308"));
    ASSERT_NE(sp, nullptr);
    EXPECT_EQ(sp->nome, u("São Paulo"));
    EXPECT_EQ(sp->uf, "SP");
    EXPECT_EQ(sp->ddd, "11");
    EXPECT_EQ(sp->siafi, "7107");
    EXPECT_TRUE(sp->capital);
    // A SIAFI code keeps its leading zero.
    EXPECT_EQ(byIbge(QStringLiteral("1400605"))->siafi, "0315");
    EXPECT_EQ(byIbge(QStringLiteral("5300108"))->uf, "DF");
    EXPECT_EQ(byIbge(QStringLiteral("9999999")), nullptr);
}

// No two municipalities of a UF, nor a municipality and another's other
// name, fold alike: a folded name is a key within its UF.
TEST(Municipios, FoldedNamesAreKeysWithinTheirUf) {
    QHash<QString, QString> seen;
    for (const Municipio &m : all()) {
        const QString key = m.uf + QLatin1Char('\t') + foldName(m.nome);
        EXPECT_FALSE(seen.contains(key)) << key << " " << m.ibge << " " << seen.value(key);
        seen.insert(key, m.ibge);
    }
    ASSERT_GE(otherNames().size(), 31);
    for (const OtherName &o : otherNames()) {
        const Municipio *m = byIbge(o.ibge);
        ASSERT_NE(m, nullptr) << o.ibge;
        EXPECT_EQ(m->uf, o.uf) << o.ibge;
        const QString key = o.uf + QLatin1Char('\t') + foldName(o.nome);
        EXPECT_TRUE(!seen.contains(key) || seen.value(key) == o.ibge)
            << o.nome << " names " << seen.value(key) << ", not " << o.ibge;
        EXPECT_EQ(byName(o.uf, o.nome), m) << o.nome;
    }
}

// The other public list (the sample's, brazilian-utils) names every
// municipality by its code: each of its 5571 names finds that code.
TEST(Municipios, EveryNameOfTheOtherListFindsItsCode) {
    QFile f(qEnvironmentVariable("ZLV_SOURCE_DIR") + "/resources/sample/municipios.csv");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    int rows = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList r = lines[i].split(',');  // ibge_code,uf,name
        ASSERT_EQ(r.size(), 3) << lines[i];
        const Municipio *m = byName(r[1], r[2]);
        ASSERT_NE(m, nullptr) << r[1] << " " << r[2];
        EXPECT_EQ(m->ibge, r[0]) << r[2];
        ++rows;
    }
    EXPECT_EQ(rows, 5571);
}

TEST(Municipios, FoldName) {
    const struct {
        const char *a;
        const char *b;
    } same[] = {
        {"Olho-d'Água do Borges", "OLHO D AGUA DO BORGES"},
        {"Olho d'Água do Borges", "Olho de Agua do Borges"},
        {"Pau D'Arco", "pau d'arco"},
        {"Biritiba-Mirim", "Biritiba  Mirim"},
        {"Barão de Monte Alto", "Barao Monte Alto"},
        {"Lauro Müller", "LAURO MULLER"},
        {"Augusto Severo (Campo Grande)", "augusto severo campo grande"},
        {"Alta Floresta D'Oeste", "Alta Floresta d`Oeste"},
        {" São  Paulo ", "sao paulo"},
    };
    for (const auto &c : same) EXPECT_EQ(foldName(u(c.a)), foldName(u(c.b))) << c.a;
    // "do" and "da" are words of the name.
    EXPECT_NE(foldName(u("Barão do Monte Alto")), foldName(u("Barão de Monte Alto")));
    EXPECT_EQ(foldName(u("São João d'Aliança")), "sao joao alianca");
}

// One table of localities, one row per rule.
TEST(Municipios, MatchingRules) {
    const QList<Locality> localities = {
        {1, "SP", u("SÃO PAULO"), "M", 0},              // folded name
        {2, "SP", "Parelheiros", "D", 1},               // a district of it
        {3, "SP", "Colonia", "P", 2},                   // a settlement of the district
        {4, "RN", u("Assú"), "M", 0},                   // the other list's spelling
        {5, "SP", "Embu", "M", 0},                      // a former name
        {6, "RN", u("Olho d'Agua do Borges"), "M", 0},  // hyphen and apostrophe
        {7, "DF", u("Brasília"), "M", 0},               // the capital
        {8, "DF", "Taguatinga", "R", 0},                // a region of the Federal District
        {9, "DF", "Ceilandia", "R", 7},                 // another, with a parent
        {10, "SP", "Cidade Inexistente", "M", 0},       // a name of no municipality
        {11, "SP", "Distrito Solto", "D", 0},           // a district with no parent
        {12, "SP", "Distrito de Ninguem", "D", 10},     // its parent has no code
        {13, "SP", "Volta", "D", 14},                   // a loop of parents
        {14, "SP", "Meia Volta", "D", 13},              //
        {15, "SP", "Campinas", "M", 1},                 // a municipality by its own name
        {16, "MG", "Campinas", "M", 0},                 // a name of another UF
        {17, "SP", u("Vila Sem Tipo"), "", 15},         // no kind, a parent: the parent's
        {18, "SP", "Orfao", "D", 999},                  // a parent that does not exist
        {19, "BA", "Bom Jesus da Lapa", "m", 0},        // the kind in lower case
    };
    const LocalityCodes codes = LocalityCodes::match(localities);
    const struct {
        qint64 numero;
        const char *ibge;
    } expected[] = {
        {1, "3550308"}, {2, "3550308"},  {3, "3550308"}, {4, "2400208"},  {5, "3515004"},
        {6, "2408409"}, {7, "5300108"},  {8, "5300108"}, {9, "5300108"},  {10, ""},
        {11, ""},       {12, ""},        {13, ""},       {14, ""},        {15, "3509502"},
        {16, ""},       {17, "3509502"}, {18, ""},       {19, "2903904"},
    };
    for (const auto &e : expected) {
        EXPECT_EQ(codes.codes(e.numero).ibge, QString::fromLatin1(e.ibge)) << e.numero;
    }
    const Codes sp = codes.codes(2);
    EXPECT_EQ(sp.ddd, "11");
    EXPECT_EQ(sp.siafi, "7107");
    EXPECT_TRUE(codes.codes(4242).isEmpty());
    QList<qint64> left;
    for (const Locality &l : codes.unmatched()) left << l.numero;
    EXPECT_EQ(left, (QList<qint64>{10, 11, 12, 13, 14, 16, 18}));
}

// On a database: matched once per file, shared by the connections to it.
TEST(Municipios, OnceAFile) {
    zlv::test::Fixture fixture;
    zlv::test::addAllUfs(fixture);
    fixture.add("LOG_LOCALIDADE",
                {"LOC_NU_SEQUENCIAL", "UFE_SG", "LOC_NO", "CEP", "LOC_IN_SITUACAO",
                 "LOC_IN_TIPO_LOCALIDADE", "LOC_NU_SEQUENCIAL_SUB"},
                {{1, "PR", "Curitiba", "80000000", 0, "M", QVariant()},
                 {2, "PR", u("Nenhum Lugar"), "80001000", 0, "M", QVariant()}});
    fixture.build();
    zlv::Connection one, two;
    one.openFile(fixture.databasePath());
    two.openFile(fixture.databasePath());
    const auto first = localityCodes(one);
    EXPECT_EQ(localityCodes(one), first);
    EXPECT_EQ(localityCodes(two), first);
    EXPECT_EQ(codesOf(one, 1).ibge, "4106902");
    EXPECT_EQ(codesOf(one, 1).ddd, "41");
    EXPECT_TRUE(codesOf(one, 2).isEmpty());
    ASSERT_EQ(first->unmatched().size(), 1);
    EXPECT_EQ(first->unmatched().first().nome, u("Nenhum Lugar"));
}

// Threads of their own connections to one new file (a service's workers at
// its first requests): one matching, shared by all.
TEST(Municipios, ThreadsShareOneMatching) {
    zlv::test::Fixture fixture;
    zlv::test::addAllUfs(fixture);
    fixture.add("LOG_LOCALIDADE",
                {"LOC_NU_SEQUENCIAL", "UFE_SG", "LOC_NO", "CEP", "LOC_IN_SITUACAO",
                 "LOC_IN_TIPO_LOCALIDADE", "LOC_NU_SEQUENCIAL_SUB"},
                {{7, "RS", "Porto Alegre", "90000000", 0, "M", QVariant()}});
    fixture.build();
    constexpr int kThreads = 6;
    std::vector<std::shared_ptr<const LocalityCodes>> got(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            zlv::Connection c;
            c.openFile(fixture.databasePath());
            got[i] = localityCodes(c);
        });
    }
    for (std::thread &t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
        ASSERT_NE(got[i], nullptr);
        EXPECT_EQ(got[i], got[0]);
    }
    EXPECT_EQ(got[0]->codes(7).ibge, "4314902");
}

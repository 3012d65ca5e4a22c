// The address search on a small fixture: one table of typed texts with the
// candidate and verdict each must give (every kind of noise and every
// verdict), the edit distance by table, bad input, the index's cache rules,
// and zlve endereco end to end with a CSV customer list.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <atomic>
#include <thread>

#include "zlvAddressIndexCache.h"
#include "zlvAddressSearch.h"
#include "zlvAddressText.h"
#include "zlvLookup.h"
#include "zlvStreetIndex.h"
#include "zlvTestSupport.h"

namespace {

using zlv::address::Search;
using zlv::address::Verdict;

QString u(const char *text) {
    return QString::fromUtf8(text);
}

// São Paulo and Santos (SP), Goiânia (GO) and Rio de Janeiro (RJ) with
// CEPs per street; Acrelândia (AC) with streets and a community box;
// Cruzeiro (DF) with one CEP. "Rua São Bento" is in three of them; "Rua
// Barata Ribeiro" only in Rio; "Alameda Santos" is in São Paulo, whose
// "Santos" is also a locality; "Conjunto Nacional" (a large user) starts
// with a street type.
zlv::test::Fixture &fixture() {
    static zlv::test::Fixture *f = [] {
        auto *x = new zlv::test::Fixture;
        zlv::test::addAllUfs(*x);
        x->add("LOG_LOCALIDADE",
               {"LOC_NU_SEQUENCIAL", "UFE_SG", "LOC_NO", "CEP", "LOC_IN_SITUACAO",
                "LOC_IN_TIPO_LOCALIDADE"},
               {{1, "SP", u("São Paulo"), QVariant(), 1, "M"},
                {2, "SP", "Santos", QVariant(), 1, "M"},
                {3, "AC", u("Acrelândia"), QVariant(), 1, "M"},
                {4, "GO", u("Goiânia"), QVariant(), 1, "M"},
                {5, "RJ", "Rio de Janeiro", QVariant(), 1, "M"},
                {6, "DF", "Cruzeiro", "70640000", 0, "R"}});
        x->add("LOG_BAIRRO", {"BAI_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NO"},
               {{10, "SP", 1, "Bela Vista"},
                {11, "SP", 1, "Centro"},
                {20, "SP", 2, "Gonzaga"},
                {30, "AC", 3, "Centro"},
                {40, "GO", 4, "Setor Central"},
                {50, "RJ", 5, "Copacabana"}});
        x->add("LOG_LOGRADOURO",
               {"LOG_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NU_SEQUENCIAL_INI",
                "LOG_TIPO_LOGRADOURO", "LOG_NO", "LOG_NOME", "CEP"},
               {{100, "SP", 1, 10, "Avenida", "Paulista", "Avenida Paulista", "01310100"},
                {101, "SP", 1, 11, "Rua", u("São Bento"), u("Rua São Bento"), "01010000"},
                {102, "SP", 1, 10, "Rua", "Doutor Seng", "Rua Doutor Seng", "01331020"},
                {103, "SP", 1, 11, "Rua", "Nossa Senhora da Lapa", "Rua Nossa Senhora da Lapa",
                 "05072000"},
                {104, "SP", 1, 10, "Alameda", "Santos", "Alameda Santos", "01418000"},
                {200, "SP", 2, 20, "Avenida", "Ana Costa", "Avenida Ana Costa", "11060000"},
                {201, "SP", 2, 20, "Rua", u("São Bento"), u("Rua São Bento"), "11010000"},
                {300, "AC", 3, 30, "Rua", u("Capitão Epitácio Teixeira"),
                 u("Rua Capitão Epitácio Teixeira"), "69945100"},
                {400, "GO", 4, 40, "Rua", u("São Bento"), u("Rua São Bento"), "74000100"},
                {500, "RJ", 5, 50, "Avenida", "Nossa Senhora de Copacabana",
                 "Avenida Nossa Senhora de Copacabana", "22020001"},
                {501, "RJ", 5, 50, "Rua", "Barata Ribeiro", "Rua Barata Ribeiro", "22040002"},
                {502, "RJ", 5, 50, "Rua", u("Jequitibá"), u("Rua Jequitibá"), "22040010"},
                {503, "RJ", 5, 50, "Rua", u("Jequitibá"), u("Rua Jequitibá"), "22040011"},
                {504, "RJ", 5, 50, "Travessa", u("Jequitibá"), u("Travessa Jequitibá"), "22040012"},
                {505, "RJ", 5, 50, "Avenida", u("São Cristóvão"), u("Avenida São Cristóvão"),
                 "22040020"},
                {506, "RJ", 5, 50, "Rua", "S", "Rua S", "22040021"},
                {202, "SP", 2, 20, "Rua", "E", "Rua E", "11010100"},
                {203, "SP", 2, 20, "Rua", "Brasil", "Rua Brasil", "11010200"},
                {204, "SP", 2, 20, "Rodovia", "SP-055", "Rodovia SP-055", "11010300"},
                {205, "SP", 2, 20, "Rua", u("Esperança Nova"), u("Rua Esperança Nova"), "11010400"},
                {206, "SP", 2, 20, "Rua", u("Nova Esperança"), u("Rua Nova Esperança"), "11010500"},
                {105, "SP", 1, 11, "Rua", "A", "Rua A", "01010100"},
                {401, "GO", 4, 40, u("Praça"), u("São Paulo"), u("Praça São Paulo"), "74000200"},
                {402, "GO", 4, 40, "Rua", u("Goiás"), u("Rua Goiás"), "74000300"}});
        x->add("LOG_GRANDE_USUARIO",
               {"GRU_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NU_SEQUENCIAL",
                "LOG_NU_SEQUENCIAL", "GRU_NO", "GRU_ENDERECO", "CEP"},
               {{1, "SP", 1, 10, 100, "Conjunto Nacional", "Avenida Paulista, 2073", "01310910"}});
        x->add("LOG_UNID_OPER",
               {"UOP_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NU_SEQUENCIAL",
                "LOG_NU_SEQUENCIAL", "UOP_NO", "UOP_ENDERECO", "UOP_IN_CP", "CEP"},
               {{1, "SP", 1, 11, 101, u("Agência Central"), u("Rua São Bento, 395"), "N",
                 "01032970"}});
        x->add(
            "LOG_CPC",
            {"CPC_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "CPC_NO", "CPC_ENDERECO", "CEP"},
            {{1, "AC", 3, "Comunidade Rio Iquiri", "Ramal do Iquiri, km 12", "69945970"}});
        x->add(
            "LOG_FAIXA_LOCALIDADE",
            {"LOC_NU_SEQUENCIAL", "LOC_RAD1_INI", "LOC_SUF1_INI", "LOC_RAD1_FIM", "LOC_SUF1_FIM"},
            {{3, "69945", "000", "69945", "999"}});
        x->build();
        return x;
    }();
    return *f;
}

QTemporaryDir &cacheDir() {
    static QTemporaryDir dir;
    return dir;
}

QString indexPath() {
    zlv::access::CacheOptions options;
    options.cacheDir = cacheDir().path();
    return zlv::access::addressIndex(fixture().databasePath(), options);
}

Search &search() {
    static Search *s = new Search(indexPath());
    return *s;
}

struct Case {
    const char *text;
    const char *uf;
    const char *cep;  // of the first candidate; "" for none
    Verdict verdict;
    const char *what;
};

TEST(AddressSearch, TypedTextsGiveTheirCandidateAndVerdict) {
    const Case cases[] = {
        {"Avenida Paulista, São Paulo", "", "01310-100", Verdict::Exato, "as stored"},
        {"Av. Paulista, 1578 - Bela Vista, São Paulo/SP", "", "01310-100", Verdict::Exato,
         "abbreviated type, house number, neighbourhood, cidade/UF"},
        {"AV PAULISTA SAO PAULO", "", "01310-100", Verdict::Exato, "accents dropped, case"},
        {"avenida paulsita sao paulo", "", "01310-100", Verdict::Aproximado,
         "a swap in the street"},
        {"avenida paulista sao paolo", "", "01310-100", Verdict::Aproximado,
         "a typo in the locality"},
        {"Paulista, São Paulo", "", "01310-100", Verdict::Exato, "street type left out"},
        {"r cap epitacio teixeira 45 acrelandia", "", "69945-100", Verdict::Exato,
         "type and title abbreviated, number, no accents"},
        {"r capitao epitacio teixeria, acrelandia", "", "69945-100", Verdict::Aproximado,
         "two letters swapped in a long word"},
        {"São Paulo SP Rua Dr. Seng", "", "01331-020", Verdict::Exato, "parts reordered, title"},
        {"rua n. sra. da lapa nº 12, são paulo, são paulo", "", "05072-000", Verdict::Exato,
         "N. Sra., nº, the UF spelled out"},
        {"Al. Santos, São Paulo", "", "01418-000", Verdict::Exato,
         "Al. as Alameda beside a locality named Santos"},
        {"Goiânia GO Rua São Bento", "", "74000-100", Verdict::Exato, "locality first"},
        {"Rua São Bento", "GO", "74000-100", Verdict::Exato, "the UF given apart"},
        {"Rua São Bento", "", "", Verdict::Ambiguo, "no locality: three streets"},
        {"av n sra de copacabana rio de janeiro rj", "", "22020-001", Verdict::Exato,
         "a long locality and its UF"},
        {"Conjunto Nacional, São Paulo", "", "01310-910", Verdict::Exato, "a large user"},
        {"agencia central sao paulo", "", "01032-970", Verdict::Exato, "an operational unit"},
        {"Comunidade Rio Iquiri Acrelândia", "", "69945-970", Verdict::Exato, "a community box"},
        {"Cruzeiro DF", "", "70640-000", Verdict::Exato, "a locality with one CEP"},
        {"Acrelândia", "", "", Verdict::Ambiguo, "a locality with CEPs per street: its range"},
        {"SP", "", "", Verdict::Ambiguo, "only a UF"},
        {"01310-100", "", "01310-100", Verdict::Exato, "a CEP"},
        {"cep 01310100 avenida paulista", "", "01310-100", Verdict::Exato, "a CEP among words"},
        {"Rua Inexistente das Couves, São Paulo", "", "", Verdict::Nenhum, "no such street"},
        {"Rua E, Santos", "", "11010-100", Verdict::Exato, "a street named by a little word"},
        {"Rua A, São Paulo", "", "01010-100", Verdict::Exato, "a one-letter street name"},
        {"Rua Brasil, 12, Santos - SP", "", "11010-200", Verdict::Exato,
         "a street named by a word that mostly ends an address"},
        {"Praça São Paulo, Goiânia", "", "74000-200", Verdict::Exato,
         "a UF's name before the locality is the street's"},
        {"Rodovia SP 055, Santos/SP", "", "11010-300", Verdict::Exato,
         "the UF's code in the street's name"},
        {"Rodovia SP055, Santos", "", "11010-300", Verdict::Exato,
         "a road's code without its hyphen"},
        {"R Nova Esperança, Santos", "", "11010-500", Verdict::Ambiguo,
         "the same words in another order come second"},
        {"Goiânia GO Rua Goiás", "", "74000-300", Verdict::Exato,
         "the UF's name in the street after the UF typed"},
        {"Rua São Cristóvão, Rio de Janeiro", "", "22040-020", Verdict::Aproximado,
         "the name right under another type before a shorter name of the typed type"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SCOPED_TRACE(c.text);
        const zlv::address::Result r = search().search(u(c.text), QLatin1String(c.uf));
        EXPECT_EQ(zlv::address::verdictName(r.situacao), zlv::address::verdictName(c.verdict));
        if (*c.cep) {
            ASSERT_FALSE(r.candidates.isEmpty());
            EXPECT_EQ(r.candidates.first().cep, QLatin1String(c.cep));
        }
        for (const auto &candidate : r.candidates) {
            EXPECT_GE(candidate.pontuacao, 0.0);
            EXPECT_LE(candidate.pontuacao, 1.0);
        }
    }
}

TEST(AddressSearch, WhatIsMatchedAndCorrectedIsSaid) {
    const zlv::address::Result r = search().search(u("av paulsita 1578 bela vista sao paulo"));
    ASSERT_FALSE(r.candidates.isEmpty());
    const auto &c = r.candidates.first();
    EXPECT_EQ(c.logradouro, QLatin1String("Avenida Paulista"));
    EXPECT_EQ(c.bairro, QLatin1String("Bela Vista"));
    EXPECT_EQ(c.localidade, u("São Paulo"));
    EXPECT_EQ(c.uf, QLatin1String("SP"));
    EXPECT_EQ(c.ibge, QLatin1String("3550308"));
    EXPECT_EQ(c.ddd, QLatin1String("11"));
    EXPECT_EQ(c.siafi, QLatin1String("7107"));
    EXPECT_EQ(c.numero, QLatin1String("1578"));
    EXPECT_EQ(c.correcoes, QStringList{u("paulsita → PAULISTA")});
    for (const char *part : {"logradouro", "numero", "bairro", "localidade"})
        EXPECT_TRUE(c.partes.contains(QLatin1String(part))) << part;
    EXPECT_EQ(zlv::address::didYouMean(r),
              u("Você quis dizer Avenida Paulista, Bela Vista, São Paulo/SP?"));
}

// The typos each word length allows, in the locality: the candidate is
// the typed locality's street, with the correction said.
TEST(AddressSearch, TyposInTheLocalityAreCorrected) {
    const struct {
        const char *text, *cep, *correction;
    } cases[] = {
        {"avenida paulista sao palo", "01310-100", "palo → PAULO"},  // four letters typed
        {"r cap epitacio teixeira, acrelendio", "69945-100",
         "acrelendio → ACRELANDIA"},  // two letters changed in ten
        {"r cap epitacio teixeira, acrelandiaa", "69945-100", "acrelandiaa → ACRELANDIA"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        const zlv::address::Result r = search().search(u(c.text));
        ASSERT_FALSE(r.candidates.isEmpty());
        EXPECT_EQ(r.candidates.first().cep, QLatin1String(c.cep));
        EXPECT_TRUE(r.candidates.first().partes.contains(QLatin1String("localidade")));
        EXPECT_EQ(r.candidates.first().correcoes, QStringList{u(c.correction)});
    }
}

// A name the locality has with several street types and in several
// stretches: with the type left out, each type comes before the stretches.
TEST(AddressSearch, EachStreetTypeOfANameComesFirst) {
    const zlv::address::Result r = search().search(u("Jequitibá, Rio de Janeiro"), {}, 2);
    EXPECT_EQ(r.situacao, Verdict::Ambiguo);
    QStringList streets;
    for (const auto &c : r.candidates) streets << c.logradouro;
    streets.sort();
    EXPECT_EQ(streets, (QStringList{u("Rua Jequitibá"), u("Travessa Jequitibá")}));
}

// A street that exists only elsewhere is never answered as the typed
// locality's: if it is offered at all, it is offered where it is.
TEST(AddressSearch, AStreetOfAnotherLocalityIsNotTheTypedOnes) {
    const zlv::address::Result r = search().search(u("Rua Barata Ribeiro, São Paulo"));
    EXPECT_NE(r.situacao, Verdict::Exato);
    for (const auto &c : r.candidates) {
        if (c.logradouro == QLatin1String("Rua Barata Ribeiro")) {
            EXPECT_EQ(c.localidade, QLatin1String("Rio de Janeiro"));
        }
    }
}

TEST(AddressSearch, BadInputIsRefusedWithoutEchoingIt) {
    for (const QString &text :
         {QString(), QStringLiteral("   "), QString(501, QLatin1Char('a')),
          QStringLiteral("Rua\x1b[31m Paulista"), QStringLiteral("a\u0085b")}) {
        try {
            search().search(text);
            ADD_FAILURE() << "accepted: " << text.toStdString();
        } catch (const zlv::lookup::LookupError &e) {
            EXPECT_EQ(e.kind(), zlv::lookup::LookupError::Invalid);
            EXPECT_FALSE(e.message().contains(QChar(0x1b)));
            EXPECT_FALSE(e.message().contains(QLatin1String("Paulista")));
        }
    }
    EXPECT_THROW(search().search(QStringLiteral("Paulista"), QStringLiteral("XX")),
                 zlv::lookup::LookupError);
}

TEST(AddressText, EditDistanceByTable) {
    struct D {
        const char *a, *b;
        int limit, distance;
    } table[] = {
        {"PAULISTA", "PAULISTA", 2, 0},
        {"PAULISTA", "PAULSITA", 2, 1},  // swap
        {"PAULISTA", "PAULIST", 2, 1},
        {"PAULISTA", "PAULLISTA", 2, 1},  // delete, insert
        {"PAULISTA", "PAOLISTA", 2, 1},
        {"CA", "AC", 2, 1},  // substitute, swap
        {"KITTEN", "SITTING", 2, 3},
        {"KITTEN", "SITTING", 3, 3},  // capped, exact
        {"", "ABC", 5, 3},
        {"ABC", "CA", 3, 3},  // OSA, not full DL
    };
    for (const D &d : table) {
        EXPECT_EQ(zlv::address::editDistance(QLatin1String(d.a), QLatin1String(d.b), d.limit),
                  d.distance)
            << d.a << " " << d.b;
    }
    // One edit from five letters, two from nine.
    EXPECT_EQ(zlv::address::matchEdits(QStringLiteral("SANTO"), QStringLiteral("SANTA")), 1);
    EXPECT_EQ(zlv::address::matchEdits(QStringLiteral("RUAS"), QStringLiteral("RUA")), -1);
    EXPECT_EQ(zlv::address::matchEdits(QStringLiteral("TEIXERIA"), QStringLiteral("TEIXEIRA")), 1);
    EXPECT_EQ(zlv::address::matchEdits(QStringLiteral("EPITASSIO"), QStringLiteral("EPITACIO")),
              -1);
    EXPECT_EQ(zlv::address::matchEdits(QStringLiteral("CONSOLASSAO"), QStringLiteral("CONSOLACAO")),
              2);
}

TEST(AddressText, AbbreviationsAreSpeltOutWhereverTheyStand) {
    EXPECT_EQ(zlv::address::canonical(u("Pç. N. Sra. da Glória")),
              QLatin1String("PRACA NOSSA SENHORA DA GLORIA"));
    EXPECT_EQ(zlv::address::canonical(u("Trav. Prof. Cel. Sto. Antônio, s/n")),
              QLatin1String("TRAVESSA PROFESSOR CORONEL SANTO ANTONIO SN"));
    EXPECT_EQ(zlv::address::canonical(u("Rod. Gov. Mal. Pres. Eng. Ten. Gen. Pe. Dra. Sta. S.")),
              QLatin1String("RODOVIA GOVERNADOR MARECHAL PRESIDENTE ENGENHEIRO TENENTE GENERAL "
                            "PADRE DOUTORA SANTA SAO"));
}

// --- the index in the cache folder -----------------------------------------------

// The fixture as another producer writes it: no index of ours, no trigram
// table.
QString plainCopy(const QString &dir) {
    const QString db = QDir(dir).filePath(QStringLiteral("ZLVE.db"));
    QFile::remove(db);
    EXPECT_TRUE(QFile::copy(fixture().databasePath(), db));
    QFile::setPermissions(db, QFile::ReadOwner | QFile::WriteOwner);
    sqlite3 *h = nullptr;
    EXPECT_EQ(sqlite3_open(QFile::encodeName(db).constData(), &h), SQLITE_OK);
    zlv::Connection::registerExtensions(h);
    // The street types, for searches by type. More streets of one name than
    // a search shows, in another order than their numbers: twenty-five
    // named alike across the 200th, a seventh starting in a neighbourhood
    // of another UF (left out by the statement, not by the index), a large
    // user and a unit on one shown and on one not.
    QStringList drops{
        QStringLiteral("DROP TABLE IF EXISTS LOG_LOGRADOURO_TRGM;"),
        QStringLiteral("INSERT INTO log_tipo_Logr VALUES ('Alameda'), ('Avenida'), ('Rua');"),
        QStringLiteral("INSERT INTO LOG_BAIRRO (BAI_NU_SEQUENCIAL, UFE_SG, LOC_NU_SEQUENCIAL, "
                       "BAI_NO) VALUES (99, 'RJ', 1, 'Fora');"),
        QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 399), "
            "s(i, k) AS (SELECT i, printf('%03d', CASE WHEN i BETWEEN 190 AND 214 THEN 190 "
            "ELSE i END) FROM n) "
            "INSERT INTO LOG_LOGRADOURO (LOG_NU_SEQUENCIAL, UFE_SG, LOC_NU_SEQUENCIAL, "
            "BAI_NU_SEQUENCIAL_INI, BAI_NU_SEQUENCIAL_FIM, LOG_TIPO_LOGRADOURO, LOG_NO, "
            "LOG_NOME, LOG_NO_SEM_ACENTO, CEP, LOG_KEY_KVO) "
            "SELECT 1000 + i * 7919 % 400, 'SP', 1, CASE WHEN i % 7 = 0 THEN 99 ELSE 10 + i % 2 "
            "END, 11 - i % 3, 'Rua', 'Quarenta ' || k, 'Rua Quarenta ' || k, "
            "'RUA QUARENTA ' || k, c.CEP, c.LOG_KEY_KVO FROM s, LOG_LOGRADOURO c "
            "WHERE c.LOG_NU_SEQUENCIAL = 100 + i % 5;"),
        QStringLiteral("INSERT INTO LOG_GRANDE_USUARIO SELECT 1 + i, UFE_SG, LOC_NU_SEQUENCIAL, "
                       "BAI_NU_SEQUENCIAL, 1000 + i * 7919 % 400, GRU_NO, GRU_ENDERECO, CEP, "
                       "GRU_KEY_KVO FROM LOG_GRANDE_USUARIO, (SELECT 50 AS i UNION SELECT 350) "
                       "WHERE GRU_NU_SEQUENCIAL = 1;"),
        QStringLiteral("INSERT INTO LOG_UNID_OPER SELECT 1 + i, UFE_SG, LOC_NU_SEQUENCIAL, "
                       "BAI_NU_SEQUENCIAL, 1000 + i * 7919 % 400, UOP_NO, UOP_ENDERECO, "
                       "UOP_IN_CP, CEP, UOP_KEY_KVO FROM LOG_UNID_OPER, (SELECT 51 AS i UNION "
                       "SELECT 351) WHERE UOP_NU_SEQUENCIAL = 1;")};
    sqlite3_stmt *st = nullptr;
    sqlite3_prepare_v2(h, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql NOT NULL",
                       -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
        drops << QStringLiteral("DROP INDEX \"%1\";")
                     .arg(QString::fromUtf8(
                         reinterpret_cast<const char *>(sqlite3_column_text(st, 0))));
    }
    sqlite3_finalize(st);
    EXPECT_EQ(
        sqlite3_exec(h, drops.join(QString()).toUtf8().constData(), nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(h);
    return db;
}

QString shown(const QList<zlv::lookup::Row> &rows) {
    QStringList out;
    for (const zlv::lookup::Row &row : rows) {
        QStringList fields{row.tipo};
        for (const auto &v : row.values) fields << v.name + QLatin1Char('=') + v.value.toString();
        out << fields.join(QLatin1Char('|'));
    }
    return out.join(QLatin1Char('\n'));
}

TEST(StreetSearchIndex, SameRowsWithAndWithoutTheIndexOnAPlainDatabase) {
    QTemporaryDir dir;
    const QString db = plainCopy(dir.path());
    zlv::Connection connection;
    connection.openFile(db);
    zlv::lookup::Lookup lookup(&connection);
    struct Search {
        const char *uf, *locality, *text, *tipo;
        bool indexed;  // a text the index answers
    };
    const Search searches[] = {
        {"SP", "sao paulo", "sao", "", true},
        {"sp", u8"São Paulo", u8"são bento", "", true},
        {"SP", "Sao Paulo", "ent", "Rua", true},
        {"SP", "Sao Paulo", "ent", "Alameda", true},
        {"SP", "Santos", "ana", "", true},
        {"RJ", "rio de janeiro", "NOSSA", "", true},
        {"SP", "Sao Paulo", "xqzw", "", true},
        {"SP", "Sao Paulo", "a", "", false},
        {"SP", "Sao Paulo", "s%o", "", false},
        {"SP", "Sao Paulo", "sa_to", "", false},
        {"AC", u8"acrelândia", "teix", "", true},
        {"SP", "Sao Paulo", "quarenta", "", true},
        {"SP", "Sao Paulo", "quarenta 1", "Rua", true},
    };
    auto run = [&](const Search &c) {
        zlv::lookup::Place place;
        place.uf = QString::fromUtf8(c.uf);
        place.locality = QString::fromUtf8(c.locality);
        return shown(lookup.streets(place, QString::fromUtf8(c.text), QString::fromUtf8(c.tipo)));
    };
    zlv::address::offerStreetIndex(QString(), {});
    QStringList before;
    for (const Search &c : searches) before << run(c);
    EXPECT_TRUE(before[0].contains(QStringLiteral("01010-000"))) << before[0].toStdString();

    zlv::access::CacheOptions options;
    options.cacheDir = cacheDir().path();
    const auto identityOf = [options](const QString &path) {
        return zlv::access::sourceIdentity(path, zlv::address::kIndexFormat, options);
    };
    // An index of another file (the fixture with our indexes) is not used.
    zlv::address::offerStreetIndex(indexPath(), identityOf);
    EXPECT_FALSE(zlv::address::indexedStreets(connection, "SP", 1, "sao"));
    zlv::address::offerStreetIndex(zlv::access::addressIndex(db, options), identityOf);
    // The streets put in order by their names as read, then (once it is
    // made) by the order of the file's streets kept in memory.
    for (const bool ordered : {false, true}) {
        if (ordered) {
            ASSERT_TRUE(zlv::address::streetOrderReady(connection, true));
        }
        for (size_t i = 0; i < std::size(searches); ++i) {
            const Search &c = searches[i];
            EXPECT_EQ(zlv::address::indexedStreets(connection, "SP", 1, QString::fromUtf8(c.text))
                          .has_value(),
                      c.indexed)
                << c.text;
            EXPECT_EQ(run(c), before[int(i)]) << c.locality << " / " << c.text;
        }
    }
    EXPECT_EQ(*zlv::address::indexedStreets(connection, "SP", 1, "sao"), (QList<qint64>{101}));
    // The first 200 by name and the ones named as the 200th are read first,
    // by either order (a street type is checked with the names read).
    for (const char *tipo : {"", "Rua"}) {
        const auto toRead = zlv::address::streetsToRead(connection, "SP", 1, "quarenta", tipo, 200);
        ASSERT_TRUE(toRead);
        EXPECT_EQ(toRead->first.size(), 215) << tipo;
        EXPECT_EQ(toRead->all.size(), 400) << tipo;
    }
    const QString quarenta = before[int(std::size(searches)) - 2];
    EXPECT_EQ(quarenta.count(QStringLiteral("\nlogradouro|")) + 1, 200) << quarenta.toStdString();
    EXPECT_EQ(quarenta.count(QStringLiteral("Conjunto Nacional")), 1);
    EXPECT_EQ(quarenta.count(QStringLiteral("Agência Central")), 1);
    // Not on a database with our trigram table: its statement is fast as it is.
    EXPECT_FALSE(zlv::address::indexedStreets(*zlv::sharedConnection(), "SP", 1, "sao"));
    zlv::address::offerStreetIndex(QString(), {});
}

QStringList indexFiles(const QString &dir) {
    return QDir(dir).entryList({QStringLiteral("*") + zlv::address::indexExtension()},
                               QDir::Files | QDir::System);
}

// The index is made in the service beside its readers of the database: it
// reads the database, and finds the index made, through SQLite only, so a
// reader's lock stays (closing any other descriptor of the file would drop
// it, and a writer could change pages under the reader).
TEST(AddressIndexCache, MakingItLeavesTheReadersOfTheDatabaseTheirLock) {
    QTemporaryDir dir;
    const QString db = dir.filePath("ZLVE.db");
    ASSERT_TRUE(QFile::copy(fixture().databasePath(), db));
    zlv::Connection reader;
    reader.openFile(db);
    const zlv::Connection::Statement st = reader.statement("SELECT CEP FROM LOG_LOCALIDADE");
    ASSERT_EQ(sqlite3_step(st.stmt), SQLITE_ROW);
    zlv::access::CacheOptions options;
    options.cacheDir = dir.filePath("cache");
    const QString made = zlv::access::addressIndex(db, options);
    EXPECT_FALSE(zlv::test::anotherProcessCanWrite(db));
    EXPECT_EQ(zlv::access::addressIndex(db, options), made);
    EXPECT_FALSE(zlv::test::anotherProcessCanWrite(db));
    sqlite3_reset(st.stmt);
    reader.close();
    EXPECT_TRUE(zlv::test::anotherProcessCanWrite(db));
}

TEST(AddressIndexCache, MadeOnceKeptAndRemadeWhenStaleOrPlanted) {
    QTemporaryDir dir;
    zlv::access::CacheOptions options;
    options.cacheDir = dir.path();
    int builds = 0;
    auto progress = [&](const zlv::address::BuildProgress &p) {
        if (p.total > 0 && p.done == 0) ++builds;
        return true;
    };
    const QString db = fixture().databasePath();
    const QString first = zlv::access::addressIndex(db, options, progress);
    EXPECT_EQ(QFileInfo(first).absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
    EXPECT_EQ(zlv::access::addressIndex(db, options, progress), first);
    EXPECT_EQ(builds, 1);
    // Nothing beside the database.
    EXPECT_TRUE(QDir(QFileInfo(db).absolutePath())
                    .entryList({QStringLiteral("*enderecos*")}, QDir::Files)
                    .isEmpty());

    // A file planted under the name (not an index of this database) is made over.
    QFile::remove(first);
    {
        QFile planted(first);
        ASSERT_TRUE(planted.open(QIODevice::WriteOnly));
        planted.write(QByteArray(8192, 'x'));
    }
    EXPECT_EQ(zlv::access::addressIndex(db, options, progress), first);
    EXPECT_EQ(builds, 2);
    zlv::address::Index index(first);
    EXPECT_FALSE(index.localities().isEmpty());

    // A link planted under the name is removed, never followed.
    QFile::remove(first);
    const QString victim = dir.filePath(QStringLiteral("victim"));
    {
        QFile v(victim);
        ASSERT_TRUE(v.open(QIODevice::WriteOnly));
        v.write("keep");
    }
    ASSERT_TRUE(QFile::link(victim, first));
    EXPECT_EQ(zlv::access::addressIndex(db, options, progress), first);
    EXPECT_EQ(builds, 3);
    EXPECT_FALSE(QFileInfo(first).isSymLink());
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::ReadOnly));
    EXPECT_EQ(v.readAll(), QByteArray("keep"));

    // The database changed (another modification time): another index, the
    // old one gone.
    const QByteArray native = QFile::encodeName(db);
    struct stat st {};
    ASSERT_EQ(::stat(native.constData(), &st), 0);
    struct utimbuf times {
        st.st_atime, st.st_mtime - 100
    };
    ASSERT_EQ(::utime(native.constData(), &times), 0);
    const QString second = zlv::access::addressIndex(db, options, progress);
    EXPECT_NE(second, first);
    EXPECT_EQ(builds, 4);
    EXPECT_EQ(indexFiles(dir.path()), QStringList{QFileInfo(second).fileName()});
}

TEST(AddressIndexCache, ConcurrentCallersMakeItOnce) {
    QTemporaryDir dir;
    std::atomic<int> builds{0};
    QString paths[4];
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            zlv::access::CacheOptions options;
            options.cacheDir = dir.path();
            paths[i] = zlv::access::addressIndex(fixture().databasePath(), options,
                                                 [&](const zlv::address::BuildProgress &p) {
                                                     if (p.total > 0 && p.done == 0) ++builds;
                                                     return true;
                                                 });
        });
    }
    for (auto &t : threads) t.join();
    EXPECT_EQ(builds.load(), 1);
    for (const QString &p : paths) EXPECT_EQ(p, paths[0]);
    EXPECT_EQ(indexFiles(dir.path()).size(), 1);
}

// --- zlve endereco -----------------------------------------------------------------

struct Ran {
    int status;
    QByteArray out, err;
};

Ran zlve(const QStringList &args, const QByteArray &input = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CACHE_HOME"), cacheDir().path());
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ZLV_ZLVE_PROGRAM),
            QStringList{QStringLiteral("--udl"),
                        QDir(fixture().dir()).filePath(QStringLiteral("ZLVE.udl"))} +
                args);
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return {p.exitCode(), p.readAllStandardOutput(), p.readAllStandardError()};
}

TEST(ZlveEndereco, AnswersInEveryFormatWithItsExitStatus) {
    Ran r = zlve({QStringLiteral("endereco"), QStringLiteral("--formato"), QStringLiteral("json"),
                  QStringLiteral("av paulista 1578 sao paulo")});
    EXPECT_EQ(r.status, 0) << r.err.constData();
    EXPECT_TRUE(
        r.out.contains("{\"tipo\":\"logradouro\",\"situacao\":\"exato\",\"cep\":\"01310-100\""))
        << r.out.constData();
    r = zlve({QStringLiteral("endereco"), QStringLiteral("--formato"), QStringLiteral("csv"),
              QStringLiteral("--limite"), QStringLiteral("1"), QStringLiteral("rua"),
              QStringLiteral("sao"), QStringLiteral("bento"), QStringLiteral("--uf"),
              QStringLiteral("GO")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.count('\n'), 2) << r.out.constData();
    EXPECT_TRUE(r.out.contains("74000-100"));
    r = zlve({QStringLiteral("endereco"), QStringLiteral("rua inexistente das couves sao paulo")});
    EXPECT_EQ(r.status, 1);
    for (const QStringList &bad :
         {QStringList{QStringLiteral("endereco"), QStringLiteral(" ")},
          QStringList{QStringLiteral("endereco"), QString(501, QLatin1Char('a'))},
          QStringList{QStringLiteral("endereco"), QStringLiteral("--limite"), QStringLiteral("51"),
                      QStringLiteral("x")},
          QStringList{QStringLiteral("endereco"), QStringLiteral("Rua\x07")}}) {
        r = zlve(bad);
        EXPECT_EQ(r.status, 2) << bad.join(QLatin1Char(' ')).toStdString();
        EXPECT_FALSE(r.err.contains('\x07'));
    }
}

TEST(ZlveEndereco, ChecksACustomerListGivenAsCsv) {
    const QByteArray list = u("nome,endereco,cep\n"
                              "Ana,\"Av. Paulista, 1578, São Paulo\",01310-100\n"
                              "Bruno,\"r cap epitacio teixeira 45, acrelandia\",69945-000\n"
                              "Carla,\"rua inexistente das couves, sao paulo\",01000-000\n")
                                .toUtf8();
    Ran r = zlve({QStringLiteral("endereco"), QStringLiteral("--lote"), QStringLiteral("-"),
                  QStringLiteral("--formato-entrada"), QStringLiteral("csv"),
                  QStringLiteral("--formato"), QStringLiteral("jsonl")},
                 list);
    EXPECT_EQ(r.status, 0) << r.err.constData();
    const QList<QByteArray> lines = r.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3) << r.out.constData();
    EXPECT_TRUE(lines[0].contains("\"cep\":\"01310-100\"")) << lines[0].constData();
    EXPECT_TRUE(lines[0].contains("\"confere\":true"));
    EXPECT_TRUE(lines[1].contains("\"cep\":\"69945-100\"")) << lines[1].constData();
    EXPECT_TRUE(lines[1].contains("\"confere\":false"));
    EXPECT_TRUE(lines[2].contains("\"situacao\":\"nenhum\"")) << lines[2].constData();
    EXPECT_TRUE(lines[2].contains("\"confere\":false"));
    // Plain lines: one record each, in order.
    r = zlve({QStringLiteral("endereco"), QStringLiteral("--lote"), QStringLiteral("-"),
              QStringLiteral("--formato"), QStringLiteral("csv")},
             "av paulista sao paulo\n\nGoiania GO rua sao bento\n");
    EXPECT_EQ(r.status, 0);
    const QList<QByteArray> rows = r.out.trimmed().split('\n');
    ASSERT_EQ(rows.size(), 4) << r.out.constData();
    EXPECT_TRUE(rows[1].startsWith("1,av paulista sao paulo,exato,"));
    EXPECT_TRUE(rows[2].startsWith("2,,nenhum,"));
    EXPECT_TRUE(rows[3].contains("74000-100"));
}

// A customer list as spreadsheets write it: a byte order mark, CRLF,
// quoted fields holding the separator, doubled quotes and line breaks, and
// semicolons as separators. Each record is numbered by the line it starts
// on; a malformed one says which line and why, and the records after it
// are read as they are.
TEST(ZlveEndereco, ReadsCsvRecordsWithQuotesLineBreaksAndMalformedOnes) {
    struct Expect {
        qint64 linha;
        const char *has;  // in the record
    };
    struct CsvCase {
        const char *what;
        const char *csv;
        std::vector<Expect> records;
    } cases[] = {
        {"BOM, CRLF, commas and a doubled quote inside quotes",
         "\xEF\xBB\xBFnome,endereco,cep\r\n"
         "\"Ana \"\"A\"\", Ltda\",\"Av. Paulista, 1578, São Paulo\",01310-100\r\n"
         "Bruno,  \"Goiania GO, rua sao bento\"  ,74000-100\r\n",
         {{2, "\"entrada\":\"Av. Paulista, 1578, São Paulo\""}, {3, "\"confere\":true"}}},
        {"a line break inside quotes, then the next record",
         "endereco,cep\n\"Rua São Bento,\nGoiânia\nGO\",74000-100\nav paulista sao paulo,\n",
         {{2, "\"entrada\":\"Rua São Bento, Goiânia, GO\""}, {5, "\"cep\":\"01310-100\""}}},
        {"semicolons, as a spreadsheet in Portuguese writes them",
         "cep;endereco\n01310-100;Av. Paulista, 1578, São Paulo\n",
         {{2, "\"confere\":true"}}},
        {"malformed records, each with its line",
         "endereco,cep\n"
         "Rua \"X\" 1,1\n"
         "\"Av. Paulista\" x,2\n"
         "av paulista sao paulo,01310-100\n"
         "\"Rua sem fim,\n3\n",
         {{2, "CSV malformado na linha 2: aspas no meio do campo 1"},
          {3, "CSV malformado na linha 3: texto depois das aspas"},
          {4, "\"confere\":true"},
          {5, "CSV malformado nas linhas 5 a 6: as aspas abertas na linha 5 não se fecham"}}},
    };
    for (const CsvCase &c : cases) {
        Ran r = zlve({QStringLiteral("endereco"), QStringLiteral("--lote"), QStringLiteral("-"),
                      QStringLiteral("--formato-entrada"), QStringLiteral("csv"),
                      QStringLiteral("--formato"), QStringLiteral("jsonl")},
                     QByteArray(c.csv));
        EXPECT_EQ(r.status, 0) << c.what << r.err.constData();
        const QList<QByteArray> lines = r.out.trimmed().split('\n');
        ASSERT_EQ(lines.size(), qsizetype(c.records.size())) << c.what << r.out.constData();
        for (size_t i = 0; i < c.records.size(); ++i) {
            const QByteArray &line = lines[qsizetype(i)];
            EXPECT_TRUE(line.startsWith("{\"linha\":" + QByteArray::number(c.records[i].linha)))
                << c.what << line.constData();
            EXPECT_TRUE(line.contains(c.records[i].has)) << c.what << line.constData();
        }
    }
    // A header that is not a record stops the list before any search.
    Ran r = zlve({QStringLiteral("endereco"), QStringLiteral("--lote"), QStringLiteral("-"),
                  QStringLiteral("--formato-entrada"), QStringLiteral("csv")},
                 "\"endereco,cep\n");
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.err.contains("CSV malformado na linha 1: as aspas abertas na linha 1"))
        << r.err.constData();
}

// The batch searches on several threads and still writes its records in
// the order of its lines, the same records as on one.
TEST(ZlveEndereco, BatchOnSeveralThreadsKeepsTheOrderOfItsLines) {
    const char *texts[] = {"av paulista sao paulo",
                           "Goiania GO rua sao bento",
                           "",
                           "rua inexistente das couves sao paulo",
                           "r cap epitacio teixeira 45 acrelandia",
                           "\xff\xfe"};
    QByteArray input;
    for (int i = 0; i < 300; ++i) input += QByteArray(texts[i % 6]) + '\n';
    const QStringList batch{QStringLiteral("endereco"), QStringLiteral("--lote"),
                            QStringLiteral("-"),        QStringLiteral("--formato"),
                            QStringLiteral("jsonl"),    QStringLiteral("--tarefas")};
    const Ran one = zlve(batch + QStringList{QStringLiteral("1")}, input);
    const Ran four = zlve(batch + QStringList{QStringLiteral("4")}, input);
    EXPECT_EQ(one.status, 0) << one.err.constData();
    EXPECT_EQ(four.status, 0) << four.err.constData();
    EXPECT_EQ(one.out, four.out);
    const QList<QByteArray> lines = four.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 300);
    for (int i = 0; i < 300; ++i)
        EXPECT_TRUE(lines[i].startsWith("{\"linha\":" + QByteArray::number(i + 1) + ","))
            << lines[i].constData();
    for (const QStringList &bad :
         {QStringList{QStringLiteral("endereco"), QStringLiteral("--tarefas"), QStringLiteral("2"),
                      QStringLiteral("av paulista")},
          batch + QStringList{QStringLiteral("0")}, batch + QStringList{QStringLiteral("33")}})
        EXPECT_EQ(zlve(bad, "av paulista\n").status, 2) << bad.join(QLatin1Char(' ')).toStdString();
}

}  // namespace

// --- the service ---------------------------------------------------------------------

namespace http {

// One request on a new connection; the whole answer (the service closes
// after "Connection: close").
QByteArray exchange(int port, const QByteArray &request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QByteArray out;
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0) {
        ::send(fd, request.constData(), size_t(request.size()), 0);
        char buffer[65536];
        ssize_t n;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) out.append(buffer, int(n));
    }
    ::close(fd);
    return out;
}

QByteArray get(int port, const QByteArray &target) {
    return exchange(port, "GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
}

int status(const QByteArray &answer) {
    return answer.mid(9, 3).toInt();
}

}  // namespace http

namespace {

// zlve serve on the data link at udl, its cache folder in cacheDir, two
// workers; its port, 0 when it did not start.
int startServe(QProcess &serve, const QString &udl, const QString &cacheDir) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CACHE_HOME"), cacheDir);
    serve.setProcessEnvironment(env);
    serve.start(QStringLiteral(ZLV_ZLVE_PROGRAM),
                {QStringLiteral("--udl"), udl, QStringLiteral("serve"), QStringLiteral("--porta"),
                 QStringLiteral("0"), QStringLiteral("--tarefas"), QStringLiteral("2"),
                 QStringLiteral("--silencioso")});
    if (!serve.waitForStarted()) return 0;
    int port = 0;
    QByteArray said;
    for (int i = 0; i < 100 && port == 0; ++i) {
        serve.waitForReadyRead(100);
        said += serve.readAllStandardError();
        const int at = said.indexOf("http://127.0.0.1:");
        if (at >= 0 && said.indexOf('/', at + 17) > 0)
            port = said.mid(at + 17, said.indexOf('/', at + 17) - at - 17).toInt();
    }
    return port;
}

// The answer to target once the address index is made: every 503 until then
// says when to ask again.
QByteArray onceIndexed(int port, const QByteArray &target, int seconds) {
    QByteArray a;
    for (int i = 0; i < seconds * 10; ++i) {
        a = http::get(port, target);
        if (http::status(a) != 503) break;
        EXPECT_TRUE(a.contains("Retry-After: ")) << a.constData();
        QThread::msleep(100);
    }
    return a;
}

}  // namespace

TEST(ServeEnderecos, AnswersOnceTheIndexIsReadyWithinItsLimits) {
    QTemporaryDir cache;
    QProcess serve;
    const int port =
        startServe(serve, QDir(fixture().dir()).filePath(QStringLiteral("ZLVE.udl")), cache.path());
    ASSERT_GT(port, 0);
    const QByteArray query = "/v1/enderecos?q=av%20paulsita%201578%20sao%20paulo&limite=2";
    const QByteArray a = onceIndexed(port, query, 10);
    EXPECT_EQ(http::status(a), 200) << a.constData();
    EXPECT_TRUE(
        a.contains("{\"situacao\":\"aproximado\",\"voce_quis_dizer\":"
                   "\"Você quis dizer Avenida Paulista, Bela Vista, São Paulo/SP?\","
                   "\"resultados\":["))
        << a.constData();
    EXPECT_TRUE(a.contains("\"cep\":\"01310-100\""));
    EXPECT_TRUE(a.contains("\"uf\":\"SP\",\"ibge\":\"3550308\",\"ddd\":\"11\",\"siafi\":\"7107\""))
        << a.constData();
    EXPECT_TRUE(a.contains(u("\"correcoes\":[\"paulsita → PAULISTA\"]").toUtf8()));
    EXPECT_EQ(http::status(http::get(port, "/saude")), 200);
    for (const QByteArray &bad :
         {QByteArray("/v1/enderecos"), QByteArray("/v1/enderecos?q=%20%20"),
          "/v1/enderecos?q=" + QByteArray(501, 'a'), QByteArray("/v1/enderecos?q=rua%1b"),
          QByteArray("/v1/enderecos?q=paulista&limite=51"),
          QByteArray("/v1/enderecos?q=paulista&uf=XX")}) {
        const QByteArray r = http::get(port, bad);
        EXPECT_EQ(http::status(r), 400) << bad.constData() << r.constData();
        EXPECT_FALSE(r.contains('\x1b'));
    }
    const QByteArray body = u("av paulista sao paulo\nGoiania GO rua sao bento\n").toUtf8();
    const QByteArray lote =
        http::exchange(port,
                       "POST /v1/enderecos/lote HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                       "Content-Type: text/plain\r\nContent-Length: " +
                           QByteArray::number(body.size()) + "\r\n\r\n" + body);
    EXPECT_EQ(http::status(lote), 200) << lote.constData();
    EXPECT_TRUE(
        lote.contains("\"linha\":1,\"entrada\":\"av paulista sao paulo\",\"situacao\":"
                      "\"exato\""))
        << lote.constData();
    EXPECT_TRUE(lote.contains("\"cep\":\"74000-100\""));
    // A batch of several parts, searched on several threads: every line's
    // record, in the order of the lines.
    const char *texts[] = {"av paulista sao paulo", "Goiania GO rua sao bento", "",
                           "rua inexistente das couves sao paulo"};
    const char *ceps[] = {"\"cep\":\"01310-100\"", "\"cep\":\"74000-100\"",
                          "\"situacao\":\"nenhum\"", "\"situacao\":\"nenhum\""};
    QByteArray many;
    for (int i = 0; i < 700; ++i) many += QByteArray(texts[i % 4]) + '\n';
    const QByteArray parts =
        http::exchange(port,
                       "POST /v1/enderecos/lote HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                       "Content-Type: text/plain\r\nContent-Length: " +
                           QByteArray::number(many.size()) + "\r\n\r\n" + many);
    EXPECT_EQ(http::status(parts), 200);
    qsizetype at = 0;
    for (int i = 1; i <= 700; ++i) {
        at = parts.indexOf("{\"linha\":" + QByteArray::number(i) + ",", at);
        ASSERT_GE(at, 0) << "line " << i;
        const qsizetype end = parts.indexOf('\n', at);
        EXPECT_TRUE(parts.mid(at, end - at).contains(ceps[(i - 1) % 4]))
            << parts.mid(at, end - at).constData();
    }
    EXPECT_EQ(parts.count("{\"linha\":"), 700);
    serve.terminate();
    serve.waitForFinished(10000);
}

// Another release renamed over the served database: the address search
// answers from the new file's rows once their index is made (503 with
// Retry-After meanwhile), never from the old file's index. The new file
// gives the old one's sequence numbers to other streets.
TEST(ServeEnderecos, FollowsADatabaseRenamedOverTheServedOne) {
    QTemporaryDir cache, dir;
    for (const char *name : {"ZLVE.db", "ZLVE.udl", "ZLVE.ini"})
        ASSERT_TRUE(QFile::copy(QDir(fixture().dir()).filePath(QLatin1String(name)),
                                dir.filePath(QLatin1String(name))));
    zlv::test::Fixture next;
    zlv::test::addAllUfs(next);
    next.add("LOG_LOCALIDADE",
             {"LOC_NU_SEQUENCIAL", "UFE_SG", "LOC_NO", "CEP", "LOC_IN_SITUACAO",
              "LOC_IN_TIPO_LOCALIDADE"},
             {{1, "SP", u("São Paulo"), QVariant(), 1, "M"}});
    next.add("LOG_BAIRRO", {"BAI_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NO"},
             {{10, "SP", 1, "Jardim Europa"}});
    next.add("LOG_LOGRADOURO",
             {"LOG_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NU_SEQUENCIAL_INI",
              "LOG_TIPO_LOGRADOURO", "LOG_NO", "LOG_NOME", "CEP"},
             {{100, "SP", 1, 10, "Rua", u("Nova Esperança"), u("Rua Nova Esperança"), "01999000"},
              {101, "SP", 1, 10, "Rua", "Augusta", "Rua Augusta", "01430000"}});
    next.build();
    ASSERT_TRUE(QFile::copy(next.databasePath(), dir.filePath(QStringLiteral("ZLVE.db.novo"))));
    // An hour older than the served copy, as a release made apart is.
    const time_t made = time(nullptr) - 3600;
    const utimbuf times{made, made};
    ASSERT_EQ(::utime(QFile::encodeName(dir.filePath(QStringLiteral("ZLVE.db.novo"))).constData(),
                      &times),
              0);

    QProcess serve;
    const int port = startServe(serve, dir.filePath(QStringLiteral("ZLVE.udl")), cache.path());
    ASSERT_GT(port, 0);
    const QByteArray paulista = "/v1/enderecos?q=av%20paulista%20sao%20paulo";
    QByteArray a = onceIndexed(port, paulista, 10);
    EXPECT_EQ(http::status(a), 200) << a.constData();
    EXPECT_TRUE(a.contains("\"cep\":\"01310-100\"")) << a.constData();

    ASSERT_EQ(::rename(QFile::encodeName(dir.filePath(QStringLiteral("ZLVE.db.novo"))).constData(),
                       QFile::encodeName(dir.filePath(QStringLiteral("ZLVE.db"))).constData()),
              0);
    a = onceIndexed(port, "/v1/enderecos?q=rua%20nova%20esperanca%20sao%20paulo", 60);
    EXPECT_EQ(http::status(a), 200) << a.constData();
    EXPECT_TRUE(a.contains("\"cep\":\"01999-000\"")) << a.constData();
    EXPECT_TRUE(a.contains(u("Jardim Europa").toUtf8())) << a.constData();
    // The old file's street is gone, and its number is not taken for it.
    a = http::get(port, paulista);
    EXPECT_EQ(http::status(a), 200) << a.constData();
    for (const char *cep : {"01310-100", "01999-000", "01430-000"})
        EXPECT_FALSE(a.contains(QByteArray("\"cep\":\"") + cep + '"')) << cep << a.constData();
    a = http::get(port, "/v1/enderecos?q=rua%20augusta%20sao%20paulo");
    EXPECT_TRUE(a.contains("\"cep\":\"01430-000\"")) << a.constData();
    EXPECT_EQ(http::status(http::get(port, "/saude")), 200);
    const QByteArray body = u("r nova esperanca sao paulo\n").toUtf8();
    const QByteArray lote =
        http::exchange(port,
                       "POST /v1/enderecos/lote HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                       "Content-Type: text/plain\r\nContent-Length: " +
                           QByteArray::number(body.size()) + "\r\n\r\n" + body);
    EXPECT_TRUE(lote.contains("\"cep\":\"01999-000\"")) << lote.constData();
    serve.terminate();
    serve.waitForFinished(10000);
}

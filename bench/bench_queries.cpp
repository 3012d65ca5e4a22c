// The screens' statements on the national-scale database, each one twice:
// through our query layer as the screens run it (zlv::Query, prepared once
// per query object, whole result fetched at open), and as the floor, the
// same statement on a raw SQLite handle to the same file (prepared once,
// bound, stepped to the end). Benchmark "X@floor" is the floor of "X";
// "X@floor_read" also reads every column of every row once, which is what
// any caller keeping the result cannot avoid.
//
// The statements are the program's own (zlvStatements.h); the values they are run
// with are looked up in the database at start: the city with the most
// streets, the heaviest three-digit CEP prefix, and so on.
//
// --plans prints EXPLAIN QUERY PLAN of every statement instead of timing.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QTemporaryDir>
#include <cstring>
#include <memory>

#include "bench_support.h"
#include "zlvAddressIndex.h"
#include "zlvConnection.h"
#include "zlvCripto.h"
#include "zlvLookup.h"
#include "zlvStatements.h"
#include "zlvStreetIndex.h"
#include "zlvStreetRanking.h"

namespace {

namespace sql = zlv::sql;

using Values = QMap<QString, QVariant>;  // parameter name (upper case) -> value

struct Statement {
    QStringList sql;
    Values values;
    int cap = 0;
};

struct Case {
    std::string name;
    std::vector<Statement> statements;
};

// Positional values of a statement: its parameters in order of occurrence,
// each taken by name.
std::vector<QVariant> positional(const Statement &s) {
    QStringList names;
    zlv::Query::rewriteParameters(s.sql.join(QLatin1Char('\n')), &names);
    std::vector<QVariant> out;
    for (const QString &n : names) {
        const auto it = s.values.find(n.toUpper());
        if (it == s.values.end()) bench::fail(QStringLiteral("no value for :%1").arg(n));
        out.push_back(*it);
    }
    return out;
}

std::vector<QByteArray> utf8Of(const std::vector<QVariant> &values) {
    std::vector<QByteArray> out;
    for (const QVariant &v : values) out.push_back(v.toString().toUtf8());
    return out;
}

void runQueryLayer(benchmark::State &state, const Case &c) {
    std::vector<std::unique_ptr<zlv::Query>> queries;
    for (const Statement &s : c.statements) {
        auto q = std::make_unique<zlv::Query>();
        q->setSql(s.sql);
        q->setMaxRecords(s.cap);
        const std::vector<QVariant> v = positional(s);
        for (size_t i = 0; i < v.size(); ++i) q->setParam(static_cast<int>(i), v[i]);
        queries.push_back(std::move(q));
    }
    int rows = 0;
    for (auto _ : state) {
        rows = 0;
        for (auto &q : queries) {
            q->close();
            q->open();
            rows += q->recordCount();
        }
    }
    state.counters["rows"] = rows;
}

// The floor with the connection's statement budget in place: the progress
// handler every zlv::Connection installs, counting down as it does. Its
// "vm_steps" counter is the work of one run, to hold against the budget.
void runRawWithBudget(benchmark::State &state, const Case &c, sqlite3 *db) {
    struct Budget {
        qint64 left = 0, calls = 0;
    } budget;
    sqlite3_progress_handler(
        db, zlv::kStatementProgressPeriod,
        [](void *p) {
            auto *b = static_cast<Budget *>(p);
            ++b->calls;
            return --b->left >= 0 ? 0 : 1;
        },
        &budget);
    budget.left = zlv::kStatementBudgetSteps / zlv::kStatementProgressPeriod;
    qint64 runs = 0;
    struct Reset {
        sqlite3 *db;
        ~Reset() { sqlite3_progress_handler(db, 0, nullptr, nullptr); }
    } reset{db};
    // Each statement's budget is full again as the connection refills it.
    std::vector<std::unique_ptr<bench::RawStatement>> prepared;
    std::vector<std::vector<QVariant>> values;
    std::vector<std::vector<QByteArray>> texts;
    std::vector<int> caps;
    for (const Statement &st : c.statements) {
        values.push_back(positional(st));
        texts.push_back(utf8Of(values.back()));
        prepared.push_back(
            std::make_unique<bench::RawStatement>(db, st.sql.join(QLatin1Char('\n'))));
        caps.push_back(st.cap);
    }
    for (auto _ : state) {
        for (size_t i = 0; i < prepared.size(); ++i) {
            budget.left = zlv::kStatementBudgetSteps / zlv::kStatementProgressPeriod;
            prepared[i]->run(texts[i], values[i], caps[i], false);
        }
        ++runs;
    }
    state.counters["vm_steps"] =
        runs > 0 ? double(budget.calls) * zlv::kStatementProgressPeriod / double(runs) : 0;
}

void runRaw(benchmark::State &state, const Case &c, sqlite3 *db, bool readColumns) {
    struct Prepared {
        std::unique_ptr<bench::RawStatement> stmt;
        std::vector<QVariant> values;
        std::vector<QByteArray> text;
        int cap;
    };
    std::vector<Prepared> prepared;
    for (const Statement &s : c.statements) {
        const std::vector<QVariant> v = positional(s);
        prepared.push_back(
            {std::make_unique<bench::RawStatement>(db, s.sql.join(QLatin1Char('\n'))), v, utf8Of(v),
             s.cap});
    }
    int rows = 0;
    for (auto _ : state) {
        rows = 0;
        for (Prepared &p : prepared) rows += p.stmt->run(p.text, p.values, p.cap, readColumns);
    }
    state.counters["rows"] = rows;
}

Values vals(std::initializer_list<std::pair<const char *, QVariant>> list) {
    Values v;
    for (const auto &p : list) v.insert(QString::fromLatin1(p.first).toUpper(), p.second);
    return v;
}

// The street numbers a street search found, as the JSON array the
// follow-up searches bind.
QString streetList(sqlite3 *db, const Statement &search) {
    bench::RawStatement st(db, search.sql.join(QLatin1Char('\n')));
    const std::vector<QVariant> v = positional(search);
    const std::vector<QByteArray> text = utf8Of(v);
    st.bind(text, v);
    int col = -1;
    for (int c = 0; c < sqlite3_column_count(st.handle()); ++c) {
        if (sqlite3_stricmp(sqlite3_column_name(st.handle(), c), "LOG_NU_SEQUENCIAL") == 0) col = c;
    }
    if (col < 0) bench::fail(QStringLiteral("street search without LOG_NU_SEQUENCIAL"));
    QJsonArray list;
    int rows = 0;
    while (rows < search.cap && sqlite3_step(st.handle()) == SQLITE_ROW) {
        list.append(static_cast<qint64>(sqlite3_column_int64(st.handle(), col)));
        ++rows;
    }
    sqlite3_reset(st.handle());
    return QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact));
}

std::vector<Case> buildCases(sqlite3 *db) {
    std::vector<Case> cases;
    auto lng = [](const QVariant &v) { return QVariant(v.toLongLong()); };

    // The city with the most streets, and the UF with the most localities.
    const char *bigCity =
        "SELECT UFE_SG, LOC_NU_SEQUENCIAL FROM LOG_LOGRADOURO GROUP BY UFE_SG, LOC_NU_SEQUENCIAL "
        "ORDER BY count(*) DESC LIMIT 1";
    const QString cityUf = bench::scalar(db, bigCity).toString();
    const QVariant city = lng(bench::scalar(db, bigCity, {}, 1));
    const QString bigUf =
        bench::scalar(
            db, "SELECT UFE_SG FROM LOG_LOCALIDADE GROUP BY UFE_SG ORDER BY count(*) DESC LIMIT 1")
            .toString();

    // CEP search: a street's whole key, its five-digit prefix, the heaviest
    // three-digit prefix (two key characters per digit).
    const QString key8 =
        bench::scalar(db,
                      "SELECT LOG_KEY_KVO FROM LOG_LOGRADOURO WHERE UFE_SG = ? AND "
                      "LOC_NU_SEQUENCIAL = ? ORDER BY LOG_NU_SEQUENCIAL LIMIT 1 OFFSET 1000",
                      {cityUf, city})
            .toString();
    const QString key3 =
        bench::scalar(db,
                      "SELECT substr(LOG_KEY_KVO, 1, 6) AS k FROM LOG_LOGRADOURO GROUP BY k "
                      "ORDER BY count(*) DESC LIMIT 1")
            .toString();
    auto cepSearch = [](const QString &key) {
        std::vector<Statement> s;
        for (const QStringList *sql :
             {&sql::kCepLocalities, &sql::kCepStreets, &sql::kCepLargeUsers, &sql::kCepUnits,
              &sql::kCepCommunityBoxes}) {
            s.push_back({*sql, vals({{"CEP", key}}), 0});
        }
        return s;
    };
    cases.push_back({"cep/8digits", cepSearch(key8)});
    cases.push_back({"cep/5digits", cepSearch(key8.left(10))});
    cases.push_back({"cep/3digits_heaviest", cepSearch(key3)});

    // Street search in the biggest city, in Brasília (whole UF), and with the
    // two follow-up searches on the streets found.
    const QVariant brasilia = lng(bench::scalar(
        db, "SELECT LOC_NU_SEQUENCIAL FROM LOG_LOCALIDADE WHERE UFE_SG = 'DF' AND LOC_NO = ?",
        {sql::kWholeUfLocality}));
    auto street = [&](bool wholeUf, const QString &uf, const QVariant &local,
                      const QVariant &pattern) {
        Values v = vals({{"UF", uf}, {"RUA", pattern}});
        if (!wholeUf) v.insert(QStringLiteral("LOCAL"), local);
        return Statement{sql::streetSearch(wholeUf, false), v, sql::kMaxStreetRows};
    };
    auto followUps = [&](bool wholeUf, const QString &uf, const QVariant &local,
                         const Statement &search) {
        Values v = vals({{"UFESG", uf}, {"LOGRADOUROS", streetList(db, search)}});
        if (!wholeUf) v.insert(QStringLiteral("LOCAL"), local);
        return std::vector<Statement>{{sql::largeUsersOnStreets(wholeUf), v, sql::kMaxStreetRows},
                                      {sql::unitsOnStreets(wholeUf), v, sql::kMaxStreetRows}};
    };
    const QVariant contains = sql::streetNamePattern(QStringLiteral("são"));
    const QVariant letter = sql::streetNamePattern(QStringLiteral("a"));
    const QVariant nothing = sql::streetNamePattern(QStringLiteral("xqzw"));
    const Statement cityContains = street(false, cityUf, city, contains);
    cases.push_back({"street/city_contains", {cityContains}});
    cases.push_back({"street/city_contains_nomatch", {street(false, cityUf, city, nothing)}});
    cases.push_back({"street/city_one_letter", {street(false, cityUf, city, letter)}});
    {
        std::vector<Statement> all{cityContains};
        for (Statement &s : followUps(false, cityUf, city, cityContains)) all.push_back(s);
        cases.push_back({"street/city_contains+followups", all});
    }
    if (brasilia.toLongLong() > 0) {
        const QString df = QStringLiteral("DF");
        const Statement dfContains = street(true, df, brasilia, contains);
        cases.push_back({"street/brasilia_contains", {dfContains}});
        cases.push_back(
            {"street/brasilia_contains_nomatch", {street(true, df, brasilia, nothing)}});
        cases.push_back({"street/brasilia_one_letter", {street(true, df, brasilia, letter)}});
        std::vector<Statement> all{dfContains};
        for (Statement &s : followUps(true, df, brasilia, dfContains)) all.push_back(s);
        cases.push_back({"street/brasilia_contains+followups", all});
    }

    // Pickers and the screens' other statements.
    const int locCap =
        sql::kMaxLocalityRows;  // the locality list of the base screens and of the range screen
    cases.push_back({"pick/uf", {{sql::kUfs, {}, 0}}});
    cases.push_back(
        {"pick/localities_biggest_uf", {{sql::kLocalities, vals({{"UFE_SG", bigUf}}), locCap}}});
    cases.push_back({"street/pick_localities_biggest_uf",
                     {{sql::kLocalitiesWithSubordination, vals({{"UFE_SG", bigUf}}), 0}}});
    cases.push_back({"street/pick_street_types", {{sql::kStreetTypes, {}, 0}}});

    // Neighbourhood lookup: localities with CEPs per street, the biggest
    // city's neighbourhoods, the streets of its biggest neighbourhood.
    const QVariant bigBairro =
        lng(bench::scalar(db,
                          "SELECT BAI_NU_SEQUENCIAL_INI FROM LOG_LOGRADOURO WHERE UFE_SG = ? "
                          "AND LOC_NU_SEQUENCIAL = ? GROUP BY BAI_NU_SEQUENCIAL_INI "
                          "ORDER BY count(*) DESC LIMIT 1",
                          {cityUf, city}));
    cases.push_back({"bairro/pick_localities",
                     {{sql::kLocalitiesWithStreets, vals({{"UFE_SG", bigUf}}), locCap}}});
    cases.push_back({"bairro/pick_neighbourhoods_biggest_city",
                     {{sql::kNeighbourhoods, vals({{"UF", cityUf}, {"LOCAL", city}}), 0}}});
    cases.push_back({"bairro/streets_of_biggest_neighbourhood",
                     {{sql::kNeighbourhoodStreets,
                       vals({{"UF", cityUf}, {"LOCAL", city}, {"BAIRRO", bigBairro}}), 0}}});

    // Large users, units and community boxes: the UF list restricted to UFs
    // that have them, the localities that have them, the city with the most.
    struct Owner {
        const char *prefix, *table;
        const QStringList *ufs, *localities, *list, *detail;
        bool detailIsNeighbourhood;
    };
    for (const Owner &o :
         {Owner{"large_user", "LOG_GRANDE_USUARIO", &sql::kUfsWithLargeUsers,
                &sql::kLocalitiesWithLargeUsers, &sql::kLargeUsers, &sql::kNeighbourhood, true},
          Owner{"unit", "LOG_UNID_OPER", &sql::kUfs, &sql::kLocalitiesWithUnits, &sql::kUnits,
                &sql::kNeighbourhood, true},
          Owner{"community_box", "LOG_CPC", &sql::kUfsWithCommunityBoxes,
                &sql::kLocalitiesWithCommunityBoxes, &sql::kCommunityBoxes,
                &sql::kCommunityBoxRanges, false}}) {
        const QByteArray pick =
            QByteArray("SELECT UFE_SG, LOC_NU_SEQUENCIAL FROM ") + o.table +
            " GROUP BY UFE_SG, LOC_NU_SEQUENCIAL ORDER BY count(*) DESC LIMIT 1";
        const QString uf = bench::scalar(db, pick.constData()).toString();
        const QVariant loc = lng(bench::scalar(db, pick.constData(), {}, 1));
        const std::string p = o.prefix;
        cases.push_back({p + "/pick_ufs", {{*o.ufs, {}, 0}}});
        cases.push_back({p + "/pick_localities_biggest_uf",
                         {{*o.localities, vals({{"UFE_SG", bigUf}}), locCap}}});
        cases.push_back(
            {p + "/pick_items_biggest_city",
             {{*o.list,
               vals({{"UFE_SG", uf}, {"LOC_NU_SEQUENCIAL", loc}, {"UF", uf}, {"LOCAL", loc}}),
               0}}});
        if (o.detailIsNeighbourhood) {
            const QByteArray b = QByteArray("SELECT BAI_NU_SEQUENCIAL FROM ") + o.table +
                                 " WHERE UFE_SG = ? AND LOC_NU_SEQUENCIAL = ? LIMIT 1";
            const QVariant bai = lng(bench::scalar(db, b.constData(), {uf, loc}));
            cases.push_back(
                {p + "/neighbourhood",
                 {{*o.detail, vals({{"UF", uf}, {"LOCAL", loc}, {"BAIRRO", bai}}), 0}}});
        } else {
            const QVariant cpc = lng(bench::scalar(db,
                                                   "SELECT CPC_NU_SEQUENCIAL FROM LOG_CPC WHERE "
                                                   "UFE_SG = ? AND LOC_NU_SEQUENCIAL = ? LIMIT 1",
                                                   {uf, loc}));
            cases.push_back({p + "/box_ranges", {{*o.detail, vals({{"CPCSEQ", cpc}}), 0}}});
        }
    }
    {
        const QVariant uop = lng(bench::scalar(
            db, "SELECT UOP_NU_SEQUENCIAL FROM LOG_FAIXA_UOP ORDER BY UOP_NU_SEQUENCIAL LIMIT 1"));
        cases.push_back(
            {"unit/box_ranges", {{sql::kUnitBoxRanges, vals({{"UOP_NU_SEQUENCIAL", uop}}), 0}}});
    }

    // PO box search: the city with the most units offering boxes, one box
    // number inside one of its ranges.
    {
        const char *pick =
            "SELECT u.UFE_SG, u.LOC_NU_SEQUENCIAL, f.FNC_NU_INICIAL + 1 FROM LOG_UNID_OPER u "
            "JOIN LOG_FAIXA_UOP f ON f.UOP_NU_SEQUENCIAL = u.UOP_NU_SEQUENCIAL WHERE u.UOP_IN_CP = "
            "'S' "
            "AND u.LOC_NU_SEQUENCIAL = (SELECT LOC_NU_SEQUENCIAL FROM LOG_UNID_OPER WHERE "
            "UOP_IN_CP = 'S' "
            "GROUP BY LOC_NU_SEQUENCIAL ORDER BY count(*) DESC LIMIT 1) LIMIT 1";
        const QString uf = bench::scalar(db, pick).toString();
        const QVariant loc = lng(bench::scalar(db, pick, {}, 1));
        const QVariant box = lng(bench::scalar(db, pick, {}, 2));
        cases.push_back(
            {"po_box/search",
             {{sql::kPoBoxSearch,
               vals({{"UFE_SG", uf}, {"LOC_NU_SEQUENCIAL", loc}, {"CAIXA", box}}), 0}}});
    }

    // CEP ranges: UFs, the biggest UF's localities, the neighbourhoods with
    // ranges of the city with the most, one neighbourhood's ranges.
    {
        const char *pick =
            "SELECT b.UFE_SG, b.LOC_NU_SEQUENCIAL, b.BAI_NU_SEQUENCIAL FROM LOG_FAIXA_BAIRRO f "
            "JOIN LOG_BAIRRO b ON b.BAI_NU_SEQUENCIAL = f.BAI_NU_SEQUENCIAL "
            "GROUP BY b.LOC_NU_SEQUENCIAL ORDER BY count(*) DESC LIMIT 1";
        const QString uf = bench::scalar(db, pick).toString();
        const QVariant loc = lng(bench::scalar(db, pick, {}, 1));
        const QVariant bai = lng(bench::scalar(db, pick, {}, 2));
        cases.push_back({"range/pick_ufs", {{sql::kUfs, {}, 0}}});
        cases.push_back({"range/pick_localities_biggest_uf",
                         {{sql::kLocalitiesWithRanges, vals({{"UF", bigUf}}), locCap}}});
        cases.push_back(
            {"range/pick_neighbourhoods",
             {{sql::kNeighbourhoodsWithRanges, vals({{"UF", uf}, {"LOCAL", loc}}), 0}}});
        cases.push_back({"range/neighbourhood_ranges",
                         {{sql::kNeighbourhoodRanges,
                           vals({{"UF", uf}, {"LOCAL", loc}, {"BAIRRO", bai}}), 0}}});
    }
    return cases;
}

void printPlans(sqlite3 *db, const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        std::printf("== %s\n", c.name.c_str());
        for (const Statement &s : c.statements) {
            bench::RawStatement st(
                db, QStringLiteral("EXPLAIN QUERY PLAN ") + s.sql.join(QLatin1Char('\n')));
            const std::vector<QVariant> v = positional(s);
            const std::vector<QByteArray> t = utf8Of(v);
            st.bind(t, v);
            std::printf("  --\n");
            while (sqlite3_step(st.handle()) == SQLITE_ROW) {
                std::printf("  %s\n",
                            reinterpret_cast<const char *>(sqlite3_column_text(st.handle(), 3)));
            }
            sqlite3_reset(st.handle());
        }
    }
}

}  // namespace

int main(int argc, char **argv) {
    bool plans = false;
    for (int i = 1; i < argc; ++i) plans = plans || std::strcmp(argv[i], "--plans") == 0;
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    bench::openShared();
    sqlite3 *raw = bench::openRaw();
    static const std::vector<Case> cases = buildCases(raw);
    if (plans) {
        printPlans(raw, cases);
        return 0;
    }
    // Each statement beside its floor, one after the other, so both see the
    // same load on the machine.
    for (const Case &c : cases) {
        benchmark::RegisterBenchmark(c.name.c_str(), [&c](benchmark::State &s) {
            runQueryLayer(s, c);
        })->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((c.name + "@floor").c_str(), [&c, raw](benchmark::State &s) {
            runRaw(s, c, raw, false);
        })->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((c.name + "@floor_read").c_str(), [&c,
                                                                        raw](benchmark::State &s) {
            runRaw(s, c, raw, true);
        })->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((c.name + "@floor_budget").c_str(), [&c, raw](
                                                                             benchmark::State &s) {
            runRawWithBudget(s, c, raw);
        })->Unit(benchmark::kMicrosecond);
    }
    // The street search for a text no street has, as the program runs it:
    // the trigram index's look first (where the database has the index),
    // the statement only when the look allows a match. Floor: the statement.
    for (const Case &c : cases) {
        if (c.name != "street/city_contains_nomatch") continue;
        benchmark::RegisterBenchmark("street/city_contains_nomatch_searched",
                                     [&c](benchmark::State &s) {
                                         zlv::Connection &db = bench::openShared();
                                         const QString text = QStringLiteral("xqzw");
                                         s.counters["trigram_index"] = db.hasStreetTrigrams();
                                         if (db.streetNamesMayMatch(text)) {
                                             runQueryLayer(s, c);  // no index: the scan
                                             return;
                                         }
                                         for (auto _ : s)
                                             benchmark::DoNotOptimize(db.streetNamesMayMatch(text));
                                     })
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("street/city_contains_nomatch_searched@floor",
                                     [&c, raw](benchmark::State &s) { runRaw(s, c, raw, true); })
            ->Unit(benchmark::kMicrosecond);
    }
    // The CEP lookup as zlve and the service run it (zlv::lookup::Lookup::byCep:
    // the five statements, every CEP decrypted, the rows made) for the
    // heaviest three-digit prefix. Floors: the same five statements on the
    // raw handle, stepped (@floor) and with every column read (@floor_read).
    for (const Case &c : cases) {
        if (c.name != "cep/3digits_heaviest") continue;
        const QString key = c.statements.front().values.value(QStringLiteral("CEP")).toString();
        const QString stored =
            bench::scalar(raw,
                          "SELECT CEP FROM LOG_LOGRADOURO WHERE LOG_KEY_KVO >= ? AND "
                          "LOG_KEY_KVO < ? || x'7F' LIMIT 1",
                          {key, key})
                .toString();
        zlv::CipherComponent cipher;
        static const QString digits = zlv::shownCep(cipher, stored).left(3);
        if (digits.size() != 3 || zlv::GerarChaveCEP(digits) != key)
            bench::fail(QStringLiteral("the heaviest prefix's CEP does not decrypt"));
        benchmark::RegisterBenchmark("lookup/cep_3digits_heaviest", [](benchmark::State &s) {
            zlv::lookup::Lookup lookup(&bench::openShared());
            size_t rows = 0;
            for (auto _ : s) {
                const QList<zlv::lookup::Row> found = lookup.byCep(digits);
                rows = size_t(found.size());
                benchmark::DoNotOptimize(found);
            }
            s.counters["rows"] = double(rows);
        })->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("lookup/cep_3digits_heaviest@floor", [&c, raw](
                                                                              benchmark::State &s) {
            runRaw(s, c, raw, false);
        })->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark("lookup/cep_3digits_heaviest@floor_read",
                                     [&c, raw](benchmark::State &s) { runRaw(s, c, raw, true); })
            ->Unit(benchmark::kMicrosecond);
    }
    // The street search as zlve and the ViaCEP address route run it
    // (zlv::lookup::Lookup::streets, the locality found by its name; the
    // route then ranks the rows), in the city with the most streets: "X"
    // without the address search's index, "X@index" with it offered (made
    // once, before the first timing, in a temporary folder, with the order of
    // the streets by name that the searches keep in memory). On a database
    // with our trigram table the index is not used: both are the same.
    {
        const char *bigCity =
            "SELECT l.UFE_SG, l.LOC_NO FROM LOG_LOGRADOURO g JOIN LOG_LOCALIDADE l ON "
            "l.LOC_NU_SEQUENCIAL = g.LOC_NU_SEQUENCIAL GROUP BY g.UFE_SG, g.LOC_NU_SEQUENCIAL "
            "ORDER BY count(*) DESC LIMIT 1";
        static zlv::lookup::Place city;
        city.uf = bench::scalar(raw, bigCity).toString();
        city.locality = bench::scalar(raw, bigCity, {}, 1).toString();
        static QTemporaryDir indexDir;
        auto offer = [](bool indexed) {
            static const QString index = [] {
                zlv::Connection &c = bench::openShared();
                const QString path =
                    indexDir.filePath(QStringLiteral("streets") + zlv::address::indexExtension());
                zlv::address::buildIndex(c.handle(), c.fileName(), path, QStringLiteral("bench"));
                return path;
            }();
            if (indexed) {
                zlv::address::offerStreetIndex(
                    index, [](const QString &) { return QStringLiteral("bench"); });
                // The order of the streets by name, which the first search
                // through the index starts making, made before the timing.
                zlv::address::streetOrderReady(bench::openShared(), true);
            } else {
                zlv::address::offerStreetIndex(QString(), {});
            }
        };
        struct Search {
            std::string name;
            QString text;
            bool ranked;
        };
        static const std::vector<Search> searches = {
            {"lookup/streets_city_contains", QStringLiteral("são"), false},
            {"lookup/streets_city_contains_nomatch", QStringLiteral("xqzw"), false},
            {"lookup/viacep_city_paulista", QStringLiteral("paulista"), true},
            {"lookup/viacep_city_sao", QStringLiteral("são"), true},
        };
        for (const Search &search : searches) {
            for (const bool indexed : {false, true}) {
                const std::string name = search.name + (indexed ? "@index" : "");
                benchmark::RegisterBenchmark(name.c_str(), [&search, indexed,
                                                            offer](benchmark::State &s) {
                    offer(indexed);
                    zlv::lookup::Lookup lookup(&bench::openShared());
                    size_t rows = 0;
                    for (auto _ : s) {
                        QList<zlv::lookup::Row> found = lookup.streets(city, search.text);
                        if (search.ranked) found = zlv::lookup::rankStreets(found, search.text);
                        rows = size_t(found.size());
                        benchmark::DoNotOptimize(found);
                    }
                    s.counters["rows"] = double(rows);
                    offer(false);
                })->Unit(benchmark::kMicrosecond);
            }
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sqlite3_close_v2(raw);
    return 0;
}

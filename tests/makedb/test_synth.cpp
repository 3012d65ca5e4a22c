// The sample data: deterministic, and shaped like the real CEP structure in
// every row the screens will read.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <map>
#include <set>

#include "sqlReader.h"
#include "zlvChaveCEP.h"
#include "zlvCripto.h"
#include "zlvMakeDb.h"
#include "zlvSettings.h"
#include "zlvSynth.h"
#include "zlv_Global.h"

using zlv::makedb::PlainData;
using zlv::test::Reader;

namespace {

// Sets just the profile and the seed and leaves the other SynthOptions at their defaults, so two
// calls with equal arguments hand synthesise the same input. The determinism tests below rest on
// that.
zlv::makedb::PlainData synth(const QString &profile, quint64 seed) {
    zlv::makedb::SynthOptions o;
    o.profile = profile;
    o.seed = seed;
    return zlv::makedb::synthesise(o);
}

// A file that can't be opened gives an empty array, the same as an empty file. Callers that
// compare two files must therefore check for emptiness too.
QByteArray fileBytes(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The sample database, built once for all the tests that read it.
class SampleDatabase : public ::testing::Test {
protected:
    // GoogleTest runs this once before the first test of the suite, and the matching tear-down
    // after the last. The tests share one set of files, so they must only read them.
    static void SetUpTestSuite() {
        s_dir = new QTemporaryDir;
        zlv::makedb::Options options;
        // The tests load the pass phrase and code table back from ZLVE.ini rather than calling
        // defaultSettings again, so they depend on the INI agreeing with the database beside it.
        options.settings = zlv::makedb::defaultSettings();
        zlv::makedb::writeDatabase(synth("sample", 2015), s_dir->path(), options);
    }
    static void TearDownTestSuite() {
        // Deleting the QTemporaryDir removes the folder with its files. Each test's Reader is a
        // local and is gone by then. Clearing the pointer keeps a stale folder from being used
        // afterwards.
        delete s_dir;
        s_dir = nullptr;
    }
    // Valid only between SetUpTestSuite and TearDownTestSuite, since it dereferences s_dir. The
    // name is read as Latin-1, which suits plain ASCII file names.
    static QString path(const char *name) {
        return QDir(s_dir->path()).filePath(QLatin1String(name));
    }
    static QTemporaryDir *s_dir;
};
QTemporaryDir *SampleDatabase::s_dir = nullptr;

// A span of CEPs held as numbers, both ends included. Leading zeros vanish, so "01318000" becomes
// 1318000; comparisons stay right because the bounds and the CEPs are converted the same way.
struct Range {
    qint64 first, last;
};

}  // namespace

// Compares the tables in memory, before anything is encrypted or written: a and b share a seed and
// must match cell by cell, while c differs from them in the seed alone.
TEST(Synth, SameSeedSameDataOtherSeedOtherData) {
    const PlainData a = synth("mini", 7), b = synth("mini", 7), c = synth("mini", 8);
    // Has to stop the test on a mismatch: the loop looks up each key of a in b and dereferences
    // the result without checking that it was found.
    ASSERT_EQ(a.keys(), b.keys());
    for (auto it = a.constBegin(); it != a.constEnd(); ++it) {
        const zlv::makedb::Table &ta = it.value(), &tb = b.find(it.key()).value();
        ASSERT_EQ(ta.columns, tb.columns) << it.key().toStdString();
        // Equal sizes are a precondition of the row loop, which indexes tb.rows with the row
        // numbers of ta.
        ASSERT_EQ(ta.rows.size(), tb.rows.size()) << it.key().toStdString();
        for (int r = 0; r < ta.rows.size(); ++r) {
            ASSERT_EQ(ta.rows[r], tb.rows[r]) << it.key().toStdString() << " row " << r;
        }
    }
    // The real part stays, the synthesised part moves with the seed.
    EXPECT_EQ(a.find("LOG_FAIXA_UF")->rows, c.find("LOG_FAIXA_UF")->rows);
    EXPECT_NE(a.find("LOG_LOGRADOURO")->rows, c.find("LOG_LOGRADOURO")->rows);
}

// Goes one step further than the test before it: the writing must be repeatable as well, so a time
// stamp or a random value put in any of the three files would show up here.
TEST(Synth, SameSeedSameBytes) {
    QTemporaryDir one, two;
    zlv::makedb::Options options;
    options.settings = zlv::makedb::defaultSettings();
    zlv::makedb::writeDatabase(synth("mini", 3), one.path(), options);
    zlv::makedb::writeDatabase(synth("mini", 3), two.path(), options);
    for (const char *name : {"ZLVE.db", "ZLVE.udl", "ZLVE.ini"}) {
        const QByteArray x = fileBytes(QDir(one.path()).filePath(QLatin1String(name)));
        // Without this, two files that both failed to open would compare as equal empty arrays and
        // pass.
        EXPECT_FALSE(x.isEmpty()) << name;
        // Comparing inside EXPECT_TRUE keeps a failure message down to the file name; EXPECT_EQ
        // would print the contents of both files.
        EXPECT_TRUE(x == fileBytes(QDir(two.path()).filePath(QLatin1String(name)))) << name;
    }
}

// Walks the five tables that carry a CEP and puts each row through the same checks: stored form,
// digits, UF range, suffix band, search key and uniqueness.
TEST_F(SampleDatabase, EveryCepDecryptsIntoItsUfAndBandWithItsKey) {
    const zlv::Settings settings = zlv::Settings::load(path("ZLVE.ini"));
    // The code table from the INI is handed over before GerarChaveCEP is called in the loop below.
    // AnswersTheCepScreensExamples keeps the same order.
    zlv::MontarTabelaChave(settings.codeTable);
    zlv::CipherComponent cipher;
    const Reader db(path("ZLVE.db"));

    std::map<QString, std::vector<Range>> ufRanges;
    for (const QVariantMap &u : db.rows("SELECT * FROM LOG_FAIXA_UF")) {
        // Keyed by UF, so further rows or a second range of the same UF add to one list.
        auto &ranges = ufRanges[u["UFE_SG"].toString()];
        // The two parts are joined as text before the conversion, which keeps the zeros of the
        // suffix: "70000" and "000" give 70000000. Adding them as numbers would give 70000.
        ranges.push_back(
            {(u["UFE_RAD1_INI"].toString() + u["UFE_SUF1_INI"].toString()).toLongLong(),
             (u["UFE_RAD1_FIM"].toString() + u["UFE_SUF1_FIM"].toString()).toLongLong()});
        // The second range is optional, and isEmpty covers both NULL and an empty string. Without
        // the check, a UF with one range would also get a range from 0 to 0.
        if (!u["UFE_RAD2_INI"].toString().isEmpty()) {
            ranges.push_back(
                {(u["UFE_RAD2_INI"].toString() + u["UFE_SUF2_INI"].toString()).toLongLong(),
                 (u["UFE_RAD2_FIM"].toString() + u["UFE_SUF2_FIM"].toString()).toLongLong()});
        }
    }
    // The 26 states and the Federal District. It counts distinct UFs, not rows.
    ASSERT_EQ(ufRanges.size(), 27u);

    // The last three digits of a CEP tell its kind, both bounds included: 47850991 ends in 991 and
    // so belongs to LOG_CPC. The bands of localities and streets share the suffix 0, so the band
    // alone can't keep those two apart; the set of CEPs seen does that.
    const struct {
        const char *table, *key;
        int firstSuffix, lastSuffix;
    } kinds[] = {
        {"LOG_LOCALIDADE", "LOC_KEY_KVO", 0, 0},
        {"LOG_LOGRADOURO", "LOG_KEY_KVO", 0, 899},
        {"LOG_GRANDE_USUARIO", "GRU_KEY_KVO", 900, 959},
        {"LOG_UNID_OPER", "UOP_KEY_KVO", 970, 989},
        {"LOG_CPC", "CPC_KEY_KVO", 990, 998},
    };
    // Needed beside the numeric checks, because toLongLong turns text that isn't a number into 0
    // and drops leading zeros, so a wrong length could go unnoticed.
    static const QRegularExpression eightDigits("^[0-9]{8}$");
    std::set<QString> everyCep;
    size_t total = 0;
    for (const auto &k : kinds) {
        int failures = 0;
        // The key column has another name in each table; the alias KEY lets one loop body serve
        // all five. Rows without a CEP, such as localities with CEPs per street, have nothing to
        // decrypt.
        const auto rows =
            db.rows(QStringLiteral("SELECT UFE_SG, CEP, %1 AS KEY FROM %2 WHERE CEP IS NOT NULL")
                        .arg(QLatin1String(k.key), QLatin1String(k.table)));
        // An empty table would go through the row loop with no failures and look correct.
        ASSERT_FALSE(rows.isEmpty()) << k.table;
        for (const QVariantMap &row : rows) {
            const QString stored = row["CEP"].toString();
            const QString cep = cipher.decrypt(settings.passPhrase, stored);
            bool ok = stored.size() == 12 && eightDigits.match(cep).hasMatch();
            const qint64 value = cep.toLongLong();
            // One matching range is enough. A UF missing from the map gets an empty list from
            // operator[], so its rows fail here.
            bool inUf = false;
            for (const Range &r : ufRanges[row["UFE_SG"].toString()])
                inUf = inUf || (value >= r.first && value <= r.last);
            const int suffix = int(value % 1000);
            ok = ok && inUf && suffix >= k.firstSuffix && suffix <= k.lastSuffix;
            // Rebuilds the key from the decrypted CEP, which ties the two columns together: a
            // search by key must lead to the row whose CEP was typed.
            ok = ok && row["KEY"].toString() == zlv::GerarChaveCEP(cep);
            // One CEP, one addressee, across all kinds.
            ok = ok && everyCep.insert(cep).second;
            // The counter moves for each bad row, but only the first five are described, so a
            // systematic error doesn't flood the log. The check after the loop reports the full
            // number.
            if (!ok && failures++ < 5) {
                ADD_FAILURE() << k.table << " " << row["UFE_SG"].toString().toStdString() << " CEP "
                              << cep.toStdString() << " key "
                              << row["KEY"].toString().toStdString();
            }
        }
        EXPECT_EQ(failures, 0) << k.table;
        total += rows.size();
    }
    // A row that fails an earlier check is never inserted, because && stops before the insert. The
    // sizes agree only if each row of the five tables passed and brought a new CEP.
    EXPECT_EQ(everyCep.size(), total);
}

TEST_F(SampleDatabase, RowsMeetTheirNeighboursAndRanges) {
    const zlv::Settings settings = zlv::Settings::load(path("ZLVE.ini"));
    zlv::CipherComponent cipher;
    const Reader db(path("ZLVE.db"));
    // Reads the first column of the first row, so it must be given a query that returns a row; a
    // bare count(*) does so even when nothing matches. Most checks here count the rows that break
    // a rule and expect 0.
    auto count = [&](const QString &sql) { return db.rows(sql)[0].first().toLongLong(); };

    // Every street starts in a neighbourhood of its own locality, and its
    // CEP lies in that neighbourhood's ranges and in the locality's.
    EXPECT_EQ(
        count("SELECT count(*) FROM LOG_LOGRADOURO L WHERE NOT EXISTS (SELECT 1 FROM LOG_BAIRRO B "
              "WHERE B.BAI_NU_SEQUENCIAL = L.BAI_NU_SEQUENCIAL_INI AND B.UFE_SG = L.UFE_SG "
              "AND B.LOC_NU_SEQUENCIAL = L.LOC_NU_SEQUENCIAL)"),
        0);
    std::map<qint64, std::vector<Range>> bairroRanges, locRanges;
    for (const QVariantMap &f : db.rows("SELECT * FROM LOG_FAIXA_BAIRRO")) {
        // A neighbourhood may have several rows in this table; each adds one range under its
        // number.
        bairroRanges[f["BAI_NU_SEQUENCIAL"].toLongLong()].push_back(
            {(f["FCB_RAD_INI"].toString() + f["FCB_SUF_INI"].toString()).toLongLong(),
             (f["FCB_RAD_FIM"].toString() + f["FCB_SUF_FIM"].toString()).toLongLong()});
    }
    for (const QVariantMap &f : db.rows("SELECT * FROM LOG_FAIXA_LOCALIDADE")) {
        auto &v = locRanges[f["LOC_NU_SEQUENCIAL"].toLongLong()];
        v.push_back({(f["LOC_RAD1_INI"].toString() + f["LOC_SUF1_INI"].toString()).toLongLong(),
                     (f["LOC_RAD1_FIM"].toString() + f["LOC_SUF1_FIM"].toString()).toLongLong()});
        // Here an absent second range is NULL, the same condition HasWhatTheScreensShow uses to
        // count localities with one range or two.
        if (!f["LOC_RAD2_INI"].isNull()) {
            v.push_back(
                {(f["LOC_RAD2_INI"].toString() + f["LOC_SUF2_INI"].toString()).toLongLong(),
                 (f["LOC_RAD2_FIM"].toString() + f["LOC_SUF2_FIM"].toString()).toLongLong()});
        }
    }
    // An empty list gives false, so a street whose neighbourhood or locality has no range at all
    // counts as misplaced.
    auto inside = [](const std::vector<Range> &ranges, qint64 cep) {
        for (const Range &r : ranges) {
            if (cep >= r.first && cep <= r.last) return true;
        }
        return false;
    };
    int misplaced = 0;
    // The stored CEP is encrypted, so SQL can't compare it with the ranges; each one is decrypted
    // and tested here instead.
    for (const QVariantMap &s : db.rows("SELECT LOG_NU_SEQUENCIAL, LOC_NU_SEQUENCIAL, "
                                        "BAI_NU_SEQUENCIAL_INI, CEP FROM LOG_LOGRADOURO")) {
        const qint64 cep = cipher.decrypt(settings.passPhrase, s["CEP"].toString()).toLongLong();
        if (!inside(bairroRanges[s["BAI_NU_SEQUENCIAL_INI"].toLongLong()], cep) ||
            !inside(locRanges[s["LOC_NU_SEQUENCIAL"].toLongLong()], cep)) {
            if (misplaced++ < 5)
                ADD_FAILURE() << "street " << s["LOG_NU_SEQUENCIAL"].toLongLong() << " CEP " << cep;
        }
    }
    EXPECT_EQ(misplaced, 0);
    // A district's single CEP lies in its municipality's ranges.
    for (const QVariantMap &d :
         db.rows("SELECT D.LOC_NU_SEQUENCIAL_SUB AS SUB, D.CEP FROM LOG_LOCALIDADE D "
                 "WHERE D.LOC_NU_SEQUENCIAL_SUB > 0 AND D.CEP IS NOT NULL LIMIT 500")) {
        // SUB is the number of the municipality the district belongs to, so the lookup goes to the
        // parent's ranges and not to the district's own.
        const qint64 cep = cipher.decrypt(settings.passPhrase, d["CEP"].toString()).toLongLong();
        EXPECT_TRUE(inside(locRanges[d["SUB"].toLongLong()], cep)) << cep;
    }

    // One CEP for the locality exactly when it has no CEPs per street;
    // a district in its parent's streets has none of its own.
    EXPECT_EQ(count("SELECT count(*) FROM LOG_LOCALIDADE WHERE (LOC_IN_SITUACAO IN (0, 3)) <> (CEP "
                    "IS NOT NULL)"),
              0);
    // Situation 2 needs a parent to lean on and no streets filed under its own number. A row that
    // breaks either half is counted.
    EXPECT_EQ(count("SELECT count(*) FROM LOG_LOCALIDADE WHERE LOC_IN_SITUACAO = 2 AND "
                    "(LOC_NU_SEQUENCIAL_SUB IS NULL "
                    "OR LOC_NU_SEQUENCIAL IN (SELECT LOC_NU_SEQUENCIAL FROM LOG_LOGRADOURO))"),
              0);
    // Large users and units stand on a street of their own locality.
    EXPECT_EQ(count("SELECT count(*) FROM LOG_GRANDE_USUARIO G JOIN LOG_LOGRADOURO L USING "
                    "(LOG_NU_SEQUENCIAL) "
                    "WHERE G.LOC_NU_SEQUENCIAL <> L.LOC_NU_SEQUENCIAL"),
              0);
    // The join pairs each unit with the street it names; a differing locality number would put the
    // unit's address in another town.
    EXPECT_EQ(
        count(
            "SELECT count(*) FROM LOG_UNID_OPER U JOIN LOG_LOGRADOURO L USING (LOG_NU_SEQUENCIAL) "
            "WHERE U.LOC_NU_SEQUENCIAL <> L.LOC_NU_SEQUENCIAL"),
        0);
    // Box ranges of one locality never overlap, so a box number names one unit.
    EXPECT_EQ(
        count(
            "SELECT count(*) FROM LOG_FAIXA_UOP A JOIN LOG_UNID_OPER UA USING (UOP_NU_SEQUENCIAL), "
            "LOG_FAIXA_UOP B JOIN LOG_UNID_OPER UB ON UB.UOP_NU_SEQUENCIAL = B.UOP_NU_SEQUENCIAL "
            "WHERE UA.LOC_NU_SEQUENCIAL = UB.LOC_NU_SEQUENCIAL AND A.rowid < B.rowid "
            "AND A.FNC_NU_INICIAL <= B.FNC_NU_FINAL AND B.FNC_NU_INICIAL <= A.FNC_NU_FINAL"),
        0);
    // The class matches a character outside the span from space to Z, so lower-case letters and
    // accented ones are both caught: "SAO JOAO" passes, "São João" is counted.
    EXPECT_EQ(count("SELECT count(*) FROM LOG_LOGRADOURO WHERE LOG_NO_SEM_ACENTO GLOB '*[^ -Z]*'"),
              0)
        << "accent-free names hold capitals, digits and punctuation only";
}

TEST_F(SampleDatabase, HasWhatTheScreensShow) {
    const Reader db(path("ZLVE.db"));
    auto count = [&](const QString &sql) { return db.rows(sql)[0].first().toLongLong(); };
    // A scalar subquery pasted into the street queries below, so no locality number is fixed in
    // the test. If the name weren't found it would yield NULL, the counts would be 0 and the lower
    // bounds would fail.
    const QString sp =
        "(SELECT LOC_NU_SEQUENCIAL FROM LOG_LOCALIDADE WHERE UFE_SG = 'SP' AND LOC_NO = 'São "
        "Paulo')";

    // Every kind and situation of locality, and more than 200 in the big UFs.
    for (const char *kind : {"M", "D", "P", "R"}) {
        EXPECT_GT(
            count(QStringLiteral(
                      "SELECT count(*) FROM LOG_LOCALIDADE WHERE LOC_IN_TIPO_LOCALIDADE = '%1'")
                      .arg(QLatin1String(kind))),
            0)
            << kind;
    }
    for (int situacao : {0, 1, 2, 3}) {
        // The situation is compared as a number and stands without quotes, unlike the letter of
        // the kind above.
        EXPECT_GT(
            count(QStringLiteral("SELECT count(*) FROM LOG_LOCALIDADE WHERE LOC_IN_SITUACAO = %1")
                      .arg(situacao)),
            0)
            << situacao;
    }
    EXPECT_EQ(count("SELECT count(*) FROM LOG_LOCALIDADE WHERE LOC_IN_TIPO_LOCALIDADE = 'M'"),
              5571);
    EXPECT_GT(count("SELECT count(*) FROM LOG_LOCALIDADE WHERE UFE_SG = 'MG'"), 200);
    // Localities of kind R in the DF must have streets of their own, and more than 20 of them
    // must.
    EXPECT_GT(count("SELECT count(*) FROM LOG_LOCALIDADE WHERE UFE_SG = 'DF' AND "
                    "LOC_IN_TIPO_LOCALIDADE = 'R' "
                    "AND LOC_NU_SEQUENCIAL IN (SELECT LOC_NU_SEQUENCIAL FROM LOG_LOGRADOURO)"),
              20);

    // Street searches that pass the 200-row cap, and one-letter streets.
    EXPECT_GT(count("SELECT count(*) FROM LOG_LOGRADOURO WHERE LOC_NU_SEQUENCIAL = " + sp +
                    " AND LOG_NO_SEM_ACENTO LIKE '%SAO%'"),
              200);
    EXPECT_GT(count("SELECT count(*) FROM LOG_LOGRADOURO WHERE LOC_NU_SEQUENCIAL = " + sp +
                    " AND LOG_NO_SEM_ACENTO = 'A'"),
              0);
    EXPECT_GT(count("SELECT count(*) FROM LOG_LOGRADOURO WHERE LOC_NU_SEQUENCIAL = " + sp), 5000);
    // Most streets end nowhere else; some do.
    const qint64 streets = count("SELECT count(*) FROM LOG_LOGRADOURO");
    const qint64 ending =
        count("SELECT count(*) FROM LOG_LOGRADOURO WHERE BAI_NU_SEQUENCIAL_FIM IS NOT NULL");
    EXPECT_GT(ending, 0);
    // Fewer than one street in five may have a final neighbourhood: of 1000 streets, 199 pass and
    // 200 don't. Multiplying avoids the rounding of an integer division.
    EXPECT_LT(ending * 5, streets);

    // Units with and without boxes, with several box ranges; community
    // boxes with three ranges; neighbourhoods with several ordered ranges;
    // localities with two.
    EXPECT_GT(count("SELECT count(*) FROM LOG_UNID_OPER WHERE UOP_IN_CP = 'S'"), 0);
    EXPECT_GT(count("SELECT count(*) FROM LOG_UNID_OPER WHERE UOP_IN_CP = 'N'"), 0);
    // Together with the next check this makes the flag and the ranges agree both ways: a unit
    // marked 'S' has at least one box range, and a unit with a range is marked 'S'.
    EXPECT_EQ(count("SELECT count(*) FROM LOG_UNID_OPER WHERE UOP_IN_CP = 'S' AND "
                    "UOP_NU_SEQUENCIAL NOT IN (SELECT UOP_NU_SEQUENCIAL FROM LOG_FAIXA_UOP)"),
              0);
    EXPECT_EQ(count("SELECT count(*) FROM LOG_FAIXA_UOP F JOIN LOG_UNID_OPER U USING "
                    "(UOP_NU_SEQUENCIAL) WHERE U.UOP_IN_CP <> 'S'"),
              0);
    // The inner query gives one row per unit that has two or more ranges, so the outer count is of
    // units and not of ranges.
    EXPECT_GT(count("SELECT count(*) FROM (SELECT UOP_NU_SEQUENCIAL FROM LOG_FAIXA_UOP GROUP BY 1 "
                    "HAVING count(*) >= 2)"),
              0);
    EXPECT_GT(count("SELECT count(*) FROM (SELECT CPC_NU_SEQUENCIAL FROM LOG_FAIXA_CPC GROUP BY 1 "
                    "HAVING count(*) = 3)"),
              0);
    EXPECT_GT(count("SELECT count(*) FROM (SELECT BAI_NU_SEQUENCIAL FROM LOG_FAIXA_BAIRRO GROUP BY "
                    "1 HAVING count(*) >= 2)"),
              0);
    // Order numbers must start at 1 and end at the number of ranges. Ranges numbered 1, 2, 3 fit;
    // 1 and 3 are counted as wrong, since the highest is 3 for two rows.
    EXPECT_EQ(
        count("SELECT count(*) FROM (SELECT BAI_NU_SEQUENCIAL FROM LOG_FAIXA_BAIRRO GROUP BY 1 "
              "HAVING max(FCB_NU_ORDEM) <> count(*) OR min(FCB_NU_ORDEM) <> 1)"),
        0);
    EXPECT_GT(count("SELECT count(*) FROM LOG_FAIXA_LOCALIDADE WHERE LOC_RAD2_INI IS NOT NULL"), 2);
    EXPECT_GT(count("SELECT count(*) FROM LOG_FAIXA_LOCALIDADE WHERE LOC_RAD2_INI IS NULL"), 1000);
    EXPECT_GE(count("SELECT count(*) FROM log_controle"), 2);
    EXPECT_GE(count("SELECT count(*) FROM log_tipo_Logr WHERE TipoLogradouro IN ('Rua', 'Avenida', "
                    "'Travessa', 'Praça', 'Alameda', 'Estrada', 'Rodovia')"),
              7);
    EXPECT_EQ(count("SELECT count(*) FROM log_tipo_Logr WHERE length(TipoLogradouro) > 10"), 0);
    // A street type absent from the type table would be one that a choice made from that table
    // could never reach.
    EXPECT_EQ(count("SELECT count(*) FROM LOG_LOGRADOURO WHERE LOG_TIPO_LOGRADOURO NOT IN (SELECT "
                    "TipoLogradouro FROM log_tipo_Logr)"),
              0);
}

TEST_F(SampleDatabase, AnswersTheCepScreensExamples) {
    // The CEP screen suggests "032", "70150", "34515410" and "47850-991".
    const zlv::Settings settings = zlv::Settings::load(path("ZLVE.ini"));
    // Must come before the first call of found, which builds its pattern with GerarChaveCEP.
    zlv::MontarTabelaChave(settings.codeTable);
    const Reader db(path("ZLVE.db"));
    // Turns the digits into a key and looks for it anywhere in the stored keys. That is how part
    // of a CEP can be found although the CEP column is encrypted. The digits go in without a
    // hyphen.
    auto found = [&](const char *table, const char *key, const QString &digits) {
        return db
            .rows(QStringLiteral("SELECT count(*) AS n FROM %1 WHERE %2 LIKE '%3%'")
                      .arg(QLatin1String(table), QLatin1String(key),
                           zlv::GerarChaveCEP(digits)))[0]["n"]
            .toLongLong();
    };
    EXPECT_GT(found("LOG_LOGRADOURO", "LOG_KEY_KVO", "032"), 20);
    EXPECT_GT(found("LOG_LOGRADOURO", "LOG_KEY_KVO", "70150"), 0);
    EXPECT_GT(found("LOG_GRANDE_USUARIO", "GRU_KEY_KVO", "70150"), 0);
    // All eight digits name a single CEP, hence exactly one row, where the shorter examples ask
    // only for a minimum.
    EXPECT_EQ(found("LOG_LOGRADOURO", "LOG_KEY_KVO", "34515410"), 1);
    EXPECT_EQ(found("LOG_CPC", "CPC_KEY_KVO", "47850991"), 1);
}

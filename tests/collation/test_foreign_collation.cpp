// A database this program did not write: the same tables and indexes, but
// every text column declared COLLATE NOCASE, as a converter or another tool
// declares them, or declared BINARY (no collation at all). Names with an accented initial ("Água
// Fria", "Érico Cardoso", "Ângulo") must keep their place in every list ordered by name, and stay
// inside the 200-row cuts, exactly as on our own schema.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMap>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <algorithm>
#include <memory>
#include <utility>

#include "zlvChaveCEP.h"
#include "zlvConnection.h"
#include "zlvConsLogradouro.h"
#include "zlvConsUnidadeOperacional.h"
#include "zlvDBGrid.h"
#include "zlvError.h"
#include "zlvLookupCombo.h"
#include "zlvMessages.h"
#include "zlvPickerDriver.h"
#include "zlvQuery.h"
#include "zlvStatements.h"
#include "zlvSuiteFixture.h"
#include "zlvTestSupport.h"

namespace {

namespace sql = zlv::sql;

QString u(const char *text) {
    return QString::fromUtf8(text);
}

// Three digits with leading zeros make text order agree with number order: "Lagoa 002" sorts
// before "Lagoa 010", as plain "2" and "10" would not. This holds up to 999, since a longer number
// is not cut.
QString n3(int i) {
    return QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'));
}

// Localities of GO: five named ones and 210 fillers, every one with a
// neighbourhood, a large user, a unit, a community box and a CEP range, so
// that each locality list has more than 200 rows. "Água Fria" (1) holds the
// streets: four named ones and 205 "Rua Tasso NNN".
const int kFillers = 210;
// Three of the named streets also contain "as" without regard to accents, so a search for it finds
// 208 streets, eight more than the cut keeps. Fewer fillers would let the street tests pass
// without any name being cut.
const int kTestStreets = 205;

// The position in this list plus one becomes the locality's number, so "Água Fria" must stay
// first: the streets and the owner queries use locality 1. The list itself is not in name order
// ("Zé Doca" comes before the fillers); the tests sort it with inNameOrder().
QStringList localityNames() {
    QStringList names = {u("Água Fria"), u("Ângulo"), "Bela Vista", u("Érico Cardoso"),
                         u("Zé Doca")};
    for (int i = 1; i <= kFillers; ++i) names << "Lagoa " + n3(i);
    return names;
}

void addGoias(zlv::test::Fixture &f) {
    zlv::test::addAllUfs(f);
    const QStringList names = localityNames();
    // Rows are gathered per table and handed to f.add() at the end. Each row must list its values
    // in the order of the column names passed with it there.
    QList<QVariantList> localities, neighbourhoods, users, units, boxes, ranges, bairroRanges;
    for (int i = 0; i < names.size(); ++i) {
        const int loc = i + 1;
        localities << QVariantList{loc, "GO", names[i], QVariant(), 1, "M"};
        // Numbers are kept in bands by locality: locality 42 has neighbourhood 10042, large user
        // 20042, unit 30042 and community box 40042. Água Fria's extra rows use numbers below
        // 10000, so they cannot collide with these.
        const int bai = 10000 + loc;
        neighbourhoods << QVariantList{bai, "GO", loc, "Centro"};
        bairroRanges << QVariantList{
            bai, 1, "7" + n3(loc).right(3) + "0", "000", "7" + n3(loc).right(3) + "0", "999"};
        // Locality 42 gets 70420-000 to 70429-999, and its "Centro" above only 70420-000 to
        // 70420-999, which lies inside it. The highest locality, 215, ends at 72159-999, so the
        // 74xxx codes given to Água Fria's own rows fall in no locality range.
        ranges << QVariantList{loc, "7" + n3(loc) + "0", "000", "7" + n3(loc) + "9", "999"};
        if (loc == 1) continue;  // "Água Fria" gets its own below
        // The prefixes 75, 76 and 77 for users, units and boxes keep the fillers out of the
        // searches by CEP, which look for codes starting with 7400. The null is the street: these
        // rows lie on none.
        users << QVariantList{
            20000 + loc,           "GO", loc, bai, QVariant(), "Grande " + n3(loc), "Rua Um, 1",
            "75" + n3(loc) + "900"};
        units << QVariantList{30000 + loc, "GO",       loc,
                              bai,         QVariant(), "AC " + n3(loc),
                              "Rua Um, 2", "N",        "76" + n3(loc) + "900"};
        boxes << QVariantList{40000 + loc,      "GO",        loc,
                              "CPC " + n3(loc), "Rua Um, 3", "77" + n3(loc) + "900"};
    }
    // "Água Fria": neighbourhoods whose names sort differently by code point.
    neighbourhoods << QVariantList{2, "GO", 1, u("Ásia")} << QVariantList{3, "GO", 1, u("Éden")}
                   << QVariantList{4, "GO", 1, "Zona Sul"};
    // With these, all four neighbourhoods of Água Fria have a range, "Centro" having got its own
    // in the loop. The test expects the list of neighbourhoods with ranges to equal the full list.
    bairroRanges << QVariantList{2, 1, "74001", "000", "74001", "999"}
                 << QVariantList{3, 1, "74002", "000", "74002", "999"}
                 << QVariantList{4, 1, "74003", "000", "74003", "999"};
    f.add("LOG_LOCALIDADE",
          {"LOC_NU_SEQUENCIAL", "UFE_SG", "LOC_NO", "CEP", "LOC_IN_SITUACAO",
           "LOC_IN_TIPO_LOCALIDADE"},
          localities);
    f.add("LOG_BAIRRO", {"BAI_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NO"},
          neighbourhoods);
    f.add("LOG_FAIXA_LOCALIDADE",
          {"LOC_NU_SEQUENCIAL", "LOC_RAD1_INI", "LOC_SUF1_INI", "LOC_RAD1_FIM", "LOC_SUF1_FIM"},
          ranges);
    f.add("LOG_FAIXA_BAIRRO",
          {"BAI_NU_SEQUENCIAL", "FCB_NU_ORDEM", "FCB_RAD_INI", "FCB_SUF_INI", "FCB_RAD_FIM",
           "FCB_SUF_FIM"},
          bairroRanges);

    const QStringList streetColumns = {"LOG_NU_SEQUENCIAL",
                                       "UFE_SG",
                                       "LOC_NU_SEQUENCIAL",
                                       "BAI_NU_SEQUENCIAL_INI",
                                       "BAI_NU_SEQUENCIAL_FIM",
                                       "LOG_NOME",
                                       "LOG_TIPO_LOGRADOURO",
                                       "LOG_NO",
                                       "CEP"};
    // Numbers run against the name order: "Rua Zeca" has the lowest and "Avenida Ângelo
    // Nascimento" the highest, so a list left in number order fails. All four start in "Centro"
    // (10001), which makes them the whole street list of that neighbourhood.
    QList<QVariantList> streets = {
        {1000, "GO", 1, 10001, QVariant(), "Rua Zeca", "Rua", "Zeca", "74000004"},
        {1001, "GO", 1, 10001, QVariant(), "Avenida Brasil", "Avenida", "Brasil", "74000002"},
        {1002, "GO", 1, 10001, 2, u("Rua Ásia"), "Rua", u("Ásia"), "74000003"},
        {1003, "GO", 1, 10001, QVariant(), u("Avenida Ângelo Nascimento"), "Avenida",
         u("Ângelo Nascimento"), "74000001"}};
    // The fillers lie in "Zona Sul" (4) and have codes from 74100001 on, so they appear neither
    // among the streets of "Centro" nor in the search for 740000. They serve only the capped
    // street search.
    for (int i = 1; i <= kTestStreets; ++i) {
        streets << QVariantList{
            2000 + i,         "GO",           1, 4, QVariant(), "Rua Tasso " + n3(i), "Rua",
            "Tasso " + n3(i), "74100" + n3(i)};
    }
    f.add("LOG_LOGRADOURO", streetColumns, streets);

    // These two names differ first at "â" against "a". By code point "Carlos" comes first; with
    // the accent set aside "Cândido" does, as n precedes r. Their streets, 1001 and 1003, are the
    // ones the search by street list asks for.
    users << QVariantList{5000,
                          "GO",
                          1,
                          10001,
                          1001,
                          u("Agência Carlos Gomes"),
                          "Avenida Brasil, 10",
                          "74000900"}
          << QVariantList{5001,
                          "GO",
                          1,
                          10001,
                          1003,
                          u("Agência Cândido Rondon"),
                          u("Avenida Ângelo Nascimento, 10"),
                          "74000901"};
    units
        << QVariantList{6000, "GO",      1, 10001, 1001, "Beta AC", "Avenida Brasil, 20",
                        "S",  "74000950"}
        << QVariantList{
               6001, "GO",      1, 10001, 1003, u("Ângulo AC"), u("Avenida Ângelo Nascimento, 20"),
               "S",  "74000951"};
    // Boxes only where UOP_IN_CP is exactly "S".
    units << QVariantList{6002,           "GO", 1,         10001, QVariant(), u("Caixa Minúscula"),
                          "Rua Zeca, 30", "s",  "74000952"};
    // Units 6001 and 6002 hold the same boxes, 1 to 100, so for box 50 only the flag "S" against
    // "s" separates them. Unit 6000 has the flag but no range, and must stay out for that reason.
    f.add("LOG_FAIXA_UOP", {"UOP_NU_SEQUENCIAL", "FNC_NU_INICIAL", "FNC_NU_FINAL"},
          {{6001, 1, 100}, {6002, 1, 100}});
    boxes << QVariantList{7000, "GO", 1, "Fonte CPC", "Rua Zeca, 1", "74000980"}
          << QVariantList{7001, "GO", 1, u("Érico CPC"), u("Rua Ásia, 1"), "74000981"};
    f.add("LOG_GRANDE_USUARIO",
          {"GRU_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NU_SEQUENCIAL",
           "LOG_NU_SEQUENCIAL", "GRU_NO", "GRU_ENDERECO", "CEP"},
          users);
    f.add("LOG_UNID_OPER",
          {"UOP_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "BAI_NU_SEQUENCIAL",
           "LOG_NU_SEQUENCIAL", "UOP_NO", "UOP_ENDERECO", "UOP_IN_CP", "CEP"},
          units);
    f.add("LOG_CPC",
          {"CPC_NU_SEQUENCIAL", "UFE_SG", "LOC_NU_SEQUENCIAL", "CPC_NO", "CPC_ENDERECO", "CEP"},
          boxes);
    f.add("log_tipo_Logr", {"TipoLogradouro"}, {{"Avenida"}, {"Rua"}});
}

// Runs SQL that returns no rows and turns a failure into a zlv::Error that also carries the
// statement. The message belongs to SQLite, so it is copied into a QString before being freed.
void exec(sqlite3 *db, const QString &text) {
    char *message = nullptr;
    if (sqlite3_exec(db, text.toUtf8().constData(), nullptr, nullptr, &message) != SQLITE_OK) {
        const QString error = QString::fromUtf8(message ? message : sqlite3_errmsg(db));
        sqlite3_free(message);
        throw zlv::Error(error + QStringLiteral(" (") + text + QLatin1Char(')'));
    }
}

// The producer's database written again under the schema with each of our
// declared collations (PTBR, NOCASE, BINARY) replaced by `collation`: the
// same tables, rows and indexes.
void writeCopy(const QString &from, const QString &to, const QString &collation) {
    // A file left at this path would already hold the tables, and the CREATE statements below
    // would fail on it.
    QFile::remove(to);
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(QFile::encodeName(to).constData(), &db,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
              SQLITE_OK);
    // Closes the handle on each way out from here on, including a failed ASSERT, which returns
    // from this function only, and an exception from exec().
    std::unique_ptr<sqlite3, int (*)(sqlite3 *)> guard(db, sqlite3_close);
    // This is a bare SQLite handle, and PTBR, the collation named in the attached schema, is not
    // one SQLite has built in.
    zlv::Connection::registerExtensions(db);
    exec(db, QStringLiteral("ATTACH '%1' AS src").arg(from));
    QList<std::pair<QString, QString>> objects;  // type, sql
    sqlite3_stmt *stmt = nullptr;
    // Indexes that SQLite makes by itself for keys have no SQL text and come back with their
    // table, so they are skipped. The sort expression is 0 for tables and 1 for indexes: every
    // table exists and is filled before the first index is created.
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT type, sql FROM src.sqlite_master WHERE sql IS NOT NULL "
                                 // Another tool's file has no trigram index of ours.
                                 "AND name NOT LIKE 'LOG_LOGRADOURO_TRGM%' "
                                 "ORDER BY type = 'index', rowid",
                                 -1, &stmt, nullptr),
              SQLITE_OK);
    // The texts are copied out and the list completed before anything is created, because a
    // column's text pointer is valid only until the next step.
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        objects << std::pair{
            QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0))),
            QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 1)))};
    }
    // sqlite3_close refuses to close a handle that still has an unfinalized statement, so the
    // guard above depends on this.
    sqlite3_finalize(stmt);
    static const QRegularExpression declared(QStringLiteral("COLLATE (PTBR|NOCASE|BINARY)"));
    int replaced = 0;
    for (const auto &[type, text] : objects) {
        QString create = text;
        replaced += int(create.count(declared));
        create.replace(declared, QStringLiteral("COLLATE ") + collation);
        exec(db, create);
        if (type == QLatin1String("table")) {
            // The third word is the table name: "CREATE TABLE LOG_CPC (..." gives LOG_CPC. This
            // needs a blank right after the name in the stored text. SELECT * copies by position,
            // which fits because both tables come from the same definition apart from the
            // collation.
            const QString name = create.section(QLatin1Char(' '), 2, 2);
            exec(db, QStringLiteral("INSERT INTO main.%1 SELECT * FROM src.%1").arg(name));
        }
    }
    // Guards the whole suite: if the schema spelled its collations in a way the pattern misses,
    // the copy would keep our own collation and the tests would pass without proving anything.
    ASSERT_GT(replaced, 10);
    exec(db, QStringLiteral("DETACH src"));
}

// The names in our name order, to compare the lists with.
QStringList inNameOrder(QStringList names) {
    // Names that compare equal keep their input order. The expected lists thus rest on the
    // program's own comparison, which is why the tests also check the first few entries against
    // names written out by hand.
    std::stable_sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return zlv::compareNames(a, b) < 0;
    });
    return names;
}

// Run once on each declared collation of the foreign file.
class ForeignCollationTest
    : public zlv::test::SuiteFixture<ForeignCollationTest, ::testing::TestWithParam<const char *>> {
public:
    static void fill(zlv::test::Fixture &f) {
        addGoias(f);
        // The fillers' large users and units lie on no street.
        f.options().checkReferences = false;
    }
    // Our database, then a copy of it under each foreign collation.
    static void SetUpTestSuite() {
        // Must come first: the copies are made from the database this creates, and are written
        // into its directory.
        SuiteFixture::SetUpTestSuite();
        for (const char *collation : {"NOCASE", "BINARY"}) {
            const QString path = QDir(fixture().dir()).filePath(QLatin1String(collation) + ".db");
            writeCopy(fixture().databasePath(), path, QLatin1String(collation));
            auto connection = std::make_unique<zlv::Connection>();
            connection->openFile(path);
            // The map owns the connection from here until TearDownTestSuite(). Until then the
            // unique_ptr frees it should openFile() throw.
            s_connections[collation] = connection.release();
        }
    }
    static void TearDownTestSuite() {
        // The shared pointer is cleared before the connections are deleted, so that it never
        // points at a dead one. The connections go before the base class's teardown because their
        // files lie in the fixture's directory.
        zlv::setSharedConnection(nullptr);
        for (zlv::Connection *c : std::as_const(s_connections)) delete c;
        s_connections.clear();
        SuiteFixture::TearDownTestSuite();
    }
    void SetUp() override {
        // A collation without a connection yields a null pointer here, and the failed assertion in
        // SetUp() keeps the test body from running. Neither run() nor the screens are given a
        // connection, so the shared one decides which file they read.
        zlv::Connection *connection = s_connections.value(GetParam());
        ASSERT_NE(connection, nullptr);
        zlv::setSharedConnection(connection);
    }

    // The named column of every row of the statement, cut at `cap` rows.
    static QStringList run(const QStringList &statement, const QVariantMap &values, int cap,
                           const char *column) {
        // A cap of 0 means no cut: the tests pass it where they expect all 215 localities.
        // Parameters are set by name, and the names must match those in the statement, which
        // differ between statements (UF or UFE_SG, for instance).
        zlv::Query q;
        q.setSql(statement);
        q.setMaxRecords(cap);
        for (auto it = values.begin(); it != values.end(); ++it) q.setParamByName(it.key(), *it);
        q.open();
        QStringList out;
        for (q.first(); !q.eof(); q.next()) out << q.fieldByName(QLatin1String(column))->asString();
        return out;
    }

    static QMap<QString, zlv::Connection *> s_connections;
    zlv::MessageRecorder messages;
};

QMap<QString, zlv::Connection *> ForeignCollationTest::s_connections;

// The file really declares another collation: plain code-point order puts
// the accented names after "Z", which is what the statements must not follow.
TEST_P(ForeignCollationTest, TheFileOrdersByCodePoint) {
    const QStringList plain = run(
        {"SELECT LOC_NO FROM LOG_LOCALIDADE WHERE UFE_SG = 'GO' ORDER BY LOC_NO"}, {}, 0, "LOC_NO");
    ASSERT_EQ(plain.size(), localityNames().size());
    // Á, Â and É have code points above Z, so the file's own order is "Bela Vista", the fillers,
    // "Zé Doca", "Água Fria", "Ângulo", "Érico Cardoso". NOCASE gives the same order as BINARY
    // here, as it folds only the ASCII letters.
    EXPECT_EQ(plain.first(), "Bela Vista");
    EXPECT_EQ(plain.last(), u("Érico Cardoso"));
}

TEST_P(ForeignCollationTest, LocalityListsKeepAccentedNamesInPlaceAndInsideTheCap) {
    // Of the 215 names the cut at 200 keeps the first four and "Lagoa 001" to "Lagoa 196". A
    // statement following the file's order would instead keep "Bela Vista" and 199 fillers, losing
    // all three accented names.
    const QStringList all = inNameOrder(localityNames());
    ASSERT_EQ(all.mid(0, 5), QStringList({u("Água Fria"), u("Ângulo"), "Bela Vista",
                                          u("Érico Cardoso"), "Lagoa 001"}));
    const int cap = sql::kMaxLocalityRows;
    struct Case {
        const char *name;
        const QStringList &statement;
        const char *ufParameter;
        int cap;
        QStringList expected;
    };
    // Every locality has large users, units, boxes and a range, so each
    // list holds them all.
    const Case cases[] = {
        {"localities", sql::kLocalities, "UFE_SG", cap, all.mid(0, cap)},
        {"with large users", sql::kLocalitiesWithLargeUsers, "UFE_SG", cap, all.mid(0, cap)},
        {"with units", sql::kLocalitiesWithUnits, "UFE_SG", cap, all.mid(0, cap)},
        {"with community boxes", sql::kLocalitiesWithCommunityBoxes, "UFE_SG", cap,
         all.mid(0, cap)},
        {"with streets", sql::kLocalitiesWithStreets, "UFE_SG", cap, all.mid(0, cap)},
        {"with subordination", sql::kLocalitiesWithSubordination, "UFE_SG", 0, all},
        {"with ranges", sql::kLocalitiesWithRanges, "UF", cap, all.mid(0, cap)},
    };
    // Only Água Fria has rows in LOG_LOGRADOURO, yet the list "with streets" is expected to hold
    // every locality, so that statement cannot be choosing by those rows.
    for (const Case &c : cases) {
        EXPECT_EQ(run(c.statement, {{c.ufParameter, "GO"}}, c.cap, "LOC_NO"), c.expected) << c.name;
        // The UF code is compared without case, as the original engine did.
        EXPECT_EQ(run(c.statement, {{c.ufParameter, "go"}}, c.cap, "LOC_NO"), c.expected) << c.name;
    }
}

TEST_P(ForeignCollationTest, NamedListsOfALocalityKeepTheirNameOrder) {
    // Two maps with the same values, because the statements do not agree on parameter names: some
    // take UF and LOCAL, others UFE_SG and LOC_NU_SEQUENCIAL.
    const QVariantMap local = {{"UF", "GO"}, {"LOCAL", 1}};
    const QVariantMap owner = {{"UFE_SG", "GO"}, {"LOC_NU_SEQUENCIAL", 1}};
    const QStringList neighbourhoods = {u("Ásia"), "Centro", u("Éden"), "Zona Sul"};
    EXPECT_EQ(run(sql::kNeighbourhoods, local, 0, "BAI_NO"), neighbourhoods);
    EXPECT_EQ(run(sql::kNeighbourhoodsWithRanges, local, 0, "BAI_NO"), neighbourhoods);
    EXPECT_EQ(run(sql::kLargeUsers, owner, 0, "GRU_NO"),
              QStringList({u("Agência Cândido Rondon"), u("Agência Carlos Gomes")}));
    EXPECT_EQ(run(sql::kUnits, owner, 0, "UOP_NO"),
              QStringList({u("Ângulo AC"), "Beta AC", u("Caixa Minúscula")}));
    // Both comparisons must be independent of the file's collation. "go" has to find "GO" even
    // where the columns are BINARY, and the flag "s" of "Caixa Minúscula" must not count as "S"
    // even where they are NOCASE.
    EXPECT_EQ(run(sql::kPoBoxSearch, {{"UFE_SG", "go"}, {"LOC_NU_SEQUENCIAL", 1}, {"CAIXA", 50}}, 0,
                  "UOP_NO"),
              QStringList({u("Ângulo AC")}));
    EXPECT_EQ(run(sql::kCommunityBoxes, local, 0, "CPC_NO"),
              QStringList({u("Érico CPC"), "Fonte CPC"}));
}

TEST_P(ForeignCollationTest, StreetListsKeepTheirNameOrder) {
    // Serves two lists: the streets of "Centro", and those whose CEP starts with 740000, which are
    // 74000001 to 74000004. The "Rua Tasso" streets are in neither.
    const QStringList named = {u("Avenida Ângelo Nascimento"), "Avenida Brasil", u("Rua Ásia"),
                               "Rua Zeca"};
    // The streets of a neighbourhood.
    EXPECT_EQ(run(sql::kNeighbourhoodStreets, {{"UF", "GO"}, {"LOCAL", 1}, {"BAIRRO", 10001}}, 0,
                  "LOG_NOME"),
              named);
    // Search by CEP: by type, then by name.
    EXPECT_EQ(run(sql::kCepStreets, {{"CEP", zlv::GerarChaveCEP("740000")}}, 0, "LOGRADOURO"),
              named);
    // The six digits 740009 cover 74000900 to 74000999, where Água Fria's two users, three units
    // and two boxes have their codes. The key of these digits is the start of the key of each such
    // CEP.
    EXPECT_EQ(run(sql::kCepLargeUsers, {{"CEP", zlv::GerarChaveCEP("740009")}}, 0, "GRU_NO"),
              QStringList({u("Agência Cândido Rondon"), u("Agência Carlos Gomes")}));
    EXPECT_EQ(run(sql::kCepUnits, {{"CEP", zlv::GerarChaveCEP("740009")}}, 0, "UOP_NO"),
              QStringList({u("Ângulo AC"), "Beta AC", u("Caixa Minúscula")}));
    EXPECT_EQ(run(sql::kCepCommunityBoxes, {{"CEP", zlv::GerarChaveCEP("740009")}}, 0, "CPC_NO"),
              QStringList({u("Érico CPC"), "Fonte CPC"}));

    // The capped street search ("as" typed) keeps the first 200 by name, in
    // the locality and in the whole UF.
    QStringList all = {u("Avenida Ângelo Nascimento"), "Avenida Brasil", u("Rua Ásia")};
    // "Rua Zeca" is left out because it does not contain "as"; "Nascimento", "Brasil", "Ásia" and
    // "Tasso" do, so "%AS%" must match without regard to case or accent.
    for (int i = 1; i <= kTestStreets; ++i) all << "Rua Tasso " + n3(i);
    all = inNameOrder(all);
    ASSERT_EQ(all.mid(0, 4), QStringList({u("Avenida Ângelo Nascimento"), "Avenida Brasil",
                                          u("Rua Ásia"), "Rua Tasso 001"}));
    // Of the 208 matches, 200 remain: the three named streets and "Rua Tasso 001" to "197". In
    // code-point order "Rua Ásia" would follow every "Rua Tasso" and drop out of the cut.
    const int cap = sql::kMaxStreetRows;
    EXPECT_EQ(run(sql::streetSearch(false, false), {{"UF", "GO"}, {"LOCAL", 1}, {"RUA", "%AS%"}},
                  cap, "LOGRADOURO"),
              all.mid(0, cap));
    // With true as the first argument the search covers the whole UF and takes no LOCAL. Água Fria
    // is the only locality with streets, so the result must be the same.
    EXPECT_EQ(
        run(sql::streetSearch(true, false), {{"UF", "go"}, {"RUA", "%AS%"}}, cap, "LOGRADOURO"),
        all.mid(0, cap));

    // The large users and units on the streets found, by address.
    const QVariantMap found = {{"UFESG", "GO"}, {"LOCAL", 1}, {"LOGRADOUROS", "[1001,1003]"}};
    // The streets are passed as one text holding a list of numbers. It names 1001 ("Avenida
    // Brasil") first, while the result must start with 1003, so the order has to come from the
    // address.
    EXPECT_EQ(run(sql::largeUsersOnStreets(false), found, cap, "GRU_ENDERECO"),
              QStringList({u("Avenida Ângelo Nascimento, 10"), "Avenida Brasil, 10"}));
    EXPECT_EQ(run(sql::unitsOnStreets(false), found, cap, "UOP_ENDERECO"),
              QStringList({u("Avenida Ângelo Nascimento, 20"), "Avenida Brasil, 20"}));
}

// The same through the screens, as a user picks.
TEST_P(ForeignCollationTest, PickersOfTheScreensOfferTheAccentedNames) {
    // QPointer turns null if the screen is destroyed in the meantime, and deleting null does
    // nothing, so the delete further down cannot free it twice.
    QPointer<TfrmConsultaUnidadeOperacional> units = new TfrmConsultaUnidadeOperacional();
    units->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(units));
    auto *uf = units->findChild<zlv::LookupCombo *>("RxDBLookupCombo1");
    auto *locality = units->findChild<zlv::LookupCombo *>("RxDBLookupCombo2");
    auto *unit = units->findChild<zlv::LookupCombo *>("RxDBLookupCombo3");
    ASSERT_TRUE(uf && locality && unit);
    // The picks go from UF to locality to unit, as each list depends on the choice before it.
    zlv::test::pick(uf, "GO");
    zlv::test::open(locality);
    const QStringList offered = zlv::test::listRows(locality);
    locality->closeList();
    EXPECT_EQ(offered.mid(0, 4),
              QStringList({u("Água Fria"), u("Ângulo"), "Bela Vista", u("Érico Cardoso")}));
    zlv::test::pick(locality, u("Água Fria"));
    zlv::test::open(unit);
    EXPECT_EQ(zlv::test::listRows(unit),
              QStringList({u("Ângulo AC"), "Beta AC", u("Caixa Minúscula")}));
    unit->closeList();
    delete units.data();

    QPointer<TfrmConsultaLogradouro> streets = new TfrmConsultaLogradouro();
    streets->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(streets));
    zlv::test::pick(streets->findChild<zlv::LookupCombo *>("RxDBLookupCombo1"), "GO");
    zlv::test::pick(streets->findChild<zlv::LookupCombo *>("RxDBLookupCombo2"), u("Água Fria"));
    auto *rua = streets->findChild<QLineEdit *>("edtLogradouro");
    auto *pesquisar = streets->findChild<QPushButton *>("btnPesquisar");
    auto *grid = streets->findChild<zlv::DBGrid *>("dbgLogradouro");
    ASSERT_TRUE(rua && pesquisar && grid);
    QTest::mouseClick(rua, Qt::LeftButton);
    // Typed in lower case, this must find the same streets as the pattern "%AS%" in the test of
    // the statements.
    QTest::keyClicks(rua, "as");
    QTest::mouseClick(pesquisar, Qt::LeftButton);
    ASSERT_EQ(grid->rowCount(), sql::kMaxStreetRows);
    const int name = grid->columnIndex(QStringLiteral("LOGRADOURO"));
    QStringList shown;
    for (int r = 0; r < grid->rowCount(); ++r) shown << grid->cellText(r, name);
    EXPECT_EQ(shown.mid(0, 4), QStringList({u("Avenida Ângelo Nascimento"), "Avenida Brasil",
                                            u("Rua Ásia"), "Rua Tasso 001"}));
    // Three named streets and 197 fillers fill the 200 rows. A later last row would mean that a
    // named street had been lost from the list.
    EXPECT_EQ(shown.last(), "Rua Tasso 197");
    delete streets.data();
    // Neither screen may have shown a message, not even for a street list that was cut.
    EXPECT_TRUE(messages.messages.isEmpty());
}

// These strings are the keys under which SetUpTestSuite() stores its connections. A collation
// added here must be added to the loop there too, or SetUp() finds no connection for it.
INSTANTIATE_TEST_SUITE_P(DeclaredCollations, ForeignCollationTest,
                         ::testing::Values("NOCASE", "BINARY"));

}  // namespace
